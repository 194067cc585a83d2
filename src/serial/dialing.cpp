// The outgoing call of a directory entry: the Dialing window, the modem's call-progress
// results, the redial question and countdown, the alerts and the abort. The connection and the
// log-in that follow live in call_connect.cpp. Waits only through the toolkit and the port
// driver, so every wait goes through the machine's Idle.
#include "serial/dialing.h"

#include <cstring>

#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "serial/call_notice.h"
#include "serial/call_steps.h"
#include "serial/com_port.h"
#include "serial/modem.h"
#include "serial/modem_driver.h"
#include "ui/bell.h"
#include "ui/currently_online.h"
#include "ui/keyboard_hook.h"
#include "ui/screen.h"
#include "ui/text_helpers.h"

namespace serial {

namespace {

constexpr uint8_t kEnter = 0x0D, kEsc = 0x1B, kCr = 0x0D;
constexpr uint8_t kWindowAttr = 0x30;
constexpr uint16_t kResultWaitTicks = 1092;  // 60 seconds
constexpr int kValueColumn = 32, kValueChars = 25;
constexpr int kValueRowName = 9, kValueRowNumber = 10, kValueRowSettings = 11, kValueRowModem = 12;
constexpr int kTableRow = 17;
constexpr int kRingsColumn = 23, kRedialColumn = 32, kStatusColumn = 38, kCountdownColumn = 60;
constexpr int kStatusChars = 27;
// The number may run past the 25 blanked columns up to the window's right border.
constexpr int kNumberChars = 33;
constexpr int kCableTries = 5;

constexpr const char* kStatusStart = "                           ";
constexpr const char* kStatusDialing = "       Dialing Phone       ";
constexpr const char* kStatusBusy = "   Busy, Redial (Y/n)? _   ";
constexpr const char* kStatusNoCarrier = "No Carrier, Redial (Y/n)? _";
constexpr const char* kStatusCountdown = "   Seconds to Redial..     ";
constexpr const char* kStatusNoDialTone = "       No Dial Tone        ";
constexpr const char* kStatusVoice = "      Voice Detected       ";
constexpr const char* kStatusInvalid = "     Invalid Response      ";
constexpr const char* kStatusNotResponding = "   Modem not responding    ";

uint16_t CellOffset(int row, int column) {
  return uint16_t(row * 160 + column * 2);
}

void MoveTo(core::Program& p, int row, int column) {
  p.screen.OutputOffset = CellOffset(row, column);
  p.screen.OutputAttr = kWindowAttr;
}

void ShowValue(core::Program& p, int row, const char* text, int max_chars) {
  p.screen.OutputAttr = kWindowAttr;
  ui::FillBlank(p, CellOffset(row, kValueColumn), kValueChars);
  MoveTo(p, row, kValueColumn);
  for (int k = 0; k < max_chars && text[k] != '\0'; ++k) ui::PutChar(p, uint8_t(text[k]));
}

void ShowCount(core::Program& p, int column, uint8_t count) {
  MoveTo(p, kTableRow, column);
  ui::PutTwoPadded(p, count);
}

void BlankCount(core::Program& p, int column) {
  MoveTo(p, kTableRow, column);
  ui::PutText(p, "  ");
}

void OpenDialingWindow(core::Program& p, const directory::DialEntry& entry,
                       const CallProgress& call) {
  ui::OpenWindow(p, ui::WindowId::DialingWindow);
  ui::OpenWindow(p, ui::WindowId::EscFooterWindow);
  ShowCallStatus(p, kStatusStart);
  ShowValue(p, kValueRowName, entry.name.data(), int(entry.name.size()));
  ShowValue(p, kValueRowNumber, call.DialDisplay.data(), kNumberChars);
  char settings[kSettingsTextChars + 1] = {};
  SettingsText(entry, settings);
  ShowValue(p, kValueRowSettings, settings, kSettingsTextChars);
  const char* modem_name = DriverText(p, DriverWord(p, driver_field::kNameOffset));
  ShowValue(p, kValueRowModem, modem_name != nullptr ? modem_name : "", kValueChars);
  BlankCount(p, kRingsColumn);
  BlankCount(p, kRedialColumn);
}

// Drops what the line still brings until it has been quiet for 9 ticks or ESC is pressed.
void PurgeLine(core::Program& p) {
  for (;;) {
    core::ArmTimeout(p, 9);
    uint8_t byte = 0;
    if (!ReadByteOrEsc(p, byte)) return;
  }
}

// The failure alert: the tones, then Enter or ESC.
void Alert(core::Program& p) {
  AlertTones(p);
  for (;;) {
    const uint8_t ascii = uint8_t(pc::KeyRead(p.pc) & 0xFF);
    if (ascii == kEnter || ascii == kEsc) return;
  }
}

// The first busy or no-carrier result asks; true to redial.
bool AskRedial(core::Program& p, const char* question) {
  ShowCallStatus(p, question);
  for (;;) {
    const uint8_t ascii = uint8_t(pc::KeyRead(p.pc) & 0xFF);
    if (ascii == 0) continue;
    const uint8_t upper = ui::UpperChar(ascii);
    if (upper == 'Y' || upper == kEnter) return true;
    if (upper == kEsc || upper == 'N') return false;
  }
}

// The seconds before a redial; false when ESC cancels it.
bool CountDown(core::Program& p) {
  ShowCallStatus(p, kStatusCountdown);
  uint8_t seconds = core::ConfigByte(p, core::config_field::kRedialDelay);
  do {
    MoveTo(p, kTableRow, kCountdownColumn);
    ui::PutTwoDigits(p, seconds);
    ui::PutChar(p, ' ');
    ui::TickDelay(p, 18);
    uint16_t key = 0;
    while (pc::KeyTest(p.pc, key)) {
      if ((pc::KeyRead(p.pc) & 0xFF) == kEsc) return false;
    }
    if (seconds != 0) --seconds;  // a delay of 0 still shows its one step
  } while (seconds != 0);
  return true;
}

enum class Attempt : uint8_t { kConnected, kRedial, kFailed };

// The result wait: rings counted, the countdown kept across them.
Attempt FollowResults(core::Program& p, CallProgress& call) {
  const uint32_t armed_at_ticks = pc::BiosTickCount(p.pc);
  for (;;) {
    // ReadResult leaves the countdown disarmed; what is left of the minute goes on after a ring.
    const uint32_t spent_ticks = pc::BiosTickCount(p.pc) - armed_at_ticks;
    if (spent_ticks >= kResultWaitTicks)
      core::ArmTimeout(p, 1);
    else
      core::ArmTimeout(p, uint16_t(kResultWaitTicks - spent_ticks));
    ModemResult result;
    if (!ReadResult(p, result)) {
      SendByte(p, kCr);  // stops the modem's dialing
      ui::TickDelay(p, 2);
      return Attempt::kFailed;
    }
    switch (result.code) {
      case ResultConnect:
        CompleteConnection(p, result.baud_index, result.reliable);
        return Attempt::kConnected;
      case ResultRinging:
        if (call.RingCount < 99) ++call.RingCount;
        ShowCount(p, kRingsColumn, call.RingCount);
        continue;
      case ResultNoCarrier:
      case ResultBusy: {
        if (call.RedialCount < 0xFF) ++call.RedialCount;
        if (call.RedialCount == 1 &&
            !AskRedial(p, result.code == ResultBusy ? kStatusBusy : kStatusNoCarrier)) {
          return Attempt::kFailed;
        }
        if (!CountDown(p)) return Attempt::kFailed;
        ShowCount(p, kRedialColumn, call.RedialCount);
        BlankCount(p, kRingsColumn);
        return Attempt::kRedial;
      }
      case ResultVoice:
        ShowCallStatus(p, kStatusVoice);
        Alert(p);
        return Attempt::kFailed;
      case ResultOk:
      case ResultInvalid:
        ShowCallStatus(p, kStatusInvalid);
        Alert(p);
        return Attempt::kFailed;
      case ResultNoDialTone:
        ShowCallStatus(p, kStatusNoDialTone);
        Alert(p);
        return Attempt::kFailed;
      default:
        return Attempt::kFailed;
    }
  }
}

bool PlaceCall(core::Program& p, CallProgress& call) {
  for (;;) {
    PurgeLine(p);
    if (!SendSetupCommands(p)) {
      ShowCallStatus(p, kStatusNotResponding);
      Alert(p);
      return false;
    }
    ui::TickDelay(p, 3);
    ShowCallStatus(p, kStatusDialing);
    StartCall(p, call.DialString.data());
    call.RingCount = 0;
    switch (FollowResults(p, call)) {
      case Attempt::kConnected:
        return true;
      case Attempt::kFailed:
        return false;
      case Attempt::kRedial:
        break;
    }
  }
}

// A cable: DTR up, then carrier (DSR) looked for once a second, five times. kNone once it
// has come. Without it there is no call (every pass ends a call at once when carrier is
// missing): the notice says whether the far end never answered or came, spoke and went, as a
// host that turns a caller away does.
CallNotice CallOverCable(core::Program& p) {
  StartCall(p, nullptr);
  for (int attempt = 0; attempt < kCableTries; ++attempt) {
    ui::TickDelay(p, 18);
    if (CarrierPresent(p)) {
      CompleteConnection(p, p.serial.line.BaudIndex, 0);
      return CallNotice::kNone;
    }
  }
  HostWords words;
  uint8_t byte = 0;
  while (GetByte(p, byte)) (void)TakeHostByte(words, byte);
  if (words.any_byte) (void)TakeHostByte(words, kCr);  // a last line without its end counts
  if (EndsTheCall(words.heard)) return words.heard;
  return words.any_byte ? CallNotice::kHostBusy : CallNotice::kNoAnswer;
}

}  // namespace

void ShowCallStatus(core::Program& p, const char* text) {
  MoveTo(p, kTableRow, kStatusColumn);
  ui::PutPadded(p, text, kStatusChars);
}

void AlertTones(core::Program& p) {
  ui::Tone(p, 1000, 100);
  ui::Tone(p, 500, 200);
}

void ShowCurrentlyOnline(core::Program& p) {
  ui::ShowCurrentlyOnline(p);
}

bool AbortCall(core::Program& p) {
  ui::RemoveKeyboardHook(p);
  HangUpModem(p);
  InitModem(p);
  return false;
}

bool CallEntry(core::Program& p, const directory::DialEntry& entry, CloseStep close_dialog) {
  if (p.call.OnLine != core::kFlagOff) {
    ShowCurrentlyOnline(p);
    return false;
  }
  const SavedLocal saved{p.call.ChatState, p.screen.OutputAttr};
  p.call.ChatState = core::kChatUp;
  p.host.decoder.HostTextOn = 0;
  ui::InstallKeyboardHook(p);
  p.call.CallType = entry.connection_type;
  SetEntryLineSettings(p, entry);
  ui::TickDelay(p, 9);
  CallProgress call;
  if (p.call.DirectConnect != 0) {
    const CallNotice notice = CallOverCable(p);
    const bool connected = notice == CallNotice::kNone;
    if (!connected) AbortCall(p);
    const bool on_line = FinishCall(p, entry, connected, saved, close_dialog);
    ShowCallNotice(p, notice);
    return on_line;
  }
  const Composed composed = ComposeDialString(p, entry, call);
  if (composed == Composed::kNoNumber) {
    StartCall(p, nullptr);  // DTR only: the user talks to the modem or the line directly
    p.call.CallType = directory::kTypeTerminal;
    MarkConnected(p);
    return FinishCall(p, entry, true, saved, close_dialog);
  }
  OpenDialingWindow(p, entry, call);
  bool connected = false;
  if (composed == Composed::kTooLong) {
    ShowCallStatus(p, kStatusInvalid);
    Alert(p);
  } else {
    connected = PlaceCall(p, call);
  }
  if (!connected) AbortCall(p);
  return FinishCall(p, entry, connected, saved, close_dialog);
}

}  // namespace serial
