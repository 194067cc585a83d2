// What the DOS files of the stand-in PC share among themselves: Linux errors as DOS codes,
// packed DOS dates, directory listings as DOS shows them and DOS path resolution. Nothing
// outside src/pc/dos_*.cpp includes this; nothing here prints or throws.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "pc/dos_path_walk.h"
#include "pc/machine.h"

namespace pc {

// The DOS error code for a failed Linux call's errno; `missing` is what ENOENT becomes.
uint16_t DosErrorOf(int error_number, uint16_t missing = dos_error::kFileNotFound);

// Writes gathered per file (dos_gather.cpp). GatherWrite takes `count` bytes for `file` when
// they can wait: false when they must go to Linux now (a handle that has sought, a write too
// large to gather, or no disk space could be reserved for them: the write then says itself
// whether the disk is full). The space a gathering will need is reserved when it begins, so a
// full disk still shows at the write that fills it.
bool GatherWrite(HostFile& file, const uint8_t* bytes, uint16_t count);
// Passes the gathered bytes on to Linux; with `closing`, gives back the reserved space the file
// did not grow into. Returns 0, or the DOS error for bytes Linux would not take (then lost).
uint16_t PassOnGathered(HostFile& file, bool closing);
// Passes on what every handle on the same Linux file as `h` has gathered (h's own included),
// before that file is read, sought, dated or opened again; or, with `h` null, what every handle
// has gathered (before a child program runs or a directory is searched).
void PassOnGatheredFor(Machine& m, const DosHandle* h);
// Passes on what other handles on the same Linux file as `h` have gathered, before `h` writes,
// so that writes through two handles reach the file in the order they were made.
void PassOnGatheredByOthers(Machine& m, const DosHandle& h);

// Local time as DOS packs it into a file's time and date words. Times before 1980 become
// 1 January 1980, 00:00; times after 2107 the last second DOS can hold.
void PackDosTime(time_t when, uint16_t& time, uint16_t& date);
// The local time that a packed DOS time and date stand for.
time_t UnpackDosTime(uint16_t time, uint16_t date);

// The Linux path of `components` below a drive's root.
std::string HostPathBelow(const DosDrive& drive, const std::vector<std::string>& components);

// Whether `real_path` (symbolic links resolved) lies inside the drive's root.
bool InsideRoot(const DosDrive& drive, const std::string& real_path);

// Reads a Linux directory of `drive` as DOS shows it: sorted by Linux name, every name in 8.3
// form or given a short alias, without entries that are neither files nor directories and
// without symbolic links that lead out of the drive. With `details` the attributes, times and
// sizes are filled in too. Returns false when the directory cannot be read.
bool ListDirectory(Machine& m, int drive, const std::string& host_dir, bool details,
                   std::vector<DosEntry>& entries);

// Attributes, time, date and size of one Linux file or directory, for a DosEntry.
void DescribeHostFile(const std::string& host_path, DosEntry& entry);

// A DOS path taken apart against the drives. `name` is the last component in DOS form; it is
// empty when the path names a directory itself (a root, ".", "..", a trailing "\").
struct DosPath {
  uint16_t error = 0;  // 0, or the DOS code of why the path does not resolve
  int drive = 0;
  std::vector<std::string> dir;  // Linux names of the directory that holds the last component
  std::string host_dir;          // its Linux path
  std::string name;
  bool exists = false;    // the named entry is there (always, when `name` is empty)
  DosEntry entry;         // the entry, when it exists (host_name empty for a drive's root)
  std::string host_path;  // the entry's Linux path, or where a new entry of `name` would go

  // Linux names below the root of what the path names (an entry, a new name or a directory).
  std::vector<std::string> Target() const;
};

enum class PathUse {
  kName,     // the last component names one file or directory
  kPattern,  // the last component may hold the wildcards * and ?; it is not looked up
};

// Resolves a DOS path: optional drive letter, \ or / separators, . and .., each component
// matched against the directory's entries as DOS shows them (so case does not matter and
// aliases are found). ".." stops at the drive's root. On failure `error` is set: 3 for a
// directory that is not there, a forbidden character, a missing drive or a path too long.
DosPath ResolveDosPath(Machine& m, const char* path, PathUse use);

// The DOS text of a directory below a drive's root ("SUB\DEEPER", "" for the root), each
// component shown by its DOS name.
std::string DosDirectoryText(Machine& m, int drive, const std::vector<std::string>& components);

// The memory arena: conventional memory from kArenaFirstSegment to A000h in blocks, each
// behind a one-paragraph header as DOS keeps them.
constexpr uint16_t kArenaFirstSegment = 0x0601;  // first block's memory (header at 0600h)
constexpr uint16_t kArenaEndSegment = 0xA000;
// Starts the arena afresh as one free block.
void ResetArena(Machine& m);
// Allocates `paragraphs` for `owner` (first fit). On failure returns 8 and the largest free
// block in `largest`.
uint16_t AllocateBlock(Machine& m, uint16_t paragraphs, uint16_t owner, uint16_t& segment,
                       uint16_t& largest);

}  // namespace pc
