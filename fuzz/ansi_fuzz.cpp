// Fuzz target: received bytes through the escape interpreter and the terminal display on a
// freshly booted headless PC, with or without a pull-down menu open over the terminal area.
// After every byte the output position must lie in rows 1-24, the menu bar and the open
// pull-down must be untouched; at the end nothing of video memory outside rows 1-24 changed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/menu_tables.h"
#include "core/program.h"
#include "pc/headless_console.h"
#include "pc/machine.h"
#include "terminal/terminal_display.h"
#include "ui/bell.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace {

constexpr size_t kMaxInputBytes = 4096;
constexpr uint16_t kVideoBytes = 0x8000;  // the colour text pages at B800

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "ansi_fuzz: %s\n", what);
  std::abort();
}

struct Snapshot {
  std::vector<uint8_t> bytes;
  explicit Snapshot(pc::Machine& m) {
    const uint8_t* video = pc::MemoryAt(m, pc::kColourVideoSegment, 0, kVideoBytes);
    bytes.assign(video, video + kVideoBytes);
  }
};

bool SameRange(pc::Machine& m, const Snapshot& s, uint16_t from, uint16_t to) {
  const uint8_t* video = pc::MemoryAt(m, pc::kColourVideoSegment, 0, kVideoBytes);
  return std::memcmp(video + from, s.bytes.data() + from, size_t(to - from)) == 0;
}

bool PullDownIntact(core::Program& p, pc::Machine& m, const Snapshot& s) {
  if (p.menus.OpenMenu == 0xFF) return true;
  ui::PopupWindow w = ui::Window(p, ui::MenuWindow(p, p.menus.OpenMenu));
  for (int row = 0; row < w.height(); ++row) {
    const uint16_t at = uint16_t(w.screen_offset() + row * 160);
    if (!SameRange(m, s, at, uint16_t(at + 2 * w.width()))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > kMaxInputBytes) return 0;
  pc::Machine m;
  m.clock.is_virtual = true;
  m.virtual_limit_clocks = 3600 * pc::kPitHz;
  m.console = std::make_unique<pc::HeadlessConsole>();
  std::string error;
  if (!pc::Boot(m, error) || !m.console->Open(m, error)) std::abort();
  std::unique_ptr<core::Program> program(new core::Program{m});
  core::Program& p = *program;
  ui::ExpandAllTemplates(p);
  app::InitMenuTables(p);
  ui::OpenWindow(p, ui::WindowId::MenuBarWindow);
  p.config.block2[ui::kBellModeOffset] = 0;  // silent: the bell's tones would only cost time
  terminal::TermConnect(p);

  // First byte: which pull-down is open (0-3, anything else none); the next two: where the
  // output position starts, any value at all.
  if (data[0] < 4) {
    p.menus.CurrentMenu = data[0];
    ui::ToggleMenu(p);
  }
  p.terminal.TermCursor = uint16_t(data[1] | data[2] << 8);
  const Snapshot before(m);

  for (size_t k = 3; k < size; ++k) {
    terminal::TermShowByte(p, data[k]);
    const uint16_t cursor = p.terminal.TermCursor;
    if (cursor < 160 || cursor >= 4000 || cursor % 2 != 0) Fail("position outside the area");
    if (p.screen.OutputOffset != 0) Fail("output position left set");
    if (!SameRange(m, before, 0, 160)) Fail("row 0 changed");
    if (!PullDownIntact(p, m, before)) Fail("the pull-down changed");
  }
  if (!SameRange(m, before, 4000, kVideoBytes)) Fail("video memory past row 24 changed");
  return 0;
}
