// Drives and directories: the current drive, each drive's current directory, making and
// removing directories. Failures are DOS error codes; no directory outside a drive is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/dos_host.h"

namespace pc {

namespace {

// DOS shows at least drives A: to E:, and every mapped drive.
constexpr uint8_t kLeastDriveLetters = 5;

// Whether `outer` is `inner` or one of its parents. Whole components are compared, so AB is no
// parent of ABC; an empty `outer`, the root, matches everything. The size test comes first because
// std::equal reads outer.size() elements of `inner`.
bool StartsWith(const std::vector<std::string>& inner, const std::vector<std::string>& outer) {
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace

uint8_t DosGetDrive(Machine& m) {
  DeliverInterrupts(m);
  return m.dos.current_drive;
}

uint8_t DosSelectDrive(Machine& m, uint8_t drive) {
  DeliverInterrupts(m);
  // An unmapped or out-of-range drive changes nothing, and the return value does not tell.
  if (drive < kDosDriveCount && m.dos.drives[drive].mapped) m.dos.current_drive = drive;
  uint8_t letters = kLeastDriveLetters;
  for (int i = 0; i < kDosDriveCount; ++i) {
    // The highest mapped letter counts, not the number of drives: with C: and H: mapped the result
    // is 8, with C: alone it stays 5.
    if (m.dos.drives[size_t(i)].mapped) letters = std::max(letters, uint8_t(i + 1));
  }
  return letters;
}

uint16_t DosGetCurrentDirectory(Machine& m, uint8_t drive, char* buffer64) {
  DeliverInterrupts(m);
  // Here 0 means the current drive and 1 means A:, while DosSelectDrive takes 0 for A:.
  const int number = drive == 0 ? m.dos.current_drive : drive - 1;
  if (number >= kDosDriveCount || !m.dos.drives[size_t(number)].mapped) {
    return dos_error::kInvalidDrive;
  }
  if (buffer64 == nullptr) return dos_error::kInvalidFunction;
  const std::string text = DosDirectoryText(m, number, m.dos.drives[size_t(number)].current);
  // The caller's buffer must hold kDosMaxDirectoryChars bytes and the closing NUL.
  const size_t n = std::min(text.size(), kDosMaxDirectoryChars);
  std::memcpy(buffer64, text.data(), n);
  buffer64[n] = '\0';
  return 0;
}

uint16_t DosChangeDirectory(Machine& m, const char* path) {
  DeliverInterrupts(m);
  const DosPath p = ResolveDosPath(m, path, PathUse::kName);
  if (p.error != 0) return p.error;
  if (!p.exists || !p.entry.directory) return dos_error::kPathNotFound;
  const std::vector<std::string> target = p.Target();
  // Refusing a longer path here keeps DosGetCurrentDirectory from having to cut it.
  if (DosDirectoryText(m, p.drive, target).size() > kDosMaxDirectoryChars) {
    return dos_error::kPathNotFound;
  }
  // Just the machine's record changes: the host process stays in its own directory, and a path on
  // another drive does not select that drive.
  m.dos.drives[size_t(p.drive)].current = target;
  return 0;
}

uint16_t DosMakeDirectory(Machine& m, const char* path) {
  DeliverInterrupts(m);
  const DosPath p = ResolveDosPath(m, path, PathUse::kName);
  if (p.error != 0) return p.error;
  if (p.name.empty() || p.exists) return dos_error::kAccessDenied;
  // The parent's text, one separator and the new name.
  if (DosDirectoryText(m, p.drive, p.dir).size() + 1 + p.name.size() > kDosMaxDirectoryChars) {
    return dos_error::kPathNotFound;  // it could never become a current directory
  }
  if (mkdir(p.host_path.c_str(), 0777) != 0) return DosErrorOf(errno, dos_error::kPathNotFound);
  return 0;
}

uint16_t DosRemoveDirectory(Machine& m, const char* path) {
  DeliverInterrupts(m);
  const DosPath p = ResolveDosPath(m, path, PathUse::kName);
  if (p.error != 0) return p.error;
  if (!p.exists || !p.entry.directory) return dos_error::kPathNotFound;
  const std::vector<std::string> target = p.Target();
  if (target.empty()) return dos_error::kAccessDenied;  // a drive's root
  // Refuses the drive's current directory and its parents, even when the drive is not the selected
  // one: with A\B current, A cannot go either.
  if (StartsWith(m.dos.drives[size_t(p.drive)].current, target)) {
    return dos_error::kCurrentDirectory;
  }
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it. If it fails, rmdir below supplies
  // the error.
  if (lstat(p.host_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return dos_error::kAccessDenied;  // a link to a directory is no directory of this drive
  }
  if (rmdir(p.host_path.c_str()) != 0) return DosErrorOf(errno, dos_error::kPathNotFound);
  // Once the directory is gone, its entry in the parent's alias table and the table of its own
  // contents go too. On a failed rmdir both stay.
  auto dir = m.dos.aliases.find(p.host_dir);
  if (dir != m.dos.aliases.end()) dir->second.erase(p.entry.host_name);
  m.dos.aliases.erase(p.host_path);
  return 0;
}

}  // namespace pc
