// The whole program calling the demo host through a line that damages 1 % of the bytes both
// ways (half of them flipped, half lost): full screens and a file read from the host get
// through whole, within a bound of machine time. Blocks of 512 bytes and replies of 1,024
// almost never arrive whole on such a line; the host's shorter blocks do.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/demo_peer.h"
#include "support/faulty_line.h"
#include "support/password_hash.h"
#include "support/test_machine.h"
#include "support/whole_program.h"
#include "ui/screen.h"

namespace {

// 1,092 ticks over 60 seconds is 18.2 a second, the rate of the PC timer.
constexpr uint64_t kTicksPerMinute = 1092;

std::filesystem::path MadeTempDir() {
  char name[] = "/tmp/kvw-noisy-XXXXXX";
  const char* made = mkdtemp(name);
  return made != nullptr ? made : "/tmp";
}

// The call is made on a clean line; the test breaks it once the host's screen is up.
struct NoisyCall : test_support::WholeProgram {
  // Members are built in the order they are declared: the host's settings need this directory's
  // path and the line needs the host, so keep these three in this order.
  std::filesystem::path host_root = MadeTempDir();
  demohost::DemoPeer host;
  test_support::FaultyLine line;
  int settled_idles = 0;

  explicit NoisyCall(uint64_t seed)
      : host(0, HostSettings(host_root), true),
        line(host, 0, seed, test_support::kOnePercentDamaged, test_support::kOnePercentDamaged) {
    // The tests lean on their steps running in order: some have a condition that is true from the
    // start and would otherwise fire before the log-in.
    in_order = true;
    line.enabled = false;
    Attach(line);
    describe = [this] {
      return " host phase " + std::to_string(int(host.session().phase())) + " block limit " +
             std::to_string(host.session().block_limit());
    };
  }
  ~NoisyCall() {
    std::error_code ignored;
    std::filesystem::remove_all(host_root, ignored);
  }
  // Static because the constructor calls it while the members are still being built.
  static demohost::HostSettings HostSettings(const std::filesystem::path& root) {
    demohost::HostSettings s;
    s.password_hash = test_support::PasswordHash("kestrel");
    s.root = root;
    s.copy_only = false;
    s.config_path = "/somewhere/kvw-host.conf";
    return s;
  }

  // Each call counts, so this is for polling: 40 quiet calls in a row make it true, and one busy
  // call sets the count back to 0. Success does not reset it, so a later wait that finds both ends
  // still quiet passes at once.
  bool Settled() {
    settled_idles =
        host.session().idle() && t.m.serial.ports[0].received.empty() ? settled_idles + 1 : 0;
    return settled_idles >= 40;
  }
  // Every cell and the cursor of the remote's screen as the host's.
  bool RemoteShowsHostScreen() {
    const demohost::ScreenCells want = host.session().screen().Snapshot();
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        // A text cell is two bytes, character first: row 1, column 2 is at (80 + 2) * 2 = 164.
        const uint16_t at = uint16_t((r * 80 + c) * 2);
        if (pc::Peek(t.m, pc::kColourVideoSegment, at) != want.at(r, c).ch ||
            test_support::AttrAt(t.m, r, c) != want.at(r, c).attr) {
          return false;
        }
      }
    }
    uint8_t row = 0, column = 0;
    pc::VideoGetCursor(t.m, row, column);
    return row == want.row && column == want.column;
  }
  void LogIn() {
    CallRow(1);
    When([this] { return Shown(ui::WindowId::PasswordWindow); },
         [this] { test_support::TypeText(t.m, "kestrel\r"); });
    // The empty action makes this a pure wait, which holds back a test's own steps until the
    // host's screen is up and the line is quiet.
    When([this] { return host.session().phase() == demohost::Phase::kScreen && Settled(); }, [] {});
  }
};

// A screen of 24 full rows, each in a colour of its own, different for every round.
std::string FullScreen(int round) {
  std::string text = "\x1b[2J\x1b[H";
  for (int row = 0; row < 24; ++row) {
    // The two colours are 3 apart modulo 8, so text never has the colour of its background: row 6
    // of round 1 gets 7 on 2. Each row is placed by its own cursor move, so nothing depends on
    // wrapping after column 80.
    text += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[3" + std::to_string((row + round) % 8) +
            ";4" + std::to_string((row + round + 3) % 8) + "m";
    for (int column = 0; column < 80; ++column) {
      // The characters run from '!' to 'z' (33 + 89 = 122) with no space among them, so a cell
      // that was never drawn cannot pass for a drawn one.
      text += char('!' + (row * 7 + column * 3 + round * 11) % 90);
    }
  }
  return text + "\x1b[0m\x1b[25;1Hround " + std::to_string(round);
}

TEST(DemoHostOnANoisyLine, FullScreensReachTheRemoteWithinTheirBound) {
  constexpr int kRounds = 3;
  constexpr uint64_t kBoundTicks = 2 * kTicksPerMinute;  // for each full screen
  NoisyCall w(20240611);
  w.LogIn();
  int round = 0;
  uint64_t started_at = 0, slowest_ticks = 0;
  bool gave_up = false, done = false;
  auto next_round = [&] {
    ++round;
    // The clock starts afresh here, which makes the bound apply to each screen and not to all the
    // rounds together.
    started_at = w.Ticks();
    w.host.session().screen().Write(FullScreen(round));
  };
  w.When([&] { return true; },
         [&] {
           w.line.enabled = true;
           next_round();
         });
  // The condition itself drives the rounds: when a screen has arrived it starts the next and
  // returns false, so the action runs once, after the third round or on giving up.
  w.When(
      [&] {
        // Giving up also returns true, so that the call is still ended in order and the failure is
        // reported after Run() returns.
        if (w.Ticks() - started_at > kBoundTicks) {
          gave_up = true;
          return true;
        }
        if (!w.host.session().idle() || !w.RemoteShowsHostScreen()) return false;
        slowest_ticks = std::max(slowest_ticks, w.Ticks() - started_at);
        if (round < kRounds) {
          next_round();
          return false;
        }
        return true;
      },
      [&] {
        done = true;
        w.line.enabled = false;  // mended, so that the call ends as it should
        w.host.session().EndShell();
      });
  w.When([&] { return w.OffLineWaiting(40); }, [&] { w.Press(pc::KeyName::kF10); });
  EXPECT_EQ(w.Run(), 0);
  ASSERT_TRUE(done);
  EXPECT_FALSE(gave_up) << "round " << round << " took more than " << kBoundTicks << " ticks";
  // Without damage in both directions the test would have shown nothing about a noisy line.
  EXPECT_GT(w.line.to_program().dropped + w.line.to_program().flipped, 20u);
  EXPECT_GT(w.line.to_far().dropped + w.line.to_far().flipped, 0u);
  RecordProperty("slowest_screen_ticks", int(slowest_ticks));
  RecordProperty("blocks_sent", int(w.host.session().blocks_sent()));
  RecordProperty("blocks_resent", int(w.host.session().blocks_resent()));
}

// Copy from the host on the noisy line: the file arrives whole, and in time.
TEST(DemoHostOnANoisyLine, AFileReadFromTheHostArrivesWholeWithinItsBound) {
  // 12 * 1,092 = 13,104 ticks, which asks for about 2,000 bytes a minute.
  constexpr uint64_t kBoundTicks = 12 * kTicksPerMinute;  // 24,000 bytes
  NoisyCall w(777);
  std::string data;
  uint32_t random = 99;
  for (int i = 0; i < 24000; ++i) {
    // The arithmetic wraps modulo 2^32 and the seed is fixed, so each run copies the same bytes.
    // The top byte is used because the low bits of such a generator repeat after short cycles.
    random = random * 1103515245u + 12345u;
    data += char(random >> 24);
  }
  std::filesystem::create_directories(w.host_root / "DATA");
  std::ofstream(w.host_root / "DATA" / "DOWN.BIN", std::ios::binary) << data;
  // The empty-input check keeps this false while typed keys are still unread, so the wait after
  // the copy command cannot pass on the bar that was there before it.
  auto bar_waiting = [&w] {
    return w.Shown(ui::WindowId::FileTransferWindow) && w.p->bars.BarDepth == 1 && w.InputEmpty() &&
           test_support::ScreenRow(w.t.m, 21).substr(17, 4) == "Copy";
  };
  w.LogIn();
  w.When([] { return true; }, [&w] { w.Press(pc::KeyName::kF10); });
  w.When([&w] { return w.host.session().chat_open() && w.Settled(); },
         [&w] { w.Press(pc::KeyName::kF5); });
  uint64_t started_at = 0, ended_at = 0;
  std::string output;
  w.When(bar_waiting, [&] {
    w.line.enabled = true;
    started_at = w.Ticks();
    test_support::TypeText(w.t.m, "cHC:\\DATA\\*.*\rRC:\\\r");
  });
  w.When(
      [&] {
        // Running out of time ends the wait as well; the elapsed ticks then exceed the bound and
        // the check on them below fails.
        if (started_at != 0 && w.Ticks() - started_at > kBoundTicks) return true;
        return bar_waiting();
      },
      [&] {
        ended_at = w.Ticks();
        w.line.enabled = false;
        // The window's text is saved before Esc closes it, for the failure messages and the search
        // for "Not responding".
        for (int row = 8; row <= 19; ++row) {
          output += test_support::ScreenRow(w.t.m, row).substr(9, 63) + "|";
        }
      });
  w.When(bar_waiting, [&w] { test_support::TypeText(w.t.m, "\x1b"); });
  w.When([&w] { return !w.Shown(ui::WindowId::FileTransferWindow) && w.Settled(); },
         [&w] { w.host.session().EndShell(); });
  w.When([&w] { return w.OffLineWaiting(40); }, [&w] { w.Press(pc::KeyName::kF10); });
  EXPECT_EQ(w.Run(), 0);
  std::ifstream in(std::filesystem::path(w.t.dir) / "DOWN.BIN", std::ios::binary);
  const std::string copied = in ? std::string(std::istreambuf_iterator<char>(in), {}) : "";
  // A file that is missing reads as empty and fails here. Comparing inside EXPECT_TRUE keeps
  // 24,000 binary bytes out of the failure message, which gives the two sizes instead.
  EXPECT_TRUE(copied == data) << copied.size() << " of " << data.size() << " bytes: " << output;
  EXPECT_LE(ended_at - started_at, kBoundTicks) << output;
  EXPECT_EQ(output.find("Not responding"), std::string::npos) << output;
  EXPECT_GT(w.line.to_program().dropped + w.line.to_program().flipped, 20u);
  RecordProperty("copy_ticks", int(ended_at - started_at));
  RecordProperty("blocks_resent", int(w.host.session().blocks_resent()));
}

}  // namespace
