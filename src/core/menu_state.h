// State of the menu bar and its pull-downs.
#pragma once

#include <array>
#include <cstdint>

#include "core/windows_data.h"

namespace core {
struct Program;
}

namespace ui {

// A menu item's operation; returns the reopen flag.
using MenuOp = bool (*)(core::Program& p);

constexpr uint8_t kSeparatorKey = 0xFE;
constexpr uint8_t kNoMenu = 0xFF;  // OpenMenu while no pull-down is shown
constexpr int kMaxMenuItems = 12;

struct MenuItem {
  uint8_t key = 0;  // hot letter in upper case, or kSeparatorKey
  MenuOp op = nullptr;
};

struct MenuItemTable {
  uint8_t selected = 0;
  uint8_t count = 0;
  uint8_t attr = 0x30;
  std::array<MenuItem, kMaxMenuItems> items{};
};

enum class FilesVariant : uint8_t { kOffLine, kLink, kTerminal };

struct MenuState {
  uint8_t CurrentMenu = 0;
  uint8_t OpenMenu = kNoMenu;  // the pull-down shown, 0-3
  uint8_t AutoAnswerFlag = 0;
  uint8_t KeyboardMode = 0x20;
  FilesVariant files_variant = FilesVariant::kOffLine;
  MenuItemTable phone, files_off_line, files_link, files_terminal, settings, help;
  // Set by the help loader once it has built the Help table from the help file.
  bool help_from_file = false;
};

}  // namespace ui
