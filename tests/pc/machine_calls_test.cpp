// What every machine call does cheaply and must still do exactly: the tick check against the
// real clock, and the serial service that a far end's bytes and lines wake from outside any
// register access.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/test_machine.h"
#include "uart_fixture.h"

namespace {

using test_support::TestPc;
using uart_test::Catcher;
using uart_test::RecordingPeer;

void UseRealClock(pc::Machine& m) {
  m.clock.is_virtual = false;
  m.clock.real_origin_ns = pc::RealClockOrigin();
}

// The cheap check gives the precise clock's answer: moments just passed are reached (a coarse
// clock trusted on its own would still be behind them), moments ahead are not.
TEST(MachineCalls, ClockReachedAgreesWithThePreciseClock) {
  pc::Clock clock;
  clock.real_origin_ns = pc::RealClockOrigin();
  for (int round = 0; round < 200; ++round) {
    const uint64_t moment = pc::NowClocks(clock) + uint64_t(round % 7) * 100;  // up to ~0.6 ms
    while (pc::NowClocks(clock) < moment) {
    }
    ASSERT_TRUE(pc::ClockReached(clock, moment)) << "round " << round;
    ASSERT_FALSE(pc::ClockReached(clock, pc::NowClocks(clock) + pc::kPitHz)) << "round " << round;
  }
  pc::Clock virtual_clock;
  virtual_clock.is_virtual = true;
  virtual_clock.virtual_now_clocks = 5000;
  EXPECT_TRUE(pc::ClockReached(virtual_clock, 5000));
  EXPECT_FALSE(pc::ClockReached(virtual_clock, 5001));
}

// The rough check is never early, and is late by no more than the coarse clock's lag (a few
// kernel ticks at most: well under a second here).
TEST(MachineCalls, ClockReachedRoughlyIsNeverEarly) {
  pc::Clock clock;
  clock.real_origin_ns = pc::RealClockOrigin();
  // A moment a fraction of a millisecond ahead: a loaded machine may really reach it before the
  // look, but the look never says it has been reached while the precise clock says it has not.
  for (int round = 0; round < 200; ++round) {
    pc::ClockGlance glance;
    const uint64_t ahead = pc::NowClocks(clock) + uint64_t(round % 7 + 1) * 100;
    if (pc::ClockReachedRoughly(clock, ahead, glance)) {
      ASSERT_GE(pc::NowClocks(clock), ahead) << "round " << round;
    }
  }
  const uint64_t moment = pc::NowClocks(clock) + 100;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    pc::ClockGlance glance;
    if (pc::ClockReachedRoughly(clock, moment, glance)) break;
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  EXPECT_GE(pc::NowClocks(clock), moment);
}

// A program that polls a port and takes bytes under Cli/Sti for a third of a second, never
// idling, still gets every tick within one tick of its moment.
TEST(MachineCalls, TicksComeOnTimeToAProgramThatNeverIdles) {
  TestPc t;
  UseRealClock(t.m);
  const uint64_t end_clocks = pc::kPitHz / 3;
  uint64_t worst_behind = 0;
  while (pc::NowClocks(t.m.clock) < end_clocks) {
    (void)pc::In(t.m, 0x3FD);
    pc::Cli(t.m);
    pc::Sti(t.m);
    const uint64_t due = pc::NowClocks(t.m.clock) / pc::kClocksPerTick;
    worst_behind = std::max(worst_behind, due - std::min(due, t.m.ticks_delivered));
  }
  EXPECT_LE(worst_behind, 1u);
  EXPECT_GE(t.m.ticks_delivered, 5u);
  EXPECT_EQ(t.m.ticks_skipped, 0u);
}

// Bytes and lines a far end gives between machine calls reach the UART at the next call of
// any kind, also on a port whose registers the program is not using, and a peer answering
// from its own callback is heard without an Idle.
TEST(MachineCalls, FarEndChangesArriveAtTheNextCallOfAnyKind) {
  TestPc t;
  RecordingPeer com1_peer, com2_peer;
  pc::AttachPeer(t.m, 0, &com1_peer);
  pc::AttachPeer(t.m, 1, &com2_peer);
  Catcher com1, com2;
  uart_test::OpenWithCatcher(t.m, 0, com1);
  uart_test::OpenWithCatcher(t.m, 1, com2);

  const uint8_t text[] = {'o', 'k'};
  pc::PeerSend(t.m, 1, text, sizeof text);
  (void)pc::In(t.m, 0x3FD);  // COM1's line status
  EXPECT_EQ(std::string(com2.bytes.begin(), com2.bytes.end()), "ok");

  pc::PeerSetStatus(t.m, 1, true, true, true, false);
  (void)pc::In(t.m, 0x21);  // the PIC's mask: not a serial port at all
  ASSERT_FALSE(com2.msr_reads.empty());
  EXPECT_EQ(com2.msr_reads.back() & 0xF0, 0xB0) << "DCD, DSR and CTS";

  // COM1's peer echoes every byte onto COM2.
  struct Echo : RecordingPeer {
    void Receive(pc::Machine& m, uint8_t byte) override { pc::PeerSend(m, 1, &byte, 1); }
  } echo;
  pc::AttachPeer(t.m, 0, &echo);
  for (const char c : std::string("abc")) pc::Out(t.m, 0x3F8, uint8_t(c));
  EXPECT_EQ(std::string(com2.bytes.begin(), com2.bytes.end()), "okabc");
  EXPECT_TRUE(com1.bytes.empty());
}

}  // namespace
