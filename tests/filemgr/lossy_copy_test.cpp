// Copies each way through a line that damages 1 % of the bytes both ways (the shared faulty
// line, seeded), the whole program against the demo host: every copy ends, whole and byte for
// byte the same, or with a notice in the window and no call-log line; never a partial file
// reported whole. An Esc typed in the middle of a copy is answered within a second.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/program.h"
#include "fm_fixture.h"
#include "host/demo_peer.h"
#include "pc/keys.h"
#include "support/faulty_line.h"
#include "support/password_hash.h"
#include "support/test_machine.h"
#include "support/whole_program.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;
using filemgr_test::Repeated;

fs::path MadeTempDir() {
  char name[] = "/tmp/kvw-fm-lossy-XXXXXX";
  const char* made = mkdtemp(name);
  return made != nullptr ? made : "/tmp";
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "";
}

struct LossyCall : test_support::WholeProgram {
  fs::path host_root = MadeTempDir();
  demohost::DemoPeer host;
  test_support::FaultyLine line;
  int settled_idles = 0;

  explicit LossyCall(uint64_t seed)
      : host(0, HostSettings(host_root), true),
        line(host, 0, seed, test_support::kOnePercentDamaged, test_support::kOnePercentDamaged) {
    in_order = true;
    line.enabled = false;
    Attach(line);
  }
  ~LossyCall() {
    std::error_code ignored;
    fs::remove_all(host_root, ignored);
  }
  static demohost::HostSettings HostSettings(const fs::path& root) {
    demohost::HostSettings s;
    s.password_hash = test_support::PasswordHash("kestrel");
    s.root = root;
    s.copy_only = false;
    s.config_path = "/somewhere/kvw-host.conf";
    return s;
  }
  bool Settled() {
    settled_idles =
        host.session().idle() && t.m.serial.ports[0].received.empty() ? settled_idles + 1 : 0;
    return settled_idles >= 40;
  }
  bool BarWaiting() {
    return Shown(ui::WindowId::FileTransferWindow) && p->bars.BarDepth == 1 && InputEmpty() &&
           test_support::ScreenRow(t.m, 21).substr(17, 4) == "Copy";
  }
  std::string OutputText() {
    std::string all;
    for (int row = 8; row <= 19; ++row)
      all += test_support::ScreenRow(t.m, row).substr(9, 63) + "|";
    return all;
  }
  // Log-in, the chat and F5 on a clean line; the line turns faulty once the bar is up.
  void OpenTheFileManager() {
    CallRow(1);
    When([this] { return Shown(ui::WindowId::PasswordWindow); },
         [this] { test_support::TypeText(t.m, "kestrel\r"); });
    When([this] { return host.session().phase() == demohost::Phase::kScreen && Settled(); },
         [this] { Press(pc::KeyName::kF10); });
    When([this] { return host.session().chat_open() && Settled(); },
         [this] { Press(pc::KeyName::kF5); });
    When([this] { return BarWaiting(); }, [this] { line.enabled = true; });
  }
  // Esc to the chat and out, the line mended for the goodbye; the host ends the call.
  void CloseAndLeave() {
    When([this] { return BarWaiting(); },
         [this] {
           line.enabled = false;
           test_support::TypeText(t.m, "\x1b");
         });
    When([this] { return !Shown(ui::WindowId::FileTransferWindow) && Settled(); },
         [this] { host.session().EndShell(); });
    When([this] { return OffLineWaiting(40); }, [this] { Press(pc::KeyName::kF10); });
  }
};

// How a copy ended, read off the window and the call log.
struct Outcome {
  bool whole_reported = false;  // "100 % Complete" after its copy line, or a log line
  bool notice = false;          // "(HOST) ..." or "(REMOTE) ..." or "Cancelled"
};

TEST(LossyCopy, EachWayEndsWholeOrWithANotice) {
  int whole = 0, noticed = 0;
  for (const uint64_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LossyCall w(seed);
    const std::string down = Repeated(3000, uint32_t(seed)), up = Repeated(2000, uint32_t(seed + 7));
    fs::create_directories(w.host_root / "DATA");
    std::ofstream(w.host_root / "DATA" / "DOWN.BIN", std::ios::binary) << down;
    fs::create_directories(w.host_root / "BACK");
    fs::create_directories(fs::path(w.t.dir) / "UP");
    std::ofstream(fs::path(w.t.dir) / "UP" / "UP.BIN", std::ios::binary) << up;
    std::string down_output, up_output;
    w.OpenTheFileManager();
    w.When([&w] { return w.BarWaiting(); },
           [&w] { test_support::TypeText(w.t.m, "cHC:\\DATA\\DOWN.BIN\rRC:\\\r"); });
    w.When([&w] { return w.BarWaiting(); },
           [&w, &down_output] {
             down_output = w.OutputText();
             test_support::TypeText(w.t.m, "cRC:\\UP\\UP.BIN\rHC:\\BACK\\\r");
           });
    w.When([&w] { return w.BarWaiting(); }, [&w, &up_output] { up_output = w.OutputText(); });
    w.CloseAndLeave();
    EXPECT_EQ(w.Run(), 0);
    const std::string log = Contents(fs::path(w.t.dir) / "KVW.LOG");
    struct Direction {
      const char* name;
      const std::string& output;
      std::string got, want;
      char log_letter;
    };
    const Direction directions[] = {
        {"download", down_output, Contents(fs::path(w.t.dir) / "DOWN.BIN"), down, 'R'},
        {"upload", up_output, Contents(w.host_root / "BACK" / "UP.BIN"), up, 'S'},
    };
    for (const Direction& d : directions) {
      const bool logged = log.find(std::string("\"") + d.log_letter + "\"") != std::string::npos;
      const bool complete = d.output.find("100 % Complete") != std::string::npos;
      const bool notice = d.output.find("(HOST)") != std::string::npos ||
                          d.output.find("(REMOTE)") != std::string::npos ||
                          d.output.find("Cancelled") != std::string::npos;
      EXPECT_FALSE(d.output.empty()) << d.name << ": the command never ended";
      if (d.got == d.want) {
        ++whole;
        EXPECT_FALSE(notice) << d.name << " came whole but says otherwise: " << d.output;
      } else {
        ++noticed;
        EXPECT_TRUE(notice) << d.name << ": " << d.got.size() << " of " << d.want.size()
                            << " bytes and no notice: " << d.output;
        EXPECT_FALSE(logged) << d.name << ": a partial file in the call log:\n" << log;
        EXPECT_FALSE(complete && !notice) << d.name << ": a partial file shown complete";
      }
    }
  }
  RecordProperty("whole", whole);
  RecordProperty("with_notice", noticed);
  std::printf("through the 1 %% line: %d copies whole, %d ended with a notice\n", whole, noticed);
}

// An upload through the 1 % line is slow, not stuck: the remote's write blocks shrink while
// they arrive damaged, so that each file comes whole, is logged and ends "100 % Complete",
// within a bound of machine time. 1 % both ways wrecks nearly every block of the full 384
// bytes, and a block of 64 still one time in two. The other requests keep their five attempts
// and may still fail them there (the create, in about one upload in 300; seed 35 is one),
// which EachWayEndsWholeOrWithANotice allows.
TEST(LossyCopy, AnUploadComesThroughWholeWithinItsBound) {
  constexpr uint32_t kSizeBytes = 6000;
  // A clean line takes well under a second; this one about 220 s (a block that lost a byte
  // waits out the three seconds for its ACK). The bound is twice that.
  constexpr uint64_t kMostTicks = 8000;  // 440 s
  uint64_t most_ticks = 0;
  for (const uint64_t seed : {31u, 32u, 33u, 34u, 36u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LossyCall w(seed);
    const std::string up = Repeated(kSizeBytes, uint32_t(seed));
    fs::create_directories(w.host_root / "BACK");
    fs::create_directories(fs::path(w.t.dir) / "UP");
    const fs::path source = fs::path(w.t.dir) / "UP" / "UP.BIN";
    std::ofstream(source, std::ios::binary) << up;
    // Its date and time go in the create request: fixed, so that the run is the same each time.
    fs::last_write_time(source, fs::file_time_type(std::chrono::hours(24 * 365 * 30)));
    uint64_t started = 0, ended = 0;
    std::string output;
    w.OpenTheFileManager();
    w.When([&w] { return w.BarWaiting(); },
           [&w, &started] {
             started = w.Ticks();
             test_support::TypeText(w.t.m, "cRC:\\UP\\UP.BIN\rHC:\\BACK\\\r");
           });
    w.When([&w] { return w.BarWaiting(); },
           [&w, &ended, &output] {
             ended = w.Ticks();
             output = w.OutputText();
           });
    w.CloseAndLeave();
    EXPECT_EQ(w.Run(), 0);
    EXPECT_TRUE(Contents(w.host_root / "BACK" / "UP.BIN") == up)
        << Contents(w.host_root / "BACK" / "UP.BIN").size() << " of " << up.size()
        << " bytes: " << output;
    EXPECT_NE(output.find("100 % Complete"), std::string::npos) << output;
    EXPECT_EQ(output.find("(HOST)"), std::string::npos) << output;
    EXPECT_NE(Contents(fs::path(w.t.dir) / "KVW.LOG").find("\"S\""), std::string::npos);
    ASSERT_GT(ended, started);
    EXPECT_LE(ended - started, kMostTicks);
    most_ticks = std::max(most_ticks, ended - started);
    const auto& to_host = w.line.to_far();
    EXPECT_GT(to_host.flipped + to_host.dropped, kSizeBytes / 200)
        << "the line damaged the upload";
  }
  std::printf("a 1 %% line: %u bytes up in at most %.0f s of machine time\n", kSizeBytes,
              double(most_ticks) / 18.2065);
}

// Esc in the middle of a download through the faulty line: "Cancelled" within a second.
TEST(LossyCopy, EscInTheMiddleOfACopyIsAnsweredWithinASecond) {
  LossyCall w(21);
  fs::create_directories(w.host_root / "DATA");
  std::ofstream(w.host_root / "DATA" / "BIG.BIN", std::ios::binary) << Repeated(200000, 5);
  w.OpenTheFileManager();
  uint64_t pressed_at = 0, answered_at = 0;
  std::string answered_output;
  w.When([&w] { return w.BarWaiting(); },
         [&w] { test_support::TypeText(w.t.m, "cHC:\\DATA\\BIG.BIN\rRC:\\\r"); });
  w.When([&w] { return w.OutputText().find("Copying from BIG.BIN") != std::string::npos; },
         [&w, &pressed_at] {
           pressed_at = w.Ticks() + 200;  // well into the copy
         });
  w.When([&w, &pressed_at] { return w.Ticks() >= pressed_at; },
         [&w] { w.Press(pc::KeyName::kEscape); });
  w.When([&w] {
           const std::string out = w.OutputText();
           return out.find("Cancelled") != std::string::npos ||
                  out.find("(HOST)") != std::string::npos;
         },
         [&w, &answered_at, &answered_output] {
           answered_at = w.Ticks();
           answered_output = w.OutputText();
         });
  w.CloseAndLeave();
  EXPECT_EQ(w.Run(), 0);
  ASSERT_NE(answered_at, 0u);
  EXPECT_LE(answered_at - pressed_at, 18u);
  EXPECT_NE(answered_output.find("Cancelled"), std::string::npos) << answered_output;
  EXPECT_EQ(Contents(fs::path(w.t.dir) / "KVW.LOG").find("\"R\""), std::string::npos)
      << "a cancelled copy is not logged";
}

}  // namespace
