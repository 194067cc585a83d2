// The steps the outgoing call and the voice-to-data switch share: the call status field, the
// alert, and the end of a call with the mode set-up and log-in of a connected one. Internal to
// dialing; nothing outside src/serial/ includes it.
#pragma once

#include <cstdint>

#include "core/dial_entry.h"
#include "serial/dialing.h"

namespace core {
struct Program;
}

namespace serial {

// The 27-character call status field of the Dialing window.
void ShowCallStatus(core::Program& p, const char* text);
// The failure tones: 1000 Hz, then 500 Hz.
void AlertTones(core::Program& p);

// What the caller saved before the call and puts back at its end.
struct SavedLocal {
  uint8_t chat_state = 0;
  uint8_t output_attr = 0;
};

// The connection step from the terminal's start position on: what a call that proceeds as
// connected without a speed change gets (an entry without number).
void MarkConnected(core::Program& p);

// Every end of a call: the dialing windows closed, `close_dialog` run while the directory
// dialog is open (or the caller's saved values put back when none is), and for a connected call the
// set-up of its mode: the terminal mode, or the status columns and the log-in of a remote-control
// call. `entry` names the call in the call log: a terminal call goes in at once, a remote-control
// call once the host has greeted. Returns true when the call is on line; a log-in that fails
// ends the call through the link reset, says why in a notice (not after ESC) and returns false.
bool FinishCall(core::Program& p, const directory::DialEntry& entry, bool connected,
                SavedLocal saved, CloseStep close_dialog);

}  // namespace serial
