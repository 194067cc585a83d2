// The keyboard hook: what is queued for the host, what reaches the BIOS, and the full queue.
#include "ui/keyboard_hook.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/core_fixture.h"

namespace {

using core_test::ProgramFixture;

// The constructor puts the hook in front of the BIOS keyboard handler, so each test starts with it
// installed. Press sends raw codes through the machine, after which Queued empties the program's
// own queue and BiosKeys the BIOS buffer. Comparing the two shows which codes went to the host, to
// the BIOS, or to both; since reading empties them, a later check sees new codes only.
struct HookTest : ProgramFixture, ::testing::Test {
  HookTest() { ui::InstallKeyboardHook(*p); }

  // Types raw scan codes and lets the machine deliver them.
  void Press(const std::vector<uint8_t>& codes) {
    for (uint8_t c : codes) t.m.keyboard.pending.push_back(c);
    // The limit of 8 turns keeps codes that are never taken from hanging the test.
    for (int i = 0; i < 8 && !t.m.keyboard.pending.empty(); ++i) pc::Idle(t.m);
    pc::Idle(t.m);
  }
  std::vector<uint8_t> Queued() {
    std::vector<uint8_t> out;
    uint8_t code;
    while (ui::TakeScanCode(*p, code)) out.push_back(code);
    return out;
  }
  std::vector<uint16_t> BiosKeys() {
    std::vector<uint16_t> out;
    uint16_t key;
    while (pc::KeyTest(t.m, key)) out.push_back(pc::KeyRead(t.m));
    return out;
  }
};

TEST_F(HookTest, EveryByteIsQueuedAndStillReachesTheBios) {
  // Bit 7 marks a release, so 0x9E lets go of 0x1E. Six bytes make two key words, scan code high
  // and character low: 0x1E61 is 'a', 0x4800 has no character.
  Press({0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8});  // 'a', then grey Up
  EXPECT_EQ(Queued(), (std::vector<uint8_t>{0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8}));
  EXPECT_EQ(BiosKeys(), (std::vector<uint16_t>{0x1E61, 0x4800}));
}

TEST_F(HookTest, CtrlAltDelIsSwallowedButDelAloneIsNot) {
  // Of the six codes only 0x53, the press of Del, disappears; its release 0xD3 is still queued.
  Press({0x1D, 0x38, 0x53, 0xD3, 0xB8, 0x9D});
  EXPECT_EQ(Queued(), (std::vector<uint8_t>{0x1D, 0x38, 0xD3, 0xB8, 0x9D}));
  Press({0x53, 0xD3});
  EXPECT_EQ(Queued(), (std::vector<uint8_t>{0x53, 0xD3}));
  EXPECT_EQ(BiosKeys().size(), 1u);  // Del alone
}

TEST_F(HookTest, CtrlNumLockIsQueuedButKeptFromTheBios) {
  const uint8_t num_lock_before = pc::ShiftState(t.m) & 0x20;
  Press({0x1D, 0x45, 0xC5, 0x9D});
  EXPECT_EQ(Queued(), (std::vector<uint8_t>{0x1D, 0x45, 0xC5, 0x9D}));
  EXPECT_EQ(pc::ShiftState(t.m) & 0x20, num_lock_before);
}

TEST_F(HookTest, NothingIsQueuedDuringAChatOrInTerminalMode) {
  // One flag is set at a time and cleared again, so each must stop the queueing by itself.
  for (uint8_t* flag : {&p->call.ChatState, &p->call.TerminalMode}) {
    *flag = 1;
    Press({0x1E, 0x9E});
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(BiosKeys(), (std::vector<uint16_t>{0x1E61}));
    *flag = 0;
  }
}

TEST_F(HookTest, SixteenthCodeIsDroppedWithTheErrorTone) {
  std::vector<uint8_t> codes;
  // The codes run from 0x82 to 0x91, all different, so the order can be checked too.
  for (uint8_t i = 0; i < 16; ++i) codes.push_back(uint8_t(0x80 | (0x02 + i)));  // break codes
  for (uint8_t c : codes) ui::QueueScanCode(*p, c);
  auto& tones = t.console().tones;
  ASSERT_EQ(tones.size(), 1u);
  // The divisor is a whole number: 1193182 / 500 gives 2386, and dividing back gives 500.
  EXPECT_EQ(tones[0].frequency_hz, 1193182u / (1193182u / 500u));
  // The first fifteen stay, in order; the one that found no room is lost.
  codes.pop_back();
  EXPECT_EQ(Queued(), codes);
}

TEST_F(HookTest, InstallAndRemoveAreIdempotent) {
  // This is the second install, after the constructor's. Saving the vector again would store the
  // hook as its own predecessor in place of the BIOS handler.
  ui::InstallKeyboardHook(*p);
  EXPECT_EQ(p->keyboard.saved_keyboard.fn, &pc::BiosKeyboardHandler);
  ui::RemoveKeyboardHook(*p);
  ui::RemoveKeyboardHook(*p);
  EXPECT_EQ(t.m.vectors[0x09].fn, &pc::BiosKeyboardHandler);
  EXPECT_EQ(p->keyboard.HookInstalled, 0);
}

}  // namespace
