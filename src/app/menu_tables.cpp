// The item tables of the four pull-downs: each row's hot letter and the operation it starts.
// Only data and the small operations that have no other home; nothing here draws or reads keys.
#include "app/menu_tables.h"

#include <initializer_list>

#include "app/exit.h"
#include "app/link_control.h"
#include "aux/dos_shell.h"
#include "aux/viewer.h"
#include "core/program.h"
#include "directory/directory_dialog.h"
#include "filemgr/file_manager.h"
#include "link/requests.h"
#include "serial/dialing.h"
#include "serial/install_modem.h"
#include "serial/line_settings.h"
#include "terminal/capture.h"
#include "terminal/transfer_dialog.h"
#include "ui/bell.h"
#include "ui/menu.h"

namespace app {

namespace {

// Off line there is no call to hang up. On line the pull-down stays closed once the user has
// confirmed the disconnect.
bool HangupItem(core::Program& p) {
  if (p.call.OnLine == core::kFlagOff) return true;
  return !app::Disconnect(p);
}

// Returns only when the user declines the question asked while on line.
bool ExitToDosItem(core::Program& p) {
  app::ExitProgram(p);
  return true;
}

void Fill(ui::MenuItemTable& table, std::initializer_list<ui::MenuItem> items) {
  table = ui::MenuItemTable{};
  for (const ui::MenuItem& item : items) {
    if (table.count >= table.items.size()) break;
    table.items[table.count++] = item;
  }
}

}  // namespace

void InitMenuTables(core::Program& p) {
  ui::MenuState& m = p.menus;
  Fill(m.phone, {{'C', directory::DialingDirectory},
                 {'H', HangupItem},
                 {'L', serial::EditCarriers},
                 {'A', serial::EditAreaCode},
                 {'P', serial::EditDialPrefix},
                 {'V', serial::SwitchVoiceToData},
                 {ui::kSeparatorKey, nullptr},
                 {'D', aux::DosShell},
                 {'E', ExitToDosItem}});
  Fill(m.files_off_line, {{'V', aux::ViewAFile}});
  Fill(m.files_link, {{'F', filemgr::OpenFileManager}, {'V', aux::ViewAFile}});
  Fill(m.files_terminal, {{'T', terminal::TransmitFileDialog},
                          {'R', terminal::ReceiveFileDialog},
                          {'C', terminal::CaptureFile},
                          {'V', aux::ViewAFile}});
  Fill(m.settings, {{'C', serial::ChooseComPort},
                    {'M', serial::InstallModem},
                    {'B', ui::NextBellMode},
                    {'K', hostlink::KeyboardModeToggle},
                    {'A', ui::AutoAnswerToggle}});
  // The help loader may have built the Help table from the help file already.
  if (!m.help_from_file) Fill(m.help, {{'N', aux::HelpTopicItem(0)}});
}

}  // namespace app
