// Fuzz target: random bytes as the help file and as a viewed file, paged with random keys, on a
// freshly booted PC. The index never fills more than the Help pull-down's twelve rows, the
// viewer never writes outside the inside of its window, and closing it leaves the screen as it
// was; every view ends.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/menu_tables.h"
#include "aux/viewer.h"
#include "core/program.h"
#include "pc/headless_console.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace {

constexpr size_t kKeyBytes = 24;
constexpr uint32_t kScreenBase = 0xB8000;
constexpr int kScreenBytes = 80 * 25 * 2;
constexpr int kTop = 3, kBottom = 22, kLeft = 1, kRight = 78;

void Require(bool condition) {
  if (!condition) std::abort();
}

// One directory for every run: the files are written anew each time.
const std::string& WorkDirectory() {
  static const std::string dir = [] {
    std::string pattern = "/tmp/kvw-help-fuzz-XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return dir;
}

void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(WorkDirectory() + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

std::vector<uint8_t> Screen(const pc::Machine& m) {
  return {m.memory.begin() + kScreenBase, m.memory.begin() + kScreenBase + kScreenBytes};
}

bool InsideText(int at) {
  const int row = at / 160, column = (at % 160) / 2;
  return row >= kTop && row <= kBottom && column >= kLeft && column <= kRight;
}

struct Run {
  pc::Machine m;
  std::unique_ptr<core::Program> p;
  std::vector<pc::TypedKey> keys;
  size_t next_key = 0;
  std::vector<uint8_t> framed;  // the screen with HelpWindow shown and its text area blank
  bool checking = false;

  void TypeNext() {
    pc::TypedKey key;
    if (next_key < keys.size()) {
      key = keys[next_key++];
    } else {
      key.name = pc::KeyName::kEscape;
    }
    std::vector<uint8_t> codes;
    if (pc::AppendScanCodes(key, codes)) {
      m.keyboard.pending.insert(m.keyboard.pending.end(), codes.begin(), codes.end());
    }
  }

  void OnIdle() {
    const bool buffered = pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyHead) !=
                          pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyTail);
    if (!m.keyboard.pending.empty() || buffered) return;
    if (checking) {
      const std::vector<uint8_t> now = Screen(m);
      for (int at = 0; at < kScreenBytes; at += 2) {
        if (InsideText(at)) continue;
        Require(now[size_t(at)] == framed[size_t(at)] &&
                now[size_t(at) + 1] == framed[size_t(at) + 1]);
      }
    }
    TypeNext();
  }

  // Shows the text at the viewer's positions in HelpWindow with the keys, then checks that
  // the screen is as before.
  void View() {
    const std::vector<uint8_t> before = Screen(m);
    ui::OpenWindow(*p, ui::WindowId::HelpWindow);
    framed = Screen(m);
    next_key = 0;
    checking = true;
    aux::ViewText(*p);
    checking = false;
    Require(Screen(m) == framed);
    ui::CloseWindow(*p, ui::WindowId::HelpWindow);
    Require(Screen(m) == before);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kKeyBytes + 2) return 0;
  Run run;
  constexpr pc::KeyName kKeys[] = {pc::KeyName::kPageDown, pc::KeyName::kPageUp, pc::KeyName::kDown,
                                   pc::KeyName::kUp};
  for (size_t k = 0; k < kKeyBytes; ++k) {
    pc::TypedKey key;
    if (data[k] % 5 < 4) {
      key.name = kKeys[data[k] % 5];
    } else {
      key.ch = 'x';
    }
    run.keys.push_back(key);
  }
  const uint8_t* rest = data + kKeyBytes + 1;
  const size_t rest_bytes = size - kKeyBytes - 1;
  const size_t split = rest_bytes * data[kKeyBytes] / 255;
  WriteFile("KVW.hlp", rest, split);
  WriteFile("VIEW.TXT", rest + split, rest_bytes - split);

  run.m.options.drives.emplace_back('C', WorkDirectory());
  run.m.clock.is_virtual = true;
  run.m.virtual_limit_clocks = 3600 * pc::kPitHz;
  run.m.console = std::make_unique<pc::HeadlessConsole>();
  std::string error;
  Require(pc::Boot(run.m, error));
  run.p.reset(new core::Program{run.m});
  run.m.idle_hook = [&run](pc::Machine&) { run.OnIdle(); };
  core::Program& p = *run.p;

  aux::LoadHelpIndex(p);
  ui::ExpandAllTemplates(p);
  app::InitMenuTables(p);
  Require(p.menus.help.count <= aux::kMaxHelpTopics);
  Require(ui::Window(p, ui::WindowId::HelpMenuWindow).height() <= 14);
  // The pull-down keeps its frame: the right border on every item row.
  ui::PopupWindow menu = ui::Window(p, ui::WindowId::HelpMenuWindow);
  for (int row = 1; row + 1 < menu.height(); ++row) Require(*menu.cell(row, 29) == 0xBA);

  for (int i = 0; i < p.menus.help.count && i < 3; ++i) {
    p.viewer.TextStart = p.viewer.help_text_start;
    p.viewer.ReadPos = p.viewer.HelpTopicOffsets[size_t(i)];
    p.viewer.ViewHandle = p.viewer.HelpHandle;
    run.View();
  }
  uint16_t handle = 0;
  Require(pc::DosOpen(run.m, "VIEW.TXT", 0, handle) == 0);
  p.viewer.ViewHandle = handle;
  p.viewer.TextStart = 0;
  p.viewer.ReadPos = 0;
  run.View();
  (void)pc::DosClose(run.m, handle);
  aux::CloseHelpFile(p);
  return 0;
}
