// The terminal pass of the main loop on a cable: keys go to the line, received bytes reach the
// screen, and lost carrier ends the call through the link reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/main_loop.h"
#include "app/startup.h"
#include "core/program.h"
#include "support/test_machine.h"
#include "terminal/terminal_display.h"
#include "ui/desktop.h"

namespace {

struct CableEnd : pc::Peer {
  std::vector<uint8_t> received;
  void Receive(pc::Machine&, uint8_t byte) override { received.push_back(byte); }
  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine&) override {}
};

TEST(TerminalPass, KeysGoOutBytesComeInAndLostCarrierEndsTheCall) {
  test_support::TestPc t;
  auto p = app::NewProgram(t.m);
  CableEnd far_end;
  pc::AttachPeer(t.m, 0, &far_end);
  app::StartUp(*p);
  ASSERT_EQ(p->call.DirectConnect, 1);
  pc::PeerSetStatus(t.m, 0, true, true, true, false);
  for (int i = 0; i < 3; ++i) pc::Idle(t.m);
  // What the connect step of a terminal call leaves: the frame without the pull-down, rows
  // 1-24 empty.
  ui::HideFrame(*p);
  p->call.OnLine = 0xFF;
  p->call.TerminalMode = 0xFF;
  ui::ClearDesktop(*p);
  ui::ShowFrame(*p, false);
  terminal::TermConnect(*p);
  const uint8_t hello[] = {'H', 'i', '\r', '\n'};
  pc::PeerSend(t.m, 0, hello, sizeof hello);
  test_support::TypeText(t.m, "a");
  bool saw_text = false, dropped = false;
  t.m.idle_hook = [&](pc::Machine& m) {
    if (!dropped && test_support::ScreenRow(m, 1).substr(0, 2) == "Hi" &&
        std::count(far_end.received.begin(), far_end.received.end(), 'a') == 1) {
      saw_text = true;
      pc::PeerSetStatus(m, 0, false, false, false, false);
      dropped = true;
    }
    if (dropped && p->call.OnLine == 0 && m.keyboard.pending.empty()) {
      test_support::Type(m, {pc::KeyName::kF10});
    }
  };
  EXPECT_EQ(pc::Run(
                t.m, [](void* c) { app::MainLoop(*static_cast<core::Program*>(c)); }, p.get()),
            0);
  EXPECT_TRUE(saw_text);
  EXPECT_EQ(p->call.TerminalMode, 0);
}

}  // namespace
