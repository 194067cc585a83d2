// The Zmodem sender: ZRQINIT until the receiver's ZRINIT, then for each file ZFILE, its data
// from where the receiver asks (ZRPOS) in one stream, ZEOF; ZFIN at the end. A receiver whose
// buffer is limited never has more than its buffer unacknowledged: one that cannot take data
// while it writes gets segments closed by ZCRCW, each waited for; one that can gets a sliding
// window of ZCRCQ subpackets, each a quarter of its buffer. Reads the files only through DOS and
// waits only through the transfer countdown and pc::Idle; draws nothing.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/program.h"
#include "serial/com_port.h"
#include "terminal/xmodem_send.h"
#include "terminal/zmodem.h"
#include "terminal/zmodem_frames.h"
#include "terminal/zmodem_link.h"

namespace terminal {

namespace {

using namespace zmodem;

constexpr uint8_t kReadAccess = 0, kSeekStart = 0, kSeekEnd = 2;
constexpr uint32_t kUnitBytes = 128;
constexpr uint32_t kBackChannelTicks = 2;  // a header from the receiver that has begun to come
constexpr uint8_t kEscKey = 0x1B;
constexpr uint32_t kModeFile = 0100644;

struct Sender {
  core::Program& p;
  TransferState& x;
  ZmodemState& z;
  uint16_t handle = 0;
  uint32_t size_bytes = 0;
  int files_left = 0;
  bool sliding = false;  // a limited buffer that takes data while it writes: ZCRCQ windows
  // ZRINITs that may still be on their way after the one the session began on: the answers to
  // every ZRQINIT sent, with the one a receiver that began first sent unasked. The receiver
  // answers in order, so they all come before its answer to the first ZFILE.
  int late_rinits = 0;
};

void Report(Sender& s, TransferEvent event) {
  if (s.x.progress) s.x.progress(s.x, event);
}

bool Fail(Sender& s, TransferFailure failure, bool cancel) {
  if (cancel) SendZmodemCancel(s.p);
  s.x.failure = failure;
  return false;
}

// A wait that brought no event: Esc, carrier, or the receiver's cancel end the session.
bool Ends(Sender& s, Wait wait, Event event) {
  if (wait == Wait::kEsc) return !Fail(s, TransferFailure::kUserCancelled, true);
  if (wait == Wait::kCarrierLost) return !Fail(s, TransferFailure::kCarrierLost, false);
  if (wait == Wait::kEvent && event == Event::kCancel) {
    return !Fail(s, TransferFailure::kReceiverCancelled, false);
  }
  return false;
}

bool IsHeader(Wait wait, Event event, uint8_t type, const ZmodemState& z) {
  return wait == Wait::kEvent && event == Event::kHeader && z.decoder.header.type == type;
}

// Esc on the keyboard or a lost carrier between subpackets.
bool Interrupted(Sender& s) {
  if (!serial::CarrierPresent(s.p)) return !Fail(s, TransferFailure::kCarrierLost, false);
  uint16_t key = 0;
  while (pc::KeyTest(s.p.pc, key)) {
    if ((pc::KeyRead(s.p.pc) & 0xFF) == kEscKey) {
      return !Fail(s, TransferFailure::kUserCancelled, true);
    }
  }
  return false;
}

void TakeRinit(Sender& s, const Header& h) {
  s.z.crc32 = (h.Zf0() & kCanFc32) != 0;
  s.z.escaper.escape_all = (h.Zf0() & kEscCtl) != 0;
  s.z.peer_buffer_bytes = uint16_t(h.bytes[0] | h.bytes[1] << 8);
  s.sliding = (h.Zf0() & (kCanFdx | kCanOvio)) == (kCanFdx | kCanOvio);
}

bool StartSession(Sender& s) {
  core::Program& p = s.p;
  const uint8_t rz[] = {'r', 'z', '\r'};
  SendBytes(p, rz, sizeof rz);
  for (int tries = 0; tries < kMostTries; ++tries) {
    SendHex(p, PositionHeader(kZrqinit, 0));
    for (;;) {
      Event event = Event::kNone;
      const Wait wait = NextEvent(p, kWaitTicks, event);
      if (Ends(s, wait, event)) return false;
      if (wait != Wait::kEvent) break;
      if (event != Event::kHeader) continue;
      const Header h = s.z.decoder.header;
      if (h.type == kZchallenge) {
        SendHex(p, PositionHeader(kZack, h.Position()));
      } else if (h.type == kZrinit) {
        TakeRinit(s, h);
        s.late_rinits = tries + 1;
        return true;
      }
    }
  }
  return Fail(s, TransferFailure::kNoReceiver, true);
}

// The file's description: its name in lower case, its zero, then size, time, mode, serial,
// files and bytes still to come.
size_t FileInfo(Sender& s, const char* name, uint32_t mtime, uint8_t* out, size_t room) {
  size_t n = 0;
  for (; name[n] != 0 && n + 1 < room; ++n) {
    out[n] = uint8_t(std::tolower(static_cast<unsigned char>(name[n])));
  }
  out[n++] = 0;
  const int more = std::snprintf(reinterpret_cast<char*>(out + n), room - n, "%lu %lo %lo 0 %d",
                                 static_cast<unsigned long>(s.size_bytes),
                                 static_cast<unsigned long>(mtime),
                                 static_cast<unsigned long>(kModeFile), s.files_left);
  if (more > 0) n += std::min(size_t(more), room - n - 1);
  out[n++] = 0;
  return n;
}

// The CRC-32 of the whole file, for a receiver that asks before it resumes.
uint32_t FileCrc(Sender& s) {
  uint32_t position = 0, crc = 0xFFFFFFFFu;
  (void)pc::DosSeek(s.p.pc, s.handle, kSeekStart, 0, position);
  for (;;) {
    uint16_t done = 0;
    if (pc::DosRead(s.p.pc, s.handle, s.x.TransferBuffer.data(), kTransferBufferBytes, done) != 0 ||
        done == 0) {
      break;
    }
    crc = Crc32Update(crc, s.x.TransferBuffer.data(), done);
  }
  return ~crc;
}

enum class Answer : uint8_t { kData, kSkip, kDone, kFailed };

// Waits for what the receiver says to ZFILE or ZEOF: where to send from (ZRPOS), skip, or (after
// ZEOF) the next ZRINIT. `resend` is sent again after each silence.
Answer WaitAnswer(Sender& s, bool after_eof, uint32_t& from, const auto& resend) {
  core::Program& p = s.p;
  for (int tries = 0; tries < kMostTries;) {
    Event event = Event::kNone;
    const Wait wait = NextEvent(p, kWaitTicks, event);
    if (Ends(s, wait, event)) return Answer::kFailed;
    if (wait != Wait::kEvent || event != Event::kHeader) {
      if (wait != Wait::kEvent) {
        ++tries;
        resend();
      }
      continue;
    }
    const Header h = s.z.decoder.header;
    switch (h.type) {
      case kZrpos:
        s.late_rinits = 0;
        from = std::min(h.Position(), s.size_bytes);
        return Answer::kData;
      case kZskip:
        s.late_rinits = 0;
        return Answer::kSkip;
      case kZrinit:
        if (after_eof) return Answer::kDone;
        if (s.late_rinits > 0) {
          --s.late_rinits;  // sent before the ZFILE came
          break;
        }
        ++tries;
        resend();  // the ZFILE did not reach it
        break;
      case kZnak:
        ++tries;
        resend();
        break;
      case kZcrc:
        SendHex(p, PositionHeader(kZcrc, FileCrc(s)));
        break;
      case kZabort:
      case kZfin:
      case kZferr:
        (void)Fail(s, TransferFailure::kReceiverCancelled, true);
        return Answer::kFailed;
      default:
        break;  // a late ZACK
    }
  }
  (void)Fail(s, TransferFailure::kNoReceiver, true);
  return Answer::kFailed;
}

enum class Sent : uint8_t { kWhole, kSkip, kFailed };

// A header from the receiver while the data goes out: a new position (into `from`), an
// acknowledgement (its position into `acked`), a skip, or nothing.
enum class Heard : uint8_t { kNothing, kRepos, kAck, kSkip, kFailed };
Heard Listen(Sender& s, uint32_t ticks, uint32_t& from, uint32_t& acked) {
  Event event = Event::kNone;
  const Wait wait = NextEvent(s.p, ticks, event);
  if (Ends(s, wait, event)) return Heard::kFailed;
  if (wait != Wait::kEvent || event != Event::kHeader) return Heard::kNothing;
  const Header h = s.z.decoder.header;
  if (h.type == kZrpos) {
    from = std::min(h.Position(), s.size_bytes);
    ++s.x.ErrorCount;
    return Heard::kRepos;
  }
  if (h.type == kZskip) return Heard::kSkip;
  if (h.type == kZack) {
    acked = h.Position();
    return Heard::kAck;
  }
  if (h.type == kZabort || h.type == kZferr || h.type == kZfin) {
    (void)Fail(s, TransferFailure::kReceiverCancelled, true);
    return Heard::kFailed;
  }
  return Heard::kNothing;
}

// Something from the receiver to listen for while the data goes out: the decoder is in a header,
// or what has come and not yet been decoded holds the start of one (or a CAN), or more has
// come since. What follows a hex header (CR LF XON) or line noise is not waited on.
bool HeaderBegun(const core::Program& p) {
  const ZmodemState& z = p.terminal.zmodem;
  if (z.decoder.state != Decoder::State::kHunt || z.decoder.cans != 0) return true;
  for (size_t i = z.input_at; i < z.input_count; ++i) {
    if (z.input[i] == kZpad || z.input[i] == kCan) return true;
  }
  return p.serial.rx_count != 0;
}

// The data from `from` to the end, then ZEOF, until the receiver takes it.
Sent SendData(Sender& s, uint32_t from, const char* path) {
  core::Program& p = s.p;
  TransferState& x = s.x;
  const uint32_t window = s.z.peer_buffer_bytes;
  // A sliding window's subpackets are a quarter of it, so that acknowledgements come back while
  // the rest of it goes out.
  const uint32_t most_bytes =
      window == 0
          ? kSendDataBytes
          : std::min<uint32_t>(kSendDataBytes, s.sliding ? std::max(window / 4, 1u) : window);
  int silences = 0;
  for (;;) {
    uint32_t position = 0;
    if (pc::DosSeek(p.pc, s.handle, kSeekStart, int32_t(from), position) != 0) {
      (void)Fail(s, TransferFailure::kCannotRead, true);
      return Sent::kFailed;
    }
    // Nothing left to send (an empty file, or the receiver has it all): straight to ZEOF.
    if (from < s.size_bytes) SendBin(p, PositionHeader(kZdata, from));
    uint32_t acked_to = from;  // what the receiver has confirmed; nothing is outstanding yet
    bool restart = false;
    // A header from the receiver: a new position starts the frame again, an acknowledgement
    // within what went out frees its part of the window.
    auto heard = [&](Heard h, uint32_t repos, uint32_t ack) {
      if (h == Heard::kRepos) {
        from = repos;
        restart = true;
      } else if (h == Heard::kAck && ack >= acked_to && ack <= from) {
        acked_to = ack;
        silences = 0;
      }
    };
    while (!restart && from < s.size_bytes) {
      if (Interrupted(s)) return Sent::kFailed;
      if (window != 0 && from - acked_to >= window) {
        // The sliding window is full: nothing more until the receiver acknowledges some of it.
        uint32_t repos = from, ack = 0;
        const Heard h = Listen(s, kWaitTicks, repos, ack);
        if (h == Heard::kFailed) return Sent::kFailed;
        if (h == Heard::kSkip) return Sent::kSkip;
        const uint32_t acked_before = acked_to;
        heard(h, repos, ack);
        if (restart || acked_to != acked_before) continue;
        if (++silences >= kMostTries) {
          (void)Fail(s, TransferFailure::kNoReceiver, true);
          return Sent::kFailed;
        }
        if (h == Heard::kNothing) {
          from = acked_to;  // from what it has confirmed; it asks for more if it has more
          restart = true;
        }
        continue;
      }
      uint16_t want = uint16_t(std::min<uint32_t>(most_bytes, s.size_bytes - from));
      if (window != 0) want = uint16_t(std::min<uint32_t>(want, window - (from - acked_to)));
      uint16_t done = 0;
      if (pc::DosRead(p.pc, s.handle, x.TransferBuffer.data(), want, done) != 0 || done == 0) {
        const TransferFailure whole = CheckSentFile(p, s.handle, path, s.size_bytes);
        (void)Fail(s, whole != TransferFailure::kNone ? whole : TransferFailure::kCannotRead, true);
        return Sent::kFailed;
      }
      const bool last = from + done >= s.size_bytes;
      const bool window_full = window != 0 && from + done - acked_to >= window;
      uint8_t end = kZcrcg;
      if (last) {
        end = kZcrce;
      } else if (window != 0 && s.sliding) {
        end = kZcrcq;
      } else if (window_full) {
        end = kZcrcw;
      }
      SendSubpacket(p, x.TransferBuffer.data(), done, end);
      from += done;
      x.BlockUnits = uint32_t((uint64_t(from) + kUnitBytes - 1) / kUnitBytes);
      x.BytesLeft = int64_t(s.size_bytes - from);
      Report(s, TransferEvent::kBlockWait);
      if (end == kZcrcw) {
        // The segment fills the receiver's buffer: nothing more until it has written it.
        uint32_t repos = from, ack = 0;
        const Heard h = Listen(s, kWaitTicks, repos, ack);
        if (h == Heard::kFailed) return Sent::kFailed;
        if (h == Heard::kSkip) return Sent::kSkip;
        heard(h, repos, ack);
        if (restart) continue;
        if (acked_to != from) {
          if (++silences >= kMostTries) {
            (void)Fail(s, TransferFailure::kNoReceiver, true);
            return Sent::kFailed;
          }
          from = acked_to;
          restart = true;
          continue;
        }
        silences = 0;
        SendBin(p, PositionHeader(kZdata, from));
      } else if (HeaderBegun(p)) {
        uint32_t repos = from, ack = 0;
        const Heard h = Listen(s, kBackChannelTicks, repos, ack);
        if (h == Heard::kFailed) return Sent::kFailed;
        if (h == Heard::kSkip) return Sent::kSkip;
        heard(h, repos, ack);
      }
    }
    if (restart) continue;
    const TransferFailure whole = CheckSentFile(p, s.handle, path, s.size_bytes);
    if (whole != TransferFailure::kNone) {
      (void)Fail(s, whole, true);
      return Sent::kFailed;
    }
    auto send_eof = [&p, &s] { SendBin(p, PositionHeader(kZeof, s.size_bytes)); };
    send_eof();
    const Answer answer = WaitAnswer(s, true, from, send_eof);
    if (answer == Answer::kFailed) return Sent::kFailed;
    if (answer == Answer::kSkip) return Sent::kSkip;
    if (answer == Answer::kDone) return Sent::kWhole;
    ++x.ErrorCount;  // ZRPOS after ZEOF: the end went missing
  }
}

bool SendOneFile(Sender& s, const SendList& list) {
  core::Program& p = s.p;
  TransferState& x = s.x;
  if (pc::DosOpen(p.pc, list.path.data(), kReadAccess, s.handle) != 0) {
    return Fail(s, TransferFailure::kFileVanished, true);
  }
  x.TransferHandle = s.handle;
  x.open_file = OpenReceive::kSend;
  uint32_t end = 0, start = 0;
  bool ok = pc::DosSeek(p.pc, s.handle, kSeekEnd, 0, end) == 0 &&
            pc::DosSeek(p.pc, s.handle, kSeekStart, 0, start) == 0;
  if (!ok) (void)Fail(s, TransferFailure::kCannotRead, true);
  if (ok) {
    s.size_bytes = end;
    uint16_t time = 0, date = 0;
    (void)pc::DosGetFileTime(p.pc, s.handle, time, date);
    x.TransferName = list.name;
    x.size_known = true;
    x.BytesLeft = int64_t(end);
    x.SizeUnits = uint32_t((uint64_t(end) + kUnitBytes - 1) / kUnitBytes);
    x.BlockUnits = 0;
    x.ErrorCount = 0;
    x.ConsecErrors = 0;
    x.ExpectedBlock = 1;
    Report(s, TransferEvent::kFileStarted);
    std::array<uint8_t, 160> info{};
    const size_t info_bytes = FileInfo(s, list.name.data(), DosTimeToUnixSeconds(time, date),
                                       info.data(), info.size());
    auto send_file = [&p, &info, info_bytes] {
      SendBin(p, FlagsHeader(kZfile, kZcbin));
      SendSubpacket(p, info.data(), info_bytes, kZcrcw);
    };
    send_file();
    uint32_t from = 0;
    const Answer answer = WaitAnswer(s, false, from, send_file);
    ok = answer != Answer::kFailed;
    if (answer == Answer::kData) {
      x.BlockUnits = uint32_t((uint64_t(from) + kUnitBytes - 1) / kUnitBytes);
      const Sent sent = SendData(s, from, list.path.data());
      ok = sent != Sent::kFailed;
      if (sent == Sent::kWhole && p.hooks.log_transfer != nullptr) {
        p.hooks.log_transfer(p, 'S', list.name.data());
      }
    }
  }
  (void)pc::DosClose(p.pc, s.handle);
  x.open_file = OpenReceive::kNone;
  return ok;
}

// ZFIN both ways and "OO". Every file has been taken by now: a receiver that does not answer
// leaves the session complete.
void EndSession(Sender& s) {
  core::Program& p = s.p;
  for (int tries = 0; tries < 3; ++tries) {
    SendHex(p, PositionHeader(kZfin, 0));
    Event event = Event::kNone;
    Wait wait = NextEvent(p, kWaitTicks, event);
    while (wait == Wait::kEvent && !IsHeader(wait, event, kZfin, s.z) &&
           event != Event::kCancel) {
      wait = NextEvent(p, kWaitTicks, event);
    }
    if (wait == Wait::kEsc || wait == Wait::kCarrierLost || event == Event::kCancel) return;
    if (IsHeader(wait, event, kZfin, s.z)) {
      const uint8_t over_and_out[] = {'O', 'O'};
      SendBytes(p, over_and_out, sizeof over_and_out);
      return;
    }
  }
}

}  // namespace

bool ZmodemSend(core::Program& p, const char* names) {
  TransferState& x = p.terminal.transfer;
  ResetSession(p);
  x.failure = TransferFailure::kNone;
  Sender s{p, x, p.terminal.zmodem};
  int count = 0;
  const TransferFailure counted = CountSendFiles(p, names, count);
  if (counted != TransferFailure::kNone) return Fail(s, counted, false);
  bool ok = StartSession(s);
  SendList list;
  StartSendList(list, names);
  s.files_left = count;
  TransferFailure failure = TransferFailure::kNone;
  while (ok && NextSendFile(p, list, failure)) {
    ok = SendOneFile(s, list);
    --s.files_left;
  }
  if (ok && failure != TransferFailure::kNone) ok = Fail(s, failure, true);
  if (ok) EndSession(s);
  StopWaiting(p);
  return ok;
}

}  // namespace terminal
