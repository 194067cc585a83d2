// The port, area code and prefix dialogs. Each shows its own window, reads keys through the
// BIOS or the field editor, and changes its setting in memory; none of them talks to the modem.
#include "serial/line_settings.h"

#include <cstring>

#include "core/config.h"
#include "core/program.h"
#include "serial/com_port.h"
#include "ui/currently_online.h"
#include "ui/editor.h"
#include "ui/screen.h"

namespace serial {

namespace {

constexpr uint8_t kEnter = 0x0D, kEscape = 0x1B, kSpace = 0x20, kGreyPrefix = 0xE0;
constexpr uint8_t kScanUp = 0x48, kScanDown = 0x50;
constexpr uint8_t kNormalAttr = 0x07, kSelectedAttr = 0x70;
// Ports are counted from 0, so index 3 is COM4 and the four choices fill screen rows 11 to 14.
constexpr int kPortTopRow = 11, kPortColumn = 40, kPortCells = 4, kHighestPort = 3;
constexpr int kEditRow = 10;
constexpr int kAreaCodeColumn = 43, kAreaCodeLength = 3;
constexpr int kPrefixColumn = 38, kPrefixLength = 10;

// A text row takes 160 bytes and a cell two, so port 2 starts at (11 + 2) * 160 + 40 * 2 = 2160.
// This moves OutputOffset, which is why ChooseComPort saves it first and puts it back at the end.
void PaintPort(core::Program& p, int port, uint8_t attr) {
  p.screen.OutputOffset = uint16_t((kPortTopRow + port) * 160 + kPortColumn * 2);
  ui::PaintAttr(p, attr, kPortCells);
}

}  // namespace

bool ChooseComPort(core::Program& p) {
  if (p.call.OnLine != core::kFlagOff) {
    ui::ShowCurrentlyOnline(p);
    return true;
  }
  uint8_t& port_index = core::ConfigByte(p, core::config_field::kPortIndex);
  const uint16_t saved_offset = p.screen.OutputOffset;
  ui::OpenWindow(p, ui::WindowId::ComPortWindow);
  // A stored index above 3 starts the bar on port 0. Enter there still differs from the stored
  // value, so the bad index is replaced and the port opened.
  int selected = port_index <= kHighestPort ? port_index : 0;
  for (bool done = false; !done;) {
    PaintPort(p, selected, kSelectedAttr);
    const uint16_t key = pc::KeyRead(p.pc);
    // The bar is taken off before the key is acted on, while `selected` still names the painted
    // row.
    PaintPort(p, selected, kNormalAttr);
    const uint8_t ascii = uint8_t(key & 0xFF);
    const uint8_t scan = uint8_t(key >> 8);
    if (ascii == 0 || ascii == kGreyPrefix) {
      if (scan == kScanUp && selected > 0) --selected;
      if (scan == kScanDown && selected < kHighestPort) ++selected;
    } else if (ascii == kEnter || ascii == kSpace) {
      if (selected != port_index) {
        // The old port is closed while the setting still names it, and the new one is opened only
        // once the setting has changed.
        ClosePort(p);
        port_index = uint8_t(selected);
        OpenPort(p);
      }
      done = true;
    } else if (ascii == kEscape) {
      done = true;
    }
  }
  ui::CloseWindow(p, ui::WindowId::ComPortWindow);
  p.screen.OutputOffset = saved_offset;
  return true;
}

// The field editor gets the setting itself rather than a copy, so nothing is copied back and its
// result is not needed.
bool EditAreaCode(core::Program& p) {
  ui::OpenWindow(p, ui::WindowId::AreaCodeWindow);
  (void)ui::EditFieldAt(p, kEditRow, kAreaCodeColumn,
                        core::ConfigText(p, core::config_field::kAreaCode), kAreaCodeLength,
                        kNormalAttr);
  ui::CloseWindow(p, ui::WindowId::AreaCodeWindow);
  return true;
}

bool EditDialPrefix(core::Program& p) {
  // The setting is 10 bytes, terminated only when shorter: edit a terminated copy.
  char* prefix = core::ConfigText(p, core::config_field::kPrefix);
  char edited[kPrefixLength + 1] = {};
  std::memcpy(edited, prefix, kPrefixLength);
  ui::OpenWindow(p, ui::WindowId::PrefixWindow);
  const bool cancelled =
      ui::EditFieldAt(p, kEditRow, kPrefixColumn, edited, kPrefixLength, kNormalAttr);
  ui::CloseWindow(p, ui::WindowId::PrefixWindow);
  // Exactly 10 bytes go back: a 4-character prefix takes its terminator along, a 10-character one
  // leaves it behind in `edited`.
  if (!cancelled) std::memcpy(prefix, edited, kPrefixLength);
  return true;
}

}  // namespace serial
