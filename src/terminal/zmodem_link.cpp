// The Zmodem engines' line: bytes from the receive ring through the decoder, waits bounded by
// the transfer countdown, Esc and carrier; headers and subpackets out through the serial
// driver. Waits only through pc::Idle.
#include "terminal/zmodem_link.h"

#include "core/program.h"
#include "serial/com_port.h"
#include "terminal/zmodem.h"
#include "terminal/zmodem_frames.h"

namespace terminal {

namespace zmodem {

namespace {

constexpr uint8_t kEscKey = 0x1B;
constexpr uint32_t kMostBytesWithoutEvent = 20000;  // twice the largest subpacket, escaped

// The three fields change with interrupts off, so that no interrupt finds the countdown switched
// on with an old tick count.
void Arm(core::Program& p, uint32_t ticks) {
  pc::Cli(p.pc);
  p.ticks.TimedOut = 0;
  p.ticks.TransferTicks = ticks;
  p.ticks.TransferTimerOn = 1;
  pc::Sti(p.pc);
}

}  // namespace

// Drops input read but not yet decoded. `skipped` stays as it is: WithProgress reads it after the
// engine has returned.
void ResetSession(core::Program& p) {
  ZmodemState& z = p.terminal.zmodem;
  z.decoder = Decoder{};
  z.input_at = z.input_count = 0;
  z.escaper = Escaper{};
  z.crc32 = false;
  z.peer_buffer_bytes = 0;
  z.attention.fill(0);
  z.position = 0;
  z.size_bytes = 0;
  z.mtime = 0;
  z.mtime_known = false;
}

// Decode stops at each event, so bytes left from the last call go first, before the ring, the
// countdown, carrier or keys are looked at. An event returns with the countdown still running.
Wait NextEvent(core::Program& p, uint32_t ticks, Event& event) {
  ZmodemState& z = p.terminal.zmodem;
  event = Event::kNone;
  uint32_t bytes_seen = 0;
  Arm(p, ticks);
  for (;;) {
    if (z.input_at < z.input_count) {
      const size_t taken = Decode(z.decoder, z.input.data() + z.input_at,
                                  size_t(z.input_count - z.input_at), event);
      z.input_at = uint16_t(z.input_at + taken);
      bytes_seen += uint32_t(taken);
      if (event != Event::kNone) return Wait::kEvent;
      // Each run of bytes arms the countdown afresh, so endless noise would never time out without
      // this count.
      if (bytes_seen > kMostBytesWithoutEvent) return Wait::kTimeout;
      continue;
    }
    z.input_at = 0;
    z.input_count = serial::GetBytes(p, z.input.data(), uint16_t(z.input.size()));
    if (z.input_count != 0) {
      Arm(p, ticks);
      continue;
    }
    // Tested only once the ring is empty: bytes that came in just before time ran out or carrier
    // dropped are still decoded.
    if (!p.ticks.TransferTimerOn) return Wait::kTimeout;
    if (!serial::CarrierPresent(p)) return Wait::kCarrierLost;
    uint16_t key = 0;
    if (pc::KeyTest(p.pc, key)) {
      if ((pc::KeyRead(p.pc) & 0xFF) == kEscKey) return Wait::kEsc;
      continue;  // any other key is thrown away
    }
    pc::Idle(p.pc);
  }
}

void StopWaiting(core::Program& p) {
  pc::Cli(p.pc);
  p.ticks.TransferTimerOn = 0;
  p.ticks.TransferTicks = 0;
  pc::Sti(p.pc);
}

void SendBytes(core::Program& p, const uint8_t* bytes, size_t count) {
  serial::SendBytes(p, bytes, count);
}

void SendHex(core::Program& p, const Header& h) {
  ZmodemState& z = p.terminal.zmodem;
  SendBytes(p, z.output.data(), EncodeHexHeader(h, z.output.data()));
}

void SendBin(core::Program& p, const Header& h) {
  ZmodemState& z = p.terminal.zmodem;
  // The escaper is shared with SendSubpacket, so the rule for CR after '@' holds across the join
  // of header and data.
  SendBytes(p, z.output.data(), EncodeBinHeader(h, z.crc32, z.escaper, z.output.data()));
}

void SendSubpacket(core::Program& p, const uint8_t* data, size_t count, uint8_t end) {
  ZmodemState& z = p.terminal.zmodem;
  // The encoding can take 2 * count + 10 bytes of `output`. Data past the limit is not sent and
  // the caller is not told.
  if (count > kSendDataBytes) count = kSendDataBytes;
  SendBytes(p, z.output.data(),
            EncodeSubpacket(data, count, end, z.crc32, z.escaper, z.output.data()));
}

}  // namespace zmodem

// Decode takes five CANs in a row as a cancel, so eight still work with three lost.
void SendZmodemCancel(core::Program& p) {
  for (int i = 0; i < 8; ++i) serial::SendByte(p, zmodem::kCan);
  for (int i = 0; i < 10; ++i) serial::SendByte(p, zmodem::kBs);
}

}  // namespace terminal
