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
#include <set>
#include <string_view>

namespace demohost {

namespace {

constexpr uint8_t kReadOnly = 0x01, kHidden = 0x02, kDirectoryBit = 0x10, kArchive = 0x20;
constexpr size_t kMostPathChars = 127;
constexpr size_t kMostCurrentChars = 63;
constexpr size_t kRememberedDirectories = 4096;

bool IsSeparator(char ch) {
  return ch == '\\' || ch == '/';
}
char Upper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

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
    case EFBIG:
    case EDQUOT:
      return dos_code::kWriteFault;
    case EIO:
      return dos_code::kReadFault;
    default:
      return dos_code::kGeneralFailure;
  }
}

void PackTime(time_t when, uint16_t& time, uint16_t& date) {
  struct tm t {};
  localtime_r(&when, &t);
  if (t.tm_year < 80) {
    time = 0;
    date = (1 << 5) | 1;  // 1 January 1980
    return;
  }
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
  t.tm_isdst = -1;
  when = mktime(&t);
  return when != time_t(-1);
}

ServedDrives::ServedDrives(const std::map<char, std::filesystem::path>& drives) {
  bool first = true;
  for (const auto& [letter, path] : drives) {
    const char drive = Upper(letter);
    if (drive < 'A' || drive > 'Z') continue;
    std::error_code error;
    std::filesystem::path root = std::filesystem::canonical(path, error);
    if (error) root = std::filesystem::absolute(path, error).lexically_normal();
    std::string text = root.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    drives_[drive].root = text;
    if (first) default_drive_ = drive;
    first = false;
  }
}

std::string ServedDrives::HostPath(char drive, const std::vector<std::string>& components) const {
  const auto found = drives_.find(drive);
  if (found == drives_.end()) return {};
  std::string path = found->second.root;
  for (const std::string& c : components) {
    if (path.back() != '/') path += '/';
    path += c;
  }
  return path;
}

bool ServedDrives::Inside(const Drive& drive, const std::string& host_path) const {
  char real[PATH_MAX];
  if (realpath(host_path.c_str(), real) == nullptr) return false;
  const std::string_view r = real;
  if (drive.root == "/") return true;
  if (r.compare(0, drive.root.size(), drive.root) != 0) return false;
  return r.size() == drive.root.size() || r[drive.root.size()] == '/';
}

// Names that fit 8.3 keep theirs (the first in Linux order when two differ only in case);
// the others keep the alias they had while it is free, or get the lowest free NAME~n.EXT.
void ServedDrives::Name(const std::string& host_dir, std::vector<Entry>& entries) {
  std::set<std::string> taken;
  std::vector<size_t> unnamed;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string dos_name;
    if (pc::FitsEightThree(entries[i].host_name, dos_name) && taken.insert(dos_name).second) {
      entries[i].dos_name = dos_name;
    } else {
      unnamed.push_back(i);
    }
  }
  if (unnamed.empty()) {
    aliases_.erase(host_dir);
    return;
  }
  if (aliases_.size() >= kRememberedDirectories && aliases_.count(host_dir) == 0) {
    aliases_.clear();
  }
  const std::map<std::string, std::string> remembered = aliases_[host_dir];
  std::map<std::string, std::string> kept;
  std::vector<size_t> fresh;
  for (size_t i : unnamed) {
    const auto known = remembered.find(entries[i].host_name);
    if (known != remembered.end() && taken.insert(known->second).second) {
      entries[i].dos_name = known->second;
      kept[entries[i].host_name] = known->second;
    } else {
      fresh.push_back(i);
    }
  }
  for (size_t i : fresh) {
    for (int number = 1;; ++number) {
      std::string alias = pc::AliasOf(entries[i].host_name, number);
      if (taken.insert(alias).second) {
        entries[i].dos_name = alias;
        kept[entries[i].host_name] = alias;
        break;
      }
    }
  }
  aliases_[host_dir] = std::move(kept);
}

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
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = host_dir + (host_dir.back() == '/' ? "" : "/") + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode) && (!Inside(drive, path) || stat(path.c_str(), &st) != 0)) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    Entry entry;
    entry.host_name = name;
    entry.directory = S_ISDIR(st.st_mode);
    entry.attributes = entry.directory ? kDirectoryBit : kArchive;
    if (!entry.directory && (st.st_mode & S_IWUSR) == 0) entry.attributes |= kReadOnly;
    if (name[0] == '.') entry.attributes |= kHidden;
    PackTime(st.st_mtime, entry.time, entry.date);
    entry.size_bytes =
        entry.directory ? 0 : uint32_t(std::min<uint64_t>(uint64_t(st.st_size), UINT32_MAX));
    entries.push_back(std::move(entry));
  }
  Name(host_dir, entries);
  return true;
}

Resolved ServedDrives::Resolve(const std::string& dos_path, bool pattern) {
  Resolved out;
  out.drive = default_drive_;
  auto failed = [&out](uint8_t error) {
    out.error = error;
    return out;
  };
  if (dos_path.size() > kMostPathChars) return failed(dos_code::kPathNotFound);
  std::string_view text = dos_path;
  if (text.size() >= 2 && text[1] == ':') {
    out.drive = Upper(text[0]);
    text.remove_prefix(2);
  }
  const auto found = drives_.find(out.drive);
  if (found == drives_.end()) return failed(dos_code::kPathNotFound);
  std::vector<std::string> dir;
  if (!text.empty() && IsSeparator(text.front())) {
    text.remove_prefix(1);
  } else {
    dir = found->second.current;
  }
  // Every component but the last is a directory that is there, found by its DOS name.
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
    if (!pc::NormaliseComponent(part, false, dos_name)) return failed(dos_code::kPathNotFound);
    std::vector<Entry> entries;
    if (!List(out.drive, dir, entries)) return failed(dos_code::kPathNotFound);
    const auto e = std::find_if(entries.begin(), entries.end(),
                                [&](const Entry& x) { return x.dos_name == dos_name; });
    if (e == entries.end() || !e->directory) return failed(dos_code::kPathNotFound);
    dir.push_back(e->host_name);
  }
  if (last == "..") {
    if (!dir.empty()) dir.pop_back();
    last.clear();
  } else if (last == ".") {
    last.clear();
  }
  out.dir = dir;
  if (last.empty()) {
    // The directory itself.
    if (!Inside(found->second, HostPath(out.drive, dir))) return failed(dos_code::kPathNotFound);
    out.exists = true;
    out.entry.directory = true;
    out.entry.attributes = kDirectoryBit;
    out.host_path = HostPath(out.drive, dir);
    return out;
  }
  if (!pc::NormaliseComponent(last, pattern, out.name)) return failed(dos_code::kPathNotFound);
  std::vector<Entry> entries;
  if (!List(out.drive, dir, entries)) return failed(dos_code::kPathNotFound);
  if (pattern) return out;
  std::vector<std::string> target = dir;
  target.push_back(out.name);
  for (Entry& e : entries) {
    if (e.dos_name == out.name) {
      out.exists = true;
      target.back() = e.host_name;
      out.entry = std::move(e);
      break;
    }
  }
  out.host_path = HostPath(out.drive, target);
  return out;
}

std::string ServedDrives::CurrentText(char drive) {
  std::string text;
  const auto found = drives_.find(drive);
  if (found == drives_.end()) return text;
  std::vector<std::string> parent;
  for (const std::string& c : found->second.current) {
    std::vector<Entry> entries;
    std::string shown;
    if (List(drive, parent, entries)) {
      for (const Entry& e : entries) {
        if (e.host_name == c) shown = e.dos_name;
      }
    }
    if (shown.empty()) {  // gone from under us: shown as it was called
      for (char ch : c) shown += Upper(ch);
    }
    if (!text.empty()) text += '\\';
    text += shown;
    parent.push_back(c);
  }
  return text;
}

bool ServedDrives::SetCurrent(char drive, const std::vector<std::string>& dir) {
  const auto found = drives_.find(drive);
  if (found == drives_.end()) return false;
  const std::vector<std::string> before = found->second.current;
  found->second.current = dir;
  if (CurrentText(drive).size() > kMostCurrentChars) {
    found->second.current = before;
    return false;
  }
  return true;
}

}  // namespace demohost
