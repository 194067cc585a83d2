// The main loop and its off-line pass.
#include "core/main_loop.h"

#include "core/hotkeys.h"
#include "core/program.h"
#include "ui/menu.h"

namespace core {

bool OffLineTurn(Program& p) {
  uint16_t key = 0;
  if (!pc::KeyTest(p.pc, key)) return false;
  key = pc::KeyRead(p.pc);
  if (!HotkeyDispatch(p, key)) (void)ui::MenuKey(p, key);
  return true;
}

void MainLoop(Program& p) {
  for (;;) {
    if (p.link.OnLine == 0) {
      while (p.link.OnLine == 0) {
        if (!OffLineTurn(p)) pc::Idle(p.pc);
      }
    } else {
      // Nothing can connect a call until the serial line exists; wait as every pass does.
      pc::Idle(p.pc);
    }
  }
}

}  // namespace core
