// DOS file handles: create, open, read, write, seek, close and the file's date and time, on
// Linux descriptors. Failures are DOS error codes; nothing here throws or blocks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pc/dos_host.h"

namespace pc {

namespace {

constexpr uint16_t kReadOnlyAttribute = 0x01;

// The open file behind a handle, or nullptr.
DosHandle* FileHandle(Machine& m, uint16_t handle) {
  if (handle >= kDosHandleCount) return nullptr;
  DosHandle& h = m.dos.handles[handle];
  return h.kind == DosHandleKind::kFile ? &h : nullptr;
}

// The lowest closed handle, or -1.
int FreeHandle(const Machine& m) {
  for (int i = 0; i < kDosHandleCount; ++i) {
    if (m.dos.handles[size_t(i)].kind == DosHandleKind::kClosed) return i;
  }
  return -1;
}

uint16_t TakeHandle(Machine& m, int fd, uint8_t access, uint16_t& handle) {
  const int free_handle = FreeHandle(m);
  if (free_handle < 0) {
    close(fd);
    return dos_error::kTooManyOpenFiles;
  }
  DosHandle& h = m.dos.handles[size_t(free_handle)];
  h = DosHandle{};
  h.kind = DosHandleKind::kFile;
  h.access = access;
  h.file = HostFile(fd);
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    h.device = uint64_t(st.st_dev);
    h.inode = uint64_t(st.st_ino);
  }
  // What another handle on the same file has gathered is there to be read through this one.
  PassOnGatheredFor(m, &h);
  handle = uint16_t(free_handle);
  return 0;
}

bool OwnerMayWrite(const std::string& host_path) {
  struct stat st {};
  return stat(host_path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

}  // namespace

uint16_t DosErrorOf(int error_number, uint16_t missing) {
  switch (error_number) {
    case ENOENT:
      return missing;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EBADF:
      return dos_error::kInvalidHandle;
    case EROFS:
      return dos_error::kWriteProtect;
    case EXDEV:
      return dos_error::kNotSameDevice;
    default:
      return dos_error::kAccessDenied;  // EACCES, EPERM, EEXIST, ENOTEMPTY, EISDIR...
  }
}

uint16_t DosCreate(Machine& m, const char* path, uint16_t attributes, uint16_t& handle) {
  DeliverInterrupts(m);
  const DosPath p = ResolveDosPath(m, path, PathUse::kName);
  if (p.error != 0) return p.error;
  if (p.name.empty() || (p.exists && p.entry.directory)) return dos_error::kAccessDenied;
  if (p.exists && !OwnerMayWrite(p.host_path)) return dos_error::kAccessDenied;
  if (FreeHandle(m) < 0) return dos_error::kTooManyOpenFiles;
  // A new name must be new on Linux too: never through a link that DOS does not show.
  const int fresh = p.exists ? 0 : O_EXCL | O_NOFOLLOW;
  const int fd = open(p.host_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | fresh, 0666);
  if (fd < 0) return DosErrorOf(errno, dos_error::kPathNotFound);
  if (attributes & kReadOnlyAttribute) {
    struct stat st {};
    if (fstat(fd, &st) == 0) (void)fchmod(fd, st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  return TakeHandle(m, fd, 2, handle);
}

uint16_t DosOpen(Machine& m, const char* path, uint8_t access, uint16_t& handle) {
  DeliverInterrupts(m);
  const uint8_t mode = access & 0x07;  // the sharing bits above are not needed here
  if (mode > 2) return dos_error::kInvalidAccess;
  const DosPath p = ResolveDosPath(m, path, PathUse::kName);
  if (p.error != 0) return p.error;
  if (p.name.empty() || (p.exists && p.entry.directory)) return dos_error::kAccessDenied;
  if (!p.exists) return dos_error::kFileNotFound;
  // A file its owner may not write is a read-only file to DOS, even for root.
  if (mode != 0 && !OwnerMayWrite(p.host_path)) return dos_error::kAccessDenied;
  if (FreeHandle(m) < 0) return dos_error::kTooManyOpenFiles;
  const int flags = mode == 0 ? O_RDONLY : mode == 1 ? O_WRONLY : O_RDWR;
  const int fd = open(p.host_path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return DosErrorOf(errno);
  return TakeHandle(m, fd, mode, handle);
}

uint16_t DosClose(Machine& m, uint16_t handle) {
  DeliverInterrupts(m);
  if (handle >= kDosHandleCount) return dos_error::kInvalidHandle;
  DosHandle& h = m.dos.handles[handle];
  if (h.kind == DosHandleKind::kClosed) return dos_error::kInvalidHandle;
  const uint16_t result = h.file.Close();
  h.kind = DosHandleKind::kClosed;
  return result;
}

uint16_t DosRead(Machine& m, uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& done) {
  DeliverInterrupts(m);
  done = 0;
  if (handle >= kDosHandleCount) return dos_error::kInvalidHandle;
  DosHandle& h = m.dos.handles[handle];
  if (h.kind == DosHandleKind::kClosed) return dos_error::kInvalidHandle;
  if (h.kind != DosHandleKind::kFile) return 0;  // the console and the null device read nothing
  if (h.access == 1) return dos_error::kAccessDenied;
  if (buffer == nullptr && count > 0) return dos_error::kAccessDenied;
  PassOnGatheredFor(m, &h);
  while (done < count) {
    const ssize_t n = read(h.file.fd(), buffer + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? 0 : DosErrorOf(errno);
    if (n == 0) break;
    done = uint16_t(done + n);
  }
  return 0;
}

uint16_t DosWrite(Machine& m, uint16_t handle, const uint8_t* buffer, uint16_t count,
                  uint16_t& done) {
  DeliverInterrupts(m);
  done = 0;
  if (handle >= kDosHandleCount) return dos_error::kInvalidHandle;
  DosHandle& h = m.dos.handles[handle];
  switch (h.kind) {
    case DosHandleKind::kClosed:
      return dos_error::kInvalidHandle;
    case DosHandleKind::kNull:
      done = count;
      return 0;
    case DosHandleKind::kConsole:
      for (uint16_t i = 0; buffer != nullptr && i < count; ++i) VideoTeletype(m, buffer[i]);
      done = buffer != nullptr ? count : 0;
      return 0;
    case DosHandleKind::kFile:
      break;
  }
  if (h.access == 0) return dos_error::kAccessDenied;
  // Bytes gathered earlier that Linux would not take: the disk filled. Nothing more is
  // written, so that nothing lands in the wrong place.
  if (h.file.lost_writes && count > 0) return 0;
  if (buffer == nullptr && count > 0) return dos_error::kAccessDenied;
  PassOnGatheredByOthers(m, h);
  if (count > 0 && GatherWrite(h.file, buffer, count)) {
    done = count;
    return 0;
  }
  if (PassOnGathered(h.file, false) != 0) return 0;
  const int fd = h.file.fd();
  if (count == 0) {  // DOS: a write of nothing sets the file's end at the file pointer
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(fd, at) != 0) return DosErrorOf(errno);
    return 0;
  }
  while (done < count) {
    const ssize_t n = write(fd, buffer + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;  // disk full
    if (n < 0) return done > 0 ? 0 : DosErrorOf(errno);
    if (n == 0) break;
    done = uint16_t(done + n);
  }
  return 0;
}

uint16_t DosSeek(Machine& m, uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position) {
  DeliverInterrupts(m);
  DosHandle* h = FileHandle(m, handle);
  if (h == nullptr) {
    if (handle < kDosHandleCount && m.dos.handles[handle].kind != DosHandleKind::kClosed) {
      position = 0;  // devices have no file pointer
      return 0;
    }
    return dos_error::kInvalidHandle;
  }
  if (origin > 2) return dos_error::kInvalidFunction;
  PassOnGatheredFor(m, h);
  h->file.gathers = false;  // a file written in place: each write goes straight to the disk
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t at = lseek(h->file.fd(), off_t(offset), whence);
  if (at < 0) return errno == EINVAL ? dos_error::kInvalidFunction : DosErrorOf(errno);
  position = at > off_t(UINT32_MAX) ? UINT32_MAX : uint32_t(at);
  return 0;
}

uint16_t DosGetFileTime(Machine& m, uint16_t handle, uint16_t& time, uint16_t& date) {
  DeliverInterrupts(m);
  DosHandle* h = FileHandle(m, handle);
  if (h == nullptr) return dos_error::kInvalidHandle;
  PassOnGatheredFor(m, h);
  struct stat st {};
  if (fstat(h->file.fd(), &st) != 0) return DosErrorOf(errno);
  PackDosTime(st.st_mtime, time, date);
  return 0;
}

uint16_t DosSetFileTime(Machine& m, uint16_t handle, uint16_t time, uint16_t date) {
  DeliverInterrupts(m);
  DosHandle* h = FileHandle(m, handle);
  if (h == nullptr) return dos_error::kInvalidHandle;
  // Everything written goes first, and the reserved space with it, so that neither moves the
  // time set here.
  PassOnGatheredFor(m, h);
  (void)PassOnGathered(h->file, true);
  timespec times[2] = {{0, UTIME_OMIT}, {UnpackDosTime(time, date), 0}};
  if (futimens(h->file.fd(), times) != 0) return DosErrorOf(errno);
  return 0;
}

}  // namespace pc
