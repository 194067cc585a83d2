// What DOS keeps between calls: drives, current directories, open handles, the find state,
// the memory arena and the program's PSP. Plain records only; the DOS files act on them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pc {

constexpr int kDosDriveCount = 26;   // A: to Z:
constexpr int kDosHandleCount = 20;  // as many as a program's handle table holds
constexpr int kDosSearchSlots = 16;  // find first/next searches kept at once
constexpr int kDosArenaBlocks = 64;  // memory blocks the arena can hold
constexpr int kDosDtaBytes = 43;     // the find data of functions 4Eh/4Fh

// A drive letter and the Linux directory behind it.
struct DosDrive {
  bool mapped = false;
  std::string root;                  // absolute, symbolic links resolved
  std::vector<std::string> current;  // Linux names of the current directory below the root
};

// Consecutive writes to a file are gathered, as DOS gathers them in its buffers, and passed to
// Linux in pieces of up to this many bytes (dos_gather.cpp).
constexpr size_t kDosGatherBytes = 32768;

// The Linux file behind a DOS handle, with the writes gathered for it. It is closed when its
// owner goes away, so that no test and no exit leaks an open file or loses a write; what was
// gathered is passed on first.
class HostFile {
 public:
  HostFile() = default;
  explicit HostFile(int fd) : fd_(fd) {}
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile() { (void)Close(); }

  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  // Passes on what is gathered and closes; 0, or the DOS error for writes Linux would not take.
  uint16_t Close();

  // Bytes written and not yet passed to Linux; they belong at the file pointer.
  std::vector<uint8_t> gathered;
  uint64_t reserved_end = 0;  // disk space is reserved up to this offset; 0 when none is
  bool gathers = true;  // false once the file's system would not reserve space, or after a seek
  bool lost_writes = false;  // gathered bytes that Linux would not take: reported, then refused

 private:
  int fd_ = -1;
};

enum class DosHandleKind : uint8_t { kClosed, kConsole, kNull, kFile };

struct DosHandle {
  DosHandleKind kind = DosHandleKind::kClosed;
  uint8_t access = 0;  // 0 read, 1 write, 2 both
  HostFile file;
  uint64_t device = 0, inode = 0;  // which Linux file it is, to know another handle on it
};

// One directory entry as DOS shows it.
struct DosEntry {
  std::string host_name;  // the Linux name ("." and ".." for those two)
  std::string dos_name;   // "NAME.EXT", upper case, or an alias NAME~1.EXT
  bool directory = false;
  uint8_t attributes = 0;  // 01h read-only, 02h hidden, 10h directory, 20h archive
  uint16_t time = 0;       // packed DOS time and date of the last change
  uint16_t date = 0;
  uint32_t size_bytes = 0;
};

// A search begun by find first: the matching entries as they were then, and how far find next
// has got. The transfer area names the slot and its generation.
struct DosSearch {
  bool in_use = false;
  uint32_t generation = 0;
  uint64_t last_used = 0;  // for handing out the slot unused longest
  std::vector<DosEntry> entries;
};

// A memory block of the arena: `segment` is its first paragraph after the one-paragraph header
// that DOS keeps in front of every block.
struct DosArenaBlock {
  uint16_t segment = 0;
  uint16_t paragraphs = 0;
  uint16_t owner = 0;  // 0 = free, else the PSP segment of the owner
};

struct DosState {
  uint16_t psp_segment = 0;
  uint16_t environment_segment = 0;
  uint8_t current_drive = 2;  // C:
  std::array<DosDrive, kDosDriveCount> drives{};
  std::array<DosHandle, kDosHandleCount> handles{};
  uint8_t* dta = nullptr;  // the transfer area; the PSP's 80h until the program sets one
  std::array<DosSearch, kDosSearchSlots> searches{};
  uint32_t search_generation = 0;
  uint64_t search_clock = 0;
  std::array<DosArenaBlock, kDosArenaBlocks> arena{};
  int arena_blocks = 0;
  // Short names handed out to Linux names that do not fit 8.3, per Linux directory, so that a
  // name stays the same while files beside it come and go.
  std::map<std::string, std::map<std::string, std::string>> aliases;
  uint16_t child_return = 0;  // function 4Dh: AH how the last child ended, AL its code
};

}  // namespace pc
