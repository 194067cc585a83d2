// The chat and remote-control passes of the main loop on a remote-control call: keys, scan
// codes, the shell keys, bytes from the line, lost carrier, and the loop moving between them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/hotkeys.h"
#include "app/link_control.h"
#include "app/main_loop.h"
#include "chat_fixture.h"
#include "pc/machine.h"
#include "serial/com_port.h"
#include "support/host_stream.h"

namespace {

using hostlink::Pane;
using link_test::CallFixture;
using test_support::ScreenRow;

const std::string kCursor(1, '\xDB');  // the pane's block cursor
constexpr uint8_t kAltMake = 0x38, kAltBreak = 0xB8, kRightShiftMake = 0x36,
                  kRightShiftBreak = 0xB6;

struct PassTest : CallFixture, ::testing::Test {
  void Raw(std::initializer_list<uint8_t> codes) {
    t.m.keyboard.pending.insert(t.m.keyboard.pending.end(), codes);
  }
};

TEST_F(PassTest, ChatKeysGoThroughTheHotkeysToThePaneAndTheHost) {
  OpenChat();
  app::ChatPassState s;
  app::BeginChatPass(*p, s);
  test_support::TypeText(t.m, "ab\b");
  test_support::Type(t.m, {pc::KeyName::kUp});
  test_support::Type(t.m, {pc::KeyName::kF9});   // a hotkey: 05h 'R'
  test_support::Type(t.m, {pc::KeyName::kF10});  // during a chat: ESC to the host
  test_support::Type(t.m, {pc::KeyName::kPageUp});
  RunChat(s);
  EXPECT_EQ(host.received, std::string("ab\b\0\x05R\x1B", 7));
  EXPECT_EQ(PaneRow(Pane::kLocal, 0), "a" + kCursor + std::string(76, ' '));
  EXPECT_EQ(WindowTop(), 10);
  EXPECT_EQ(p->call.ChatState, 1);
  EXPECT_FALSE(app::ChatTurn(*p, s)) << "nothing left to do: the loop may idle";
}

TEST_F(PassTest, AltWithRightShiftStartsTheShellOnlyAfterThirtySixTicks) {
  OpenChat();
  app::ChatPassState s;
  app::BeginChatPass(*p, s);
  const std::string shell = std::string("\x05") + "B ";  // busy, then resume after the shell
  Raw({kAltMake, kRightShiftMake});                      // held from the start of the chat
  ChatTicks(s, 30);
  ASSERT_EQ(pc::ShiftState(t.m) & 0x09, 0x09);
  EXPECT_EQ(host.received, "") << "the first 36 ticks";
  ChatTicks(s, 10);
  EXPECT_EQ(host.received, shell) << "busy, the shell, resume";
  ChatTicks(s, 40);
  EXPECT_EQ(host.received, shell) << "still held: one shell, not one after another";
  Raw({kRightShiftBreak, kAltBreak});
  ChatTicks(s, 2);
  Raw({kAltMake, kRightShiftMake});
  ChatTicks(s, 2);
  EXPECT_EQ(host.received, shell + shell) << "pressed again";
  Raw({kRightShiftBreak, kAltBreak, kAltMake, 0x2A});  // Alt with the left Shift
  ChatTicks(s, 4);
  EXPECT_EQ(host.received, shell + shell);

  // Busy in a pull-down: the host was told when the menu opened.
  Raw({kRightShiftBreak, 0xAA, kAltBreak});
  ChatTicks(s, 2);
  app::PullDown(*p, 0);
  host.received.clear();
  Raw({kAltMake, kRightShiftMake});
  ChatTicks(s, 2);
  EXPECT_EQ(host.received, "");
  ASSERT_FALSE(s.shell_keys_released) << "the shell ran";
  hostlink::ChatKey(*p, 0x011B);
  EXPECT_EQ(host.received, " ") << "the resume comes as the menu goes";
  host.received.clear();

  // A new chat waits its 36 ticks again.
  app::BeginChatPass(*p, s);
  ChatTicks(s, 20);
  EXPECT_EQ(host.received, "") << "held, but within the new chat's first 36 ticks";
}

TEST_F(PassTest, RemoteControlSendsMakeAndBreakCodesAndNoHotkeyWorks) {
  test_support::TypeText(t.m, "a");
  test_support::Type(t.m, {pc::KeyName::kF1});
  test_support::Type(t.m, {pc::KeyName::kUp});
  Raw({0x1D, 0x38, 0x53, 0xD3, 0xB8, 0x9D});  // Ctrl-Alt-Del
  RunRemoteControl();
  EXPECT_EQ(host.received, "\x1E\x9E\x3B\xBB\xE0\x48\xE0\xC8\x1D\x38\xD3\xB8\x9D");
  uint16_t key = 0;
  EXPECT_FALSE(pc::KeyTest(t.m, key)) << "the BIOS keys are thrown away";
  EXPECT_EQ(p->call.OnLine, 0xFF) << "F1 reached the host, not the disconnect";
  EXPECT_FALSE(ui::Window(*p, ui::WindowId::ConfirmWindow).shown());
  EXPECT_FALSE(app::RemoteControlTurn(*p)) << "nothing left to do: the loop may idle";
}

// Keys typed faster than the pass sends them: the queue holds fifteen, and the sixteenth is
// lost with the error tone.
TEST_F(PassTest, TheSixteenthCodeWaitingIsDroppedWithATone) {
  const size_t tones = t.console().tones.size();
  // Sixteen break codes: nothing for the BIOS buffer, so none is held back by the keyboard.
  for (uint8_t code = 0x82; code < 0x92; ++code) Raw({code});
  while (!t.m.keyboard.pending.empty()) pc::Idle(t.m);
  pc::Idle(t.m);
  ASSERT_EQ(t.console().tones.size(), tones + 1);
  // Sounded from inside the keyboard interrupt, where this PC cannot wait: the console beeps
  // once for it, and the tone has no length to speak of.
  EXPECT_EQ(t.console().tones.back().frequency_hz, 1193182u / (1193182u / 500u));
  RunRemoteControl();
  std::string fifteen;
  for (int code = 0x82; code < 0x91; ++code) fifteen += char(code);
  EXPECT_EQ(host.received, fifteen);
}

// Keys typed while the block that opens the chat comes in were queued for the host: they go
// to it as the remote-control mode ends, not minutes later when the chat is over, and only
// once.
TEST_F(PassTest, CodesQueuedAsTheChatOpensGoOutAtOnce) {
  host.chunk_bytes = 1;  // the block trickles in, and keys come between its bytes
  host.Send(test_support::HostBlock(0, "\x02T"));
  uint8_t byte = 0;
  while (!serial::PeekByte(*p, byte)) pc::Idle(t.m);
  bool typed = false;
  t.m.idle_hook = [&](pc::Machine&) {
    if (!typed) Raw({0x1E, 0x9E});
    typed = true;
  };
  while (p->call.ChatState == 0) {
    if (!app::RemoteControlTurn(*p)) pc::Idle(t.m);
  }
  ASSERT_TRUE(typed);
  EXPECT_NE(host.received.find("\x1E\x9E"), std::string::npos) << "sent at the change";
  uint8_t code = 0;
  EXPECT_FALSE(ui::TakeScanCode(*p, code)) << "nothing left queued for later";
  uint16_t key = 0;
  EXPECT_FALSE(pc::KeyTest(t.m, key)) << "nor left for the chat to type again";
}

// Codes still queued when a call ends (the host's 'D' came first) are not sent at the start
// of the next call.
TEST_F(PassTest, TheNextCallDoesNotSendCodesLeftFromTheLast) {
  ui::QueueScanCode(*p, 0x1E);
  ui::QueueScanCode(*p, 0x9E);
  app::LinkReset(*p);
  ASSERT_EQ(p->call.OnLine, 0);
  p->call.OnLine = 0xFF;
  ui::InstallKeyboardHook(*p);
  host.received.clear();
  test_support::TypeText(t.m, "b");
  RunRemoteControl();
  EXPECT_EQ(host.received, "\x30\xB0");
}

TEST_F(PassTest, BytesOtherThanTheIntroducerAreDropped) {
  for (bool chat : {false, true}) {
    CallFixture f;
    if (chat) f.OpenChat();
    app::ChatPassState s;
    app::BeginChatPass(*f.p, s);
    const std::string before = f.Screen();
    f.host.Send("hello\r\x05T\x1B");
    for (int i = 0; i < 40; ++i) {
      const bool busy = chat ? app::ChatTurn(*f.p, s) : app::RemoteControlTurn(*f.p);
      if (!busy) pc::Idle(f.t.m);
    }
    uint8_t byte = 0;
    EXPECT_FALSE(serial::GetByte(*f.p, byte)) << "chat " << chat << ": the ring is emptied";
    EXPECT_EQ(f.Screen(), before) << "chat " << chat;
    EXPECT_EQ(f.host.received, "") << "chat " << chat;
    EXPECT_EQ(f.p->call.ChatState, chat ? 1 : 0);
  }
}

TEST_F(PassTest, LostCarrierEndsTheCallFromEitherPass) {
  for (bool chat : {false, true}) {
    CallFixture f;
    if (chat) f.OpenChat();
    app::ChatPassState s;
    app::BeginChatPass(*f.p, s);
    pc::PeerSetStatus(f.t.m, 0, false, false, false, false);  // the cable is pulled
    for (int i = 0; i < 5 && f.p->call.OnLine != 0; ++i) {
      const bool busy = chat ? app::ChatTurn(*f.p, s) : app::RemoteControlTurn(*f.p);
      if (!busy) pc::Idle(f.t.m);
    }
    EXPECT_EQ(f.p->call.OnLine, 0) << "chat " << chat;
    EXPECT_EQ(f.p->call.ChatState, 0) << "chat " << chat;
    EXPECT_EQ(f.p->keyboard.HookInstalled, 0) << "chat " << chat;
    EXPECT_EQ(ScreenRow(f.t.m, 0).substr(32, 8), "Off Line") << "chat " << chat;
    EXPECT_FALSE(ui::Window(*f.p, ui::WindowId::LocalRemoteWindow).shown()) << "chat " << chat;
  }
}

// The main loop moves between the passes as the host opens and ends the chat: scan codes in
// the remote-control mode, typed characters and host text in the chat, and the off-line
// desktop once the cable is pulled.
TEST_F(PassTest, TheLoopFollowsTheHostIntoTheChatAndBack) {
  using test_support::HostBlock;
  enum Stage { kScanCodes, kChatOpen, kTyped, kChatEnded, kTypedAfter, kPulled, kDone };
  Stage stage = kScanCodes;
  std::string sent_in_chat, local_pane;
  bool carrier_lost_said = false;
  test_support::TypeText(t.m, "a");
  t.m.idle_hook = [&](pc::Machine& m) {
    switch (stage) {
      case kScanCodes:
        if (host.received.find("\x1E\x9E") != std::string::npos) {
          // The start of the host's screen (text on), the chat, and the host's first words.
          host.Send(HostBlock(0, std::string("\x05") + "C ") + HostBlock(1, "\x02T") +
                    HostBlock(2, "hi there"));
          stage = kChatOpen;
        }
        break;
      case kChatOpen:
        if (p->call.ChatState == 1 && PaneRow(Pane::kRemote, 0).substr(0, 8) == "hi there") {
          host.received.clear();
          test_support::TypeText(m, "ok");
          stage = kTyped;
        }
        break;
      case kTyped:
        if (host.received.find("ok") != std::string::npos) {
          sent_in_chat = host.received;
          local_pane = PaneRow(Pane::kLocal, 0);
          host.received.clear();
          host.Send(HostBlock(3, "\x1B"));
          stage = kChatEnded;
        }
        break;
      case kChatEnded:
        if (p->call.ChatState == 0) {
          host.received.clear();
          test_support::TypeText(m, "b");
          stage = kTypedAfter;
        }
        break;
      case kTypedAfter:
        if (host.received.find("\x30\xB0") != std::string::npos) {
          pc::PeerSetStatus(m, 0, false, false, false, false);
          stage = kPulled;
        }
        break;
      case kPulled:
        // Off line, once the notice of the lost carrier has come and gone.
        if (ui::Window(*p, ui::WindowId::CallNoticeWindow).shown()) carrier_lost_said = true;
        if (p->call.OnLine == 0 && carrier_lost_said &&
            !ui::Window(*p, ui::WindowId::CallNoticeWindow).shown()) {
          test_support::Type(m, {pc::KeyName::kF10});
          stage = kDone;
        }
        break;
      case kDone:
        break;
    }
  };
  EXPECT_EQ(pc::Run(
                t.m, [](void* c) { app::MainLoop(*static_cast<core::Program*>(c)); }, p.get()),
            0);
  EXPECT_EQ(stage, kDone);
  EXPECT_NE(sent_in_chat.find("ok"), std::string::npos);
  EXPECT_EQ(sent_in_chat.find('\x18'), std::string::npos) << "no scan code of 'o' in the chat";
  EXPECT_EQ(local_pane.substr(0, 3), "ok\xDB");
}

}  // namespace
