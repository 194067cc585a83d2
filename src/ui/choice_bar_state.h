// State of the choice bars and the field editor.
#pragma once

#include <array>
#include <cstdint>

namespace ui {

struct ChoiceBarRecord;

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
