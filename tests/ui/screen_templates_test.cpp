// Template expansion and the compiled window images.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "screen_fixture.h"

namespace screen_test {
namespace {

using ui::WindowId;

// The enum value is the table index, so WindowId and kWindowInfo must keep the same order.
const ui::WindowInfo& Info(WindowId id) {
  return ui::kWindowInfo[size_t(id)];
}

// A record of W x H cells in a local buffer, header filled in, cells poisoned.
struct Record {
  std::vector<uint8_t> bytes;
  // A record is a 5-byte header followed by two bytes a cell, so 4 x 2 cells take 21 bytes. The
  // 0xEE fill makes a cell that expansion missed differ from the expected text.
  Record(int width, int height) : bytes(size_t(5 + 2 * width * height), 0xEE) {
    bytes[0] = 0;
    bytes[1] = uint8_t(width);
    bytes[2] = uint8_t(height);
  }
  // The view points into bytes, so it is valid only while this Record lives and the vector is not
  // resized.
  ui::PopupWindow window() { return ui::PopupWindow{bytes.data()}; }
  // Characters stand at odd offsets from 5 and attributes at even offsets from 6, so the two loops
  // split the cells into separately comparable strings.
  std::string chars() {
    std::string s;
    for (size_t k = 5; k < bytes.size(); k += 2) s += char(bytes[k]);
    return s;
  }
  std::string attrs() {
    std::string s;
    for (size_t k = 6; k < bytes.size(); k += 2) s += char(bytes[k]);
    return s;
  }
};

// In a template, 02 sets the attribute for the cells that follow, 03 is followed by a count and a
// character to repeat, and other bytes here are literal characters. Expansion ends when width *
// height cells are filled, not at an end mark.
TEST(ExpandTemplate, DecodesAttributesRunsAndLiterals) {
  struct Case {
    const char* what;
    int width, height;
    std::vector<uint8_t> tmpl;  // followed in memory by the bytes of the "next template"
    uint32_t consumed;
    std::string chars, attrs;
  };
  const std::vector<Case> cases = {
      {"literals start at attribute 07", 3, 1, {'a', 'b', 'c', 'X'}, 3, "abc", "\x07\x07\x07"},
      {"run ends exactly at the last cell",
       4,
       2,
       {0x02, 0x30, 'a', 0x03, 7, '-', 0x02, 0x99},
       6,
       "a-------",
       std::string(8, '\x30')},
      {"run over several rows", 2, 3, {0x03, 6, '#', '!'}, 3, "######", std::string(6, '\x07')},
      {"two attributes in one row",
       5,
       1,
       {0x02, 0x30, 'L', 'L', 0x02, 0x70, 0x03, 3, ' ', '?'},
       9,
       "LL   ",
       "\x30\x30\x70\x70\x70"},
      {"attribute changes without a cell",
       2,
       1,
       {0x02, 0x11, 0x02, 0x22, 'x', 'y'},
       6,
       "xy",
       "\x22\x22"},
  };
  for (const Case& c : cases) {
    Record r(c.width, c.height);
    // The return value counts template bytes read, which shows any reading past the last cell. In
    // the 4 x 2 case, one literal and a run of 7 fill the 8 cells after 6 bytes, leaving the
    // following 02 99 unread.
    EXPECT_EQ(ui::ExpandTemplate(c.tmpl.data(), r.window()), c.consumed) << c.what;
    EXPECT_EQ(r.chars(), c.chars) << c.what;
    EXPECT_EQ(r.attrs(), c.attrs) << c.what;
  }
}

// Running sums give the offsets each table entry must have, so a gap, an overlap or an entry out
// of order fails at the first window affected.
TEST(ExpandAllTemplates, BuildsEveryRecordFromItsTemplateBackToBack) {
  ScreenFixture f;
  uint32_t template_offset = 0;
  uint32_t record_offset = 0;
  for (size_t k = 0; k < ui::kWindowInfo.size(); ++k) {
    const ui::WindowInfo& info = ui::kWindowInfo[k];
    SCOPED_TRACE(info.name);
    EXPECT_EQ(info.template_offset, template_offset);
    EXPECT_EQ(info.record_offset, record_offset);
    template_offset += info.template_bytes;
    // The Phone menu, 22 columns by 11 rows, adds 5 + 2 * 22 * 11 = 489 bytes.
    record_offset += 5u + 2u * info.width * info.height;

    ui::PopupWindow w = ui::Window(*f.p, WindowId(k));
    EXPECT_FALSE(w.shown());
    EXPECT_EQ(w.width(), info.width);
    EXPECT_EQ(w.height(), info.height);
    // A screen row is 80 cells of two bytes, hence 160. The two checks below keep the window
    // inside 25 rows and 80 columns, so an exchange cannot run past a row's end or off the screen.
    EXPECT_EQ(w.screen_offset(), info.row * 160 + info.column * 2);
    EXPECT_LE(info.row + info.height, 25);
    EXPECT_LE(info.column + info.width, 80);

    // Every template starts with its attribute, and decodes in exactly its own bytes (the
    // Dialing Directory's is followed by the zero that ends its footer text).
    const uint8_t* tmpl = ui::kWindowTemplates.data() + info.template_offset;
    EXPECT_EQ(tmpl[0], 0x02);
    // The template is expanded a second time into a separate buffer, both to measure the bytes it
    // uses and to compare the result with the record the fixture built.
    Record copy(info.width, info.height);
    const uint32_t consumed = ui::ExpandTemplate(tmpl, copy.window());
    const bool footer = WindowId(k) == WindowId::DirectoryWindow;
    EXPECT_EQ(consumed + (footer ? 1u : 0u), info.template_bytes);
    // Only the cells are compared, from byte 5 on, because the copy's header has no screen offset
    // filled in.
    EXPECT_EQ(std::memcmp(copy.bytes.data() + 5, w.record + 5, 2u * info.width * info.height), 0);
    for (int row = 0; row < info.height; ++row) {
      for (int column = 0; column < info.width; ++column) {
        // A character of 03 or less would mean that a template control byte had landed in a cell.
        EXPECT_GT(*w.cell(row, column), 0x03) << "row " << row << " column " << column;
      }
    }
    // Every window of more than one row has a double frame at its corners.
    if (info.height > 1) {
      // C9 and BB are the code page 437 double-line top corners, left and right.
      EXPECT_EQ(*w.cell(0, 0), 0xC9);
      EXPECT_EQ(*w.cell(0, info.width - 1), 0xBB);
    }
  }
  // The sums must also end exactly at the totals, so neither array has unused bytes after its last
  // window.
  EXPECT_EQ(template_offset, ui::kWindowTemplatesBytes);
  EXPECT_EQ(record_offset, ui::kWindowArenaBytes);
}

TEST(WindowImages, TextsStandWhereTheTableSaysAndInTheirAttributes) {
  ScreenFixture f;
  // Row and column count from the window's own top left corner, not the screen's.
  struct Text {
    WindowId id;
    int row, column;
    const char* utf8;
  };
  const std::vector<Text> texts = {
      {WindowId::MenuBarWindow, 0, 2, "Phone  Files  Settings  Help │Off Line│ │ │ │ │"},
      {WindowId::MenuBarWindow, 0, 52, "KESTRELVIEW(tm) Remote      "},
      {WindowId::MenuFooterWindow, 0, 0,
       " ↑↓←→ to Select, [◄─┘] to Execute, F10 to Exit                   Brindlewickson "},
      {WindowId::SelectFooterWindow, 0, 1, "→← to Select, [◄─┘] to Execute, [ESC] to cancel."},
      {WindowId::EscFooterWindow, 0, 0, "Press [ESC] to cancel"},
      {WindowId::EscFooterWindow, 0, 65, "Brindlewickson"},
      {WindowId::PhoneMenuWindow, 0, 0, "╔════════════════════╗"},
      {WindowId::PhoneMenuWindow, 1, 0, "║ Call            F1 ║"},
      {WindowId::PhoneMenuWindow, 6, 0, "║ Voice/Data      F2 ║"},
      {WindowId::PhoneMenuWindow, 7, 0, "╟────────────────────╢"},
      {WindowId::PhoneMenuWindow, 8, 0, "║ DOS Shell    Alt-Z ║"},
      {WindowId::PhoneMenuWindow, 9, 0, "║ Exit to DOS    F10 ║"},
      {WindowId::PhoneMenuWindow, 10, 0, "╚════════════════════╝"},
      {WindowId::SettingsMenuWindow, 3, 0, "║ Bell mute           Alt-B ║"},
      {WindowId::FilesMenuTerminalWindow, 3, 2, "Capture File      Alt-C"},
      {WindowId::ConfirmWindow, 0, 0, "╔══╡ Exit to DOS ╞══════════════╗"},
      {WindowId::ConfirmWindow, 2, 6, "Are you Sure (y/N)?"},
      {WindowId::LocalRemoteWindow, 5, 0, "╟──┤ Remote ├───"},
      {WindowId::LocalRemoteWindow, 10, 40, "╡ Alt Right-Shift to Shell to DOS ╞════╝"},
      {WindowId::DialingWindow, 7, 0, "╠═══════╤════════╤═══"},
      {WindowId::DialingWindow, 8, 0, "║ Rings │ Redial │        Call Status"},
      {WindowId::DialingWindow, 11, 0, "╚═══════╧════════╧═══"},
      {WindowId::DirectoryWindow, 4, 3, "─  ─────────────────────────  ────    ───   ──"},
      {WindowId::ModemDetailWindow, 16, 15, "═ Press ENTER to Continue ═"},
      {WindowId::BlockProgressWindow, 4, 22, "─┬─"},
      {WindowId::BlockProgressWindow, 7, 22, "═╧═"},
      {WindowId::VoiceSwitchWindow, 3, 3, "Hangup the Phone until Data Link is made."},
      {WindowId::FileTransferWindow, 3, 0, "║ *LC:\\ "},
      {WindowId::HelpWindow, 22, 0, " ↑↓ PgUp/PgDn, ESC to Exit"},
  };
  for (const Text& t : texts) {
    // Cp turns the UTF-8 literal into one byte a character, so the column and the length count
    // cells. Only that many cells are compared, which lets an entry give just part of a row.
    const std::string expected = Cp(t.utf8);
    EXPECT_EQ(f.WindowRow(t.id, t.row).substr(size_t(t.column), expected.size()), expected)
        << Info(t.id).name << " row " << t.row;
  }

  // Both first and last are included, so a single cell has them equal, and neighbouring areas pin
  // the exact column where the attribute changes.
  struct Area {
    WindowId id;
    int row, first, last;
    uint8_t attr;
  };
  const std::vector<Area> areas = {
      {WindowId::MenuBarWindow, 0, 0, 79, 0x70},
      {WindowId::PhoneMenuWindow, 5, 0, 21, 0x30},
      {WindowId::LocalRemoteWindow, 4, 0, 79, 0x30},
      {WindowId::LocalRemoteWindow, 6, 0, 0, 0x30},
      {WindowId::LocalRemoteWindow, 6, 1, 78, 0x70},
      {WindowId::LocalRemoteWindow, 9, 79, 79, 0x30},
      {WindowId::LocalRemoteWindow, 10, 0, 79, 0x30},
      {WindowId::DirectoryWindow, 21, 0, 79, 0x07},
      {WindowId::DirectoryWindow, 22, 0, 79, 0x70},
      {WindowId::ModemDetailWindow, 16, 15, 15, 0x07},
      {WindowId::ModemDetailWindow, 16, 16, 40, 0x70},
      {WindowId::ModemDetailWindow, 16, 41, 41, 0x07},
      {WindowId::VoiceSwitchWindow, 4, 19, 19, 0x70},
      {WindowId::VoiceSwitchWindow, 4, 20, 22, 0x07},
      {WindowId::VoiceSwitchWindow, 4, 23, 23, 0x70},
  };
  for (const Area& a : areas) {
    ui::PopupWindow w = ui::Window(*f.p, a.id);
    for (int column = a.first; column <= a.last; ++column) {
      EXPECT_EQ(w.cell(a.row, column)[1], a.attr)
          << Info(a.id).name << " row " << a.row << " column " << column;
    }
  }
}

TEST(WindowImages, DirectoryFooterIsAZeroTerminatedTextThatRedrawsRow24) {
  ScreenFixture f;
  const uint8_t* text = ui::kWindowTemplates.data() + ui::kDirectoryWindowFooterText;
  ASSERT_EQ(text[0], 0x02);
  ASSERT_EQ(text[1], 0x70);
  // The text is 2 bytes of attribute setting plus 80 characters, one full screen row. With its
  // zero it takes 83 bytes, which must be the last 83 of the window's template.
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(text)), 82u);
  EXPECT_EQ(ui::kDirectoryWindowFooterText + 83,
            Info(WindowId::DirectoryWindow).template_offset +
                Info(WindowId::DirectoryWindow).template_bytes);

  f.p->screen.OutputOffset = 24 * 160;
  // The starting attribute differs from the footer's, so the 70 checked below can only come from
  // the 02 70 that begins the text.
  f.p->screen.OutputAttr = 0x07;
  ui::PutText(*f.p, reinterpret_cast<const char*>(text));
  EXPECT_EQ(f.Row(24), f.WindowRow(WindowId::DirectoryWindow, 22));
  EXPECT_EQ(f.Row(24).substr(0, 20), Cp(" ↑↓ to Select, [◄─┘]"));
  for (int column = 0; column < 80; ++column) EXPECT_EQ(f.Attr(24, column), 0x70) << column;
}

TEST(WindowImages, HelpMenuTemplateHasOneBytePerCellAndMayBeRewrittenBeforeExpansion) {
  // The fixture leaves the templates unexpanded, so that the edits below come first; expansion
  // copies the template into the record, and a later edit would not show.
  ScreenFixture f(/*expand=*/false);
  const ui::WindowInfo& info = Info(WindowId::HelpMenuWindow);
  // With no runs, the size is 2 attribute bytes plus 14 rows of 30 characters, 422 in all, and the
  // character for a row and column is at 2 + 30 * row + column. The help text at row 1, column 2
  // is thus at byte 34.
  ASSERT_EQ(info.template_bytes, 2u + 14u * 30u);
  uint8_t* tmpl = f.p->windows.templates.data() + info.template_offset;
  EXPECT_EQ(tmpl[0], 0x02);
  EXPECT_EQ(tmpl[1], 0x30);
  // A 02 or 03 among these bytes would be taken as a control code and break the one byte per cell
  // rule that the rewriting relies on.
  for (uint32_t k = 2; k < info.template_bytes; ++k) EXPECT_GT(tmpl[k], 0x03) << k;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tmpl) + 2 + 30 + 2, 17), "No Help Available");

  // What the help loader does: two topics, the bottom border moved up to row 3, height 4.
  std::memcpy(tmpl + 2 + 30 + 2, "Topic one        ", 17);
  // The first topic is padded to 17 characters to cover the whole old message; row 2 has no
  // message to cover, so 9 are enough.
  std::memcpy(tmpl + 2 + 60 + 2, "Topic two", 9);
  // Row 13, the bottom border, is copied over row 3 at byte 92, straight after the two topics.
  std::memcpy(tmpl + 2 + 90, tmpl + 2 + 13 * 30, 30);
  // The height must be set before expansion, which takes the cell count from the record. It now
  // stops after 4 * 30 = 120 cells, having read 122 of the 422 template bytes, so the next
  // window's template must be found by its table offset and not by where this one stopped.
  ui::Window(*f.p, WindowId::HelpMenuWindow).set_height(4);
  ui::ExpandAllTemplates(*f.p);

  ui::PopupWindow w = ui::Window(*f.p, WindowId::HelpMenuWindow);
  EXPECT_EQ(w.height(), 4);
  EXPECT_EQ(f.WindowRow(WindowId::HelpMenuWindow, 1), Cp("║ Topic one                  ║"));
  EXPECT_EQ(f.WindowRow(WindowId::HelpMenuWindow, 2).substr(0, 13), Cp("║ Topic two  "));
  EXPECT_EQ(f.WindowRow(WindowId::HelpMenuWindow, 3), Cp("╚════════════════════════════╝"));
  // The window after it is untouched by the shorter expansion.
  EXPECT_EQ(f.WindowRow(WindowId::ConfiguringModemWindow, 0).substr(0, 6), Cp("╔══╡ C"));
}

}  // namespace
}  // namespace screen_test
