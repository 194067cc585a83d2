// Copy's per-file handlers, one per direction, and the progress line they share.
#pragma once

#include <cstdint>

#include "core/file_manager_state.h"

namespace core {
struct Program;
}

namespace filemgr {

constexpr const char* kEndLine = "\r100 % Complete";
constexpr uint16_t kUploadBlockBytes = 384;
constexpr uint16_t kLocalCopyBlockBytes = 2048;

// This machine to the host, in FmWrite requests of up to 384 bytes.
void Upload(core::Program& p, const FoundEntry& e);
// The host to this machine, from FmRead replies; the copy keeps the host file's date and time.
// A host name that is no plain NAME.EXT is reported and skipped: nothing is made for it.
void Download(core::Program& p, const FoundEntry& e);
// Host to host: the host copies by itself.
void HostCopy(core::Program& p, const FoundEntry& e);
// This machine to this machine, 2,048 bytes at a time; a file is never copied onto itself.
void LocalCopy(core::Program& p, const FoundEntry& e);

// Remaining := the size and TotalUnits := size / 512 + 1, for the file about to move.
void StartProgress(core::Program& p, uint32_t size_bytes);
// Prints the percentage when it differs from the one shown last.
void ShowProgress(core::Program& p);
// The percentage for `remaining` bytes left of `total_units` (size / 512 + 1).
uint16_t ProgressPercent(uint32_t remaining, uint32_t total_units);

}  // namespace filemgr
