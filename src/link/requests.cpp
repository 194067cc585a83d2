// The requests travel as single bytes through the port driver, with no flow control beyond
// the transmitter's own wait.
#include "link/requests.h"

#include "core/program.h"
#include "serial/com_port.h"
#include "ui/bell.h"
#include "ui/keyboard_hook.h"
#include "ui/menu.h"

namespace hostlink {

namespace {

// The pair goes out as two separate SendByte calls, so nothing else may send between them.
void Request(core::Program& p, uint8_t letter) {
  serial::SendByte(p, 0x05);
  serial::SendByte(p, letter);
}

}  // namespace

void SendScanCodes(core::Program& p) {
  // Off line this returns before TakeScanCode is called, so the queue is left as it is.
  if (p.call.OnLine == core::kFlagOff) return;
  uint8_t code = 0;
  while (ui::TakeScanCode(p, code)) serial::SendByte(p, code);
}

void RequestBusy(core::Program& p) {
  Request(p, 'B');
}
void RequestResume(core::Program& p) {
  serial::SendByte(p, ' ');
}
void RequestVoiceData(core::Program& p) {
  Request(p, 'V');
}
void RequestR(core::Program& p) {
  Request(p, 'R');
}
void RequestDisconnect(core::Program& p) {
  Request(p, 'D');
}
void RequestFileManager(core::Program& p) {
  Request(p, 'C');
}

bool KeyboardModeToggle(core::Program& p) {
  // The XOR flips bit 5 alone: 00h becomes 20h, and the next call brings back 00h.
  p.menus.KeyboardMode ^= 0x20;
  ui::ShowKeyboardMode(p);
  if (p.call.ChatState != core::kChatNone) {
    Request(p, 'I');
    ui::TickDelay(p, 5);
    // The OR sets the top two bits in the sent byte only: mode 20h goes out as E0h, 00h as C0h.
    serial::SendByte(p, uint8_t(p.menus.KeyboardMode | 0xC0));
    RequestResume(p);
  }
  return true;
}

}  // namespace hostlink
