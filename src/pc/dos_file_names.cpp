// Deleting and renaming files by their DOS names. Acts on one drive's Linux directory tree
// only; failures are DOS error codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "pc/dos_host.h"

namespace pc {

namespace {

// Forgets the alias of a Linux name that has gone, so that its short name is free again.
void ForgetAlias(Machine& m, const DosPath& p) {
  auto dir = m.dos.aliases.find(p.host_dir);
  if (dir != m.dos.aliases.end() && p.exists) dir->second.erase(p.entry.host_name);
}

// Whether `inner` is `outer` or lies below it.
bool IsWithin(const std::vector<std::string>& inner, const std::vector<std::string>& outer) {
  if (inner.size() < outer.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i) {
    if (inner[i] != outer[i]) return false;
  }
  return true;
}

}  // namespace

uint16_t DosDelete(Machine& m, const char* path) {
  DeliverInterrupts(m);
  const DosPath p = ResolveDosPath(m, path, PathUse::kName);
  if (p.error != 0) return p.error;
  if (p.name.empty() || (p.exists && p.entry.directory)) return dos_error::kAccessDenied;
  if (!p.exists) return dos_error::kFileNotFound;
  struct stat st {};
  if (lstat(p.host_path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    return dos_error::kAccessDenied;  // read-only
  }
  if (unlink(p.host_path.c_str()) != 0) return DosErrorOf(errno);
  ForgetAlias(m, p);
  return 0;
}

uint16_t DosRename(Machine& m, const char* from, const char* to) {
  DeliverInterrupts(m);
  const DosPath source = ResolveDosPath(m, from, PathUse::kName);
  if (source.error != 0) return source.error;
  const DosPath target = ResolveDosPath(m, to, PathUse::kName);
  if (target.error != 0) return target.error;
  if (source.drive != target.drive) return dos_error::kNotSameDevice;
  if (source.name.empty() || target.name.empty()) return dos_error::kAccessDenied;
  if (!source.exists) return dos_error::kFileNotFound;
  if (target.exists) return dos_error::kAccessDenied;
  if (source.entry.directory) {
    // A directory cannot move into itself, nor may a current directory move away.
    const std::vector<std::string> moved = source.Target();
    if (IsWithin(target.Target(), moved)) return dos_error::kAccessDenied;
    if (IsWithin(m.dos.drives[size_t(source.drive)].current, moved)) {
      return dos_error::kCurrentDirectory;
    }
  }
  // Never over a Linux file that DOS does not show (a pipe, a link leading out of the drive).
  if (renameat2(AT_FDCWD, source.host_path.c_str(), AT_FDCWD, target.host_path.c_str(),
                RENAME_NOREPLACE) != 0) {
    return DosErrorOf(errno);
  }
  ForgetAlias(m, source);
  return 0;
}

}  // namespace pc
