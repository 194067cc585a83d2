// Fixtures for the File Receive and File Capture dialogs: the program over a PC with the line
// open, the menu bar and the terminal on screen, and a watcher in the machine's idle hook that
// records what the dialog windows show and answers the one-line notices with a key.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/menu_tables.h"
#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "terminal/capture.h"
#include "terminal/terminal_display.h"
#include "terminal/transfer_dialog.h"
#include "terminal/transfer_parts.h"
#include "ui/bell.h"
#include "ui/menu.h"
#include "ui/text_helpers.h"
#include "xmodem_fixture.h"

namespace receive_test {

namespace cf = core::config_field;

// What the screen showed while the dialog ran: the last picture of each watched row while its
// window was up, and every notice.
struct Watch {
  std::map<int, std::string> receive_rows;   // rows 9-14 while ReceiveWindow is shown
  std::vector<std::string> bars;             // each picture of row 14, columns 13-66, then
  std::map<int, std::string> progress_rows;  // rows 9 and 13 while BlockProgressWindow is
  std::map<int, std::string> capture_rows;   // rows 9 and 12 while CaptureWindow is
  std::vector<std::string> capture_bars;     // each new picture of row 12 in CaptureWindow
  std::vector<std::string> notices;          // row 10 of each notice, trimmed
  bool notice_up = false;
  bool ascii_window_seen = false;
  std::function<void(pc::Machine&)> also;  // a test's own step at each idle
  bool HasBar(const std::string& picture) const {
    return std::find(bars.begin(), bars.end(), picture) != bars.end();
  }
};

inline std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

inline bool KeysQueued(pc::Machine& m) {
  return !m.keyboard.pending.empty() || pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyHead) !=
                                            pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyTail);
}

// One look at the screen; a notice is answered with Enter.
inline void Look(pc::Machine& m, core::Program& p, Watch& w) {
  auto row = [&m](int r) { return test_support::ScreenRow(m, r); };
  if (ui::Window(p, ui::WindowId::ReceiveWindow).shown()) {
    for (int r = 9; r <= 14; ++r) w.receive_rows[r] = row(r);
    const std::string bar = row(14).substr(13, 54);
    if (w.bars.empty() || w.bars.back() != bar) w.bars.push_back(bar);
  }
  if (ui::Window(p, ui::WindowId::BlockProgressWindow).shown()) {
    for (int r : {9, 13}) w.progress_rows[r] = row(r);
  }
  if (ui::Window(p, ui::WindowId::CaptureWindow).shown()) {
    for (int r : {9, 12}) w.capture_rows[r] = row(r);
    if (w.capture_bars.empty() || w.capture_bars.back() != row(12)) {
      w.capture_bars.push_back(row(12));
    }
  }
  if (ui::Window(p, ui::WindowId::ReceiveAsciiWindow).shown()) w.ascii_window_seen = true;
  const bool notice_up = ui::Window(p, ui::WindowId::FileNotFoundWindow).shown();
  if (notice_up && !w.notice_up) w.notices.push_back(Trim(row(10).substr(26, 31)));
  w.notice_up = notice_up;
  if (notice_up && !KeysQueued(m)) test_support::Type(m, pc::TypedKey{pc::KeyName::kEnter});
  if (w.also) w.also(m);
}

// Looks at every idle of the machine.
inline void InstallWatch(pc::Machine& m, core::Program& p, Watch& w) {
  m.idle_hook = [&m, &p, &w](pc::Machine&) { Look(m, p, w); };
}

// The scripted sender that also looks at the screen whenever the receiver sends a byte (a
// transfer that never waits never idles).
struct WatchedSender : xmodem_test::ScriptedSender {
  core::Program* p = nullptr;
  Watch* watch = nullptr;
  void Receive(pc::Machine& m, uint8_t byte) override {
    if (p != nullptr && watch != nullptr) Look(m, *p, *watch);
    ScriptedSender::Receive(m, byte);
  }
};

inline void PrepareTerminal(core::Program& p) {
  app::InitMenuTables(p);
  ui::OpenWindow(p, ui::WindowId::MenuBarWindow);
  terminal::TermConnect(p);
  (void)ui::CurrentDirectory(p, 0, p.start.StartDir.data());
}

inline void SetDownloadDir(core::Program& p, const char* dir) {
  char* field = core::ConfigText(p, cf::kDownloadDir);
  std::memset(field, 0, 33);
  std::memcpy(field, dir, std::min<size_t>(std::strlen(dir), 33));
}

// The headless PC on the virtual clock with a scripted sender on COM1.
struct DialogFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);
  WatchedSender sender;
  Watch watch;

  DialogFixture() : DialogFixture([](pc::Options&) {}) {}
  explicit DialogFixture(const std::function<void(pc::Options&)>& configure) : t(configure) {
    sender.p = p.get();
    sender.watch = &watch;
    xmodem_test::OpenLine(*p, sender);
    PrepareTerminal(*p);
    InstallWatch(t.m, *p, watch);
    SetDownloadDir(*p, "C:\\");
  }
  void Show(const std::string& text) {
    for (char c : text) terminal::TermShowByte(*p, uint8_t(c));
  }
  void Keys(const std::vector<pc::TypedKey>& keys) {
    for (const pc::TypedKey& k : keys) test_support::Type(t.m, k);
  }
  void Text(const std::string& text) { test_support::TypeText(t.m, text); }
  std::string Path(const std::string& name) const { return t.dir + "/" + name; }
  std::string File(const std::string& name) const { return xmodem_test::ReadHostFile(Path(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
  uint8_t& Protocol() { return core::ConfigByte(*p, cf::kProtocol); }
};

inline pc::TypedKey Key(pc::KeyName name) {
  return pc::TypedKey{name};
}
inline pc::TypedKey Char(char c) {
  pc::TypedKey k;
  k.ch = c;
  return k;
}

}  // namespace receive_test
