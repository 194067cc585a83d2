// The modem command layer: the installed driver's commands sent to the modem, its result lines
// read and classified by the driver's response table, and the hang-up. It knows no modem
// language of its own.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace serial {

enum ResultCode : uint8_t {
  ResultOk = 0,
  ResultConnect = 1,
  ResultNoCarrier = 2,
  ResultBusy = 3,
  ResultVoice = 4,
  ResultRinging = 5,
  ResultInvalid = 6,
  ResultNoDialTone = 7,
  ResultRing = 8,
};

struct ModemResult {
  uint8_t code = 0;
  uint8_t baud_index = 0;
  uint8_t reliable = 0;
};

void ArmSeconds(core::Program& p, uint16_t seconds);
bool WaitEcho(core::Program& p);  // false when 18 ticks pass without a byte
// The caller arms TimeoutTicks first. False on time-out, ESC, or when DirectConnect is set.
bool ReadResult(core::Program& p, ModemResult& result);
bool SendSetupCommands(core::Program& p);
void SendCommand(core::Program& p, const char* text);  // the text, then a carriage return
void StartCall(core::Program& p, const char* dial_string);
void SendAnswerCommand(core::Program& p);
void SendDataModeCommands(core::Program& p);
bool EscapeToCommand(core::Program& p);
bool SendHangUpCommand(core::Program& p);
void HangUpModem(core::Program& p);
void SetDefaultLineSettings(core::Program& p);
// Modem initialisation and auto-answer.
void InitModem(core::Program& p);
// True when a call was answered (the line is then programmed for it). Never waits for the user.
bool PollAutoAnswer(core::Program& p);

}  // namespace serial
