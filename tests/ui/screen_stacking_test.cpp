// Showing and hiding windows by exchanging their cells with the screen.
#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace screen_test {
namespace {

using ui::WindowId;

// A screen where every cell differs, so that a misplaced exchange shows.
void PaintPattern(ScreenFixture& f) {
  // Cell k gets the pair (k % 26, k / 26), which no other cell shares: k = 27 is 'B' with
  // attribute 1. The last cell, 1999, has attribute 76, so the byte never wraps.
  uint8_t* cells = pc::MemoryAt(f.t.m, pc::kColourVideoSegment, 0, 4000);
  for (int k = 0; k < 2000; ++k) {
    cells[2 * k] = uint8_t('A' + k % 26);
    cells[2 * k + 1] = uint8_t(k / 26);
  }
}

TEST(WindowStacking, WindowsOpenedOverEachOtherRestoreTheScreenExactly) {
  ScreenFixture f;
  PaintPattern(f);
  const std::string before = f.Screen();

  ui::OpenWindow(*f.p, WindowId::PhoneMenuWindow);  // rows 1-11, columns 0-21
  EXPECT_TRUE(ui::Window(*f.p, WindowId::PhoneMenuWindow).shown());
  // The window starts at screen row 1, so screen row 2 shows window row 1.
  EXPECT_EQ(f.Row(2).substr(0, 22), Cp("║ Call            F1 ║"));
  // Screen() holds two bytes a cell, character first. Row 2 starts at cell 160, so column 22 has
  // its character at byte 364; these three cells lie just right of the window and must keep the
  // pattern.
  EXPECT_EQ(f.Row(2).substr(22, 3), before.substr(2 * (160 + 22), 1) +
                                        before.substr(2 * (160 + 23), 1) +
                                        before.substr(2 * (160 + 24), 1));
  const std::string with_a = f.Screen();

  ui::OpenWindow(*f.p, WindowId::ConfirmWindow);  // rows 8-12, columns 25-57: overlaps nothing
  ui::OpenWindow(*f.p, WindowId::DialingWindow);  // rows 7-18, columns 20-65: over both
  EXPECT_EQ(f.Row(7).substr(20, 14), Cp("╔══╡ Dialing ╞"));
  // Windows close in the reverse of their opening order. An open window's record holds the cells
  // it covered, so closing a lower one first would exchange cells that belong to the window above
  // it.
  ui::CloseWindow(*f.p, WindowId::DialingWindow);
  ui::CloseWindow(*f.p, WindowId::ConfirmWindow);
  EXPECT_EQ(f.Screen(), with_a);
  ui::CloseWindow(*f.p, WindowId::PhoneMenuWindow);
  EXPECT_EQ(f.Screen(), before);

  // The records got their images back.
  EXPECT_EQ(f.WindowRow(WindowId::PhoneMenuWindow, 1), Cp("║ Call            F1 ║"));
  EXPECT_FALSE(ui::Window(*f.p, WindowId::DialingWindow).shown());
}

TEST(WindowStacking, OpenAndCloseDoNothingTwice) {
  ScreenFixture f;
  PaintPattern(f);
  const std::string before = f.Screen();
  // An exchange undoes itself, so a close that ignored the shown state would put the window on the
  // screen here.
  ui::CloseWindow(*f.p, WindowId::MenuBarWindow);  // hidden already
  EXPECT_EQ(f.Screen(), before);
  ui::OpenWindow(*f.p, WindowId::MenuBarWindow);
  const std::string shown = f.Screen();
  ui::OpenWindow(*f.p, WindowId::MenuBarWindow);
  EXPECT_EQ(f.Screen(), shown);
  EXPECT_EQ(f.Row(0).substr(2, 5), "Phone");
  ui::CloseWindow(*f.p, WindowId::MenuBarWindow);
  ui::CloseWindow(*f.p, WindowId::MenuBarWindow);
  EXPECT_EQ(f.Screen(), before);
}

TEST(WindowStacking, WritingIntoAShownWindowsCellsShowsThereOnClose) {
  ScreenFixture f;
  PaintPattern(f);
  const std::string before = f.Screen();
  ui::OpenWindow(*f.p, WindowId::PhoneMenuWindow);
  ui::PopupWindow w = ui::Window(*f.p, WindowId::PhoneMenuWindow);
  // While the window is shown its record holds the covered screen cells, so this write changes
  // what will reappear, not what is visible now.
  uint8_t* cell = w.cell(3, 5);  // screen row 4, column 5
  cell[0] = '*';
  cell[1] = 0x4E;
  ui::CloseWindow(*f.p, WindowId::PhoneMenuWindow);
  EXPECT_EQ(f.Row(4)[5], '*');
  EXPECT_EQ(f.Attr(4, 5), 0x4E);
  std::string expected = before;
  // Cell 4 * 80 + 5 = 325 has its character at byte 650 and its attribute at 651.
  expected[2 * (4 * 80 + 5)] = '*';
  expected[2 * (4 * 80 + 5) + 1] = char(0x4E);
  EXPECT_EQ(f.Screen(), expected);
}

TEST(WindowStacking, SwapFollowsAMovedScreenOffset) {
  ScreenFixture f;
  PaintPattern(f);
  const std::string before = f.Screen();
  ui::PopupWindow w = ui::Window(*f.p, WindowId::LocalRemoteWindow);
  ui::SwapWindow(*f.p, WindowId::LocalRemoteWindow);
  EXPECT_EQ(f.Row(11).substr(0, 12), Cp("╔══╡ Local ╞"));
  ui::SwapWindow(*f.p, WindowId::LocalRemoteWindow);
  // The offset changes only while the window is off the screen. Between the two swaps of a pair it
  // must stay fixed, or the second would exchange different cells from the first.
  w.set_screen_offset(uint16_t(w.screen_offset() - 160));  // one row up
  ui::SwapWindow(*f.p, WindowId::LocalRemoteWindow);
  EXPECT_EQ(f.Row(10).substr(0, 12), Cp("╔══╡ Local ╞"));
  // Window row 6, the first inside the Remote pane, now falls on screen row 10 + 6 = 16.
  EXPECT_EQ(f.Attr(16, 1), 0x70);  // the Remote pane moved up with it
  ui::SwapWindow(*f.p, WindowId::LocalRemoteWindow);
  EXPECT_EQ(f.Screen(), before);
}

TEST(WindowStacking, SetWindowTitleChangesCharactersOnly) {
  ScreenFixture f;
  ui::SetWindowTitle(*f.p, WindowId::ConfirmWindow, "Disconnect?");
  EXPECT_EQ(f.WindowRow(WindowId::ConfirmWindow, 0), Cp("╔══╡ Disconnect? ╞══════════════╗"));
  for (int column = 0; column < 33; ++column) {
    EXPECT_EQ(ui::Window(*f.p, WindowId::ConfirmWindow).cell(0, column)[1], 0x70) << column;
  }
  // Both titles have 11 characters, so the frame to their right keeps its length.
  ui::SetWindowTitle(*f.p, WindowId::ConfirmWindow, "Exit to DOS");
  EXPECT_EQ(f.WindowRow(WindowId::ConfirmWindow, 0), Cp("╔══╡ Exit to DOS ╞══════════════╗"));
}

}  // namespace
}  // namespace screen_test
