// State of the choice bars and the field editor, and the records a bar is made of: where it
// draws, its items and the selection it keeps. Plain records; the bars themselves run in ui/.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace core {
struct Program;
}

namespace ui {

// Where a bar draws. The first item's text starts at screen byte offset
// P = base_row * 160 + 4 + item_offset; the line cleared before drawing starts at
// P - clear_back_off and is width - 4 cells long.
struct ChoiceBarHeader {
  uint8_t base_row;         // R
  uint8_t width;            // W
  uint16_t item_offset;     // D, bytes
  uint16_t clear_back_off;  // B, bytes
  uint8_t attr;             // A, the normal attribute of the bar's cells
};

constexpr uint16_t BarItemOffset(const ChoiceBarHeader& h) {
  return uint16_t(h.base_row * 160 + 4 + h.item_offset);
}
constexpr uint16_t BarClearOffset(const ChoiceBarHeader& h) {
  return uint16_t(BarItemOffset(h) - h.clear_back_off);
}
constexpr int BarClearCells(const ChoiceBarHeader& h) {
  return h.width > 4 ? h.width - 4 : 0;
}

// The headers of the program's bars.
constexpr ChoiceBarHeader kDirectoryCommandsBar{20, 78, 376, 56, 0x07};
constexpr ChoiceBarHeader kEntryFieldsBar{20, 78, 334, 14, 0x07};
constexpr ChoiceBarHeader kConnectionTypeBar{20, 78, 386, 66, 0x07};
constexpr ChoiceBarHeader kCarrierBar{20, 78, 370, 50, 0x07};
constexpr ChoiceBarHeader kLineSettingsBar{20, 78, 366, 46, 0x07};
constexpr ChoiceBarHeader kBaudBar{20, 78, 370, 50, 0x07};
constexpr ChoiceBarHeader kParityBar{20, 78, 370, 50, 0x07};
constexpr ChoiceBarHeader kWordLengthBar{20, 78, 384, 64, 0x07};
constexpr ChoiceBarHeader kStopBitsBar{20, 78, 390, 70, 0x07};
constexpr ChoiceBarHeader kCarrierListEditingBar{15, 39, 370, 12, 0x07};
constexpr ChoiceBarHeader kReceiveOptionsBar{12, 58, 364, 22, 0x07};
constexpr ChoiceBarHeader kCaptureNewFileBar{10, 46, 374, 24, 0x07};
constexpr ChoiceBarHeader kCaptureFileExistsBar{10, 46, 370, 12, 0x07};
constexpr ChoiceBarHeader kFileManagerCommandsBar{19, 65, 350, 12, 0x30};

// An item's operation gets the item's text and argument and returns the end flag: set, the
// bar that ran it ends with Enter; clear, the bar is drawn again and waits for the next key.
using BarOp = bool (*)(core::Program& p, const char* text, int argument);

struct ChoiceBarItem {
  const char* text;
  BarOp operation;
  int argument;
};

struct ChoiceBarRecord {
  const ChoiceBarHeader* header;
  uint8_t selected;  // kept between uses
  std::span<const ChoiceBarItem> items;
};

constexpr int kMaxNestedBars = 16;

struct BarState {
  uint8_t BarDepth = 0;
  uint8_t BarNoClearOnce = 0;
  uint8_t BarCloseChain = 0;
  uint8_t FileManagerOpen = 0;
  std::array<char, 128> edit_copy{};  // the field editor's working copy
  // Bars that an item can open inside another bar, by the item's argument (see RunNestedBar).
  std::array<ChoiceBarRecord*, kMaxNestedBars> nested_bars{};
};

}  // namespace ui
