// Leaving the program. The screen is cleared and the banner written through DOS, so that it is
// what stays on the user's screen once the terminal is given back.
#include "app/exit.h"

#include "aux/call_log.h"
#include "aux/viewer.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "serial/com_port.h"
#include "terminal/capture.h"
#include "terminal/transfer_dialog.h"
#include "ui/keyboard_hook.h"
#include "ui/prompts.h"

namespace app {

namespace {

constexpr const char* kExitBanner = "Exiting ...\r\n\r\nKESTRELVIEW (tm) Remote Version 1.0\r\n$";

}  // namespace

void ExitProgram(core::Program& p) {
  if (p.call.OnLine && !ui::Confirm(p, "Exit to DOS")) return;
  ExitProgramNow(p);
}

void ExitProgramNow(core::Program& p) {
  // A quit signal in the middle of a receive: it fails as on a lost line, and the call it ran
  // on, which the closing of the port ends, gets its line in the log.
  if (terminal::EndReceiveForExit(p)) aux::LogDisconnect(p);
  pc::VideoSetMode(p.pc, 3);
  pc::DosPrintString(p.pc, kExitBanner);
  terminal::CloseCapture(p);
  SaveConfig(p);
  aux::CloseHelpFile(p);
  RemoveTickHandler(p);
  ui::RemoveKeyboardHook(p);
  // Closing the port drops DTR and RTS, which hangs up a connected modem.
  serial::ClosePort(p);
  pc::DosSetVector(p.pc, 0x1B, p.start.saved_ctrl_break);
  pc::DosSetVector(p.pc, 0x23, p.start.saved_ctrl_c);
  pc::DosSetVector(p.pc, 0x24, p.start.saved_critical_error);
  pc::DosTerminate(p.pc, 0);
}

}  // namespace app
