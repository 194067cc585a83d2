// The demo host's file service: one decoded file-manager request in, one coded reply out.
// Files are served from the drives' Linux directories with DOS meanings; nothing here frames,
// acknowledges or numbers blocks. A file being created is written under a hidden name beside
// its destination and takes its place only when it is closed, so that copying a file onto
// itself cannot empty it first.
#include "host/file_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "filemgr/fm_commands.h"
#include "filemgr/payload_codings.h"
#include "host/served_drives.h"

namespace demohost {

namespace {

constexpr size_t kEntryBytes = 23;
constexpr size_t kNameBytes = 13;
constexpr size_t kEntriesPerReply = 32;  // 737 bytes and a closing entry: well inside a block
constexpr size_t kReadChunkBytes = 1024;
constexpr size_t kWholeReplyBytes = kReadChunkBytes;  // the reply limit on a clean line
constexpr size_t kPathField = filemgr::kPathFieldBytes,
                 kLongPathField = filemgr::kLongPathFieldBytes;
constexpr size_t kCreateBytes = 77, kDeleteBytes = 72, kRenameBytes = 131;
constexpr uint8_t kHiddenBit = 0x02, kDirectoryBit = 0x10, kReadOnlyBit = 0x01;

using Reply = std::vector<uint8_t>;

Reply Status(uint8_t code) {
  return Reply{code};
}

// The ASCIIZ text of the field of `field` bytes at `offset` (cut at the request's end).
std::string Text(const uint8_t* r, size_t length, size_t offset, size_t field) {
  std::string s;
  for (size_t i = offset; i < length && i - offset < field && r[i] != 0; ++i) s += char(r[i]);
  return s;
}

uint16_t WordAt(const uint8_t* r, size_t offset) {
  return uint16_t(r[offset] | (r[offset + 1] << 8));
}

void PutWord(Reply& out, uint16_t v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t(v >> 8));
}

// One 23-byte entry of a find reply.
void PutEntry(Reply& out, uint8_t status, const Entry* e) {
  out.push_back(status);
  out.push_back(e ? e->attributes : 0);
  PutWord(out, e ? e->time : 0);
  PutWord(out, e ? e->date : 0);
  PutWord(out, e ? uint16_t(e->size_bytes & 0xFFFF) : 0);
  PutWord(out, e ? uint16_t(e->size_bytes >> 16) : 0);
  for (size_t i = 0; i < kNameBytes; ++i) {
    out.push_back(e && i < e->dos_name.size() && i < kNameBytes - 1 ? uint8_t(e->dos_name[i]) : 0);
  }
}

// A find that ends with an error: the status and one entry saying the same.
Reply FindError(uint8_t code) {
  Reply out{code};
  PutEntry(out, code, nullptr);
  return out;
}

bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= size_t(n);
  }
  return true;
}

// Codes a reply: run-length when that makes it shorter, and for file data also the seven-bit
// packing when that does.
CodedReply Code(const Reply& raw, bool data) {
  CodedReply coded;
  coded.payload = raw;
  Reply scratch(raw.size() * 2 + 8);
  const size_t rle =
      filemgr::HostRunLengthEncode(raw.data(), raw.size(), scratch.data(), scratch.size());
  if (rle > 0 && rle < raw.size()) {
    coded.payload.assign(scratch.begin(), scratch.begin() + long(rle));
    coded.flags |= 0x80;
  }
  if (data) {
    Reply packed(coded.payload.size() * 2 + 8);
    const size_t n = filemgr::SevenBitPack(coded.payload.data(), coded.payload.size(),
                                           packed.data(), packed.size());
    if (n > 0 && n < coded.payload.size()) {
      coded.payload.assign(packed.begin(), packed.begin() + long(n));
      coded.flags |= 0x40;
    }
  }
  return coded;
}

// Part files in `dir` (not below it) left by a host that ended in the middle of an upload.
// One being written holds its lock (a host of its own on the same root may be uploading), so
// only part files no one holds are removed.
void RemoveStaleParts(const std::filesystem::path& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const std::string prefix = kPartPrefix;
  while (const dirent* e = readdir(d)) {
    if (std::string(e->d_name).compare(0, prefix.size(), prefix) != 0) continue;
    const int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dirfd(d), e->d_name, 0);
    }
    close(fd);
  }
  closedir(d);
}

}  // namespace

struct FileService::Impl {
  explicit Impl(const std::map<char, std::filesystem::path>& map) : drives(map) {
    for (const auto& [letter, root] : map) RemoveStaleParts(root);
  }
  ~Impl() {
    CloseSource();
    (void)FinishCreation();
  }

  ServedDrives drives;
  // The matches of the last FmFindFirst, taken whole when it ran, and how far FmFindNext got.
  std::vector<Entry> found;
  size_t next_found = 0;
  bool searching = false;
  int source_fd = -1;  // the file FmOpen opened
  // What replies may carry (SetReplyLimit), and what the last one carried, so that it can be
  // made again shorter: a read from `read_from`, or a find from entry `find_from`.
  size_t reply_limit = kWholeReplyBytes;
  enum class Last : uint8_t { kOther, kRead, kFind } last = Last::kOther;
  off_t read_from = 0;
  size_t read_bytes = 0;
  size_t find_from = 0, find_entries = 0;
  struct Creation {
    int fd = -1;
    std::string part_path, final_path;
    uint16_t time = 0, date = 0;
  } creation;

  void CloseSource() {
    if (source_fd >= 0) close(source_fd);
    source_fd = -1;
  }

  // Closes the file being created, puts it in its place and stamps it. 0 or a DOS code.
  uint8_t FinishCreation() {
    if (creation.fd < 0) return 0;
    Creation c = std::move(creation);
    creation = Creation{};
    uint8_t code = 0;
    if (close(c.fd) != 0) code = DosCodeOf(errno);
    if (code == 0 && rename(c.part_path.c_str(), c.final_path.c_str()) != 0)
      code = DosCodeOf(errno);
    if (code != 0) {
      unlink(c.part_path.c_str());
      return code;
    }
    time_t when = 0;
    if (UnpackTime(c.time, c.date, when)) {
      const struct timespec times[2] = {{when, 0}, {when, 0}};
      utimensat(AT_FDCWD, c.final_path.c_str(), times, 0);
    }
    return 0;
  }

  size_t ReadChunk() const { return std::clamp<size_t>(reply_limit, 1, kReadChunkBytes); }
  size_t EntriesPerReply() const {
    return std::clamp<size_t>(reply_limit / kEntryBytes, 1, kEntriesPerReply);
  }

  // The next entries of the search, and the closing one when they are the last. The matches
  // stay until the next search, so that this reply can be made again from the same entry.
  Reply FindReply() {
    Reply out{0};
    last = Last::kFind;
    find_from = next_found;
    find_entries = 0;
    for (; find_entries < EntriesPerReply() && next_found < found.size(); ++find_entries) {
      PutEntry(out, 0, &found[next_found++]);
    }
    if (next_found == found.size()) {
      PutEntry(out, dos_code::kNoMoreFiles, nullptr);
      searching = false;
    }
    return out;
  }

  Reply FindFirst(const std::string& path, uint8_t mask) {
    searching = false;
    found.clear();
    const Resolved r = drives.Resolve(path, true);
    if (r.error) return FindError(r.error);
    if (r.name.empty()) return FindError(dos_code::kFileNotFound);
    char pattern[11];
    for (char& c : pattern) c = ' ';
    pc::ParseEleven(r.name, pattern);
    pc::Eleven wanted;
    for (size_t i = 0; i < wanted.size(); ++i) wanted[i] = pattern[i];
    std::vector<Entry> entries;
    if (!drives.List(r.drive, r.dir, entries)) return FindError(dos_code::kPathNotFound);
    for (Entry& e : entries) {
      if (e.directory && !(mask & kDirectoryBit)) continue;
      if ((e.attributes & kHiddenBit) && !(mask & kHiddenBit)) continue;
      if (pc::MatchesEleven(wanted, pc::ElevenOf(e.dos_name))) found.push_back(std::move(e));
    }
    if (found.empty()) return FindError(dos_code::kFileNotFound);
    searching = true;
    next_found = 0;
    return FindReply();
  }

  Reply FindNext() { return searching ? FindReply() : FindError(dos_code::kNoMoreFiles); }

  Reply CurDir(uint8_t drive_number) {
    const char drive = drive_number == 0 ? drives.DefaultDrive() : char('A' + drive_number - 1);
    if (drive_number > 26 || !drives.Known(drive)) return Status(dos_code::kInvalidDrive);
    Reply out{0};
    for (char c : drives.CurrentText(drive)) out.push_back(uint8_t(c));
    out.push_back(0);
    return out;
  }

  Reply ChDir(const std::string& path) {
    const Resolved r = drives.Resolve(path, false);
    if (r.error) return Status(r.error);
    if (!r.exists || !r.entry.directory) return Status(dos_code::kPathNotFound);
    std::vector<std::string> dir = r.dir;
    if (!r.name.empty()) dir.push_back(r.entry.host_name);
    return Status(drives.SetCurrent(r.drive, dir) ? 0 : dos_code::kPathNotFound);
  }

  Reply MkDir(const std::string& path) {
    const Resolved r = drives.Resolve(path, false);
    if (r.error) return Status(r.error);
    if (r.name.empty() || r.exists) return Status(dos_code::kAccessDenied);
    if (mkdir(r.host_path.c_str(), 0777) != 0) return Status(DosCodeOf(errno));
    return Status(0);
  }

  Reply Delete(const std::string& path) {
    const Resolved r = drives.Resolve(path, false);
    if (r.error) return Status(r.error);
    if (r.name.empty() || (r.exists && r.entry.directory)) return Status(dos_code::kAccessDenied);
    if (!r.exists) return Status(dos_code::kFileNotFound);
    if (r.entry.attributes & kReadOnlyBit) return Status(dos_code::kAccessDenied);
    if (unlink(r.host_path.c_str()) != 0) return Status(DosCodeOf(errno));
    return Status(0);
  }

  Reply Rename(const std::string& old_path, const std::string& new_path) {
    const Resolved from = drives.Resolve(old_path, false);
    if (from.error) return Status(from.error);
    if (from.name.empty()) return Status(dos_code::kAccessDenied);
    if (!from.exists) return Status(dos_code::kFileNotFound);
    const Resolved to = drives.Resolve(new_path, false);
    if (to.error) return Status(to.error);
    if (to.drive != from.drive) return Status(dos_code::kNotSameDevice);
    if (to.name.empty() || to.exists) return Status(dos_code::kAccessDenied);
    // A directory keeps its place: only its name changes, as in DOS.
    if (from.entry.directory && to.dir != from.dir) return Status(dos_code::kAccessDenied);
    struct stat st {};
    if (lstat(to.host_path.c_str(), &st) == 0) return Status(dos_code::kAccessDenied);
    if (rename(from.host_path.c_str(), to.host_path.c_str()) != 0) return Status(DosCodeOf(errno));
    return Status(0);
  }

  Reply Create(const std::string& path, uint16_t time, uint16_t date) {
    const uint8_t earlier = FinishCreation();
    (void)earlier;  // a creation never closed belongs to an earlier request, already answered
    const Resolved r = drives.Resolve(path, false);
    if (r.error) return Status(r.error);
    if (r.name.empty()) return Status(dos_code::kAccessDenied);
    if (r.exists && (r.entry.directory || (r.entry.attributes & kReadOnlyBit))) {
      return Status(dos_code::kAccessDenied);
    }
    struct stat st {};
    if (!r.exists && lstat(r.host_path.c_str(), &st) == 0) return Status(dos_code::kAccessDenied);
    std::string part = drives.HostPath(r.drive, r.dir);
    if (part.back() != '/') part += '/';
    part += std::string(kPartPrefix) + "XXXXXX";
    const int fd = mkstemp(part.data());
    if (fd < 0) return Status(DosCodeOf(errno));
    flock(fd, LOCK_EX | LOCK_NB);  // held while it is written: see RemoveStaleParts
    fchmod(fd, 0644);              // mkstemp makes it private; the finished file is an ordinary one
    creation = Creation{fd, part, r.host_path, time, date};
    return Status(0);
  }

  Reply Write(const uint8_t* data, size_t available, uint16_t count) {
    if (creation.fd < 0) return Status(dos_code::kInvalidHandle);
    if (count > available) return Status(dos_code::kInvalidData);
    if (!WriteAll(creation.fd, data, count)) return Status(DosCodeOf(errno));
    return Status(0);
  }

  Reply Open(const std::string& path) {
    CloseSource();
    const Resolved r = drives.Resolve(path, false);
    if (r.error) return Status(r.error);
    if (r.name.empty() || (r.exists && r.entry.directory)) return Status(dos_code::kAccessDenied);
    if (!r.exists) return Status(dos_code::kFileNotFound);
    source_fd = open(r.host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source_fd < 0) return Status(DosCodeOf(errno));
    return Status(0);
  }

  Reply Read() {
    if (source_fd < 0) return Status(dos_code::kInvalidHandle);
    const off_t from = lseek(source_fd, 0, SEEK_CUR);
    Reply out(1 + ReadChunk());
    out[0] = 0;
    ssize_t n = 0;
    do {
      n = read(source_fd, out.data() + 1, ReadChunk());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Status(dos_code::kReadFault);
    out.resize(1 + size_t(n));
    if (from >= 0) {
      last = Last::kRead;
      read_from = from;
      read_bytes = size_t(n);
    }
    return out;
  }

  bool Shorter(size_t limit_bytes, CodedReply& reply) {
    reply_limit = limit_bytes;
    switch (last) {
      case Last::kRead:
        if (source_fd < 0 || read_bytes <= ReadChunk()) return false;
        if (lseek(source_fd, read_from, SEEK_SET) != read_from) return false;
        reply = Code(Read(), true);
        return true;
      case Last::kFind:
        if (find_entries <= EntriesPerReply()) return false;
        next_found = find_from;
        searching = true;
        reply = Code(FindReply(), false);
        return true;
      case Last::kOther:
        break;
    }
    return false;
  }

  // The opened file's whole contents into the file being created.
  Reply HostCopy() {
    if (source_fd < 0 || creation.fd < 0) return Status(dos_code::kInvalidHandle);
    uint8_t chunk[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(source_fd, chunk, sizeof chunk, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Status(dos_code::kReadFault);
      if (n == 0) break;
      if (!WriteAll(creation.fd, chunk, size_t(n))) return Status(DosCodeOf(errno));
      at += n;
    }
    return Status(0);
  }

  Reply Close() {
    CloseSource();
    return Status(FinishCreation());
  }

  void End() {
    CloseSource();
    (void)FinishCreation();
    searching = false;
    found.clear();
    last = Last::kOther;
  }
};

FileService::FileService(std::map<char, std::filesystem::path> drives)
    : impl_(std::make_unique<Impl>(drives)) {}

FileService::~FileService() = default;

CodedReply FileService::Handle(const uint8_t* request, size_t length) {
  Impl& s = *impl_;
  s.last = Impl::Last::kOther;  // a read or a find says otherwise
  if (request == nullptr || length < 3) return Code(Status(dos_code::kInvalidFunction), false);
  const uint8_t command = request[0];
  const uint16_t parameter = WordAt(request, 1);
  auto rest = [&] { return Text(request, length, 3, length); };
  auto too_short = [&](size_t needed) { return length < needed; };
  switch (command) {
    case filemgr::kFmFindFirst:
      return Code(s.FindFirst(rest(), uint8_t(parameter & 0xFF)), false);
    case filemgr::kFmFindNext:
      return Code(s.FindNext(), false);
    case filemgr::kFmCurDir:
      return Code(s.CurDir(uint8_t(parameter & 0xFF)), false);
    case filemgr::kFmChDir:
      return Code(s.ChDir(rest()), false);
    case filemgr::kFmMkDir:
      if (too_short(kDeleteBytes)) break;
      return Code(s.MkDir(Text(request, length, 3, kLongPathField)), false);
    case filemgr::kFmDelete:
      if (too_short(kDeleteBytes)) break;
      return Code(s.Delete(Text(request, length, 3, kLongPathField)), false);
    case filemgr::kFmRename:
      if (too_short(kRenameBytes)) break;
      return Code(s.Rename(Text(request, length, 3, kPathField),
                           Text(request, length, 3 + kPathField, kPathField)),
                  false);
    case filemgr::kFmCreate:
      if (too_short(kCreateBytes)) break;
      return Code(
          s.Create(Text(request, length, 3, kPathField), WordAt(request, 67), WordAt(request, 69)),
          false);
    case filemgr::kFmWrite:
      return Code(s.Write(request + 3, length - 3, parameter), false);
    case filemgr::kFmOpen:
      return Code(s.Open(rest()), false);
    case filemgr::kFmRead:
      return Code(s.Read(), true);
    case filemgr::kFmHostCopy:
      return Code(s.HostCopy(), false);
    case filemgr::kFmClose:
      return Code(s.Close(), false);
    case filemgr::kFmEnd:
      s.End();
      return CodedReply{};
    default:
      return Code(Status(dos_code::kInvalidFunction), false);
  }
  return Code(Status(dos_code::kInvalidData), false);
}

void FileService::SetReplyLimit(size_t limit_bytes) {
  impl_->reply_limit = limit_bytes;
}

bool FileService::Shorter(size_t limit_bytes, CodedReply& reply) {
  return impl_->Shorter(limit_bytes, reply);
}

}  // namespace demohost
