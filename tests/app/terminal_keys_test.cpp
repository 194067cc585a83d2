// The keys of a terminal call without an ASCII code, on a cable: the cursor and function keys
// reach the board as a PC ANSI terminal sends them, while the keys terminal mode keeps for
// itself (and every key with a pull-down open) send nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/startup.h"
#include "core/program.h"
#include "support/test_machine.h"
#include "terminal/terminal_display.h"
#include "ui/desktop.h"

namespace {

using pc::KeyName;
using pc::TypedKey;

struct Board : pc::Peer {
  std::string received;
  void Receive(pc::Machine&, uint8_t byte) override { received += char(byte); }
  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine&) override {}
};

struct Row {
  const char* what;
  std::vector<TypedKey> keys;
  std::string sent;
};

TEST(TerminalKeys, CursorAndFunctionKeysGoOutAsAnsiSequences) {
  const TypedKey alt_p{KeyName::kNone, 'p', false, false, true};
  const std::vector<Row> rows = {
      {"Up", {{KeyName::kUp}}, "\x1b[A"},
      {"Down", {{KeyName::kDown}}, "\x1b[B"},
      {"Right", {{KeyName::kRight}}, "\x1b[C"},
      {"Left", {{KeyName::kLeft}}, "\x1b[D"},
      {"Home", {{KeyName::kHome}}, "\x1b[H"},
      {"End", {{KeyName::kEnd}}, "\x1b[K"},
      {"Ins", {{KeyName::kInsert}}, "\x1b[@"},
      {"Del", {{KeyName::kDelete}}, "\x7f"},
      {"F2", {{KeyName::kF2}}, "\x1bOQ"},
      {"F3", {{KeyName::kF3}}, "\x1bOR"},
      {"F4", {{KeyName::kF4}}, "\x1bOS"},
      {"F5", {{KeyName::kF5}}, "\x1b[15~"},
      {"F6", {{KeyName::kF6}}, "\x1b[17~"},
      {"F7", {{KeyName::kF7}}, "\x1b[18~"},
      {"F8", {{KeyName::kF8}}, "\x1b[19~"},
      {"F9", {{KeyName::kF9}}, "\x1b[20~"},
      {"F11", {{KeyName::kF11}}, "\x1b[23~"},
      {"F12", {{KeyName::kF12}}, "\x1b[24~"},
      {"Enter, Backspace and Esc keep their ASCII codes",
       {{KeyName::kEnter}, {KeyName::kBackspace}, {KeyName::kEscape}},
       "\r\b\x1b"},
      {"Shift-Up: a grey arrow stays an arrow with Shift", {{KeyName::kUp, 0, true}}, "\x1b[A"},
      {"Ctrl-Left and Shift-F2 send nothing",
       {{KeyName::kLeft, 0, false, true}, {KeyName::kF2, 0, true}},
       ""},
      {"F10 stays the terminal's own: consumed, nothing sent", {{KeyName::kF10}}, ""},
      {"F1 stays Disconnect: declined with n, nothing sent",
       {{KeyName::kF1}, {KeyName::kNone, 'n'}},
       ""},
      {"with the Phone menu open the arrows move in it; Esc puts it away",
       {alt_p, {KeyName::kDown}, {KeyName::kUp}, {KeyName::kEscape}},
       ""},
  };

  test_support::TestPc t;
  auto p = app::NewProgram(t.m);
  Board board;
  pc::AttachPeer(t.m, 0, &board);
  app::StartUp(*p);
  ASSERT_EQ(p->call.DirectConnect, 1);
  pc::PeerSetStatus(t.m, 0, true, true, true, false);
  for (int i = 0; i < 3; ++i) pc::Idle(t.m);
  // What the connect step of a terminal call leaves.
  ui::HideFrame(*p);
  p->call.OnLine = 0xFF;
  p->call.TerminalMode = 0xFF;
  ui::ClearDesktop(*p);
  ui::ShowFrame(*p, false);
  terminal::TermConnect(*p);

  // Each row's keys, then 'x' as a marker: what the board hears between two markers is the
  // row's. The next row is typed once the marker is in; after the last the cable goes.
  size_t next = 0, markers = 0;
  bool dropped = false;
  t.m.idle_hook = [&](pc::Machine& m) {
    const size_t seen = size_t(std::count(board.received.begin(), board.received.end(), 'x'));
    if (!dropped && seen == markers && m.keyboard.pending.empty()) {
      if (next < rows.size()) {
        for (const TypedKey& key : rows[next].keys) test_support::Type(m, key);
        test_support::TypeText(m, "x");
        ++next;
        ++markers;
      } else {
        pc::PeerSetStatus(m, 0, false, false, false, false);
        dropped = true;
      }
    }
    if (dropped && p->call.OnLine == 0 && m.keyboard.pending.empty()) {
      test_support::Type(m, {KeyName::kF10});
    }
  };
  EXPECT_EQ(pc::Run(
                t.m, [](void* c) { app::MainLoop(*static_cast<core::Program*>(c)); }, p.get()),
            0);
  ASSERT_TRUE(dropped) << "the rows were not all typed; the board heard: " << board.received;

  size_t from = 0;
  for (const Row& row : rows) {
    const size_t marker = board.received.find('x', from);
    ASSERT_NE(marker, std::string::npos) << row.what;
    EXPECT_EQ(board.received.substr(from, marker - from), row.sent) << row.what;
    from = marker + 1;
  }
}

}  // namespace
