// The long-distance carrier list: its window, the choice bar over the highlighted carrier, and
// the carrier as dialing reads it. Carriers 1-3 live in the settings; carrier 0 is fixed.
#include <cstring>

#include "core/config.h"
#include "core/program.h"
#include "serial/line_settings.h"
#include "ui/bell.h"
#include "ui/choice_bar.h"
#include "ui/editor.h"
#include "ui/screen.h"
#include "ui/text_helpers.h"

namespace serial {

namespace {

constexpr int kEditableCarriers = 3;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kNormalAttr = 0x07, kSelectedAttr = 0x70;
// The three rows take screen rows 13 to 15. Each blanked row spans columns 19 to 56, and the
// highlight spans 20 to 55, one cell inside it at either end.
constexpr int kFirstRow = 13, kRowColumn = 19, kRowCells = 38;
constexpr int kNameColumn = 21, kCodeColumn = 31;
constexpr int kHighlightColumn = 20, kHighlightCells = 36;
constexpr int kBarRow = 17;
constexpr int kNameLength = kCarrierNameBytes - 1, kCodeLength = kCarrierCodeBytes - 1;

// A text row is 80 cells of two bytes, hence 160 bytes. Row 13, column 21 gives 13 * 160 + 21 * 2
// = 2122.
uint16_t Offset(int row, int column) {
  return uint16_t(row * 160 + column * 2);
}

// The highlighted carrier travels to the bar items as their argument; anything else is 0.
int Highlighted(int argument) {
  return argument >= 0 && argument < kEditableCarriers ? argument : 0;
}

// Points into the settings themselves, so a write through it changes the stored carrier at once.
// `h` counts from 0, while carrier numbers count from 1.
char* NameField(core::Program& p, int h) {
  return core::ConfigText(p,
                          core::config_field::kCarrierName + h * core::config_field::kCarrierBytes);
}
char* CodeField(core::Program& p, int h) {
  return core::ConfigText(
      p, core::config_field::kCarrierNumber + h * core::config_field::kCarrierBytes);
}

// A field's text, cut at its size even when the settings file left it unterminated.
template <size_t N>
void CopyField(std::array<char, N>& to, const char* from) {
  std::memcpy(to.data(), from, N - 1);
  to[N - 1] = 0;
}

// Moves OutputOffset and leaves OutputAttr normal, so callers that need the old values save them
// first.
void DrawCarriers(core::Program& p) {
  p.screen.OutputAttr = kNormalAttr;
  for (int h = 0; h < kEditableCarriers; ++h) {
    Carrier carrier;
    (void)CarrierAt(p, h + 1, carrier);
    ui::FillBlank(p, Offset(kFirstRow + h, kRowColumn), kRowCells);
    p.screen.OutputOffset = Offset(kFirstRow + h, kNameColumn);
    ui::PutPadded(p, carrier.name.data(), kNameLength);
    p.screen.OutputOffset = Offset(kFirstRow + h, kCodeColumn);
    ui::PutPadded(p, carrier.code.data(), kCodeLength);
  }
}

void PaintCarrier(core::Program& p, int h, uint8_t attr) {
  p.screen.OutputOffset = Offset(kFirstRow + h, kHighlightColumn);
  ui::PaintAttr(p, attr, kHighlightCells);
}

// The list is drawn in the normal attribute, so the highlight has to be painted again after it.
void Redraw(core::Program& p, int h) {
  const uint16_t saved_offset = p.screen.OutputOffset;
  DrawCarriers(p);
  PaintCarrier(p, h, kSelectedAttr);
  p.screen.OutputOffset = saved_offset;
}

void PromptAt(core::Program& p, int column, const char* text) {
  p.screen.OutputOffset = Offset(kBarRow, column);
  p.screen.OutputAttr = kNormalAttr;
  ui::PutText(p, text);
}

}  // namespace

// The editor works on the settings field directly, so nothing is copied back, and the list is
// redrawn whatever the editor returned.
bool EditCarrierName(core::Program& p, const char*, int argument) {
  const int h = Highlighted(argument);
  PromptAt(p, 24, "Enter Name");
  (void)ui::EditFieldAt(p, kBarRow, 40, NameField(p, h), kNameLength, kNormalAttr);
  Redraw(p, h);
  return false;
}

bool EditCarrierCode(core::Program& p, const char*, int argument) {
  const int h = Highlighted(argument);
  PromptAt(p, 21, "Enter #");
  (void)ui::EditFieldAt(p, kBarRow, kCodeColumn, CodeField(p, h), kCodeLength, kNormalAttr);
  Redraw(p, h);
  return false;
}

bool DeleteCarrier(core::Program& p, const char*, int argument) {
  const int h = Highlighted(argument);
  PromptAt(p, 21, "Delete highlighted entry (Y/N) ? _");
  for (;;) {
    // Only the character half of the key counts; a key that is not Y, N or ESC is read and the
    // wait goes on.
    const uint8_t answer = ui::UpperChar(uint8_t(pc::KeyRead(p.pc) & 0xFF));
    if (answer == 'Y') {
      // Emptying both texts keeps the slot: the carriers after it do not move up, so the numbers
      // held by dial entries still mean the same carriers.
      NameField(p, h)[0] = 0;
      CodeField(p, h)[0] = 0;
      Redraw(p, h);
      return false;
    }
    if (answer == 'N' || answer == kEscape) return false;
  }
}

bool EditCarriers(core::Program& p) {
  const uint16_t saved_offset = p.screen.OutputOffset;
  const uint8_t saved_attr = p.screen.OutputAttr;
  ui::OpenWindow(p, ui::WindowId::CarrierWindow);
  DrawCarriers(p);
  ui::ChoiceBarRecord bar{&ui::kCarrierListEditingBar, 0, {}};
  for (int h = 0;;) {
    // The items carry the highlighted carrier to their operations.
    const ui::ChoiceBarItem items[] = {{"Name", EditCarrierName, h},
                                       {"Phone number", EditCarrierCode, h},
                                       {"Delete", DeleteCarrier, h}};
    // The array lives for one pass, so the record must be pointed at the new one before each
    // ChoiceBar call.
    bar.items = items;
    PaintCarrier(p, h, kSelectedAttr);
    const ui::ChoiceBarResult result = ui::ChoiceBar(p, bar);
    PaintCarrier(p, h, kNormalAttr);
    if (!result.left_up_down) break;
    // Adding 2 steps back without going negative: Up from 0 gives (0 + 2) % 3 = 2, and Down from 2
    // gives (2 + 1) % 3 = 0.
    h = (h + (result.scan == kScanUp ? kEditableCarriers - 1 : 1)) % kEditableCarriers;
  }
  ui::CloseWindow(p, ui::WindowId::CarrierWindow);
  p.screen.OutputOffset = saved_offset;
  p.screen.OutputAttr = saved_attr;
  return true;
}

// Numbers 1 to 3 are copied from the settings, and an emptied carrier still returns true with
// empty texts. Any other number but 0 returns false and leaves `carrier` untouched;
// ComposeDialString then falls back to carrier 0.
bool CarrierAt(core::Program& p, int number, Carrier& carrier) {
  if (number == 0) {
    carrier = Carrier{};
    std::strcpy(carrier.name.data(), "NONE");
    std::strcpy(carrier.code.data(), "1");
    return true;
  }
  if (number < 1 || number > kEditableCarriers) return false;
  CopyField(carrier.name, NameField(p, number - 1));
  CopyField(carrier.code, CodeField(p, number - 1));
  return true;
}

}  // namespace serial
