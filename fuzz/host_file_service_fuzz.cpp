// Fuzz target: the demo host's file service answering a caller made of the input. The input is
// a script of steps: a raw request; a request of one of the fourteen commands with a path from
// a list of likely ones (inside the root, through its links, up and out of it, other drives,
// patterns) followed by bytes of the input; a new reply limit; or the last reply made again
// shorter. Drive C: is a served root with a few files, a read-only one, a directory and links
// that point out of it; beside the root is a directory of files it must never reach. Every
// answer must be one the remote can take (a non-empty payload within its 2,048-byte block,
// decoding within its 2,048-byte buffer, a known status, whole 23-byte entries for a find, no
// more file bytes than the limit); no answer may carry the outside file's contents; at the end
// nothing but the root and the outside directory is beside the root, the outside directory is
// as it was, and no part file is left in the root once the service has gone.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "filemgr/fm_commands.h"
#include "filemgr/payload_codings.h"
#include "fuzz_machine.h"
#include "host/file_service.h"
#include "host/served_drives.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxInputBytes = 4096;
constexpr size_t kRemoteBlockBytes = 2048;  // the remote's BlockBuffer and reply buffers
constexpr size_t kEntryBytes = 23;
constexpr char kMarker[] = "KVW-OUTSIDE-MARKER";

constexpr uint8_t kCommands[] = {filemgr::kFmCreate,    filemgr::kFmOpen,     filemgr::kFmClose,
                                 filemgr::kFmDelete,    filemgr::kFmRename,   filemgr::kFmRead,
                                 filemgr::kFmCurDir,    filemgr::kFmChDir,    filemgr::kFmMkDir,
                                 filemgr::kFmFindFirst, filemgr::kFmFindNext, filemgr::kFmHostCopy,
                                 filemgr::kFmWrite,     filemgr::kFmEnd};

const char* const kPaths[] = {
    "C:\\",
    "C:\\FILE.TXT",
    "C:\\SUB\\",
    "C:\\SUB\\INNER.DAT",
    "C:\\NEW.TXT",
    "C:\\*.*",
    "C:\\SUB\\*.*",
    "C:\\..\\OUTSIDE\\SECRET.TXT",
    "C:\\LINKOUT\\SECRET.TXT",
    "C:\\SECRET.LNK",
    "C:\\LINKOUT\\*.*",
    "D:\\",
    "C:",
    "C:\\RO.TXT",
    "C:\\SUB\\..\\..\\",
    "C:\\SUB\\NEWDIR",
    "C:\\SUB\\NEWDIR\\A.B",
    "C:\\..",
    "C:\\LINKOUT",
    "C:\\????????.???",
};

constexpr uint8_t kKnownStatus[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0D,
                                    0x0F, 0x11, 0x12, 0x1D, 0x1E, 0x1F, 0x27};

bool Known(uint8_t status) {
  return std::find(std::begin(kKnownStatus), std::end(kKnownStatus), status) !=
         std::end(kKnownStatus);
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::vector<uint8_t> Bytes(size_t n) {
    n = std::min(n, size - at);
    std::vector<uint8_t> out(data + at, data + at + n);
    at += n;
    return out;
  }
};

void PutPath(std::vector<uint8_t>& r, Input& in, size_t field) {
  const std::string base = kPaths[in.Byte() % std::size(kPaths)];
  std::vector<uint8_t> path(base.begin(), base.end());
  const std::vector<uint8_t> tail = in.Bytes(in.Byte() % 16);
  path.insert(path.end(), tail.begin(), tail.end());
  if (field == 0) {  // ASCIIZ
    r.insert(r.end(), path.begin(), path.end());
    r.push_back(0);
    return;
  }
  for (size_t i = 0; i < field; ++i) r.push_back(i < path.size() && i + 1 < field ? path[i] : 0);
}

// A request of a known command: its parameter word from the input, its operands shaped as the
// remote shapes them, a path from the list with bytes of the input after it.
std::vector<uint8_t> Shaped(Input& in, uint8_t command) {
  std::vector<uint8_t> r{command, in.Byte(), in.Byte()};
  switch (command) {
    case filemgr::kFmCreate:
      PutPath(r, in, filemgr::kPathFieldBytes);
      for (int i = 0; i < 10; ++i) r.push_back(in.Byte());
      break;
    case filemgr::kFmRename:
      PutPath(r, in, filemgr::kPathFieldBytes);
      PutPath(r, in, filemgr::kPathFieldBytes);
      break;
    case filemgr::kFmDelete:
    case filemgr::kFmMkDir:
      PutPath(r, in, filemgr::kLongPathFieldBytes);
      break;
    case filemgr::kFmOpen:
    case filemgr::kFmChDir:
    case filemgr::kFmFindFirst:
      PutPath(r, in, 0);
      break;
    case filemgr::kFmWrite: {
      const std::vector<uint8_t> data = in.Bytes(size_t(r[1]) | (size_t(r[2] & 1) << 8));
      r.insert(r.end(), data.begin(), data.end());
      break;
    }
    default:
      break;
  }
  return r;
}

// The reply decoded as the remote decodes it, checked; its bytes.
std::vector<uint8_t> Checked(const demohost::CodedReply& reply) {
  fuzz::Check((reply.flags & 0x3F) == 0, "only the two coding bits are set");
  fuzz::Check(!reply.payload.empty() && reply.payload.size() <= kRemoteBlockBytes,
              "a reply fits the remote's block");
  std::vector<uint8_t> decoded(kRemoteBlockBytes);
  size_t n = 0;
  fuzz::Check(filemgr::DecodePayload(reply.flags, reply.payload.data(), reply.payload.size(),
                                     decoded.data(), decoded.size(), n),
              "a reply decodes within the remote's buffer");
  decoded.resize(n);
  fuzz::Check(!decoded.empty() && Known(decoded[0]), "a reply starts with a known status");
  const std::string text(decoded.begin(), decoded.end());
  fuzz::Check(text.find(kMarker) == std::string::npos, "nothing from outside the root is read");
  return decoded;
}

void CheckFind(const std::vector<uint8_t>& d, size_t most_entries) {
  fuzz::Check((d.size() - 1) % kEntryBytes == 0 && d.size() > 1,
              "a find reply holds whole entries, at least one");
  const size_t entries = (d.size() - 1) / kEntryBytes;
  fuzz::Check(entries <= most_entries + 1, "no more entries than the limit and the closing one");
  for (size_t e = 0; e < entries; ++e) {
    const uint8_t* entry = d.data() + 1 + e * kEntryBytes;
    fuzz::Check(Known(entry[0]), "each entry has a known status");
    const uint8_t* name = entry + 10;
    fuzz::Check(std::memchr(name, 0, 13) != nullptr, "a name ends within its field");
    for (size_t i = 0; i < 13 && name[i] != 0; ++i) {
      fuzz::Check(name[i] != '\\' && name[i] != '/', "a name is no path");
    }
  }
}

size_t EntriesFor(size_t limit) {
  return std::clamp<size_t>(limit / kEntryBytes, 1, 32);
}
size_t ReadFor(size_t limit) {
  return std::clamp<size_t>(limit, 1, 1024);
}

// The root's seed files, the links out of it, and the directory beside it.
void Seed(const fuzz::WorkDirectory& work) {
  const fs::path root = work.root, outside = fs::path(work.parent) / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "SECRET.TXT") << kMarker << " do not read\n";
  fs::create_directories(root / "SUB");
  std::ofstream(root / "FILE.TXT") << "a file of the served drive\r\n";
  std::ofstream(root / "SUB" / "INNER.DAT", std::ios::binary) << std::string(3000, '\x1B');
  std::ofstream(root / "RO.TXT") << "read only";
  chmod((root / "RO.TXT").c_str(), 0444);
  std::ofstream(root / "Long Name.text") << "aliased";
  fs::create_directory_symlink("../outside", root / "LINKOUT");
  fs::create_symlink("../outside/SECRET.TXT", root / "SECRET.LNK");
}

// No file of this process may grow past `bytes`; a write that would stops short, as on a full
// disk (the signal for it ignored).
bool LimitFileSize(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = std::min(limit.rlim_max, bytes);
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool HasPartFile(const std::string& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->path().filename().string().rfind(demohost::kPartPrefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::WorkDirectory work("hostfiles");
  // Host copies of host copies double a file each time: no file may pass 1 MB (a full disk,
  // which the service must answer as one).
  static const bool limited = LimitFileSize(1 << 20);
  (void)limited;
  if (size > kMaxInputBytes) return 0;
  work.Reset();
  Seed(work);
  const std::string outside = work.parent + "/outside";
  const auto outside_before = fuzz::Listing(outside);
  {
    demohost::FileService service({{'C', fs::path(work.root)}});
    Input in{data, size};
    size_t limit = 1024;
    for (int step = 0; step < 96 && in.more(); ++step) {
      const uint8_t kind = in.Byte();
      switch (kind & 3) {
        case 0: {  // a raw request
          const std::vector<uint8_t> r = in.Bytes(in.Byte());
          const demohost::CodedReply reply = service.Handle(r.data(), r.size());
          if (r.size() >= 3 && r[0] == filemgr::kFmEnd) {
            fuzz::Check(reply.payload.empty(), "FmEnd is never answered");
          } else {
            (void)Checked(reply);
          }
          break;
        }
        case 1: {  // a request shaped as the remote shapes it
          const uint8_t command = kCommands[(kind >> 2) % std::size(kCommands)];
          const std::vector<uint8_t> r = Shaped(in, command);
          const demohost::CodedReply reply = service.Handle(r.data(), r.size());
          if (command == filemgr::kFmEnd) {
            fuzz::Check(reply.payload.empty(), "FmEnd is never answered");
            break;
          }
          const std::vector<uint8_t> d = Checked(reply);
          if (command == filemgr::kFmFindFirst || command == filemgr::kFmFindNext) {
            CheckFind(d, EntriesFor(limit));
          } else if (command == filemgr::kFmRead) {
            fuzz::Check(d.size() <= 1 + ReadFor(limit), "a read within the limit");
          } else if (command != filemgr::kFmCurDir) {
            fuzz::Check(d.size() == 1, "a status alone");
          } else {
            fuzz::Check(d.size() == 1 || (d.back() == 0 && d.size() <= 1 + 128),
                        "a current directory as ASCIIZ");
          }
          break;
        }
        case 2:
          limit = size_t(in.Byte()) * 8;
          service.SetReplyLimit(limit);
          break;
        case 3: {
          limit = size_t(in.Byte()) * 4;
          demohost::CodedReply reply;
          if (service.Shorter(limit, reply)) {
            const std::vector<uint8_t> d = Checked(reply);
            if (d.size() > 1 + ReadFor(limit)) CheckFind(d, EntriesFor(limit));
          }
          break;
        }
      }
    }
  }
  std::error_code ec;
  size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(work.parent, ec)) {
    const std::string name = entry.path().filename().string();
    fuzz::Check(name == "c" || name == "outside", "nothing is made beside the root");
    ++beside;
  }
  fuzz::Check(!ec && beside == 2, "the root and the outside directory are still there");
  fuzz::Check(fuzz::Listing(outside) == outside_before, "nothing outside the root changes");
  std::ifstream secret(outside + "/SECRET.TXT");
  std::string line;
  fuzz::Check(std::getline(secret, line) && line == std::string(kMarker) + " do not read",
              "the outside file is as it was");
  fuzz::Check(!HasPartFile(work.root), "no part file is left once the service has gone");
  return 0;
}
