// The built-in modem's AT command interpreter, as pure code: the settings and S-registers, the
// command line gathered from the bytes the UART sends (echo, backspace, A/), a command line
// carried out into settings changes and at most one action, and the result texts. It knows no
// descriptor, no clock and no UART; the modem wire (wire_modem.cpp) acts on what it returns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// S-registers kept (S0-S38); a number past these is an ERROR.
constexpr int kModemRegisterCount = 39;
// The most characters of a command line after its "AT"; a longer line is an ERROR.
constexpr size_t kModemLineChars = 120;

namespace modem_register {
constexpr int kAutoAnswerRings = 0;  // S0: rings before answering, 0 never
constexpr int kRingCount = 1;        // S1: rings of the present call
constexpr int kEscapeChar = 2;       // S2: the escape character, above 127 none
constexpr int kCarriageReturn = 3;   // S3
constexpr int kLineFeed = 4;         // S4
constexpr int kBackspace = 5;        // S5
constexpr int kCarrierWait = 7;      // S7: seconds to wait for the far end to answer
constexpr int kGuardTime = 12;       // S12: the escape's guard time in fiftieths of a second
}  // namespace modem_register

// What AT commands set. The factory profile is the default value of every field.
struct ModemSettings {
  bool echo = true;               // E
  bool quiet = false;             // Q: no result codes
  bool verbal = true;             // V: words, else numbers
  uint8_t result_level = 4;       // X0-X4
  uint8_t dcd_mode = 1;           // &C0 carrier always on, &C1 carrier follows the call
  uint8_t dtr_mode = 2;           // &D0 ignored, 1 command mode, 2 hang up, 3 reset
  uint8_t flow_control = 3;       // &K (kept: the wire has no speed of its own to pace)
  uint8_t speaker_volume = 1;     // L (kept)
  uint8_t speaker_mode = 1;       // M (kept)
  uint8_t selected_register = 0;  // the register "AT?" and "AT=n" name (the last Sn)
  std::array<uint8_t, kModemRegisterCount> s = {
      0, 0, 43, 13, 10, 8, 2, 50, 2, 6, 14, 95, 50, 0,  138, 0, 0, 0, 0,  0,
      0, 0, 0,  0,  0,  0, 1, 0,  0, 0, 0,  0,  17, 19, 0,   0, 0, 0, 20,
  };
};

// What a command line asks the modem to do beside its settings changes.
enum class ModemAction : uint8_t {
  kNone,    // the settings changed (or nothing did): OK
  kDial,    // D: the dial text follows
  kAnswer,  // A
  kHangUp,  // H, H0
  kOnLine,  // O: back to the call held in command mode
  kReset,   // Z: hang up; the stored profile is already in `settings`
};

// Result codes, with their numbers in the numeric form.
enum class ModemResult : uint8_t {
  kOk = 0,
  kConnect = 1,
  kRing = 2,
  kNoCarrier = 3,
  kError = 4,
  kNoDialTone = 6,
  kBusy = 7,
  kNoAnswer = 8,
};

// A command line carried out.
struct ModemOutcome {
  bool error = false;  // ERROR: nothing of the line took effect
  ModemAction action = ModemAction::kNone;
  std::string dial;         // kDial: what follows D, as typed
  bool dial_stays = false;  // kDial: the text ends in ';' (back to command mode after dialing)
  std::string info;         // text lines (ATI, ATSn?) to show before the result, each ending CR LF
};

// Carries out `line` (what followed "AT", without the CR) against `settings`, with `stored` the
// profile Z takes and &W writes. On an error neither changes and outcome.error is set; else
// they take every change the line made, in order, and the action is the line's last (D and A
// end the line). &F takes the factory profile and keeps the call.
ModemOutcome RunCommandLine(std::string_view line, ModemSettings& settings, ModemSettings& stored);

// Appends result `result` as the settings show it (nothing under Q1; CR LF framed words or the
// number and CR). A connect names `speed_bps` (X1 and up); BUSY and NO ANSWER are NO CARRIER
// below X3, NO DIALTONE is NO CARRIER at X0, X1 and X3.
void AppendResult(const ModemSettings& settings, ModemResult result, uint32_t speed_bps,
                  std::string& out);

// Gathers a command line from the bytes the UART sends in command mode.
struct CommandLineState {
  enum class Phase : uint8_t { kSeekA, kSeekT, kLine } phase = Phase::kSeekA;
  std::string line;       // after "AT", at most kModemLineChars
  bool too_long = false;  // more than that came: the line is an ERROR
  std::string last;       // the last line carried out, for A/
};

enum class LineEvent : uint8_t {
  kNone,    // nothing to do yet
  kLine,    // a line is complete in state.line (too_long says whether it fits)
  kRepeat,  // A/: carry out state.last again
};

// Takes one byte typed in command mode; its echo (under E1) is appended to `echo`.
LineEvent TakeCommandByte(CommandLineState& state, const ModemSettings& settings, uint8_t byte,
                          std::string& echo);

}  // namespace pc
