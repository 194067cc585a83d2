// The demo host's drives as DOS shows them. Every name a path gives is matched against the
// directory's entries as listed here, so a Linux name that DOS cannot show, a symbolic link
// that leads out of the drive, or a ".." at the root never takes a path outside the root.
#include "host/served_drives.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "pc/dos_path_walk.h"

namespace demohost {

namespace {

constexpr uint8_t kReadOnly = 0x01, kHidden = 0x02, kDirectoryBit = 0x10, kArchive = 0x20;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

// ENOENT does not tell a missing file from a missing directory on the way, so both come out as
// "file not found". An errno not listed here falls to the general failure.
uint8_t DosCodeOf(int error_number) {
  switch (error_number) {
    case ENOENT:
      return dos_code::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_code::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return dos_code::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return dos_code::kTooManyOpenFiles;
    case EXDEV:
      return dos_code::kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // over the file-size limit: no more room for this file
      return dos_code::kDiskFull;
    case EIO:
      return dos_code::kReadFault;
    default:
      return dos_code::kGeneralFailure;
  }
}

// The date holds year - 1980 in its top 7 bits, then 4 bits of month and 5 of day; the time holds
// 5 bits of hour, 6 of minute and 5 of seconds halved. 15 March 2024, 10:30:45 gives date 586Fh
// (44, 3, 15) and time 53D6h (10, 30, 22), so an odd second is lost.
void PackTime(time_t when, uint16_t& time, uint16_t& date) {
  struct tm t {};
  localtime_r(&when, &t);
  if (t.tm_year < 80) {
    time = 0;
    date = (1 << 5) | 1;  // 1 January 1980
    return;
  }
  // tm_year counts from 1900, so 207 is 2107, the last year that 7 bits can hold (1980 + 127). The
  // clamped time ends in 29, which stands for 58 seconds.
  if (t.tm_year > 207) {
    time = uint16_t((23 << 11) | (59 << 5) | 29);
    date = uint16_t((127 << 9) | (12 << 5) | 31);
    return;
  }
  time = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  date = uint16_t(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

bool UnpackTime(uint16_t time, uint16_t date, time_t& when) {
  const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
  const int hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
  // The bit fields can hold more than a clock shows: hours to 31, minutes to 63, and seconds to 62
  // once doubled.
  if (day < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // With -1 mktime works out itself whether summer time applied, which the packed form does not
  // record; a fixed 0 would shift summer times by an hour.
  t.tm_isdst = -1;
  when = mktime(&t);
  // As a moment, -1 would be in 1969, before the earliest year accepted here, so it can only mean
  // failure.
  return when != time_t(-1);
}

ServedDrives::ServedDrives(const std::map<char, std::filesystem::path>& drives) {
  bool first = true;
  // The first letter accepted becomes the default drive. Two keys that differ only in case are one
  // drive, and the later one's root stays.
  for (const auto& [letter, path] : drives) {
    const char drive = pc::Upper(letter);
    if (drive < 'A' || drive > 'Z') continue;
    std::error_code error;
    // The root must be free of symbolic links, because Inside compares it with what realpath
    // returns. A directory that cannot be resolved still gets its drive, with a merely normalised
    // path.
    std::filesystem::path root = std::filesystem::canonical(path, error);
    if (error) root = std::filesystem::absolute(path, error).lexically_normal();
    std::string text = root.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    drives_[drive].root = text;
    if (first) default_drive_ = drive;
    first = false;
  }
}

// Joins names only: the result may not exist and is not checked against the root. An unknown drive
// gives an empty string.
std::string ServedDrives::HostPath(char drive, const std::vector<std::string>& components) const {
  const auto found = drives_.find(drive);
  if (found == drives_.end()) return {};
  return pc::PathBelowRoot(found->second.root, components);
}

// realpath follows the links in the path, so the place compared is where it really leads. It fails
// on a missing path, so a name yet to be created is not "inside".
bool ServedDrives::Inside(const Drive& drive, const std::string& host_path) const {
  char real[PATH_MAX];
  return realpath(host_path.c_str(), real) != nullptr && pc::LiesInsideRoot(drive.root, real);
}

// Every entry gets its DOS name; the aliases handed out here are remembered per directory.
void ServedDrives::Name(const std::string& host_dir, std::vector<Entry>& entries) {
  std::vector<std::string> host_names;
  host_names.reserve(entries.size());
  for (const Entry& e : entries) host_names.push_back(e.host_name);
  std::vector<std::string> dos_names = pc::NameDirectory(aliases_, host_dir, host_names);
  for (size_t i = 0; i < entries.size(); ++i) entries[i].dos_name = std::move(dos_names[i]);
}

// Collects the names, drops what DOS is not to see, then names the rest in one go. Resolve and
// CurrentText both translate names through this listing, so what it leaves out cannot be reached
// by a DOS path either.
bool ServedDrives::List(char drive_letter, const std::vector<std::string>& dir,
                        std::vector<Entry>& entries) {
  entries.clear();
  const auto found = drives_.find(drive_letter);
  if (found == drives_.end()) return false;
  const Drive& drive = found->second;
  const std::string host_dir = HostPath(drive_letter, dir);
  if (!Inside(drive, host_dir)) return false;
  DIR* d = opendir(host_dir.c_str());
  if (d == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || StartsWith(name, kPartPrefix)) continue;
    names.push_back(name);
  }
  closedir(d);
  // readdir promises no order; sorting gives the same listing, and the same input to Name,
  // whatever the file system returns.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // Only the root "/" ends in a slash. host_dir is not empty here, since realpath in Inside
    // would have failed on it.
    const std::string path = host_dir + (host_dir.back() == '/' ? "" : "/") + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    // For a link that stays inside the drive, stat replaces the link's own data with its target's,
    // so type, size and time below are the target's. Dangling links drop out in Inside.
    if (S_ISLNK(st.st_mode) && (!Inside(drive, path) || stat(path.c_str(), &st) != 0)) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    Entry entry;
    entry.host_name = name;
    entry.directory = S_ISDIR(st.st_mode);
    entry.attributes = entry.directory ? kDirectoryBit : kArchive;
    if (!entry.directory && (st.st_mode & S_IWUSR) == 0) entry.attributes |= kReadOnly;
    if (name[0] == '.') entry.attributes |= kHidden;
    PackTime(st.st_mtime, entry.time, entry.date);
    // A DOS size has 32 bits: a file of 5 GiB is shown as 4294967295 bytes.
    entry.size_bytes =
        entry.directory ? 0 : uint32_t(std::min<uint64_t>(uint64_t(st.st_size), UINT32_MAX));
    entries.push_back(std::move(entry));
  }
  Name(host_dir, entries);
  return true;
}

Resolved ServedDrives::Resolve(const std::string& dos_path, bool pattern) {
  Resolved out;
  // Returns `out` as filled so far, so a failure still carries the drive.
  auto failed = [&out](uint8_t error) {
    out.error = error;
    return out;
  };
  const auto current_of = [this](char drive) -> const pc::HostNames* {
    const auto found = drives_.find(drive);
    return found == drives_.end() ? nullptr : &found->second.current;
  };
  // Finds one directory on the way by its DOS name and hands back its Linux name; a file of that
  // name ends the walk.
  const auto find = [this](char drive, const pc::HostNames& dir, const std::string& dos_name,
                           std::string& host_name) {
    std::vector<Entry> entries;
    if (!List(drive, dir, entries)) return false;
    for (Entry& e : entries) {
      if (e.dos_name == dos_name) {
        if (!e.directory) return false;
        host_name = std::move(e.host_name);
        return true;
      }
    }
    return false;
  };
  const pc::WalkedPath walked = pc::WalkDosPath(dos_path, default_drive_, current_of, find);
  out.drive = walked.drive;
  if (!walked.found) return failed(dos_code::kPathNotFound);
  const Drive& drive = drives_.at(out.drive);
  const std::vector<std::string>& dir = walked.dir;
  const std::string& last = walked.last;
  out.dir = dir;
  if (last.empty()) {
    // The directory itself.
    if (!Inside(drive, HostPath(out.drive, dir))) return failed(dos_code::kPathNotFound);
    out.exists = true;
    out.entry.directory = true;
    out.entry.attributes = kDirectoryBit;
    out.host_path = HostPath(out.drive, dir);
    return out;
  }
  if (!pc::NormaliseComponent(last, pattern, out.name)) return failed(dos_code::kPathNotFound);
  std::vector<Entry> entries;
  // Listed for a pattern too, so that an unreadable directory is reported as an error and not as
  // an empty match.
  if (!List(out.drive, dir, entries)) return failed(dos_code::kPathNotFound);
  if (pattern) return out;
  // A name not found is no error: `exists` stays false and the path ends in the DOS name.
  // README.TXT leads to an existing "readme.txt", while an unmatched NEW.TXT gives "NEW.TXT" in
  // the same directory.
  std::vector<std::string> target = dir;
  target.push_back(out.name);
  for (Entry& e : entries) {
    if (e.dos_name == out.name) {
      out.exists = true;
      // Must come before the move below, which empties `e`.
      target.back() = e.host_name;
      out.entry = std::move(e);
      break;
    }
  }
  out.host_path = HostPath(out.drive, target);
  return out;
}

// The current directory is kept as Linux names, so each one is looked up in its parent's listing
// to get its DOS name.
std::string ServedDrives::CurrentText(char drive) {
  const auto found = drives_.find(drive);
  if (found == drives_.end()) return {};
  return pc::DosDirectoryTextOf(
      found->second.current,
      [&](const pc::HostNames& parent, const std::string& host_name, std::string& dos_name) {
        std::vector<Entry> entries;
        if (!List(drive, parent, entries)) return false;
        for (Entry& e : entries) {
          if (e.host_name == host_name) {
            dos_name = std::move(e.dos_name);
            return true;
          }
        }
        return false;
      });
}

bool ServedDrives::SetCurrent(char drive, const std::vector<std::string>& dir) {
  const auto found = drives_.find(drive);
  if (found == drives_.end()) return false;
  const std::vector<std::string> before = found->second.current;
  // Set before the check because CurrentText reads it from the drive; the old one is put back when
  // the text is too long.
  found->second.current = dir;
  if (CurrentText(drive).size() > pc::kDosMaxDirectoryChars) {
    found->second.current = before;
    return false;
  }
  return true;
}

}  // namespace demohost
