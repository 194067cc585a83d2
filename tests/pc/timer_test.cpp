// Time: the tick rate on the virtual clock, the BIOS tick count, catching up after a stall,
// waits, the speaker tone, and Idle sleeping (not spinning) on the real clock.
#include <gtest/gtest.h>

#include <ctime>

#include "support/test_machine.h"

namespace {

using test_support::TestPc;

TEST(Ticks, VirtualClockGivesOneTickPer65536ClocksAndEachIdleWaitsForOne) {
  TestPc t;
  int idle_calls = 0;
  while (pc::NowClocks(t.m.clock) < 1092 * pc::kClocksPerTick) {
    pc::Idle(t.m);
    ++idle_calls;
  }
  EXPECT_EQ(t.m.ticks_delivered, 1092u);
  EXPECT_EQ(pc::BiosTickCount(t.m), 1092u);
  EXPECT_EQ(idle_calls, 1092);
}

TEST(Ticks, TickCountWrapsAtMidnightAndEachTickCallsInt1C) {
  TestPc t;
  int user_ticks = 0;
  t.m.vectors[0x1C] =
      pc::Vector{[](void* c, pc::Machine&, pc::Regs&) { ++*static_cast<int*>(c); }, &user_ticks};
  pc::PokeWord(t.m, pc::kBiosDataSegment, pc::kBdaTickCount, 0x00AE);
  pc::PokeWord(t.m, pc::kBiosDataSegment, pc::kBdaTickCount + 2, 0x0018);
  pc::Idle(t.m);
  EXPECT_EQ(pc::BiosTickCount(t.m), 0x1800AFu);
  EXPECT_EQ(pc::Peek(t.m, pc::kBiosDataSegment, pc::kBdaMidnight), 0);
  pc::Idle(t.m);
  EXPECT_EQ(pc::BiosTickCount(t.m), 0u);
  EXPECT_EQ(pc::Peek(t.m, pc::kBiosDataSegment, pc::kBdaMidnight), 1);
  EXPECT_EQ(user_ticks, 2);
}

TEST(Ticks, AfterALongStallAtMost18TicksAreMadeUp) {
  TestPc t;
  t.m.clock.virtual_now_clocks = 100 * pc::kClocksPerTick + 5;
  (void)pc::In(t.m, 0x21);
  EXPECT_EQ(pc::BiosTickCount(t.m), 18u);
  pc::Idle(t.m);  // from here on, one tick a period again
  EXPECT_EQ(pc::BiosTickCount(t.m), 19u);
  EXPECT_EQ(pc::NowClocks(t.m.clock), 101 * pc::kClocksPerTick);
}

TEST(Ticks, MaskedTimerHoldsTheTickUntilUnmasked) {
  TestPc t;
  pc::Out(t.m, 0x21, 0xB9);
  for (int i = 0; i < 3; ++i) pc::Idle(t.m);  // the clock still moves: Idle does not hang
  EXPECT_EQ(pc::NowClocks(t.m.clock), 3 * pc::kClocksPerTick);
  EXPECT_EQ(pc::BiosTickCount(t.m), 0u);
  pc::Out(t.m, 0x21, 0xB8);
  EXPECT_EQ(pc::BiosTickCount(t.m), 3u);
}

TEST(Wait, WaitsTheTimeAskedAndNotAtAllInsideAHandler) {
  TestPc t;
  pc::WaitMicroseconds(t.m, 250000);  // 4.55 ticks
  EXPECT_EQ(pc::MicrosecondsFromClocks(pc::NowClocks(t.m.clock)), 250000u);
  EXPECT_EQ(t.m.ticks_delivered, 4u);
  struct Probe {
    bool ran = false;
    uint64_t before = 0, after = 0;
  } probe;
  t.m.vectors[0x0B] = pc::Vector{[](void* c, pc::Machine& m, pc::Regs&) {
                                   auto& p = *static_cast<Probe*>(c);
                                   p.ran = true;
                                   p.before = pc::NowClocks(m.clock);
                                   pc::WaitMicroseconds(m, 100000);
                                   p.after = pc::NowClocks(m.clock);
                                   pc::Out(m, 0x20, 0x20);
                                 },
                                 &probe};
  pc::Out(t.m, 0x21, 0x00);
  pc::RaiseIrq(t.m, 3);
  (void)pc::In(t.m, 0x21);
  EXPECT_TRUE(probe.ran);
  EXPECT_EQ(probe.after, probe.before);
}

// The tone sequence the program plays: PIT channel 2 programmed, speaker on, a wait, off.
TEST(Speaker, ToneHasTheProgrammedFrequencyAndMeasuredLength) {
  struct Row {
    uint16_t divisor;
    uint32_t duration_us;
    uint32_t frequency_hz;
  };
  for (const Row& row : {Row{1193182 / 500, 100000, 500}, Row{1193182 / 1000, 75000, 1000},
                         Row{1193182 / 2000, 50000, 2001}, Row{0, 20000, 0}}) {
    TestPc t;
    pc::Out(t.m, 0x42, 0x55);  // a stray byte before the command does not shift the divisor
    pc::Out(t.m, 0x43, 0xB6);
    pc::Out(t.m, 0x42, uint8_t(row.divisor & 0xFF));
    pc::Out(t.m, 0x42, uint8_t(row.divisor >> 8));
    const uint8_t control = pc::In(t.m, 0x61);
    pc::Out(t.m, 0x61, uint8_t(control | 0x80));  // a keyboard acknowledge does not sound
    pc::Out(t.m, 0x61, control);
    pc::Out(t.m, 0x61, uint8_t(control | 0x03));
    pc::WaitMicroseconds(t.m, row.duration_us);
    pc::Out(t.m, 0x61, uint8_t(pc::In(t.m, 0x61) & ~0x03));
    const auto& tones = t.console().tones;
    ASSERT_EQ(tones.size(), 1u) << "divisor " << row.divisor;
    EXPECT_EQ(tones[0].frequency_hz, row.frequency_hz) << "divisor " << row.divisor;
    EXPECT_EQ(tones[0].duration_us, row.duration_us) << "divisor " << row.divisor;
  }
}

int64_t Nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// With the real clock, Idle sleeps until the next tick: ten calls take ten ticks of wall time
// and next to no processor time.
TEST(Idle, SleepsOnTheRealClockInsteadOfSpinning) {
  TestPc t;
  t.m.clock.is_virtual = false;
  t.m.clock.real_origin_ns = pc::RealClockOrigin();
  const int64_t wall_start_ns = Nanoseconds(CLOCK_MONOTONIC);
  const int64_t cpu_start_ns = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  for (int i = 0; i < 10; ++i) pc::Idle(t.m);
  const int64_t wall_ns = Nanoseconds(CLOCK_MONOTONIC) - wall_start_ns;
  const int64_t cpu_ns = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start_ns;
  const int64_t tick_ns = 54925494;
  EXPECT_EQ(t.m.ticks_delivered, 10u);
  EXPECT_GE(wall_ns, 9 * tick_ns);
  EXPECT_LT(wall_ns, 20 * tick_ns);
  EXPECT_LT(cpu_ns * 50, wall_ns) << "cpu " << cpu_ns << " ns in " << wall_ns << " ns";
}

}  // namespace

namespace {

TEST(VirtualLimit, AWaitThatNeverEndsFailsInsteadOfHanging) {
  test_support::TestPc t;
  EXPECT_THROW(pc::KeyRead(t.m), pc::VirtualTimeExhausted);
  EXPECT_LE(pc::NowClocks(t.m.clock), t.m.virtual_limit_clocks);
}

}  // namespace
