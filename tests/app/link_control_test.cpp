// The end of a call: an answered call on a cable ends through the link reset when the far end
// goes away, and the user's disconnect asks first.
#include "app/link_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "app/hotkeys.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "aux/call_log.h"
#include "core/core_fixture.h"
#include "core/program.h"
#include "serial/com_port.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace {

using test_support::ScreenRow;

// A cable whose far end comes and goes: DSR and carrier as the test says.
struct CableEnd : pc::Peer {
  std::vector<uint8_t> received;
  // Holds the DTR level last set by the program; the disconnect test reads its fall as the
  // hang-up.
  bool dtr = false;
  void Receive(pc::Machine&, uint8_t byte) override { received.push_back(byte); }
  void ControlLines(pc::Machine&, bool dtr_now, bool) override { dtr = dtr_now; }
  void Poll(pc::Machine&) override {}
};

// The main loop runs to its own end under pc::Run, so the idle hook plays the far end and the
// user. Its stage only moves forward: waiting, connected once OnLine is set, hung up once the
// lines drop.
TEST(LinkReset, AnAnsweredCallEndsWhenTheFarEndGoesAway) {
  test_support::TestPc t;
  auto p = app::NewProgram(t.m);
  CableEnd far_end;
  pc::AttachPeer(t.m, 0, &far_end);
  enum { kWaiting, kConnected, kHungUp } stage = kWaiting;
  uint64_t connected_at = 0;
  t.m.idle_hook = [&](pc::Machine& m) {
    if (stage == kWaiting && p->call.OnLine != 0) {
      stage = kConnected;
      connected_at = m.ticks_delivered;
      EXPECT_EQ(ScreenRow(m, 0).substr(32, 8), "ET 00:00");
    }
    // With the connect seen at tick 100, the lines drop at the first idle past tick 120, so the
    // call has stood for about a second before it is lost.
    if (stage == kConnected && m.ticks_delivered > connected_at + 20) {
      pc::PeerSetStatus(m, 0, false, false, false, false);
      stage = kHungUp;
    }
    // F10 is what ends the main loop once the call is over. The empty-queue test keeps one key
    // waiting at a time instead of adding another at each idle.
    if (stage == kHungUp && p->call.OnLine == 0 && m.keyboard.pending.empty()) {
      test_support::Type(m, {pc::KeyName::kF10});
    }
  };
  app::StartUp(*p);
  ASSERT_EQ(p->call.DirectConnect, 1) << "the built-in driver is a cable";
  // No key is typed to take the call: with this flag set, the raised lines alone must bring the
  // program on line.
  p->menus.AutoAnswerFlag = 0xFF;
  pc::PeerSetStatus(t.m, 0, true, true, true, false);
  EXPECT_EQ(pc::Run(
                t.m, [](void* c) { app::MainLoop(*static_cast<core::Program*>(c)); }, p.get()),
            0);
  // An exit code of 0 does not show that a call took place; the stage does, since it gets here
  // only through an answered call.
  EXPECT_EQ(stage, kHungUp);
  EXPECT_EQ(ScreenRow(t.m, 0).substr(0, 11), "Exiting ...");
}

TEST(Disconnect, AsksFirstAndTellsTheHostOnlyOnARemoteControlCall) {
  struct Row {
    const char* name;
    uint8_t terminal_mode, chat_state;
    std::vector<uint8_t> told;    // what the host hears before the hang-up
    uint64_t min_wait, max_wait;  // ticks from the answer to DTR dropping
  };
  // The built-in driver's DTR-drop time is one second: 18 ticks.
  const Row rows[] = {
      {"terminal: no request, no wait", 0xFF, 0, {}, 0, 1},
      {"chat of a remote-control call: 05h 'D', then the DTR-drop time", 0, 1, {0x05, 'D'}, 18, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::TestPc t;
    auto p = app::NewProgram(t.m);
    CableEnd far_end;
    pc::AttachPeer(t.m, 0, &far_end);
    app::StartUp(*p);
    // The hook below takes a low DTR for the hang-up, and the peer's flag starts out false, so the
    // line has to be up first.
    serial::RaiseDtr(*p);
    p->call.OnLine = 0xFF;
    p->call.TerminalMode = row.terminal_mode;
    p->call.ChatState = row.chat_state;
    // Set by hand to nonzero values so that the zeros expected after the reset prove it cleared
    // them.
    p->call.AnsweredCall = 0xFF;
    p->call.HostCopyOnly = 1;
    directory::DialEntry called;
    std::memcpy(called.name.data(), "HOST", 4);
    aux::LogConnect(*p, called);
    ASSERT_EQ(p->call_log.LogOpenCalls, 1);

    uint16_t f1 = 0x3B00;
    // The answer is queued first because the dispatch returns only after the question is settled.
    // It returns true for a refusal too: F1 is consumed either way.
    test_support::Type(t.m, pc::TypedKey{pc::KeyName::kNone, 'n'});
    EXPECT_TRUE(app::HotkeyDispatch(*p, f1));
    EXPECT_EQ(p->call.OnLine, 0xFF) << "declined: the call goes on";
    EXPECT_EQ(p->call.HostCopyOnly, 1);
    EXPECT_TRUE(far_end.received.empty());
    EXPECT_FALSE(ui::Window(*p, ui::WindowId::ConfirmWindow).shown());

    uint64_t answered_at = 0, dropped_at = 0;
    t.m.idle_hook = [&](pc::Machine& m) {
      // Zero means not seen yet. The wait is counted from the first idle with no typed key
      // pending, and this hook is installed only now so that the 'n' round cannot set either time.
      if (answered_at == 0 && m.keyboard.pending.empty()) answered_at = m.ticks_delivered;
      if (dropped_at == 0 && !far_end.dtr) dropped_at = m.ticks_delivered;
    };
    test_support::Type(t.m, pc::TypedKey{pc::KeyName::kNone, 'y'});
    EXPECT_TRUE(app::HotkeyDispatch(*p, f1));
    EXPECT_EQ(far_end.received, row.told);
    // Stops here if no drop was seen: the tick counts are unsigned, so 0 minus the answer's tick
    // would wrap to a huge wait.
    ASSERT_NE(dropped_at, 0u);
    EXPECT_GE(dropped_at - answered_at, row.min_wait);
    EXPECT_LE(dropped_at - answered_at, row.max_wait);
    // The one link reset: off line, the log's disconnect line, the desktop back.
    EXPECT_EQ(p->call.OnLine, 0);
    EXPECT_EQ(p->call.TerminalMode, 0);
    EXPECT_EQ(p->call.ChatState, 0);
    EXPECT_EQ(p->call.AnsweredCall, 0);
    EXPECT_EQ(p->call.HostCopyOnly, 0);
    EXPECT_EQ(p->call_log.LogOpenCalls, 0);
    std::ifstream log(t.dir + "/KVW.LOG", std::ios::binary | std::ios::ate);
    // Opened at its end, the file gives its size: 82 bytes, the connect line written above plus
    // the disconnect line. A log that cannot be opened gives -1 and fails too.
    EXPECT_EQ(int(log.tellg()), 55 + 27);
    EXPECT_EQ(ScreenRow(t.m, 0).substr(32, 8), "Off Line");
    EXPECT_EQ(p->menus.OpenMenu, 0);  // the Phone pull-down is down again
    EXPECT_EQ(ScreenRow(t.m, 2).substr(2, 4), "Call");
    EXPECT_EQ(ScreenRow(t.m, 2).substr(18, 2), "F1");
    EXPECT_FALSE(far_end.dtr) << "a cable is left with DTR down";
  }
}

}  // namespace
