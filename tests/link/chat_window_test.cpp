// The chat window: what each byte does to a pane, moving the window, and the keys of a chat.
#include "link/chat_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/hotkeys.h"
#include "app/main_loop.h"
#include "chat_fixture.h"
#include "host/host_session.h"
#include "support/password_hash.h"
#include "ui/bell.h"
#include "ui/menu.h"

namespace {

using hostlink::Pane;
using link_test::CallFixture;

const std::string kCursor(1, '\xDB');  // the pane's block cursor

struct ChatWindowTest : CallFixture, ::testing::Test {
  ChatWindowTest() { OpenChat(); }
  void Output(const std::string& bytes, Pane pane = Pane::kLocal) {
    for (char ch : bytes) hostlink::PaneOutput(*p, uint8_t(ch), pane);
  }
};

// A pane row as expected: the text, padded with blanks to 78 columns.
std::string Row(const std::string& text) {
  return text + std::string(78 - text.size(), ' ');
}

TEST_F(ChatWindowTest, BytesIntoAPane) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> rows;  // pane rows 0-3
    uint8_t cursor_row, cursor_column;
  };
  const std::string line78(78, 'x');
  const std::string full_rows =
      std::string(78, '1') + std::string(78, '2') + std::string(78, '3') + std::string(78, '4');
  const Case cases[] = {
      {"a, b, BS", "ab\b", {Row("a" + kCursor), Row(""), Row(""), Row("")}, 0, 2},
      {"BS in column 1 is ignored", "\b\b", {Row(kCursor), Row(""), Row(""), Row("")}, 0, 1},
      {"the 78th character wraps", line78, {line78, Row(kCursor), Row(""), Row("")}, 1, 1},
      {"CR erases the block and starts the next row",
       "ab\rc",
       {Row("ab"), Row("c" + kCursor), Row(""), Row("")},
       1,
       2},
      {"the fourth CR scrolls",
       "one\rtwo\rthree\rfour\rfive",
       {Row("two"), Row("three"), Row("four"), Row("five" + kCursor)},
       3,
       5},
      {"wrapping on the last row scrolls",
       full_rows,
       {std::string(78, '2'), std::string(78, '3'), std::string(78, '4'), Row(kCursor)},
       3,
       1},
      {"control bytes, B8h and B6h are ignored",
       "a\x01\x1B\xB8\xB6\x0A"
       "b",
       {Row("ab" + kCursor), Row(""), Row(""), Row("")},
       0,
       3},
      {"0Bh only draws the block",
       "ab\b\x0B",
       {Row("a" + kCursor), Row(""), Row(""), Row("")},
       0,
       2},
  };
  for (const Case& c : cases) {
    CallFixture f;
    f.OpenChat();
    for (char ch : c.bytes) hostlink::PaneOutput(*f.p, uint8_t(ch), Pane::kLocal);
    for (int row = 0; row < 4; ++row) {
      EXPECT_EQ(f.PaneRow(Pane::kLocal, row), c.rows[size_t(row)]) << c.what << ", row " << row;
      EXPECT_EQ(f.PaneRow(Pane::kRemote, row), Row(row == 0 ? kCursor : ""))
          << c.what << ": the other pane, row " << row;
    }
    EXPECT_EQ(f.p->host.panes.local.row, c.cursor_row) << c.what;
    EXPECT_EQ(f.p->host.panes.local.column, c.cursor_column) << c.what;
    for (int row = 0; row < 4; ++row) {
      for (int column : {1, 40, 78}) {
        EXPECT_EQ(f.PaneAttr(Pane::kLocal, row, column), 0x30) << c.what;
      }
    }
    // The borders of the window are never written.
    for (int row = 0; row < 4; ++row) {
      const std::string line = test_support::ScreenRow(f.t.m, f.p->host.panes.PaneTop + row);
      EXPECT_EQ(line.substr(0, 1), "\xBA") << c.what;
      EXPECT_EQ(line.substr(79, 1), "\xBA") << c.what;
    }
  }
}

TEST_F(ChatWindowTest, TheRemotePaneLiesFiveRowsLowerInItsOwnColour) {
  Output("hello\rthere", Pane::kRemote);
  EXPECT_EQ(PaneRow(Pane::kRemote, 0), Row("hello"));
  EXPECT_EQ(PaneRow(Pane::kRemote, 1), Row("there" + kCursor));
  EXPECT_EQ(PaneAttr(Pane::kRemote, 1, 3), 0x70);
  EXPECT_EQ(PaneRow(Pane::kLocal, 0), Row(kCursor));
  Output("\r1\r2\r3", Pane::kRemote);
  EXPECT_EQ(PaneRow(Pane::kRemote, 0), Row("there"));
  EXPECT_EQ(PaneRow(Pane::kRemote, 3), Row("3" + kCursor));
  EXPECT_EQ(PaneAttr(Pane::kRemote, 3, 70), 0x70) << "the row scrolled in has the pane's colour";
  EXPECT_EQ(test_support::ScreenRow(t.m, p->host.panes.PaneTop + 4).substr(0, 4),
            "\xC7\xC4\xC4\xB4")
      << "the separator stays";
}

TEST_F(ChatWindowTest, BelRingsEvenWithTheBellMuted) {
  p->config.block2[ui::kBellModeOffset] = 0;
  ASSERT_EQ(ui::BellMode(*p), 0);
  const std::string before = Screen();
  const size_t tones = t.console().tones.size();
  Output("\a", Pane::kRemote);
  pc::Idle(t.m);
  EXPECT_EQ(t.console().tones.size(), tones + 1);
  EXPECT_EQ(Screen(), before);
}

TEST_F(ChatWindowTest, PgUpAndPgDnMoveTheWindowBetweenRowsOneAndFourteen) {
  const std::string desktop_row = test_support::ScreenRow(t.m, 10);
  const std::string menu_bar = test_support::ScreenRow(t.m, 0);
  Output("hi");
  for (int k = 0; k < 12; ++k) hostlink::MoveChatWindow(*p, true);
  EXPECT_EQ(WindowTop(), 1);
  EXPECT_EQ(p->host.panes.PaneTop, 2);
  EXPECT_EQ(test_support::ScreenRow(t.m, 1).substr(0, 10), "\xC9\xCD\xCD\xB5 Local");
  EXPECT_EQ(PaneRow(Pane::kLocal, 0), Row("hi" + kCursor)) << "the text moves along";
  EXPECT_EQ(test_support::ScreenRow(t.m, 0), menu_bar) << "the menu bar stays";
  EXPECT_EQ(test_support::ScreenRow(t.m, 12), desktop_row) << "what lay beneath comes back";
  EXPECT_EQ(test_support::ScreenRow(t.m, 21), desktop_row);
  Output("!");
  EXPECT_EQ(PaneRow(Pane::kLocal, 0), Row("hi!" + kCursor)) << "output follows the window";

  for (int k = 0; k < 20; ++k) hostlink::MoveChatWindow(*p, false);
  EXPECT_EQ(WindowTop(), 14);
  EXPECT_EQ(p->host.panes.PaneTop, 15);
  EXPECT_EQ(test_support::ScreenRow(t.m, 24).substr(40, 10), "\xB5 Alt Righ");
  EXPECT_EQ(test_support::ScreenRow(t.m, 2), desktop_row);
  EXPECT_EQ(PaneRow(Pane::kLocal, 0), Row("hi!" + kCursor));

  p->call.ChatState = 2;
  hostlink::MoveChatWindow(*p, true);
  EXPECT_EQ(WindowTop(), 14) << "busy in a menu: the window stays";
}

TEST_F(ChatWindowTest, KeysGoToThePaneAndTheHost) {
  for (uint16_t key : {uint16_t(0x1E61), uint16_t(0x3062), uint16_t(0x0E08)}) {
    hostlink::ChatKey(*p, key);
  }
  EXPECT_EQ(host.received, "ab\b");
  EXPECT_EQ(PaneRow(Pane::kLocal, 0), Row("a" + kCursor));

  // An arrow key and Alt-C (no ASCII code): 00h to the host, nothing on the screen.
  host.received.clear();
  const std::string before = Screen();
  hostlink::ChatKey(*p, link_test::kKeyUp);
  hostlink::ChatKey(*p, 0x2E00);
  EXPECT_EQ(host.received, std::string(2, '\0'));
  EXPECT_EQ(Screen(), before);

  // PgUp and PgDn move the window and send nothing.
  host.received.clear();
  hostlink::ChatKey(*p, link_test::kKeyPgUp);
  EXPECT_EQ(WindowTop(), 10);
  hostlink::ChatKey(*p, link_test::kKeyPgDn);
  hostlink::ChatKey(*p, link_test::kKeyPgDn);
  EXPECT_EQ(WindowTop(), 12);
  EXPECT_TRUE(host.received.empty());
}

TEST_F(ChatWindowTest, WhileBusyTheMenuHasTheKeys) {
  app::PullDown(*p, 2);
  ASSERT_EQ(p->call.ChatState, 2);
  host.received.clear();
  const std::string local_row = PaneRow(Pane::kLocal, 0);
  hostlink::ChatKey(*p, 0x2D78);  // 'x': no item of the Settings pull-down
  hostlink::ChatKey(*p, link_test::kKeyPgDn);
  EXPECT_TRUE(host.received.empty());
  EXPECT_EQ(p->menus.OpenMenu, 2);
  EXPECT_EQ(WindowTop(), 11);
  EXPECT_EQ(ui::MenuTable(*p, 2).selected, ui::MenuTable(*p, 2).count - 1) << "PgDn: last item";

  // ESC leaves the menu: resume, and the keyboard is the chat's again.
  hostlink::ChatKey(*p, 0x011B);
  EXPECT_EQ(host.received, " ");
  EXPECT_EQ(p->call.ChatState, 1);
  EXPECT_EQ(p->menus.OpenMenu, 0xFF);
  EXPECT_EQ(PaneRow(Pane::kLocal, 0), local_row);

  // F10 while busy: the hotkeys make it FFh, the menu closes with resume, and ESC goes on to
  // the host.
  app::PullDown(*p, 0);
  host.received.clear();
  uint16_t f10 = 0x4400;
  ASSERT_FALSE(app::HotkeyDispatch(*p, f10));
  hostlink::ChatKey(*p, f10);
  EXPECT_EQ(host.received, " \x1B");
  EXPECT_EQ(p->call.ChatState, 1);
  EXPECT_EQ(p->menus.OpenMenu, 0xFF);
}

// F10 on the remote's keyboard opens the demo host's chat. The host opens it on the make code;
// the break code (C4h) follows still as a scan code, and is no character typed in the chat:
// the Remote pane holds the host's greeting and, on the next line, the block cursor in its
// first column, and the chat's typing then lands there.
TEST(ChatWithTheDemoHost, F10LeavesNothingStrayInTheRemotePane) {
  CallFixture f;
  demohost::HostSettings settings;
  settings.password_hash = test_support::PasswordHash("kestrel");
  demohost::HostSession session(settings, true, [&f](const uint8_t* bytes, size_t count) {
    f.host.Send(std::string(reinterpret_cast<const char*>(bytes), count));
  });
  auto now_ms = [&f] { return pc::NowClocks(f.t.m.clock) * 1000 / pc::kPitHz; };
  f.host.on_receive = [&](uint8_t byte) { session.Receive(byte, now_ms()); };
  f.t.m.idle_hook = [&](pc::Machine&) { session.Poll(now_ms()); };
  session.Connect(now_ms());
  for (char ch : std::string("\r\rkestrel\r", 10) + std::string(2, '\0')) {
    session.Receive(uint8_t(ch), now_ms());
  }
  ASSERT_EQ(session.phase(), demohost::Phase::kScreen);

  // Runs the pass the link is in until `done`, the host sent everything and the remote took it.
  app::ChatPassState chat;
  bool chat_begun = false;
  auto run_until = [&](const std::function<bool()>& done) {
    for (int guard = 0; guard < 20000; ++guard) {
      if (done() && session.idle() && f.host.Idle(f.t.m) && f.t.m.keyboard.pending.empty()) {
        return true;
      }
      bool busy = false;
      if (f.p->call.ChatState == 0) {
        busy = app::RemoteControlTurn(*f.p);
      } else {
        if (!chat_begun) app::BeginChatPass(*f.p, chat);
        chat_begun = true;
        busy = app::ChatTurn(*f.p, chat);
      }
      if (!busy) pc::Idle(f.t.m);
    }
    return false;
  };
  ASSERT_TRUE(run_until([&] { return f.p->host.decoder.HostTextOn != 0; }));
  test_support::Type(f.t.m, {pc::KeyName::kF10});
  ASSERT_TRUE(run_until([&] { return f.p->call.ChatState == 1 && session.chat_open(); }));
  EXPECT_EQ(f.PaneRow(Pane::kRemote, 0), Row("Demo host here. Type away; ESC ends the chat."));
  EXPECT_EQ(f.PaneRow(Pane::kRemote, 1), Row(kCursor));
  EXPECT_EQ(f.p->host.panes.remote.row, 1);
  EXPECT_EQ(f.p->host.panes.remote.column, 1);

  test_support::TypeText(f.t.m, "hi");
  ASSERT_TRUE(run_until([&] { return f.p->host.panes.remote.column >= 3; }));
  EXPECT_EQ(f.PaneRow(Pane::kLocal, 0), Row("hi" + kCursor));
  EXPECT_EQ(f.PaneRow(Pane::kRemote, 1), Row("hi" + kCursor)) << "the host's echo";
}

}  // namespace
