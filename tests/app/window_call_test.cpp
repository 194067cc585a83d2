// The whole program in its window on an X server (Xvfb), on the real clock: a remote-control
// call to the demo host, whose graphics test picture (F8) the window shows pixel for pixel, and
// its chat, where Alt held with Right Shift runs the DOS shell. The keys that matter reach the
// window as an X server's key events (xdotool, through XTest); the window is read back with
// xwd. The program runs in a child process, so that the display libraries' own allocations
// are not taken for leaks.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/program.h"
#include "host/demo_peer.h"
#include "host/test_picture.h"
#include "pc/machine.h"
#include "pc/window_console.h"
#include "pc/window_raster.h"
#include "support/password_hash.h"
#include "support/test_machine.h"
#include "support/whole_program.h"

namespace {

bool Installed(const char* path) { return access(path, X_OK) == 0; }

// A command's standard output, its last newline taken off.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A window read back by xwd: its size and its pixels as 0xRRGGBB.
struct Dump {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Reads an xwd file of a 24-bit TrueColor window (32 bits a pixel). False when it is not one.
bool ReadXwd(const std::string& path, Dump& dump) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto be32 = [&b](size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
  };
  if (b.size() < 100) return false;
  const uint32_t header_bytes = be32(0), width = be32(16), height = be32(20),
                 byte_order = be32(28), bits_per_pixel = be32(44), line_bytes = be32(48),
                 red_mask = be32(56), green_mask = be32(60), blue_mask = be32(64),
                 colours = be32(76);
  if (bits_per_pixel != 32 || red_mask != 0xFF0000 || green_mask != 0xFF00 ||
      blue_mask != 0xFF || width > 8192 || height > 8192) {
    return false;
  }
  const size_t data = size_t(header_bytes) + size_t(colours) * 12;
  if (b.size() < data + size_t(line_bytes) * height) return false;
  dump.width = int(width);
  dump.height = int(height);
  dump.pixels.assign(size_t(width) * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &b[data + size_t(y) * line_bytes + size_t(x) * 4];
      const uint32_t v = byte_order == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                         : uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
      dump.pixels[size_t(y) * width + x] = v & 0xFFFFFF;
    }
  }
  return true;
}

// What the child saw, for the parent's checks.
struct CallReport {
  bool opened = false;
  int exit_code = -2;
  int window_width = 0, window_height = 0;
  int picture_mismatches = -1;  // window pixels unlike the host's picture; -1: never compared
  int first_bad_x = -1, first_bad_y = -1;
  uint32_t first_bad_got = 0, first_bad_wanted = 0;
  int shell_runs = 0;
  bool chat_after_shell = false;
  char failure[2048] = {};
};

// The host's picture as the window must show it: mode 4's colours 0-3 are black, light cyan,
// light magenta and white; each pixel is two wide and two high in the 640x400 screen.
uint32_t PictureWindowPixel(const std::array<uint8_t, 0x4000>& memory, int x, int y) {
  const int px = x / 2, py = y / 2;
  const uint8_t byte = memory[size_t((py & 1 ? demohost::kCgaOddOffset : 0) + (py / 2) * 80 + px / 4)];
  const int colour = (byte >> (2 * (3 - px % 4))) & 3;
  return colour == 0 ? pc::PcColourRgb(0) : pc::PcColourRgb(uint8_t(9 + 2 * colour));
}

void ComparePicture(const Dump& dump, CallReport& report) {
  const std::array<uint8_t, 0x4000> memory = demohost::TestPictureMemory();
  report.window_width = dump.width;
  report.window_height = dump.height;
  const int factor =
      std::max(1, std::min(dump.width / pc::kWindowWidth, dump.height / pc::kWindowHeight));
  const int x0 = (dump.width - factor * pc::kWindowWidth) / 2;
  const int y0 = (dump.height - factor * pc::kWindowHeight) / 2;
  report.picture_mismatches = 0;
  for (int y = 0; y < pc::kWindowHeight * factor; ++y) {
    for (int x = 0; x < pc::kWindowWidth * factor; ++x) {
      const uint32_t wanted = PictureWindowPixel(memory, x / factor, y / factor);
      const uint32_t got = dump.pixels[size_t(y0 + y) * size_t(dump.width) + size_t(x0 + x)];
      if (got == wanted) continue;
      if (report.picture_mismatches++ == 0) {
        report.first_bad_x = x;
        report.first_bad_y = y;
        report.first_bad_got = got;
        report.first_bad_wanted = wanted;
      }
    }
  }
}

// In the child: the program with the window console calls the demo host and is driven
// through the X server.
void CallInTheWindow(const std::string& dir, int report_fd) {
  CallReport report;
  {
    const std::string marker = dir + "/shell-ran";
    const std::string shell = dir + "/shell.sh";
    {
      std::ofstream script(shell);
      script << "#!/bin/sh\necho ran >>'" << marker << "'\n";
    }
    chmod(shell.c_str(), 0755);
    demohost::HostSettings settings;
    settings.password_hash = test_support::PasswordHash("kestrel");
    settings.copy_only = true;
    settings.config_path = dir + "/kvw-host.conf";
    demohost::DemoPeer host(0, settings, true);
    test_support::WholeProgram w(
        [&](pc::Options& o) {
          o.comspec = "C:\\COMMAND.COM";
          o.dos_shell = shell;
        },
        test_support::TestClock::kReal);
    w.Attach(host);
    w.in_order = true;
    auto console = std::make_unique<pc::WindowConsole>();
    std::string error;
    report.opened = console->Open(w.t.m, error);
    w.t.m.console = std::move(console);
    std::string window;
    auto xdotool = [](const std::string& what) {
      (void)!std::system(("timeout 10 xdotool " + what + " >/dev/null 2>&1").c_str());
    };
    int settled_idles = 0;
    auto settled = [&] {
      settled_idles = host.session().idle() && w.t.m.serial.ports[0].received.empty()
                          ? settled_idles + 1
                          : 0;
      return settled_idles >= 40;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    w.each_idle = [&] {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("out of time");
    };
    w.report = [&](const std::string& where) {
      std::snprintf(report.failure, sizeof report.failure, "%s", where.c_str());
    };
    uint64_t chat_ticks = 0;
    bool done = false;
    w.CallRow(1);
    w.When([&] { return w.Shown(ui::WindowId::PasswordWindow); },
           [&] { test_support::TypeText(w.t.m, "kestrel\r"); });
    // The host's screen is up: F8 through the window.
    w.When([&] { return host.session().phase() == demohost::Phase::kScreen && settled(); },
           [&] {
             window = Output("timeout 10 xdotool search --name '^KVW Remote$' | head -n 1");
             xdotool("windowfocus --sync " + window);
             xdotool("key F8");
           });
    w.When([&] { return host.session().picture_shown() && settled(); },
           [&] {
             const std::string path = dir + "/window.xwd";
             (void)!std::system(("xwd -silent -id " + window + " -out '" + path + "'").c_str());
             Dump dump;
             if (ReadXwd(path, dump)) {
               ComparePicture(dump, report);
             } else {
               std::snprintf(report.failure, sizeof report.failure,
                             "window <%s> could not be read back with xwd", window.c_str());
             }
             xdotool("key Escape");  // any key ends the picture
           });
    w.When([&] { return !host.session().picture_shown() && settled(); },
           [&] { xdotool("key F10"); });  // the host's chat
    w.When([&] { return w.p->call.ChatState != core::kChatNone; },
           [&] { chat_ticks = w.Ticks(); });
    // Alt and Right Shift once the chat has been up for more than its first 36 ticks.
    w.When([&] { return w.Ticks() > chat_ticks + 45; },
           [&] { xdotool("keydown Alt_L keydown Shift_R"); });
    w.When([&] { return access(marker.c_str(), F_OK) == 0; },
           [&] { xdotool("keyup Shift_R keyup Alt_L"); });
    w.When([&] { return settled(); },
           [&] {
             report.chat_after_shell = w.p->call.ChatState != core::kChatNone;
             host.session().EndShell();  // the host ends the call
             done = true;
           });
    w.ExitWhen([&] { return done; });
    report.exit_code = report.opened ? w.Run() : -3;
    if (!report.opened) std::snprintf(report.failure, sizeof report.failure, "%s", error.c_str());
    std::ifstream runs(marker);
    std::string line;
    while (std::getline(runs, line)) report.shell_runs += line == "ran";
    w.t.m.console->Close(w.t.m);
  }
  (void)!write(report_fd, &report, sizeof report);
  _exit(0);
}

TEST(WindowCall, TheHostsPictureIsShownPixelForPixelAndAltRightShiftRunsTheShell) {
  if (!Installed("/usr/bin/Xvfb") || !Installed("/usr/bin/xdotool") || !Installed("/usr/bin/xwd")) {
    GTEST_SKIP() << "needs Xvfb, xdotool and xwd (Debian xvfb, xdotool, x11-apps)";
  }
  int display_pipe[2];
  ASSERT_EQ(pipe(display_pipe), 0);
  const pid_t server = fork();
  if (server == 0) {
    close(display_pipe[0]);
    const std::string fd = std::to_string(display_pipe[1]);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
          "-nolisten", "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(display_pipe[1]);
  char number[16] = {};
  const ssize_t got = read(display_pipe[0], number, sizeof number - 1);
  close(display_pipe[0]);
  ASSERT_GT(got, 0) << "Xvfb did not start";
  const std::string display = ":" + std::string(number, std::strcspn(number, "\n"));
  char dir_template[] = "/tmp/kvw-window-call-XXXXXX";
  const std::string dir = mkdtemp(dir_template);

  int report_pipe[2];
  ASSERT_EQ(pipe(report_pipe), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(report_pipe[0]);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    CallInTheWindow(dir, report_pipe[1]);
  }
  close(report_pipe[1]);
  CallReport report;
  const ssize_t report_bytes = read(report_pipe[0], &report, sizeof report);
  close(report_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  kill(server, SIGTERM);
  waitpid(server, &status, 0);
  (void)!std::system(("rm -rf '" + dir + "'").c_str());

  ASSERT_EQ(report_bytes, ssize_t(sizeof report));
  ASSERT_TRUE(report.opened) << report.failure;
  EXPECT_EQ(report.exit_code, 0) << report.failure;
  EXPECT_EQ(report.picture_mismatches, 0)
      << "window " << report.window_width << "x" << report.window_height << "; first at ("
      << report.first_bad_x << ", " << report.first_bad_y << "): " << std::hex
      << report.first_bad_got << " for " << report.first_bad_wanted << "; " << report.failure;
  EXPECT_EQ(report.shell_runs, 1) << "Alt with Right Shift, held once, runs the shell once";
  EXPECT_TRUE(report.chat_after_shell) << "the chat is there again after the shell";
}

}  // namespace
