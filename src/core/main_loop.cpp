// The main loop and its off-line pass.
#include "core/main_loop.h"

#include "core/desktop.h"
#include "core/hotkeys.h"
#include "core/link_control.h"
#include "core/program.h"
#include "serial/com_port.h"
#include "serial/modem.h"
#include "terminal/capture.h"
#include "terminal/terminal_display.h"
#include "ui/bell.h"
#include "ui/menu.h"

namespace core {

namespace {

// A call that auto-answer took: remote control, with its letters on the menu bar.
void TakeAnsweredCall(Program& p) {
  p.link.OnLine = 0xFF;
  p.link.TerminalMode = 0;
  p.link.ChatState = 0;
  p.host.block.LastSeq = 0xFF;
  p.link.SendSeq = 0;
  SetStatusChar(p, kConnectColumn, 'C');
  SetStatusChar(p, kSpeedColumn, uint8_t('0' + p.serial.line.BaudIndex));
  if (p.link.ReliableLink) SetStatusChar(p, kReliableColumn, 'E');
  WriteLinkField(p);
  ui::TickDelay(p, 18);
}

// Remote control: the keyboard reaches the host only as raw scan codes, so the keys the BIOS
// also saw are thrown away; lost carrier ends the call. The host's screen stream is still to
// come.
void RemoteControlPass(Program& p) {
  while (p.link.OnLine != 0 && p.link.ChatState == 0) {
    uint16_t key = 0;
    if (pc::KeyTest(p.pc, key)) (void)pc::KeyRead(p.pc);
    if (!serial::CarrierPresent(p)) {
      LinkReset(p);
      return;
    }
    pc::Idle(p.pc);
  }
}

// A terminal call: keys go to the line as ASCII (hotkeys and an open pull-down first), and
// every received byte is shown through the escape interpreter. The capture file comes later.
void TerminalPass(Program& p) {
  while (p.link.OnLine != 0 && p.link.ChatState == 0 && p.link.TerminalMode != 0) {
    if (!serial::CarrierPresent(p)) {
      LinkReset(p);
      return;
    }
    bool busy = false;
    uint16_t key = 0;
    if (pc::KeyTest(p.pc, key)) {
      busy = true;
      key = pc::KeyRead(p.pc);
      if (!HotkeyDispatch(p, key)) {
        if (p.menus.OpenMenu != 0xFF) {
          (void)ui::MenuKey(p, key);  // rings for Esc, which then puts the pull-down away
          if ((key & 0xFF) == 0x1B && p.menus.OpenMenu != 0xFF) {
            ui::ToggleMenu(p);
            p.terminal.ShownCursor = 0;
          }
        } else if ((key & 0xFF) != 0) {
          serial::SendByte(p, uint8_t(key & 0xFF));
        }
      }
    }
    uint8_t byte = 0;
    if (serial::GetByte(p, byte)) {
      terminal::AddCaptureByte(p, byte);
      terminal::TermShowByte(p, byte);
      busy = true;
    } else {
      terminal::TermShowCursor(p);
    }
    if (!busy) pc::Idle(p.pc);
  }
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
    } else if (p.link.ChatState != 0) {
      pc::Idle(p.pc);  // the chat pass is still to come
    } else if (p.link.TerminalMode != 0) {
      TerminalPass(p);
    } else {
      RemoteControlPass(p);
    }
  }
}

}  // namespace core
