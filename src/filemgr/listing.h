// The two listing loops: every file of the host, or of this machine, that matches the source
// name, each handed to the per-file handler of the command's action.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/file_manager_state.h"

namespace core {
struct Program;
}

namespace filemgr {

constexpr uint16_t kLocalSearchAttributes = 0x37;  // everything but volume labels
constexpr uint8_t kDirectoryAttribute = 0x10;
constexpr size_t kPathBytes = 80;  // room for any directory plus a name

// SourceSpec (side H) and TargetSpec as the user gave them: finds the matching host files and
// runs `action` on each. Ends at an entry whose status is not 0, on cancel, or when a reply
// does not come.
void HostListing(core::Program& p, EntryAction action);
// The same over this machine's files, with the source path exactly as typed.
void LocalListing(core::Program& p, EntryAction action);

// The source directory of the listing in hand: SourceSpec without its side letter, cut after
// its last "\". `out` needs kSpecBytes.
void SourceDirectory(core::Program& p, char* out);
// The destination directory: TargetSpec without its side letter (the listing has cut it).
const char* TargetDirectory(core::Program& p);

}  // namespace filemgr
