// Walking a DOS path through a drive's directories: the drive letter, the drive's current
// directory, \ and / separators, . and .., each directory on the way matched by the name DOS
// shows for it. Pure: whoever calls lists the directories (with their aliases), so nothing here
// reads a file or knows a machine. The stand-in DOS and the demo host's served drives both
// resolve their paths through it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

constexpr size_t kDosMaxPathChars = 127;      // an ASCIIZ path of a DOS call: 128 bytes
constexpr size_t kDosMaxDirectoryChars = 63;  // a current directory: 64 bytes with its NUL

// Linux names of a directory below a drive's root, outermost first; empty for the root.
using HostNames = std::vector<std::string>;

// The current directory of `drive` (an upper-case letter), or nullptr when the drive is not
// there.
using CurrentOf = std::function<const HostNames*(char drive)>;
// Looks in directory `dir` of `drive` for the directory DOS shows as `dos_name` and gives its
// Linux name. False when there is none, it is not a directory, or `dir` cannot be read.
using FindDirectory = std::function<bool(char drive, const HostNames& dir,
                                         const std::string& dos_name, std::string& host_name)>;

// A DOS path taken apart as far as it names directories that are there.
struct WalkedPath {
  // False for a path longer than DOS allows, a drive that is not there, or a directory on the
  // way that is not there or whose name DOS would not allow. DOS says "path not found" to all.
  bool found = false;
  char drive = 0;  // the drive the path names (upper case), or the default drive
  HostNames dir;   // the directory that holds `last`
  // The last component as given; empty when the path names `dir` itself (a root, ".", "..", a
  // trailing separator), in which case a final ".." has already been taken off `dir`.
  std::string last;
};

// Walks `path`: an optional "X:", then components from the drive's root (after a separator)
// or from its current directory. ".." at the root stays at the root, so no walk leaves it.
// The last component is not looked up.
WalkedPath WalkDosPath(std::string_view path, char default_drive, const CurrentOf& current_of,
                       const FindDirectory& find);

// Finds the DOS name shown for `host_name` in the directory `parent`; false when it is not
// there (any more).
using ShownName = std::function<bool(const HostNames& parent, const std::string& host_name,
                                     std::string& dos_name)>;

// The DOS text of a directory ("SUB\DEEPER", "" for the root): each component by the name DOS
// shows for it, or upper-cased as it was called when it has gone from under us.
std::string DosDirectoryTextOf(const HostNames& components, const ShownName& shown);

// The Linux path of `components` below `root`.
std::string PathBelowRoot(const std::string& root, const HostNames& components);

// Whether `real_path` (symbolic links resolved) is `root` or lies below it.
bool LiesInsideRoot(const std::string& root, const std::string& real_path);

}  // namespace pc
