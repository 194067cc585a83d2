// The program: one aggregate that owns the state of every subsystem. `main` builds one over
// the machine, and every test builds its own over a headless machine.
#pragma once

#include "core/call_log_state.h"
#include "core/choice_bar_state.h"
#include "core/config.h"
#include "core/core_state.h"
#include "core/dial_entry.h"
#include "core/directory_state.h"
#include "core/file_link_state.h"
#include "core/file_manager_state.h"
#include "core/link_state.h"
#include "core/menu_state.h"
#include "core/screen_state.h"
#include "core/serial_state.h"
#include "core/terminal_state.h"
#include "core/viewer_state.h"
#include "pc/machine.h"

namespace core {

struct Program;

// The calls a lower layer makes upward, through pointers the app installs before anything runs
// (app::InstallHooks): the dialer and the host's commands end a call through the one link
// reset, the dialer logs a call that connects, and the terminal's transfers log their files.
struct Hooks {
  void (*link_reset)(Program& p) = nullptr;
  void (*log_connect)(Program& p, const directory::DialEntry& entry) = nullptr;
  // A file sent ('S') or received ('R') in terminal mode, for the call log.
  void (*log_transfer)(Program& p, char letter, const char* file_name) = nullptr;
};

struct Program {
  pc::Machine& pc;
  CallState call;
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
  Hooks hooks;
};

}  // namespace core
