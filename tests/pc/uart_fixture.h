// Test helpers for the serial ports: a small interrupt handler that services a UART the way a
// driver does, a recording peer, and a PC on the real clock for tests whose far end is a real
// descriptor (a pty, a socket) that the virtual clock could not wait for.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/headless_console.h"
#include "pc/machine.h"

namespace uart_test {

constexpr uint16_t kBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t kVectors[4] = {0x0C, 0x0B, 0x0C, 0x0B};
constexpr uint8_t kMaskBits[4] = {0x10, 0x08, 0x10, 0x08};

// Services one UART from its interrupt vector: reads IIR until it shows nothing pending,
// handling each cause, and ends the interrupt.
struct Catcher {
  uint16_t base = 0x3F8;
  int calls = 0;
  std::vector<uint8_t> bytes;      // RBR reads
  std::vector<uint8_t> causes;     // each IIR value handled, in order
  std::vector<uint8_t> msr_reads;  // MSR as read for each modem-status cause
  uint8_t lsr_seen = 0;            // every LSR bit seen while receiving, ORed
  // How it takes received data: LSR, then RBR; or RBR alone, as a lean driver does, and then
  // now and again a look at another port's MSR (every `other_port_every` bytes, 0 never).
  bool read_lsr = true;
  size_t other_port_every = 0;
  uint16_t other_port = 0x2FE;

  static void Handle(void* context, pc::Machine& m, pc::Regs&) {
    auto& c = *static_cast<Catcher*>(context);
    ++c.calls;
    for (int guard = 0; guard < 100000; ++guard) {  // a bound, not a limit a test reaches
      const uint8_t iir = pc::In(m, uint16_t(c.base + 2));
      if (iir & 0x01) break;
      c.causes.push_back(iir);
      if (iir == 0x04) {
        if (c.read_lsr) c.lsr_seen |= pc::In(m, uint16_t(c.base + 5));
        c.bytes.push_back(pc::In(m, c.base));
        if (c.other_port_every != 0 && c.bytes.size() % c.other_port_every == 0) {
          (void)pc::In(m, c.other_port);
        }
      } else if (iir == 0x06) {
        c.lsr_seen |= pc::In(m, uint16_t(c.base + 5));
      } else if (iir == 0x00) {
        c.msr_reads.push_back(pc::In(m, uint16_t(c.base + 6)));
      }
    }
    pc::Out(m, 0x20, 0x20);
  }
};

// Opens COM`index` as a driver does: `handler` on its vector, received-data and modem-status
// interrupts (plus `extra_ier`), DTR, RTS and OUT2, and its PIC line unmasked.
inline void OpenWithHandler(pc::Machine& m, int index, pc::Vector handler, uint8_t extra_ier = 0) {
  const uint16_t base = kBases[index];
  m.vectors[kVectors[index]] = handler;
  pc::Cli(m);
  pc::Out(m, uint16_t(base + 1), uint8_t(0x09 | extra_ier));
  (void)pc::In(m, uint16_t(base + 6));
  pc::Out(m, uint16_t(base + 4), 0x0B);
  pc::Out(m, 0x21, uint8_t(pc::In(m, 0x21) & ~kMaskBits[index]));
  pc::Sti(m);
}
inline void OpenWithCatcher(pc::Machine& m, int index, Catcher& c, uint8_t extra_ier = 0) {
  c.base = kBases[index];
  OpenWithHandler(m, index, pc::Vector{Catcher::Handle, &c}, extra_ier);
}

// A far end that records what the UART sends and how DTR and RTS were set.
struct RecordingPeer : pc::Peer {
  std::vector<uint8_t> received;
  std::vector<std::pair<bool, bool>> control;  // {DTR, RTS} at each call
  std::function<void(pc::Machine&)> on_poll;
  void Receive(pc::Machine&, uint8_t byte) override { received.push_back(byte); }
  void ControlLines(pc::Machine&, bool dtr, bool rts) override { control.emplace_back(dtr, rts); }
  void Poll(pc::Machine& m) override {
    if (on_poll) on_poll(m);
  }
};

// A PC on the real clock with a headless console, its COM ports wired as `wires` says.
struct RealPc {
  explicit RealPc(const std::vector<std::string>& wires) {
    for (size_t i = 0; i < wires.size() && i < 4; ++i) m.options.com_wires[i] = wires[i];
    m.console = std::make_unique<pc::HeadlessConsole>();
    booted = pc::Boot(m, error);
  }
  pc::Machine m;
  bool booted = false;
  std::string error;
};

// Idles until `done` holds or `timeout_ms` of real time have passed; returns `done()`.
inline bool IdleUntil(pc::Machine& m, const std::function<bool()>& done, int timeout_ms = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pc::Idle(m);
  }
  return true;
}

inline uint8_t Msr(pc::Machine& m, int index) {
  return pc::In(m, uint16_t(kBases[index] + 6));
}

}  // namespace uart_test
