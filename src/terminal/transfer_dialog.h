// The terminal's transfer dialogs: "File Receive" (PgDn) and "File Send" (PgUp, "Transmit").
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace terminal {

// Each returns the reopen flag of a menu item (set).
bool ReceiveFileDialog(core::Program& p);
bool TransmitFileDialog(core::Program& p);

enum class DownloadDirEntry : uint8_t { kEntered, kCreated, kCannotEnter };
// Makes DownloadDir (and its drive, when it names one) current, making the directory first
// when it is missing. kCannotEnter when it is empty, cannot be made (a file in its place, a
// parent that is missing or write-protected) or still cannot be entered; the current drive may
// then have changed and the current directory of each drive is as it was.
DownloadDirEntry EnterDownloadDir(core::Program& p);

// For the program's exit on a quit signal: a receive under way in the dialog ends as a failed
// one would (the X/Ymodem file in progress closed and deleted, the ASCII file closed with the
// bytes held written), a send's file is closed, and the start-up drive and directory are
// current again. Sends nothing and never waits. True when a receive or a send was under way;
// false, doing nothing, otherwise.
bool EndReceiveForExit(core::Program& p);

// The word after "File " in the titles of the transfer window and the progress window
// ("Receive" or "Send"), for a transfer started without the dialog.
void SetTransferTitles(core::Program& p, const char* word);
// The start-up drive and directory current again, as after every transfer.
void ReturnToStartDir(core::Program& p);

}  // namespace terminal
