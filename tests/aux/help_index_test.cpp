// The help file's index into the Help pull-down: titles, hot letters, the height and the
// bottom border; no file, a short header, no topics, an index that ends early, more than twelve
// topics; paging inside a topic; the help file we ship.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_machine.h"
#include "viewer_fixture.h"

namespace {

using aux_test::Key;
using aux_test::ViewerFixture;
using pc::KeyName;

struct TopicSource {
  std::string title;
  std::string text;
};

// Appends four bytes with the lowest first: 300, or 0x12C, becomes 2C 01 00 00.
void PutLong(std::string& out, uint32_t value) {
  for (int k = 0; k < 4; ++k) out += char((value >> (8 * k)) & 0xFF);
}

// A help file as the program reads it: the header with `declared` topics, the index, then each
// text behind its 01h mark and ended by 1Ah.
std::string HelpFile(const std::vector<TopicSource>& topics, int declared = -1) {
  // The header is 22 bytes: six of signature, one of topic count and fifteen zeros. A negative
  // `declared` means the real number of topics.
  std::string header = "KVWHLP";
  header += char(declared < 0 ? int(topics.size()) : declared);
  header += std::string(15, '\0');
  size_t index_bytes = 0;
  // An index entry is the title, its NUL and a four-byte offset, hence the 5 added to each title.
  for (const TopicSource& t : topics) index_bytes += t.title.size() + 5;
  std::string index, texts;
  // `at` is the file position of the current topic's 01h mark. The index must be measured
  // beforehand, since the first mark comes directly after it.
  uint32_t at = uint32_t(header.size() + index_bytes);
  for (const TopicSource& t : topics) {
    index += t.title;
    index += '\0';
    // The stored offset skips the mark and points at the first text byte. For a single topic named
    // "Topic" the mark is at 22 + 10 = 32 and the index says 33.
    PutLong(index, at + 1);
    texts += '\x01' + t.text + '\x1a';
    // The 2 covers the mark before the text and the 1Ah after it.
    at += uint32_t(t.text.size() + 2);
  }
  return header + index + texts;
}

// A ViewerFixture whose KVW.hlp holds `bytes` (none when `bytes` is null), loaded at the
// help loader's place in start-up.
struct HelpFixture : ViewerFixture {
  explicit HelpFixture(const std::string* bytes)
      : ViewerFixture([bytes](ViewerFixture& f) {
          // This runs inside the base class's constructor, so the file must be written before
          // LoadHelpIndex looks for it.
          if (bytes != nullptr) f.WriteFile("KVW.hlp", *bytes);
          aux::LoadHelpIndex(f.p);
        }) {}

  ui::PopupWindow Menu() { return ui::Window(p, ui::WindowId::HelpMenuWindow); }
  std::string MenuRow(int row) {
    std::string text;
    ui::PopupWindow w = Menu();
    for (int column = 0; column < w.width(); ++column) text += char(*w.cell(row, column));
    return text;
  }
  // The text shown on screen row 3 after topic `index` is opened and `keys` pressed.
  std::vector<std::string> TopLines(int index, std::vector<pc::TypedKey> keys) {
    // Shots and the key position carry over between calls, so both are reset before another topic
    // is opened.
    shots.clear();
    next_key = 0;
    script = keys;
    // The closing Escape makes the viewer return. One screen is captured for each key, this one
    // included, so the result has one line more than `keys`.
    script.push_back(Key(KeyName::kEscape));
    (void)p.menus.help.items[size_t(index)].op(p);
    std::vector<std::string> lines;
    for (const auto& s : shots) lines.push_back(s.Text(3));
    return lines;
  }
};

const std::string kBottomBorder = "\xC8" + std::string(28, '\xCD') + "\xBC";

TEST(HelpIndex, TopicsBecomeRowsAndItems) {
  // The hot letter is the first capital in a title. "Bad" and "Code" are separate literals because
  // C is a hex digit and would otherwise be taken into the \x02 escape.
  const std::string file = HelpFile({{"About this", "about text\r\n"},
                                     {"no capital here", "second\r\n"},
                                     {std::string("Bad\x02"
                                                  "Code"),
                                      "third\r\n"},
                                     {std::string(40, 'L'), "fourth\r\n"}});
  HelpFixture f(&file);
  ui::PopupWindow w = f.Menu();
  // Four topic rows and two borders.
  ASSERT_EQ(w.height(), 6);
  EXPECT_EQ(f.MenuRow(1), "\xBA About this                 \xBA") << "the template's text is gone";
  EXPECT_EQ(f.MenuRow(2), "\xBA no capital here            \xBA");
  EXPECT_EQ(f.MenuRow(3), "\xBA Bad Code                   \xBA") << "02h would break the template";
  // A row is 30 cells wide. With two borders and the leading blank, 27 cells are left for a title,
  // so 13 of the 40 letters are dropped.
  EXPECT_EQ(f.MenuRow(4), "\xBA " + std::string(27, 'L') + "\xBA") << "the border stays";
  EXPECT_EQ(f.MenuRow(5), kBottomBorder);
  const ui::MenuItemTable& table = f.p.menus.help;
  ASSERT_EQ(table.count, 4);
  EXPECT_EQ(table.items[0].key, 'A');
  EXPECT_EQ(table.items[1].key, 0) << "no letter A-Z in the title";
  EXPECT_EQ(table.items[2].key, 'B');
  EXPECT_EQ(table.items[3].key, 'L');
  EXPECT_EQ(f.TopLines(1, {}), std::vector<std::string>{"second"});
  EXPECT_EQ(f.TopLines(3, {}), std::vector<std::string>{"fourth"});
  EXPECT_TRUE(f.p.viewer.help_open) << "kept open for the whole run";
  aux::CloseHelpFile(f.p);
  EXPECT_FALSE(f.p.viewer.help_open);
  // Closing the same handle again must fail, which shows that DOS released it and that more than
  // the flag was cleared.
  EXPECT_EQ(pc::DosClose(f.t.m, f.p.viewer.HelpHandle), pc::dos_error::kInvalidHandle);
}

TEST(HelpIndex, WithoutUsableHelpTheTemplateItemStays) {
  // 21 bytes is one short of the complete header.
  const std::string short_header = HelpFile({{"Topic", "text"}}).substr(0, 21);
  // 25 bytes are the header and the three letters "Top", so not even one entry is complete.
  std::string first_title_cut = HelpFile({{"Topic", "text"}}).substr(0, 25);
  const struct {
    const char* what;
    const std::string* file;
  } cases[] = {{"no help file", nullptr},
               {"a header of 21 bytes", &short_header},
               {"an index that ends inside its first entry", &first_title_cut}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HelpFixture f(c.file);
    // The untouched template has twelve rows between its two borders.
    EXPECT_EQ(f.Menu().height(), 14);
    EXPECT_EQ(f.MenuRow(1).substr(0, 19), "\xBA No Help Available");
    ASSERT_EQ(f.p.menus.help.count, 1);
    EXPECT_EQ(f.p.menus.help.items[0].key, 'N');
    EXPECT_FALSE(f.p.viewer.help_open);
    // Its operation does nothing while there is no help: no window, no bell.
    const auto before = f.Screen().cells;
    EXPECT_TRUE(f.p.menus.help.items[0].op(f.p));
    EXPECT_EQ(f.Screen().cells, before);
    EXPECT_TRUE(f.t.console().tones.empty());
  }
}

TEST(HelpIndex, NoTopicsLeaveAnEmptyPullDown) {
  const std::string file = HelpFile({}, 0);
  HelpFixture f(&file);
  // Only the two borders remain. A valid file with no topics empties the menu, whereas an unusable
  // file keeps the "No Help Available" item.
  EXPECT_EQ(f.Menu().height(), 2);
  EXPECT_EQ(f.MenuRow(1), kBottomBorder);
  EXPECT_EQ(f.p.menus.help.count, 0);
  EXPECT_FALSE(f.p.viewer.help_open) << "the file is closed";
}

TEST(HelpIndex, AnIndexThatEndsEarlyKeepsTheCompleteEntries) {
  const std::string whole = HelpFile({{"First", "one\r\n"}, {"Second", "two\r\n"}, {"Third", "3"}});
  // The second entry starts at byte 32. The cases below cut the file at 35, after "Sec", and at
  // 41, after "Second", its NUL and two of the four offset bytes.
  const size_t second_entry = 22 + 6 + 4;  // header, "First" with its NUL, its offset
  const struct {
    const char* what;
    size_t keep_bytes;
  } cases[] = {{"inside the second title", second_entry + 3},
               {"inside the second offset", second_entry + 7 + 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = whole.substr(0, c.keep_bytes);
    HelpFixture f(&file);
    ASSERT_EQ(f.p.menus.help.count, 1);
    // One complete topic between two borders; the partial entry leaves no trace.
    EXPECT_EQ(f.Menu().height(), 3);
    EXPECT_EQ(f.MenuRow(1).substr(0, 8), "\xBA First ");
    EXPECT_EQ(f.MenuRow(2), kBottomBorder);
    // The first topic's text lies past the end of this file: the viewer shows nothing.
    EXPECT_EQ(f.TopLines(0, {Key(KeyName::kPageDown)}), (std::vector<std::string>{"", ""}));
  }
}

TEST(HelpIndex, MoreThanTwelveTopicsShowTheFirstTwelve) {
  std::vector<TopicSource> topics;
  for (int k = 0; k < 15; ++k) {
    topics.push_back(
        {"Topic " + std::string(1, char('A' + k)), "text " + std::to_string(k) + "\r\n"});
  }
  const std::string file = HelpFile(topics);
  HelpFixture f(&file);
  ASSERT_EQ(f.p.menus.help.count, 12);
  EXPECT_EQ(f.Menu().height(), 14);
  EXPECT_EQ(f.MenuRow(12).substr(0, 10), "\xBA Topic L ");
  EXPECT_EQ(f.MenuRow(13), kBottomBorder);
  // Index 11 is the last topic shown, and its operation must open text 11 although three more
  // entries follow it in the file.
  EXPECT_EQ(f.TopLines(11, {}), std::vector<std::string>{"text 11"});
  size_t index_end = 22;
  for (const TopicSource& t : topics) index_end += t.title.size() + 5;
  // Each of the fifteen titles has seven characters, so the index ends at 22 + 15 * 12 = 202. The
  // three topics left out of the menu still have to be counted.
  EXPECT_EQ(f.p.viewer.help_text_start, index_end) << "the text area starts after the whole index";
}

TEST(HelpIndex, PagingBackStopsAtTheTopicsMark) {
  std::string first;
  for (int n = 1; n <= 30; ++n) first += "first " + std::to_string(n) + "\r\n";
  const std::string file = HelpFile({{"One", first}, {"Two", "second 1\r\nsecond 2\r\n"}});
  HelpFixture f(&file);
  // Paging and stepping back must stop at this topic's start, although the first topic's text lies
  // just before it in the file. Down doesn't move either, since both lines already fit on the
  // screen.
  EXPECT_EQ(f.TopLines(1, {Key(KeyName::kPageUp), Key(KeyName::kUp), Key(KeyName::kDown),
                           Key(KeyName::kUp)}),
            (std::vector<std::string>{"second 1", "second 1", "second 1", "second 1", "second 1"}));
  // Forward, the first topic ends at its Ctrl-Z and never shows the second.
  const auto lines = f.TopLines(0, {Key(KeyName::kPageDown), Key(KeyName::kPageDown),
                                    Key(KeyName::kPageUp), Key(KeyName::kPageUp)});
  EXPECT_EQ(lines,
            (std::vector<std::string>{"first 1", "first 21", "first 21", "first 1", "first 1"}));
  // Shot 2 was taken after the second Page Down. Row 3 holds "first 21", so "first 30" falls on
  // row 12 and the row below must be blank.
  EXPECT_EQ(f.shots[2].Text(12), "first 30");
  EXPECT_EQ(f.shots[2].Text(13), "") << "the second topic is not shown after the first";
}

TEST(HelpIndex, TheShippedHelpFileLoads) {
  const char* home = std::getenv("KVW_DRIVER_DIR");
  if (home == nullptr) GTEST_SKIP() << "KVW_DRIVER_DIR names the build's home directory";
  std::ifstream in(std::filesystem::path(home) / "KVW.hlp", std::ios::binary);
  ASSERT_TRUE(in) << "KVW.hlp is built into " << home;
  const std::string file{std::istreambuf_iterator<char>(in), {}};
  HelpFixture f(&file);
  const ui::MenuItemTable& table = f.p.menus.help;
  ASSERT_GE(table.count, 8);
  // Twelve is the most the pull-down shows, and further topics are dropped silently. The loader
  // caps the count, so this bound holds for a longer index too.
  ASSERT_LE(table.count, 12);
  std::string letters;
  for (int i = 0; i < table.count; ++i) {
    SCOPED_TRACE("topic " + std::to_string(i));
    const uint8_t key = table.items[size_t(i)].key;
    EXPECT_TRUE(key >= 'A' && key <= 'Z');
    // Letters seen so far are collected, so a topic whose hot letter repeats an earlier one fails.
    EXPECT_EQ(letters.find(char(key)), std::string::npos) << "hot letters differ";
    letters += char(key);
    // Menu row 0 is the top border, so topic i is on row i + 1; column 29 is the right border.
    EXPECT_EQ(uint8_t(f.MenuRow(i + 1)[29]), 0xBA) << "the title fits its row";
    const auto lines = f.TopLines(i, {});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].empty()) << "the topic starts with its heading";
  }
}

}  // namespace
