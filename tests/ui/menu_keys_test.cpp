// The menu handler's keys: moving the highlight, moving between menus, hot letters, the bell
// for keys that mean nothing, and leaving a menu opened during a chat.
#include <gtest/gtest.h>

#include "menu_fixture.h"
#include "ui/bell.h"
#include "ui/menu.h"

namespace {

using pc::KeyName;
using ui_test::Alt;
using ui_test::Char;
using ui_test::Named;
using ui_test::UiFixture;

constexpr uint8_t kHighlight = 0x07, kItemAttr = 0x30;
constexpr int kPhoneItems = 9;

// Screen row of Phone item i (the pull-down starts on row 1; its row 0 is the border).
int PhoneRow(int item) {
  return item + 2;
}

// The one highlighted Phone row, checked across the whole width of the item rows; -1 when
// no row or more than one row is highlighted.
int HighlightedPhoneItem(UiFixture& f) {
  int found = -1;
  for (int item = 0; item < kPhoneItems; ++item) {
    int highlighted = 0;
    for (int column = 1; column <= 20; ++column) {
      highlighted += f.Attr(PhoneRow(item), column) == kHighlight;
    }
    if (highlighted == 20 && found == -1) {
      found = item;
    } else if (highlighted != 0) {
      return -1;
    }
  }
  return found;
}

TEST(MenuKeys, PhoneHighlightSkipsTheSeparatorAndWraps) {
  struct Row {
    uint8_t start;
    KeyName key;
    uint8_t expected;
  };
  const Row rows[] = {
      {0, KeyName::kUp, 8},  {8, KeyName::kDown, 0},   {5, KeyName::kDown, 7},
      {7, KeyName::kUp, 5},  {2, KeyName::kDown, 3},   {3, KeyName::kHome, 0},
      {3, KeyName::kEnd, 8}, {4, KeyName::kPageUp, 0}, {4, KeyName::kPageDown, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "from item " << int(row.start) << " key " << int(row.key));
    UiFixture f;
    f.p.menus.phone.selected = row.start;
    f.ShowDesktop();
    ASSERT_EQ(HighlightedPhoneItem(f), row.start);
    EXPECT_TRUE(f.MenuPress(Named(row.key)));
    EXPECT_EQ(f.p.menus.phone.selected, row.expected);
    EXPECT_EQ(HighlightedPhoneItem(f), row.expected);
    EXPECT_EQ(f.Attr(PhoneRow(row.start), 1) == kItemAttr, row.start != row.expected);
    EXPECT_EQ(f.Tones(), 0u);
  }
}

TEST(MenuKeys, RightAndLeftWrapBetweenHelpAndPhone) {
  struct Row {
    uint8_t from;
    KeyName key;
    uint8_t to;
    ui::WindowId from_window, to_window;
    int from_title, to_title;  // first column of the titles on the menu bar
  };
  const Row rows[] = {
      {3, KeyName::kRight, 0, ui::WindowId::HelpMenuWindow, ui::WindowId::PhoneMenuWindow, 26, 2},
      {0, KeyName::kLeft, 3, ui::WindowId::PhoneMenuWindow, ui::WindowId::HelpMenuWindow, 2, 26},
      {1, KeyName::kRight, 2, ui::WindowId::FilesMenuWindow, ui::WindowId::SettingsMenuWindow, 9,
       16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "from menu " << int(row.from));
    UiFixture f;
    f.ShowDesktop();
    ui::SelectMenu(f.p, row.from);
    EXPECT_TRUE(f.MenuPress(Named(row.key)));
    EXPECT_EQ(f.p.menus.CurrentMenu, row.to);
    EXPECT_EQ(f.p.menus.OpenMenu, row.to);
    EXPECT_FALSE(ui::Window(f.p, row.from_window).shown());
    EXPECT_TRUE(ui::Window(f.p, row.to_window).shown());
    EXPECT_EQ(f.Attr(0, row.from_title), 0x70);
    EXPECT_EQ(f.Attr(0, row.to_title), 0x07);
  }
}

TEST(MenuKeys, KeysThatMeanNothingRingAndChangeNothing) {
  const pc::TypedKey keys[] = {Char('z'),           Char('Z'),
                               Char('1'),           Named(KeyName::kEscape),
                               Named(KeyName::kF2), Named(KeyName::kF9)};
  for (const pc::TypedKey& key : keys) {
    SCOPED_TRACE(::testing::Message() << "key '" << key.ch << "' name " << int(key.name));
    UiFixture f;
    f.ShowDesktop();
    std::string before;
    for (int row = 0; row < 25; ++row) before += f.Row(row);
    EXPECT_TRUE(f.MenuPress(key));
    EXPECT_EQ(f.Tones(), 1u);  // the default bell mode beeps once
    std::string after;
    for (int row = 0; row < 25; ++row) after += f.Row(row);
    EXPECT_EQ(after, before);
    EXPECT_EQ(f.p.menus.OpenMenu, 0);
    EXPECT_EQ(f.p.menus.phone.selected, 0);
  }
}

TEST(MenuKeys, AltLettersSwitchToTheirMenu) {
  UiFixture f;
  f.ShowDesktop();
  EXPECT_TRUE(f.MenuPress(Alt('s')));
  EXPECT_EQ(f.p.menus.OpenMenu, 2);
  EXPECT_TRUE(ui::Window(f.p, ui::WindowId::SettingsMenuWindow).shown());
  EXPECT_FALSE(ui::Window(f.p, ui::WindowId::PhoneMenuWindow).shown());
  EXPECT_TRUE(f.MenuPress(Alt('h')));
  EXPECT_EQ(f.p.menus.OpenMenu, 3);
  EXPECT_FALSE(ui::Window(f.p, ui::WindowId::SettingsMenuWindow).shown());
}

}  // namespace
