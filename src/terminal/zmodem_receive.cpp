// The Zmodem receiver: ZRINIT until the sender offers a file, the file's name made safe and
// its data written in order, ZRPOS after damage, ZSKIP for a file it will not take, ZFIN at
// the end. Waits only through the transfer countdown and pc::Idle; draws nothing.
#include <algorithm>
#include <cstring>

#include "core/program.h"
#include "serial/com_port.h"
#include "terminal/download_name.h"
#include "terminal/xmodem_receive.h"
#include "terminal/zmodem.h"
#include "terminal/zmodem_frames.h"
#include "terminal/zmodem_link.h"

namespace terminal {

namespace {

using namespace zmodem;

constexpr uint8_t kReadWrite = 2, kSeekEnd = 2;
constexpr uint16_t kFindAttributes = 0x16;  // hidden, system and directories are found too
constexpr uint32_t kUnitBytes = 128;
constexpr uint32_t kOverAndOutTicks = 18;  // the sender's "OO" after our ZFIN

void Report(core::Program& p, TransferEvent event) {
  const TransferState& x = p.terminal.transfer;
  if (x.progress) x.progress(x, event);
}

// ZRINIT: full duplex, taking data while the disk is written, CRC-32; no buffer limit.
void SendRinit(core::Program& p) {
  SendHex(p, FlagsHeader(kZrinit, kCanFdx | kCanOvio | kCanFc32));
}

// Asks for the data again from what has been written: the sender's attention string first,
// which interrupts it while it streams.
void SendRpos(core::Program& p) {
  ZmodemState& z = p.terminal.zmodem;
  z.decoder.Hunt();
  for (const uint8_t* a = z.attention.data(); *a != 0; ++a) {
    if (*a != 0xDD && *a != 0xDE) serial::SendByte(p, *a);  // break and pause are not sent
  }
  SendHex(p, PositionHeader(kZrpos, z.position));
}

bool NameTakenHere(void* context, const char* name) {
  auto& p = *static_cast<core::Program*>(context);
  pc::DosSetDta(p.pc, p.terminal.zmodem.dta.data());
  return pc::DosFindFirst(p.pc, name, kFindAttributes) == 0;
}

void LogReceived(core::Program& p, const char* name) {
  if (p.hooks.log_transfer == nullptr) return;
  // The call log goes into the start-up directory; the download directory is current now.
  std::array<char, 67> here{};
  here[0] = char('A' + pc::DosGetDrive(p.pc));
  here[1] = ':';
  here[2] = '\\';
  if (pc::DosGetCurrentDirectory(p.pc, 0, here.data() + 3) != 0) here[3] = 0;
  const char* start = p.start.StartDir.data();
  if (start[0] != 0 && start[1] == ':') {
    (void)pc::DosSelectDrive(p.pc, uint8_t((start[0] & 0xDF) - 'A'));
    (void)pc::DosChangeDirectory(p.pc, start);
  }
  p.hooks.log_transfer(p, 'R', name);
  (void)pc::DosSelectDrive(p.pc, uint8_t(here[0] - 'A'));
  (void)pc::DosChangeDirectory(p.pc, here.data());
}

struct Receiver {
  core::Program& p;
  TransferState& x;
  ZmodemState& z;
  bool file_open = false;
  bool file_new = false;  // made by this session (not resumed, not replaced)
  int tries = 0;
  uint16_t skipped = 0;
};

// The file in progress closed: finished (its time set, logged), or ended by a failure, which
// keeps what came in order, unless nothing came into a file made for it.
void CloseFile(Receiver& r, bool finished) {
  if (!r.file_open) return;
  core::Program& p = r.p;
  if (finished && r.z.mtime_known) {
    uint16_t time = 0, date = 0;
    UnixSecondsToDosTime(r.z.mtime, time, date);
    (void)pc::DosSetFileTime(p.pc, r.x.TransferHandle, time, date);
  }
  (void)pc::DosClose(p.pc, r.x.TransferHandle);
  r.file_open = false;
  r.x.open_file = OpenReceive::kNone;
  if (!finished && r.file_new && r.z.position == 0) {
    (void)pc::DosDelete(p.pc, r.x.TransferName.data());
  }
  if (finished) LogReceived(p, r.x.TransferName.data());
}

bool Fail(Receiver& r, TransferFailure failure, bool cancel) {
  if (cancel) SendZmodemCancel(r.p);
  CloseFile(r, false);
  r.x.failure = failure;
  return false;
}

enum class Offer : uint8_t { kTaken, kSkipped, kCannotCreate };

// The file a ZFILE offers: its name, and whether it replaces, resumes or stands beside a file
// of that name.
Offer TakeOffer(Receiver& r, const Header& h) {
  core::Program& p = r.p;
  ZmodemState& z = r.z;
  TransferState& x = r.x;
  SentFile sent;
  if (ParseSentFile(z.decoder.data.data(), z.decoder.data_bytes, sent) != SentFileKind::kFile) {
    return Offer::kSkipped;
  }
  const bool resume = h.Zf0() == kZcresum;
  const bool clobber = (h.Zf1() & kZmMask) == kZmClob;
  std::array<char, 13> name{};
  const DosNameKind kind = MakeDosName(sent.name.data(), resume || clobber, NameTakenHere, &p, name);
  if (kind == DosNameKind::kRefused) return Offer::kSkipped;
  const bool exists = NameTakenHere(&p, name.data());
  if ((h.Zf1() & kZmSkNoLoc) != 0 && !exists) return Offer::kSkipped;
  z.position = 0;
  r.file_new = !exists;
  bool opened = false;
  if (resume && exists) {
    uint32_t length = 0;
    if (pc::DosOpen(p.pc, name.data(), kReadWrite, x.TransferHandle) == 0) {
      opened = true;
      if (pc::DosSeek(p.pc, x.TransferHandle, kSeekEnd, 0, length) != 0) length = 0;
      if (sent.size_known && length >= sent.size_bytes) {
        (void)pc::DosClose(p.pc, x.TransferHandle);
        return Offer::kSkipped;  // it is here whole
      }
      z.position = length;
    }
  }
  if (!opened) {
    if (exists && !clobber) {
      // A resume of something that cannot be opened: a new file beside it.
      if (MakeDosName(sent.name.data(), false, NameTakenHere, &p, name) == DosNameKind::kRefused) {
        return Offer::kSkipped;
      }
      r.file_new = true;
    }
    if (pc::DosCreate(p.pc, name.data(), 0, x.TransferHandle) != 0) return Offer::kCannotCreate;
  }
  r.file_open = true;
  x.open_file = OpenReceive::kZmodem;
  x.TransferName = name;
  z.size_bytes = sent.size_bytes;
  z.mtime = sent.mtime;
  z.mtime_known = sent.mtime_known;
  x.size_known = sent.size_known;
  x.BytesLeft = int64_t(sent.size_bytes);
  x.SizeUnits = sent.size_known ? uint32_t((sent.size_bytes + kUnitBytes - 1) / kUnitBytes) : 0;
  x.BlockUnits = uint32_t((uint64_t(z.position) + kUnitBytes - 1) / kUnitBytes);
  x.ExpectedBlock = 1;  // the progress window draws counts from here on
  x.ErrorCount = 0;
  x.ConsecErrors = 0;
  Report(p, TransferEvent::kFileStarted);
  Report(p, TransferEvent::kBlockWait);
  return Offer::kTaken;
}

enum class Step : uint8_t { kGoOn, kFailed };

Step FailStep(Receiver& r, TransferFailure failure, bool cancel) {
  (void)Fail(r, failure, cancel);
  return Step::kFailed;
}

// One error while a file is open: counted, and the data asked for again.
Step DataError(Receiver& r) {
  ++r.x.ErrorCount;
  if (++r.x.ConsecErrors >= kMostTries) {
    return FailStep(r, TransferFailure::kTooManyErrors, true);
  }
  Report(r.p, TransferEvent::kBlockWait);
  SendRpos(r.p);
  return Step::kGoOn;
}

// The subpackets of a ZDATA frame at the position written so far, until the frame ends.
Step ReceiveFrame(Receiver& r) {
  core::Program& p = r.p;
  ZmodemState& z = r.z;
  TransferState& x = r.x;
  z.decoder.ExpectData();
  for (;;) {
    Event event = Event::kNone;
    const Wait wait = NextEvent(p, kWaitTicks, event);
    if (wait == Wait::kEsc) return FailStep(r, TransferFailure::kUserCancelled, true);
    if (wait == Wait::kCarrierLost) return FailStep(r, TransferFailure::kCarrierLost, false);
    if (event == Event::kCancel) return FailStep(r, TransferFailure::kCancelled, false);
    if (wait == Wait::kTimeout || event != Event::kSubpacket) return DataError(r);
    const Decoder& d = z.decoder;
    if (d.data_bytes != 0) {
      uint16_t done = 0;
      const uint16_t count = uint16_t(d.data_bytes);
      if (uint64_t(z.position) + count > 0xFFFFFFFFu ||
          pc::DosWrite(p.pc, x.TransferHandle, d.data.data(), count, done) != 0 || done != count) {
        return FailStep(r, TransferFailure::kCannotWrite, true);
      }
      z.position += count;
    }
    x.BlockUnits = uint32_t((uint64_t(z.position) + kUnitBytes - 1) / kUnitBytes);
    x.BytesLeft = std::max<int64_t>(0, int64_t(z.size_bytes) - int64_t(z.position));
    x.ConsecErrors = 0;
    r.tries = 0;
    Report(p, TransferEvent::kBlockWait);
    switch (d.end) {
      case kZcrcg:
        break;
      case kZcrcq:
        SendHex(p, PositionHeader(kZack, z.position));
        break;
      case kZcrcw:
        SendHex(p, PositionHeader(kZack, z.position));
        return Step::kGoOn;
      default:  // ZCRCE
        return Step::kGoOn;
    }
  }
}

// The data subpacket after a ZFILE, ZSINIT or ZCOMMAND; false when it did not come sound.
bool ReadHeaderData(Receiver& r, Wait& wait, Event& event) {
  r.z.decoder.ExpectData();
  wait = NextEvent(r.p, kWaitTicks, event);
  return wait == Wait::kEvent && event == Event::kSubpacket;
}

// After our ZFIN: the sender's "OO", or a short silence.
void OverAndOut(core::Program& p) {
  for (int i = 0; i < 2; ++i) {
    uint8_t byte = 0;
    if (!ReadTransferByte(p, kOverAndOutTicks, byte) || byte != 'O') return;
  }
}

bool Session(Receiver& r) {
  core::Program& p = r.p;
  ZmodemState& z = r.z;
  SendRinit(p);
  for (;;) {
    Event event = Event::kNone;
    Wait wait = NextEvent(p, kWaitTicks, event);
    if (wait == Wait::kEsc) return Fail(r, TransferFailure::kUserCancelled, true);
    if (wait == Wait::kCarrierLost) return Fail(r, TransferFailure::kCarrierLost, false);
    if (event == Event::kCancel) return Fail(r, TransferFailure::kCancelled, false);
    if (wait == Wait::kTimeout || event == Event::kBadHeader || event == Event::kBadData) {
      if (r.file_open) {
        if (DataError(r) == Step::kFailed) return false;
        continue;
      }
      if (++r.tries >= kMostTries) return Fail(r, TransferFailure::kNoAnswer, true);
      SendRinit(p);
      continue;
    }
    if (event != Event::kHeader) continue;  // the rest of a frame we asked to have again
    const Header h = z.decoder.header;
    switch (h.type) {
      case kZrqinit:
        if (!r.file_open) SendRinit(p);
        break;
      case kZsinit:
        if (!ReadHeaderData(r, wait, event)) {
          SendHex(p, PositionHeader(kZnak, 0));
          break;
        }
        z.escaper.escape_all = (h.Zf0() & kTescCtl) != 0;
        z.attention.fill(0);
        std::memcpy(z.attention.data(), z.decoder.data.data(),
                    std::min(z.decoder.data_bytes, z.attention.size() - 1));
        SendHex(p, PositionHeader(kZack, 1));
        break;
      case kZfile: {
        if (!ReadHeaderData(r, wait, event)) {
          if (++r.tries >= kMostTries) return Fail(r, TransferFailure::kNoAnswer, true);
          SendHex(p, PositionHeader(kZnak, 0));
          break;
        }
        CloseFile(r, false);  // a file the sender left without ZEOF
        r.tries = 0;
        const Offer offer = TakeOffer(r, h);
        if (offer == Offer::kCannotCreate) return Fail(r, TransferFailure::kCannotCreate, true);
        if (offer == Offer::kSkipped) {
          ++r.skipped;
          SendHex(p, PositionHeader(kZskip, 0));
        } else {
          SendRpos(p);
        }
        break;
      }
      case kZdata:
        if (!r.file_open) {
          // Data of a file we skipped (the sender missed our ZSKIP).
          if (++r.tries >= kMostTries) return Fail(r, TransferFailure::kNoAnswer, true);
          SendHex(p, PositionHeader(kZskip, 0));
          break;
        }
        if (h.Position() != z.position) {
          if (DataError(r) == Step::kFailed) return false;
          break;
        }
        if (ReceiveFrame(r) == Step::kFailed) return false;
        break;
      case kZeof:
        if (!r.file_open) {
          SendRinit(p);
        } else if (h.Position() == z.position) {
          CloseFile(r, true);
          r.tries = 0;
          SendRinit(p);
        } else if (DataError(r) == Step::kFailed) {
          return false;
        }
        break;
      case kZfin:
        CloseFile(r, false);
        SendHex(p, PositionHeader(kZfin, 0));
        OverAndOut(p);
        return true;
      case kZfreecnt:
        SendHex(p, PositionHeader(kZack, 0xFFFFFFFFu));
        break;
      case kZcommand:
        // Commands from the far end are never run.
        (void)ReadHeaderData(r, wait, event);
        SendHex(p, PositionHeader(kZcompl, 1));
        break;
      case kZchallenge:
        SendHex(p, PositionHeader(kZack, h.Position()));
        break;
      default:
        if (!r.file_open) SendRinit(p);
        break;
    }
  }
}

}  // namespace

bool ZmodemReceive(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  ResetSession(p);
  x.failure = TransferFailure::kNone;
  x.SizeUnits = 0;
  x.size_known = false;
  x.BytesLeft = 0;
  x.BlockUnits = 0;
  x.ErrorCount = 0;
  x.ConsecErrors = 0;
  x.ExpectedBlock = 0;
  x.BufferFill = 0;
  Receiver r{p, x, p.terminal.zmodem};
  const bool ok = Session(r);
  p.terminal.zmodem.skipped = r.skipped;
  StopWaiting(p);
  return ok;
}

}  // namespace terminal
