// The choice-bar routine. Each bar draws its own line, waits for keys and runs the chosen
// item's operation; it keeps no state of its own beyond the record's selected index and the
// depth and chain flags that nested bars share.
#include "ui/choice_bar.h"

#include <cstring>

#include "core/program.h"
#include "ui/bell.h"
#include "ui/screen.h"
#include "ui/text_helpers.h"

namespace ui {

namespace {

constexpr uint8_t kSelectedAttr = 0x70;
constexpr uint8_t kEnter = 0x0D, kEscape = 0x1B, kSpace = 0x20;
constexpr uint8_t kScanUp = 0x48, kScanDown = 0x50, kScanLeft = 0x4B, kScanRight = 0x4D;
constexpr uint16_t kScreenBytes = 80 * 25 * 2;

// Screen byte offset of item i's text: after the first text each item is one skipped cell,
// its text and one skipped cell.
uint16_t ItemOffset(const ChoiceBarRecord& r, size_t i) {
  uint32_t offset = BarItemOffset(*r.header);
  for (size_t j = 0; j < i && j < r.items.size(); ++j) {
    offset += 2 * (std::strlen(r.items[j].text) + 2);
  }
  return uint16_t(offset);
}

void DrawItem(core::Program& p, const ChoiceBarRecord& r, size_t i, uint8_t attr) {
  if (i >= r.items.size()) return;
  uint32_t offset = ItemOffset(r, i);
  for (const char* ch = r.items[i].text; *ch != 0 && offset + 1 < kScreenBytes; ++ch) {
    uint8_t* cell = ScreenCell(p, uint16_t(offset));
    cell[0] = uint8_t(*ch);
    cell[1] = attr;
    offset += 2;
  }
}

void DrawItems(core::Program& p, const ChoiceBarRecord& r) {
  for (size_t i = 0; i < r.items.size(); ++i) {
    DrawItem(p, r, i, i == r.selected ? kSelectedAttr : r.header->attr);
  }
}

void ClearLine(core::Program& p, const ChoiceBarHeader& h) {
  p.screen.OutputAttr = h.attr;
  FillBlank(p, BarClearOffset(h), BarClearCells(h));
}

void Draw(core::Program& p, const ChoiceBarRecord& r) {
  p.screen.OutputAttr = r.header->attr;
  if (p.bars.BarNoClearOnce != 0xFF) ClearLine(p, *r.header);
  p.bars.BarNoClearOnce = 0;
  DrawItems(p, r);
}

// The letter of an item is the first upper-case letter of its text, unless a digit comes
// first; the digit of an item is the first digit of its text.
bool ItemMatches(const char* text, uint8_t key) {
  const bool digit_key = key >= '0' && key <= '9';
  const bool letter_key = key >= 'A' && key <= 'Z';
  for (const char* ch = text; *ch != 0; ++ch) {
    const bool is_digit = *ch >= '0' && *ch <= '9';
    const bool is_upper = *ch >= 'A' && *ch <= 'Z';
    if (digit_key && is_digit) return uint8_t(*ch) == key;
    if (letter_key && is_digit) return false;
    if (letter_key && is_upper) return uint8_t(*ch) == key;
  }
  return false;
}

int FindItem(const ChoiceBarRecord& r, uint8_t key) {
  for (size_t i = 0; i < r.items.size(); ++i) {
    if (ItemMatches(r.items[i].text, key)) return int(i);
  }
  return -1;
}

// Runs item i; returns true when the bar is to end (with Enter).
bool RunItem(core::Program& p, ChoiceBarRecord& r, size_t i) {
  ClearLine(p, *r.header);
  const bool footer = p.bars.FileManagerOpen != 0 && !Window(p, WindowId::EscFooterWindow).shown();
  if (footer) OpenWindow(p, WindowId::EscFooterWindow);
  r.selected = uint8_t(i);
  p.bars.BarCloseChain = 0;
  const ChoiceBarItem& item = r.items[i];
  const bool ended = item.operation != nullptr && item.operation(p, item.text, item.argument);
  if (footer) CloseWindow(p, WindowId::EscFooterWindow);
  return ended || p.bars.BarCloseChain != 0;
}

}  // namespace

ChoiceBarResult ChoiceBar(core::Program& p, ChoiceBarRecord& r) {
  BarState& s = p.bars;
  ++s.BarDepth;
  s.BarCloseChain = 0;
  const uint16_t saved_offset = p.screen.OutputOffset;
  const uint8_t saved_attr = p.screen.OutputAttr;
  const size_t count = r.items.size();
  ChoiceBarResult result;
  if (count == 0 || r.header == nullptr) {
    result.key = kEscape;
  } else {
    if (r.selected >= count) r.selected = 0;
    Draw(p, r);
  }
  while (result.key == 0 && !result.left_up_down) {
    const uint16_t key = pc::KeyRead(p.pc);
    const uint8_t ascii = uint8_t(key & 0xFF);
    const uint8_t scan = uint8_t(key >> 8);
    if (ascii == kSpace || (ascii == 0 && scan == kScanRight)) {
      DrawItem(p, r, r.selected, r.header->attr);
      r.selected = uint8_t((r.selected + 1) % count);
      DrawItem(p, r, r.selected, kSelectedAttr);
    } else if (ascii == 0 && scan == kScanLeft) {
      r.selected = uint8_t((r.selected + count - 1) % count);
      DrawItems(p, r);
    } else if (ascii == 0 && (scan == kScanUp || scan == kScanDown)) {
      if (s.BarDepth == 1) {
        result.left_up_down = true;
        result.scan = scan;
      } else {
        BarBell(p);
      }
    } else if (ascii == kEnter) {
      if (RunItem(p, r, r.selected)) {
        result.key = kEnter;
      } else {
        Draw(p, r);
      }
    } else if (ascii == kEscape) {
      result.key = kEscape;
    } else if (ascii == 0) {
      BarBell(p);
    } else {
      const int i = FindItem(r, UpperChar(ascii));
      if (i < 0) {
        BarBell(p);
      } else if (RunItem(p, r, size_t(i))) {
        result.key = kEnter;
      } else {
        Draw(p, r);
      }
    }
  }
  p.screen.OutputOffset = saved_offset;
  p.screen.OutputAttr = saved_attr;
  --s.BarDepth;
  return result;
}

bool NestedBar(core::Program& p, ChoiceBarRecord& record) {
  (void)ChoiceBar(p, record);
  return false;
}

bool SetNestedBar(core::Program& p, int slot, ChoiceBarRecord& record) {
  if (slot < 0 || slot >= kMaxNestedBars) return false;
  p.bars.nested_bars[size_t(slot)] = &record;
  return true;
}

bool RunNestedBar(core::Program& p, const char*, int argument) {
  if (argument < 0 || argument >= kMaxNestedBars ||
      p.bars.nested_bars[size_t(argument)] == nullptr) {
    BarBell(p);
    return false;
  }
  return NestedBar(p, *p.bars.nested_bars[size_t(argument)]);
}

}  // namespace ui
