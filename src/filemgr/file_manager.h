// The remote file manager: its window and choice bar over both machines' files.
#pragma once

namespace core {
struct Program;
}

namespace filemgr {

// F5 and "File Transfer": runs until the user leaves the choice bar with Esc. Returns the
// reopen flag of a menu item (set).
bool OpenFileManager(core::Program& p);

}  // namespace filemgr
