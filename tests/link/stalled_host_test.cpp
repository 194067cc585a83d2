// A call whose host stops answering, as `kill -STOP` stops kvw-host: between blocks, half-way
// through one, or just after it said it is busy; in the remote-control mode and in the chat.
// The whole program on the virtual clock against the demo host. F1 brings "Disconnect?" and
// Esc ends the wait, each within about a second; 'y' then ends the call. A host that does
// answer F1 is left to answer it.
#include <gtest/gtest.h>

#include <string>

#include "core/program.h"
#include "host/demo_peer.h"
#include "pc/keys.h"
#include "support/host_stream.h"
#include "support/password_hash.h"
#include "support/test_machine.h"
#include "support/whole_program.h"
#include "ui/screen.h"

namespace {

demohost::HostSettings Settings() {
  demohost::HostSettings s;
  s.password_hash = test_support::PasswordHash("kestrel");
  s.copy_only = false;
  s.config_path = "/somewhere/kvw-host.conf";
  return s;
}

// The demo host behind a switch: stopped, it neither runs nor reads (what the remote sends
// is kept in `heard`), and its line stays as it was, carrier up.
struct StoppableHost : pc::Peer {
  demohost::DemoPeer inner{0, Settings(), true};
  bool stopped = false;
  std::string heard;

  void Receive(pc::Machine& m, uint8_t byte) override {
    if (stopped) {
      heard += char(byte);
    } else {
      inner.Receive(m, byte);
    }
  }
  void ControlLines(pc::Machine& m, bool dtr, bool rts) override {
    inner.ControlLines(m, dtr, rts);
  }
  void Poll(pc::Machine& m) override {
    if (!stopped) inner.Poll(m);
  }
};

struct StalledCall : test_support::WholeProgram {
  StoppableHost host;
  int settled_idles = 0;

  StalledCall() {
    in_order = true;
    Attach(host);
    describe = [this] {
      return " host phase " + std::to_string(int(host.inner.session().phase())) +
             (host.stopped ? " (stopped)" : "");
    };
    host.inner.session().screen().Write("\x1b[2J\x1b[Hdemo-host> ");
  }
  bool Settled() {
    settled_idles = host.inner.session().idle() && t.m.serial.ports[0].received.empty()
                        ? settled_idles + 1
                        : 0;
    return settled_idles >= 40;
  }
  // Called, logged in, the screen drawn; with `chat`, F10 and the host's chat open.
  void LogIn(bool chat) {
    CallRow(1);
    When([this] { return Shown(ui::WindowId::PasswordWindow); },
         [this] { test_support::TypeText(t.m, "kestrel\r"); });
    When([this] { return host.inner.session().phase() == demohost::Phase::kScreen && Settled(); },
         [this, chat] {
           if (chat) Press(pc::KeyName::kF10);
         });
    if (chat) {
      When([this] { return p->call.ChatState == 1 && host.inner.session().chat_open() && Settled(); },
           [] {});
    }
  }
  // The host's next block, as the remote's count expects it.
  std::string NextBlock(const std::string& data) {
    return test_support::HostBlock(uint8_t((p->host.block.LastSeq + 1) & 7), data);
  }
  void PeerSend(const std::string& bytes) {
    pc::PeerSend(t.m, 0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
};

enum class LastWords { kNothing, kHalfABlock, kBusy };
enum class Key { kF1, kEsc };

TEST(StalledHost, F1AsksAndEscEndsTheWaitWithinASecond) {
  struct Case {
    const char* name;
    bool chat;
    LastWords last;
    Key key;
  };
  const Case cases[] = {
      {"remote control, between blocks, F1", false, LastWords::kNothing, Key::kF1},
      {"remote control, half a block, F1", false, LastWords::kHalfABlock, Key::kF1},
      {"remote control, half a block, Esc", false, LastWords::kHalfABlock, Key::kEsc},
      {"remote control, busy, F1", false, LastWords::kBusy, Key::kF1},
      {"remote control, busy, Esc", false, LastWords::kBusy, Key::kEsc},
      {"chat, half a block, F1", true, LastWords::kHalfABlock, Key::kF1},
      {"chat, half a block, Esc", true, LastWords::kHalfABlock, Key::kEsc},
      {"chat, busy, Esc", true, LastWords::kBusy, Key::kEsc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StalledCall w;
    w.LogIn(c.chat);
    uint64_t stopped_at = 0, pressed_at = 0, acted_at = 0;
    const std::string text(300, 't');
    w.When([&] { return true; },
           [&] {
             w.host.stopped = true;
             stopped_at = w.Ticks();
             // What the host got out before it stopped.
             if (c.last == LastWords::kHalfABlock) {
               const std::string block = w.NextBlock(text);
               w.PeerSend(block.substr(0, block.size() / 2));
             } else if (c.last == LastWords::kBusy) {
               w.PeerSend(w.NextBlock("\x05" "B"));
             }
           });
    // Well into the wait: the block's bytes have stopped coming, or the busy window is up.
    w.When([&] { return w.Ticks() >= stopped_at + 40; },
           [&] {
             if (c.last == LastWords::kBusy) {
               EXPECT_TRUE(w.Shown(ui::WindowId::HostBusyWindow));
             }
             pressed_at = w.Ticks();
             w.Press(c.key == Key::kF1 ? pc::KeyName::kF1 : pc::KeyName::kEscape);
           });
    if (c.key == Key::kEsc) {
      // Esc is acted on once the wait is over: in the remote-control mode its make code goes
      // to the line (the pass sends the queued scan codes), in the chat its ASCII code; the
      // busy window is gone.
      const char sent = c.chat ? '\x1b' : '\x01';
      w.When([&] {
               return w.host.heard.find(sent) != std::string::npos &&
                      !w.Shown(ui::WindowId::HostBusyWindow);
             },
             [&] {
               acted_at = w.Ticks();
               w.Press(pc::KeyName::kF1);  // and then away
             });
      w.When([&] { return w.Shown(ui::WindowId::ConfirmWindow) && w.InputEmpty(); },
             [&] { test_support::TypeText(w.t.m, "y"); });
    } else {
      w.When([&] { return w.Shown(ui::WindowId::ConfirmWindow) && w.InputEmpty(); },
             [&] {
               acted_at = w.Ticks();
               EXPECT_NE(test_support::ScreenRow(w.t.m, 8).find("Disconnect?"), std::string::npos);
               test_support::TypeText(w.t.m, "y");
             });
    }
    w.ExitWhen([&] { return acted_at != 0; });
    EXPECT_EQ(w.Run(), 0);
    if (acted_at == 0) {
      ADD_FAILURE() << "the key was never acted on";
      continue;
    }
    EXPECT_LE(acted_at - pressed_at, 18u) << "the key waited " << acted_at - pressed_at
                                           << " ticks";
    EXPECT_NE(w.host.heard.find("\x05" "D"), std::string::npos) << "'y' sends the disconnect";
    EXPECT_EQ(w.p->call.OnLine, 0);
  }
}

// A host that is there answers F1 (its shell echoes it): the remote asks nothing, F1 reaches
// the host's keyboard, and the call goes on.
TEST(StalledHost, AHostThatAnswersF1IsLeftToIt) {
  StalledCall w;
  w.LogIn(false);
  size_t typed_seen = 0;
  w.each_idle = [&] {
    const std::string& typed = w.host.inner.session().typed();
    if (typed.size() > typed_seen) {
      w.host.inner.session().screen().Write("^[OP");
      typed_seen = typed.size();
    }
  };
  uint64_t pressed_at = 0;
  bool asked = false;
  w.When([&] { return true; },
         [&] {
           pressed_at = w.Ticks();
           w.Press(pc::KeyName::kF1);
         });
  w.When([&] { return w.Ticks() >= pressed_at + 60; },
         [&] {
           asked = w.Shown(ui::WindowId::ConfirmWindow);
           if (asked) test_support::TypeText(w.t.m, "n");
           w.host.inner.session().EndShell();  // the host ends the call
         });
  w.ExitWhen([&] { return pressed_at != 0; });
  EXPECT_EQ(w.Run(), 0);
  EXPECT_FALSE(asked) << "a host that answered F1 was taken for one that stopped";
  EXPECT_EQ(w.host.inner.session().typed(), "\x1bOP");
}

}  // namespace
