// Requests and replies of the file manager's commands. Goes through the file link only; a
// reply's bytes are read with their count checked against the buffer.
#include "filemgr/host_calls.h"

#include <cstring>

#include "core/program.h"
#include "core/tick_services.h"
#include "filemgr/fm_output.h"
#include "link/host_block.h"
#include "pc/machine.h"
#include "serial/com_port.h"

namespace filemgr {

namespace {

constexpr uint8_t kEscKey = 0x1B;
constexpr uint16_t kOwedWaitTicks = kAckWaitTicks;  // as long as a block waits for its ACK

uint16_t Word(const uint8_t* at) {
  return uint16_t(at[0] | (at[1] << 8));
}

// An Esc that ended the wait is still in the key buffer: it belongs to this command.
bool TakeWaitingEsc(core::Program& p) {
  uint16_t key = 0;
  if (!pc::KeyTest(p.pc, key) || (key & 0xFF) != kEscKey) return false;
  (void)pc::KeyRead(p.pc);
  return true;
}

enum class Owed : uint8_t { kComing, kNotComing, kEsc };

// Whether the line brings a byte within the owed-reply wait. A reply that has not begun by then
// is not coming (its request may have been given up on the way), and is owed no longer. Esc
// ends the wait within a tick.
Owed OwedReplyComing(core::Program& p) {
  core::ArmTimeout(p, kOwedWaitTicks);
  Owed owed = Owed::kNotComing;
  uint8_t byte = 0;
  while (p.ticks.TimedOut == 0) {
    if (serial::PeekByte(p, byte)) {
      owed = Owed::kComing;
      break;
    }
    if (!serial::CarrierPresent(p)) break;
    if (hostlink::EscWaiting(p)) {
      owed = Owed::kEsc;
      break;
    }
    pc::Idle(p.pc);
  }
  p.ticks.TimeoutTicks = 0;
  return owed;
}

// The reply to a request whose wait was given up may still come: it is taken first, so that
// it is never read as the answer to the next request; one that was cut off half-way is asked
// for again. False when that wait ends without it (Esc, a lost line, a failed block).
bool TakeOwedReply(core::Program& p, uint8_t* buffer, uint16_t capacity) {
  if (p.fmlink.ReplyCut != 0) AskForReplyAgain(p);
  switch (OwedReplyComing(p)) {
    case Owed::kComing:
      return ReceiveReply(p, buffer, capacity);
    case Owed::kNotComing:
      return serial::CarrierPresent(p);
    case Owed::kEsc:
      break;
  }
  return false;
}

// AskHost's exchange; `size` is given for a write, whose block may be cut on the way.
bool Ask(core::Program& p, FileRequest& request, WriteSize* size, uint8_t* buffer,
         uint16_t capacity) {
  FileManagerState& fm = p.fm;
  fm.RequestTaken = 0;
  if (fm.ReplyLost != 0) return false;
  bool answered = fm.ReplyOwed == 0 || TakeOwedReply(p, buffer, capacity);
  if (answered) {
    fm.ReplyOwed = 0;
    p.fmlink.ReplyCut = 0;
    // A request given up on the way gets no reply to wait for.
    const bool sent = size != nullptr ? SendWrite(p, request, *size) : SendRequest(p, request);
    fm.RequestTaken = sent ? 1 : 0;
    answered = fm.RequestTaken != 0 && ReceiveReply(p, buffer, capacity);
  }
  if (answered) return true;
  fm.ReplyOwed = serial::CarrierPresent(p) ? 1 : 0;
  if (TakeWaitingEsc(p)) {
    // The first Esc cancels as Esc does anywhere, and the command may still end its work
    // (close a host file); a second one gives the host up for the rest of the command.
    if (fm.FmCancel != 0) fm.ReplyLost = 1;
    fm.FmCancel = 1;
    return false;
  }
  fm.ReplyLost = 1;
  FmPrint(p, kHostNotResponding);
  return false;
}

}  // namespace

bool AskHost(core::Program& p, const FileRequest& request, uint8_t* buffer, uint16_t capacity) {
  FileRequest sent = request;
  return Ask(p, sent, nullptr, buffer, capacity);
}

bool AskHostWrite(core::Program& p, FileRequest& write, WriteSize& size, uint8_t* buffer,
                  uint16_t capacity) {
  return Ask(p, write, &size, buffer, capacity);
}

uint16_t ReplyBytes(const uint8_t* buffer, uint16_t capacity) {
  if (capacity < 2) return 0;
  const uint16_t count = Word(buffer);
  return count <= capacity - 2 ? count : uint16_t(capacity - 2);
}

uint8_t ReplyStatus(const uint8_t* buffer, uint16_t capacity) {
  return ReplyBytes(buffer, capacity) >= 1 ? buffer[2] : 0xFF;
}

bool HostEntryAt(const uint8_t* buffer, uint16_t capacity, uint16_t offset, uint8_t& status,
                 FoundEntry& entry) {
  if (uint32_t(offset) + kHostEntryBytes > ReplyBytes(buffer, capacity)) return false;
  const uint8_t* e = buffer + 2 + offset;
  status = e[0];
  entry.attribute = e[1];
  entry.time = Word(e + 2);
  entry.date = Word(e + 4);
  entry.size_bytes = Word(e + 6) | (uint32_t(Word(e + 8)) << 16);
  std::memcpy(entry.name.data(), e + 10, kEntryNameBytes);
  entry.name[kEntryNameBytes - 1] = '\0';
  return true;
}

FileRequest MakeClockClose(core::Program& p) {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
  pc::DosGetTime(p.pc, hour, minute, second, hundredths);
  return MakeClose(minute, hundredths);
}

}  // namespace filemgr
