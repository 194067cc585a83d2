// The operations of the directory's choice bars: Call, Edit, Add and Delete on the command
// line, and the field and value items that change the edit buffer. They run inside the
// choice-bar routine and leave the screen to it when they return.
#include "directory/directory_commands.h"

#include <array>
#include <cstring>

#include "core/config.h"
#include "core/directory_state.h"
#include "core/program.h"
#include "directory/call_dat.h"
#include "directory/directory_list.h"
#include "directory/entry_text.h"
#include "ui/bell.h"
#include "ui/choice_bar.h"
#include "ui/editor.h"
#include "ui/prompts.h"

namespace directory {

namespace {

constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kEditing = 0xFF;
constexpr int kAreaCodeChars = kAreaCodeBytes - 1;

// The nested bars' slots while the dialog is open.
constexpr int kSlotConnectionType = 0, kSlotCarrier = 1, kSlotLineSettings = 2, kSlotBaud = 3,
              kSlotParity = 4, kSlotWordLength = 5, kSlotStopBits = 6;

bool HasEntry(core::Program& p) {
  return p.directory.file.current_record >= 2;
}

// While an existing entry is edited, each change shows in its list row at once.
void RefreshEditedRow(core::Program& p) {
  DirectoryState& d = p.directory;
  if (d.EditMode != kEditing) return;
  d.file.current = d.file.edit;
  Unhighlight(p);
  DrawRow(p);
  Highlight(p);
}

// Edits one text field of the edit buffer on the command line, through a working copy one
// byte longer than the field can hold, so that the field receives at most `field_bytes`.
// Returns true when the edit was cancelled with Esc.
bool EditText(core::Program& p, const char* label, char* field, int max_chars, int field_bytes) {
  Label(p, label);
  std::array<char, kNameBytes + 1> work{};
  std::memcpy(work.data(), field, size_t(FieldLength(field, max_chars)));
  if (ui::EditFieldAt(p, kCommandRow, kFieldColumn, work.data(), max_chars, kListAttr)) return true;
  std::memcpy(field, work.data(), size_t(field_bytes));
  RefreshEditedRow(p);
  return false;
}

bool EditName(core::Program& p) {
  return EditText(p, "Enter Name", p.directory.file.edit.name.data(), kNameBytes, kNameBytes);
}

bool EditAreaCode(core::Program& p) {
  return EditText(p, "Enter Area Code", p.directory.file.edit.area_code.data(), kAreaCodeChars,
                  kAreaCodeBytes);
}

bool EditNumber(core::Program& p) {
  return EditText(p, "Enter Phone Number", p.directory.file.edit.number.data(), kNumberBytes,
                  kNumberBytes);
}

// Field items keep the Entry fields bar waiting for the next choice.
bool NameItem(core::Program& p, const char*, int) {
  (void)EditName(p);
  return false;
}

bool AreaCodeItem(core::Program& p, const char*, int) {
  (void)EditAreaCode(p);
  return false;
}

bool NumberItem(core::Program& p, const char*, int) {
  (void)EditNumber(p);
  return false;
}

// Value items end their bar, back to the one that opened it.
bool SetValue(core::Program& p, uint8_t& value, int argument) {
  value = uint8_t(argument);
  RefreshEditedRow(p);
  return true;
}

bool TypeItem(core::Program& p, const char*, int argument) {
  const uint8_t type = argument == 0 ? kTypeTerminal : kTypeRemote;
  return SetValue(p, p.directory.file.edit.connection_type, type);
}

bool CarrierItem(core::Program& p, const char*, int argument) {
  return SetValue(p, p.directory.file.edit.carrier, argument);
}

bool BaudItem(core::Program& p, const char*, int argument) {
  return SetValue(p, p.directory.file.edit.speed, argument);
}

bool ParityItem(core::Program& p, const char*, int argument) {
  return SetValue(p, p.directory.file.edit.parity, argument);
}

bool WordLengthItem(core::Program& p, const char*, int argument) {
  return SetValue(p, p.directory.file.edit.data_bits, argument);
}

bool StopBitsItem(core::Program& p, const char*, int argument) {
  return SetValue(p, p.directory.file.edit.stop_bits, argument);
}

// Call ends the command bar, and every bar around it, with Enter.
bool CallItem(core::Program& p, const char*, int) {
  p.bars.BarCloseChain = 0xFF;
  return false;
}

bool EditItem(core::Program& p, const char*, int) {
  DirectoryState& d = p.directory;
  DirectoryFile& f = d.file;
  if (!HasEntry(p)) {
    ui::BarBell(p);
    return false;
  }
  ShowFooter(p, Footer::kEdit);
  d.EditMode = kEditing;
  f.edit = f.current;
  f.edit_record = f.current_record;
  (void)ui::ChoiceBar(p, d.entry_fields_bar);
  // Esc is the way to finish, so the entry is written whatever happened.
  WriteRecord(p.pc, f, f.current_record, EncodeEntry(f.edit));
  f.current = f.edit;
  ShowFooter(p, Footer::kWindow);
  return false;
}

// A bar drawn beside the label just written; true when an item ended it.
bool AskBar(core::Program& p, const char* label, ui::ChoiceBarRecord& bar) {
  Label(p, label);
  p.bars.BarNoClearOnce = 0xFF;
  return ui::ChoiceBar(p, bar).key == kEnter;
}

// The questions of Add in their order; false when Esc abandoned them.
bool AskNewEntry(core::Program& p) {
  DirectoryState& d = p.directory;
  DialEntry& e = d.file.edit;
  if (!AskBar(p, "Connection Type", d.connection_type_bar)) return false;
  e.name.fill(0);
  if (EditName(p)) return false;
  if (!AskBar(p, "L.D. Carrier", d.carrier_bar)) return false;
  e.area_code.fill(0);
  const char* own = core::ConfigText(p, core::config_field::kAreaCode);
  std::memcpy(e.area_code.data(), own, size_t(FieldLength(own, kAreaCodeChars)));
  if (EditAreaCode(p)) return false;
  e.number.fill(0);
  if (EditNumber(p)) return false;
  if (e.connection_type == kTypeRemote) {
    e.speed = kSpeedAuto;
    e.parity = 0;
    e.data_bits = 1;
    e.stop_bits = 0;
    return true;
  }
  return AskBar(p, "Baud", d.baud_bar) && AskBar(p, "Parity", d.parity_bar) &&
         AskBar(p, "Data Bits", d.word_length_bar) && AskBar(p, "Stop Bits", d.stop_bits_bar);
}

bool AddItem(core::Program& p, const char*, int) {
  DirectoryState& d = p.directory;
  DirectoryFile& f = d.file;
  ShowFooter(p, Footer::kAdd);
  d.EditMode = 0;
  f.edit = DialEntry{};
  f.edit.connection_type = kTypeRemote;
  Unhighlight(p);
  BlankCommandLine(p);
  const bool asked = AskNewEntry(p);
  if (asked && InsertEntryBefore(p.pc, f)) {
    if (d.HighlightRow == 0) d.TopRecord = f.current_record;
    DrawList(p);
  } else {
    if (asked) ui::BarBell(p);  // the file cannot hold another record
    Highlight(p);
  }
  ShowFooter(p, Footer::kWindow);
  return false;
}

// After a delete on row 0: the row shows the entry that followed, or the new last entry, or
// the preset entry when none is left.
void AfterDeleteOnFirstRow(core::Program& p) {
  DirectoryState& d = p.directory;
  DirectoryFile& f = d.file;
  if (f.current_record == kLiveHeader) {
    if (!FirstEntry(p.pc, f)) {
      (void)AddPresetEntry(p.pc, f);
    } else {
      ReadCurrent(p.pc, f, kLiveHeader);
      if (!PrevEntry(p.pc, f)) (void)FirstEntry(p.pc, f);
    }
  }
  d.TopRecord = f.current_record;
}

bool DeleteItem(core::Program& p, const char*, int) {
  DirectoryState& d = p.directory;
  DirectoryFile& f = d.file;
  if (!HasEntry(p)) {
    ui::BarBell(p);
    return false;
  }
  BlankCommandLine(p);
  WriteAt(p, kCommandRow, kQuestionColumn, "Delete highlighted entry (Y/N) ? _");
  if (!ui::AskKey(p, ui::PromptRule::kYesOrNo)) return false;
  Unhighlight(p);
  DeleteEntry(p.pc, f);
  if (d.HighlightRow == 0) {
    AfterDeleteOnFirstRow(p);
  } else if (f.current_record == kLiveHeader) {
    if (PrevEntry(p.pc, f)) {
      --d.HighlightRow;
    } else {
      // The list cannot be followed back from its end: show it from its start again.
      d.HighlightRow = 0;
      AfterDeleteOnFirstRow(p);
    }
  }
  DrawList(p);
  return false;
}

constexpr std::array<ui::ChoiceBarItem, 4> kCommandItems = {
    {{"Call", CallItem, 0}, {"Edit", EditItem, 0}, {"Add", AddItem, 0}, {"Delete", DeleteItem, 0}}};
constexpr std::array<ui::ChoiceBarItem, 6> kEntryFieldItems = {
    {{"T/R", ui::RunNestedBar, kSlotConnectionType},
     {"Name", NameItem, 0},
     {"Long Dist Carrier", ui::RunNestedBar, kSlotCarrier},
     {"Area Code", AreaCodeItem, 0},
     {"Phone number", NumberItem, 0},
     {"Settings", ui::RunNestedBar, kSlotLineSettings}}};
constexpr std::array<ui::ChoiceBarItem, 2> kConnectionTypeItems = {
    {{"Term", TypeItem, 0}, {"Remote", TypeItem, 1}}};
constexpr std::array<ui::ChoiceBarItem, 4> kLineSettingsItems = {
    {{"Baud", ui::RunNestedBar, kSlotBaud},
     {"Parity", ui::RunNestedBar, kSlotParity},
     {"Wordlen", ui::RunNestedBar, kSlotWordLength},
     {"Stopbits", ui::RunNestedBar, kSlotStopBits}}};
constexpr std::array<ui::ChoiceBarItem, 6> kBaudItems = {{{"300", BaudItem, 0},
                                                          {"1200", BaudItem, 1},
                                                          {"2400", BaudItem, 2},
                                                          {"9600", BaudItem, 3},
                                                          {"19200", BaudItem, 4},
                                                          {"AUTO", BaudItem, 5}}};
constexpr std::array<ui::ChoiceBarItem, 5> kParityItems = {{{"None", ParityItem, 0},
                                                            {"Even", ParityItem, 1},
                                                            {"Odd", ParityItem, 2},
                                                            {"Mark", ParityItem, 3},
                                                            {"Space", ParityItem, 4}}};
constexpr std::array<ui::ChoiceBarItem, 2> kWordLengthItems = {
    {{"Seven", WordLengthItem, 0}, {"Eight", WordLengthItem, 1}}};
constexpr std::array<ui::ChoiceBarItem, 2> kStopBitsItems = {
    {{"One", StopBitsItem, 0}, {"Two", StopBitsItem, 1}}};

}  // namespace

void BindBars(core::Program& p) {
  DirectoryState& d = p.directory;
  d.commands_bar.items = kCommandItems;
  d.entry_fields_bar.items = kEntryFieldItems;
  d.connection_type_bar.items = kConnectionTypeItems;
  d.line_settings_bar.items = kLineSettingsItems;
  d.baud_bar.items = kBaudItems;
  d.parity_bar.items = kParityItems;
  d.word_length_bar.items = kWordLengthItems;
  d.stop_bits_bar.items = kStopBitsItems;
  for (int k = 0; k < kCarrierCount; ++k) {
    char name[kCarrierNameChars + 1];
    CarrierName(p, uint8_t(k), name);
    std::memcpy(d.carrier_names[size_t(k)].data(), name, sizeof name);
    d.carrier_items[size_t(k)] =
        ui::ChoiceBarItem{d.carrier_names[size_t(k)].data(), CarrierItem, k};
  }
  d.carrier_bar.items = d.carrier_items;
  (void)ui::SetNestedBar(p, kSlotConnectionType, d.connection_type_bar);
  (void)ui::SetNestedBar(p, kSlotCarrier, d.carrier_bar);
  (void)ui::SetNestedBar(p, kSlotLineSettings, d.line_settings_bar);
  (void)ui::SetNestedBar(p, kSlotBaud, d.baud_bar);
  (void)ui::SetNestedBar(p, kSlotParity, d.parity_bar);
  (void)ui::SetNestedBar(p, kSlotWordLength, d.word_length_bar);
  (void)ui::SetNestedBar(p, kSlotStopBits, d.stop_bits_bar);
}

}  // namespace directory
