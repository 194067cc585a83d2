// The X/Ymodem send engine: the receiver's start characters, blocks and their answers, the EOT
// handshake and block 0 of a batch. Waits only through the transfer countdown and pc::Idle;
// draws nothing.
#include "terminal/xmodem_send.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/program.h"
#include "serial/com_port.h"
#include "terminal/xmodem_check.h"
#include "terminal/xmodem_receive.h"

namespace terminal {

namespace {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18,
                  kCtrlZ = 0x1A, kEsc = 0x1B;
constexpr uint32_t kStartTicks = 1092;     // 60 s for the receiver to ask for a file
constexpr uint32_t kAnswerTicks = 182;     // 10 s for the answer to a block or an EOT
constexpr uint32_t kStreamEndTicks = 18;   // 1 s for a streaming receiver to object at the end
constexpr uint16_t kMaxConsecErrors = 10;  // bad answers in a row before giving up
constexpr uint16_t kUnitBytes = 128, kLongBytes = 1024;
constexpr uint32_t kShortTailBytes = 896;  // sent as 128-byte blocks at the end of a file
constexpr uint8_t kReadOnly = 0x01;        // file attribute
constexpr uint8_t kReadAccess = 0;
constexpr uint8_t kSeekStart = 0, kSeekEnd = 2;
constexpr size_t kDtaAttribute = 0x15, kDtaName = 0x1E;
constexpr uint32_t kModeFile = 0100644, kModeReadOnlyFile = 0100444;

// --- Waiting for the receiver ---------------------------------------------------------------

enum class Heard : uint8_t { kByte, kTimeout, kEscape, kCarrierLost };

void ArmWait(core::Program& p, uint32_t ticks) {
  pc::Cli(p.pc);
  p.ticks.TimedOut = 0;
  p.ticks.TransferTicks = ticks;
  p.ticks.TransferTimerOn = 1;
  pc::Sti(p.pc);
}

void StopWait(core::Program& p) {
  pc::Cli(p.pc);
  p.ticks.TransferTimerOn = 0;
  p.ticks.TransferTicks = 0;
  pc::Sti(p.pc);
}

// Esc among the keys waiting; every other key is thrown away.
bool EscapePressed(core::Program& p) {
  uint16_t key = 0;
  while (pc::KeyTest(p.pc, key)) {
    if ((pc::KeyRead(p.pc) & 0xFF) == kEsc) return true;
  }
  return false;
}

// One byte within what is left of the armed countdown; the wait also ends at Esc (within a
// tick) and when carrier goes.
Heard WaitLineByte(core::Program& p, uint8_t& byte) {
  for (;;) {
    if (serial::GetByte(p, byte)) return Heard::kByte;
    if (!p.ticks.TransferTimerOn) return Heard::kTimeout;
    if (EscapePressed(p)) return Heard::kEscape;
    if (!serial::CarrierPresent(p)) return Heard::kCarrierLost;
    pc::Idle(p.pc);
  }
}

enum class Answer : uint8_t {
  kGotAck,
  kGotNak,
  kStartSum,     // NAK asking for a file: 8-bit sums
  kStartCrc,     // 'C'
  kStartStream,  // 'G'
  kCancel,
  kTimeout,
  kEscape,
  kCarrierLost,
};

// What a wait takes from the receiver. Bytes it does not take are noise (or a receiver that
// repeats itself) and are thrown away, the wait going on with the time left.
enum class Expect : uint8_t {
  kStart,         // the receiver asks for a file: NAK, 'C' or 'G'; an ACK is left over
  kReply,         // ACK or NAK for a block; a start character is one sent twice
  kReplyOrStart,  // either: a start character in place of the ACK says the ACK was lost
};

bool IsStart(Answer a) {
  return a == Answer::kStartSum || a == Answer::kStartCrc || a == Answer::kStartStream;
}

// Two CAN in a row are the receiver's cancel; a lone one is noise.
Answer WaitAnswer(core::Program& p, uint32_t ticks, Expect expect) {
  ArmWait(p, ticks);
  bool after_can = false;
  for (;;) {
    uint8_t byte = 0;
    switch (WaitLineByte(p, byte)) {
      case Heard::kTimeout:
        return Answer::kTimeout;
      case Heard::kEscape:
        return Answer::kEscape;
      case Heard::kCarrierLost:
        return Answer::kCarrierLost;
      case Heard::kByte:
        break;
    }
    if (byte == kCan) {
      if (after_can) return Answer::kCancel;
      after_can = true;
      continue;
    }
    after_can = false;
    const bool starts = expect != Expect::kReply;
    const bool replies = expect != Expect::kStart;
    if (byte == kAck && replies) return Answer::kGotAck;
    if (byte == kNak) {
      if (replies) return Answer::kGotNak;
      return Answer::kStartSum;
    }
    if (byte == 'C' && starts) return Answer::kStartCrc;
    if (byte == 'G' && starts) return Answer::kStartStream;
  }
}

// --- The sender -----------------------------------------------------------------------------

struct Sender {
  core::Program& p;
  TransferState& x;
  bool long_blocks = false;
  bool batch = false;
  bool crc = true;
  bool streaming = false;
  // A start character that came in place of the ACK of an EOT: the next file's, already here.
  bool start_held = false;
  Answer held = Answer::kStartCrc;
  bool can_seen = false;  // the last byte looked at while streaming was a CAN
  // The file being read: TransferBuffer holds BufferFill bytes of it from read_pos on.
  uint16_t handle = 0;
  uint16_t read_pos = 0;
  uint32_t read_bytes = 0;  // taken from the file so far
  uint32_t size_bytes = 0;  // its size when it was opened: what is sent
  std::array<uint8_t, kMaxBlockBytes> block{};
  uint16_t block_length = 0;
};

void Report(Sender& s, TransferEvent event) {
  if (s.x.progress) s.x.progress(s.x, event);
}

bool Fail(Sender& s, TransferFailure failure, bool cancel) {
  if (cancel) SendCancel(s.p);
  s.x.failure = failure;
  return false;
}

// The answers that end a transfer, whatever was waited for.
bool FailOn(Sender& s, Answer a) {
  switch (a) {
    case Answer::kCancel:
      return Fail(s, TransferFailure::kReceiverCancelled, false);
    case Answer::kEscape:
      return Fail(s, TransferFailure::kUserCancelled, true);
    case Answer::kCarrierLost:
      return Fail(s, TransferFailure::kCarrierLost, false);
    default:
      return Fail(s, TransferFailure::kNoReceiver, true);
  }
}

void ApplyStart(Sender& s, Answer a) {
  s.crc = a != Answer::kStartSum;
  s.streaming = a == Answer::kStartStream;
}

bool WaitStart(Sender& s) {
  if (s.start_held) {
    s.start_held = false;
    ApplyStart(s, s.held);
    return true;
  }
  const Answer a = WaitAnswer(s.p, kStartTicks, Expect::kStart);
  if (!IsStart(a)) return FailOn(s, a);
  ApplyStart(s, a);
  return true;
}

// A NAK or a wait that ran out: one more error, and the block goes again. False, after the
// cancel, at the tenth in a row; false for every other answer that ends the transfer.
bool CountError(Sender& s, Answer a) {
  if (a != Answer::kGotNak && a != Answer::kTimeout) return FailOn(s, a);
  ++s.x.ErrorCount;
  ++s.x.ConsecErrors;
  Report(s, TransferEvent::kBlockWait);
  if (s.x.ConsecErrors >= kMaxConsecErrors) {
    return Fail(s, TransferFailure::kTooManyErrors, true);
  }
  return true;
}

void SendBlockBytes(Sender& s) {
  serial::SendBytes(s.p, s.block.data(), s.block_length);
}

// While streaming nothing is waited for; after a short turn of the machine, what the receiver
// sent meanwhile is looked at for a cancel, and Esc and carrier once a block.
bool StreamGoesOn(Sender& s) {
  LookAround(s.p);
  uint8_t byte = 0;
  while (serial::GetByte(s.p, byte)) {
    if (byte == kCan && s.can_seen) return Fail(s, TransferFailure::kReceiverCancelled, false);
    s.can_seen = byte == kCan;
  }
  if (EscapePressed(s.p)) return Fail(s, TransferFailure::kUserCancelled, true);
  if (!serial::CarrierPresent(s.p)) return Fail(s, TransferFailure::kCarrierLost, false);
  return true;
}

// The data block in `block`, until the receiver acknowledges it. A line whose carrier has gone
// gets no more blocks, even when bytes still come from it.
bool SendDataBlock(Sender& s) {
  for (;;) {
    if (!serial::CarrierPresent(s.p)) return Fail(s, TransferFailure::kCarrierLost, false);
    SendBlockBytes(s);
    if (s.streaming) return StreamGoesOn(s);
    const Answer a = WaitAnswer(s.p, kAnswerTicks, Expect::kReply);
    if (a == Answer::kGotAck) {
      s.x.ConsecErrors = 0;
      return true;
    }
    if (!CountError(s, a)) return false;
  }
}

// Block 0, until the receiver takes it and asks for the file's data.
bool SendBlockZero(Sender& s) {
  for (;;) {
    SendBlockBytes(s);
    const Answer a = WaitAnswer(s.p, kAnswerTicks, Expect::kReplyOrStart);
    if (a == Answer::kGotAck) {
      s.x.ConsecErrors = 0;
      return WaitStart(s);
    }
    if (IsStart(a)) {  // its ACK was lost, or a streaming receiver sends none
      s.x.ConsecErrors = 0;
      ApplyStart(s, a);
      return true;
    }
    if (!CountError(s, a)) return false;
  }
}

// EOT until it is acknowledged; a NAK (which some receivers answer the first EOT with, to be
// sure of it) is answered with EOT again.
bool SendEot(Sender& s) {
  for (uint16_t attempts = 1;; ++attempts) {
    serial::SendByte(s.p, kEot);
    const Answer a =
        WaitAnswer(s.p, kAnswerTicks, s.batch ? Expect::kReplyOrStart : Expect::kReply);
    if (a == Answer::kGotAck) return true;
    if (IsStart(a)) {
      s.start_held = true;
      s.held = a;
      return true;
    }
    if (a != Answer::kGotNak && a != Answer::kTimeout) return FailOn(s, a);
    if (a == Answer::kTimeout) ++s.x.ErrorCount;
    if (attempts >= kMaxConsecErrors) return Fail(s, TransferFailure::kTooManyErrors, true);
  }
}

// `count` more bytes of the file at `data` (inside TransferBuffer). A read that comes short
// of the size the file had when it was opened means it has shrunk since.
bool TakeData(Sender& s, uint16_t count, const uint8_t*& data) {
  TransferState& x = s.x;
  uint16_t held = uint16_t(x.BufferFill - s.read_pos);
  if (held < count) {
    std::memmove(x.TransferBuffer.data(), x.TransferBuffer.data() + s.read_pos, held);
    s.read_pos = 0;
    x.BufferFill = held;
    const uint32_t file_left = s.size_bytes - s.read_bytes;
    const uint16_t want = uint16_t(std::min<uint32_t>(kTransferBufferBytes - held, file_left));
    uint16_t done = 0;
    if (pc::DosRead(s.p.pc, s.handle, x.TransferBuffer.data() + held, want, done) != 0) {
      return Fail(s, TransferFailure::kCannotRead, true);
    }
    s.read_bytes += done;
    x.BufferFill = uint16_t(held + done);
    held = x.BufferFill;
    if (done < want || held < count) return Fail(s, TransferFailure::kFileShrank, true);
  }
  data = x.TransferBuffer.data() + s.read_pos;
  s.read_pos = uint16_t(s.read_pos + count);
  return true;
}

// The file's data blocks, numbered from 1.
bool SendData(Sender& s) {
  TransferState& x = s.x;
  uint8_t number = 1;
  for (uint32_t sent = 0; sent < s.size_bytes; ++number) {
    const uint32_t left = s.size_bytes - sent;
    const bool long_block = s.long_blocks && s.crc && left > kShortTailBytes;
    const uint16_t count = uint16_t(std::min<uint32_t>(long_block ? kLongBytes : kUnitBytes, left));
    const uint8_t* data = nullptr;
    if (!TakeData(s, count, data)) return false;
    x.ExpectedBlock = number;
    Report(s, TransferEvent::kBlockWait);
    s.block_length = BuildBlock(number, data, count, long_block, s.crc, kCtrlZ, s.block.data());
    if (!SendDataBlock(s)) return false;
    sent += count;
    x.BytesLeft = int64_t(s.size_bytes - sent);
    x.BlockUnits += uint32_t((count + kUnitBytes - 1) / kUnitBytes);
  }
  Report(s, TransferEvent::kBlockWait);
  return true;
}

void LogSent(core::Program& p, const char* name) {
  if (p.hooks.log_transfer != nullptr) p.hooks.log_transfer(p, 'S', name);
}

// One opened file: block 0 (batch), the data, the check that the file is still whole, EOT.
bool SendOpenFile(Sender& s, const SendList& list) {
  TransferState& x = s.x;
  uint32_t end = 0, start = 0;
  if (pc::DosSeek(s.p.pc, s.handle, kSeekEnd, 0, end) != 0 ||
      pc::DosSeek(s.p.pc, s.handle, kSeekStart, 0, start) != 0) {
    return Fail(s, TransferFailure::kCannotRead, true);
  }
  s.size_bytes = end;
  s.read_bytes = 0;
  s.read_pos = 0;
  x.BufferFill = 0;
  x.TransferName = list.name;
  x.size_known = true;
  x.BytesLeft = int64_t(end);
  x.SizeUnits = uint32_t((uint64_t(end) + kUnitBytes - 1) / kUnitBytes);
  x.BlockUnits = 0;
  x.ErrorCount = 0;
  x.ConsecErrors = 0;
  x.ExpectedBlock = s.batch ? 0 : 1;
  if (!WaitStart(s)) return false;
  Report(s, TransferEvent::kFileStarted);
  if (s.batch) {
    uint16_t time = 0, date = 0;
    (void)pc::DosGetFileTime(s.p.pc, s.handle, time, date);
    std::array<uint8_t, kUnitBytes> data{};
    BuildBlockZeroData(list.name.data(), end, DosTimeToUnixSeconds(time, date),
                       (list.attributes & kReadOnly) != 0, data.data());
    s.block_length = BuildBlock(0, data.data(), kUnitBytes, false, s.crc, 0, s.block.data());
    if (!SendBlockZero(s)) return false;
  }
  LogSent(s.p, list.name.data());
  if (!SendData(s)) return false;
  const TransferFailure whole = CheckSentFile(s.p, s.handle, list.path.data(), s.size_bytes);
  if (whole != TransferFailure::kNone) return Fail(s, whole, true);
  return SendEot(s);
}

bool SendOneFile(Sender& s, const SendList& list) {
  TransferState& x = s.x;
  if (pc::DosOpen(s.p.pc, list.path.data(), kReadAccess, s.handle) != 0) {
    return Fail(s, TransferFailure::kFileVanished, true);  // it was there when counted
  }
  x.TransferHandle = s.handle;
  x.open_file = OpenReceive::kSend;
  const bool ok = SendOpenFile(s, list);
  (void)pc::DosClose(s.p.pc, s.handle);
  x.open_file = OpenReceive::kNone;
  x.BufferFill = 0;
  return ok;
}

// The empty block 0. Every file has been acknowledged by now: a receiver that does not answer
// this block (or has gone) leaves the batch complete.
bool EndBatch(Sender& s) {
  if (s.start_held) {
    s.start_held = false;
    ApplyStart(s, s.held);
  } else {
    const Answer a = WaitAnswer(s.p, kStartTicks, Expect::kStart);
    if (!IsStart(a)) {
      if (a == Answer::kEscape) SendCancel(s.p);
      return true;
    }
    ApplyStart(s, a);
  }
  std::array<uint8_t, kUnitBytes> empty{};
  s.block_length = BuildBlock(0, empty.data(), kUnitBytes, false, s.crc, 0, s.block.data());
  for (uint16_t attempts = 0; attempts < kMaxConsecErrors; ++attempts) {
    SendBlockBytes(s);
    const Answer reply =
        WaitAnswer(s.p, s.streaming ? kStreamEndTicks : kAnswerTicks, Expect::kReply);
    if (reply != Answer::kGotNak) return true;
  }
  return true;
}

bool IsSeparator(char c) {
  return c == ' ' || c == ',' || c == '\t';
}

}  // namespace

void LookAround(core::Program& p) {
  pc::WaitMicroseconds(p.pc, 1);
}

// --- The list of names ----------------------------------------------------------------------

void StartSendList(SendList& list, const char* names) {
  list = SendList{};
  list.rest = names;
}

bool NextSendFile(core::Program& p, SendList& list, TransferFailure& failure) {
  failure = TransferFailure::kNone;
  uint8_t* previous_dta = p.pc.dos.dta;
  pc::DosSetDta(p.pc, list.dta.data());
  bool found = list.searching && pc::DosFindNext(p.pc) == 0;
  while (!found && list.rest != nullptr) {
    list.searching = false;
    while (*list.rest != 0 && IsSeparator(*list.rest)) ++list.rest;
    if (*list.rest == 0) break;
    size_t length = 0;
    while (list.rest[length] != 0 && !IsSeparator(list.rest[length])) ++length;
    const char* name = list.rest;
    list.rest += length;
    if (length + kTransferNameBytes > list.pattern.size()) {  // no room for a found name
      failure = TransferFailure::kNotFound;
      break;
    }
    std::memcpy(list.pattern.data(), name, length);
    list.pattern[length] = 0;
    list.directory_length = 0;
    for (size_t i = 0; i < length; ++i) {
      if (name[i] == '\\' || name[i] == '/' || name[i] == ':') list.directory_length = int(i + 1);
    }
    if (pc::DosFindFirst(p.pc, list.pattern.data(), 0) != 0) {
      failure = TransferFailure::kNotFound;
      break;
    }
    list.searching = true;
    found = true;
  }
  pc::DosSetDta(p.pc, previous_dta);
  if (!found) {
    list.searching = false;
    return false;
  }
  list.attributes = list.dta[kDtaAttribute];
  std::memcpy(list.name.data(), list.dta.data() + kDtaName, list.name.size());
  list.name.back() = 0;
  const size_t dir = size_t(list.directory_length);
  std::memcpy(list.path.data(), list.pattern.data(), dir);
  std::memcpy(list.path.data() + dir, list.name.data(), list.name.size());
  return true;
}

TransferFailure CountSendFiles(core::Program& p, const char* names, int& count) {
  count = 0;
  SendList list;
  StartSendList(list, names);
  TransferFailure failure = TransferFailure::kNone;
  while (NextSendFile(p, list, failure)) ++count;
  if (failure != TransferFailure::kNone) return failure;
  return count == 0 ? TransferFailure::kNoName : TransferFailure::kNone;
}

TransferFailure CheckSentFile(core::Program& p, uint16_t handle, const char* path,
                              uint32_t size_bytes) {
  uint32_t end = 0;
  if (pc::DosSeek(p.pc, handle, kSeekEnd, 0, end) != 0 || end < size_bytes) {
    return TransferFailure::kFileShrank;
  }
  uint16_t again = 0;
  if (pc::DosOpen(p.pc, path, kReadAccess, again) != 0) return TransferFailure::kFileVanished;
  (void)pc::DosClose(p.pc, again);
  return TransferFailure::kNone;
}

bool SendFiles(core::Program& p, uint8_t protocol_index, const char* names) {
  TransferState& x = p.terminal.transfer;
  x.failure = TransferFailure::kNone;
  const uint8_t index = std::min<uint8_t>(protocol_index, 6);
  Sender s{p, x};
  s.long_blocks = index >= 3;
  s.batch = index == 4 || index == 6;
  int count = 0;
  const TransferFailure counted = CountSendFiles(p, names, count);
  bool ok = true;
  if (counted != TransferFailure::kNone) {
    ok = Fail(s, counted, true);
  } else if (!s.batch && count != 1) {
    ok = Fail(s, TransferFailure::kOneFileOnly, true);
  }
  SendList list;
  StartSendList(list, names);
  TransferFailure failure = TransferFailure::kNone;
  while (ok && NextSendFile(p, list, failure)) ok = SendOneFile(s, list);
  // A name that found files a moment ago and finds none now: they have gone.
  if (ok && failure != TransferFailure::kNone) ok = Fail(s, TransferFailure::kFileVanished, true);
  if (ok && s.batch) ok = EndBatch(s);
  StopWait(p);
  return ok;
}

// --- Pure parts -----------------------------------------------------------------------------

uint16_t BuildBlock(uint8_t number, const uint8_t* data, uint16_t count, bool long_block, bool crc,
                    uint8_t pad, uint8_t* out) {
  const uint16_t size = long_block ? kLongBytes : kUnitBytes;
  count = std::min(count, size);
  out[0] = long_block ? kStx : kSoh;
  out[1] = number;
  out[2] = uint8_t(255 - number);
  uint8_t* body = out + 3;
  if (count != 0) std::memcpy(body, data, count);
  std::memset(body + count, pad, size_t(size - count));
  uint16_t length = uint16_t(3 + size);
  if (crc) {
    const uint16_t check = Crc16Xmodem(body, size);
    out[length++] = uint8_t(check >> 8);
    out[length++] = uint8_t(check & 0xFF);
  } else {
    out[length++] = SumUpdateRun(0, body, size);
  }
  return length;
}

void BuildBlockZeroData(const char* name, uint32_t size_bytes, uint32_t mtime_seconds,
                        bool read_only, uint8_t* data128) {
  std::memset(data128, 0, kUnitBytes);
  size_t at = 0;
  for (; name[at] != 0 && at < kTransferNameBytes - 1; ++at) {
    const uint8_t c = uint8_t(name[at]);
    data128[at] = c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : c;
  }
  ++at;  // the name's zero
  char fields[48];
  const int length =
      std::snprintf(fields, sizeof fields, "%lu %lo %lo", static_cast<unsigned long>(size_bytes),
                    static_cast<unsigned long>(mtime_seconds),
                    static_cast<unsigned long>(read_only ? kModeReadOnlyFile : kModeFile));
  if (length > 0)
    std::memcpy(data128 + at, fields, std::min<size_t>(size_t(length), kUnitBytes - at));
}

uint32_t DosTimeToUnixSeconds(uint16_t time, uint16_t date) {
  const int64_t year = 1980 + (date >> 9);
  const int64_t month = std::clamp((date >> 5) & 0x0F, 1, 12);
  const int64_t day = std::max(date & 0x1F, 1);
  // Days from 1970-01-01 to the date (the proleptic Gregorian count of civil days).
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = y / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const int64_t days = era * 146097 + day_of_era - 719468;
  const int64_t seconds =
      days * 86400 + (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
  return uint32_t(seconds);
}

}  // namespace terminal
