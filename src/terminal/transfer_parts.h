// What the files of the transfer dialogs share: the name found on the screen, the plain ASCII
// receive and send, the X/Ymodem progress window, the protocol bars and the one-line notices.
#pragma once

#include <cstdint>

#include "core/terminal_state.h"

namespace core {
struct Program;
}

namespace terminal {

constexpr int kNameStopsCount = 15;
// Characters that end a file name found on the screen (besides every byte below 20h or
// above 7Fh).
constexpr char kNameStops[kNameStopsCount + 1] = " .\"/\\[]:|<>+=;,";

// The last name of the form NAME.EXT before the terminal's cursor (8 and 3 characters at
// most), upper-cased into `name` (13 bytes). False, and `name` untouched, when there is none.
bool FindNameOnScreen(core::Program& p, char* name);

// Receives TransferName in the current directory as plain bytes until Ctrl-Z or Esc. False
// (with TransferState::failure set) when the file cannot be created or written, or carrier
// goes; a file that cannot be created is written nowhere.
bool ReceiveAscii(core::Program& p);

// Sends the one file `names` finds (relative to the current directory) as plain bytes up to
// its first Ctrl-Z, with SendAsciiWindow shown; Esc stops it, as the file's end does. False
// (with TransferState::failure set) when the names find no file or more than one, the file
// cannot be read, shrinks or vanishes while it is sent, or carrier goes.
bool SendAscii(core::Program& p, const char* names);

// Shows BlockProgressWindow with its values blank, runs ReceiveFiles with the window drawn
// through the engine's progress hook, and hides it. Returns what ReceiveFiles returned.
bool ReceiveWithProgress(core::Program& p);
// The same around SendFiles (protocol 1-6, the names to send); a failure is shown as a notice.
bool SendWithProgress(core::Program& p, uint8_t protocol_index, const char* names);
// Draws the file line, or the counts row, for one event of the engine.
void DrawTransferProgress(core::Program& p, const TransferState& x, TransferEvent event);

// The protocol name of index 0-6 ("ASCII" ... "Batch/Ymodem/G"); above 6 as 6.
const char* ProtocolName(uint8_t protocol_index);
// Whether Zmodem is the chosen protocol (kept apart from ProtocolIndex, which then holds the
// last of the seven chosen), and the name of the chosen protocol, Zmodem or one of the seven.
bool ZmodemChosen(core::Program& p);
const char* ChosenProtocolName(core::Program& p);
// Brings ProtocolIndex to the protocols the line offers (the streaming ones only over a
// reliable link) and highlights it in the bar that will offer it.
void PrepareProtocolBars(core::Program& p);
// The protocol bar of the line (an item operation of the Receive options bar).
bool RunProtocolBar(core::Program& p, const char* text, int argument);

// The line that says why a transfer failed, or empty for kNone.
const char* FailureText(TransferFailure failure);
// One line in a small window over the screen and a wait for any key.
void ShowNotice(core::Program& p, const char* text);

}  // namespace terminal
