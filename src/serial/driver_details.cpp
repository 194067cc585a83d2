// The installation dialog's detail page. Every write lands inside ModemDetailWindow (rows 4-20,
// columns 11-67); the switch picture is bounded by the checks of the switch block.
#include "serial/driver_details.h"

#include <cstring>

#include "core/program.h"
#include "serial/driver_file.h"
#include "serial/modem_driver.h"
#include "ui/bell.h"
#include "ui/screen.h"
#include "ui/text_helpers.h"

namespace serial {

namespace {

constexpr uint8_t kTextAttr = 0x07;
constexpr uint8_t kFullBlock = 0xDB, kUpperHalf = 0xDF;
constexpr int kValueColumn = 27, kValueCells = 40, kCommentCells = 39;
constexpr int kNameRow = 5, kCommentsRow = 6;
constexpr int kLegendRow = 13, kLegendColumn = 23, kLegendCells = 26;
constexpr int kPictureTop = 14, kPictureBottom = 18, kPictureColumn = 16, kPictureCells = 47;
constexpr int kNoSwitchesRow = 16, kNoSwitchesColumn = 22;
// A picture of n switches stays centred on column 39: at the limit of 18 the left edge is column
// 20, the labels start at 16 and the right edge is 58.
constexpr int kPictureRight = 38;  // L = 38 - n

// The label texts, 4 bytes each; the style byte divided by 4 is the offset of its label.
constexpr char kUpperLabels[] = "OFF\0 ON\0 UP";
// Style 0x10 gives offset 4, so " ON" stands above the switches and "OFF" below them; 0x20 gives
// offset 8, " UP" and " DN".
constexpr char kLowerLabels[] = " ON\0OFF\0 DN";

struct ValueRow {
  int row;
  uint16_t field;
};
constexpr ValueRow kCommandRows[] = {{7, driver_field::kSetupCommand1},
                                     {8, driver_field::kSetupCommand2},
                                     {9, driver_field::kDialCommand},
                                     {10, driver_field::kDtrCommand},
                                     {11, driver_field::kCdCommand}};

uint16_t Offset(int row, int column) {
  // A row is 80 cells of two bytes, character then attribute, so row 5, column 27 is 5 * 160 + 27
  // * 2 = 854.
  return uint16_t(row * 160 + column * 2);
}

void At(core::Program& p, int row, int column) {
  p.screen.OutputOffset = Offset(row, column);
  p.screen.OutputAttr = kTextAttr;
}

void PutCharAt(core::Program& p, int row, int column, uint8_t ch) {
  At(p, row, column);
  ui::PutChar(p, ch);
}

// A command field as the user sets it up: its text, "SWITCH nn", or nothing.
void PutCommand(core::Program& p, int row, uint16_t field) {
  const uint16_t value = DriverWord(p, field);
  char shown[16] = {};
  const char* text = "";
  // A switch field holds a number in place of a text offset, so it has to be recognised before
  // CommandText is tried.
  if (IsSwitchField(value)) {
    std::strcpy(shown, "SWITCH ");
    char* end = shown + std::strlen(shown);
    // The switch number is the high byte, at most 255: "SWITCH ", three digits and the terminator
    // take 11 of the 16 bytes.
    ui::FormatDecimal(uint16_t(value >> 8), end);
    *end = 0;
    text = shown;
  } else if (const char* command = CommandText(p, field)) {
    text = command;
  }
  At(p, row, kValueColumn);
  ui::PutPadded(p, text, kValueCells);
}

// The switch block, when it can be drawn inside the window: its style and count.
bool SwitchBlock(core::Program& p, uint16_t block, uint8_t& style, int& count) {
  // Both leading bytes must lie inside the image before DriverWord fetches them as one word, style
  // low and count high: 0x0810 is style 0x10 with 8 switches.
  if (uint32_t(block) + 2 > uint32_t(kDriverBytes)) return false;
  style = uint8_t(DriverWord(p, block) & 0xFF);
  count = DriverWord(p, block) >> 8;
  // The style indexes the label texts unchecked later on; 0x30 would give offset 12, just past
  // their last byte.
  if (style != 0x00 && style != 0x10 && style != 0x20) return false;
  return count <= kMaxSwitches && uint32_t(block) + 2 + uint32_t(count) <= uint32_t(kDriverBytes);
}

void DrawSwitches(core::Program& p, uint16_t block, uint8_t style, int count) {
  // With 8 switches the left edge is column 30, the labels start at 26, the switches take columns
  // 32, 34 up to 46, and the right edge is 48.
  const int left = kPictureRight - count;  // L
  At(p, 15, left - 4);
  ui::PutText(p, kUpperLabels + style / 4);
  At(p, 17, left - 4);
  ui::PutText(p, kLowerLabels + style / 4);
  PutCharAt(p, 14, left, kFullBlock);
  PutCharAt(p, 14, left + 1, kUpperHalf);
  for (int row = 15; row <= 17; ++row) PutCharAt(p, row, left, kFullBlock);
  PutCharAt(p, 18, left, kUpperHalf);
  PutCharAt(p, 18, left + 1, kUpperHalf);
  // The settings follow the style and count bytes, one byte per switch; SwitchBlock must have
  // accepted the block first, since nothing is checked here.
  const uint8_t* switches = p.driver.ModemDriver.data() + block + 2;
  for (int i = 1; i <= count; ++i) {
    const int column = left + 2 * i;
    // Each switch is two cells wide, so both border rows get two half blocks per switch to stay
    // unbroken.
    for (int row : {kPictureTop, kPictureBottom}) {
      PutCharAt(p, row, column, kUpperHalf);
      PutCharAt(p, row, column + 1, kUpperHalf);
    }
    // Only one cell is free for the number, so switch 10 shows as 0 and switch 11 as 1.
    PutCharAt(p, 15, column, uint8_t('0' + i % 10));
    // The setting is drawn as the driver stores it; a 0xDB byte appears as the block that the
    // legend explains.
    PutCharAt(p, 16, column, switches[i - 1]);
  }
  const int right = left + 2 * count + 2;
  for (int row = 14; row <= 17; ++row) PutCharAt(p, row, right, kFullBlock);
  PutCharAt(p, 18, right, kUpperHalf);
}

}  // namespace

void DrawDriverDetails(core::Program& p) {
  // The drawing helpers move the shared output position and attribute, so both are kept here and
  // put back at the end for the caller.
  const uint16_t saved_offset = p.screen.OutputOffset;
  const uint8_t saved_attr = p.screen.OutputAttr;
  const char* name = DriverText(p, DriverWord(p, driver_field::kNameOffset));
  At(p, kNameRow, kValueColumn);
  ui::PutPadded(p, name != nullptr ? name : "", kValueCells);
  const char* comments = DriverText(p, driver_field::kComments);
  At(p, kCommentsRow, kValueColumn);
  ui::PutPadded(p, comments != nullptr ? comments : "", kCommentCells);
  for (const ValueRow& row : kCommandRows) PutCommand(p, row.row, row.field);

  p.screen.OutputAttr = kTextAttr;
  ui::FillBlank(p, Offset(kLegendRow, kLegendColumn), kLegendCells);
  for (int row = kPictureTop; row <= kPictureBottom; ++row) {
    ui::FillBlank(p, Offset(row, kPictureColumn), kPictureCells);
  }
  const uint16_t block = DriverWord(p, driver_field::kSwitchesOffset);
  uint8_t style = 0;
  int count = 0;
  // This test comes first because kNotSent is no offset. A block that SwitchBlock refuses takes
  // neither branch and leaves the area just blanked.
  if (block == kNotSent) {
    At(p, kNoSwitchesRow, kNoSwitchesColumn);
    ui::PutText(p, "(No Switches to Set for this Modem)");
  } else if (SwitchBlock(p, block, style, count)) {
    At(p, kLegendRow, kLegendColumn);
    ui::PutText(p, "('\xDB' means \"Don't Care\")");
    DrawSwitches(p, block, style, count);
  }
  p.screen.OutputOffset = saved_offset;
  p.screen.OutputAttr = saved_attr;
}

}  // namespace serial
