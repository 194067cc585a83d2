// What the terminal sends, as curses reads it, becomes the keys of the PC keyboard.
#include "pc/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::CursesInput;
using pc::KeyName;
using pc::TypedKey;

// Feeds lists of curses reads through TranslateCursesInput and compares the keys that come out
// with the expected ones. Ch and Code build the reads, K and C build the expected keys, and
// Describe turns both key lists into text for the comparison. A table of named codes goes in
// beside the reads, for key codes whose numbers are known only at run time. ModifiersOfSuffix
// fills in the modifiers of that table's entry and is then tested by itself.
CursesInput Ch(uint32_t c) {
  return {false, c};
}
// The flag keeps key codes apart from characters, so the number alone does not say which key was
// read.
CursesInput Code(int code) {
  return {true, static_cast<uint32_t>(code)};
}

// An expected key known by name; its character stays unset.
TypedKey K(KeyName name, bool shift = false, bool ctrl = false, bool alt = false) {
  TypedKey key;
  key.name = name;
  key.shift = shift;
  key.ctrl = ctrl;
  key.alt = alt;
  return key;
}
// An expected key known by its character. There is no shift parameter because a typed capital is
// expected as the character itself, with the shift flag off.
TypedKey C(char ch, bool ctrl = false, bool alt = false) {
  TypedKey key;
  key.ch = ch;
  key.ctrl = ctrl;
  key.alt = alt;
  return key;
}

// Comparing text checks number, order and modifiers at once and makes a failure readable. A
// Ctrl-Left becomes its name's number, empty quotes and " C" in one pair of brackets.
std::string Describe(const std::vector<TypedKey>& keys) {
  std::string text;
  for (const TypedKey& k : keys) {
    text += "[" + std::to_string(static_cast<int>(k.name)) + " '" +
            (k.ch != 0 ? std::string(1, k.ch) : std::string()) + "'" + (k.shift ? " S" : "") +
            (k.ctrl ? " C" : "") + (k.alt ? " A" : "") + "]";
  }
  return text;
}

TEST(TerminalKeys, TranslatesWhatCursesReads) {
  constexpr int kCtrlLeftCode = 600;  // as curses might number kLFT5 at run time
  TypedKey ctrl_left = K(KeyName::kLeft);
  // Stops the test if suffix 5 is refused, since the table below would then hold a plain Left.
  ASSERT_TRUE(pc::ModifiersOfSuffix(5, ctrl_left));
  const std::vector<pc::NamedKeyCode> named = {{kCtrlLeftCode, ctrl_left}};

  struct Case {
    const char* what;
    std::vector<CursesInput> in;
    // Not one for one with the reads: an escape sequence shrinks to one key, and some reads give
    // none.
    std::vector<TypedKey> out;
  };
  // Function key numbers go in blocks of twelve: KEY_F(13) is Shift-F1, KEY_F(26) is 26 - 24 =
  // Ctrl-F2 and KEY_F(49) is 49 - 48 = Alt-F1. An Escape depends on what follows it: a letter,
  // digit or function key takes Alt, while Enter, another Escape or the end of the reads leaves it
  // a key of its own. Escape and [ or O may open a sequence, and become Alt-[ or Alt-O only when
  // none follows.
  const std::vector<Case> cases = {
      {"printable, upper case as typed",
       {Ch('a'), Ch('Z'), Ch(' '), Ch('~')},
       {C('a'), C('Z'), C(' '), C('~')}},
      {"enter, tab, backspace in all forms",
       {Ch('\r'), Ch('\n'), Ch('\t'), Ch(127), Ch(8), Code(KEY_BACKSPACE), Code(KEY_ENTER)},
       {K(KeyName::kEnter), K(KeyName::kEnter), K(KeyName::kTab), K(KeyName::kBackspace),
        K(KeyName::kBackspace), K(KeyName::kBackspace), K(KeyName::kEnter)}},
      {"ctrl letters and signal keys",
       {Ch(1), Ch(3), Ch(26), Ch(0x1C)},
       {C('a', true), C('c', true), C('z', true), C('\\', true)}},
      {"lone escape", {Ch(27)}, {K(KeyName::kEscape)}},
      {"escape then letter or digit is alt",
       {Ch(27), Ch('x'), Ch(27), Ch('1')},
       {C('x', false, true), C('1', false, true)}},
      {"escape escape", {Ch(27), Ch(27)}, {K(KeyName::kEscape), K(KeyName::kEscape)}},
      {"escape then enter stays two keys",
       {Ch(27), Ch('\r')},
       {K(KeyName::kEscape), K(KeyName::kEnter)}},
      {"escape then a function key is alt",
       {Ch(27), Code(KEY_F(4))},
       {K(KeyName::kF4, false, false, true)}},
      {"function keys and their modified numbers",
       {Code(KEY_F(1)), Code(KEY_F(12)), Code(KEY_F(13)), Code(KEY_F(26)), Code(KEY_F(49))},
       {K(KeyName::kF1), K(KeyName::kF12), K(KeyName::kF1, true), K(KeyName::kF2, false, true),
        K(KeyName::kF1, false, false, true)}},
      {"editing keys",
       {Code(KEY_UP), Code(KEY_DOWN), Code(KEY_LEFT), Code(KEY_RIGHT), Code(KEY_HOME),
        Code(KEY_END), Code(KEY_PPAGE), Code(KEY_NPAGE), Code(KEY_IC), Code(KEY_DC)},
       {K(KeyName::kUp), K(KeyName::kDown), K(KeyName::kLeft), K(KeyName::kRight),
        K(KeyName::kHome), K(KeyName::kEnd), K(KeyName::kPageUp), K(KeyName::kPageDown),
        K(KeyName::kInsert), K(KeyName::kDelete)}},
      {"shifted keys",
       {Code(KEY_BTAB), Code(KEY_SRIGHT), Code(KEY_SDC)},
       {K(KeyName::kTab, true), K(KeyName::kRight, true), K(KeyName::kDelete, true)}},
      {"named run-time code", {Code(kCtrlLeftCode)}, {K(KeyName::kLeft, false, true)}},
      {"sequences the description does not name",
       {Ch(27), Ch('['), Ch('1'), Ch(';'), Ch('5'), Ch('D'),   // Ctrl-Left
        Ch(27), Ch('['), Ch('1'), Ch(';'), Ch('2'), Ch('R'),   // Shift-F3
        Ch(27), Ch('['), Ch('5'), Ch(';'), Ch('3'), Ch('~'),   // Alt-PgUp
        Ch(27), Ch('['), Ch('2'), Ch('4'), Ch('~'),            // F12
        Ch(27), Ch('O'), Ch('P'), Ch(27),  Ch('['), Ch('Z')},  // F1, Shift-Tab
       {K(KeyName::kLeft, false, true), K(KeyName::kF3, true),
        K(KeyName::kPageUp, false, false, true), K(KeyName::kF12), K(KeyName::kF1),
        K(KeyName::kTab, true)}},
      {"unknown sequences are swallowed whole",
       {Ch(27), Ch('['), Ch('2'), Ch('0'), Ch('0'), Ch('~'), Ch(27), Ch('['), Ch('?'), Ch('1'),
        Ch('c'), Ch('x')},
       {C('x')}},
      {"alt-[ and alt-O with nothing or text after them",
       {Ch(27), Ch('['), Ch(27), Ch('O'), Ch(27), Ch('O'), Ch('x')},
       {C('[', false, true), C('O', false, true), C('O', false, true), C('x')}},
      {"no PC key: dropped, escape before it stays",
       {Ch(0xE9), Code(KEY_MOUSE), Ch(27), Code(KEY_MOUSE), Ch('q')},
       {K(KeyName::kEscape), C('q')}},
  };
  for (const Case& c : cases) {
    std::vector<TypedKey> keys;
    // All reads of a case go in with one call, so an Escape in last place has nothing after it and
    // must come out as the Escape key.
    pc::TranslateCursesInput(c.in, named, keys);
    EXPECT_EQ(Describe(keys), Describe(c.out)) << c.what;
  }
}

// The suffix is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4: 5 is 1 + 4, Ctrl alone, and 8 is 1 + 7,
// all three. 1 carries no modifier and 9 is past the largest sum, so both are refused.
TEST(TerminalKeys, ModifierSuffixes) {
  struct Case {
    int suffix;
    // Alt comes before Ctrl here, while K and C take Ctrl first.
    bool ok, shift, alt, ctrl;
  };
  const Case cases[] = {{1, false, false, false, false}, {2, true, true, false, false},
                        {3, true, false, true, false},   {5, true, false, false, true},
                        {8, true, true, true, true},     {9, false, false, false, false}};
  for (const Case& c : cases) {
    TypedKey key;
    EXPECT_EQ(pc::ModifiersOfSuffix(c.suffix, key), c.ok) << c.suffix;
    // For a refused suffix only the result is checked; the test says nothing about the key's
    // flags.
    if (!c.ok) continue;
    EXPECT_EQ(key.shift, c.shift) << c.suffix;
    EXPECT_EQ(key.alt, c.alt) << c.suffix;
    EXPECT_EQ(key.ctrl, c.ctrl) << c.suffix;
  }
}

}  // namespace
