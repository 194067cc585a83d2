// Linux directories as DOS shows them: which entries a drive holds, their 8.3 names and
// aliases, attributes, times and sizes. Reads directories; changes nothing on disk.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

#include "pc/dos_host.h"
#include "pc/dos_names.h"

namespace pc {

namespace {

constexpr uint8_t kReadOnly = 0x01, kHidden = 0x02, kDirectory = 0x10, kArchive = 0x20;
// Directories whose aliases are remembered; beyond this the memory starts afresh (the aliases
// handed out then are the same as long as the directories do not change).
constexpr size_t kRememberedDirectories = 4096;

enum class Kind { kSkip, kFile, kDir };

// What a name in a drive's directory is; a symbolic link counts as what it leads to, if that
// is inside the drive.
Kind KindOf(const DosDrive& drive, const std::string& path, unsigned char d_type) {
  if (d_type == DT_DIR) return Kind::kDir;
  if (d_type == DT_REG) return Kind::kFile;
  if (d_type != DT_LNK && d_type != DT_UNKNOWN) return Kind::kSkip;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Kind::kSkip;
  if (S_ISLNK(st.st_mode)) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr || !InsideRoot(drive, real)) return Kind::kSkip;
    if (stat(path.c_str(), &st) != 0) return Kind::kSkip;
  }
  if (S_ISDIR(st.st_mode)) return Kind::kDir;
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  return Kind::kSkip;
}

// Gives every entry its DOS name: names that fit 8.3 keep theirs (the first in Linux order
// when two differ only in case); the others keep the alias they had, if it is still free, or
// get the lowest free NAME~n.EXT.
void NameEntries(Machine& m, const std::string& host_dir, std::vector<DosEntry>& entries) {
  std::set<std::string> taken;
  std::vector<size_t> unnamed;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string dos_name;
    if (FitsEightThree(entries[i].host_name, dos_name) && taken.insert(dos_name).second) {
      entries[i].dos_name = dos_name;
    } else {
      unnamed.push_back(i);
    }
  }
  auto& aliases = m.dos.aliases;
  if (unnamed.empty()) {
    aliases.erase(host_dir);
    return;
  }
  if (aliases.size() >= kRememberedDirectories && aliases.count(host_dir) == 0) aliases.clear();
  const std::map<std::string, std::string> remembered = aliases[host_dir];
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
      std::string alias = AliasOf(entries[i].host_name, number);
      if (taken.insert(alias).second) {
        entries[i].dos_name = alias;
        kept[entries[i].host_name] = alias;
        break;
      }
    }
  }
  aliases[host_dir] = std::move(kept);
}

}  // namespace

std::string HostPathBelow(const DosDrive& drive, const std::vector<std::string>& components) {
  std::string path = drive.root;
  for (const std::string& c : components) {
    if (path.empty() || path.back() != '/') path += '/';
    path += c;
  }
  return path;
}

bool InsideRoot(const DosDrive& drive, const std::string& real_path) {
  const std::string& root = drive.root;
  if (root == "/") return true;
  if (real_path.compare(0, root.size(), root) != 0) return false;
  return real_path.size() == root.size() || real_path[root.size()] == '/';
}

void DescribeHostFile(const std::string& host_path, DosEntry& entry) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return;
  entry.directory = S_ISDIR(st.st_mode);
  uint8_t attributes = entry.directory ? kDirectory : kArchive;
  if (!entry.directory && (st.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
  if (!entry.host_name.empty() && entry.host_name[0] == '.' && entry.host_name != "." &&
      entry.host_name != "..") {
    attributes |= kHidden;
  }
  entry.attributes = attributes;
  PackDosTime(st.st_mtime, entry.time, entry.date);
  const uint64_t size = entry.directory ? 0 : uint64_t(st.st_size);
  entry.size_bytes = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
}

bool ListDirectory(Machine& m, int drive_number, const std::string& host_dir, bool details,
                   std::vector<DosEntry>& entries) {
  entries.clear();
  if (drive_number < 0 || drive_number >= kDosDriveCount) return false;
  const DosDrive& drive = m.dos.drives[size_t(drive_number)];
  DIR* dir = opendir(host_dir.c_str());
  if (dir == nullptr) return false;
  std::vector<std::pair<std::string, unsigned char>> names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name, e->d_type);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& [name, d_type] : names) {
    const std::string path = host_dir + "/" + name;
    const Kind kind = KindOf(drive, path, d_type);
    if (kind == Kind::kSkip) continue;
    DosEntry entry;
    entry.host_name = name;
    entry.directory = kind == Kind::kDir;
    entry.attributes = entry.directory ? kDirectory : kArchive;
    if (details) DescribeHostFile(path, entry);
    entries.push_back(std::move(entry));
  }
  NameEntries(m, host_dir, entries);
  return true;
}

}  // namespace pc
