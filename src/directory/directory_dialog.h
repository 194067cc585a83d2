// The dialing directory dialog: the list of Call.Dat's entries in the directory window, its
// command line (Call, Edit, Add, Delete) and the hand-over of an entry to dialing. Reads keys
// through the BIOS and draws into video memory; the file is open only while it is shown.
#pragma once

namespace core {
struct Program;
}

namespace directory {

// Runs the dialog until Esc or a call; returns true when a call made from it connected.
// `start_name`, when given and not empty, is the name of the entry to highlight first; when
// no entry has it, "Name Not Found in Dialing Directory" is shown on the command line until a
// key is pressed. When the file can neither be opened nor created the window is shown only
// for a moment and the result is false.
bool DirectoryDialog(core::Program& p, const char* start_name = nullptr);

// The Phone menu's "Call" item: the dialog; returns the reopen flag, set unless a call
// connected.
bool DialingDirectory(core::Program& p);

// The dialog's closing steps: the dialing windows closed, the saved chat state and output
// attribute back, the view written into the file, the file and the window closed, and the
// host told that the user is no longer busy during a chat. Dialing calls it when its call
// ends; it does nothing when the dialog is not open.
void CloseDirectoryDialog(core::Program& p);

}  // namespace directory
