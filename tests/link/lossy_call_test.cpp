// Remote control through a line that damages 1 % of the bytes both ways, half flipped and
// half lost (the shared faulty line, seeded): while the host's shell keeps writing, Esc typed
// at any moment reaches the line within a second (no wait of the block layer holds the
// keyboard), nothing but whole blocks reaches the screen, and once the line is mended the
// remote's screen is the host's, cell for cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program.h"
#include "host/demo_peer.h"
#include "pc/keys.h"
#include "support/faulty_line.h"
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

// What the program puts on the line, seen before the line damages it.
struct Tap : pc::Peer {
  pc::Peer& inner;
  std::string sent;
  explicit Tap(pc::Peer& i) : inner(i) {}
  void Receive(pc::Machine& m, uint8_t byte) override {
    sent += char(byte);
    inner.Receive(m, byte);
  }
  void ControlLines(pc::Machine& m, bool dtr, bool rts) override {
    inner.ControlLines(m, dtr, rts);
  }
  void Poll(pc::Machine& m) override { inner.Poll(m); }
};

TEST(LossyCall, EscWithinASecondAndTheHostScreenOnceMended) {
  for (const uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test_support::WholeProgram w;
    demohost::DemoPeer host(0, Settings(), true);
    test_support::FaultyLine line(host, 0, seed, test_support::kOnePercentDamaged,
                                  test_support::kOnePercentDamaged);
    Tap tap(line);
    line.enabled = false;
    w.Attach(tap);
    host.session().screen().Write("\x1b[2J\x1b[Hlossy-host> ");
    int settled_idles = 0;
    auto settled = [&] {
      settled_idles =
          host.session().idle() && w.t.m.serial.ports[0].received.empty() ? settled_idles + 1 : 0;
      return settled_idles >= 40;
    };
    w.CallRow(1);
    w.When([&] { return w.Shown(ui::WindowId::PasswordWindow); },
           [&] { test_support::TypeText(w.t.m, "kestrel\r"); });
    bool faulty = false, mended = false, done = false;
    w.When([&] { return host.session().phase() == demohost::Phase::kScreen && settled(); },
           [&] {
             line.enabled = true;
             faulty = true;
           });
    int rounds = 0;
    uint64_t next_round_tick = 0, esc_at = 0;
    size_t sent_at_esc = 0;
    std::vector<uint64_t> esc_waits;
    w.each_idle = [&] {
      if (!faulty || mended) return;
      const uint64_t now = w.Ticks();
      if (esc_at != 0 && tap.sent.find('\x01', sent_at_esc) != std::string::npos) {
        esc_waits.push_back(now - esc_at);
        esc_at = 0;
      }
      if (now < next_round_tick) return;
      next_round_tick = now + 25;
      ++rounds;
      host.session().screen().Write("\r\nround " + std::to_string(rounds) + " " +
                                    std::string(size_t(rounds * 7 % 60), char('a' + rounds % 26)));
      if (rounds % 3 == 0 && esc_at == 0) {
        esc_at = now;
        sent_at_esc = tap.sent.size();
        w.Press(pc::KeyName::kEscape);
      }
      if (rounds >= 60) {
        line.enabled = false;
        mended = true;
      }
    };
    demohost::ScreenCells host_cells;
    std::vector<std::string> remote_rows;
    w.When([&] { return mended && settled(); },
           [&] {
             host_cells = host.session().screen().Snapshot();
             for (int r = 0; r < 25; ++r) remote_rows.push_back(test_support::ScreenRow(w.t.m, r));
             done = true;
             host.session().EndShell();
           });
    w.ExitWhen([&] { return done; });
    EXPECT_EQ(w.Run(), 0);
    ASSERT_TRUE(done);
    EXPECT_GT(line.to_program().dropped + line.to_program().flipped, 0u);
    EXPECT_GT(line.to_far().dropped + line.to_far().flipped, 0u);
    EXPECT_GE(esc_waits.size(), 15u);
    for (const uint64_t waited : esc_waits) EXPECT_LE(waited, 18u) << "Esc waited for the line";
    // The remote's rows are the host's (characters; the attributes are plain here).
    for (int r = 0; r < 25; ++r) {
      std::string host_row;
      for (int c = 0; c < 80; ++c) host_row += char(host_cells.at(r, c).ch);
      EXPECT_EQ(remote_rows.at(size_t(r)), host_row) << "row " << r;
    }
    RecordProperty("blocks_resent_seed_" + std::to_string(seed),
                   int(host.session().blocks_resent()));
  }
}

}  // namespace
