// Choice bars: a row of items on one screen line, one of them highlighted, each running an
// operation. Bars nest on the same line. Reads keys through the BIOS, draws into video memory.
#pragma once

#include <cstdint>
#include <span>

#include "core/choice_bar_state.h"

namespace core {
struct Program;
}

namespace ui {

struct ChoiceBarResult {
  uint8_t key = 0;            // Enter (0Dh) or Esc (1Bh); 0 when left with Up or Down
  bool left_up_down = false;  // the outermost bar was left with Up or Down
  uint8_t scan = 0;           // 48h or 50h then
};

// Runs a bar until an item ends it, Esc, or (outermost bar only) Up or Down. OutputOffset and
// OutputAttr are as on entry. A bar without items ends at once with Esc.
ChoiceBarResult ChoiceBar(core::Program& p, ChoiceBarRecord& record);

// Runs `record` as a bar inside the bar whose item called it; returns the end flag clear, so
// that the enclosing bar is drawn again (or ends, when an operation asked the chain to close).
bool NestedBar(core::Program& p, ChoiceBarRecord& record);
// Makes `record` the bar that RunNestedBar opens for argument `slot` (0 to 15). Returns false
// and changes nothing for a slot out of range.
bool SetNestedBar(core::Program& p, int slot, ChoiceBarRecord& record);
// An item operation that opens the nested bar of slot `argument`; a slot without a bar rings
// the bar's bell. Returns the end flag clear.
bool RunNestedBar(core::Program& p, const char* text, int argument);

}  // namespace ui
