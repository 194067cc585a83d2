// The menu bar and its pull-downs. Every change of what is shown goes through the window
// records; cells of a hidden window are changed in its saved image, never on the screen.
#include "ui/menu.h"

#include <array>

#include "core/program.h"
#include "ui/bell.h"
#include "ui/currently_online.h"
#include "ui/screen.h"
#include "ui/text_helpers.h"

namespace ui {

namespace {

struct MenuTitle {
  uint8_t column;
  uint8_t width;
};
// Indexed by menu number, in the order MenuWindow and MenuTable use: Phone, Files, Settings, Help.
// Entry 2 covers columns 16 to 23 of the bar.
constexpr std::array<MenuTitle, kMenuCount> kMenuTitles = {{{2, 5}, {9, 5}, {16, 8}, {26, 4}}};

constexpr uint8_t kTitleOpenAttr = 0x07;
constexpr uint8_t kTitleClosedAttr = 0x70;

constexpr uint8_t kScanUp = 0x48, kScanDown = 0x50, kScanLeft = 0x4B, kScanRight = 0x4D,
                  kScanHome = 0x47, kScanEnd = 0x4F, kScanPageUp = 0x49, kScanPageDown = 0x51,
                  kScanAltP = 0x19, kScanAltF = 0x21, kScanAltS = 0x1F, kScanAltH = 0x23;
constexpr uint8_t kEnter = 0x0D;

constexpr int kSettingsKeyboardRow = 4, kSettingsKeyboardColumn = 12;
constexpr int kSettingsAutoAnswerRow = 5, kSettingsAutoAnswerColumn = 15;

// Sets the attribute of `count` cells of window row `row` from column `column`: on the screen
// while the window is shown, in its image while hidden. Cells outside the window are skipped.
void PaintWindowCells(core::Program& p, WindowId id, int row, int column, int count, uint8_t attr) {
  PopupWindow w = Window(p, id);
  if (row < 0 || row >= w.height() || column < 0) return;
  // Clips at the right edge: in a window 20 cells wide, 10 cells from column 15 become 5. A column
  // beyond the edge gives a count of zero or less and ends at the next test.
  if (column + count > w.width()) count = w.width() - column;
  if (count <= 0) return;
  if (w.shown()) {
    // PaintAttr works at OutputOffset, which belongs to whoever is writing text at the moment, so
    // the output position and attribute are put back afterwards.
    const uint16_t saved_offset = p.screen.OutputOffset;
    const uint8_t saved_attr = p.screen.OutputAttr;
    p.screen.OutputOffset = uint16_t(w.screen_offset() + row * 160 + column * 2);
    PaintAttr(p, attr, count);
    p.screen.OutputOffset = saved_offset;
    p.screen.OutputAttr = saved_attr;
  } else {
    for (int j = 0; j < count; ++j) w.cell(row, column + j)[1] = attr;
  }
}

// Writes the characters of `text` into window row `row` from column `column`, attributes
// untouched: on the screen while the window is shown, in its image while hidden.
void PutWindowChars(core::Program& p, WindowId id, int row, int column, const char* text) {
  PopupWindow w = Window(p, id);
  if (row < 0 || row >= w.height() || column < 0) return;
  // Ends at the terminator or at the window's right edge, whichever comes first, so a long text is
  // cut off and never runs into the next row.
  for (int j = 0; text[j] != 0 && column + j < w.width(); ++j) {
    const uint8_t ch = uint8_t(text[j]);
    if (w.shown()) {
      *ScreenCell(p, uint16_t(w.screen_offset() + row * 160 + (column + j) * 2)) = ch;
    } else {
      w.cell(row, column + j)[0] = ch;
    }
  }
}

void PaintTitle(core::Program& p, uint8_t n, uint8_t attr) {
  const MenuTitle& title = kMenuTitles[n % kMenuCount];
  PaintWindowCells(p, WindowId::MenuBarWindow, 0, title.column, title.width, attr);
}

void PaintSelectedRow(core::Program& p, uint8_t attr) {
  const uint8_t n = p.menus.CurrentMenu;
  const MenuItemTable& table = MenuTable(p, n);
  const WindowId id = MenuWindow(p, n);
  // Item 0 lies on window row 1, below the top edge. Leaving out the first and last columns keeps
  // the side edges in their own colour: a window 20 cells wide is painted in columns 1 to 18.
  PaintWindowCells(p, id, table.selected + 1, 1, Window(p, id).width() - 2, attr);
}

// Moves the selection one row up or down, wrapping, past separator rows.
void StepSelection(core::Program& p, int step) {
  MenuItemTable& table = MenuTable(p, p.menus.CurrentMenu);
  if (table.count == 0) return;
  // The old row must be repainted before the index changes, because PaintSelectedRow finds its row
  // from table.selected.
  UnhighlightItem(p);
  int index = table.selected;
  // At most one full round, so a table holding nothing but separators cannot loop forever. With 5
  // items, stepping down from index 4 gives 5, which wraps to 0; if row 0 is a separator the next
  // turn goes on to 1.
  for (int turns = 0; turns < table.count; ++turns) {
    index += step;
    if (index < 0) index = table.count - 1;
    if (index >= table.count) index = 0;
    if (table.items[index].key != kSeparatorKey) break;
  }
  table.selected = uint8_t(index);
  HighlightItem(p);
}

void SelectRow(core::Program& p, int index) {
  MenuItemTable& table = MenuTable(p, p.menus.CurrentMenu);
  if (table.count == 0) return;
  UnhighlightItem(p);
  // A negative index stands for the last row, whatever the size of the table. There is no upper
  // check: the callers pass 0 or -1.
  table.selected = uint8_t(index < 0 ? table.count - 1 : index);
  HighlightItem(p);
}

void StepMenu(core::Program& p, int step) {
  if (p.menus.OpenMenu != kNoMenu) ToggleMenu(p);
  // Adding kMenuCount first keeps the sum from going negative: with four menus, a step left from
  // menu 0 gives (0 + 4 - 1) % 4 = 3.
  p.menus.CurrentMenu = uint8_t((p.menus.CurrentMenu + kMenuCount + step) % kMenuCount);
  ToggleMenu(p);
}

void ExtendedKey(core::Program& p, uint8_t scan) {
  switch (scan) {
    case kScanRight:
      StepMenu(p, 1);
      break;
    case kScanLeft:
      StepMenu(p, -1);
      break;
    case kScanUp:
      StepSelection(p, -1);
      break;
    case kScanDown:
      StepSelection(p, 1);
      break;
    case kScanHome:
    case kScanPageUp:
      SelectRow(p, 0);
      break;
    case kScanEnd:
    case kScanPageDown:
      SelectRow(p, -1);
      break;
    case kScanAltP:
      SelectMenu(p, 0);
      break;
    case kScanAltF:
      SelectMenu(p, 1);
      break;
    case kScanAltS:
      SelectMenu(p, 2);
      break;
    case kScanAltH:
      SelectMenu(p, 3);
      break;
    default:
      RingBell(p);
      break;
  }
}

// Hides the pull-down, runs the item and shows the pull-down again when the item asks for it
// (and nothing it did has shown one meanwhile).
void RunItem(core::Program& p, const MenuItem& item) {
  if (item.op == nullptr) return;
  // The pull-down is taken down first, so that the operation starts with no menu open and anything
  // it writes into the menu's window goes to the saved image.
  if (p.menus.OpenMenu != kNoMenu) ToggleMenu(p);
  const bool reopen = item.op(p);
  // This opens CurrentMenu as it is now, which need not be the menu the item was run from if the
  // operation changed it.
  if (reopen && p.menus.OpenMenu == kNoMenu) ToggleMenu(p);
}

}  // namespace

// Must choose in step with MenuTable: PaintSelectedRow takes the row from the table and paints it
// in this window, so a mismatch would highlight the wrong cells. For the Files menu the answer
// changes with files_variant.
WindowId MenuWindow(const core::Program& p, uint8_t n) {
  switch (n % kMenuCount) {
    case 0:
      return WindowId::PhoneMenuWindow;
    case 1:
      switch (p.menus.files_variant) {
        case FilesVariant::kLink:
          return WindowId::FilesMenuLinkWindow;
        case FilesVariant::kTerminal:
          return WindowId::FilesMenuTerminalWindow;
        // Leaves the inner switch for the return below it, which also serves a variant value
        // outside the enumeration.
        case FilesVariant::kOffLine:
          break;
      }
      return WindowId::FilesMenuWindow;
    case 2:
      return WindowId::SettingsMenuWindow;
    default:
      return WindowId::HelpMenuWindow;
  }
}

MenuItemTable& MenuTable(core::Program& p, uint8_t n) {
  MenuState& m = p.menus;
  switch (n % kMenuCount) {
    case 0:
      return m.phone;
    case 1:
      switch (m.files_variant) {
        case FilesVariant::kLink:
          return m.files_link;
        case FilesVariant::kTerminal:
          return m.files_terminal;
        case FilesVariant::kOffLine:
          break;
      }
      return m.files_off_line;
    case 2:
      return m.settings;
    default:
      return m.help;
  }
}

// Opens CurrentMenu when no menu is open, otherwise closes the one recorded in OpenMenu. Callers
// that want a particular result therefore test OpenMenu first, and change CurrentMenu only while
// nothing is open.
void ToggleMenu(core::Program& p) {
  MenuState& m = p.menus;
  HideCursor(p);
  if (m.OpenMenu == kNoMenu) {
    m.CurrentMenu %= kMenuCount;
    OpenWindow(p, MenuWindow(p, m.CurrentMenu));
    m.OpenMenu = m.CurrentMenu;
    // The window is opened before the highlight is painted, so the highlight goes to the screen
    // and not into the saved image.
    PaintTitle(p, m.CurrentMenu, kTitleOpenAttr);
    HighlightItem(p);
  } else {
    CloseWindow(p, MenuWindow(p, m.OpenMenu));
    PaintTitle(p, m.OpenMenu, kTitleClosedAttr);
    m.OpenMenu = kNoMenu;
  }
}

void SelectMenu(core::Program& p, uint8_t n) {
  if (p.menus.OpenMenu != kNoMenu) ToggleMenu(p);
  p.menus.CurrentMenu = uint8_t(n % kMenuCount);
  ToggleMenu(p);
}

void HighlightItem(core::Program& p) {
  PaintSelectedRow(p, p.screen.MenuHighlightAttr);
}

void UnhighlightItem(core::Program& p) {
  PaintSelectedRow(p, MenuTable(p, p.menus.CurrentMenu).attr);
}

// Takes every key: each path returns true, and the caller's key is left unchanged. A key that fits
// nothing rings the bell.
bool MenuKey(core::Program& p, uint16_t& key) {
  const uint8_t ascii = uint8_t(key & 0xFF);
  // A zero low byte marks an extended key, whose scan code is in the high byte.
  if (ascii == 0) {
    ExtendedKey(p, uint8_t(key >> 8));
    return true;
  }
  MenuItemTable& table = MenuTable(p, p.menus.CurrentMenu);
  if (ascii == kEnter) {
    // The test covers an empty table, where selected has no item to point at.
    if (table.selected < table.count) RunItem(p, table.items[table.selected]);
    return true;
  }
  // Item keys are compared with the upper-case letter, so typing d runs the item whose key is D.
  // The first match wins, and the selection stays where it was.
  const uint8_t letter = UpperChar(ascii);
  for (int i = 0; i < table.count; ++i) {
    if (table.items[i].key == letter) {
      RunItem(p, table.items[i]);
      return true;
    }
  }
  RingBell(p);
  return true;
}

void SetFilesVariant(core::Program& p, FilesVariant variant) {
  if (p.menus.files_variant == variant) return;
  const bool shown = p.menus.OpenMenu == 1;
  // Must close before the variant changes: MenuWindow picks the window by files_variant, so
  // closing afterwards would address the new variant's window and leave the old one on the screen.
  if (shown) ToggleMenu(p);
  p.menus.files_variant = variant;
  if (shown) ToggleMenu(p);
}

void ShowKeyboardMode(core::Program& p) {
  // Bit 20h alone decides the text. Both words have three letters, so one fully replaces the
  // other.
  const char* text = (p.menus.KeyboardMode & 0x20) ? "std" : "adv";
  PutWindowChars(p, WindowId::SettingsMenuWindow, kSettingsKeyboardRow, kSettingsKeyboardColumn,
                 text);
}

bool AutoAnswerToggle(core::Program& p) {
  // Refused unless OnLine is exactly kFlagOff. Returning true here too brings the pull-down back
  // after the notice.
  if (p.call.OnLine != core::kFlagOff) {
    ShowCurrentlyOnline(p);
    return true;
  }
  p.menus.AutoAnswerFlag = p.menus.AutoAnswerFlag ? 0x00 : 0xFF;
  // When run from the open menu, RunItem has already hidden the pull-down, so the text goes into
  // its image and appears when the menu reopens. The blank after "on" wipes the last letter of
  // "off".
  PutWindowChars(p, WindowId::SettingsMenuWindow, kSettingsAutoAnswerRow, kSettingsAutoAnswerColumn,
                 p.menus.AutoAnswerFlag ? "on " : "off");
  return true;
}

}  // namespace ui
