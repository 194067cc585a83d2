// Modem initialisation and auto-answer: the line put into its idle state for the installed
// driver, and incoming calls recognised and taken. Neither waits for the user.
#include "core/program.h"
#include "core/tick_services.h"
#include "serial/com_port.h"
#include "serial/modem.h"
#include "serial/modem_driver.h"
#include "ui/bell.h"
#include "ui/screen.h"

namespace serial {

namespace {

constexpr uint8_t kDirectAnswerTicks = 36;  // DSR held this long on a cable is a call
constexpr uint16_t kAnswerWaitTicks = 500;  // about 27.5 seconds for each result
constexpr uint16_t kRingToAnswerTicks = 9;
constexpr uint16_t kNoticeTicks = 27;

// The line programmed for an answered call: the connect speed, 8 data bits, no parity, 1 stop.
bool Answer(core::Program& p, uint8_t baud_index, uint8_t reliable) {
  LineSettings& line = p.serial.line;
  line.BaudIndex = baud_index;
  p.call.ReliableLink = reliable;
  line.ParityCode = 0;
  line.WordLength = 1;
  line.StopBits = 0;
  p.call.AnsweredCall = 0xFF;
  ApplyLineSettings(p);
  return true;
}

// A cable without a modem: DSR that holds for 36 ticks is a call, answered by the next poll.
bool PollDirectLine(core::Program& p) {
  uint8_t& count = p.modem.AnswerCount;
  if (count >= kDirectAnswerTicks) {
    RaiseDtr(p);
    count = 0;
    return Answer(p, p.serial.line.BaudIndex, 0);
  }
  for (;;) {
    if (!CarrierPresent(p)) {
      count = 0;
      return false;
    }
    ++count;
    ui::TickDelay(p, 1);
    if (count >= kDirectAnswerTicks) return false;
  }
}

bool PollModem(core::Program& p) {
  if (p.serial.rx_count < 4) return false;  // too little for a result line: leave it be
  core::ArmTimeout(p, kAnswerWaitTicks);
  ModemResult result;
  if (!ReadResult(p, result)) return false;
  if (result.code == ResultConnect) return Answer(p, result.baud_index, result.reliable);
  if (result.code != ResultRing) return false;
  ui::TickDelay(p, kRingToAnswerTicks);
  SendAnswerCommand(p);
  // Once the modem is told to answer, only its verdict ends the wait: silence, ESC and
  // further rings all mean waiting on.
  for (;;) {
    core::ArmTimeout(p, kAnswerWaitTicks);
    if (!ReadResult(p, result) || result.code == ResultRing) continue;
    if (result.code == ResultConnect) return Answer(p, result.baud_index, result.reliable);
    return false;
  }
}

}  // namespace

void InitModem(core::Program& p) {
  SetDefaultLineSettings(p);
  p.call.DirectConnect = 0;
  if (DriverWord(p, driver_field::kResponseTableOffset) == kNotSent) {
    p.call.DirectConnect = 1;
    DropDtr(p);
  } else {
    // A modem takes its commands and calls with DTR up; a cable's start may have left it down.
    RaiseDtr(p);
    ui::OpenWindow(p, ui::WindowId::ConfiguringModemWindow);
    ui::OpenWindow(p, ui::WindowId::ResettingModemWindow);
    const bool confirmed = SendSetupCommands(p);
    ui::CloseWindow(p, ui::WindowId::ResettingModemWindow);
    const ui::WindowId notice =
        confirmed ? ui::WindowId::ConfigCompletedWindow : ui::WindowId::ModemNotRespondingWindow;
    ui::OpenWindow(p, notice);
    ui::Tone(p, 1000, 100);
    ui::Tone(p, 500, 200);
    ui::TickDelay(p, kNoticeTicks);
    ui::CloseWindow(p, notice);
    ui::CloseWindow(p, ui::WindowId::ConfiguringModemWindow);
  }
  p.call.SendSeq = 0;
}

bool PollAutoAnswer(core::Program& p) {
  return p.call.DirectConnect == 1 ? PollDirectLine(p) : PollModem(p);
}

}  // namespace serial
