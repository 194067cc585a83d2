// The directory dialog's opening, command loop and closing. The commands themselves live in
// directory_commands.cpp, the drawing in directory_list.cpp.
#include "directory/directory_dialog.h"

#include <algorithm>
#include <array>

#include "core/directory_state.h"
#include "core/program.h"
#include "directory/call_dat.h"
#include "directory/directory_commands.h"
#include "directory/directory_list.h"
#include "serial/com_port.h"
#include "serial/dialing.h"
#include "ui/bell.h"
#include "ui/choice_bar.h"
#include "ui/currently_online.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace directory {

namespace {

constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kResume = 0x20;  // tells the host that the user is no longer busy

// The view kept in record 0, when it still fits the list: the highlighted record stands
// HighlightRow entries below TopRecord. Otherwise the list is shown from its first entry.
void SetUpView(core::Program& p) {
  DirectoryState& d = p.directory;
  DirectoryFile& f = d.file;
  const DirectoryView view = ReadView(p.pc, f);
  bool fits = false;
  if (view.top_record != kLiveHeader && view.highlight_row < kListRows) {
    const int top = EntryPosition(p.pc, f, view.top_record);
    const int here = EntryPosition(p.pc, f, view.highlighted_record);
    fits = top >= 0 && here == top + view.highlight_row;
  }
  if (fits) {
    d.TopRecord = view.top_record;
    d.HighlightRow = uint8_t(view.highlight_row);
    ReadCurrent(p.pc, f, view.highlighted_record);
  } else {
    (void)FirstEntry(p.pc, f);
    d.TopRecord = f.current_record;
    d.HighlightRow = 0;
  }
}

// Highlights the entry called `name`: on its row when the list as shown holds it, else at
// the top of the list. False when no entry has that name.
bool SelectByName(core::Program& p, const char* name) {
  DirectoryState& d = p.directory;
  DirectoryFile& f = d.file;
  const uint16_t found = FindEntryByName(p.pc, f, name);
  if (found == 0) return false;
  const int top = EntryPosition(p.pc, f, d.TopRecord);
  const int at = EntryPosition(p.pc, f, found);
  if (top >= 0 && at >= top && at < top + kListRows) {
    d.HighlightRow = uint8_t(at - top);
  } else {
    d.TopRecord = found;
    d.HighlightRow = 0;
  }
  ReadCurrent(p.pc, f, found);
  return true;
}

void ShowNameNotFound(core::Program& p) {
  Label(p, "Name Not Found in Dialing Directory");
  ui::RingBell(p);
  (void)pc::KeyRead(p.pc);
}

}  // namespace

bool DirectoryDialog(core::Program& p, const char* start_name) {
  DirectoryState& d = p.directory;
  DirectoryFile& f = d.file;
  if (d.dialog_open != 0) return false;
  BindBars(p);
  d.commands_bar.selected = 0;
  d.saved_chat_state = p.call.ChatState;
  d.saved_output_attr = p.screen.OutputAttr;
  ui::OpenWindow(p, ui::WindowId::DirectoryWindow);
  if (!OpenDirectory(p.pc, f, p.start.StartDir.data())) {
    ui::CloseWindow(p, ui::WindowId::DirectoryWindow);
    p.call.ChatState = d.saved_chat_state;
    p.screen.OutputAttr = d.saved_output_attr;
    return false;
  }
  d.dialog_open = 1;
  SetUpView(p);
  const bool name_missing =
      start_name != nullptr && start_name[0] != '\0' && !SelectByName(p, start_name);
  DrawList(p);
  if (name_missing) ShowNameNotFound(p);
  for (;;) {
    const ui::ChoiceBarResult result = ui::ChoiceBar(p, d.commands_bar);
    if (result.left_up_down) {
      if (result.scan == kScanUp) {
        MoveUp(p);
      } else {
        MoveDown(p);
      }
      continue;
    }
    Unhighlight(p);
    BlankCommandLine(p);
    if (result.key != kEnter) break;
    if (p.call.OnLine != core::kFlagOff) {
      ui::ShowCurrentlyOnline(p);
      Highlight(p);
      continue;
    }
    if (f.current_record < 2) {  // nothing to call: the file lost even the preset entry
      ui::BarBell(p);
      Highlight(p);
      continue;
    }
    const DialEntry entry = f.current;
    const bool connected = serial::CallEntry(p, entry, CloseDirectoryDialog);
    CloseDirectoryDialog(p);
    return connected;
  }
  CloseDirectoryDialog(p);
  return false;
}

bool DialingDirectory(core::Program& p) {
  return !DirectoryDialog(p);
}

void CloseDirectoryDialog(core::Program& p) {
  DirectoryState& d = p.directory;
  DirectoryFile& f = d.file;
  if (d.dialog_open == 0) return;
  d.dialog_open = 0;
  ui::CloseWindow(p, ui::WindowId::EscFooterWindow);
  ui::CloseWindow(p, ui::WindowId::DialingWindow);
  p.call.ChatState = d.saved_chat_state;
  p.screen.OutputAttr = d.saved_output_attr;
  WriteView(p.pc, f, DirectoryView{d.TopRecord, d.HighlightRow, f.current_record});
  CloseDirectory(p.pc, f);
  ui::CloseWindow(p, ui::WindowId::DirectoryWindow);
  if (p.call.ChatState != core::kChatNone) serial::SendByte(p, kResume);
}

}  // namespace directory
