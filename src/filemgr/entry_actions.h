// The per-file handlers of Dir, Ren and deL on either side, and the directory line.
#pragma once

#include "core/file_manager_state.h"

namespace core {
struct Program;
}

namespace filemgr {

constexpr int kDirectoryLineChars = 42;

// The 42-character line of Dir for one entry; `out` needs 43 bytes.
void DirectoryLine(const FoundEntry& e, char* out);
// Prints the entry's directory line and CR LF.
void ListEntry(core::Program& p, const FoundEntry& e);

// Rename to destination directory + DeriveName; local failures say "Invalid NAME entered",
// host failures show the host's error.
void LocalRename(core::Program& p, const FoundEntry& e);
void HostRename(core::Program& p, const FoundEntry& e);
// Delete source directory + name; the same reports.
void LocalDelete(core::Program& p, const FoundEntry& e);
void HostDelete(core::Program& p, const FoundEntry& e);

}  // namespace filemgr
