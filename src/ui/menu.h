// The menu bar and its four pull-downs: which pull-down is shown, the highlighted row, and the
// keys that move between them or run an item. Draws only through the window records and the
// screen primitives; it never reads the keyboard itself.
#pragma once

#include <cstdint>

#include "core/menu_state.h"

namespace core {
struct Program;
}

namespace ui {

constexpr int kMenuCount = 4;

// The pull-down window and item table of menu `n` (0-3; any other value is taken modulo 4).
WindowId MenuWindow(const core::Program& p, uint8_t n);
MenuItemTable& MenuTable(core::Program& p, uint8_t n);

// Shows the current menu's pull-down when none is shown, else hides the shown one.
void ToggleMenu(core::Program& p);
// Hides a shown pull-down, makes menu `n` (0-3) current and shows its pull-down.
void SelectMenu(core::Program& p, uint8_t n);
// Paints the selected row of the current menu with the highlight or the normal attribute; on
// the screen while the pull-down is shown, else in its saved image.
void HighlightItem(core::Program& p);
void UnhighlightItem(core::Program& p);

// One key {scan << 8 | ASCII} while a menu has the keyboard. Returns true: the menu has taken
// the key. (The keys that leave a pull-down opened during a chat are the chat's to handle.)
bool MenuKey(core::Program& p, uint16_t& key);

// Switches menu 1 to one of its three variants. A shown Files pull-down is hidden first and
// shown again after the switch.
void SetFilesVariant(core::Program& p, FilesVariant variant);

// Menu operations of this toolkit; each returns the reopen flag (set).
bool AutoAnswerToggle(core::Program& p);
// Writes "std" or "adv" into the Settings pull-down's image of the Keyboard item.
void ShowKeyboardMode(core::Program& p);

}  // namespace ui
