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

#include "core/program.h"
#include "fm_fixture.h"
#include "host/demo_peer.h"
#include "pc/keys.h"
#include "support/password_hash.h"
#include "support/test_machine.h"
#include "support/whole_program.h"
#include "ui/screen.h"

namespace {

using filemgr_test::Repeated;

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

// The whole program (test_support::WholeProgram) with the demo host, serving a drive of its
// own, on COM1. Its triggers are a script: each runs once, in order.
struct DemoCall : test_support::WholeProgram {
  std::filesystem::path host_root = MadeTempDir();
  demohost::DemoPeer host{0, HostWithRoot(host_root), true};
  int settled_idles = 0;

  DemoCall() {
    in_order = true;
    Attach(host);
    describe = [this] { return " host phase " + std::to_string(int(host.session().phase())); };
  }
  ~DemoCall() {
    std::error_code ignored;
    std::filesystem::remove_all(host_root, ignored);
  }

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
    CallRow(1);
    When([this] { return Shown(ui::WindowId::PasswordWindow); },
         [this] { test_support::TypeText(t.m, "kestrel\r"); });
    When([this] { return host.session().phase() == demohost::Phase::kScreen && Settled(); },
         [this] { Press(pc::KeyName::kF10); });
    When([this] { return host.session().chat_open() && Settled(); },
         [this] { Press(pc::KeyName::kF5); });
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
  w.When([&w] { return w.OffLineWaiting(40); }, [&w] { w.Press(pc::KeyName::kF10); });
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
