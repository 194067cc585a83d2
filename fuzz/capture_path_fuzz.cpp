// Fuzz target: the capture file's name from the input, either typed into the capture dialog's
// Filename field or left in the settings as a damaged KVW.CNF would (any bytes), then the
// dialog's start key and a run of captured bytes through the 2,048-byte appends. Nothing may
// be made outside the start drive's root (nor in the process's own directory), no directory is
// made at all, a capture that ran to its end holds exactly the bytes captured, the buffer's
// fill stays within it, and the name stays inside its field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/menu_tables.h"
#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "fuzz_machine.h"
#include "terminal/capture.h"
#include "ui/screen.h"

namespace {

constexpr size_t kMaxInputBytes = 4096;
constexpr size_t kNameBytes = terminal::kCaptureNameBytes;
constexpr char kOldFile[] = "OLD.CAP";  // a file already there, for Append
constexpr size_t kOldBytes = 100;

std::vector<uint8_t> HostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

pc::TypedKey Char(char ch) {
  pc::TypedKey key;
  key.ch = ch;
  return key;
}

// The names in the process's own directory, apart from what the fuzzer itself leaves there: a
// relative Linux path that escaped the drive would land here.
std::set<std::string> OwnDirectory() {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = entry.path().filename().string();
    bool fuzzer_own = false;
    for (const char* prefix : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-"}) {
      fuzzer_own = fuzzer_own || name.rfind(prefix, 0) == 0;
    }
    if (!fuzzer_own) names.insert(name);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::WorkDirectory work("capture");
  static const std::set<std::string> own = OwnDirectory();
  if (size < 3 || size > kMaxInputBytes) return 0;
  const uint8_t mode = data[0];
  const size_t name_bytes = std::min<size_t>(data[1] % (kNameBytes + 1), size - 3);
  const uint8_t* name = data + 3;
  const uint8_t start_key = data[2];
  const uint8_t* captured = name + name_bytes;
  const size_t captured_bytes = size - 3 - name_bytes;

  work.Reset();
  const std::vector<uint8_t> old(kOldBytes, 0x4F);
  work.Write(kOldFile, old.data(), old.size());

  std::unique_ptr<pc::Machine> m = fuzz::BootOn(work.root);
  fuzz::Check(m != nullptr, "the PC boots");
  std::unique_ptr<core::Program> p_owner = app::NewProgram(*m);
  core::Program& p = *p_owner;
  ui::ExpandAllTemplates(p);
  app::InitMenuTables(p);
  char* field = core::ConfigText(p, core::config_field::kCaptureName);

  fuzz::KeyScript script;
  const bool typed = (mode & 1) != 0;
  if (typed) {
    // Filename, the name's printable characters, Enter.
    script.keys.push_back(Char('F'));
    for (size_t i = 0; i < name_bytes; ++i) {
      const char ch = char(name[i] & 0x7F);
      if (ch >= 0x20 && ch < 0x7F) script.keys.push_back(Char(ch));
    }
    pc::TypedKey enter;
    enter.name = pc::KeyName::kEnter;
    script.keys.push_back(enter);
  } else {
    std::memset(field, 0, kNameBytes);
    std::memcpy(field, name, name_bytes);  // a full field has no terminator
  }
  constexpr char kStartKeys[] = {'C', 'A', 'O'};
  script.keys.push_back(Char(kStartKeys[start_key % 3]));
  m->idle_hook = [&script](pc::Machine& machine) { script.OnIdle(machine); };

  (void)terminal::CaptureFile(p);
  fuzz::Check(field[kNameBytes - 1] == 0, "the name ends inside its field");
  const bool started = p.terminal.CaptureOn != 0;
  size_t added = 0;
  if (started) {
    for (; added < captured_bytes * (1 + (mode >> 6)) && p.terminal.CaptureOn != 0; ++added) {
      terminal::AddCaptureByte(p, captured[added % captured_bytes]);
      fuzz::Check(p.terminal.CaptureFill < terminal::kTransferBufferBytes, "CaptureFill in range");
    }
  }
  const bool ran_to_end = started && p.terminal.CaptureOn != 0;
  terminal::CloseCapture(p);
  fuzz::Check(p.terminal.CaptureOn == 0 && p.terminal.CaptureFill == 0, "capture closed");

  fuzz::Check(work.OnlyRootInParent(), "nothing is made beside the start drive's root");
  fuzz::Check(OwnDirectory() == own, "nothing is made in the process's own directory");
  const auto files = fuzz::Listing(work.root);
  fuzz::Check(files.size() <= 2, "at most the capture file is made");
  for (const auto& [path, file_size] : files) {
    fuzz::Check(file_size >= 0, "no directory is made");
    fuzz::Check(path.find('/') == std::string::npos, "files only in the root");
  }
  if (ran_to_end) {
    std::vector<uint8_t> want;
    for (size_t i = 0; i < added; ++i) want.push_back(captured[i % captured_bytes]);
    const std::vector<uint8_t> old_now = HostFile(work.root + "/" + kOldFile);
    const bool appended_to_old = old_now.size() == kOldBytes + added &&
                                 std::equal(want.begin(), want.end(), old_now.begin() + kOldBytes);
    // Appended to the old file, or the whole of a file made (or made empty) for it.
    bool found = appended_to_old;
    for (const auto& [path, file_size] : files)
      found = found || HostFile(work.root + "/" + path) == want;
    fuzz::Check(found, "a capture that ran to its end holds exactly what was captured");
  }
  return 0;
}
