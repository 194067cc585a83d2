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

bool IsSeparator(char ch) {
  return ch == '\\' || ch == '/';
}

char Upper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
}

// The entry of `dir` whose DOS name is `dos_name`.
bool FindEntry(Machine& m, int drive, const std::string& dir, const std::string& dos_name,
               DosEntry& found) {
  std::vector<DosEntry> entries;
  if (!ListDirectory(m, drive, dir, false, entries)) return false;
  for (DosEntry& e : entries) {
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
  char real[PATH_MAX];
  return realpath(host_dir.c_str(), real) != nullptr && InsideRoot(drive, real);
}

DosPath Failed(DosPath path, uint16_t error) {
  path.error = error;
  return path;
}

}  // namespace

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
  const size_t length = strnlen(path, kDosMaxPathChars + 1);
  if (length > kDosMaxPathChars) return Failed(out, dos_error::kPathNotFound);
  std::string_view text(path, length);
  if (text.size() >= 2 && text[1] == ':') {
    const char letter = Upper(text[0]);
    if (letter < 'A' || letter > 'Z') return Failed(out, dos_error::kPathNotFound);
    out.drive = letter - 'A';
    text.remove_prefix(2);
  }
  if (out.drive < 0 || out.drive >= kDosDriveCount) return Failed(out, dos_error::kPathNotFound);
  const DosDrive& drive = m.dos.drives[size_t(out.drive)];
  if (!drive.mapped) return Failed(out, dos_error::kPathNotFound);

  std::vector<std::string> dir;
  if (!text.empty() && IsSeparator(text.front())) {
    text.remove_prefix(1);
  } else {
    dir = drive.current;
  }
  // Every component but the last must be a directory that is there.
  std::string last;
  for (;;) {
    size_t end = 0;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string_view part = text.substr(0, end);
    if (end == text.size()) {
      last = std::string(part);
      break;
    }
    text.remove_prefix(end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!dir.empty()) dir.pop_back();
      continue;
    }
    std::string dos_name;
    if (!NormaliseComponent(part, false, dos_name)) return Failed(out, dos_error::kPathNotFound);
    DosEntry entry;
    if (!FindEntry(m, out.drive, HostPathBelow(drive, dir), dos_name, entry) || !entry.directory) {
      return Failed(out, dos_error::kPathNotFound);
    }
    dir.push_back(entry.host_name);
  }

  if (last == "..") {
    if (!dir.empty()) dir.pop_back();
    last.clear();
  } else if (last == ".") {
    last.clear();
  }
  if (last.empty()) {
    // The path names a directory itself: described as the entry of its parent.
    out.exists = true;
    out.entry.directory = true;
    out.entry.attributes = 0x10;
    out.host_path = HostPathBelow(drive, dir);
    if (!dir.empty()) {
      out.entry.host_name = dir.back();
      const std::string shown = DosDirectoryText(m, out.drive, dir);
      const size_t slash = shown.rfind('\\');
      out.entry.dos_name = slash == std::string::npos ? shown : shown.substr(slash + 1);
      dir.pop_back();
    }
    out.dir = dir;
    out.host_dir = HostPathBelow(drive, dir);
    if (!StaysInside(drive, out.host_path)) return Failed(out, dos_error::kPathNotFound);
    return out;
  }

  out.dir = dir;
  out.host_dir = HostPathBelow(drive, dir);
  if (!StaysInside(drive, out.host_dir)) return Failed(out, dos_error::kPathNotFound);
  if (!NormaliseComponent(last, use == PathUse::kPattern, out.name)) {
    return Failed(out, dos_error::kPathNotFound);
  }
  if (use == PathUse::kPattern) return out;  // the search reads the directory itself
  std::vector<DosEntry> entries;
  if (!ListDirectory(m, out.drive, out.host_dir, false, entries)) {
    return Failed(out, dos_error::kPathNotFound);
  }
  for (DosEntry& e : entries) {
    if (e.dos_name == out.name) {
      out.exists = true;
      out.entry = std::move(e);
      break;
    }
  }
  out.host_path = HostPathBelow(drive, out.Target());
  return out;
}

std::string DosDirectoryText(Machine& m, int drive_number,
                             const std::vector<std::string>& components) {
  std::string text;
  if (drive_number < 0 || drive_number >= kDosDriveCount) return text;
  const DosDrive& drive = m.dos.drives[size_t(drive_number)];
  std::vector<std::string> parent;
  for (const std::string& c : components) {
    std::vector<DosEntry> entries;
    std::string shown;
    if (ListDirectory(m, drive_number, HostPathBelow(drive, parent), false, entries)) {
      for (const DosEntry& e : entries) {
        if (e.host_name == c) shown = e.dos_name;
      }
    }
    if (shown.empty()) {  // gone from under us: show what it was called
      for (char ch : c) shown += Upper(ch);
    }
    if (!text.empty()) text += '\\';
    text += shown;
    parent.push_back(c);
  }
  return text;
}

std::string HostPathOf(Machine& m, const char* dos_path) {
  const DosPath path = ResolveDosPath(m, dos_path, PathUse::kName);
  return path.error == 0 ? path.host_path : std::string();
}

}  // namespace pc
