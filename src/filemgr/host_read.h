// Reading an open host file through FmRead replies: shown in the output area (Type) or written
// to a local file with the progress line (a copy from the host).
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace filemgr {

enum class HostReadMode : uint8_t { kType, kCopy };

// How a read of a host file ended: at its end (or, for Type, at its 1Ah), by a cancel, or by
// a failure that has been reported (or that the host's reply says nothing about).
enum class HostReadEnd : uint8_t { kWhole, kCancelled, kFailed };

// Opens `path` on the host and reads it to its end, a cancel, or a failed read. Type stops at
// the first 1Ah; a copy writes every byte to `local_handle`, counts `size_bytes` down for the
// progress line, adds what it wrote to `written_bytes`, and ends with the end line when whole
// or the cancelled line when cancelled. An open the host refuses shows its error and sends
// nothing more; a read the host fails ends at once; otherwise the host file is closed with both
// FmClose requests.
HostReadEnd ReadHostFile(core::Program& p, const char* path, HostReadMode mode,
                         uint16_t local_handle, uint32_t size_bytes, uint32_t& written_bytes);

}  // namespace filemgr
