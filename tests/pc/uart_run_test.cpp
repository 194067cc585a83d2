// The received-byte shortcuts against the plain register path: the same far ends and the same
// handler reads, once by a quiet handler (interrupts off, reading IIR and RBR, whose bytes come
// as a run) and once in ways that never have a run, must read the same value at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_machine.h"
#include "uart_fixture.h"

namespace {

using test_support::TestPc;
using uart_test::RecordingPeer;

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint16_t kCom2 = 0x2F8;

struct Access {
  uint16_t port;
  uint8_t value;
  bool operator==(const Access&) const = default;
};

// What the handler does besides IIR and RBR, after every `every_bytes`-th byte it takes: the
// reads and writes a driver makes now and then, most of which end a run and one (COM2's IIR,
// with COM2 holding data) starts a run on another port.
struct Extra {
  size_t every_bytes;
  bool write;
  uint16_t port;
  uint8_t value;  // written
};
constexpr Extra kExtras[] = {
    {59, false, kCom1 + 2, 0},     // IIR again before RBR: the run answers it
    {97, false, kCom1 + 6, 0},     // MSR
    {131, false, kCom2 + 2, 0},    // COM2's IIR, its run left unfinished
    {150, false, kCom2 + 2, 0},    // COM2's IIR, then
    {150, false, kCom2, 0},        // one of COM2's bytes
    {173, false, 0x21, 0},         // the PIC mask: no serial port, a run goes on
    {211, true, kCom1 + 7, 0x5A},  // the scratch register written
    {211, false, kCom1 + 7, 0},    // and read back
    {257, true, kCom1, 'k'},       // a byte to send: a transmitter-empty cause follows
    {277, false, kCom1 + 3, 0},    // LCR
    {313, true, kCom1 + 3, 0x83},  // the divisor latch opened,
    {313, false, kCom1 + 2, 0},    // IIR (received data, but no run),
    {313, false, kCom1, 0},        // DLL in place of RBR,
    {313, true, kCom1 + 3, 0x03},  // and closed again
    {389, false, 0x2EA, 0},        // COM4's IIR, a port with nothing
};

// A COM1 handler that logs every port read it makes, and counts the RBR reads a run answered.
struct Reader {
  bool lsr_first = false;      // LSR before every RBR (logged apart, in lsr_reads)
  bool interrupts_on = false;  // STI first thing, as some handlers do
  int calls = 0;
  size_t bytes_taken = 0;
  size_t run_answers = 0;
  std::vector<Access> reads;
  std::vector<uint8_t> lsr_reads;
  std::vector<uint8_t> com1_bytes;

  uint8_t Read(pc::Machine& m, uint16_t port) {
    const uint8_t value = pc::In(m, port);
    reads.push_back({port, value});
    return value;
  }

  static void Handle(void* context, pc::Machine& m, pc::Regs&) {
    Reader& r = *static_cast<Reader*>(context);
    ++r.calls;
    if (r.interrupts_on) pc::Sti(m);
    for (int guard = 0; guard < 100000; ++guard) {
      const uint8_t iir = r.Read(m, kCom1 + 2);
      if (iir & 0x01) break;
      if (iir == 0x04) {
        if (r.lsr_first) r.lsr_reads.push_back(pc::In(m, kCom1 + 5));
        if (m.serial.run.data_address == kCom1) ++r.run_answers;
        r.com1_bytes.push_back(r.Read(m, kCom1));
        ++r.bytes_taken;
        for (const Extra& extra : kExtras) {
          if (r.bytes_taken % extra.every_bytes != 0) continue;
          if (extra.write) {
            pc::Out(m, extra.port, extra.value);
          } else {
            (void)r.Read(m, extra.port);
          }
        }
      } else if (iir == 0x06) {
        (void)r.Read(m, kCom1 + 5);
      } else if (iir == 0x00) {
        (void)r.Read(m, kCom1 + 6);
      }
    }
    pc::Out(m, 0x20, 0x20);
  }
};

std::vector<uint8_t> Stream(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = uint8_t(seed >> 16);
  }
  return bytes;
}

// Everything a run of the scenario saw.
struct Seen {
  Reader reader;
  std::vector<size_t> taken_after_wait;
  std::vector<Access> after_wait;  // LSR and IIR of both ports read between waits
  std::vector<uint8_t> sent;       // what the handler wrote to THR, as COM1's far end got it
  uint64_t interrupts = 0;
};

// COM1 gets bursts of 3000, 2500 and 1500 bytes (two of them more than one wait lets in) and
// two status changes between waits: one while bytes come in (the handler's MSR reads take it),
// one after the last (a modem-status interrupt). COM2, its interrupt output not wired to the
// IRQ line, holds 600 bytes that the handler takes now and then.
constexpr size_t kBurstBytes[] = {3000, 2500, 1500};
constexpr int kBurstWaits[] = {0, 2, 4};
constexpr int kWaits = 9;

Seen RunScenario(bool lsr_first, bool interrupts_on) {
  TestPc t;
  Seen seen;
  seen.reader.lsr_first = lsr_first;
  seen.reader.interrupts_on = interrupts_on;
  RecordingPeer com1;
  RecordingPeer com2;
  pc::AttachPeer(t.m, 0, &com1);
  pc::AttachPeer(t.m, 1, &com2);
  uart_test::OpenWithHandler(t.m, 0, pc::Vector{Reader::Handle, &seen.reader}, 0x02);
  pc::Out(t.m, kCom2 + 1, 0x01);  // received data shows in IIR...
  pc::Out(t.m, kCom2 + 4, 0x03);  // ...but without OUT2 it raises no IRQ3

  const std::vector<uint8_t> com1_stream = Stream(7000, 1);
  const std::vector<uint8_t> com2_stream = Stream(600, 2);
  pc::PeerSend(t.m, 1, com2_stream.data(), com2_stream.size());
  size_t sent = 0;
  for (int wait = 0; wait < kWaits; ++wait) {
    for (size_t burst = 0; burst < std::size(kBurstBytes); ++burst) {
      if (kBurstWaits[burst] != wait) continue;
      pc::PeerSend(t.m, 0, com1_stream.data() + sent, kBurstBytes[burst]);
      sent += kBurstBytes[burst];
    }
    if (wait == 1 || wait == 6) pc::PeerSetStatus(t.m, 0, true, true, wait == 1, false);
    pc::Idle(t.m);
    seen.taken_after_wait.push_back(seen.reader.bytes_taken);
    for (uint16_t port :
         {uint16_t(kCom1 + 5), uint16_t(kCom1 + 2), uint16_t(kCom2 + 5), uint16_t(kCom2 + 2)}) {
      seen.after_wait.push_back({port, pc::In(t.m, port)});
    }
  }
  EXPECT_EQ(sent, com1_stream.size());
  const std::vector<uint8_t>& got = seen.reader.com1_bytes;
  const auto parted = std::mismatch(got.begin(), got.end(), com1_stream.begin(), com1_stream.end());
  EXPECT_TRUE(parted.first == got.end() && parted.second == com1_stream.end())
      << "every byte, in order, once: " << got.size() << " taken, the first wrong one at "
      << (parted.first - got.begin());
  seen.sent = com1.received;
  seen.interrupts = t.m.interrupts_delivered;
  return seen;
}

// The first step at which two logs of port reads part, or "" when they are the same.
std::string FirstDifference(const std::vector<Access>& plain, const std::vector<Access>& other) {
  for (size_t i = 0; i < plain.size() || i < other.size(); ++i) {
    if (i < plain.size() && i < other.size() && plain[i] == other[i]) continue;
    auto show = [&](const std::vector<Access>& log) {
      if (i >= log.size()) return std::string("nothing");
      char text[16];
      std::snprintf(text, sizeof text, "%03Xh=%02Xh", log[i].port, log[i].value);
      return std::string(text);
    };
    return "read " + std::to_string(i) + ": plain " + show(plain) + ", other " + show(other);
  }
  return "";
}

TEST(UartRun, QuietHandlerReadsWhatThePlainPathReads) {
  const Seen plain = RunScenario(false, true);  // interrupts on: never quiet, never a run
  const Seen run = RunScenario(false, false);   // the quiet handler: runs of received bytes
  const Seen lsr = RunScenario(true, false);    // LSR ends each run before its first byte

  // The scenario does what it is for: the quiet handler's RBR reads were nearly all answered by
  // a run, the others never; there are shares left for later waits; every IIR value came up.
  EXPECT_EQ(plain.reader.run_answers, 0u);
  EXPECT_EQ(lsr.reader.run_answers, 0u);
  EXPECT_GT(run.reader.run_answers, run.reader.bytes_taken * 9 / 10);
  EXPECT_LT(run.taken_after_wait[0], kBurstBytes[0]) << "the first burst is more than a share";
  std::vector<bool> iir_seen(8);
  for (const Access& a : plain.reader.reads) {
    if (a.port == kCom1 + 2) iir_seen[a.value & 7] = true;
  }
  EXPECT_EQ(iir_seen, (std::vector<bool>{true, true, true, false, true, false, false, false}))
      << "IIR 00h, 01h, 02h and 04h";

  for (const Seen* way : {&run, &lsr}) {
    SCOPED_TRACE(way == &run ? "quiet handler, IIR and RBR" : "quiet handler, LSR before RBR");
    EXPECT_EQ(FirstDifference(plain.reader.reads, way->reader.reads), "");
    EXPECT_EQ(way->reader.calls, plain.reader.calls);
    EXPECT_EQ(way->interrupts, plain.interrupts);
    EXPECT_EQ(way->taken_after_wait, plain.taken_after_wait);
    EXPECT_EQ(FirstDifference(plain.after_wait, way->after_wait), "") << "between waits";
    EXPECT_EQ(way->sent, plain.sent);
  }
  // LSR as the handler saw it before each byte: data ready, never an overrun or other error.
  ASSERT_EQ(lsr.reader.lsr_reads.size(), lsr.reader.bytes_taken);
  for (size_t i = 0; i < lsr.reader.lsr_reads.size(); ++i) {
    ASSERT_EQ(lsr.reader.lsr_reads[i] & 0x1F, 0x01) << "LSR before byte " << i;
  }
  for (const Access& a : plain.after_wait) {
    EXPECT_EQ(a.value & 0x02, 0) << "overrun on " << std::hex << a.port;
  }
}

}  // namespace
