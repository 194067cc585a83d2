// The tick handler: the countdowns, the call clock and its blinking colon.
#include "core/tick_services.h"

#include <gtest/gtest.h>

#include "core/program.h"
#include "core_fixture.h"
#include "ui/screen.h"

namespace {

using core_test::ProgramFixture;

struct TickTest : ProgramFixture, ::testing::Test {
  TickTest() {
    ui::ExpandAllTemplates(*p);
    core::InstallTickHandler(*p);
  }
  // A screen cell is two bytes, the character and then its attribute, so column * 2 is the
  // character's byte offset. The clock stands in columns 35-39 as HH:MM, with the colon in 37.
  char ScreenChar(int column) { return char(*ui::ScreenCell(*p, uint16_t(column * 2))); }
  std::string ClockText() {
    std::string s;
    for (int c = 35; c <= 39; ++c) s += ScreenChar(c);
    return s;
  }
};

TEST_F(TickTest, CountdownRaisesTimedOutWhenItRunsDown) {
  struct Row {
    uint16_t load;
    uint64_t ticks;
    uint8_t timed_out;
    uint16_t left;
  };
  for (const Row& r :
       {Row{1, 1, 0xFF, 0}, Row{5, 4, 0, 1}, Row{5, 5, 0xFF, 0}, Row{5, 9, 0xFF, 0}}) {
    // The rows share one program, so the 0 expected in the second row also checks that ArmTimeout
    // clears the TimedOut raised by the first. The last row runs four ticks past the end: the
    // count must stay at 0 and not wrap round.
    core::ArmTimeout(*p, r.load);
    RunTicks(r.ticks);
    EXPECT_EQ(p->ticks.TimedOut, r.timed_out) << "load " << r.load << " after " << r.ticks;
    EXPECT_EQ(p->ticks.TimeoutTicks, r.left) << "load " << r.load << " after " << r.ticks;
  }
}

TEST_F(TickTest, BiosTickCountKeepsCountingThroughTheChain) {
  const uint32_t before = pc::BiosTickCount(t.m);
  RunTicks(10);
  EXPECT_EQ(pc::BiosTickCount(t.m) - before, 10u);
}

TEST_F(TickTest, TransferCountdownOnlyWhileSwitchedOn) {
  p->ticks.TransferTicks = 9;
  p->ticks.TransferTimerOn = 0;
  RunTicks(3);
  EXPECT_EQ(p->ticks.TransferTicks, 9u);
  p->ticks.TransferTimerOn = 0xFF;
  // Eight of the nine ticks leave 1; the ninth raises TimedOut and also switches the countdown
  // off.
  RunTicks(8);
  EXPECT_EQ(p->ticks.TimedOut, 0);
  EXPECT_EQ(p->ticks.TransferTicks, 1u);
  RunTicks(1);
  EXPECT_EQ(p->ticks.TimedOut, 0xFF);
  EXPECT_EQ(p->ticks.TransferTimerOn, 0);
  EXPECT_EQ(p->ticks.TransferTicks, 0u);
}

TEST_F(TickTest, ClockAdvancesByMinutesAndHoursAndWraps) {
  core::StartClock(*p);
  p->ticks.ClockShown = 0xFF;
  // A minute is 1092 ticks, 60 seconds at about 18.2 a second, so after 1091 it must still read 0.
  RunTicks(1091);
  EXPECT_EQ(p->ticks.ClockMinutes, 0);
  RunTicks(1);
  EXPECT_EQ(p->ticks.ClockMinutes, 1);
  EXPECT_EQ(ScreenChar(39), '1');
  p->ticks.ClockMinutes = 59;
  // One tick left in the minute saves running another 1092.
  p->ticks.ClockTicks = 1;
  RunTicks(1);
  EXPECT_EQ(p->ticks.ClockHours, 1);
  EXPECT_EQ(p->ticks.ClockMinutes, 0);
  p->ticks.ClockHours = 99;
  p->ticks.ClockMinutes = 59;
  p->ticks.ClockTicks = 1;
  RunTicks(1);
  EXPECT_EQ(p->ticks.ClockHours, 0);
  EXPECT_EQ(p->ticks.ClockMinutes, 0);
  EXPECT_EQ(ScreenChar(35), '0');
  EXPECT_EQ(ScreenChar(36), '0');
}

TEST_F(TickTest, ColonBlinksEighteenTicksOnAndEighteenOff) {
  core::StartClock(*p);
  p->ticks.ClockShown = 0xFF;
  *ui::ScreenCell(*p, 37 * 2) = ':';
  RunTicks(17);
  EXPECT_EQ(ScreenChar(37), ':');
  RunTicks(1);
  EXPECT_EQ(ScreenChar(37), ' ');
  RunTicks(18);
  EXPECT_EQ(ScreenChar(37), ':');
}

TEST_F(TickTest, ClockStaysOffTheScreenWhenNotShownAndRedrawsOnRequest) {
  core::StartClock(*p);
  p->ticks.ClockHours = 12;
  p->ticks.ClockMinutes = 34;
  const std::string before = ClockText();
  // 40 ticks take in two changes of the colon, at 18 and 36, but fall far short of a minute, so
  // the time is still 12:34 when the redraw is asked for.
  RunTicks(40);
  EXPECT_EQ(ClockText(), before);
  p->ticks.ClockShown = 0xFF;
  p->ticks.ClockRedraw = 0xFF;
  RunTicks(1);
  EXPECT_EQ(ScreenChar(35), '1');
  EXPECT_EQ(ScreenChar(36), '2');
  EXPECT_EQ(ScreenChar(38), '3');
  EXPECT_EQ(ScreenChar(39), '4');
  EXPECT_EQ(p->ticks.ClockRedraw, 0);
}

TEST_F(TickTest, RemovingTheHandlerGivesTheBiosVectorBack) {
  core::RemoveTickHandler(*p);
  EXPECT_EQ(t.m.vectors[0x08].fn, &pc::BiosTimerHandler);
}

}  // namespace
