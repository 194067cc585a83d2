// A booted PC with the program's windows and menus built, and a key script for the viewer:
// each time the program waits with no key left, the screen is kept as a snapshot and the next
// key of the script is typed. So snapshot k is the screen after the first k keys.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/menu_tables.h"
#include "app/startup.h"
#include "aux/viewer.h"
#include "core/program.h"
#include "support/test_machine.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace aux_test {

inline pc::TypedKey Key(pc::KeyName name) {
  pc::TypedKey key;
  key.name = name;
  return key;
}

struct Snapshot {
  std::vector<uint8_t> cells;  // 4000 bytes of video memory
  std::string Row(int row) const {
    std::string text;
    for (int column = 0; column < 80; ++column)
      text += char(cells[size_t((row * 80 + column) * 2)]);
    return text;
  }
  // The text of a row inside the viewer: columns 2-78, trailing blanks removed.
  std::string Text(int row) const {
    std::string text = Row(row).substr(2, 77);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  uint8_t Attr(int row, int column) const { return cells[size_t((row * 80 + column) * 2 + 1)]; }
};

struct ViewerFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p_owner = app::NewProgram(t.m);
  core::Program& p = *p_owner;
  std::vector<pc::TypedKey> script;
  size_t next_key = 0;
  std::vector<Snapshot> shots;

  // `before_expansion` runs before the window templates are built (the help loader's place).
  explicit ViewerFixture(const std::function<void(ViewerFixture&)>& before_expansion = nullptr) {
    if (before_expansion) before_expansion(*this);
    ui::ExpandAllTemplates(p);
    app::InitMenuTables(p);
    t.m.idle_hook = [this](pc::Machine& m) {
      const bool buffered = pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyHead) !=
                            pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyTail);
      if (!m.keyboard.pending.empty() || buffered) return;
      Snap();
      if (next_key < script.size()) {
        test_support::Type(m, script[next_key++]);
        return;
      }
      ADD_FAILURE() << "the viewer waited for a key after the script ended";
      test_support::Type(m, Key(pc::KeyName::kEscape));
    };
  }

  Snapshot Screen() {
    Snapshot s;
    const uint8_t* cells = pc::MemoryAt(t.m, pc::kColourVideoSegment, 0, 4000);
    s.cells.assign(cells, cells + 4000);
    return s;
  }
  void Snap() { shots.push_back(Screen()); }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(t.dir) / name, std::ios::binary);
    out << bytes;
  }

  // Types the name and Enter at the prompt, then `keys` in the viewer. Returns the snapshots:
  // [0] is the prompt, [1] the first page, then one after each key.
  const std::vector<Snapshot>& View(const std::string& name, std::vector<pc::TypedKey> keys) {
    script.clear();
    for (char ch : name) {
      pc::TypedKey key;
      key.ch = ch;
      script.push_back(key);
    }
    script.push_back(Key(pc::KeyName::kEnter));
    shots.clear();
    script.insert(script.end(), keys.begin(), keys.end());
    next_key = 0;
    (void)aux::ViewFile(p);
    // The typing of the name leaves one snapshot per character: keep the last at the prompt.
    shots.erase(shots.begin(), shots.begin() + long(name.size()));
    return shots;
  }
};

}  // namespace aux_test
