// The item tables of the four pull-downs: each row's hot letter and the operation it starts.
// Only data and the small operations that have no other home; nothing here draws or reads keys.
#include <initializer_list>

#include "aux/dos_shell.h"
#include "aux/viewer.h"
#include "core/exit.h"
#include "core/link_control.h"
#include "core/program.h"
#include "directory/directory_dialog.h"
#include "filemgr/file_manager.h"
#include "serial/dialing.h"
#include "serial/install_modem.h"
#include "serial/line_settings.h"
#include "terminal/capture.h"
#include "terminal/transfer_dialog.h"
#include "ui/bell.h"
#include "ui/menu.h"

namespace ui {

namespace {

// Off line there is no call to hang up. On line the pull-down stays closed once the user has
// confirmed the disconnect.
bool HangupItem(core::Program& p) {
  if (p.link.OnLine == 0) return true;
  return !core::Disconnect(p);
}

// Returns only when the user declines the question asked while on line.
bool ExitToDosItem(core::Program& p) {
  core::ExitProgram(p);
  return true;
}

void Fill(MenuItemTable& table, std::initializer_list<MenuItem> items) {
  table = MenuItemTable{};
  for (const MenuItem& item : items) {
    if (table.count >= table.items.size()) break;
    table.items[table.count++] = item;
  }
}

}  // namespace

void InitMenuTables(core::Program& p) {
  MenuState& m = p.menus;
  Fill(m.phone, {{'C', directory::DialingDirectory},
                 {'H', HangupItem},
                 {'L', serial::EditCarriers},
                 {'A', serial::EditAreaCode},
                 {'P', serial::EditDialPrefix},
                 {'V', serial::SwitchVoiceToData},
                 {kSeparatorKey, nullptr},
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
                    {'B', NextBellMode},
                    {'K', KeyboardModeToggle},
                    {'A', AutoAnswerToggle}});
  // The help loader may have built the Help table from the help file already.
  if (!m.help_from_file) Fill(m.help, {{'N', aux::HelpTopicItem(0)}});
}

bool NotAvailableYet(core::Program& p) {
  RingBell(p);
  return true;
}

}  // namespace ui
