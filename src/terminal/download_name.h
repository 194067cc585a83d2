// What a batch sender says of a file (Ymodem block 0 and Zmodem's ZFILE have the same form),
// and the DOS name it is received under: always a plain 8.3 name for the current (download)
// directory, never a path. Pure: the caller says which names are taken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace terminal {

constexpr size_t kSentNameBytes = 256;  // a longer name is cut: it is shortened anyway

struct SentFile {
  std::array<char, kSentNameBytes> name{};  // as sent, up to its zero
  bool size_known = false;
  uint64_t size_bytes = 0;  // capped at FFFFFFFFh, the largest DOS file
  bool mtime_known = false;
  uint32_t mtime = 0;  // seconds from 1970
};

enum class SentFileKind : uint8_t { kEndOfBatch, kFile, kRefused };

// `name\0size mtime mode ...`: an empty name ends the batch; a name without its zero within
// `count` is refused. The size is decimal, the time octal; either may be missing.
SentFileKind ParseSentFile(const uint8_t* data, size_t count, SentFile& file);

// Whether a DOS name (NAME.EXT) is taken in the directory the file goes to.
using NameTaken = bool (*)(void* context, const char* name);

enum class DosNameKind : uint8_t {
  kAsSent,     // the sent name was a plain 8.3 name (upper-cased)
  kShortened,  // made to fit, or renamed beside a taken name: NAME~N.EXT
  kRefused,    // nothing of it can name a file
};

// The DOS name (at most 12 characters and a zero, in `out`) for a sent name. Only the part
// after the last '/', '\' or ':' counts, so no directory or drive is ever followed; "." and
// ".." name nothing. Control characters, blanks and periods other than the extension's go,
// characters DOS does not take become '_', and a device name (CON, NUL, AUX, PRN, COM1-9,
// LPT1-9, CLOCK$) gets a '_' in front. A name that had to change, or that is taken when
// `keep_taken` is false, becomes the first free NAME~N.EXT as DOS shortens long names (the first
// six characters, fewer as N grows). kRefused, with `out` empty, when nothing is left of the
// name or no N is free.
DosNameKind MakeDosName(const char* sent, bool keep_taken, NameTaken taken, void* context,
                        std::array<char, 13>& out);

// The DOS file time and date of seconds since 1970. DOS keeps no time zone: the clock is taken
// as it reads. Times before 1980 are 1 January 1980, after 2107 its last day.
void UnixSecondsToDosTime(uint32_t seconds, uint16_t& time, uint16_t& date);

}  // namespace terminal
