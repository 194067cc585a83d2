// The file manager's side of the block link: requests built byte for byte, sent as coded and
// acknowledged blocks, and replies taken through the host block layer and decoded. Talks to
// the line only through the port driver; knows nothing of windows or commands.
#include "filemgr/file_link.h"

#include <algorithm>
#include <cstring>

#include "core/program.h"
#include "core/tick_services.h"
#include "filemgr/fm_commands.h"
#include "filemgr/payload_codings.h"
#include "link/crc16.h"
#include "link/host_block.h"
#include "link/requests.h"
#include "pc/machine.h"
#include "serial/com_port.h"
#include "ui/bell.h"

namespace filemgr {

namespace {

constexpr uint8_t kLeadByte = 0xF6;
constexpr uint8_t kAckEven = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kRepeatMark = 0xCD;     // sent before a block goes out again
constexpr size_t kAsciizPathChars = 127;  // a DOS path: 128 bytes with its NUL
constexpr size_t kWriteHeaderBytes = 3;    // command and count before a write's data

// A request under construction; every append stays inside the request's array.
struct Builder {
  FileRequest r;
  Builder(uint8_t command, uint8_t parameter_low, uint8_t parameter_high) {
    Byte(command);
    Byte(parameter_low);
    Byte(parameter_high);
  }
  Builder(uint8_t command, uint16_t parameter)
      : Builder(command, uint8_t(parameter & 0xFF), uint8_t(parameter >> 8)) {}
  void Byte(uint8_t b) {
    if (r.length < r.bytes.size()) r.bytes[r.length++] = b;
  }
  void Word(uint16_t w) {
    Byte(uint8_t(w & 0xFF));
    Byte(uint8_t(w >> 8));
  }
  // A path in a field of `field` bytes: the path (cut to field - 1 characters), its NUL and
  // zeros up to the end of the field.
  void Field(const char* path, size_t field) {
    const size_t chars = path ? strnlen(path, field - 1) : 0;
    for (size_t i = 0; i < field; ++i) Byte(i < chars ? uint8_t(path[i]) : 0);
  }
  void Asciiz(const char* path) {
    const size_t chars = path ? strnlen(path, kAsciizPathChars) : 0;
    for (size_t i = 0; i < chars; ++i) Byte(uint8_t(path[i]));
    Byte(0);
  }
};

enum class WaitEnd : uint8_t { kByte, kTimedOut, kEsc, kNoCarrier };

uint32_t TicksSince(core::Program& p, uint32_t start_ticks) {
  return pc::BiosTickCount(p.pc) - start_ticks;  // past midnight: a large count, the wait ends
}

// One byte within `ticks`. A byte already on the line is taken first; otherwise a lost carrier
// or an Esc waiting in the key buffer ends the wait within a tick.
WaitEnd WaitForByte(core::Program& p, uint16_t ticks, uint8_t& byte) {
  core::ArmTimeout(p, ticks);
  WaitEnd end = WaitEnd::kTimedOut;
  while (!p.ticks.TimedOut) {
    if (serial::GetByte(p, byte)) {
      end = WaitEnd::kByte;
      break;
    }
    if (!serial::CarrierPresent(p)) {
      end = WaitEnd::kNoCarrier;
      break;
    }
    if (hostlink::EscWaiting(p)) {
      end = WaitEnd::kEsc;
      break;
    }
    pc::Idle(p.pc);
  }
  p.ticks.TimeoutTicks = 0;
  return end;
}

// What is left of `most_ticks` since `start_ticks`, at most `ticks`; 0 when it is spent.
uint16_t Within(core::Program& p, uint32_t start_ticks, uint16_t most_ticks, uint16_t ticks) {
  const uint32_t spent = TicksSince(p, start_ticks);
  if (spent >= most_ticks) return 0;
  return uint16_t(std::min<uint32_t>(ticks, most_ticks - spent));
}

// Reads and throws away what the line holds until a tick passes without a byte, or until the
// drain has had its most (the block then goes all the same). kTimedOut when it is done.
struct Heard {
  bool any = false;       // a byte of any kind
  bool not_nak = false;   // a byte other than a NAK
};
WaitEnd Drain(core::Program& p, Heard& heard) {
  heard = Heard{};
  const uint32_t start = pc::BiosTickCount(p.pc);
  for (;;) {
    const uint16_t ticks = Within(p, start, kDrainMostTicks, 1);
    if (ticks == 0) return WaitEnd::kTimedOut;
    uint8_t b = 0;
    const WaitEnd end = WaitForByte(p, ticks, b);
    if (end != WaitEnd::kByte) return end;
    heard.any = true;
    if (b != kNak) heard.not_nak = true;
  }
}

WaitEnd Drain(core::Program& p) {
  Heard heard;
  return Drain(p, heard);
}

void SendFrame(core::Program& p, uint8_t flags) {
  const FileLinkState& s = p.fmlink;
  const uint16_t length = uint16_t(s.staging_length + 1);
  const uint8_t header[3] = {uint8_t(length & 0xFF), uint8_t(length >> 8), flags};
  uint16_t crc = 0;
  serial::SendByte(p, kLeadByte);
  for (uint8_t b : header) {
    crc = hostlink::CrcUpdate(crc, b);
    serial::SendByte(p, b);
  }
  for (uint16_t i = 0; i < s.staging_length; ++i) {
    crc = hostlink::CrcUpdate(crc, s.staging[i]);
    serial::SendByte(p, s.staging[i]);
  }
  serial::SendByte(p, uint8_t(crc & 0xFF));
  serial::SendByte(p, uint8_t(crc >> 8));
}

enum class AckEnd : uint8_t { kAcked, kRefused, kUnanswered, kEsc, kNoCarrier };

// Waits for the acknowledgement of the block just sent: kAcked for the expected ACK; kRefused
// for a NAK that is the first byte back (the host heard a block and found it damaged);
// kUnanswered for a silent line or a NAK after other bytes (it may be a byte of a reply whose
// ACK was lost). Other bytes are ignored, and set `stray`; the wait then starts afresh, within
// the most one attempt may take.
AckEnd Acknowledged(core::Program& p, uint8_t expected, bool& stray) {
  stray = false;
  const uint32_t start = pc::BiosTickCount(p.pc);
  bool first = true;
  for (;;) {
    const uint16_t ticks = Within(p, start, kAckMostTicks, kAckWaitTicks);
    if (ticks == 0) return AckEnd::kUnanswered;
    uint8_t b = 0;
    switch (WaitForByte(p, ticks, b)) {
      case WaitEnd::kByte:
        break;
      case WaitEnd::kTimedOut:
        return AckEnd::kUnanswered;
      case WaitEnd::kEsc:
        return AckEnd::kEsc;
      case WaitEnd::kNoCarrier:
        return AckEnd::kNoCarrier;
    }
    if (b == expected) return AckEnd::kAcked;
    if (b == kNak) return first ? AckEnd::kRefused : AckEnd::kUnanswered;
    first = false;
    stray = true;
  }
}

// Codes `request` into the staging area (run-length coded where that is shorter) and returns
// the block's flags for `sequence_flags`.
uint8_t Stage(core::Program& p, const FileRequest& request, uint8_t sequence_flags) {
  FileLinkState& s = p.fmlink;
  const size_t length = std::min<size_t>(request.length, request.bytes.size());
  size_t coded = 0;
  if (RunLengthEncode(request.bytes.data(), length, s.staging.data(), s.staging.size(), coded)) {
    s.staging_length = uint16_t(coded);
    return uint8_t(sequence_flags | 0x80);
  }
  std::copy(request.bytes.begin(), request.bytes.begin() + long(length), s.staging.begin());
  s.staging_length = uint16_t(length);
  return sequence_flags;
}

// A write request cut to its first `count` data bytes.
void CutWrite(FileRequest& write, uint16_t count) {
  if (count >= WriteCount(write)) return;
  write.bytes[1] = uint8_t(count & 0xFF);
  write.bytes[2] = uint8_t(count >> 8);
  write.length = uint16_t(kWriteHeaderBytes + count);
}

// Sends one block as SendRequest and SendWrite say; `size` is given for a write, which may be
// cut on the way.
bool Send(core::Program& p, FileRequest& request, WriteSize* size) {
  const uint8_t sequence_flags = uint8_t(((p.call.SendSeq & 7) << 3) | 0x01);
  uint8_t flags = Stage(p, request, sequence_flags);
  const uint8_t expected = uint8_t(kAckEven + (p.call.SendSeq & 1));
  bool through = false, first_sending = true, drained = false;
  bool maybe_taken = false;  // a sending of this block may have reached the host whole
  Heard heard;
  int unanswered = 0, refusals = 0;
  for (;;) {
    // A carrier lost meanwhile is found by the wait for the acknowledgement.
    if (!drained && Drain(p, heard) == WaitEnd::kEsc) break;
    drained = false;
    // The host has taken no sending of the block so far: it may go shorter under the same
    // number. Once one may have got through, the block goes again as it was.
    if (size != nullptr && !maybe_taken && WriteCount(request) > size->limit_bytes) {
      CutWrite(request, size->limit_bytes);
      flags = Stage(p, request, sequence_flags);
    }
    SendFrame(p, flags);
    if (p.call.ReliableLink) {
      through = true;
      break;
    }
    bool stray = false;
    const AckEnd acked = Acknowledged(p, expected, stray);
    if (acked == AckEnd::kAcked) {
      if (size != nullptr && first_sending) WriteClean(*size, WriteCount(request));
      through = true;
      break;
    }
    // Esc, or a lost carrier that will bring no acknowledgement: the block is given up at once.
    if (acked == AckEnd::kEsc || acked == AckEnd::kNoCarrier) break;
    first_sending = false;
    if (size == nullptr) {
      if (++unanswered == kAttempts) break;
      serial::SendByte(p, kRepeatMark);
      continue;
    }
    WriteFailed(*size, WriteCount(request));
    // The repeat mark goes twice. A block that lost a byte or two on the way leaves the host
    // waiting for as many more: the marks end it (its NAK then shows that the host is there),
    // and it does not take the lead byte of the block that follows for the end of the old one.
    // A host that took this block's last byte (F6h in its check value) for the start of a
    // block finds no length in two marks, and is ready for the next block too.
    serial::SendByte(p, kRepeatMark);
    serial::SendByte(p, kRepeatMark);
    if (Drain(p, heard) == WaitEnd::kEsc) break;
    drained = true;
    // A host that takes a block answers at once with its ACK and its reply, which do not all
    // vanish on the way: when nothing but NAKs came back (a long block that arrived damaged
    // may bring several), or nothing at all, it has not taken this sending. Anything else may
    // be its ACK and reply; and a NAK says nothing of an earlier sending.
    const bool answered = acked == AckEnd::kRefused || heard.any;
    if (stray || heard.not_nak) maybe_taken = true;
    if (answered ? ++refusals == kWriteRefusals : ++unanswered == kAttempts) break;
  }
  p.fmlink.staging_length = 0;
  p.call.SendSeq = uint8_t((p.call.SendSeq + 1) & 7);
  return through;
}

// Waits for the lead byte of a reply, throwing away every other byte, within the reply's
// countdown (which other bytes do not start afresh).
WaitEnd AwaitLeadByte(core::Program& p) {
  const uint32_t start = pc::BiosTickCount(p.pc);
  for (;;) {
    const uint16_t ticks = Within(p, start, kReplyWaitTicks, kReplyWaitTicks);
    if (ticks == 0) return WaitEnd::kTimedOut;
    uint8_t b = 0;
    const WaitEnd end = WaitForByte(p, ticks, b);
    if (end != WaitEnd::kByte) return end;
    if (b == kLeadByte) return WaitEnd::kByte;
  }
}

}  // namespace

FileRequest MakeCreate(const char* path, uint16_t time, uint16_t date, uint32_t size) {
  Builder b(kFmCreate, 0x0020);
  b.Field(path, kPathFieldBytes);
  b.Word(time);
  b.Word(date);
  b.Word(uint16_t(size & 0xFFFF));
  b.Word(uint16_t(size >> 16));
  b.Word(0x1234);
  return b.r;
}

FileRequest MakeOpen(const char* path) {
  Builder b(kFmOpen, 0x0000);
  b.Asciiz(path);
  return b.r;
}

FileRequest MakeClose(uint8_t minute, uint8_t hundredths) {
  return Builder(kFmClose, minute, hundredths).r;
}

FileRequest MakeDelete(const char* path) {
  Builder b(kFmDelete, 0x0048);
  b.Field(path, kLongPathFieldBytes);
  return b.r;
}

FileRequest MakeRename(const char* old_path, const char* new_path) {
  Builder b(kFmRename, 0x0048);
  b.Field(old_path, kPathFieldBytes);
  b.Field(new_path, kPathFieldBytes);
  return b.r;
}

FileRequest MakeRead() {
  return Builder(kFmRead, 0x0080).r;
}

FileRequest MakeCurDir(uint8_t drive_number) {
  return Builder(kFmCurDir, drive_number, uint8_t(':')).r;
}

FileRequest MakeChDir(const char* path) {
  Builder b(kFmChDir, 0x0048);
  b.Asciiz(path);
  return b.r;
}

FileRequest MakeMkDir(const char* path) {
  Builder b(kFmMkDir, 0x0048);
  b.Field(path, kLongPathFieldBytes);
  return b.r;
}

FileRequest MakeFindFirst(const char* path) {
  Builder b(kFmFindFirst, 0x003F);
  b.Asciiz(path);
  return b.r;
}

FileRequest MakeFindNext() {
  return Builder(kFmFindNext, 0x0000).r;
}
FileRequest MakeHostCopy() {
  return Builder(kFmHostCopy, 0x0000).r;
}

FileRequest MakeWrite(const uint8_t* data, uint16_t count) {
  count = std::min(count, kMostWriteBytes);
  Builder b(kFmWrite, count);
  for (uint16_t i = 0; i < count; ++i) b.Byte(data[i]);
  return b.r;
}

uint16_t WriteCount(const FileRequest& write) {
  if (write.length < kWriteHeaderBytes) return 0;
  const uint16_t count = uint16_t(write.bytes[1] | (write.bytes[2] << 8));
  return std::min<uint16_t>(count, uint16_t(write.length - kWriteHeaderBytes));
}

FileRequest MakeEnd() {
  return Builder(kFmEnd, 0x0000).r;
}

bool SendRequest(core::Program& p, const FileRequest& request) {
  FileRequest sent = request;
  return Send(p, sent, nullptr);
}

bool SendWrite(core::Program& p, FileRequest& write, WriteSize& size) {
  return Send(p, write, &size);
}

bool ReceiveReply(core::Program& p, uint8_t* buffer, uint16_t capacity) {
  p.fmlink.ReplyCut = 0;
  if (AwaitLeadByte(p) != WaitEnd::kByte) return false;
  const hostlink::BlockResult result = hostlink::ReceiveHostBlock(p);
  if (result != hostlink::BlockResult::kAccepted) {
    // A repeated block came whole and was acknowledged; any other began and never came whole.
    p.fmlink.ReplyCut = result == hostlink::BlockResult::kFailed ? 1 : 0;
    return false;
  }
  if (capacity < 2) return false;
  const hostlink::BlockState& block = p.host.block;
  const size_t received = std::min<size_t>(block.BlockLength, block.BlockBuffer.size());
  size_t decoded = 0;
  if (!DecodePayload(block.BlockFlags, block.BlockBuffer.data(), received, buffer + 2,
                     size_t(capacity) - 2, decoded)) {
    return false;
  }
  buffer[0] = uint8_t(decoded & 0xFF);
  buffer[1] = uint8_t(decoded >> 8);
  return true;
}

void AskForReplyAgain(core::Program& p) {
  p.fmlink.ReplyCut = 0;
  if (Drain(p) == WaitEnd::kEsc) return;
  hostlink::SendNak(p);
}

void OpenConversation(core::Program& p) {
  hostlink::RequestFileManager(p);
  p.fmlink.FileManagerOpen = 0xFF;
  ui::TickDelay(p, 5);
}

void CloseConversation(core::Program& p) {
  (void)SendRequest(p, MakeEnd());
  p.host.block.LastSeq = 0xFF;
  p.call.SendSeq = 0;
  p.fmlink.FileManagerOpen = 0;
  p.ticks.TimedOut = 0;
}

}  // namespace filemgr
