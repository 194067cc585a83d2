// A booted PC with the program's windows and menu tables built, for the tests of the menus,
// the field editor, the prompts and the choice bars. Keys go in as scan codes; the BIOS
// keyboard handler turns them into key words.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "app/menu_tables.h"
#include "app/startup.h"
#include "core/program.h"
#include "support/test_machine.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace ui_test {

inline pc::TypedKey Named(pc::KeyName name) {
  pc::TypedKey key;
  key.name = name;
  return key;
}
inline pc::TypedKey Ctrl(pc::KeyName name) {
  pc::TypedKey key = Named(name);
  key.ctrl = true;
  return key;
}
inline pc::TypedKey Alt(char ch) {
  pc::TypedKey key;
  key.ch = ch;
  key.alt = true;
  return key;
}
inline pc::TypedKey Char(char ch) {
  pc::TypedKey key;
  key.ch = ch;
  return key;
}

struct UiFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p_owner = app::NewProgram(t.m);
  core::Program& p = *p_owner;
  int idle_without_keys = 0;

  UiFixture() {
    ui::ExpandAllTemplates(p);
    app::InitMenuTables(p);
    // A test that reads more keys than it typed would wait for ever: after a long wait the
    // watchdog fails the test and types Esc, which ends every reader of keys.
    t.m.idle_hook = [this](pc::Machine& m) {
      const bool buffered = pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyHead) !=
                            pc::PeekWord(m, pc::kBiosDataSegment, pc::kBdaKeyTail);
      if (!m.keyboard.pending.empty() || buffered) {
        idle_without_keys = 0;
        return;
      }
      if (++idle_without_keys < 20000) return;
      idle_without_keys = 0;
      ADD_FAILURE() << "the code under test waited for a key that the test did not type";
      std::vector<uint8_t> codes;
      (void)pc::AppendScanCodes(Named(pc::KeyName::kEscape), codes);
      m.keyboard.pending.insert(m.keyboard.pending.end(), codes.begin(), codes.end());
    };
  }

  // The off-line screen: menu bar, footer and the Phone menu pulled down.
  void ShowDesktop() {
    ui::OpenWindow(p, ui::WindowId::MenuBarWindow);
    ui::OpenWindow(p, ui::WindowId::MenuFooterWindow);
    p.menus.CurrentMenu = 0;
    ui::ToggleMenu(p);
  }

  void Type(std::initializer_list<pc::TypedKey> keys) {
    for (const pc::TypedKey& key : keys) test_support::Type(t.m, key);
  }
  // The key word the BIOS makes of one typed key.
  uint16_t Word(const pc::TypedKey& key) {
    test_support::Type(t.m, key);
    return pc::KeyRead(t.m);
  }
  // Types one key and hands its word to the menu handler; returns what the handler returned.
  bool MenuPress(const pc::TypedKey& key) {
    uint16_t word = Word(key);
    return ui::MenuKey(p, word);
  }
  // True when a typed key is still to be read (scan codes still on their way included).
  bool KeyWaiting() {
    uint16_t key = 0;
    if (pc::KeyTest(t.m, key)) return true;
    for (int turn = 0; turn < 100 && !t.m.keyboard.pending.empty(); ++turn) pc::Idle(t.m);
    return pc::KeyTest(t.m, key);
  }

  size_t Tones() { return t.console().tones.size(); }
  size_t TonesAt(uint32_t frequency_hz) {
    size_t n = 0;
    for (const pc::ToneRecord& tone : t.console().tones) n += tone.frequency_hz == frequency_hz;
    return n;
  }
  std::string Row(int row) { return test_support::ScreenRow(t.m, row); }
  std::string Text(int row, int column, int width) {
    return Row(row).substr(size_t(column), size_t(width));
  }
  uint8_t Attr(int row, int column) { return test_support::AttrAt(t.m, row, column); }
};

}  // namespace ui_test
