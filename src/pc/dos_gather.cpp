// Writes gathered per file handle, as DOS gathers them in its buffers: a program that writes a
// file 2 KB at a time then costs Linux one write in sixteen. Only a file written straight on
// from where it was opened gathers (a receive, a download); a handle that moves its file
// pointer writes straight through from then on, as records updated in place must reach the
// disk. Linux sees the bytes when the gathering is full, when the handle is used for anything
// else (or another handle on the same file is), before a child program runs or a directory is
// searched, and at close.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "pc/dos_host.h"

namespace pc {

namespace {

// Writes the gathered bytes at the file pointer; false when Linux would not take them all.
bool WriteGathered(HostFile& f) {
  size_t at = 0;
  while (at < f.gathered.size()) {
    const ssize_t n = write(f.fd(), f.gathered.data() + at, f.gathered.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += size_t(n);
  }
  const bool whole = at == f.gathered.size();
  f.gathered.clear();
  return whole;
}

// Reserves the disk space of a gathering that begins at the file pointer. False when there is
// none to be had there (the write goes straight through and finds out for itself) or when the
// file's system cannot reserve (the file then never gathers again).
bool Reserve(HostFile& f) {
  const off_t at = lseek(f.fd(), 0, SEEK_CUR);
  // A file-size limit is a full disk to DOS, and reserving does not meet it: a gathering that
  // would reach it is not begun.
  rlimit limit{};
  if (at >= 0 && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      uint64_t(at) + kDosGatherBytes > uint64_t(limit.rlim_cur)) {
    return false;
  }
  if (at >= 0 && fallocate(f.fd(), FALLOC_FL_KEEP_SIZE, at, off_t(kDosGatherBytes)) == 0) {
    f.reserved_end = std::max<uint64_t>(f.reserved_end, uint64_t(at) + kDosGatherBytes);
    return true;
  }
  if (at < 0 || (errno != ENOSPC && errno != EDQUOT && errno != EFBIG && errno != EINTR)) {
    f.gathers = false;
  }
  return false;
}

}  // namespace

bool GatherWrite(HostFile& f, const uint8_t* bytes, uint16_t count) {
  if (!f.gathers || count >= kDosGatherBytes) return false;
  if (f.gathered.size() + count > kDosGatherBytes && PassOnGathered(f, false) != 0) return false;
  if (f.gathered.empty() && !Reserve(f)) return false;
  f.gathered.insert(f.gathered.end(), bytes, bytes + count);
  return true;
}

uint16_t PassOnGathered(HostFile& f, bool closing) {
  if (!f.open()) return 0;
  if (!f.gathered.empty() && !WriteGathered(f)) f.lost_writes = true;
  // The space reserved past the end of the file is given back when the file is closed.
  if (closing && f.reserved_end != 0) {
    struct stat st {};
    if (fstat(f.fd(), &st) == 0 && uint64_t(st.st_size) < f.reserved_end) {
      (void)ftruncate(f.fd(), st.st_size);
    }
    f.reserved_end = 0;
  }
  return f.lost_writes ? dos_error::kWriteFault : 0;
}

namespace {

bool SameFile(const DosHandle& a, const DosHandle& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace

void PassOnGatheredFor(Machine& m, const DosHandle* h) {
  for (DosHandle& other : m.dos.handles) {
    if (other.file.gathered.empty()) continue;
    if (h == nullptr || &other == h || SameFile(other, *h)) (void)PassOnGathered(other.file, false);
  }
}

void PassOnGatheredByOthers(Machine& m, const DosHandle& h) {
  for (DosHandle& other : m.dos.handles) {
    if (&other != &h && !other.file.gathered.empty() && SameFile(other, h)) {
      (void)PassOnGathered(other.file, false);
    }
  }
}

namespace {

// Leaves `f` as a HostFile that holds nothing, without closing what it held.
void Forget(HostFile& f) {
  f.gathered.clear();
  f.reserved_end = 0;
  f.gathers = true;
  f.lost_writes = false;
}

}  // namespace

HostFile::HostFile(HostFile&& other) noexcept
    : gathered(std::move(other.gathered)),
      reserved_end(other.reserved_end),
      gathers(other.gathers),
      lost_writes(other.lost_writes),
      fd_(other.fd_) {
  Forget(other);
  other.fd_ = -1;
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    (void)Close();
    gathered = std::move(other.gathered);
    reserved_end = other.reserved_end;
    gathers = other.gathers;
    lost_writes = other.lost_writes;
    fd_ = other.fd_;
    Forget(other);
    other.fd_ = -1;
  }
  return *this;
}

uint16_t HostFile::Close() {
  const uint16_t result = PassOnGathered(*this, true);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  Forget(*this);
  return result;
}

}  // namespace pc
