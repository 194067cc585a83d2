// The block layer of the host's stream. Every byte after the introducer is read with its own
// one-second countdown; a block is taken only whole, with its CRC and its sequence number
// right, so that nothing on the screen ever comes from a damaged block.
#include "link/host_block.h"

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
// The length counts the sequence byte and the data; the data must fit BlockBuffer.
constexpr uint16_t kMaxLength = kBlockBufferBytes + 1;

enum class ReadOutcome : uint8_t { kWhole, kAbandoned, kDamaged };

uint8_t SequenceOf(uint8_t sequence_byte) {
  return uint8_t((sequence_byte >> 3) & 7);
}

// One byte of the block within its own countdown; false on time-out.
bool ReadBlockByte(core::Program& p, uint8_t& byte) {
  core::ArmTimeout(p, kByteTicks);
  return serial::ReadByteTimed(p, byte);
}

bool ReadCheckedByte(core::Program& p, uint8_t& byte) {
  if (!ReadBlockByte(p, byte)) return false;
  p.host.block.crc = CrcUpdate(p.host.block.crc, byte);
  return true;
}

// Length, sequence byte, data and CRC of one block. A time-out in the length abandons the
// block; a length outside 1-2049 (nothing or more than BlockBuffer holds) is damage and no
// data is read for it.
ReadOutcome ReadBlock(core::Program& p) {
  BlockState& b = p.host.block;
  b.crc = 0;
  uint8_t low = 0, high = 0;
  if (!ReadCheckedByte(p, low) || !ReadCheckedByte(p, high)) return ReadOutcome::kAbandoned;
  const uint16_t length = uint16_t(low | (high << 8));
  if (length == 0 || length > kMaxLength) return ReadOutcome::kDamaged;
  uint8_t sequence_byte = 0;
  if (!ReadCheckedByte(p, sequence_byte)) return ReadOutcome::kDamaged;
  b.BlockFlags = sequence_byte;
  b.BlockLength = uint16_t(length - 1);
  for (uint16_t i = 0; i < b.BlockLength; ++i) {
    if (!ReadCheckedByte(p, b.BlockBuffer[i])) return ReadOutcome::kDamaged;
  }
  uint8_t crc_low = 0, crc_high = 0;
  if (!ReadBlockByte(p, crc_low) || !ReadBlockByte(p, crc_high)) return ReadOutcome::kDamaged;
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

// After a damaged block: empty the ring, NAK, and wait for the host's introducer. True when
// F6h arrived (the block is to be read again); false after ten silent waits, or at once when
// carrier goes (nobody is left to send it).
bool AwaitRetransmission(core::Program& p) {
  BlockState& b = p.host.block;
  b.RetryCount = 0;
  for (;;) {
    EmptyReceiveRing(p);
    SendNak(p);
    for (;;) {
      core::ArmTimeout(p, kRetransmitTicks);
      uint8_t byte = 0;
      bool got = false;
      while (!p.ticks.TimedOut) {
        if (serial::GetByte(p, byte)) {
          got = true;
          break;
        }
        if (!serial::CarrierPresent(p)) return false;
        pc::Idle(p.pc);
      }
      p.ticks.TimeoutTicks = 0;
      if (!got) break;  // a silent wait
      if (byte == kIntroducer) return true;
      // Anything else is the rest of the damaged block or noise: the wait starts again.
    }
    if (++b.RetryCount >= kMaxRetries) return false;
  }
}

}  // namespace

BlockResult ReceiveHostBlock(core::Program& p) {
  BlockState& b = p.host.block;
  for (;;) {
    const ReadOutcome outcome = ReadBlock(p);
    if (outcome == ReadOutcome::kAbandoned) return BlockResult::kFailed;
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
    if (!AwaitRetransmission(p)) return BlockResult::kFailed;
  }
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
