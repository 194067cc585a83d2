// The X/Ymodem receive engine: start characters, block checks, acknowledgements, and the file
// writes. Waits only through the transfer countdown and pc::Idle; draws nothing.
#include "terminal/xmodem_receive.h"

#include <algorithm>
#include <cstring>

#include "core/program.h"
#include "serial/com_port.h"
#include "terminal/download_name.h"
#include "terminal/xmodem_check.h"

namespace terminal {

namespace {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kBs = 0x08, kNak = 0x15,
                  kCan = 0x18, kEsc = 0x1B;
constexpr uint32_t kAnswerTicks = 182, kBlockStartTicks = 182, kInsideBlockTicks = 91,
                   kStreamTicks = 2184, kPurgeTicks = 9, kEotQuietTicks = 4;
constexpr int kStartAttempts = 10;
constexpr uint16_t kMaxConsecErrors = 10;
constexpr uint16_t kFlushAboveBytes = 1024;
constexpr uint16_t kUnitBytes = 128;

void ArmTransferWait(core::Program& p, uint32_t ticks) {
  pc::Cli(p.pc);
  p.ticks.TimedOut = 0;
  p.ticks.TransferTicks = ticks;
  p.ticks.TransferTimerOn = 1;
  pc::Sti(p.pc);
}

// Waits for a byte with what is left of the armed countdown.
bool WaitTransferByte(core::Program& p, uint8_t& byte) {
  for (;;) {
    if (serial::GetByte(p, byte)) return true;
    if (!p.ticks.TransferTimerOn) return false;  // the countdown ran out
    uint16_t key = 0;
    if (pc::KeyTest(p.pc, key)) {
      if ((pc::KeyRead(p.pc) & 0xFF) == kEsc) return false;
      continue;
    }
    pc::Idle(p.pc);
  }
}

void StopTransferTimer(core::Program& p) {
  pc::Cli(p.pc);
  p.ticks.TransferTimerOn = 0;
  p.ticks.TransferTicks = 0;
  pc::Sti(p.pc);
}

void Report(core::Program& p, TransferEvent event) {
  const TransferState& x = p.terminal.transfer;
  if (x.progress) x.progress(x, event);
}

uint8_t StartCharacter(const TransferState& x) {
  if (x.StreamMode) return 'G';
  return x.CrcMode ? 'C' : kNak;
}

bool StartsBlock(uint8_t byte) {
  return byte == kSoh || byte == kStx || byte == kEot || byte == kCan;
}

// Sends the start character until the sender answers with the first byte of a block. A lone
// CAN is a ZMODEM header's escape (a sender that began before us announces itself that way)
// and is thrown away; two in a row are the sender's cancel.
bool StartReceive(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  x.failure = TransferFailure::kNoAnswer;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    serial::SendByte(p, StartCharacter(x));
    ArmTransferWait(p, kAnswerTicks);
    uint8_t byte = 0;
    bool after_can = false;
    while (WaitTransferByte(p, byte)) {
      if (byte == kCan && !after_can) {
        after_can = true;
        continue;
      }
      if (StartsBlock(byte) && (byte != kCan || after_can)) {
        x.first_byte = byte;
        x.first_byte_held = true;
        x.failure = TransferFailure::kNone;
        return true;
      }
      after_can = false;
    }
    if (!serial::CarrierPresent(p)) {
      x.failure = TransferFailure::kCarrierLost;
      return false;
    }
  }
  return false;
}

bool WriteHeld(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  uint16_t done = 0;
  const uint16_t error =
      pc::DosWrite(p.pc, x.TransferHandle, x.TransferBuffer.data(), x.BufferFill, done);
  const bool ok = error == 0 && done == x.BufferFill;
  x.BufferFill = 0;
  if (!ok) x.failure = TransferFailure::kCannotWrite;
  return ok;
}

enum class BlockBody : uint8_t { kGood, kRepeated, kBad };

// The block after its first byte: number, complement, data behind BufferFill, check. A
// repeated block is read and checked whole as well: only a sound copy of the block before is
// acknowledged again, never a stretch of noise that happens to start with its number.
BlockBody ReadBlockBody(core::Program& p, uint16_t data_bytes) {
  TransferState& x = p.terminal.transfer;
  const uint32_t wait_ticks = x.StreamMode ? kStreamTicks : kInsideBlockTicks;
  x.ErrorKind = 1;
  uint8_t number = 0, complement = 0;
  if (!ReadTransferByte(p, wait_ticks, number)) return BlockBody::kBad;
  const bool repeated = number == uint8_t(x.ExpectedBlock - 1);
  if (number != x.ExpectedBlock && !repeated) return BlockBody::kBad;
  if (!ReadTransferByte(p, wait_ticks, complement)) return BlockBody::kBad;
  if (complement != uint8_t(255 - number)) return BlockBody::kBad;
  x.ErrorKind = 2;
  // At most 1,024 bytes are held between blocks, so a block always fits; write first if not.
  if (x.BufferFill + data_bytes > kTransferBufferBytes && !WriteHeld(p)) return BlockBody::kBad;
  uint8_t* data = x.TransferBuffer.data() + x.BufferFill;
  uint16_t crc = 0;
  uint8_t sum = 0;
  for (uint16_t i = 0; i < data_bytes;) {
    // What the ring holds is taken in one go; only an empty ring waits, for one byte.
    uint16_t got = serial::GetBytes(p, data + i, uint16_t(data_bytes - i));
    if (got == 0) {
      if (!ReadTransferByte(p, wait_ticks, data[i])) return BlockBody::kBad;
      got = 1;
    }
    if (x.CrcMode) {
      crc = CrcUpdateRun(crc, data + i, got);
    } else {
      sum = SumUpdateRun(sum, data + i, got);
    }
    i = uint16_t(i + got);
  }
  x.ErrorKind = 3;
  uint8_t check = 0;
  if (!ReadTransferByte(p, wait_ticks, check)) return BlockBody::kBad;
  const BlockBody good = repeated ? BlockBody::kRepeated : BlockBody::kGood;
  if (!x.CrcMode) return check == sum ? good : BlockBody::kBad;
  crc = CrcUpdate(crc, check);
  if (!ReadTransferByte(p, wait_ticks, check)) return BlockBody::kBad;
  return CrcUpdate(crc, check) == 0 ? good : BlockBody::kBad;
}

// An EOT is taken only when it can be nothing else. Noise before it in the same wait, a file
// shorter than block 0 announced, or bytes right behind it (the block number of a block whose
// first byte was lost, with the rest of the block following) make it an error instead, which
// the sender answers by sending its EOT again.
bool EotIsReal(core::Program& p, bool noise_before) {
  const TransferState& x = p.terminal.transfer;
  if (noise_before) return false;
  if (x.size_known) return x.BytesLeft == 0;
  uint8_t byte = 0;
  return !ReadTransferByte(p, kEotQuietTicks, byte);
}

// A good block: its share of the file joins BufferFill. False when the file cannot be written.
bool TakeBlock(core::Program& p, uint16_t data_bytes) {
  TransferState& x = p.terminal.transfer;
  if (!x.StreamMode) serial::SendByte(p, kAck);
  ++x.ExpectedBlock;
  uint16_t keep_bytes = data_bytes;
  if (x.size_known) {
    keep_bytes = uint16_t(std::clamp<int64_t>(x.BytesLeft, 0, data_bytes));
    x.BytesLeft -= keep_bytes;
  }
  x.BlockUnits += uint32_t((keep_bytes + kUnitBytes - 1) / kUnitBytes);
  x.ConsecErrors = 0;
  x.BufferFill = uint16_t(x.BufferFill + keep_bytes);
  if (x.BufferFill > kFlushAboveBytes) return WriteHeld(p);
  return true;
}

// One block, or EOT. False when the sender cancels, carrier goes, the file cannot be written,
// or ten blocks in a row are bad.
bool ReceiveBlock(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  for (;;) {
    if (x.ExpectedBlock != 0) Report(p, TransferEvent::kBlockWait);
    uint8_t lead = 0;
    bool got = true;
    bool noise_before = false;
    if (x.first_byte_held) {
      lead = x.first_byte;
      x.first_byte_held = false;
    } else {
      ArmTransferWait(p, x.StreamMode ? kStreamTicks : kBlockStartTicks);
      while ((got = WaitTransferByte(p, lead)) && !StartsBlock(lead)) noise_before = true;
    }
    bool eot_refused = false;
    if (got) {
      if (lead == kCan) {
        x.failure = TransferFailure::kCancelled;
        return false;
      }
      if (lead == kEot && EotIsReal(p, noise_before)) {
        x.EndOfFile = 1;
        serial::SendByte(p, kAck);
        return true;
      }
      eot_refused = lead == kEot;
    }
    if (got && !eot_refused) {
      const uint16_t data_bytes = lead == kSoh ? 128 : 1024;
      const BlockBody body = ReadBlockBody(p, data_bytes);
      if (body == BlockBody::kRepeated) {
        if (!x.StreamMode) {
          serial::SendByte(p, kAck);
          return true;
        }
        // A sender that repeats a block while streaming is waiting for an ACK: it does not
        // stream, and every block would come twice as slowly as it should. End it now rather
        // than take what it sends for a whole file.
        SendCancel(p);
        // Block 0 before any block 1: a batch sender, which the single-file choice never asks
        // for its file names.
        const bool batch_sender = x.ExpectedBlock == 1 && x.BlockUnits == 0 && !x.BatchMode;
        x.failure = batch_sender ? TransferFailure::kBatchSender : TransferFailure::kNotStreamed;
        return false;
      }
      if (body == BlockBody::kGood) {
        if (TakeBlock(p, data_bytes)) return true;
        SendCancel(p);
        return false;
      }
    }
    if (!serial::CarrierPresent(p)) {
      SendCancel(p);
      x.failure = TransferFailure::kCarrierLost;
      return false;
    }
    if (x.StreamMode) {
      // A streaming sender does not go back for a bad block: the file could only be
      // completed with a hole in it.
      SendCancel(p);
      x.failure = TransferFailure::kStreamError;
      return false;
    }
    PurgeLine(p);
    serial::SendByte(p, kNak);
    ++x.ErrorCount;
    if (++x.ConsecErrors >= kMaxConsecErrors) {
      x.failure = TransferFailure::kTooManyErrors;
      return false;
    }
  }
}

void ResetFile(TransferState& x, uint8_t first_block) {
  x.BufferFill = 0;
  x.ExpectedBlock = first_block;
  x.EndOfFile = 0;
  x.BlockUnits = 0;
  x.ErrorCount = 0;
  x.ConsecErrors = 0;
  x.first_byte_held = false;
}

bool ReceiveOneFile(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  x.TransferName.back() = 0;
  if (x.TransferName[0] == 0) {
    SendCancel(p);
    x.failure = TransferFailure::kNoName;
    return false;
  }
  if (pc::DosCreate(p.pc, x.TransferName.data(), 0, x.TransferHandle) != 0) {
    SendCancel(p);
    x.failure = TransferFailure::kCannotCreate;
    return false;
  }
  x.open_file = OpenReceive::kXmodem;
  ResetFile(x, 1);
  bool ok = StartReceive(p);
  if (ok) {
    Report(p, TransferEvent::kFileStarted);
    while (ok && !x.EndOfFile) ok = ReceiveBlock(p);
  }
  if (ok && !WriteHeld(p)) {
    SendCancel(p);
    ok = false;
  }
  (void)pc::DosClose(p.pc, x.TransferHandle);
  x.open_file = OpenReceive::kNone;
  if (!ok) (void)pc::DosDelete(p.pc, x.TransferName.data());
  return ok;
}

// A drive, a directory, "." or "..", or a control character: block 0 names no plain file, and
// the batch is refused.
bool NamesAPlace(const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strstr(name, "..") != nullptr) return true;
  for (const char* c = name; *c != 0; ++c) {
    const uint8_t b = uint8_t(*c);
    if (b < 0x20 || b == 0x7F || b == ':' || b == '/' || b == '\\') return true;
  }
  return false;
}

bool NameTakenHere(void* context, const char* name) {
  auto& p = *static_cast<core::Program*>(context);
  constexpr uint16_t kFindAttributes = 0x16;  // hidden, system and directories too
  pc::DosSetDta(p.pc, p.terminal.zmodem.dta.data());
  return pc::DosFindFirst(p.pc, name, kFindAttributes) == 0;
}

bool ReceiveBatch(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  for (;;) {
    ResetFile(x, 0);
    x.SizeUnits = 0;
    x.size_known = false;
    x.BytesLeft = 0;
    if (!StartReceive(p)) return false;
    if (!ReceiveBlock(p)) return false;
    if (x.EndOfFile) {
      serial::SendByte(p, kAck);
      continue;
    }
    SentFile file;
    const SentFileKind kind = ParseSentFile(x.TransferBuffer.data(), x.BufferFill, file);
    if (kind == SentFileKind::kEndOfBatch) return true;
    // A plain name as an 8.3 name here: one that fits replaces a file of that name, as ever;
    // one that had to be shortened gets a name of its own, and the batch goes on.
    std::array<char, kTransferNameBytes> name{};
    if (kind == SentFileKind::kRefused || NamesAPlace(file.name.data()) ||
        MakeDosName(file.name.data(), true, NameTakenHere, &p, name) == DosNameKind::kRefused) {
      SendCancel(p);
      x.failure = TransferFailure::kRefusedName;
      return false;
    }
    x.TransferName = name;
    x.size_known = file.size_known;
    x.BytesLeft = int64_t(file.size_bytes);
    x.SizeUnits = uint32_t((file.size_bytes + kUnitBytes - 1) / kUnitBytes);
    if (!ReceiveOneFile(p)) return false;
  }
}

}  // namespace

void SetTransferProtocol(core::Program& p, uint8_t protocol_index) {
  TransferState& x = p.terminal.transfer;
  const uint8_t index = std::min<uint8_t>(protocol_index, 6);
  x.AsciiMode = index == 0;
  x.CrcMode = index >= 2;
  x.StreamMode = index == 5 || index == 6;
  x.BatchMode = index == 4 || index == 6;
}

bool ReceiveFiles(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  x.SizeUnits = 0;
  x.size_known = false;
  x.BytesLeft = 0;
  x.failure = TransferFailure::kNone;
  const bool ok = x.BatchMode ? ReceiveBatch(p) : ReceiveOneFile(p);
  StopTransferTimer(p);
  return ok;
}

bool ReadTransferByte(core::Program& p, uint32_t ticks, uint8_t& byte) {
  // A byte already in the ring needs no wait, and no countdown armed for it.
  if (serial::GetByte(p, byte)) return true;
  ArmTransferWait(p, ticks);
  return WaitTransferByte(p, byte);
}

void SendCancel(core::Program& p) {
  for (int i = 0; i < 5; ++i) serial::SendByte(p, kCan);
  for (int i = 0; i < 5; ++i) serial::SendByte(p, kBs);
}

void PurgeLine(core::Program& p) {
  uint8_t byte = 0;
  while (ReadTransferByte(p, kPurgeTicks, byte)) {
  }
}

}  // namespace terminal
