// A booted PC with the program built over it and every window expanded, for the tests of the
// window records, the screen primitives, the bell and the helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/startup.h"
#include "core/program.h"
#include "pc/cp437.h"
#include "support/test_machine.h"
#include "ui/screen.h"

namespace screen_test {

struct ScreenFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);

  explicit ScreenFixture(bool expand = true) {
    if (expand) ui::ExpandAllTemplates(*p);
  }

  std::string Row(int row) { return test_support::ScreenRow(t.m, row); }
  uint8_t Attr(int row, int column) { return test_support::AttrAt(t.m, row, column); }
  // The whole colour text screen, characters and attributes.
  std::string Screen() {
    const uint8_t* cells = pc::MemoryAt(t.m, pc::kColourVideoSegment, 0, 4000);
    return std::string(reinterpret_cast<const char*>(cells), 4000);
  }
  // The characters of window row `row` of `id`'s cells.
  std::string WindowRow(ui::WindowId id, int row) {
    ui::PopupWindow w = ui::Window(*p, id);
    std::string text;
    for (int column = 0; column < w.width(); ++column) text += char(*w.cell(row, column));
    return text;
  }
};

// Code page 437 bytes of a UTF-8 text, so that expected rows read as they look.
inline std::string Cp(const std::string& utf8) {
  return pc::Utf8ToCp437(utf8);
}

}  // namespace screen_test
