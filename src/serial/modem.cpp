// The modem command layer: the installed driver's command texts sent down the line, the
// modem's result lines read and classified by the driver's response table, and the hang-up.
// Every command and every response text comes from the driver image; none is built in here.
#include "serial/modem.h"

#include <algorithm>
#include <cstring>

#include "core/program.h"
#include "core/tick_services.h"
#include "serial/com_port.h"
#include "serial/modem_driver.h"
#include "ui/bell.h"
#include "ui/screen.h"

namespace serial {

namespace {

constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
constexpr uint16_t kTicksPerSecond = 18;
// ResultLine holds at most this many characters of text; later bytes of a longer line land
// in the last slot, and the line is compared as its first this-many characters.
constexpr int kResultTextMax = 49;
// Every response-table entry is a 2-byte offset, so no table inside the image is longer.
constexpr int kMaxResponses = kDriverBytes / 2;

uint16_t SecondsToTicks(uint16_t seconds) {
  return uint16_t(std::min<uint32_t>(uint32_t{seconds} * kTicksPerSecond, 0xFFFF));
}

void SendField(core::Program& p, uint16_t field) {
  const char* text = CommandText(p, field);
  if (text != nullptr) SendCommand(p, text);
}

// One line into ResultLine. False when a byte does not come in time or ESC is pressed. The
// countdown is put back after each byte, so it limits the silence before each one.
bool CollectLine(core::Program& p) {
  auto& line = p.modem.ResultLine;
  int position = 0;
  for (;;) {
    const uint16_t armed_ticks = p.ticks.TimeoutTicks;
    uint8_t byte = 0;
    if (!ReadByteOrEsc(p, byte)) return false;
    p.ticks.TimeoutTicks = armed_ticks;
    if (byte == kCr) continue;
    line[size_t(position)] = char(byte);
    if (byte == kLf) {
      if (position == 0) continue;  // the empty line in front of a framed result
      line[size_t(position)] = 0;
      return true;
    }
    if (position < kResultTextMax) ++position;
  }
}

bool MatchResponse(core::Program& p, ResponseEntry& match) {
  for (int index = 0; index < kMaxResponses; ++index) {
    ResponseEntry entry;
    if (!ResponseAt(p, index, entry)) return false;
    if (entry.text != nullptr && std::strcmp(entry.text, p.modem.ResultLine.data()) == 0) {
      match = entry;
      return true;
    }
  }
  return false;
}

// The line ends already waiting behind a result are dropped; the first byte that is not one
// (host data that followed a connect line at once) goes back for its reader.
void SkipLineEnds(core::Program& p) {
  while (p.serial.rx_count != 0) {
    uint8_t byte = 0;
    if (!ReadByteTimed(p, byte)) return;
    if (byte != kCr && byte != kLf) {
      UngetByte(p, byte);
      return;
    }
  }
}

}  // namespace

void ArmSeconds(core::Program& p, uint16_t seconds) {
  core::ArmTimeout(p, SecondsToTicks(seconds));
}

bool WaitEcho(core::Program& p) {
  for (;;) {
    ArmSeconds(p, 1);
    uint8_t byte = 0;
    if (!ReadByteTimed(p, byte)) return false;
    if (byte == kCr) return true;
  }
}

bool ReadResult(core::Program& p, ModemResult& result) {
  if (p.call.DirectConnect) return false;
  ui::TickDelay(p, 2);
  ResponseEntry entry;
  do {
    if (!CollectLine(p)) return false;
  } while (!MatchResponse(p, entry));
  SkipLineEnds(p);
  result.code = entry.code;
  result.baud_index = entry.baud_index;
  result.reliable = entry.reliable;
  if (result.code == ResultOk) ui::TickDelay(p, 2);
  p.ticks.ClockRedraw = 0;
  return true;
}

void SendCommand(core::Program& p, const char* text) {
  SendString(p, text);
  SendByte(p, kCr);
}

bool SendSetupCommands(core::Program& p) {
  constexpr uint16_t kSetupFields[] = {driver_field::kSetupCommand1, driver_field::kSetupCommand2,
                                       driver_field::kSetupCommand3, driver_field::kCdCommand,
                                       driver_field::kDtrCommand};
  for (const uint16_t field : kSetupFields) {
    const char* text = CommandText(p, field);
    if (text == nullptr) continue;
    SendCommand(p, text);
    if (!WaitEcho(p)) return false;
    ArmSeconds(p, DriverWord(p, driver_field::kResponseSeconds));
    ModemResult result;
    if (!ReadResult(p, result) || result.code != ResultOk) return false;
  }
  return true;
}

void StartCall(core::Program& p, const char* dial_string) {
  if (p.call.DirectConnect == 1 || p.serial.UndialedCall == 1) {
    RaiseDtr(p);
    return;
  }
  if (dial_string != nullptr) SendCommand(p, dial_string);
}

void SendAnswerCommand(core::Program& p) {
  SendField(p, driver_field::kAnswerCommand);
}

void SendDataModeCommands(core::Program& p) {
  SendField(p, driver_field::kDataModeCommand);
  SendField(p, driver_field::kDialCommand);
}

bool EscapeToCommand(core::Program& p) {
  const uint16_t guard_ticks = SecondsToTicks(DriverWord(p, driver_field::kGuardSeconds));
  ui::TickDelay(p, guard_ticks);  // no pause at all for a guard time of 0
  SendString(p, CommandText(p, driver_field::kEscapeString));
  ui::TickDelay(p, guard_ticks);
  ArmSeconds(p, DriverWord(p, driver_field::kResponseSeconds));
  ModemResult result;
  return ReadResult(p, result) && result.code == ResultOk;
}

bool SendHangUpCommand(core::Program& p) {
  SendField(p, driver_field::kHangUpCommand);
  ArmSeconds(p, DriverWord(p, driver_field::kResponseSeconds));
  ModemResult result;
  if (!ReadResult(p, result) || result.code != ResultOk) return false;
  ui::TickDelay(p, kTicksPerSecond);
  return true;
}

void HangUpModem(core::Program& p) {
  ui::OpenWindow(p, ui::WindowId::ConfiguringModemWindow);
  ui::OpenWindow(p, ui::WindowId::ResettingModemWindow);
  DropDtr(p);
  ui::TickDelay(p, SecondsToTicks(DriverWord(p, driver_field::kDtrDropSeconds)));
  RaiseDtr(p);
  if (!p.call.DirectConnect) {
    (void)EscapeToCommand(p);
    (void)SendHangUpCommand(p);
  }
  p.call.OnLine = core::kFlagOff;
  ui::CloseWindow(p, ui::WindowId::ResettingModemWindow);
  ui::CloseWindow(p, ui::WindowId::ConfiguringModemWindow);
}

void SetDefaultLineSettings(core::Program& p) {
  const uint16_t fixed = DriverWord(p, driver_field::kFixedBaud);
  const uint16_t rate = fixed != kNotSent ? fixed : DriverWord(p, driver_field::kDefaultBaud);
  LineSettings& line = p.serial.line;
  line.BaudIndex = uint8_t(rate);
  line.ParityCode = 0;
  line.WordLength = 1;
  line.StopBits = 0;
  ApplyLineSettings(p);
}

}  // namespace serial
