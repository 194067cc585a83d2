// The field editor's key rules, as a table: each row edits a field with a few keys and checks
// the caller's buffer, the cells of the field and the bells.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "menu_fixture.h"
#include "ui/editor.h"

namespace {

using pc::KeyName;
using ui_test::Char;
using ui_test::Ctrl;
using ui_test::Named;
using ui_test::UiFixture;

constexpr int kRow = 10, kColumn = 5;
// Differs from both the screen's 0x07 and the highlight's 0x70, so a cell's attribute tells which
// of the three painted it.
constexpr uint8_t kFieldAttr = 0x30;

// The two results differ only after Esc: the field still shows what was typed, while the caller's
// buffer keeps the offered text.
struct Row {
  const char* what;
  const char* offered;
  int max_length;
  std::vector<pc::TypedKey> keys;
  bool cancelled;
  const char* buffer_after;  // the caller's buffer when the edit ends
  const char* field_after;   // the characters of the field's cells
  size_t bells;
};

pc::TypedKey Enter() {
  return Named(KeyName::kEnter);
}

TEST(EditorKeys, KeyRules) {
  // A first typed character replaces the offered text, but a cursor key or Ins before it keeps the
  // text for editing. Tab is ignored without a bell and does not count as touching the text, so
  // the x after it still replaces. In "full field still edits", d is refused with a bell at length
  // 3, Backspace makes "ab" and Z then fits. In "Right at end" the refused Right leaves the cursor
  // at 2, so Left puts the dash between a and b.
  const Row rows[] = {
      {"first character replaces", "abc", 10, {Char('x'), Enter()}, false, "x", "x", 0},
      {"Right keeps",
       "abc",
       10,
       {Named(KeyName::kRight), Char('x'), Enter()},
       false,
       "axbc",
       "axbc",
       0},
      {"Home keeps",
       "abc",
       10,
       {Named(KeyName::kHome), Char('x'), Enter()},
       false,
       "xabc",
       "xabc",
       0},
      {"End keeps",
       "abc",
       10,
       {Named(KeyName::kEnd), Char('x'), Enter()},
       false,
       "abcx",
       "abcx",
       0},
      {"Ins keeps",
       "abc",
       10,
       {Named(KeyName::kInsert), Char('x'), Enter()},
       false,
       "xabc",
       "xabc",
       0},
      {"max length 3",
       "",
       3,
       {Char('a'), Char('b'), Char('c'), Char('d'), Enter()},
       false,
       "abc",
       "abc",
       1},
      {"full field still edits",
       "abc",
       3,
       {Named(KeyName::kEnd), Char('d'), Named(KeyName::kBackspace), Char('Z'), Enter()},
       false,
       "abZ",
       "abZ",
       1},
      {"Backspace at 0", "abc", 10, {Named(KeyName::kBackspace), Enter()}, false, "abc", "abc", 1},
      {"Backspace",
       "abc",
       10,
       {Named(KeyName::kEnd), Named(KeyName::kBackspace), Enter()},
       false,
       "ab",
       "ab",
       0},
      {"Del at end",
       "abc",
       10,
       {Named(KeyName::kEnd), Named(KeyName::kDelete), Enter()},
       false,
       "abc",
       "abc",
       1},
      {"Del",
       "abc",
       10,
       {Named(KeyName::kRight), Named(KeyName::kDelete), Enter()},
       false,
       "ac",
       "ac",
       0},
      {"Left at 0", "abc", 10, {Named(KeyName::kLeft), Enter()}, false, "abc", "abc", 1},
      {"Right at end",
       "ab",
       10,
       {Named(KeyName::kEnd), Named(KeyName::kRight), Named(KeyName::kLeft), Char('-'), Enter()},
       false,
       "a-b",
       "a-b",
       1},
      {"Ctrl-End cuts",
       "abcdef",
       10,
       {Named(KeyName::kRight), Named(KeyName::kRight), Ctrl(KeyName::kEnd), Enter()},
       false,
       "ab",
       "ab",
       0},
      {"Ctrl-End at end",
       "abc",
       10,
       {Named(KeyName::kEnd), Ctrl(KeyName::kEnd), Enter()},
       false,
       "abc",
       "abc",
       1},
      {"Ctrl-Home empties",
       "abc",
       10,
       {Named(KeyName::kEnd), Ctrl(KeyName::kHome), Char('z'), Enter()},
       false,
       "z",
       "z",
       0},
      {"control characters ignored",
       "abc",
       10,
       {Named(KeyName::kTab), Char('x'), Enter()},
       false,
       "x",
       "x",
       0},
      {"other extended keys ring",
       "abc",
       10,
       {Named(KeyName::kF3), Named(KeyName::kUp), Enter()},
       false,
       "abc",
       "abc",
       2},
      {"no case change", "", 10, {Char('A'), Char('b'), Enter()}, false, "Ab", "Ab", 0},
      {"Esc leaves the buffer",
       "abc",
       10,
       {Char('x'), Named(KeyName::kEscape)},
       true,
       "abc",
       "x",
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    UiFixture f;
    char buffer[16] = {};
    std::strcpy(buffer, row.offered);
    // Fills everything behind the terminator with #, so that zeros found there later must come
    // from the editor. For "abc" that is bytes 4 to 15.
    std::memset(buffer + std::strlen(row.offered) + 1, '#',
                sizeof buffer - std::strlen(row.offered) - 1);
    for (const pc::TypedKey& key : row.keys) f.Type({key});
    // Not the offset expected at the end, so the check below cannot pass by the editor leaving it
    // alone.
    f.p.screen.OutputOffset = 1234;
    f.p.screen.OutputAttr = 0x4E;
    EXPECT_EQ(ui::EditFieldAt(f.p, kRow, kColumn, buffer, row.max_length, kFieldAttr),
              row.cancelled);
    EXPECT_FALSE(f.KeyWaiting()) << "every key was read";
    EXPECT_STREQ(buffer, row.buffer_after);
    if (!row.cancelled) {
      // Starts at the end of the text and stops before max_length: "x" in a field of 10 checks
      // bytes 1 to 9, and a full field checks none. Esc is left out because the buffer must then
      // stay as offered.
      for (int i = int(std::strlen(row.buffer_after)); i < row.max_length; ++i) {
        EXPECT_EQ(buffer[i], 0) << "Enter zero-fills the caller's field at " << i;
      }
    }
    std::string field(row.field_after);
    // Cells behind the text must be blank up to the field's full width.
    field.resize(size_t(row.max_length), ' ');
    EXPECT_EQ(f.Text(kRow, kColumn, row.max_length), field);
    for (int i = 0; i < row.max_length; ++i) {
      EXPECT_EQ(f.Attr(kRow, kColumn + i), kFieldAttr) << "cell " << i;
    }
    EXPECT_EQ(f.Attr(kRow, kColumn + row.max_length), 0x07) << "nothing painted past the field";
    EXPECT_EQ(f.TonesAt(1000), row.bells);
    // Together with the count at 1000 Hz, this rules out a tone of any other pitch.
    EXPECT_EQ(f.Tones(), row.bells);
    // The output position ends at the field's first cell, 10 * 160 + 5 * 2 = 1610, wherever the
    // cursor was, while the attribute goes back to the caller's.
    EXPECT_EQ(f.p.screen.OutputOffset, kRow * 160 + kColumn * 2);
    EXPECT_EQ(f.p.screen.OutputAttr, 0x4E);
  }
}

TEST(EditorKeys, OfferedTextIsHighlightedUntilTouched) {
  UiFixture f;
  char buffer[8] = "abc";
  std::vector<uint8_t> attrs_while_waiting;
  bool sampled = false;
  // Sample the field while the editor waits for its first key, then give it one.
  auto watchdog = f.t.m.idle_hook;
  // The editor does not return until a key ends the edit, so the look at the screen has to happen
  // inside the idle hook. It captures by reference, which holds because the edit finishes before
  // these locals go away.
  f.t.m.idle_hook = [&](pc::Machine& m) {
    // The hook can run many times during one wait; the flag keeps it to one sample and one Esc.
    if (!sampled) {
      sampled = true;
      for (int i = 0; i < 5; ++i) attrs_while_waiting.push_back(f.Attr(kRow, kColumn + i));
      test_support::Type(m, Named(KeyName::kEscape));
    }
    // The hook that was there before is still called each time, so replacing it does not switch
    // off its own work.
    watchdog(m);
  };
  EXPECT_TRUE(ui::EditFieldAt(f.p, kRow, kColumn, buffer, 5, kFieldAttr));
  ASSERT_EQ(attrs_while_waiting.size(), 5u);
  // All five cells are inverted, including the two blanks behind "abc".
  for (uint8_t attr : attrs_while_waiting) EXPECT_EQ(attr, 0x70);
  EXPECT_EQ(f.Text(kRow, kColumn, 5), "abc  ");
}

}  // namespace
