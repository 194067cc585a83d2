// What the fuzz targets of the program's file readers share: a work directory that is drive C:
// of a freshly booted headless PC on the virtual clock, inside a parent directory of its own
// (so that a path that got out of the drive's root would leave a trace next to it), keys typed
// from the input, and a record of every file under a directory. Not compiled on its own: the
// build makes a target of each fuzz/*.cpp.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "pc/headless_console.h"
#include "pc/keys.h"
#include "pc/machine.h"

namespace fuzz {

namespace fs = std::filesystem;

inline void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// <temp>/kvw-fuzz-NAME-XXXXXX/c, made once per process and removed at its end; `Reset` empties
// it for each run.
struct WorkDirectory {
  std::string parent;
  std::string root;

  explicit WorkDirectory(const char* name) {
    std::string pattern =
        (fs::temp_directory_path() / ("kvw-fuzz-" + std::string(name) + "-XXXXXX")).string();
    Check(mkdtemp(pattern.data()) != nullptr, "a temporary directory");
    parent = pattern;
    root = parent + "/c";
  }

  ~WorkDirectory() {
    std::error_code ignored;
    fs::remove_all(parent, ignored);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  void Reset() const {
    std::error_code ignored;
    fs::remove_all(parent, ignored);
    fs::create_directories(root);
  }

  void Write(const std::string& name, const uint8_t* data, size_t size) const {
    std::ofstream out(root + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }

  // Nothing was made beside the drive's root.
  bool OnlyRootInParent() const {
    std::error_code ec;
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
      if (entry.path() != fs::path(root)) return false;
      ++entries;
    }
    return !ec && entries == 1;
  }
};

// Every file and directory under `dir`, by its path relative to it, with its size (-1 for a
// directory).
inline std::map<std::string, int64_t> Listing(const std::string& dir) {
  std::map<std::string, int64_t> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(dir);
    std::error_code size_ec;
    files[relative.string()] =
        it->is_directory(size_ec) ? -1 : int64_t(fs::file_size(it->path(), size_ec));
  }
  return files;
}

// A PC whose drive C: is `root`, on the virtual clock (a wait that never ends throws once a
// day of machine time has gone by), with a headless console. Null when it does not boot.
inline std::unique_ptr<pc::Machine> BootOn(const std::string& root) {
  auto m = std::make_unique<pc::Machine>();
  m->clock.is_virtual = true;
  m->virtual_limit_clocks = uint64_t(24) * 3600 * pc::kPitHz;
  m->options.drives.emplace_back('C', root);
  m->console = std::make_unique<pc::HeadlessConsole>();
  std::string error;
  if (!pc::Boot(*m, error)) return nullptr;
  return m;
}

// Keys typed one at a time, each when the program waits with nothing left to read; Esc once
// the script has run out, so that every reader of keys ends.
struct KeyScript {
  std::vector<pc::TypedKey> keys;
  size_t next = 0;
  size_t escapes = 0;  // Esc typed after the script ran out

  void OnIdle(pc::Machine& m) {
    const bool buffered = pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyHead) !=
                          pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyTail);
    if (!m.keyboard.pending.empty() || buffered) return;
    pc::TypedKey key;
    if (next < keys.size()) {
      key = keys[next++];
    } else {
      key.name = pc::KeyName::kEscape;
      ++escapes;
      Check(escapes < 1000, "the program ends its dialogs on Esc");
    }
    std::vector<uint8_t> codes;
    if (pc::AppendScanCodes(key, codes)) {
      m.keyboard.pending.insert(m.keyboard.pending.end(), codes.begin(), codes.end());
    }
  }
};

}  // namespace fuzz
