// A booted PC with the program's windows and menus for the directory dialog. Keys are typed in
// steps: each step's keys go in when the dialog has waited a while with nothing left to read
// (longer than any tone or tick delay lasts, so it is waiting for a key), and the screen at
// that moment is kept, so a test can look at every state it passed through.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/menu_tables.h"
#include "app/startup.h"
#include "call_dat_bytes.h"
#include "core/program.h"
#include "directory/directory_dialog.h"
#include "support/test_machine.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace directory_test {

using KeyList = std::vector<pc::TypedKey>;

// Texts are typed character by character; names are single keys.
inline KeyList Keys(std::initializer_list<std::variant<const char*, pc::KeyName>> parts) {
  KeyList keys;
  for (const auto& part : parts) {
    if (const auto* name = std::get_if<pc::KeyName>(&part)) {
      pc::TypedKey key;
      key.name = *name;
      keys.push_back(key);
      continue;
    }
    for (const char* ch = std::get<const char*>(part); *ch != 0; ++ch) {
      pc::TypedKey key;
      key.ch = *ch;
      keys.push_back(key);
    }
  }
  return keys;
}
inline KeyList Repeat(pc::KeyName name, int times) {
  KeyList keys(static_cast<size_t>(times));
  for (pc::TypedKey& key : keys) key.name = name;
  return keys;
}
inline KeyList operator+(KeyList a, const KeyList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr pc::KeyName kEnter = pc::KeyName::kEnter, kEsc = pc::KeyName::kEscape,
                      kUp = pc::KeyName::kUp, kDown = pc::KeyName::kDown;

struct Screen {
  std::array<std::string, 25> rows;
  std::array<std::array<uint8_t, 80>, 25> attrs{};
  std::string Text(int row, int column, int width) const {
    return rows[size_t(row)].substr(size_t(column), size_t(width));
  }
  uint8_t Attr(int row, int column) const { return attrs[size_t(row)][size_t(column)]; }
  // The list row that carries the highlight, or -1.
  int HighlightedRow() const {
    for (int row = 0; row < 14; ++row) {
      if (Attr(7 + row, 2) == 0x70 && Attr(7 + row, 77) == 0x70) return row;
    }
    return -1;
  }
};

struct DialogFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p_owner = app::NewProgram(t.m);
  core::Program& p = *p_owner;
  std::deque<KeyList> steps;
  std::vector<Screen> pauses;  // pauses[i]: the screen when step i's keys went in
  int idle_without_keys = 0;
  static constexpr int kSettleIdles = 100;  // ticks: far beyond the longest tone or delay
  static constexpr int kGiveUpIdles = 20000;

  DialogFixture() { Prepare(p); }

  // A program over the same PC: what a restart of the program sees.
  void Prepare(core::Program& program) {
    ui::ExpandAllTemplates(program);
    app::InitMenuTables(program);
    std::strcpy(program.start.StartDir.data(), "C:\\");
    t.m.idle_hook = [this](pc::Machine& m) { OnIdle(m); };
  }

  void Then(const KeyList& keys) { steps.push_back(keys); }
  bool Run(const char* start_name = nullptr) { return directory::DirectoryDialog(p, start_name); }

  std::string Path() const { return t.dir + "/CALL.DAT"; }
  Bytes File() const { return ReadFile(Path()); }

  Screen Now() {
    Screen s;
    for (int row = 0; row < 25; ++row) {
      s.rows[size_t(row)] = test_support::ScreenRow(t.m, row);
      for (int column = 0; column < 80; ++column)
        s.attrs[size_t(row)][size_t(column)] = test_support::AttrAt(t.m, row, column);
    }
    return s;
  }
  size_t TonesAt(uint32_t frequency_hz) {
    size_t n = 0;
    for (const pc::ToneRecord& tone : t.console().tones) n += tone.frequency_hz == frequency_hz;
    return n;
  }

 private:
  bool InputEmpty(pc::Machine& m) {
    return m.keyboard.pending.empty() && pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyHead) ==
                                             pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyTail);
  }
  void OnIdle(pc::Machine& m) {
    if (!InputEmpty(m)) {
      idle_without_keys = 0;
      return;
    }
    ++idle_without_keys;
    if (!steps.empty() && idle_without_keys >= kSettleIdles) {
      pauses.push_back(Now());
      for (const pc::TypedKey& key : steps.front()) test_support::Type(m, key);
      steps.pop_front();
      idle_without_keys = 0;
      return;
    }
    // A dialog that waits for a key the test did not type would wait for ever: after a long
    // wait the test fails and Esc is typed, which ends every reader of keys in the dialog.
    if (idle_without_keys < kGiveUpIdles) return;
    idle_without_keys = 0;
    ADD_FAILURE() << "the dialog waited for a key that the test did not type";
    pc::TypedKey esc;
    esc.name = kEsc;
    test_support::Type(m, esc);
  }
};

}  // namespace directory_test
