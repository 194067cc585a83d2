// The connected end of a call: the connection step (speed, ring, settling wait), the closing
// shared by every end of a call, the mode set-up of a terminal call, and the log-in exchange
// of a remote-control call. Waits only through the toolkit and the port driver.
#include <array>

#include "core/program.h"
#include "core/terminal_state.h"
#include "core/tick_services.h"
#include "serial/call_steps.h"
#include "serial/com_port.h"
#include "serial/dialing.h"
#include "serial/modem.h"
#include "ui/bell.h"
#include "ui/desktop.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace serial {

namespace {

constexpr uint8_t kCr = 0x0D, kEsc = 0x1B, kResume = 0x20;
constexpr uint16_t kReliableSettleTicks = 9, kPlainSettleTicks = 90;
constexpr std::array<uint8_t, 3> kGreeting{0x00, 0xCD, 0x0B};
constexpr uint8_t kCopyOnlyAnswer = 'f';
// How long the byte after the greeting may take: a host that has greeted answers at once.
constexpr uint16_t kAfterGreetingTicks = 91;  // 5 seconds

// The Phone pull-down shows its "F1" beside the item F1 does: Hangup on line.
void MoveF1HintToHangup(core::Program& p) {
  ui::PopupWindow phone = ui::Window(p, ui::WindowId::PhoneMenuWindow);
  *phone.cell(1, 18) = ' ';
  *phone.cell(1, 19) = ' ';
  *phone.cell(2, 18) = 'F';
  *phone.cell(2, 19) = '1';
}

// The status columns of a connected call, of either kind: the elapsed time from 00:00, 'C',
// the speed digit and, on an error-correcting link, 'E'. The clock runs from here.
void ShowConnectedStatus(core::Program& p) {
  const char* elapsed = "ET 00:00";
  for (int k = 0; elapsed[k] != '\0'; ++k) {
    ui::SetStatusChar(p, ui::kLinkFieldColumn + k, uint8_t(elapsed[k]));
  }
  ui::SetStatusChar(p, ui::kConnectColumn, 'C');
  ui::SetStatusChar(p, ui::kSpeedColumn, uint8_t('0' + p.serial.line.BaudIndex));
  if (p.call.ReliableLink != 0) ui::SetStatusChar(p, ui::kReliableColumn, 'E');
  p.ticks.ClockShown = 1;
}

void StartTerminalMode(core::Program& p) {
  ui::SetFilesVariant(p, ui::FilesVariant::kTerminal);
  ui::HideFrame(p);
  p.call.TerminalMode = core::kFlagOn;
  ui::ClearDesktop(p);  // with TerminalMode set this leaves rows 1-24 blank
  ui::OpenWindow(p, ui::WindowId::MenuBarWindow);
  ShowConnectedStatus(p);
}

// One byte within `ticks`, watching carrier. False when it does not come or carrier drops.
bool ReadByteWhileCarrier(core::Program& p, uint8_t& byte, uint16_t ticks) {
  core::ArmTimeout(p, ticks);
  p.ticks.TimedOut = 0;
  bool got = false;
  while (CarrierPresent(p) && p.ticks.TimedOut == 0) {
    if (GetByte(p, byte)) {
      got = true;
      break;
    }
    pc::Idle(p.pc);
  }
  p.ticks.TimeoutTicks = 0;
  return got;
}

// Until the host's greeting: received bytes matched against it, typed keys sent raw (the
// password, not shown). False on lost carrier or ESC.
bool AwaitGreeting(core::Program& p) {
  size_t matched = 0;
  for (;;) {
    bool busy = false;
    uint8_t byte = 0;
    if (GetByte(p, byte)) {
      busy = true;
      matched = byte == kGreeting[matched] ? matched + 1 : 0;
      if (matched == kGreeting.size()) return true;
    }
    if (!CarrierPresent(p)) return false;
    uint16_t key = 0;
    if (pc::KeyTest(p.pc, key)) {
      busy = true;
      const uint8_t ascii = uint8_t(pc::KeyRead(p.pc) & 0xFF);
      if (ascii == kEsc) return false;
      SendByte(p, ascii);
    }
    if (!busy) pc::Idle(p.pc);
  }
}

bool LogIn(core::Program& p) {
  (void)WaitEcho(p);
  ui::OpenWindow(p, ui::WindowId::PasswordWindow);
  SendByte(p, kCr);
  SendByte(p, kCr);
  p.call.ChatState = core::kChatUp;
  ui::SetFilesVariant(p, ui::FilesVariant::kLink);
  bool accepted = AwaitGreeting(p);
  if (accepted) {
    ui::TickDelay(p, 2);
    uint8_t byte = 0;
    accepted = ReadByteWhileCarrier(p, byte, kAfterGreetingTicks);
    if (accepted && byte == 0x00) {
      accepted = ReadByteWhileCarrier(p, byte, kAfterGreetingTicks);
      if (accepted && byte == kCopyOnlyAnswer) {
        p.call.HostCopyOnly = 1;
        ui::SetStatusChar(p, ui::kConnectColumn, '2');
      }
    }
  }
  ui::CloseWindow(p, ui::WindowId::PasswordWindow);
  if (!accepted) {
    // The connect step has already shown the call and logged it: the link reset takes all of
    // that back as well as hanging up.
    p.hooks.link_reset(p);
    return false;
  }
  SendByte(p, 0x00);
  SendByte(p, 0x00);
  p.ticks.ClockShown = 0;
  p.call.SendSeq = 0;
  p.host.block.LastSeq = 0xFF;
  p.call.OnLine = core::kFlagOn;
  p.call.ChatState = core::kChatNone;
  return true;
}

}  // namespace

void MarkConnected(core::Program& p) {
  if (p.call.CallType != directory::kTypeRemote) {
    p.terminal.TermCursor = terminal::kAreaStart;
    p.terminal.ShownCursor = 0;
    p.call.OnLine = core::kFlagOn;
  }
  MoveF1HintToHangup(p);
}

void CompleteConnection(core::Program& p, uint8_t baud_index, uint8_t reliable) {
  p.call.ReliableLink = reliable;
  if (baud_index != p.serial.line.BaudIndex) {
    p.serial.line.BaudIndex = baud_index;
    ApplyLineSettings(p);
  }
  uint8_t byte = 0;
  while (GetByte(p, byte)) {
  }
  ui::TickDelay(p, reliable != 0 ? kReliableSettleTicks : kPlainSettleTicks);
  MarkConnected(p);
}

bool FinishCall(core::Program& p, const directory::DialEntry& entry, bool connected,
                SavedLocal saved, CloseStep close_dialog) {
  ui::CloseWindow(p, ui::WindowId::EscFooterWindow);
  ui::CloseWindow(p, ui::WindowId::DialingWindow);
  if (p.directory.dialog_open != 0 && close_dialog != nullptr) {
    close_dialog(p);
  } else {
    p.call.ChatState = saved.chat_state;
    p.screen.OutputAttr = saved.output_attr;
    if (p.call.ChatState != core::kChatNone) SendByte(p, kResume);
  }
  if (!connected) return false;
  p.hooks.log_connect(p, entry);
  if (p.call.CallType != directory::kTypeRemote) {
    StartTerminalMode(p);
    return true;
  }
  ShowConnectedStatus(p);
  return LogIn(p);
}

}  // namespace serial
