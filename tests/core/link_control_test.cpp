// The end of a call: an answered call on a cable ends through the link reset when the far end
// goes away, and the user's disconnect asks first.
#include "core/link_control.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/program.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "core_fixture.h"
#include "ui/menu.h"

namespace {

using test_support::ScreenRow;

// A cable whose far end comes and goes: DSR and carrier as the test says.
struct CableEnd : pc::Peer {
  std::vector<uint8_t> received;
  void Receive(pc::Machine&, uint8_t byte) override { received.push_back(byte); }
  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine&) override {}
};

TEST(LinkReset, AnAnsweredCallEndsWhenTheFarEndGoesAway) {
  test_support::TestPc t;
  auto p = std::make_unique<core::Program>(t.m);
  CableEnd far_end;
  pc::AttachPeer(t.m, 0, &far_end);
  enum { kWaiting, kConnected, kHungUp } stage = kWaiting;
  uint64_t connected_at = 0;
  t.m.idle_hook = [&](pc::Machine& m) {
    if (stage == kWaiting && p->link.OnLine != 0) {
      stage = kConnected;
      connected_at = m.ticks_delivered;
      EXPECT_EQ(ScreenRow(m, 0).substr(32, 8), "ET 00:00");
    }
    if (stage == kConnected && m.ticks_delivered > connected_at + 20) {
      pc::PeerSetStatus(m, 0, false, false, false, false);
      stage = kHungUp;
    }
    if (stage == kHungUp && p->link.OnLine == 0 && m.keyboard.pending.empty()) {
      test_support::Type(m, {pc::KeyName::kF10});
    }
  };
  core::StartUp(*p);
  ASSERT_EQ(p->link.DirectConnect, 1) << "the built-in driver is a cable";
  p->menus.AutoAnswerFlag = 0xFF;
  pc::PeerSetStatus(t.m, 0, true, true, true, false);
  EXPECT_EQ(pc::Run(t.m, [](void* c) { core::MainLoop(*static_cast<core::Program*>(c)); },
                    p.get()),
            0);
  EXPECT_EQ(stage, kHungUp);
  EXPECT_EQ(ScreenRow(t.m, 0).substr(0, 11), "Exiting ...");
}

TEST(Disconnect, AsksFirstAndTellsTheHostOnARemoteControlCall) {
  test_support::TestPc t;
  auto p = std::make_unique<core::Program>(t.m);
  CableEnd far_end;
  pc::AttachPeer(t.m, 0, &far_end);
  core::StartUp(*p);
  p->link.OnLine = 0xFF;
  test_support::Type(t.m, pc::TypedKey{pc::KeyName::kNone, 'n'});
  EXPECT_FALSE(core::Disconnect(*p));
  EXPECT_EQ(p->link.OnLine, 0xFF);
  EXPECT_TRUE(far_end.received.empty());
  test_support::Type(t.m, pc::TypedKey{pc::KeyName::kNone, 'y'});
  EXPECT_TRUE(core::Disconnect(*p));
  EXPECT_EQ(p->link.OnLine, 0);
  EXPECT_EQ(far_end.received, (std::vector<uint8_t>{0x05, 'D'}));
  EXPECT_EQ(ScreenRow(t.m, 0).substr(32, 8), "Off Line");
  EXPECT_EQ(p->menus.OpenMenu, 0);  // the Phone pull-down is down again
  EXPECT_EQ(ScreenRow(t.m, 2).substr(2, 4), "Call");
  EXPECT_EQ(ScreenRow(t.m, 2).substr(18, 2), "F1");
}

}  // namespace
