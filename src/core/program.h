// The program: one aggregate that owns the state of every subsystem. `main` builds one over
// the machine, and every test builds its own over a headless machine.
#pragma once

#include "aux/call_log_state.h"
#include "aux/viewer_state.h"
#include "core/config.h"
#include "core/core_state.h"
#include "directory/directory_state.h"
#include "filemgr/file_link_state.h"
#include "filemgr/file_manager_state.h"
#include "link/link_state.h"
#include "pc/machine.h"
#include "serial/serial_state.h"
#include "terminal/terminal_state.h"
#include "ui/choice_bar_state.h"
#include "ui/menu_state.h"
#include "ui/screen_state.h"

namespace core {

struct Program {
  pc::Machine& pc;
  LinkState link;
  StartupState start;
  TickServices ticks;
  KeyboardHookState keyboard;
  ConfigBlocks config = DefaultConfig();
  ui::ScreenState screen;
  ui::WindowState windows;
  ui::MenuState menus;
  ui::BarState bars;
  directory::DirectoryState directory;
  aux::CallLogState call_log;
  aux::ViewerState viewer;
  serial::SerialState serial;
  serial::ModemState modem;
  serial::DriverState driver;
  terminal::TerminalState terminal;
  hostlink::HostLinkState host;
  filemgr::FileLinkState fmlink;
  filemgr::FileManagerState fm;
};

}  // namespace core
