// The keyboard: scan codes from the typed keys, the BIOS's translation into key words and
// shift state, its 15-key buffer, and the controller holding a paste back.
#include <gtest/gtest.h>

#include <vector>

#include "support/test_machine.h"

namespace {

using test_support::TestPc;

// Lets the machine take every pending scan code, then reads the BIOS buffer empty.
std::vector<uint16_t> Deliver(pc::Machine& m, const std::vector<uint8_t>& codes) {
  // Codes are added to the machine's queue and its shift and lock state is kept, so calls on the
  // same machine build on each other.
  m.keyboard.pending.insert(m.keyboard.pending.end(), codes.begin(), codes.end());
  // The limit turns a queue that never drains into a failed comparison instead of an endless loop.
  for (int i = 0; i < 200 && !m.keyboard.pending.empty(); ++i) pc::Idle(m);
  pc::Idle(m);
  std::vector<uint16_t> keys;
  uint16_t key = 0;
  while (pc::KeyTest(m, key)) keys.push_back(pc::KeyRead(m));
  return keys;
}

// The next key from the BIOS, waiting a while for it; 0 when none comes (instead of hanging).
uint16_t NextKey(pc::Machine& m) {
  uint16_t key = 0;
  for (int i = 0; i < 100; ++i) {
    // Testing first matters because a read on an empty buffer would wait for a key. Idling in
    // between lets the controller hand over more codes.
    if (pc::KeyTest(m, key)) return pc::KeyRead(m);
    pc::Idle(m);
  }
  return 0;
}

TEST(BiosKeyboard, TranslatesScanCodesAsAUsPcBiosDoes) {
  struct Row {
    const char* name;
    std::vector<uint8_t> codes;
    std::vector<uint16_t> keys;
  };
  // A break code is the make code plus 0x80, so 0x1E is released by 0x9E. A key word has the scan
  // code in the high byte and the character in the low one: 0x1E61 is 'a'. Alt combinations and
  // the function and cursor keys have character 0, and some get a different high byte, as Alt-1
  // does with 0x78.
  const Row rows[] = {
      {"a", {0x1E, 0x9E}, {0x1E61}},
      {"Shift-a", {0x2A, 0x1E, 0x9E, 0xAA}, {0x1E41}},
      {"right Shift-1", {0x36, 0x02, 0x82, 0xB6}, {0x0221}},
      {"Ctrl-a", {0x1D, 0x1E, 0x9E, 0x9D}, {0x1E01}},
      {"Ctrl-z", {0x1D, 0x2C, 0xAC, 0x9D}, {0x2C1A}},
      {"Alt-a", {0x38, 0x1E, 0x9E, 0xB8}, {0x1E00}},
      {"Ctrl-Alt-a is Alt-a", {0x1D, 0x38, 0x1E, 0x9E, 0xB8, 0x9D}, {0x1E00}},
      {"Alt-1, Alt-=", {0x38, 0x02, 0x82, 0x0D, 0x8D, 0xB8}, {0x7800, 0x8300}},
      {"Caps a, Caps Shift-a", {0x3A, 0xBA, 0x1E, 0x9E, 0x2A, 0x1E, 0x9E, 0xAA}, {0x1E41, 0x1E61}},
      {"Caps leaves digits", {0x3A, 0xBA, 0x02, 0x82}, {0x0231}},
      {"F1 F10 F11 F12",
       {0x3B, 0xBB, 0x44, 0xC4, 0x57, 0xD7, 0x58, 0xD8},
       {0x3B00, 0x4400, 0x8500, 0x8600}},
      {"Shift-F1, Shift-F10", {0x2A, 0x3B, 0xBB, 0x44, 0xC4, 0xAA}, {0x5400, 0x5D00}},
      {"Ctrl-F1, Ctrl-F10", {0x1D, 0x3B, 0xBB, 0x44, 0xC4, 0x9D}, {0x5E00, 0x6700}},
      {"Alt-F1, Alt-F10", {0x38, 0x3B, 0xBB, 0x44, 0xC4, 0xB8}, {0x6800, 0x7100}},
      {"Enter Esc Backspace Tab",
       {0x1C, 0x9C, 0x01, 0x81, 0x0E, 0x8E, 0x0F, 0x8F},
       {0x1C0D, 0x011B, 0x0E08, 0x0F09}},
      {"Shift-Tab", {0x2A, 0x0F, 0x8F, 0xAA}, {0x0F00}},
      {"grey Up and keypad Up", {0xE0, 0x48, 0xE0, 0xC8, 0x48, 0xC8}, {0x4800, 0x4800}},
      {"grey cursor keys",
       {0xE0, 0x47, 0xE0, 0x4F, 0xE0, 0x49, 0xE0, 0x51, 0xE0, 0x52, 0xE0, 0x53},
       {0x4700, 0x4F00, 0x4900, 0x5100, 0x5200, 0x5300}},
      {"Num Lock: keypad digits, grey keys stay",
       {0x45, 0xC5, 0x48, 0xC8, 0x53, 0xD3, 0xE0, 0x48, 0xE0, 0xC8},
       {0x4838, 0x532E, 0x4800}},
      {"Num Lock and Shift: cursor again", {0x45, 0xC5, 0x2A, 0x4B, 0xCB, 0xAA}, {0x4B00}},
      {"Ctrl cursor keys",
       {0x1D, 0xE0, 0x4B, 0xE0, 0x4D, 0xE0, 0x4F, 0xE0, 0x51, 0xE0, 0x47, 0xE0, 0x49, 0x9D},
       {0x7300, 0x7400, 0x7500, 0x7600, 0x7700, 0x8400}},
      {"Ctrl keypad Left without E0", {0x1D, 0x4B, 0xCB, 0x9D}, {0x7300}},
      {"Ctrl-Alt-Del does nothing", {0x1D, 0x38, 0x53, 0xD3, 0xB8, 0x9D}, {}},
      {"Del alone", {0x53, 0xD3}, {0x5300}},
      {"Pause gives nothing and leaves no Ctrl",
       {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E, 0x9E},
       {0x1E61}},
      {"fake shifts around grey keys",
       {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA, 0x1E, 0x9E},
       {0x4800, 0x1E61}},
      {"keypad Enter and /", {0xE0, 0x1C, 0xE0, 0x9C, 0xE0, 0x35, 0xE0, 0xB5}, {0x1C0D, 0x352F}},
  };
  for (const Row& row : rows) {
    // A new machine for each row, since Caps Lock or Num Lock left on by one row would change the
    // keys of the next.
    TestPc t;
    EXPECT_EQ(Deliver(t.m, row.codes), row.keys) << row.name;
  }
}

TEST(BiosKeyboard, KeepsShiftAndLockState) {
  struct Row {
    std::vector<uint8_t> codes;
    uint8_t shift_state;
  };
  // One machine serves all the rows, so each expected value includes what earlier rows left held
  // or locked. Reordering them breaks the test.
  TestPc t;
  // Bits from the lowest: Right Shift, Left Shift, Ctrl, Alt, Scroll Lock, Num Lock, Caps Lock,
  // Insert. The locks outlast their release: Caps gives 0x40, Num and Scroll make it 0x70, Caps
  // again leaves 0x30, and Insert adds 0x80 for 0xB0.
  for (const Row& row : {Row{{0x2A}, 0x02}, Row{{0x36}, 0x03}, Row{{0x1D}, 0x07}, Row{{0x38}, 0x0F},
                         Row{{0xAA, 0xB6, 0x9D, 0xB8}, 0x00}, Row{{0xE0, 0x1D, 0xE0, 0x38}, 0x0C},
                         Row{{0xE0, 0x9D, 0xE0, 0xB8}, 0x00},
                         Row{{0x3A, 0x3A, 0xBA}, 0x40},  // held down: toggles once
                         Row{{0x45, 0xC5, 0x46, 0xC6}, 0x70}, Row{{0x3A, 0xBA}, 0x30},
                         Row{{0xE0, 0x52, 0xE0, 0xD2}, 0xB0}}) {
    (void)Deliver(t.m, row.codes);
    EXPECT_EQ(pc::ShiftState(t.m), row.shift_state) << "after code " << int(row.codes[0]);
  }
}

TEST(BiosKeyboard, FullBufferBeepsAndDropsTheSixteenthKey) {
  TestPc t;
  pc::Regs regs;
  // q w e r t y u i o p a s d f g h, as the IRQ1 handler sees them
  for (uint8_t make : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                       0x21, 0x22, 0x23}) {
    // Loading the data byte and calling the handler directly goes around the controller, which
    // would hold codes back before the buffer could overflow.
    t.m.keyboard.data = make;
    pc::BiosKeyboardHandler(nullptr, t.m, regs);
  }
  // Exactly one tone: the first fifteen keys fit and only the sixteenth beeps.
  ASSERT_EQ(t.console().tones.size(), 1u);
  std::vector<uint16_t> keys;
  uint16_t key = 0;
  while (pc::KeyTest(t.m, key)) keys.push_back(pc::KeyRead(t.m));
  ASSERT_EQ(keys.size(), 15u);
  EXPECT_EQ(keys.front(), 0x1071);
  EXPECT_EQ(keys.back(), 0x2267);  // g, not the dropped h
}

TEST(BiosKeyboard, CtrlBreakCallsInt1BAndGivesNoKey) {
  // Ctrl with the Scroll Lock code, first plain and then with the E0 prefix. Both must count as
  // Break.
  for (const std::vector<uint8_t>& codes :
       {std::vector<uint8_t>{0x1D, 0x46, 0xC6, 0x9D},
        std::vector<uint8_t>{0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}}) {
    TestPc t;
    int breaks = 0;
    t.m.vectors[0x1B] =
        pc::Vector{[](void* c, pc::Machine&, pc::Regs&) { ++*static_cast<int*>(c); }, &breaks};
    EXPECT_TRUE(Deliver(t.m, codes).empty());
    // Once for the whole press and release; the break code must not call the vector again.
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(pc::ShiftState(t.m), 0) << "Scroll Lock is not toggled by Ctrl-Break";
  }
}

TEST(KeyboardController, HoldsAPasteBackWhileTheBiosBufferIsNearlyFull) {
  TestPc t;
  test_support::TypeText(t.m, "abcdefghijklmnopqrst");
  // Nothing reads the BIOS buffer here. The 20 letters are 40 make and break codes, and at one
  // code per Idle 100 rounds would take them all if the controller did not hold some back.
  for (int i = 0; i < 100; ++i) pc::Idle(t.m);
  EXPECT_FALSE(t.m.keyboard.pending.empty());
  std::string typed;
  // Each key read makes room, and the Idle calls inside NextKey then let the rest of the paste
  // through in order.
  for (int i = 0; i < 20; ++i) typed += char(NextKey(t.m) & 0xFF);
  EXPECT_EQ(typed, "abcdefghijklmnopqrst");
  EXPECT_TRUE(t.console().tones.empty()) << "no key was dropped";
}

TEST(KeyboardController, PortSixtyKeepsItsByteUntilTheNextOneIsLoaded) {
  TestPc t;
  std::vector<uint8_t> seen;
  t.m.vectors[0x09] = pc::Vector{[](void* c, pc::Machine& m, pc::Regs&) {
                                   auto& s = *static_cast<std::vector<uint8_t>*>(c);
                                   s.push_back(pc::In(m, 0x60));
                                   s.push_back(pc::In(m, 0x60));  // a chained handler reads again
                                   // Without this EOI the keyboard line would stay in service and
                                   // the second Idle could not deliver the break code.
                                   pc::Out(m, 0x20, 0x20);
                                 },
                                 &seen};
  t.m.keyboard.pending = {0x1E, 0x9E};
  pc::Idle(t.m);
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x1E, 0x1E})) << "one code per Idle";
  pc::Idle(t.m);
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x1E, 0x1E, 0x9E, 0x9E}));
}

TEST(Keys, ScanCodesOfNamedKeysAndModifiers) {
  using pc::KeyName;
  struct Row {
    pc::TypedKey key;
    std::vector<uint8_t> codes;
  };
  // After the name and character come the Shift, Ctrl and Alt flags. Modifiers are pressed before
  // the key and released after it in reverse order: Ctrl-Alt-x is 1D 38 2D AD B8 9D. A character
  // such as 'A' or '?' brings its own Shift without the flag.
  const Row rows[] = {
      {{KeyName::kNone, 'a'}, {0x1E, 0x9E}},
      {{KeyName::kNone, 'A'}, {0x2A, 0x1E, 0x9E, 0xAA}},
      {{KeyName::kNone, '?'}, {0x2A, 0x35, 0xB5, 0xAA}},
      {{KeyName::kNone, 'x', false, true, true}, {0x1D, 0x38, 0x2D, 0xAD, 0xB8, 0x9D}},
      {{KeyName::kUp}, {0xE0, 0x48, 0xE0, 0xC8}},
      {{KeyName::kDelete, 0, false, true, true}, {0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D}},
      {{KeyName::kF10, 0, true}, {0x2A, 0x44, 0xC4, 0xAA}},
      {{KeyName::kF11}, {0x57, 0xD7}},
      {{KeyName::kF12, 0, false, false, true}, {0x38, 0x58, 0xD8, 0xB8}},
      {{KeyName::kEscape}, {0x01, 0x81}},
  };
  for (const Row& row : rows) {
    // Codes are appended to what the vector already holds, so each row starts with an empty one.
    std::vector<uint8_t> codes;
    EXPECT_TRUE(pc::AppendScanCodes(row.key, codes));
    EXPECT_EQ(codes, row.codes) << "key " << int(row.key.name) << " '" << row.key.ch << "'";
  }
  // Shared by the three refused keys, so the final check shows that a refusal leaves no partial
  // sequence behind, not even a modifier.
  std::vector<uint8_t> codes;
  EXPECT_FALSE(pc::AppendScanCodes({KeyName::kNone, '\n'}, codes));
  EXPECT_FALSE(pc::AppendScanCodes({KeyName::kNone, '\0'}, codes));
  EXPECT_FALSE(pc::AppendScanCodes({KeyName(200)}, codes));
  EXPECT_TRUE(codes.empty());
}

// Every printable character typed on the keyboard comes out of the BIOS as itself.
TEST(Keys, EveryPrintableCharacterSurvivesKeyboardAndBios) {
  // The same machine for all characters, so a Shift left held by one would spoil those after it.
  TestPc t;
  for (int ch = 0x20; ch < 0x7F; ++ch) {
    test_support::Type(t.m, pc::TypedKey{pc::KeyName::kNone, char(ch)});
    // Only the character byte is compared; the scan code in the high byte differs from key to key.
    EXPECT_EQ(NextKey(t.m) & 0xFF, ch) << "character " << char(ch);
  }
  while (!t.m.keyboard.pending.empty()) pc::Idle(t.m);
  // The last character, '~', needs Shift, and its key word arrives before the release codes are
  // taken. The queue has to be drained first for the state to read 0.
  EXPECT_EQ(pc::ShiftState(t.m), 0);
}

}  // namespace
