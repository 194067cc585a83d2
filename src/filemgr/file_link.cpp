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
#include "serial/com_port.h"
#include "ui/bell.h"

namespace filemgr {

namespace {

constexpr uint8_t kLeadByte = 0xF6;
constexpr uint8_t kAckEven = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kRepeatMark = 0xCD;  // sent before a block goes out again
constexpr uint16_t kAckWaitTicks = 54;
constexpr int kAttempts = 5;
constexpr uint8_t kEscKey = 0x1B;
constexpr size_t kAsciizPathChars = 127;  // a DOS path: 128 bytes with its NUL
constexpr uint16_t kMostWriteBytes = 384;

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

// Reads and throws away what the line holds until a tick passes without a byte.
void Drain(core::Program& p) {
  uint8_t b = 0;
  do {
    core::ArmTimeout(p, 1);
  } while (serial::ReadByteTimed(p, b));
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

// Waits for the acknowledgement of the block just sent: true for the expected ACK, false for a
// NAK, a silent line or a lost carrier. Other bytes are ignored and the wait starts afresh.
bool Acknowledged(core::Program& p, uint8_t expected) {
  for (;;) {
    if (!serial::CarrierPresent(p)) return false;
    core::ArmTimeout(p, kAckWaitTicks);
    uint8_t b = 0;
    if (!serial::ReadByteTimed(p, b)) return false;
    if (b == expected) return true;
    if (b == kNak) return false;
  }
}

// Peeks at the keyboard: true when Esc waits (it stays in the buffer for the file manager's
// own check). Any other waiting key is taken and dropped, so that an Esc typed after it is seen.
bool EscWaiting(core::Program& p) {
  uint16_t key = 0;
  while (pc::KeyTest(p.pc, key)) {
    if ((key & 0xFF) == kEscKey) return true;
    (void)pc::KeyRead(p.pc);
  }
  return false;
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

FileRequest MakeEnd() {
  return Builder(kFmEnd, 0x0000).r;
}

void SendRequest(core::Program& p, const FileRequest& request) {
  FileLinkState& s = p.fmlink;
  const size_t length = std::min<size_t>(request.length, request.bytes.size());
  size_t coded = 0;
  uint8_t flags = uint8_t(((p.call.SendSeq & 7) << 3) | 0x01);
  if (RunLengthEncode(request.bytes.data(), length, s.staging.data(), s.staging.size(), coded)) {
    flags |= 0x80;
    s.staging_length = uint16_t(coded);
  } else {
    std::copy(request.bytes.begin(), request.bytes.begin() + long(length), s.staging.begin());
    s.staging_length = uint16_t(length);
  }
  const uint8_t expected = uint8_t(kAckEven + (p.call.SendSeq & 1));
  for (int attempt = 1;; ++attempt) {
    Drain(p);
    SendFrame(p, flags);
    if (p.call.ReliableLink) break;
    if (Acknowledged(p, expected)) break;
    // A lost carrier will not bring an acknowledgement: the block is given up at once.
    if (attempt == kAttempts || !serial::CarrierPresent(p)) break;
    serial::SendByte(p, kRepeatMark);
  }
  s.staging_length = 0;
  p.call.SendSeq = uint8_t((p.call.SendSeq + 1) & 7);
}

bool ReceiveReply(core::Program& p, uint8_t* buffer, uint16_t capacity) {
  for (;;) {
    if (!serial::CarrierPresent(p) || EscWaiting(p)) return false;
    // One tick per turn: the line is looked at as soon as a byte comes, carrier and keyboard
    // about eighteen times a second while it is silent.
    core::ArmTimeout(p, 1);
    uint8_t b = 0;
    if (serial::ReadByteTimed(p, b) && b == kLeadByte) break;
  }
  if (hostlink::ReceiveHostBlock(p) != hostlink::BlockResult::kAccepted) return false;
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

void OpenConversation(core::Program& p) {
  hostlink::RequestFileManager(p);
  p.fmlink.FileManagerOpen = 0xFF;
  ui::TickDelay(p, 5);
}

void CloseConversation(core::Program& p) {
  SendRequest(p, MakeEnd());
  p.host.block.LastSeq = 0xFF;
  p.call.SendSeq = 0;
  p.fmlink.FileManagerOpen = 0;
  p.ticks.TimedOut = 0;
}

}  // namespace filemgr
