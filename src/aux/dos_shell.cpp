// The DOS shell: the text screen is put aside in a block of DOS memory, the command
// interpreter runs as a child with the terminal, and the screen, the cursor, the start
// directory and the clock come back as they were. The host is told by the caller, never here.
#include "aux/dos_shell.h"

#include <cstring>

#include "core/program.h"
#include "core/tick_services.h"
#include "ui/bell.h"
#include "ui/text_helpers.h"

namespace aux {

namespace {

constexpr uint16_t kScreenParagraphs = 256;  // 4096 bytes: the 80x25 text screen
constexpr uint32_t kScreenBytes = 4096;
constexpr const char* kBanner =
    "KESTRELVIEW (tm) Remote\r\nType exit to return to KVW Remote.\r\n$";

void CopyScreen(core::Program& p, uint16_t from_segment, uint16_t to_segment) {
  const uint8_t* from = pc::MemoryAt(p.pc, from_segment, 0, kScreenBytes);
  uint8_t* to = pc::MemoryAt(p.pc, to_segment, 0, kScreenBytes);
  if (from != nullptr && to != nullptr) std::memmove(to, from, kScreenBytes);
}

}  // namespace

bool DosShell(core::Program& p) {
  core::TickServices& t = p.ticks;
  const uint8_t clock_shown = t.ClockShown;
  t.ClockShown = 0;  // the clock must not write into the child's screen
  uint16_t block = 0, largest = 0;
  (void)pc::DosAllocate(p.pc, 0xFFFF, block, largest);
  if (pc::DosAllocate(p.pc, kScreenParagraphs, block, largest) != 0) {
    ui::ErrorTone(p, 400, 100);
    t.ClockShown = clock_shown;
    return true;
  }
  const uint16_t screen = p.screen.ScreenSegment;
  CopyScreen(p, screen, block);
  uint8_t row = 0, column = 0;
  pc::VideoGetCursor(p.pc, row, column, 0);
  pc::VideoScrollUp(p.pc, 0, 0x07, 0, 0, 24, 79);
  pc::VideoSetCursor(p.pc, 0, 0);
  pc::DosPrintString(p.pc, kBanner);

  if (pc::DosExec(p.pc, p.start.ShellPath.data()) != 0) {
    ui::ErrorTone(p, 400, 100);
  } else {
    (void)pc::DosGetReturnCode(p.pc);
  }

  pc::VideoSetMode(p.pc, 3);
  pc::VideoSetCursor(p.pc, row, column);
  CopyScreen(p, block, screen);
  (void)pc::DosFree(p.pc, block);
  // A directory changed in the shell does not stay.
  const char* start_dir = p.start.StartDir.data();
  if (start_dir[0] != 0) {
    (void)pc::DosChangeDirectory(p.pc, start_dir);
    (void)pc::DosSelectDrive(p.pc, uint8_t(ui::UpperChar(uint8_t(start_dir[0])) - 'A'));
  }
  // Off line the menu bar shows "Off Line" where the digits go: they are drawn only while the
  // clock runs.
  if (t.ClockRunning) core::DrawClock(p);
  t.ClockShown = 0xFF;
  return true;
}

}  // namespace aux
