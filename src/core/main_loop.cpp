// The main loop and its off-line pass.
#include "core/main_loop.h"

#include "core/desktop.h"
#include "core/hotkeys.h"
#include "core/program.h"
#include "serial/modem.h"
#include "ui/bell.h"
#include "ui/menu.h"

namespace core {

namespace {

// A call that auto-answer took: remote control, with its letters on the menu bar.
void TakeAnsweredCall(Program& p) {
  p.link.OnLine = 0xFF;
  p.link.TerminalMode = 0;
  p.link.ChatState = 0;
  SetStatusChar(p, kConnectColumn, 'C');
  SetStatusChar(p, kSpeedColumn, uint8_t('0' + p.serial.line.BaudIndex));
  if (p.link.ReliableLink) SetStatusChar(p, kReliableColumn, 'E');
  WriteLinkField(p);
  ui::TickDelay(p, 18);
}

}  // namespace

bool OffLineTurn(Program& p) {
  if (p.menus.AutoAnswerFlag && serial::PollAutoAnswer(p)) {
    TakeAnsweredCall(p);
    return true;
  }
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
      // The on-line passes are still to come; until then an answered call waits here.
      pc::Idle(p.pc);
    }
  }
}

}  // namespace core
