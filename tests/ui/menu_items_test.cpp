// Running pull-down items: by hot letter and by Enter, the reopen flag, the Settings items
// that change their own text, and the Files variants.
#include <gtest/gtest.h>

#include "core/config.h"
#include "menu_fixture.h"
#include "ui/bell.h"
#include "ui/menu.h"

namespace {

using pc::KeyName;
using ui_test::Char;
using ui_test::Named;
using ui_test::UiFixture;

// The Settings pull-down sits at row 1, column 14; item i is on screen row i + 2.
constexpr int kSettingsColumn = 14;
// Column is counted from the left edge of the pull-down, so item 4, column 15 is read from screen
// row 6, column 29.
std::string SettingsText(UiFixture& f, int item, int column, int width) {
  return f.Text(item + 2, kSettingsColumn + column, width);
}

TEST(MenuItems, AutoAnswerByLetterTogglesItsTextAndKeepsTheHighlight) {
  UiFixture f;
  f.ShowDesktop();
  ui::SelectMenu(f.p, 2);
  ASSERT_EQ(SettingsText(f, 4, 2, 17), "Auto-answer (off)");
  // "on " is padded to three cells so that it covers the whole of "off".
  const char* expected[] = {"on ", "off", "on "};
  const uint8_t flags[] = {0xFF, 0x00, 0xFF};
  for (int turn = 0; turn < 3; ++turn) {
    SCOPED_TRACE(::testing::Message() << "turn " << turn);
    EXPECT_TRUE(f.MenuPress(Char('a')));
    EXPECT_EQ(f.p.menus.AutoAnswerFlag, flags[turn]);
    EXPECT_EQ(SettingsText(f, 4, 15, 3), expected[turn]);
    EXPECT_EQ(f.p.menus.OpenMenu, 2) << "the item asks for the pull-down again";
    EXPECT_EQ(f.p.menus.settings.selected, 0) << "a hot letter does not move the selection";
    // Row 2 is item 0, which keeps the highlight; row 6 is the item that ran, still in the plain
    // attribute.
    EXPECT_EQ(f.Attr(2, kSettingsColumn + 1), f.p.screen.MenuHighlightAttr);
    EXPECT_EQ(f.Attr(6, kSettingsColumn + 1), 0x30);
  }
  EXPECT_EQ(f.Tones(), 0u);
}

TEST(MenuItems, AutoAnswerOnLineShowsTheNoticeAndChangesNothing) {
  UiFixture f;
  f.ShowDesktop();
  ui::SelectMenu(f.p, 2);
  // The call goes on line after the pull-down is up, so the refusal has to come when the item
  // runs.
  f.p.call.OnLine = 0xFF;
  const uint64_t ticks_before = f.t.m.ticks_delivered;
  EXPECT_TRUE(f.MenuPress(Char('A')));
  EXPECT_EQ(f.p.menus.AutoAnswerFlag, 0);
  EXPECT_EQ(SettingsText(f, 4, 15, 3), "off");
  // The two pitches are added together, so the test asks for two tones in all and not for their
  // order.
  EXPECT_EQ(f.TonesAt(1000) + f.TonesAt(300), 2u);
  // The notice holds the program for at least 20 ticks and must be closed again on return.
  EXPECT_GE(f.t.m.ticks_delivered - ticks_before, 20u);
  EXPECT_FALSE(ui::Window(f.p, ui::WindowId::CurrentlyOnlineWindow).shown());
}

TEST(MenuItems, KeyboardTogglesBetweenStdAndAdv) {
  struct Row {
    uint8_t chat_state;
    bool pauses;  // during a chat the host is told, with a pause of 5 ticks
  };
  for (const Row row : {Row{0, false}, Row{1, true}}) {
    SCOPED_TRACE(::testing::Message() << "ChatState " << int(row.chat_state));
    UiFixture f;
    f.ShowDesktop();
    ui::SelectMenu(f.p, 2);
    // The chat flag is set once the menu is open, and the same item is then run with and without
    // it.
    f.p.call.ChatState = row.chat_state;
    ASSERT_EQ(SettingsText(f, 3, 2, 14), "Keyboard (std)");
    for (const char* expected : {"adv", "std"}) {
      const uint64_t ticks_before = f.t.m.ticks_delivered;
      EXPECT_TRUE(f.MenuPress(Char('k')));
      EXPECT_EQ(SettingsText(f, 3, 12, 3), expected);
      // The comparison works both ways: outside a chat, fewer than 5 ticks may pass.
      EXPECT_EQ(f.t.m.ticks_delivered - ticks_before >= 5, row.pauses);
    }
    // Two toggles bring the mode back to 0x20, the value that goes with "std".
    EXPECT_EQ(f.p.menus.KeyboardMode, 0x20);
  }
}

TEST(MenuItems, ShowKeyboardModeWritesTheHiddenImage) {
  UiFixture f;
  f.p.menus.KeyboardMode = 0x00;
  // The call comes before any window is open, so the text has to go into the stored image, which
  // the pull-down shows when it opens later.
  ui::ShowKeyboardMode(f.p);
  f.ShowDesktop();
  ui::SelectMenu(f.p, 2);
  EXPECT_EQ(SettingsText(f, 3, 2, 14), "Keyboard (adv)");
}

TEST(MenuItems, EnterRunsTheSelectedItem) {
  struct Row {
    uint8_t menu, selected;
    size_t tones;       // Hangup off line does nothing; items still to come ring
    uint8_t bell_mode;  // Bell mute steps the bell mode
  };
  // The rows that leave the bell alone show that the mode starts at 2; Bell mute takes it from 2
  // to 3.
  const Row rows[] = {
      {0, 1, 0, 2},  // Hangup, off line
      {0, 7, 1, 2},  // DOS Shell
      {2, 2, 2, 3},  // Bell mute: the new two-tone mode rings as a sample
      {3, 0, 0, 2},  // "No Help Available": nothing while there is no help file
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "menu " << int(row.menu) << " item " << int(row.selected));
    UiFixture f;
    f.ShowDesktop();
    ui::SelectMenu(f.p, row.menu);
    // The old row loses its highlight before `selected` changes and the new one gains it
    // afterwards. Neither call is given a row, so changing the field first would leave the old row
    // painted.
    ui::UnhighlightItem(f.p);
    ui::MenuTable(f.p, row.menu).selected = row.selected;
    ui::HighlightItem(f.p);
    EXPECT_TRUE(f.MenuPress(Named(KeyName::kEnter)));
    EXPECT_EQ(f.Tones(), row.tones);
    EXPECT_EQ(ui::BellMode(f.p), row.bell_mode);
    // The pull-down is back after the item has run, with the same item selected.
    EXPECT_EQ(f.p.menus.OpenMenu, row.menu);
    EXPECT_EQ(ui::MenuTable(f.p, row.menu).selected, row.selected);
    EXPECT_TRUE(ui::Window(f.p, ui::MenuWindow(f.p, row.menu)).shown());
  }
}

TEST(MenuItems, ChoosingByLetterReopensWithTheOldHighlight) {
  UiFixture f;
  f.ShowDesktop();
  // Two presses move from item 0 to item 2, which is screen row 4. Hangup is item 1 on row 3, so
  // the attributes below show that running it by letter moved nothing.
  ASSERT_TRUE(f.MenuPress(Named(KeyName::kDown)));
  ASSERT_TRUE(f.MenuPress(Named(KeyName::kDown)));  // "Long Distance"
  EXPECT_TRUE(f.MenuPress(Char('h')));              // Hangup, off line: nothing, pull-down back
  EXPECT_EQ(f.p.menus.phone.selected, 2);
  EXPECT_EQ(f.Attr(4, 1), f.p.screen.MenuHighlightAttr);
  EXPECT_EQ(f.Attr(3, 1), 0x30);
  EXPECT_EQ(f.Tones(), 0u);
}

TEST(MenuItems, ExitToDosDeclinedOnLineReopensThePhoneMenu) {
  UiFixture f;
  f.ShowDesktop();
  f.p.call.OnLine = 0xFF;
  // Both keys go in first because the handler asks its question before it returns. The read below
  // takes the e, and the n stays in the buffer as the answer.
  f.Type({Char('e'), Char('n')});  // the item's letter, then the answer to the question
  uint16_t key = pc::KeyRead(f.t.m);
  EXPECT_TRUE(ui::MenuKey(f.p, key));
  // An empty buffer proves that the question was asked and used up the n.
  EXPECT_FALSE(f.KeyWaiting());
  EXPECT_EQ(f.p.menus.OpenMenu, 0);
  EXPECT_TRUE(ui::Window(f.p, ui::WindowId::PhoneMenuWindow).shown());
  EXPECT_FALSE(ui::Window(f.p, ui::WindowId::ConfirmWindow).shown());
  // The exit code is still -1, so the program was not ended.
  EXPECT_EQ(f.t.m.exit_code, -1);
}

TEST(MenuItems, FilesVariantSwitchesWindowAndTable) {
  struct Row {
    ui::FilesVariant variant;
    ui::WindowId window;
    uint8_t first_key;
  };
  const Row rows[] = {{ui::FilesVariant::kLink, ui::WindowId::FilesMenuLinkWindow, 'F'},
                      {ui::FilesVariant::kTerminal, ui::WindowId::FilesMenuTerminalWindow, 'T'},
                      {ui::FilesVariant::kOffLine, ui::WindowId::FilesMenuWindow, 'V'}};
  UiFixture f;
  f.ShowDesktop();
  // The picture is taken with the Phone menu down, and the test returns to that menu at the end so
  // the two can be compared. It holds characters, not attributes.
  std::string desktop;
  for (int r = 0; r < 25; ++r) desktop += f.Row(r);
  ui::SelectMenu(f.p, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "variant " << int(row.variant));
    // The variant changes while the Files menu is open, so the old window has to close and the new
    // one open in the same call. The off-line variant comes last and restores the starting state.
    ui::SetFilesVariant(f.p, row.variant);
    EXPECT_EQ(f.p.menus.OpenMenu, 1);
    EXPECT_EQ(ui::MenuWindow(f.p, 1), row.window);
    EXPECT_EQ(ui::MenuTable(f.p, 1).items[0].key, row.first_key);
    for (ui::WindowId id : {ui::WindowId::FilesMenuWindow, ui::WindowId::FilesMenuLinkWindow,
                            ui::WindowId::FilesMenuTerminalWindow}) {
      // Exactly one of the three windows may be up at a time.
      EXPECT_EQ(ui::Window(f.p, id).shown(), id == row.window);
    }
  }
  ui::SelectMenu(f.p, 0);
  std::string after;
  for (int r = 0; r < 25; ++r) after += f.Row(r);
  EXPECT_EQ(after, desktop) << "every variant gave back the cells it covered";
}

}  // namespace
