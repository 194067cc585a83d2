// Reading an open host file through FmRead replies: shown in the output area (Type) or written
// to a local file with the progress line (a copy from the host).
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace filemgr {

enum class HostReadMode : uint8_t { kType, kCopy };

// Opens `path` on the host and reads it to its end, a cancel, or a failed read. Type stops at
// the first 1Ah; a copy writes every byte to `local_handle` and counts `size_bytes` down for
// the progress line. An open the host refuses shows its error and sends nothing more; a read
// the host fails ends at once; otherwise the host file is closed with both FmClose requests.
void ReadHostFile(core::Program& p, const char* path, HostReadMode mode, uint16_t local_handle,
                  uint32_t size_bytes);

}  // namespace filemgr
