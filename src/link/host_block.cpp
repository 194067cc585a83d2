// The block layer of the host's stream. Every byte after the introducer is read with its own
// one-second countdown; a block is taken only whole, with its CRC and its sequence number
// right, so that nothing on the screen ever comes from a damaged block.
#include "link/host_block.h"

#include <algorithm>

#include "core/program.h"
#include "core/tick_services.h"
#include "link/crc16.h"
#include "serial/com_port.h"

namespace hostlink {

namespace {

constexpr uint8_t kIntroducer = 0xF6;
constexpr uint8_t kAckEven = 0x06, kAckOdd = 0x07, kNak = 0x15;
constexpr uint16_t kByteTicks = 18;         // about one second for each byte of a block
constexpr uint16_t kRetransmitTicks = 180;  // about ten seconds for the host to send again
constexpr uint8_t kMaxRetries = 10;
constexpr uint8_t kEscKey = 0x1B;
constexpr uint16_t kF1Key = 0x3B00;  // scan code 3Bh, no ASCII code
// A block's byte this late (at least one whole tick) lets F1 or Esc end the wait for it.
constexpr uint16_t kLateByteTicks = 2;
// While the file manager holds the line, the most one block may take after its first NAK.
constexpr uint32_t kBlockPatienceTicks = uint32_t(kMaxRetries) * kRetransmitTicks;
// The length counts the sequence byte and the data; the data must fit BlockBuffer.
constexpr uint16_t kMaxLength = kBlockBufferBytes + 1;

enum class ReadOutcome : uint8_t { kWhole, kAbandoned, kDamaged, kCancelled };

uint8_t SequenceOf(uint8_t sequence_byte) {
  return uint8_t((sequence_byte >> 3) & 7);
}

// The file manager holds the line: its waits end on Esc, and a block has a patience of its own.
bool FileManagerHolds(core::Program& p) {
  return p.fmlink.FileManagerOpen != 0;
}

enum class WaitEnd : uint8_t { kByte, kTimedOut, kKey, kNoCarrier };

// How long the file manager has waited for one block to come whole.
struct Patience {
  bool started = false;
  uint32_t first_nak_ticks = 0;
};

// True when a key that ends the wait is in the BIOS buffer: Esc while the file manager holds
// the line; otherwise F1 or Esc on a call (the pass then acts on it), but not before
// `key_grace_ticks` of the `armed_ticks` countdown have run, so that a key typed while a block
// streams in whole does not cut it short.
bool KeyEndsWait(core::Program& p, uint16_t armed_ticks, uint16_t key_grace_ticks) {
  if (FileManagerHolds(p)) return EscWaiting(p);
  if (p.call.OnLine == core::kFlagOff) return false;
  if (uint32_t(p.ticks.TimeoutTicks) + key_grace_ticks > armed_ticks) return false;
  return WayOutWaiting(p) != WayOut::kNone;
}

// A byte within what is left of the countdown of `armed_ticks` (which the caller stops); a
// key ends the wait as KeyEndsWait says, a lost carrier when `carrier_ends`.
WaitEnd WaitForByte(core::Program& p, uint8_t& byte, bool carrier_ends, uint16_t armed_ticks,
                    uint16_t key_grace_ticks) {
  WaitEnd end = WaitEnd::kTimedOut;
  while (!p.ticks.TimedOut) {
    if (serial::GetByte(p, byte)) {
      end = WaitEnd::kByte;
      break;
    }
    if (carrier_ends && !serial::CarrierPresent(p)) {
      end = WaitEnd::kNoCarrier;
      break;
    }
    if (KeyEndsWait(p, armed_ticks, key_grace_ticks)) {
      end = WaitEnd::kKey;
      break;
    }
    pc::Idle(p.pc);
  }
  return end;
}

// One byte of the block within its own countdown. A way-out key counts only once the byte is
// a whole tick late.
WaitEnd ReadBlockByte(core::Program& p, uint8_t& byte) {
  core::ArmTimeout(p, kByteTicks);
  const WaitEnd end = WaitForByte(p, byte, false, kByteTicks, kLateByteTicks);
  p.ticks.TimeoutTicks = 0;
  return end;
}

WaitEnd ReadCheckedByte(core::Program& p, uint8_t& byte) {
  const WaitEnd end = ReadBlockByte(p, byte);
  if (end == WaitEnd::kByte) p.host.block.crc = CrcUpdate(p.host.block.crc, byte);
  return end;
}

// What a byte that did not come makes of the block: given up for a key, else `outcome`.
ReadOutcome Missing(WaitEnd end, ReadOutcome outcome) {
  return end == WaitEnd::kKey ? ReadOutcome::kCancelled : outcome;
}

// Length, sequence byte, data and CRC of one block. A time-out in the length abandons the
// block; a length outside 1-2049 (nothing or more than BlockBuffer holds) is damage and no
// data is read for it.
ReadOutcome ReadBlock(core::Program& p) {
  BlockState& b = p.host.block;
  b.crc = 0;
  uint8_t low = 0, high = 0;
  WaitEnd end = ReadCheckedByte(p, low);
  if (end == WaitEnd::kByte) end = ReadCheckedByte(p, high);
  if (end != WaitEnd::kByte) return Missing(end, ReadOutcome::kAbandoned);
  const uint16_t length = uint16_t(low | (high << 8));
  if (length == 0 || length > kMaxLength) return ReadOutcome::kDamaged;
  uint8_t sequence_byte = 0;
  end = ReadCheckedByte(p, sequence_byte);
  if (end != WaitEnd::kByte) return Missing(end, ReadOutcome::kDamaged);
  b.BlockFlags = sequence_byte;
  b.BlockLength = uint16_t(length - 1);
  for (uint16_t i = 0; i < b.BlockLength; ++i) {
    end = ReadCheckedByte(p, b.BlockBuffer[i]);
    if (end != WaitEnd::kByte) return Missing(end, ReadOutcome::kDamaged);
  }
  uint8_t crc_low = 0, crc_high = 0;
  end = ReadBlockByte(p, crc_low);
  if (end == WaitEnd::kByte) end = ReadBlockByte(p, crc_high);
  if (end != WaitEnd::kByte) return Missing(end, ReadOutcome::kDamaged);
  if (uint16_t(crc_low | (crc_high << 8)) != b.crc) return ReadOutcome::kDamaged;
  return ReadOutcome::kWhole;
}

// The serial handler writes the same indexes, so they are reset with interrupts held back.
void EmptyReceiveRing(core::Program& p) {
  serial::SerialState& s = p.serial;
  pc::Cli(p.pc);
  s.rx_head = 0;
  s.rx_tail = 0;
  s.rx_count = 0;
  pc::Sti(p.pc);
}

// The ticks the block may still take. Past midnight the count runs backwards: a large figure,
// and the block is given up.
uint32_t PatienceLeft(core::Program& p, const Patience& patience) {
  const uint32_t spent = pc::BiosTickCount(p.pc) - patience.first_nak_ticks;
  return spent >= kBlockPatienceTicks ? 0 : kBlockPatienceTicks - spent;
}

// After a damaged block: empty the ring, NAK, and wait for the host's introducer. True when
// F6h arrived (the block is to be read again); false after ten silent waits, or at once when
// carrier goes (nobody is left to send it) or a way-out key waits (Esc for the file manager;
// F1 or Esc otherwise). While the file manager holds the line the block's waits share the
// patience of ten silent ones, counted from its first NAK: a host whose blocks keep arriving
// damaged is given up after as long.
bool AwaitRetransmission(core::Program& p, Patience& patience) {
  BlockState& b = p.host.block;
  const bool holds = FileManagerHolds(p);
  if (holds && !patience.started) {
    patience.started = true;
    patience.first_nak_ticks = pc::BiosTickCount(p.pc);
  }
  b.RetryCount = 0;
  for (;;) {
    if (holds && PatienceLeft(p, patience) == 0) return false;
    EmptyReceiveRing(p);
    SendNak(p);
    for (;;) {
      uint16_t ticks = kRetransmitTicks;
      if (holds) {
        const uint32_t left = PatienceLeft(p, patience);
        if (left == 0) return false;
        ticks = uint16_t(std::min<uint32_t>(ticks, left));
      }
      core::ArmTimeout(p, ticks);
      uint8_t byte = 0;
      const WaitEnd end = WaitForByte(p, byte, true, ticks, 0);
      p.ticks.TimeoutTicks = 0;
      if (end == WaitEnd::kByte && byte == kIntroducer) return true;
      if (end == WaitEnd::kNoCarrier || end == WaitEnd::kKey) return false;
      if (end == WaitEnd::kTimedOut) break;  // a silent wait
      // Anything else is the rest of the damaged block or noise: the wait starts again.
    }
    if (++b.RetryCount >= kMaxRetries) return false;
  }
}

}  // namespace

BlockResult ReceiveHostBlock(core::Program& p) {
  BlockState& b = p.host.block;
  Patience patience;
  for (;;) {
    const ReadOutcome outcome = ReadBlock(p);
    if (outcome == ReadOutcome::kAbandoned || outcome == ReadOutcome::kCancelled) {
      return BlockResult::kFailed;
    }
    if (outcome == ReadOutcome::kWhole) {
      const uint8_t s = SequenceOf(b.BlockFlags);
      if (s == ((b.LastSeq + 1) & 7)) {
        SendAck(p, s);
        b.LastSeq = s;
        return BlockResult::kAccepted;
      }
      if (s == (b.LastSeq & 7) || s == ((b.LastSeq - 1) & 7)) {
        SendAck(p, s);  // the host missed our acknowledgement and sent the block again
        return BlockResult::kDuplicate;
      }
      if (p.call.ReliableLink) {
        // The block is whole, so the host has moved on past blocks that were lost on the
        // way: its number becomes ours and the count follows the host again.
        b.LastSeq = s;
        return BlockResult::kAccepted;
      }
    }
    // A damaged block. A reliable link never sends it again: it is dropped and LastSeq
    // stays, so the host's next whole block is taken (in sequence, or by the rule above).
    if (p.call.ReliableLink) return BlockResult::kFailed;
    if (!AwaitRetransmission(p, patience)) return BlockResult::kFailed;
  }
}

WayOut WayOutWaiting(core::Program& p) {
  uint16_t key = 0;
  if (p.call.ChatState == core::kChatNone && p.call.TerminalMode == core::kFlagOff) {
    // The remote-control pass throws the BIOS's keys away (the host has their scan codes), so
    // the ones in front go now and the buffer cannot fill up in front of F1.
    while (pc::KeyTest(p.pc, key)) {
      if (key == kF1Key) return WayOut::kF1;
      if ((key & 0xFF) == kEscKey) return WayOut::kEsc;
      (void)pc::KeyRead(p.pc);
    }
    return WayOut::kNone;
  }
  // Elsewhere every key is the pass's: the buffer is only looked through.
  const uint16_t tail = pc::PeekWord(p.pc, pc::kBiosDataSegment, pc::kBdaKeyTail);
  uint16_t at = pc::PeekWord(p.pc, pc::kBiosDataSegment, pc::kBdaKeyHead);
  for (int slots = 0; at != tail && slots < 16; ++slots) {
    if (at < pc::kBdaKeyBuffer || at >= pc::kBdaKeyBufferEnd) break;  // not the BIOS's own
    key = pc::PeekWord(p.pc, pc::kBiosDataSegment, at);
    if (key == kF1Key) return WayOut::kF1;
    if ((key & 0xFF) == kEscKey) return WayOut::kEsc;
    at = uint16_t(at + 2);
    if (at >= pc::kBdaKeyBufferEnd) at = pc::kBdaKeyBuffer;
  }
  return WayOut::kNone;
}

bool EscWaiting(core::Program& p) {
  uint16_t key = 0;
  while (pc::KeyTest(p.pc, key)) {
    if ((key & 0xFF) == kEscKey) return true;
    (void)pc::KeyRead(p.pc);
  }
  return false;
}

void SendAck(core::Program& p, uint8_t sequence) {
  if (p.call.ReliableLink) return;
  if (p.fmlink.FileManagerOpen == 0) serial::SendByte(p, 0x00);
  serial::SendByte(p, (sequence & 1) ? kAckOdd : kAckEven);
}

void SendNak(core::Program& p) {
  if (p.call.ReliableLink) return;
  if (p.fmlink.FileManagerOpen == 0) serial::SendByte(p, 0x00);
  serial::SendByte(p, kNak);
}

}  // namespace hostlink
