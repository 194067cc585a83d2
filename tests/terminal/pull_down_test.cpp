// Bytes that arrive while a pull-down menu hangs over the terminal area: the menu stays as it
// is, and once it closes the screen is what it would have been had no menu been open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_fixture.h"

namespace terminal_test {
namespace {

// Feeds the same bytes to two terminals, one with a pull-down menu open and one without, and
// compares their screens once the menu is closed. While it is open, its own cells must not change.
// The second test looks at the cells saved beneath the menu, where covered text has to land. This
// helper makes a row one short of 80 columns from repeating digits, so text moved sideways shows
// up.
std::string Text79() {
  std::string text;
  for (int k = 0; k < 79; ++k) text += char('0' + k % 10);
  return text;
}

TEST(PullDown, TextUnderAnOpenMenuMovesWithTheRestAndTheMenuStaysIntact) {
  struct Case {
    const char* name;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"written under the menu", "\x1b[2;1H" + Text79() + "\r\nsecond line\r\n\tafter a tab"},
      {"scrolled three times", "\x1b[3;1Hunder\x1b[24;1H\r\nnew bottom\n\n\n"},
      {"erased", "\x1b[5;3Hbefore\x1b[2J\x1b[44mafter"},
      {"scrolled in colour", "\x1b[1;1H\x1b[45mtop\x1b[24;70H\n\x1b[0mx\n"},
  };
  // Each pair of menu and input gets new fixtures, so no scrolling or colour carries over.
  for (uint8_t menu = 0; menu < 4; ++menu) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + " under menu " + std::to_string(menu);
      TermFixture plain;
      TermFixture f;
      plain.PaintArea();
      f.PaintArea();
      f.p->menus.CurrentMenu = menu;
      ui::ToggleMenu(*f.p);
      ASSERT_EQ(f.p->menus.OpenMenu, menu);
      ui::PopupWindow w = ui::Window(*f.p, ui::MenuWindow(*f.p, menu));
      const std::string with_menu = f.Screen();

      plain.Feed(c.input);
      f.Feed(c.input);

      const std::string during = f.Screen();
      // The offset counts bytes, two to a cell and 160 to a row: 174 is row 1, column 7.
      const int top = w.screen_offset() / 160;
      const int left = (w.screen_offset() % 160) / 2;
      for (int row = top; row < top + w.height(); ++row) {
        const size_t at = size_t(row * 160 + left * 2);
        EXPECT_EQ(during.substr(at, size_t(2 * w.width())),
                  with_menu.substr(at, size_t(2 * w.width())))
            << name << ": the menu changed in row " << row;
      }
      ui::ToggleMenu(*f.p);
      ASSERT_EQ(f.p->menus.OpenMenu, 0xFF);
      EXPECT_EQ(f.Screen(), plain.Screen()) << name;
      EXPECT_EQ(f.p->terminal.TermCursor, plain.p->terminal.TermCursor) << name;
    }
  }
}

TEST(PullDown, ACharacterUnderThePhoneMenuLandsInItsSavedCell) {
  TermFixture f;
  f.p->menus.CurrentMenu = 0;
  ui::ToggleMenu(*f.p);
  const std::string with_menu = f.Screen();
  f.Feed("\x1b[4;6H\x1b[1;31m*");
  ui::PopupWindow w = ui::Window(*f.p, ui::WindowId::PhoneMenuWindow);
  const int top = w.screen_offset() / 160;
  const int left = (w.screen_offset() % 160) / 2;
  EXPECT_EQ(f.Screen(), with_menu);
  // The sequence counts columns from 1, so column 6 is screen column 5. Bold red becomes attribute
  // 0x0C, which is red (4) plus the bright bit (8).
  EXPECT_EQ(w.cell(4 - top, 5 - left)[0], '*');
  EXPECT_EQ(w.cell(4 - top, 5 - left)[1], 0x0C);
  EXPECT_EQ(f.CursorRow(), 4);
  EXPECT_EQ(f.CursorColumn(), 6);
  ui::ToggleMenu(*f.p);
  EXPECT_EQ(f.Text(4, 5, 1), "*");
  EXPECT_EQ(f.Attr(4, 5), 0x0C);
}

}  // namespace
}  // namespace terminal_test
