// Linux directories as DOS shows them: which entries a drive holds, their 8.3 names and
// aliases, attributes, times and sizes. Reads directories; changes nothing on disk.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "pc/dos_host.h"
#include "pc/dos_names.h"

namespace pc {

namespace {

constexpr uint8_t kReadOnly = 0x01, kHidden = 0x02, kDirectory = 0x10, kArchive = 0x20;

enum class Kind { kSkip, kFile, kDir };

// What a name in a drive's directory is; a symbolic link counts as what it leads to, if that
// is inside the drive.
Kind KindOf(const DosDrive& drive, const std::string& path, unsigned char d_type) {
  if (d_type == DT_DIR) return Kind::kDir;
  if (d_type == DT_REG) return Kind::kFile;
  // Most entries are settled by d_type alone. Links and DT_UNKNOWN, which some file systems report
  // for every entry, go on to lstat; sockets, pipes and devices are dropped here.
  if (d_type != DT_LNK && d_type != DT_UNKNOWN) return Kind::kSkip;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Kind::kSkip;
  // At this point `st` describes the link itself. The stat below refills it from the target, so
  // the type tests at the end see a file or directory. A dangling link already fails in realpath.
  if (S_ISLNK(st.st_mode)) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr || !InsideRoot(drive, real)) return Kind::kSkip;
    if (stat(path.c_str(), &st) != 0) return Kind::kSkip;
  }
  if (S_ISDIR(st.st_mode)) return Kind::kDir;
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  return Kind::kSkip;
}

// Gives every entry its DOS name, remembering the aliases handed out in this directory.
void NameEntries(Machine& m, const std::string& host_dir, std::vector<DosEntry>& entries) {
  std::vector<std::string> host_names;
  host_names.reserve(entries.size());
  for (const DosEntry& e : entries) host_names.push_back(e.host_name);
  // Naming needs the whole listing at once, because an alias depends on which names its neighbours
  // take. The result has one name per entry in the same order, so index i pairs them.
  std::vector<std::string> dos_names = NameDirectory(m.dos.aliases, host_dir, host_names);
  for (size_t i = 0; i < entries.size(); ++i) entries[i].dos_name = std::move(dos_names[i]);
}

}  // namespace

std::string HostPathBelow(const DosDrive& drive, const std::vector<std::string>& components) {
  return PathBelowRoot(drive.root, components);
}

bool InsideRoot(const DosDrive& drive, const std::string& real_path) {
  return LiesInsideRoot(drive.root, real_path);
}

void DescribeHostFile(const std::string& host_path, DosEntry& entry) {
  struct stat st {};
  // On failure the entry keeps what the caller put there. ListDirectory presets the directory flag
  // and attributes for this, so a file that vanishes after readdir is still listed.
  if (stat(host_path.c_str(), &st) != 0) return;
  entry.directory = S_ISDIR(st.st_mode);
  uint8_t attributes = entry.directory ? kDirectory : kArchive;
  if (!entry.directory && (st.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
  // Relies on `host_name` being filled in before the call; with an empty one the hidden bit is not
  // set.
  if (!entry.host_name.empty() && entry.host_name[0] == '.' && entry.host_name != "." &&
      entry.host_name != "..") {
    attributes |= kHidden;
  }
  entry.attributes = attributes;
  PackDosTime(st.st_mtime, entry.time, entry.date);
  const uint64_t size = entry.directory ? 0 : uint64_t(st.st_size);
  // The size field has 32 bits, so larger files are capped: 5,000,000,000 bytes shows as
  // 4,294,967,295, where a plain cast would wrap to 705,032,704.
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
  // readdir gives no fixed order, and NameDirectory favours earlier names. Sorting by byte makes
  // the outcome repeatable: "README" sorts before "readme", so it keeps the plain name and the
  // other gets an alias.
  std::sort(names.begin(), names.end());
  for (const auto& [name, d_type] : names) {
    const std::string path = host_dir + "/" + name;
    const Kind kind = KindOf(drive, path, d_type);
    if (kind == Kind::kSkip) continue;
    DosEntry entry;
    entry.host_name = name;
    entry.directory = kind == Kind::kDir;
    entry.attributes = entry.directory ? kDirectory : kArchive;
    // Path lookups pass false and save a stat for each entry; only names and the directory flag
    // matter to them.
    if (details) DescribeHostFile(path, entry);
    entries.push_back(std::move(entry));
  }
  // Runs after the skipping, so sockets or links that lead out take up no DOS name. It runs
  // whatever `details` says, so a lookup and a full listing go through the same naming.
  NameEntries(m, host_dir, entries);
  return true;
}

}  // namespace pc
