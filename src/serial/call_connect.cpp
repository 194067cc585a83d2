// The connected end of a call: the connection step (speed, ring, settling wait), the closing
// shared by every end of a call, the mode set-up of a terminal call, and the log-in exchange
// of a remote-control call with the notice of how it failed. A remote-control call is logged
// once the host has greeted, a terminal call once it has carrier. Waits only through the
// toolkit and the port driver.
#include <array>
#include <cstring>

#include "core/program.h"
#include "core/terminal_state.h"
#include "core/tick_services.h"
#include "serial/call_notice.h"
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
constexpr uint8_t kPasswordAttr = 0x30;
constexpr int kRetryRow = 3;  // the password window's empty row under the prompt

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

// The log-in's echo wait (the rest of what the modem sent with its connect line), with the
// bytes it drops read as the host's words too.
void DropEcho(core::Program& p, HostWords& words) {
  for (;;) {
    ArmSeconds(p, 1);
    uint8_t byte = 0;
    if (!ReadByteTimed(p, byte)) return;
    (void)TakeHostByte(words, byte);
    if (byte == kCr) return;
  }
}

// A host's refusal of one password and its wait for the next: said on the password window's
// empty row under the prompt, and put away again when the user types the next.
void ShowRetry(core::Program& p, bool shown) {
  ui::PopupWindow w = ui::Window(p, ui::WindowId::PasswordWindow);
  const char* text = NoticeText(CallNotice::kPasswordRetry);
  const int inner_chars = w.width() - 2;
  const uint16_t row_offset = uint16_t(w.screen_offset() + kRetryRow * 160 + 2);
  p.screen.OutputAttr = kPasswordAttr;
  ui::FillBlank(p, row_offset, inner_chars);
  if (!shown) return;
  p.screen.OutputOffset = uint16_t(row_offset + 2 * ((inner_chars - int(std::strlen(text))) / 2));
  ui::PutText(p, text);
}

enum class LogInEnd : uint8_t { kAccepted, kCancelled, kEnded };

// Until the host's greeting: received bytes matched against it and read as the host's words,
// typed keys sent raw (the password, not shown). kCancelled on ESC; kEnded, with `notice`
// saying why, when carrier drops or the host says it takes no log-in. Bytes still waiting are
// read before a lost carrier is believed, so that what the host said on its way out counts.
LogInEnd AwaitGreeting(core::Program& p, HostWords& words, CallNotice& notice) {
  size_t matched = 0;
  bool retry_shown = false;
  for (;;) {
    bool busy = false;
    uint8_t byte = 0;
    if (GetByte(p, byte)) {
      busy = true;
      matched = byte == kGreeting[matched] ? matched + 1 : 0;
      if (matched == kGreeting.size()) return LogInEnd::kAccepted;
      const CallNotice said = TakeHostByte(words, byte);
      if (said == CallNotice::kPasswordRetry) {
        ShowRetry(p, true);
        retry_shown = true;
      }
      if (EndsTheCall(said)) {
        notice = said;
        return LogInEnd::kEnded;
      }
    } else if (!CarrierPresent(p)) {
      notice = EndsTheCall(words.heard) ? words.heard : CallNotice::kCarrierLost;
      return LogInEnd::kEnded;
    }
    uint16_t key = 0;
    if (pc::KeyTest(p.pc, key)) {
      busy = true;
      const uint8_t ascii = uint8_t(pc::KeyRead(p.pc) & 0xFF);
      if (ascii == kEsc) return LogInEnd::kCancelled;
      SendByte(p, ascii);
      if (retry_shown) {
        ShowRetry(p, false);
        retry_shown = false;
      }
    }
    if (!busy) pc::Idle(p.pc);
  }
}

// The greeting's tail: 00h 'f' from a host that offers Copy alone, 00h and anything else from
// the others. False, with `notice`, when it does not come.
bool ReadGreetingTail(core::Program& p, CallNotice& notice) {
  ui::TickDelay(p, 2);
  uint8_t byte = 0;
  bool got = ReadByteWhileCarrier(p, byte, kAfterGreetingTicks);
  if (got && byte == 0x00) {
    got = ReadByteWhileCarrier(p, byte, kAfterGreetingTicks);
    if (got && byte == kCopyOnlyAnswer) {
      p.call.HostCopyOnly = 1;
      ui::SetStatusChar(p, ui::kConnectColumn, '2');
    }
  }
  if (!got) notice = CarrierPresent(p) ? CallNotice::kNoAnswer : CallNotice::kCarrierLost;
  return got;
}

// The call has carrier but is no call yet: it becomes one, and goes into the call log, when
// the host greets. A host that goes before the password is asked for, or says at once that it
// is busy, turned the call away. Every other end is said in a notice too, except ESC.
bool LogIn(core::Program& p, const directory::DialEntry& entry) {
  HostWords words;
  DropEcho(p, words);
  uint8_t byte = 0;
  while (GetByte(p, byte)) (void)TakeHostByte(words, byte);
  CallNotice notice = CallNotice::kNone;
  LogInEnd end = LogInEnd::kEnded;
  if (!CarrierPresent(p) || EndsTheCall(words.heard)) {
    notice = EndsTheCall(words.heard) ? words.heard : CallNotice::kHostBusy;
  } else {
    ShowConnectedStatus(p);
    ui::OpenWindow(p, ui::WindowId::PasswordWindow);
    SendByte(p, kCr);
    SendByte(p, kCr);
    p.call.ChatState = core::kChatUp;
    ui::SetFilesVariant(p, ui::FilesVariant::kLink);
    end = AwaitGreeting(p, words, notice);
    if (end == LogInEnd::kAccepted && !ReadGreetingTail(p, notice)) end = LogInEnd::kEnded;
    ui::CloseWindow(p, ui::WindowId::PasswordWindow);
  }
  if (end != LogInEnd::kAccepted) {
    // The connect step has already shown the call: the link reset takes that back as well as
    // hanging up. Nothing was logged, so nothing is closed in the log.
    p.hooks.link_reset(p);
    ShowCallNotice(p, notice);
    return false;
  }
  p.hooks.log_connect(p, entry);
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
  const uint16_t settle_ticks = reliable != 0 ? kReliableSettleTicks : kPlainSettleTicks;
  if (p.call.CallType == directory::kTypeRemote) {
    // The log-in exchange starts on a quiet line: what came before is noise of the connect.
    uint8_t byte = 0;
    while (GetByte(p, byte)) {
    }
    ui::TickDelay(p, settle_ticks);
  } else {
    // A terminal call's bytes are the far end's: a board greets at once, and more than the ring
    // holds may follow. They stay for the terminal, which starts as soon as the first has come.
    const uint32_t start = pc::BiosTickCount(p.pc);
    while (p.serial.rx_count == 0 && pc::BiosTickCount(p.pc) - start <= settle_ticks) {
      pc::Idle(p.pc);
    }
  }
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
  if (p.call.CallType != directory::kTypeRemote) {
    p.hooks.log_connect(p, entry);
    StartTerminalMode(p);
    return true;
  }
  return LogIn(p, entry);
}

}  // namespace serial
