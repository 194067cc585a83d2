// The main loop and its passes: off line, chat, terminal and remote control.
#include "app/main_loop.h"

#include "app/hotkeys.h"
#include "app/link_control.h"
#include "aux/dos_shell.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "link/chat_window.h"
#include "link/host_decoder.h"
#include "link/requests.h"
#include "serial/com_port.h"
#include "serial/modem.h"
#include "terminal/capture.h"
#include "terminal/key_sequences.h"
#include "terminal/terminal_display.h"
#include "terminal/zmodem.h"
#include "ui/bell.h"
#include "ui/desktop.h"
#include "ui/keyboard_hook.h"
#include "ui/menu.h"

namespace app {

namespace {

// A call that auto-answer took: remote control, with its letters on the menu bar.
void TakeAnsweredCall(core::Program& p) {
  p.call.OnLine = core::kFlagOn;
  p.call.TerminalMode = core::kFlagOff;
  p.call.ChatState = core::kChatNone;
  p.host.block.LastSeq = 0xFF;
  p.call.SendSeq = 0;
  ui::SetStatusChar(p, ui::kConnectColumn, 'C');
  ui::SetStatusChar(p, ui::kSpeedColumn, uint8_t('0' + p.serial.line.BaudIndex));
  if (p.call.ReliableLink) ui::SetStatusChar(p, ui::kReliableColumn, 'E');
  ui::WriteLinkField(p, serial::CarrierPresent(p));
  ui::TickDelay(p, 18);
}

constexpr uint8_t kBlockIntroducer = 0xF6;
constexpr uint16_t kF1Key = 0x3B00;  // scan code 3Bh, no ASCII code
// F1 in the remote-control mode with nothing at all from the host for this long (about half
// a second): the host is taken to have stopped, and the remote asks "Disconnect?".
constexpr uint32_t kF1AnswerTicks = 9;
constexpr uint16_t kShellLatchTicks = 36;
constexpr uint8_t kShiftRight = 0x01, kShiftAlt = 0x08;

bool InChat(const core::Program& p) {
  return p.call.OnLine != core::kFlagOff && p.call.ChatState != core::kChatNone;
}
bool InRemoteControl(const core::Program& p) {
  return p.call.OnLine != core::kFlagOff && p.call.ChatState == core::kChatNone &&
         p.call.TerminalMode == core::kFlagOff;
}

// A byte from the line in the chat and remote-control passes: F6h starts a host block, any
// other byte is dropped. Returns false when the ring was empty.
bool TakeLineByte(core::Program& p) {
  uint8_t byte = 0;
  if (!serial::GetByte(p, byte)) return false;
  if (byte == kBlockIntroducer) hostlink::DecodeHostBlock(p);
  return true;
}

// F1 that the host has not answered: the user is asked as in the chat, and the keys typed in
// answer, which the hook queued for the host, are not sent to it.
void AskDisconnect(core::Program& p) {
  if (Disconnect(p)) return;
  uint8_t code = 0;
  while (ui::TakeScanCode(p, code)) {
  }
}

// Alt with Right Shift held, once the latch is set: the host hears that the user is busy, the
// shell runs, and the host hears that the user is back. Returns true when the shell ran.
bool ShellKeys(core::Program& p, ChatPassState& s) {
  if (!s.shell_latch && p.ticks.TimedOut != 0) s.shell_latch = true;
  if (!s.shell_latch) return false;
  const uint8_t both = kShiftAlt | kShiftRight;
  if ((pc::ShiftState(p.pc) & both) != both) {
    s.shell_keys_released = true;
    return false;
  }
  if (!s.shell_keys_released) return false;
  s.shell_keys_released = false;
  // As for Alt-Z: with a pull-down open the host already knows, and hears the resume when the
  // menu goes.
  const bool tell_host = p.call.ChatState != core::kChatBusy;
  if (tell_host) hostlink::RequestBusy(p);
  (void)aux::DosShell(p);
  if (tell_host) hostlink::RequestResume(p);
  return true;
}

// The chat: the keyboard is local, its keys go through the hotkeys to the chat window (or the
// menu while the user is busy), and the host's blocks keep coming.
void ChatPass(core::Program& p) {
  ChatPassState s;
  BeginChatPass(p, s);
  while (InChat(p)) {
    if (!ChatTurn(p, s)) pc::Idle(p.pc);
  }
}

// Remote control: the keyboard reaches the host only as raw scan codes, so the keys the BIOS
// also saw are thrown away.
void RemoteControlPass(core::Program& p) {
  while (InRemoteControl(p)) {
    if (!RemoteControlTurn(p)) pc::Idle(p.pc);
  }
}

// A terminal call: keys go to the line as ASCII or ANSI sequences (hotkeys and an open
// pull-down first), and every received byte goes to the capture file (when it is on) and
// through the escape interpreter to the screen.
void TerminalPass(core::Program& p) {
  while (p.call.OnLine != core::kFlagOff && p.call.ChatState == core::kChatNone &&
         p.call.TerminalMode != core::kFlagOff) {
    if (!serial::CarrierPresent(p)) {
      CarrierLost(p);
      return;
    }
    bool busy = false;
    uint16_t key = 0;
    if (pc::KeyTest(p.pc, key)) {
      busy = true;
      key = pc::KeyRead(p.pc);
      if (!HotkeyDispatch(p, key)) {
        if (p.menus.OpenMenu != ui::kNoMenu) {
          (void)ui::MenuKey(p, key);  // rings for Esc, which then puts the pull-down away
          if ((key & 0xFF) == 0x1B && p.menus.OpenMenu != ui::kNoMenu) {
            ui::ToggleMenu(p);
            p.terminal.ShownCursor = 0;
          }
        } else if ((key & 0xFF) != 0) {
          serial::SendByte(p, uint8_t(key & 0xFF));
        } else {
          // The cursor and function keys the hotkeys left alone go out as a PC ANSI terminal
          // sends them; any other extended key is dropped.
          for (const char c : terminal::KeySequence(key)) serial::SendByte(p, uint8_t(c));
        }
      }
    }
    uint8_t byte = 0;
    if (serial::GetByte(p, byte)) {
      terminal::AddCaptureByte(p, byte);
      terminal::TermShowByte(p, byte);
      // A Zmodem sender on the far end has just started: its files come in at once.
      if (terminal::SpotZmodemStart(p, byte)) terminal::ZmodemAutoDownload(p);
      busy = true;
    } else {
      terminal::TermShowCursor(p);
    }
    if (!busy) pc::Idle(p.pc);
  }
}

}  // namespace

void BeginChatPass(core::Program& p, ChatPassState& s) {
  ArmTimeout(p, kShellLatchTicks);
  s = ChatPassState{};
}

bool ChatTurn(core::Program& p, ChatPassState& s) {
  bool busy = ShellKeys(p, s);
  if (!InChat(p)) return true;
  if (!serial::CarrierPresent(p)) {
    CarrierLost(p);
    return true;
  }
  uint16_t key = 0;
  if (pc::KeyTest(p.pc, key)) {
    busy = true;
    key = pc::KeyRead(p.pc);
    if (!HotkeyDispatch(p, key) && InChat(p)) hostlink::ChatKey(p, key);
    if (!InChat(p)) return true;  // the key ended the chat or the call
  }
  return TakeLineByte(p) || busy;
}

bool RemoteControlTurn(core::Program& p) {
  bool busy = false;
  uint16_t key = 0;
  hostlink::F1Watch& watch = p.host.f1_watch;
  if (pc::KeyTest(p.pc, key)) {
    key = pc::KeyRead(p.pc);
    if (key == kF1Key && watch.pending == core::kFlagOff) {
      watch.pending = core::kFlagOn;
      watch.since_ticks = pc::BiosTickCount(p.pc);
    }
    busy = true;
  }
  if (!serial::CarrierPresent(p)) {
    watch.pending = core::kFlagOff;
    CarrierLost(p);
    return true;
  }
  if (p.keyboard.ScanTail != p.keyboard.ScanHead) {
    hostlink::SendScanCodes(p);
    busy = true;
  }
  if (!TakeLineByte(p)) {
    if (watch.pending == core::kFlagOff ||
        pc::BiosTickCount(p.pc) - watch.since_ticks < kF1AnswerTicks) {
      return busy;
    }
    watch.pending = core::kFlagOff;
    AskDisconnect(p);
    return true;
  }
  watch.pending = core::kFlagOff;  // the host is there: the F1 was for it
  if (InChat(p)) {
    // The block opened the chat. The keys typed while it came in were queued for the host:
    // they go to it now rather than when the chat is over, and the BIOS's copies of them are
    // not typed into the chat a second time.
    hostlink::SendScanCodes(p);
    while (pc::KeyTest(p.pc, key)) (void)pc::KeyRead(p.pc);
  }
  return true;
}

bool OffLineTurn(core::Program& p) {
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

void MainLoop(core::Program& p) {
  for (;;) {
    if (p.call.OnLine == core::kFlagOff) {
      while (p.call.OnLine == core::kFlagOff) {
        if (!OffLineTurn(p)) pc::Idle(p.pc);
      }
    } else if (p.call.ChatState != core::kChatNone) {
      ChatPass(p);
    } else if (p.call.TerminalMode != core::kFlagOff) {
      TerminalPass(p);
    } else {
      RemoteControlPass(p);
    }
  }
}

}  // namespace app
