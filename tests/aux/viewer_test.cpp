// The file viewer on the headless console: paging with PgDn, PgUp, Down and Up, form feeds,
// long lines, ANSI colour, Ctrl-Z, files larger than the transfer buffer, "File Not Found",
// the capture written before the buffer is taken, and the screen and terminal state left as
// they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_machine.h"
#include "viewer_fixture.h"

namespace {

using aux_test::Key;
using aux_test::Snapshot;
using aux_test::ViewerFixture;
using pc::KeyName;

// The viewer's text rows, both ends included: 22 - 3 + 1 = 20 lines to a page, the step by which
// PgDn and PgUp move the ranges expected below.
constexpr int kTop = 3, kBottom = 22;

std::string Numbered(int count, const char* eol) {
  std::string text;
  char line[16];
  for (int n = 1; n <= count; ++n) {
    std::snprintf(line, sizeof line, "line %03d", n);
    text += line;
    text += eol;
  }
  return text;
}

// The numbers of the lines shown on rows 3-22, 0 for a blank row.
std::vector<int> Shown(const Snapshot& s) {
  std::vector<int> numbers;
  for (int row = kTop; row <= kBottom; ++row) {
    const std::string text = s.Text(row);
    numbers.push_back(text.rfind("line ", 0) == 0 ? std::stoi(text.substr(5)) : 0);
  }
  return numbers;
}

// The list Shown should return, filled up with zeros to 20 entries to match its blank rows:
// Range(41, 45) is 41 to 45 and then fifteen zeros.
std::vector<int> Range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  while (numbers.size() < 20) numbers.push_back(0);
  return numbers;
}

TEST(FileViewer, PagesAndLinesMoveAsTheKeysSay) {
  // Text with and without carriage returns scrolls the same way.
  for (const char* eol : {"\r\n", "\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF lines" : "LF lines");
    ViewerFixture f;
    f.WriteFile("LINES.TXT", Numbered(45, eol));
    struct Step {
      KeyName key;
      int first, last;  // the lines on rows 3-22 after the key
      const char* what;
    };
    // The steps run in one viewing, so a row starts from the page the row before it left, and
    // adding or moving one changes what the later rows must expect.
    const Step steps[] = {
        {KeyName::kPageUp, 1, 20, "PgUp on the first page redraws it"},
        {KeyName::kUp, 1, 20, "Up on the first page does nothing"},
        {KeyName::kPageDown, 21, 40, "PgDn shows the next 20 lines"},
        {KeyName::kPageDown, 41, 45, "the last page"},
        {KeyName::kPageDown, 41, 45, "PgDn at the end changes nothing"},
        {KeyName::kPageUp, 21, 40, "PgUp goes back one page"},
        {KeyName::kDown, 22, 41, "Down scrolls one line"},
        {KeyName::kDown, 23, 42, "and another"},
        {KeyName::kUp, 22, 41, "Up after Down goes back a page from the bottom line"},
        {KeyName::kUp, 21, 40, "Up goes back one line"},
        {KeyName::kPageUp, 1, 20, "PgUp back to the start"},
    };
    std::vector<pc::TypedKey> keys;
    for (const Step& step : steps) keys.push_back(Key(step.key));
    keys.push_back(Key(KeyName::kEscape));
    const auto& shots = f.View("LINES.TXT", keys);
    // Eleven steps give 13 snapshots: the prompt, the first page and one after each step. Esc adds
    // none, as the program does not wait for a key again. Step k is therefore checked in shots[k +
    // 2].
    ASSERT_EQ(shots.size(), std::size(steps) + 2);
    EXPECT_EQ(Shown(shots[1]), Range(1, 20)) << "the first page";
    for (size_t k = 0; k < std::size(steps); ++k) {
      EXPECT_EQ(Shown(shots[k + 2]), Range(steps[k].first, steps[k].last)) << steps[k].what;
    }
  }
}

TEST(FileViewer, AFileLargerThanTheBufferPagesBothWays) {
  ViewerFixture f;
  f.WriteFile("BIG.TXT", Numbered(400, "\r\n"));  // 4000 bytes: two blocks of the buffer
  std::vector<pc::TypedKey> keys(12, Key(KeyName::kPageDown));
  keys.insert(keys.end(), 12, Key(KeyName::kPageUp));
  keys.push_back(Key(KeyName::kEscape));
  const auto& shots = f.View("BIG.TXT", keys);
  // 24 paging keys and the two snapshots before them make 26. The first page is shots[1], so
  // shots[13] follows the last PgDn and shots[25] the last PgUp.
  ASSERT_EQ(shots.size(), 26u);
  EXPECT_EQ(Shown(shots[13]), Range(241, 260)) << "twelve pages on";
  EXPECT_EQ(Shown(shots[25]), Range(1, 20)) << "and all the way back";
}

TEST(FileViewer, FormFeedsLongLinesColourAndCtrlZ) {
  // 23 characters too many for the 77 columns of a row. A viewer that wrapped would show them on
  // row 4 in place of "next".
  const std::string long_line(100, 'x');
  const std::string full_page = Numbered(20, "\r\n");
  struct Case {
    const char* what;
    std::string text;
    std::vector<KeyName> keys;
    std::vector<std::string> rows;  // rows 3, 4, ... after the keys
  };
  // A closing "" in `rows` checks that the row after the text is blank. The Ctrl-Z text is split
  // into two literals because a hex escape takes in every hex digit that follows: in one literal,
  // \x1a would swallow the "af" of "after".
  const Case cases[] = {
      {"a form feed ends the page; PgDn shows what follows",
       "one\r\ntwo\r\n\fthree\r\n",
       {KeyName::kPageDown},
       {"three", ""}},
      {"before the form feed", "one\r\ntwo\r\n\fthree\r\n", {}, {"one", "two", ""}},
      {"a form feed after a full page gives no empty page",
       full_page + "\fafter\r\n",
       {KeyName::kPageDown},
       {"after", ""}},
      {"a long line is cut at column 78; the next starts normally",
       long_line + "\r\nnext\r\n",
       {},
       {long_line.substr(0, 77), "next"}},
      {"a Ctrl-Z ends the text",
       "before\x1a"
       "after\r\nmore\r\n",
       {KeyName::kPageDown},
       {"before", ""}},
      {"ANSI sequences are carried out, not shown",
       "plain \x1b[1;31mred\x1b[0m back\r\n",
       {},
       {"plain red back"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerFixture f;
    f.WriteFile("CASE.TXT", c.text);
    std::vector<pc::TypedKey> keys;
    for (KeyName k : c.keys) keys.push_back(Key(k));
    keys.push_back(Key(KeyName::kEscape));
    const auto& shots = f.View("CASE.TXT", keys);
    ASSERT_EQ(shots.size(), c.keys.size() + 2);
    const Snapshot& s = shots.back();
    for (size_t k = 0; k < c.rows.size(); ++k) EXPECT_EQ(s.Text(kTop + int(k)), c.rows[k]);
    // The frame stays whole: the right border of every text row is the window's.
    for (int row = kTop; row <= kBottom; ++row) EXPECT_EQ(uint8_t(s.Row(row)[79]), 0xBA);
  }
}

TEST(FileViewer, ColourAppliesToTheCharactersAfterIt) {
  ViewerFixture f;
  f.WriteFile("ANSI.TXT", "plain \x1b[1;31mred\x1b[0m back\r\n\x1b[44mblue\r\n");
  const auto& shots = f.View("ANSI.TXT", {Key(KeyName::kEscape)});
  ASSERT_EQ(shots.size(), 2u);
  const Snapshot& s = shots[1];
  EXPECT_EQ(s.Text(kTop), "plain red back");
  // Text begins at column 2, so "plain " covers 2-7, "red" 8-10, and "back" starts at 12. An
  // attribute's low four bits are the foreground, 8 meaning bright, and the next three the
  // background. The PC numbers red 4 and blue 1, the reverse of ANSI: bright red is 8 + 4 = 0x0C,
  // and blue behind colour 7 is 0x17.
  EXPECT_EQ(s.Attr(kTop, 2), 0x07) << "plain text";
  EXPECT_EQ(s.Attr(kTop, 8), 0x0C) << "bright red";
  EXPECT_EQ(s.Attr(kTop, 12), 0x07) << "after the reset";
  EXPECT_EQ(s.Attr(kTop + 1, 2), 0x17) << "a blue background";
}

TEST(FileViewer, AnEraseClearsOnlyTheInsideOfTheWindow) {
  ViewerFixture f;
  // "gone" lands on row 3 and its CR LF moves the output to row 4 before the erase, so row 3 must
  // come out blank and "after" must stand on row 4.
  f.WriteFile("ERASE.TXT", "gone\r\n\x1b[2Jafter");
  const auto& shots = f.View("ERASE.TXT", {Key(KeyName::kEscape)});
  ASSERT_EQ(shots.size(), 2u);
  const Snapshot& s = shots[1];
  EXPECT_EQ(s.Text(kTop), "");
  EXPECT_EQ(s.Text(kTop + 1), "after") << "the output position stays where it was";
  EXPECT_NE(s.Row(2).find(" View "), std::string::npos) << s.Row(2);
  for (int row = kTop; row <= kBottom; ++row) {
    EXPECT_EQ(uint8_t(s.Row(row)[0]), 0xBA);
    EXPECT_EQ(uint8_t(s.Row(row)[79]), 0xBA);
  }
  EXPECT_EQ(s.Row(1), shots[0].Row(1)) << "the row above the window";
}

TEST(FileViewer, TheScreenAndTheTerminalAreAsTheyWere) {
  ViewerFixture f;
  // A file that ends inside a colour sequence.
  f.WriteFile("OPEN.TXT", "text \x1b[3");
  f.p.terminal.TermAttr = 0x1E;
  f.p.screen.OutputAttr = 0x30;
  const Snapshot before = f.Screen();
  (void)f.View("OPEN.TXT", {Key(KeyName::kEscape)});
  EXPECT_EQ(f.Screen().cells, before.cells);
  EXPECT_EQ(f.p.terminal.ansi.EscPending, 0) << "the open sequence stays with the viewer";
  EXPECT_FALSE(f.p.terminal.ansi.viewer_active);
  EXPECT_EQ(f.p.terminal.TermAttr, 0x1E);
  EXPECT_EQ(f.p.screen.OutputAttr, 0x30);
}

TEST(FileViewer, AMissingFileGetsTheErrorWindowAndItsTones) {
  ViewerFixture f;
  const Snapshot before = f.Screen();
  const auto& shots = f.View("NOSUCH.TXT", {Key(KeyName::kEnter)});
  ASSERT_GE(shots.size(), 2u);
  EXPECT_NE(shots[1].Row(10).find("File Not Found"), std::string::npos) << shots[1].Row(10);
  const auto& tones = f.t.console().tones;
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].frequency_hz, 1000u);
  EXPECT_EQ(tones[1].frequency_hz, 300u);
  EXPECT_GT(tones[1].duration_us, tones[0].duration_us);
  EXPECT_EQ(f.Screen().cells, before.cells);
}

TEST(FileViewer, EscAtThePromptShowsNothing) {
  ViewerFixture f;
  f.WriteFile("A.TXT", "text\r\n");
  const Snapshot before = f.Screen();
  // View would type a name and Enter, so the script is set directly. In a new fixture next_key is
  // still 0.
  f.script = {Key(KeyName::kEscape)};
  EXPECT_TRUE(aux::ViewFile(f.p));
  EXPECT_EQ(f.Screen().cells, before.cells);
  EXPECT_TRUE(f.t.console().tones.empty());
}

TEST(FileViewer, TheCaptureIsWrittenBeforeTheBufferIsTaken) {
  ViewerFixture f;
  f.WriteFile("KVW.SAV", "");
  f.WriteFile("A.TXT", "the viewed text\r\n");
  f.p.terminal.CaptureOn = 0xFF;
  const std::string held = "captured bytes";
  // Fourteen bytes wait in the buffer that the viewer also needs, with CaptureFill as their count.
  // If the file were read first, its text would overwrite them before they reached KVW.SAV.
  std::copy(held.begin(), held.end(), f.p.terminal.transfer.TransferBuffer.begin());
  f.p.terminal.CaptureFill = uint16_t(held.size());
  const auto& shots = f.View("A.TXT", {Key(KeyName::kEscape)});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[1].Text(kTop), "the viewed text");
  std::ifstream in(std::filesystem::path(f.t.dir) / "KVW.SAV", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), held);
  EXPECT_EQ(f.p.terminal.CaptureFill, 0);
  EXPECT_EQ(f.p.terminal.CaptureOn, 0xFF);
}

}  // namespace
