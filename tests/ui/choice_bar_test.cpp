// Choice bars: where the headers put them, how they draw, the keys that move and choose, and
// nested bars.
#include "ui/choice_bar.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "menu_fixture.h"

namespace {

using pc::KeyName;
using ui_test::Char;
using ui_test::Named;
using ui_test::UiFixture;

constexpr int kRanRow = 5;  // test operations write what they ran on this row

// Leaves a trace on the screen that the tests read back: the text from column 0, one blank, then
// the argument as a single digit, so "2400" with 2 reads "2400 2". The first ten cells are blanked
// beforehand, or a shorter text would leave the tail of an earlier one. Column 70 gets F or - for
// whether the Esc footer was up at the moment the operation ran, which cannot be seen after the
// bar returns. The argument must be 0 to 9.
void WriteRan(core::Program& p, const char* text, int argument) {
  for (uint16_t column = 0; column < 10; ++column)
    *ui::ScreenCell(p, kRanRow * 160 + column * 2) = ' ';
  uint16_t offset = kRanRow * 160;
  for (const char* ch = text; *ch != 0; ++ch, offset += 2)
    *ui::ScreenCell(p, offset) = uint8_t(*ch);
  *ui::ScreenCell(p, offset + 2) = uint8_t('0' + argument);
  *ui::ScreenCell(p, kRanRow * 160 + 140) =
      ui::Window(p, ui::WindowId::EscFooterWindow).shown() ? 'F' : '-';
}
// Returning true ends the bar that ran the item.
bool EndOp(core::Program& p, const char* text, int argument) {
  WriteRan(p, text, argument);
  return true;
}
// Returning false keeps the bar open, so it goes on reading keys after the operation.
bool StayOp(core::Program& p, const char* text, int argument) {
  WriteRan(p, text, argument);
  return false;
}
// Returns false like StayOp, but the flag it sets closes this bar and the one enclosing it.
bool CloseChainOp(core::Program& p, const char* text, int argument) {
  WriteRan(p, text, argument);
  p.bars.BarCloseChain = 0xFF;
  return false;
}

// Each argument equals the item's index, so the trace shows that the text and the argument came
// from the same item. "1200" stands before "19200", which is why the key 1 finds the former.
constexpr std::array<ui::ChoiceBarItem, 6> kBaudItems = {{{"300", EndOp, 0},
                                                          {"1200", EndOp, 1},
                                                          {"2400", EndOp, 2},
                                                          {"9600", EndOp, 3},
                                                          {"19200", EndOp, 4},
                                                          {"AUTO", EndOp, 5}}};
// The capital, wherever it stands in the word, is the letter that chooses the item: V for driVe, H
// for cHdir and L for deL, which leaves D to Dir and C to Copy.
constexpr std::array<ui::ChoiceBarItem, 8> kFileManagerItems = {{{"Copy", EndOp, 0},
                                                                 {"Dir", EndOp, 1},
                                                                 {"driVe", EndOp, 2},
                                                                 {"cHdir", EndOp, 3},
                                                                 {"Type", EndOp, 4},
                                                                 {"Mkdir", EndOp, 5},
                                                                 {"deL", EndOp, 6},
                                                                 {"Ren", EndOp, 7}}};
constexpr std::array<ui::ChoiceBarItem, 4> kDirectoryItems = {
    {{"Call", EndOp, 0}, {"Edit", StayOp, 1}, {"Add", EndOp, 2}, {"Delete", EndOp, 3}}};

// Eight cells hold the longest trace these callers expect, "19200 4", with one blank to spare.
std::string Ran(UiFixture& f) {
  return f.Text(kRanRow, 0, 8);
}

TEST(ChoiceBar, HeadersPutEveryBarWhereItsLineIs) {
  struct Row {
    const char* bar;
    const ui::ChoiceBarHeader& header;
    int row, first_column, clear_first, clear_last;
    uint8_t attr;
  };
  const Row rows[] = {
      {"directory commands", ui::kDirectoryCommandsBar, 22, 30, 2, 75, 0x07},
      {"entry fields", ui::kEntryFieldsBar, 22, 9, 2, 75, 0x07},
      {"connection type", ui::kConnectionTypeBar, 22, 35, 2, 75, 0x07},
      {"carrier", ui::kCarrierBar, 22, 27, 2, 75, 0x07},
      {"line settings", ui::kLineSettingsBar, 22, 25, 2, 75, 0x07},
      {"baud", ui::kBaudBar, 22, 27, 2, 75, 0x07},
      {"parity", ui::kParityBar, 22, 27, 2, 75, 0x07},
      {"word length", ui::kWordLengthBar, 22, 34, 2, 75, 0x07},
      {"stop bits", ui::kStopBitsBar, 22, 37, 2, 75, 0x07},
      {"carrier list editing", ui::kCarrierListEditingBar, 17, 27, 21, 55, 0x07},
      {"receive options", ui::kReceiveOptionsBar, 14, 24, 13, 66, 0x07},
      {"capture, new file", ui::kCaptureNewFileBar, 12, 29, 17, 58, 0x07},
      {"capture, file exists", ui::kCaptureFileExistsBar, 12, 27, 21, 62, 0x07},
      {"file-manager commands", ui::kFileManagerCommandsBar, 21, 17, 11, 71, 0x30},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bar);
    // Offsets count bytes in a screen of 160 bytes a row and two a cell, so the quotient is the
    // row and the remainder is twice the column.
    const uint16_t p_offset = ui::BarItemOffset(row.header);
    EXPECT_EQ(p_offset / 160, row.row);
    EXPECT_EQ(p_offset % 160, row.first_column * 2);
    const uint16_t clear = ui::BarClearOffset(row.header);
    EXPECT_EQ(clear / 160, row.row);
    EXPECT_EQ(clear % 160, row.clear_first * 2);
    // Both clear columns are inclusive: 2 to 75 makes 74 cells.
    EXPECT_EQ(ui::BarClearCells(row.header), row.clear_last - row.clear_first + 1);
    EXPECT_EQ(row.header.attr, row.attr);
  }
  // One header's raw fields, which tie in with its row in the table: 376 is two rows of 160 plus
  // 56 bytes, so base row 20 leads to row 22. Going back 56 bytes from column 30, at byte 60,
  // lands on byte 4, which is column 2.
  const ui::ChoiceBarHeader& d = ui::kDirectoryCommandsBar;
  EXPECT_EQ(d.base_row, 20);
  EXPECT_EQ(d.width, 78);
  EXPECT_EQ(d.item_offset, 376);
  EXPECT_EQ(d.clear_back_off, 56);
}

TEST(ChoiceBar, DrawsItsLineAndClearsOnlyItsStretch) {
  for (const bool no_clear : {false, true}) {
    SCOPED_TRACE(no_clear ? "label kept" : "line cleared");
    UiFixture f;
    // Fills the whole row with x, so any cell the bar does not write stays visible.
    for (int column = 0; column < 80; ++column)
      *ui::ScreenCell(f.p, uint16_t(22 * 160 + column * 2)) = 'x';
    // The flag holds for one drawing only. The bar must put it back to 0 itself, or the next bar
    // would skip its clearing too.
    f.p.bars.BarNoClearOnce = no_clear ? 0xFF : 0x00;
    ui::ChoiceBarRecord bar{&ui::kDirectoryCommandsBar, 1, kDirectoryItems};
    f.Type({Named(KeyName::kEscape)});
    const ui::ChoiceBarResult result = ui::ChoiceBar(f.p, bar);
    EXPECT_EQ(result.key, 0x1B);
    EXPECT_FALSE(result.left_up_down);
    EXPECT_EQ(f.p.bars.BarNoClearOnce, 0);
    const std::string line = f.Row(22);
    const std::string cleared = no_clear ? std::string(74, 'x') : std::string(74, ' ');
    // Two cells on the left and four on the right lie outside the stretch of 74, which makes up
    // the 80 columns.
    std::string expected = "xx" + cleared + "xxxx";
    // Items stand two cells apart: Call fills 30 to 33 and Edit starts at 36. When the line is not
    // cleared, the x in the gaps must survive, as only the labels are written.
    expected.replace(30, 4, "Call");
    expected.replace(36, 4, "Edit");
    expected.replace(42, 3, "Add");
    expected.replace(47, 6, "Delete");
    EXPECT_EQ(line, expected);
    EXPECT_EQ(f.Attr(22, 30), 0x07);
    // Edit is item 1, the one selected, so its cells 36 to 39 are inverted while its neighbours
    // keep the header's 0x07.
    EXPECT_EQ(f.Attr(22, 36), 0x70);
    EXPECT_EQ(f.Attr(22, 39), 0x70);
    EXPECT_EQ(f.Attr(22, 42), 0x07);
    EXPECT_EQ(Ran(f), std::string(8, ' ')) << "Esc runs nothing";
  }
}

// A digit before the first capital rules an item out for letters, not for digits.
constexpr std::array<ui::ChoiceBarItem, 2> kDigitFirstItems = {
    {{"9Xtra", EndOp, 0}, {"Xmodem", EndOp, 1}}};

TEST(ChoiceBar, LettersAndDigitsChooseByTheMatchingRule) {
  enum Bar { kBaud, kFileManager, kDigitFirst };
  struct Row {
    Bar bar;
    pc::TypedKey key;
    const char* ran;  // text and argument the operation got; empty when nothing ran
    uint8_t selected;
    size_t bells;
  };
  // Letters match in either case, and only against an item's first capital: c chooses Copy and not
  // cHdir. Digits match the first character, and the first match wins, so 1 gives 1200. In the
  // digit-first bar, x passes over 9Xtra and takes Xmodem, yet 9 still takes 9Xtra. A key that
  // matches nothing rings once and moves nothing.
  const Row rows[] = {
      {kBaud, Char('2'), "2400 2", 2, 0},
      {kBaud, Char('a'), "AUTO 5", 5, 0},
      {kBaud, Char('A'), "AUTO 5", 5, 0},
      {kBaud, Char('1'), "1200 1", 1, 0},
      {kBaud, Char('9'), "9600 3", 3, 0},
      {kBaud, Char('5'), "", 0, 1},
      {kFileManager, Char('v'), "driVe 2", 2, 0},
      {kFileManager, Char('h'), "cHdir 3", 3, 0},
      {kFileManager, Char('c'), "Copy 0", 0, 0},
      {kFileManager, Char('l'), "deL 6", 6, 0},
      {kFileManager, Char('R'), "Ren 7", 7, 0},
      {kFileManager, Char('x'), "", 0, 1},
      {kFileManager, Named(KeyName::kF1), "", 0, 1},
      {kDigitFirst, Char('x'), "Xmodem 1", 1, 0},
      {kDigitFirst, Char('9'), "9Xtra 0", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "bar " << int(row.bar) << " key '" << row.key.ch << "' " << int(row.key.name));
    UiFixture f;
    ui::ChoiceBarRecord bar{&ui::kBaudBar, 0, kBaudItems};
    if (row.bar == kFileManager) bar = {&ui::kFileManagerCommandsBar, 0, kFileManagerItems};
    if (row.bar == kDigitFirst) bar = {&ui::kReceiveOptionsBar, 0, kDigitFirstItems};
    f.Type({row.key});
    const bool runs = row.ran[0] != 0;
    // A key that runs nothing leaves the bar waiting, so Esc is queued to end it.
    if (!runs) f.Type({Named(KeyName::kEscape)});
    const ui::ChoiceBarResult result = ui::ChoiceBar(f.p, bar);
    // Choosing by letter or digit reports 0x0D, just as if Enter had been pressed on the item.
    EXPECT_EQ(result.key, runs ? 0x0D : 0x1B);
    EXPECT_EQ(bar.selected, row.selected);
    std::string ran = row.ran;
    // Padded to the ten cells WriteRan blanks, so leftover characters would show up. An empty
    // trace means ten spaces.
    ran.resize(10, ' ');
    EXPECT_EQ(f.Text(kRanRow, 0, 10), ran);
    // 200 Hz is the pitch of BarBell, so this counts refused keys.
    EXPECT_EQ(f.TonesAt(200), row.bells);
    EXPECT_FALSE(f.KeyWaiting());
  }
}

TEST(ChoiceBar, MovingWrapsAndNineteenTwoHundredIsReachedOnlyByMoving) {
  struct Row {
    uint8_t start;
    std::vector<pc::TypedKey> keys;
    const char* ran;
  };
  // With six items, Right or Space from 5 wraps to 0, and Left from 0 wraps to 5. The last row
  // goes 0, 5, 4 and so reaches 19200, which no key chooses directly because 1200 answers to the
  // same digit.
  const Row rows[] = {
      {5, {Named(KeyName::kLeft), Named(KeyName::kEnter)}, "19200 4"},
      {5, {Char(' '), Named(KeyName::kEnter)}, "300 0"},
      {5, {Named(KeyName::kRight), Named(KeyName::kRight), Named(KeyName::kEnter)}, "1200 1"},
      {0, {Named(KeyName::kLeft), Named(KeyName::kLeft), Named(KeyName::kEnter)}, "19200 4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ran);
    UiFixture f;
    ui::ChoiceBarRecord bar{&ui::kBaudBar, row.start, kBaudItems};
    for (const pc::TypedKey& key : row.keys) f.Type({key});
    EXPECT_EQ(ui::ChoiceBar(f.p, bar).key, 0x0D);
    std::string ran = row.ran;
    ran.resize(8, ' ');
    EXPECT_EQ(Ran(f), ran);
    EXPECT_EQ(f.Tones(), 0u);
  }
}

TEST(ChoiceBar, UpAndDownLeaveOnlyTheOutermostBar) {
  for (const KeyName key : {KeyName::kUp, KeyName::kDown}) {
    UiFixture f;
    ui::ChoiceBarRecord bar{&ui::kDirectoryCommandsBar, 2, kDirectoryItems};
    // Arbitrary values that the bar must restore on leaving, although it draws through the same
    // output state.
    f.p.screen.OutputOffset = 500;
    f.p.screen.OutputAttr = 0x1E;
    f.Type({Named(key)});
    const ui::ChoiceBarResult result = ui::ChoiceBar(f.p, bar);
    EXPECT_TRUE(result.left_up_down);
    // 0x48 and 0x50 are the scan codes of Up and Down; the caller needs them to tell which way to
    // go, as left_up_down is the same for both.
    EXPECT_EQ(result.scan, key == KeyName::kUp ? 0x48 : 0x50);
    EXPECT_EQ(bar.selected, 2);
    EXPECT_EQ(f.p.bars.BarDepth, 0);
    EXPECT_EQ(f.p.screen.OutputOffset, 500);
    EXPECT_EQ(f.p.screen.OutputAttr, 0x1E);
  }
}

constexpr std::array<ui::ChoiceBarItem, 2> kNestedItems = {
    {{"One", EndOp, 1}, {"Two", CloseChainOp, 2}}};
// The 0 given to RunNestedBar is the slot of the nested bar to open, the same slot the test fills
// with SetNestedBar.
constexpr std::array<ui::ChoiceBarItem, 3> kOuterItems = {
    {{"Go", EndOp, 0}, {"Settings", ui::RunNestedBar, 0}, {"Edit", StayOp, 3}}};

TEST(ChoiceBar, NestedBars) {
  struct Row {
    const char* what;
    std::vector<pc::TypedKey> keys;
    uint8_t key;  // how the outer bar ended; 0 when left with Up
    const char* ran;
    size_t bells;
  };
  // In the first row s opens the inner bar, where Up only rings; Esc then closes that bar alone,
  // and the second Up leaves the outer one. In the second, One ends the inner bar and the outer
  // one waits until Esc. In the last, Edit stays open, and Go then overwrites its trace.
  const Row rows[] = {
      {"Up rings inside, Esc goes back out, Up leaves",
       {Char('s'), Named(KeyName::kUp), Named(KeyName::kEscape), Named(KeyName::kUp)},
       0,
       "",
       1},
      {"an item that ends its bar returns to the enclosing one",
       {Char('s'), Char('o'), Named(KeyName::kEscape)},
       0x1B,
       "One 1",
       0},
      {"the close chain ends both bars", {Char('s'), Char('t')}, 0x0D, "Two 2", 0},
      {"an item that keeps its bar redraws it", {Char('e'), Char('g')}, 0x0D, "Go 0", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    UiFixture f;
    ui::ChoiceBarRecord outer{&ui::kEntryFieldsBar, 0, kOuterItems};
    ui::ChoiceBarRecord inner{&ui::kConnectionTypeBar, 0, kNestedItems};
    // The slot has to be filled before the outer bar runs, since Settings looks the inner record
    // up by number.
    ASSERT_TRUE(ui::SetNestedBar(f.p, 0, inner));
    // Slots run from 0 to kMaxNestedBars - 1, so the first number past the end is refused.
    EXPECT_FALSE(ui::SetNestedBar(f.p, ui::kMaxNestedBars, inner));
    for (const pc::TypedKey& key : row.keys) f.Type({key});
    const ui::ChoiceBarResult result = ui::ChoiceBar(f.p, outer);
    EXPECT_EQ(result.key, row.key);
    EXPECT_EQ(result.left_up_down, row.key == 0);
    std::string ran = row.ran;
    ran.resize(8, ' ');
    EXPECT_EQ(Ran(f), ran);
    EXPECT_EQ(f.TonesAt(200), row.bells);
    // Every way out must bring the depth back to 0, or the next outermost bar would be taken for a
    // nested one and Up and Down would ring in it.
    EXPECT_EQ(f.p.bars.BarDepth, 0);
    EXPECT_FALSE(f.KeyWaiting());
  }
}

TEST(ChoiceBar, TheFileManagerShowsTheEscFooterDuringAnOperation) {
  for (const bool open : {false, true}) {
    UiFixture f;
    f.p.bars.FileManagerOpen = open ? 0xFF : 0x00;
    ui::ChoiceBarRecord bar{&ui::kFileManagerCommandsBar, 0, kFileManagerItems};
    // D is the capital of Dir alone; driVe and deL answer to V and L.
    f.Type({Char('d')});
    EXPECT_EQ(ui::ChoiceBar(f.p, bar).key, 0x0D);
    // The mark was written while the operation ran, so F proves that the footer was up then. The
    // next check shows that it is gone once the bar returns.
    EXPECT_EQ(f.Text(kRanRow, 70, 1), open ? "F" : "-");
    EXPECT_FALSE(ui::Window(f.p, ui::WindowId::EscFooterWindow).shown());
  }
}

}  // namespace
