// State of the dialing directory: the open file's buffers, the view of the list, and the
// records of the dialog's choice bars, whose selections last while the program runs.
#pragma once

#include <array>
#include <cstdint>

#include "core/choice_bar_state.h"
#include "core/dial_entry.h"

namespace directory {

// What the directory keeps in memory while the file is open.
struct DirectoryFile {
  uint16_t handle = 0;
  uint8_t open = 0;
  Record live_header{};  // copies of records 0 and 1 as last read or written
  Record dead_header{};
  DialEntry current;  // the entry highlighted in the dialog
  uint16_t current_record = 0;
  DialEntry edit;  // the entry being edited or added
  uint16_t edit_record = 0;
  Record scratch{};  // one record for the list surgery
  uint16_t scratch_record = 0;
};

constexpr int kListRows = 14;
constexpr int kCarrierCount = 4;

struct DirectoryState {
  DirectoryFile file;
  uint16_t TopRecord = 0;    // the record on the first list row
  uint8_t HighlightRow = 0;  // 0-13; the highlighted record is file.current_record
  uint8_t EditMode = 0;      // 0xFF while an existing entry is edited, 0 while one is added
  uint8_t dialog_open = 0;
  uint8_t saved_chat_state = 0;
  uint8_t saved_output_attr = 0;
  // The carrier bar's texts: "NONE" and the three names of the settings, each terminated.
  std::array<std::array<char, 5>, kCarrierCount> carrier_names{};
  std::array<ui::ChoiceBarItem, kCarrierCount> carrier_items{};
  // The items are bound when the dialog opens; only the selections are kept here.
  ui::ChoiceBarRecord commands_bar{&ui::kDirectoryCommandsBar, 0, {}};
  ui::ChoiceBarRecord entry_fields_bar{&ui::kEntryFieldsBar, 0, {}};
  ui::ChoiceBarRecord connection_type_bar{&ui::kConnectionTypeBar, 0, {}};
  ui::ChoiceBarRecord carrier_bar{&ui::kCarrierBar, 0, {}};
  ui::ChoiceBarRecord line_settings_bar{&ui::kLineSettingsBar, 0, {}};
  ui::ChoiceBarRecord baud_bar{&ui::kBaudBar, 5, {}};
  ui::ChoiceBarRecord parity_bar{&ui::kParityBar, 0, {}};
  ui::ChoiceBarRecord word_length_bar{&ui::kWordLengthBar, 1, {}};
  ui::ChoiceBarRecord stop_bits_bar{&ui::kStopBitsBar, 0, {}};
};

}  // namespace directory
