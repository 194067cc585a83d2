// The end of a call. Every step that has nothing to do (no hook installed, no capture open)
// is passed over, so the reset runs to its end from any state of the call.
#include "app/link_control.h"

#include "aux/call_log.h"
#include "core/program.h"
#include "serial/call_notice.h"
#include "serial/com_port.h"
#include "serial/modem.h"
#include "serial/modem_driver.h"
#include "terminal/capture.h"
#include "ui/bell.h"
#include "ui/desktop.h"
#include "ui/keyboard_hook.h"
#include "ui/menu.h"
#include "ui/prompts.h"
#include "ui/screen.h"

namespace app {

namespace {

// The Phone pull-down shows its "F1" beside the item F1 does: Call off line.
void MoveF1HintToCall(core::Program& p) {
  ui::PopupWindow phone = ui::Window(p, ui::WindowId::PhoneMenuWindow);
  *phone.cell(1, 18) = 'F';
  *phone.cell(1, 19) = '1';
  *phone.cell(2, 18) = ' ';
  *phone.cell(2, 19) = ' ';
}

}  // namespace

bool Disconnect(core::Program& p) {
  if (p.menus.OpenMenu != ui::kNoMenu) ui::ToggleMenu(p);
  if (!ui::Confirm(p, "Disconnect?")) return false;
  p.call.AnsweredCall = 0;
  p.call.HostCopyOnly = 0;
  if (p.call.TerminalMode == core::kFlagOff) {
    serial::SendByte(p, 0x05);
    serial::SendByte(p, 'D');
    ui::TickDelay(p, uint16_t(serial::DriverWord(p, serial::driver_field::kDtrDropSeconds) * 18));
  }
  LinkReset(p);
  return true;
}

void LinkReset(core::Program& p) {
  for (int column : {ui::kConnectColumn, ui::kSpeedColumn, ui::kReliableColumn})
    ui::SetStatusChar(p, column, ' ');
  p.ticks.ClockShown = 0;
  aux::LogDisconnect(p);
  p.call.HostVideoMode = 3;
  if (p.host.chat.GraphicsSave != 0) {
    (void)pc::DosFree(p.pc, p.host.chat.GraphicsSave);
    p.host.chat.GraphicsSave = 0;
  }
  terminal::CloseCapture(p);
  ui::SetStatusChar(p, ui::kCaptureColumn, ' ');
  ui::RemoveKeyboardHook(p);
  serial::HangUpModem(p);
  p.call.ChatState = core::kChatNone;
  ui::HideFrame(p);
  p.ticks.ClockShown = 0;
  ui::WriteLinkField(p, serial::CarrierPresent(p));
  ui::SetFilesVariant(p, ui::FilesVariant::kOffLine);
  p.call.TerminalMode = core::kFlagOff;
  MoveF1HintToCall(p);
  ui::ResetDesktop(p, serial::CarrierPresent(p));
  serial::InitModem(p);
}

void CarrierLost(core::Program& p) {
  LinkReset(p);
  serial::ShowCallNotice(p, serial::CallNotice::kCarrierLost);
}

}  // namespace app
