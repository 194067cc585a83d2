// The bell modes, the speaker tone and the tick delay.
#include "ui/bell.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "screen_fixture.h"

namespace screen_test {
namespace {

// The pitch the speaker really plays for a requested frequency: the 8253 divides its clock
// by a whole divisor.
uint32_t Played(uint32_t frequency_hz) {
  // Both divisions truncate, as the timer's whole divisor forces: 2000 Hz gives divisor 596, which
  // plays at 2001 Hz, while 1000 Hz gives 1193 and comes back as 1000. A frequency of 0, or one
  // above 1193182, would divide by zero here.
  return 1193182 / (1193182 / frequency_hz);
}

using Tones = std::vector<std::pair<uint32_t, uint32_t>>;  // {hz, microseconds}

Tones Heard(ScreenFixture& f) {
  Tones heard;
  // Tones are kept in the order they were played, so comparing two lists also checks the order.
  for (const pc::ToneRecord& t : f.t.console().tones)
    heard.emplace_back(t.frequency_hz, t.duration_us);
  return heard;
}

void SetMode(ScreenFixture& f, uint8_t mode) {
  // Stores the byte directly and makes no sound, so a test can also plant a value outside 0 to 3.
  f.p->config.block2[ui::kBellModeOffset] = mode;
}

TEST(Bell, RingBellSoundsAsTheModeSays) {
  struct Case {
    uint8_t stored;
    Tones tones;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {1, {{Played(200), 20000}}},
      {2, {{Played(1000), 75000}}},
      {3, {{Played(2000), 50000}, {Played(1000), 75000}}},
      {7, {{Played(1000), 75000}}},  // out of range reads as 2
  };
  for (const Case& c : cases) {
    ScreenFixture f;
    SetMode(f, c.stored);
    ui::RingBell(*f.p);
    EXPECT_EQ(Heard(f), c.tones) << "mode " << int(c.stored);
    // Bits 0 and 1 of port 61h gate timer 2 and connect the speaker, so both must be clear once
    // the ring is over.
    EXPECT_EQ(f.t.m.pit2.port61 & 0x03, 0) << "speaker left on in mode " << int(c.stored);
  }
}

TEST(Bell, ErrorToneOnlyInModesTwoAndThreeToneAlways) {
  for (uint8_t mode = 0; mode < 4; ++mode) {
    ScreenFixture f;
    SetMode(f, mode);
    const uint64_t start_clocks = pc::NowClocks(f.t.m.clock);
    ui::ErrorTone(*f.p, 500, 100);
    ui::BarBell(*f.p);
    // In modes 0 and 1 both calls must return at once: no tone, no clock time spent and the
    // timer's divisor still 0.
    if (mode < 2) {
      EXPECT_TRUE(Heard(f).empty()) << "mode " << int(mode);
      EXPECT_EQ(pc::NowClocks(f.t.m.clock), start_clocks) << "mode " << int(mode) << " waited";
      EXPECT_EQ(f.t.m.pit2.divisor, 0) << "mode " << int(mode) << " touched the timer";
    } else {
      // ErrorTone takes hertz and milliseconds, so 500 and 100 are recorded as 100000
      // microseconds; BarBell adds its own 200 Hz for 200000.
      EXPECT_EQ(Heard(f), (Tones{{Played(500), 100000}, {Played(200), 200000}})) << int(mode);
    }
    // Empties the record so that the next check sees only what Tone plays, whatever the mode.
    f.t.console().tones.clear();
    ui::Tone(*f.p, 440, 10);
    EXPECT_EQ(Heard(f), (Tones{{Played(440), 10000}})) << "mode " << int(mode);
    EXPECT_EQ(f.t.m.pit2.divisor, 1193182 / 440);
    // Control byte 0xB6 selects channel 2, low byte then high byte, square wave, binary counting.
    EXPECT_EQ(f.t.m.pit2.mode_byte, 0xB6);
    EXPECT_TRUE(f.t.m.interrupts_enabled);
  }
}

TEST(Bell, ToneLeavesTheOtherBitsOfPort61) {
  ScreenFixture f;
  // Bit 7 lies outside the two speaker bits, so it shows whether Tone writes back what it found.
  pc::Out(f.t.m, 0x61, 0x80);
  ui::Tone(*f.p, 1000, 1);
  EXPECT_EQ(f.t.m.pit2.port61, 0x80);
}

TEST(Bell, NextBellModeCyclesRingsAndShowsItsSymbol) {
  struct Case {
    uint8_t from, to;
    uint8_t symbol;
    size_t tones;
  };
  // A stored 9 reads as 2 and therefore steps to 3. The tone counts are those of the mode arrived
  // at, not the one left.
  const std::vector<Case> cases = {
      {3, 0, 'M', 0}, {0, 1, 0xF9, 1}, {1, 2, 0x0D, 1}, {2, 3, 0x0E, 2}, {9, 3, 0x0E, 2}};
  for (const Case& c : cases) {
    ScreenFixture f;
    SetMode(f, c.from);
    *ui::ScreenCell(*f.p, 41 * 2 + 1) = 0x70;
    EXPECT_TRUE(ui::NextBellMode(*f.p));
    EXPECT_EQ(f.p->config.block2[ui::kBellModeOffset], c.to) << "from " << int(c.from);
    EXPECT_EQ(ui::BellMode(*f.p), c.to);
    EXPECT_EQ(uint8_t(f.Row(0)[41]), c.symbol) << "from " << int(c.from);
    EXPECT_EQ(f.Attr(0, 41), 0x70) << "the symbol changes the character only";
    EXPECT_EQ(Heard(f).size(), c.tones) << "from " << int(c.from);
  }
}

TEST(TickDelay, WaitsTheCountAcrossTheWrapOfTheLowWord) {
  struct Case {
    uint16_t start_low;
    uint16_t ticks;
  };
  // 0xFFFE plus 5 passes 0xFFFF and leaves 3 in the low word, where a plain 16-bit "reached the
  // target" comparison would go wrong.
  const std::vector<Case> cases = {
      {0x1000, 1}, {0x1000, 18}, {0xFFFE, 5}, {0xFFF0, 0x20}, {0x7FF0, 0x40}};
  for (const Case& c : cases) {
    ScreenFixture f;
    pc::PokeWord(f.t.m, pc::kBiosDataSegment, pc::kBdaTickCount, c.start_low);
    const uint32_t before = pc::BiosTickCount(f.t.m);
    ui::TickDelay(*f.p, c.ticks);
    const uint32_t waited = pc::BiosTickCount(f.t.m) - before;
    EXPECT_GE(waited, c.ticks) << std::hex << c.start_low << " + " << c.ticks;
    // One tick more is allowed, since a wait can begin partway through a tick.
    EXPECT_LE(waited, c.ticks + 1u) << std::hex << c.start_low << " + " << c.ticks;
  }
  ScreenFixture f;
  const uint64_t before = f.t.m.ticks_delivered;
  ui::TickDelay(*f.p, 0);
  // A count of 0 must return without a single tick going by.
  EXPECT_EQ(f.t.m.ticks_delivered, before);
}

}  // namespace
}  // namespace screen_test
