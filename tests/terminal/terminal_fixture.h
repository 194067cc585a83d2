// A booted PC with the program's windows and menus built, the menu bar shown in row 0 and a
// terminal call just connected, for the tests of the terminal display and the escape
// interpreter. Bytes go in the way the terminal pass hands them over.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/menu_tables.h"
#include "app/startup.h"
#include "core/program.h"
#include "support/test_machine.h"
#include "terminal/terminal_display.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace terminal_test {

// Expected characters at a place on the screen, left to right.
struct Cells {
  int row;
  int column;
  std::string text;
};

struct TermFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);

  TermFixture() {
    ui::ExpandAllTemplates(*p);
    app::InitMenuTables(*p);
    ui::OpenWindow(*p, ui::WindowId::MenuBarWindow);
    terminal::TermConnect(*p);
  }

  void Feed(const std::string& bytes) {
    for (char b : bytes) terminal::TermShowByte(*p, uint8_t(b));
  }
  void Place(int row, int column) { p->terminal.TermCursor = uint16_t(row * 160 + column * 2); }
  int CursorRow() const { return p->terminal.TermCursor / 160; }
  int CursorColumn() const { return (p->terminal.TermCursor % 160) / 2; }

  std::string Row(int row) { return test_support::ScreenRow(t.m, row); }
  uint8_t Attr(int row, int column) { return test_support::AttrAt(t.m, row, column); }
  std::string Text(int row, int column, int width) {
    return Row(row).substr(size_t(column), size_t(width));
  }
  // Every cell of the colour text screen, characters and attributes.
  std::string Screen() {
    const uint8_t* cells = pc::MemoryAt(t.m, pc::kColourVideoSegment, 0, 4000);
    return std::string(reinterpret_cast<const char*>(cells), 4000);
  }
  // Rows 1-24 with a different character and attribute in every row, so that a row that
  // moves wrongly shows.
  void PaintArea() {
    for (int row = 1; row <= 24; ++row) {
      for (int column = 0; column < 80; ++column) {
        uint8_t* cell = ui::ScreenCell(*p, uint16_t(row * 160 + column * 2));
        cell[0] = uint8_t('A' + (row + column) % 26);
        cell[1] = uint8_t(row);
      }
    }
  }
  // The texts of `cells` on the screen; the first difference is reported with `name`.
  void ExpectCells(const std::vector<Cells>& cells, const std::string& name) {
    for (const Cells& c : cells) {
      EXPECT_EQ(Text(c.row, c.column, int(c.text.size())), c.text)
          << name << ": row " << c.row << ", column " << c.column;
    }
  }
};

}  // namespace terminal_test
