// DOS paths to Linux paths: drive letters, the drives' current directories, . and .., and
// names matched as DOS shows them. Reads directories only; never leaves a drive's root.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pc/dos_host.h"
#include "pc/dos_names.h"

namespace pc {

namespace {

// The entry of `dir` whose DOS name is `dos_name`.
bool FindEntry(Machine& m, int drive, const std::string& dir, const std::string& dos_name,
               DosEntry& found) {
  std::vector<DosEntry> entries;
  if (!ListDirectory(m, drive, dir, false, entries)) return false;
  for (DosEntry& e : entries) {
    // The comparison is exact, so `dos_name` must already be in the upper-case form that
    // NormaliseComponent gives.
    if (e.dos_name == dos_name) {
      found = std::move(e);
      return true;
    }
  }
  return false;
}

// Whether a directory reached by its Linux names still lies inside the drive: a name checked
// once (a current directory) may since have been replaced by a link that leads out.
bool StaysInside(const DosDrive& drive, const std::string& host_dir) {
  // realpath resolves every link on the way and fails for a directory that has gone, which counts
  // as outside.
  char real[PATH_MAX];
  return realpath(host_dir.c_str(), real) != nullptr && InsideRoot(drive, real);
}

DosPath Failed(DosPath path, uint16_t error) {
  path.error = error;
  return path;
}

}  // namespace

// Gives the Linux names from the drive's root down to what the path means. An existing entry
// contributes its Linux spelling, a missing one the DOS name as typed and normalised. With `name`
// empty the path was a directory itself, whose own name sits in `entry`; for the root that is
// empty too and nothing is added.
std::vector<std::string> DosPath::Target() const {
  std::vector<std::string> target = dir;
  if (!name.empty()) {
    target.push_back(exists ? entry.host_name : name);
  } else if (!entry.host_name.empty()) {
    target.push_back(entry.host_name);
  }
  return target;
}

DosPath ResolveDosPath(Machine& m, const char* path, PathUse use) {
  DosPath out;
  out.drive = m.dos.current_drive;
  if (path == nullptr) return Failed(out, dos_error::kPathNotFound);
  const auto current_of = [&m](char letter) -> const HostNames* {
    const DosDrive& d = m.dos.drives[size_t(letter - 'A')];
    return d.mapped ? &d.current : nullptr;
  };
  const auto find = [&m](char letter, const HostNames& dir, const std::string& dos_name,
                         std::string& host_name) {
    const int number = letter - 'A';
    DosEntry entry;
    if (!FindEntry(m, number, HostPathBelow(m.dos.drives[size_t(number)], dir), dos_name, entry) ||
        !entry.directory) {
      return false;
    }
    host_name = std::move(entry.host_name);
    return true;
  };
  // The length is cut at one character over the limit. An overlong path thus arrives as 128
  // characters and WalkDosPath refuses it, without the rest being read.
  WalkedPath walked = WalkDosPath(std::string_view(path, strnlen(path, kDosMaxPathChars + 1)),
                                  char('A' + out.drive), current_of, find);
  // The walk may have switched to the drive named in the path, so the drive is taken over even
  // when the walk failed.
  out.drive = walked.drive - 'A';
  if (!walked.found) return Failed(out, dos_error::kPathNotFound);
  const DosDrive& drive = m.dos.drives[size_t(out.drive)];
  std::vector<std::string>& dir = walked.dir;
  const std::string& last = walked.last;

  if (last.empty()) {
    // The path names a directory itself: described as the entry of its parent.
    out.exists = true;
    out.entry.directory = true;
    out.entry.attributes = 0x10;
    out.host_path = HostPathBelow(drive, dir);
    if (!dir.empty()) {
      out.entry.host_name = dir.back();
      // The whole path is rendered just to get the last component as its parent shows it, alias
      // included. For "SUB\LONGDI~1" the part behind the last backslash is kept.
      const std::string shown = DosDirectoryText(m, out.drive, dir);
      const size_t slash = shown.rfind('\\');
      out.entry.dos_name = slash == std::string::npos ? shown : shown.substr(slash + 1);
      // Order matters: `host_path` and the names above need the full path, while `dir` and
      // `host_dir` below describe the parent. The root has no parent, so there both stay at the
      // root.
      dir.pop_back();
    }
    out.dir = dir;
    out.host_dir = HostPathBelow(drive, dir);
    // The directory itself is checked, not its parent, because its last component may be the link
    // that leads out.
    if (!StaysInside(drive, out.host_path)) return Failed(out, dos_error::kPathNotFound);
    return out;
  }

  out.dir = dir;
  out.host_dir = HostPathBelow(drive, dir);
  if (!StaysInside(drive, out.host_dir)) return Failed(out, dos_error::kPathNotFound);
  if (!NormaliseComponent(last, use == PathUse::kPattern, out.name)) {
    return Failed(out, dos_error::kPathNotFound);
  }
  // For a pattern neither `exists` nor `host_path` is filled in; `host_dir` and `name` are what
  // the search works from.
  if (use == PathUse::kPattern) return out;  // the search reads the directory itself
  std::vector<DosEntry> entries;
  if (!ListDirectory(m, out.drive, out.host_dir, false, entries)) {
    return Failed(out, dos_error::kPathNotFound);
  }
  // Finding no match is not an error. The path comes back with `exists` still false, so a caller
  // can tell a missing file from a bad directory.
  for (DosEntry& e : entries) {
    if (e.dos_name == out.name) {
      out.exists = true;
      out.entry = std::move(e);
      break;
    }
  }
  // Must follow the search, because Target() depends on `exists` and `entry`. "longfi~1.tex" may
  // lead to "Long File Name.text", while an unmatched "new.txt" gives a path ending in "NEW.TXT".
  out.host_path = HostPathBelow(drive, out.Target());
  return out;
}

std::string DosDirectoryText(Machine& m, int drive_number,
                             const std::vector<std::string>& components) {
  if (drive_number < 0 || drive_number >= kDosDriveCount) return {};
  const DosDrive& drive = m.dos.drives[size_t(drive_number)];
  // The callback lists the parent of each component afresh, so "A\B\C" reads three directories. If
  // one cannot be read, DosDirectoryTextOf falls back to the upper-cased Linux name.
  return DosDirectoryTextOf(components, [&](const HostNames& parent, const std::string& host_name,
                                            std::string& dos_name) {
    std::vector<DosEntry> entries;
    if (!ListDirectory(m, drive_number, HostPathBelow(drive, parent), false, entries)) {
      return false;
    }
    for (DosEntry& e : entries) {
      if (e.host_name == host_name) {
        dos_name = std::move(e.dos_name);
        return true;
      }
    }
    return false;
  });
}

std::string HostPathOf(Machine& m, const char* dos_path) {
  // An empty result means the path could not be resolved, which includes names with wildcards. A
  // missing file in a valid directory still yields a path, so the result does not prove that the
  // file exists.
  const DosPath path = ResolveDosPath(m, dos_path, PathUse::kName);
  return path.error == 0 ? path.host_path : std::string();
}

}  // namespace pc
