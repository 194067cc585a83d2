// Dialing: the outgoing call for one dialing-directory entry and the voice-to-data switch, up
// to the point where the main loop takes the call over. Talks to the modem through the command
// layer and to the screen through the toolkit; owns no file.
#pragma once

#include <array>
#include <cstdint>

#include "core/dial_entry.h"

namespace core {
struct Program;
}

namespace serial {

// Room for every part of a dial command line at its longest: the driver's dial command (at
// most kDialCommandChars), a 10-character prefix, a 24-character access code, a 3-character
// area code and a 20-character number, and the terminator. Nothing is ever cut to fit.
constexpr int kDialCommandChars = 40;
constexpr int kDialStringBytes = kDialCommandChars + 10 + 24 + 3 + 20 + 1;
constexpr int kDialDisplayBytes = 50;

// What one call keeps while it is placed.
struct CallProgress {
  std::array<char, kDialStringBytes> DialString{};    // without the final carriage return
  std::array<char, kDialDisplayBytes> DialDisplay{};  // the number as the window shows it
  uint8_t RingCount = 0;
  uint8_t RedialCount = 0;
};

// An entry's line settings as the directory and the Dialing window show them: the speed label
// padded to 5 cells, ",", the parity letter, ",", the data bits, ",", the stop bits; a value
// outside its table shows as "?".
constexpr int kSettingsTextChars = 11;
void SettingsText(const directory::DialEntry& entry, char (&text)[kSettingsTextChars + 1]);

enum class Composed : uint8_t { kNumber, kNoNumber, kTooLong };
// Fills DialString and DialDisplay and sets UndialedCall. kNoNumber (both strings empty) for
// an entry without a number; kTooLong (both strings empty) when the driver's dial command is
// longer than kDialCommandChars.
Composed ComposeDialString(core::Program& p, const directory::DialEntry& entry, CallProgress& call);
// The line programmed for the entry: its speed (AUTO takes the driver's fixed or default
// speed), parity, data and stop bits.
void SetEntryLineSettings(core::Program& p, const directory::DialEntry& entry);

// The closing steps of the dialog a call was placed from, which the dialog passes down.
using CloseStep = void (*)(core::Program& p);

// Places the call for `entry` and, on every end, runs `close_dialog` (the directory dialog's
// closing steps, while that dialog is open) before the mode set-up of a connected call. Returns
// true when a connection was made; a failed or cancelled call returns false with the line
// idle. Refused with the "Currently Online" notice (false) during a call.
bool CallEntry(core::Program& p, const directory::DialEntry& entry, CloseStep close_dialog);

// The connection step: the speed the modem reported (the UART reprogrammed before anything is
// read), the receive ring emptied, the settling wait (9 ticks on an error-correcting link, 90
// otherwise), the terminal's start position and the Phone menu's F1 hint. Cannot fail.
void CompleteConnection(core::Program& p, uint8_t baud_index, uint8_t reliable);

// Ends a failed or cancelled call: the keyboard hook removed, the modem hung up and
// initialised again. Always returns false, the call's result.
bool AbortCall(core::Program& p);

// Phone "Voice/Data" and F2: brings a telephone conversation on line as a remote-control call.
// Returns the reopen flag: set unless the call was brought on line.
bool SwitchVoiceToData(core::Program& p);

// Shows the "Currently Online" notice (an action refused during a call).
void ShowCurrentlyOnline(core::Program& p);

}  // namespace serial
