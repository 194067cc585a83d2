// File-manager names: the side-and-drive notation (SD:path), the 11-character patterns of
// the listings, and the names a copy or a rename derives from them. Text work only, apart
// from asking DOS for the current drive and for its file-name parser.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {
struct Program;
}

namespace filemgr {

// Brings `text` (room for kSpecBytes) into the SD:path form: upper case, leading blanks gone,
// the side letter and drive put in front when they were not typed. False when the result's
// side letter is none of H, L and R (the text is left in its changed form).
bool NormaliseSpec(core::Program& p, char* text);
// The same over given sides and drives, for any caller that knows them.
bool NormaliseSpecWith(char* text, size_t capacity, uint8_t side, uint8_t local_drive,
                       uint8_t host_drive);

// Where the last component of a path starts: after its last "\", else after its drive colon.
size_t ComponentStart(const char* path);
// Cuts a path after its last "\" (or its colon): what is left names a directory.
void CutToDirectory(char* path);

// A component into an 11-character pattern by the DOS parser, over whatever `pattern` holds
// (fields the text does not give stay as they are).
void ParseIntoPattern(core::Program& p, const char* component, char pattern[11]);
// `pattern` := 11 "?", then the component parsed into it; a component without "." whose
// name part is not all "?" means that name with no extension.
void NormalisePattern(core::Program& p, const char* component, char pattern[11]);
// An 11-character form back into NAME.EXT (blanks dropped, no "." for an empty extension).
// `out` needs 13 bytes.
void PatternToName(const char pattern[11], char* out);
// The name a file called `source_name` gets under `target_pattern`: the pattern's characters,
// the source's where the pattern has "?". `out` needs 13 bytes.
void DeriveName(core::Program& p, const char* source_name, const char target_pattern[11],
                char* out);

// Whether a name is a plain DOS file name NAME.EXT: 1-8 name characters, an optional extension
// of 1-3, nothing that could name a drive, a directory or a parent.
bool IsPlainFileName(const char* name);

}  // namespace filemgr

namespace filemgr {

// `directory` followed by `name` into `out` (room for `field_bytes`, terminator included).
// False, with `out` emptied, when the whole does not fit the field.
bool JoinPath(const char* directory, const char* name, char* out, size_t field_bytes);

}  // namespace filemgr

namespace filemgr {

// Whether two paths of this machine (drive, colon, path) name the same file: both are made
// absolute from their drive's current directory, "." and ".." resolved, each component cut
// to 8.3 as DOS reads it.
bool SameLocalFile(core::Program& p, const char* a, const char* b);

}  // namespace filemgr
