// The voice-to-data switch: a telephone conversation brought on line as a remote-control call
// through the same connection step and log-in as a dialed call. Waits only through the toolkit
// and the port driver.
#include "core/program.h"
#include "core/tick_services.h"
#include "serial/call_steps.h"
#include "serial/dialing.h"
#include "serial/modem.h"
#include "serial/modem_driver.h"
#include "ui/bell.h"
#include "ui/keyboard_hook.h"
#include "ui/screen.h"

namespace serial {

namespace {

constexpr uint8_t kEnter = 0x0D, kEsc = 0x1B;
constexpr uint16_t kResultWaitTicks = 1092;  // 60 seconds

// Enter goes on, ESC cancels; other keys are ignored.
bool ConfirmSwitch(core::Program& p) {
  ui::OpenWindow(p, ui::WindowId::VoiceReadyWindow);
  bool proceed = false;
  for (;;) {
    const uint8_t ascii = uint8_t(pc::KeyRead(p.pc) & 0xFF);
    if (ascii == kEnter || ascii == kEsc) {
      proceed = ascii == kEnter;
      break;
    }
  }
  ui::CloseWindow(p, ui::WindowId::VoiceReadyWindow);
  return proceed;
}

// The modem's verdict on the switch. The data-mode command's own OK comes first and is passed
// over; the minute is counted across it.
bool ReadSwitchResult(core::Program& p, ModemResult& result) {
  const uint32_t armed_at_ticks = pc::BiosTickCount(p.pc);
  for (;;) {
    const uint32_t spent_ticks = pc::BiosTickCount(p.pc) - armed_at_ticks;
    if (spent_ticks >= kResultWaitTicks) return false;
    core::ArmTimeout(p, uint16_t(kResultWaitTicks - spent_ticks));
    if (!ReadResult(p, result)) return false;
    if (result.code != ResultOk) return true;
  }
}

}  // namespace

bool SwitchVoiceToData(core::Program& p) {
  if (DriverWord(p, driver_field::kVoiceDataCapable) == 0) {
    ui::Tone(p, 400, 100);
    return true;
  }
  if (!ConfirmSwitch(p)) return true;
  const SavedLocal saved{p.call.ChatState, p.screen.OutputAttr};
  ui::OpenWindow(p, ui::WindowId::VoiceSwitchWindow);
  p.call.ChatState = core::kChatUp;
  p.host.decoder.HostTextOn = 0;
  ui::InstallKeyboardHook(p);
  ui::TickDelay(p, 9);
  ModemResult result;
  bool connected = false;
  if (SendSetupCommands(p)) {
    ui::TickDelay(p, 3);
    SendDataModeCommands(p);
    connected = ReadSwitchResult(p, result) && result.code == ResultConnect;
  }
  ui::CloseWindow(p, ui::WindowId::VoiceSwitchWindow);
  // The call log names the call by its directory entry; this one has none.
  directory::DialEntry unnamed;
  if (connected) {
    p.call.CallType = directory::kTypeRemote;
    CompleteConnection(p, result.baud_index, result.reliable);
  } else {
    AlertTones(p);
    AbortCall(p);
  }
  return !FinishCall(p, unnamed, connected, saved, nullptr);
}

}  // namespace serial
