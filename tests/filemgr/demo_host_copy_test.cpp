// The whole program against the demo host: a call, the chat the host opens, F5 in it, then
// Copy both ways through the real host session (its framing, acknowledgements and repeats),
// on a clean line and on one that damages the host's bytes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/startup.h"
#include "core/program.h"
#include "fm_fixture.h"
#include "host/demo_peer.h"
#include "pc/keys.h"
#include "support/password_hash.h"
#include "support/test_machine.h"
#include "ui/screen.h"

namespace {

using filemgr_test::Repeated;

pc::TypedKey Named(pc::KeyName name) {
  pc::TypedKey key;
  key.name = name;
  return key;
}

std::filesystem::path MadeTempDir() {
  char name[] = "/tmp/kvw-fm-demo-XXXXXX";
  const char* made = mkdtemp(name);
  return made != nullptr ? made : "/tmp";
}

demohost::HostSettings HostWithRoot(const std::filesystem::path& root) {
  demohost::HostSettings s;
  s.password_hash = test_support::PasswordHash("kestrel");
  s.root = root;
  s.config_path = "/somewhere/kvw-host.conf";
  return s;
}

// The program from its start with the demo host on COM1. Steps run once each, in order, at an
// Idle when their condition holds.
struct DemoCall {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);
  std::filesystem::path host_root = MadeTempDir();
  demohost::DemoPeer host{0, HostWithRoot(host_root), true};
  bool started = false;
  int quiet_idles = 0, settled_idles = 0;
  struct Step {
    std::function<bool()> when;
    std::function<void()> then;
    bool done = false;
  };
  std::vector<Step> steps;

  DemoCall() { pc::AttachPeer(t.m, 0, &host); }
  ~DemoCall() {
    std::error_code ignored;
    std::filesystem::remove_all(host_root, ignored);
  }

  void When(std::function<bool()> when, std::function<void()> then) {
    steps.push_back(Step{std::move(when), std::move(then), false});
  }
  bool InputEmpty() {
    return t.m.keyboard.pending.empty() &&
           pc::PeekWord(t.m, pc::kBiosDataSegment, pc::kBdaKeyHead) ==
               pc::PeekWord(t.m, pc::kBiosDataSegment, pc::kBdaKeyTail);
  }
  bool Shown(ui::WindowId id) { return ui::Window(*p, id).shown(); }
  bool Settled() {
    settled_idles =
        host.session().idle() && t.m.serial.ports[0].received.empty() ? settled_idles + 1 : 0;
    return settled_idles >= 40;
  }
  // The file manager's bar is drawn and waits for a key.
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

  // Call, log in, let the host open its chat, and press F5 there.
  void OpenTheFileManager() {
    When([this] { return started && p->call.OnLine == 0 && quiet_idles >= 20; },
         [this] { test_support::Type(t.m, Named(pc::KeyName::kF1)); });
    When(
        [this] {
          return Shown(ui::WindowId::DirectoryWindow) && InputEmpty() &&
                 test_support::ScreenRow(t.m, 22).substr(30, 10) == "Call  Edit";
        },
        [this] {
          test_support::Type(t.m, Named(pc::KeyName::kDown));
          test_support::Type(t.m, Named(pc::KeyName::kEnter));
        });
    When([this] { return Shown(ui::WindowId::PasswordWindow); },
         [this] { test_support::TypeText(t.m, "kestrel\r"); });
    When([this] { return host.session().phase() == demohost::Phase::kScreen && Settled(); },
         [this] { test_support::Type(t.m, Named(pc::KeyName::kF10)); });
    When([this] { return host.session().chat_open() && Settled(); },
         [this] { test_support::Type(t.m, Named(pc::KeyName::kF5)); });
  }

  int Run() {
    t.m.idle_hook = [this](pc::Machine&) {
      const bool off_line =
          started && p->call.OnLine == 0 && InputEmpty() && !Shown(ui::WindowId::DirectoryWindow);
      quiet_idles = off_line ? quiet_idles + 1 : 0;
      for (Step& step : steps) {  // in order: only the first step not yet done may run
        if (step.done) continue;
        if (step.when()) {
          step.done = true;
          step.then();
        }
        break;
      }
    };
    try {
      return pc::Run(
          t.m,
          [](void* context) {
            auto& self = *static_cast<DemoCall*>(context);
            app::StartUp(*self.p);
            self.started = true;
            app::MainLoop(*self.p);
          },
          this);
    } catch (const std::exception& e) {
      std::string where = std::string(e.what()) + "; steps done:";
      for (const Step& step : steps) where += step.done ? " yes" : " no";
      for (int row = 0; row < 25; ++row) where += "\n|" + test_support::ScreenRow(t.m, row) + "|";
      ADD_FAILURE() << where;
      return -1;
    }
  }

  std::string HostContents(const std::string& relative) {
    std::ifstream in(host_root / relative, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "";
  }
  std::string LocalContents(const std::string& relative) {
    std::ifstream in(std::filesystem::path(t.dir) / relative, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "";
  }
};

// Both directions, then Esc back to the chat, the host ends the call, F10 leaves.
void CopyBothWays(DemoCall& w, const std::string& down, const std::string& up,
                  std::string& output) {
  std::filesystem::create_directories(w.host_root / "DATA");
  std::ofstream(w.host_root / "DATA" / "DOWN.BIN", std::ios::binary) << down;
  std::filesystem::create_directories(w.host_root / "BACK");
  std::filesystem::create_directories(std::filesystem::path(w.t.dir) / "UP");
  std::ofstream(std::filesystem::path(w.t.dir) / "UP" / "UP.BIN", std::ios::binary) << up;
  w.OpenTheFileManager();
  w.When([&w] { return w.BarWaiting(); },
         [&w] { test_support::TypeText(w.t.m, "cHC:\\DATA\\*.*\rRC:\\\r"); });
  w.When([&w] { return w.BarWaiting(); },
         [&w] { test_support::TypeText(w.t.m, "cRC:\\UP\\*.BIN\rHC:\\BACK\\\r"); });
  w.When([&w] { return w.BarWaiting(); },
         [&w, &output] {
           output = w.OutputText();
           test_support::TypeText(w.t.m, "\x1b");
         });
  w.When([&w] { return !w.Shown(ui::WindowId::FileTransferWindow) && w.Settled(); },
         [&w] { w.host.session().EndShell(); });
  w.When([&w] { return w.started && w.p->call.OnLine == 0 && w.quiet_idles >= 40; },
         [&w] { test_support::Type(w.t.m, Named(pc::KeyName::kF10)); });
}

TEST(DemoHostCopy, DownAndUpThroughTheHostSession) {
  DemoCall w;
  const std::string down = Repeated(30000, 11), up = Repeated(7000, 12);
  std::string output;
  CopyBothWays(w, down, up, output);
  EXPECT_EQ(w.Run(), 0);
  EXPECT_TRUE(w.LocalContents("DOWN.BIN") == down) << w.LocalContents("DOWN.BIN").size();
  EXPECT_TRUE(w.HostContents("BACK/UP.BIN") == up) << w.HostContents("BACK/UP.BIN").size();
  EXPECT_NE(output.find("Copying from DOWN.BIN to DOWN.BIN"), std::string::npos) << output;
  EXPECT_NE(output.find("Copying from UP.BIN to UP.BIN"), std::string::npos) << output;
  EXPECT_EQ(output.find("Not responding"), std::string::npos) << output;
}

TEST(DemoHostCopy, ALineThatDamagesTheHostsBytes) {
  DemoCall w;
  uint32_t random = 4242;
  size_t damaged = 0;
  w.host.line_to_remote = [&](std::vector<uint8_t>& bytes) {
    if (!w.Shown(ui::WindowId::FileTransferWindow)) return;
    for (uint8_t& b : bytes) {
      random = random * 1103515245u + 12345u;
      if ((random >> 16) % 1000 < 2) {
        b = uint8_t(b ^ (1u << (random % 8)));
        ++damaged;
      }
    }
  };
  const std::string down = Repeated(30000, 13), up = Repeated(7000, 14);
  std::string output;
  CopyBothWays(w, down, up, output);
  EXPECT_EQ(w.Run(), 0);
  EXPECT_GT(damaged, 0u);
  EXPECT_TRUE(w.LocalContents("DOWN.BIN") == down) << w.LocalContents("DOWN.BIN").size();
  EXPECT_TRUE(w.HostContents("BACK/UP.BIN") == up) << w.HostContents("BACK/UP.BIN").size();
  EXPECT_EQ(output.find("Not responding"), std::string::npos) << output;
}

}  // namespace
