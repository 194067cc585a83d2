// Copy's per-file handlers, one per direction, and the progress line they share.
#pragma once

#include <cstdint>

#include "core/file_manager_state.h"

namespace core {
struct Program;
}

namespace filemgr {

constexpr const char* kEndLine = "\r100 % Complete";
constexpr uint16_t kLocalCopyBlockBytes = 2048;

// Every handler ends a copy one of three ways: whole (the end line where there is progress, and
// the call-log line where the copy crossed the line), failed (its error shown), or cancelled by
// Esc (the cancelled line with the bytes that arrived; no log line, and a copy made here keeps
// the time it was written rather than its source's). The host's file is closed in each case
// where the host still answers.

// This machine to the host, in FmWrite requests of up to 384 bytes, fewer while the line
// damages them (WriteSize).
void Upload(core::Program& p, const FoundEntry& e);
// The host to this machine, from FmRead replies; the copy keeps the host file's date and time.
// A host name that is no plain NAME.EXT is reported and skipped: nothing is made for it.
void Download(core::Program& p, const FoundEntry& e);
// Host to host: the host copies by itself. Esc in one of its waits reports the copy cancelled,
// without a count: the data never crosses the line.
void HostCopy(core::Program& p, const FoundEntry& e);
// This machine to this machine, 2,048 bytes at a time; a file is never copied onto itself.
void LocalCopy(core::Program& p, const FoundEntry& e);

// The cancelled line: CR, "Cancelled: ", the bytes that arrived, " bytes copied", CR LF.
void ShowCancelled(core::Program& p, uint32_t arrived_bytes);

// Remaining := the size and TotalUnits := size / 512 + 1, for the file about to move.
void StartProgress(core::Program& p, uint32_t size_bytes);
// Prints the percentage when it differs from the one shown last.
void ShowProgress(core::Program& p);
// The percentage for `remaining` bytes left of `total_units` (size / 512 + 1).
uint16_t ProgressPercent(uint32_t remaining, uint32_t total_units);

}  // namespace filemgr
