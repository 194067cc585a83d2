// Benchmark: the processor time each console takes to show a host streaming full screens.
// Full-screen text updates (every row placed with '=', runs of attributes with 'G', the text)
// go in blocks through the line, the UART, the block layer and the decoder, as decode_bench
// sends them, and the console shows each screen once it is decoded (and at every Idle between,
// as the program's waits do). Three runs, each in a child process of its own: the headless
// console (the decoding alone), the terminal console on a pty whose other side a process of its
// own drains, and the window console on $DISPLAY. Prints the processor time per screen of each
// and the consoles' own share of it; fails unless the window takes at most what the terminal
// takes. Usage: DISPLAY=:N window_bench [screens]
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/menu_tables.h"
#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "link/host_block.h"
#include "link/host_decoder.h"
#include "pc/terminal_console.h"
#include "pc/window_console.h"
#include "serial/com_port.h"
#include "support/host_stream.h"
#include "support/test_machine.h"
#include "ui/desktop.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace {

constexpr size_t kBlockDataBytes = 1000;

std::string ScreenUpdate(int n) {
  std::string s;
  for (int row = 0; row < 25; ++row) {
    s += "\x02=";
    s += char(row + 32);
    s += char(32);
    for (int column = 0; column < 80;) {
      const int run = std::min(80 - column, 8 + (row * 7 + column + n) % 23);
      s += "\x02G";
      s += char(0x10 + ((row + column + n) % 0x6F));
      for (int i = 0; i < run; ++i) s += char('A' + (row * 3 + column + i + n) % 58);
      column += run;
    }
  }
  return s;
}

struct Line {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);
  test_support::HostPeer host;
  Line() {
    ui::ExpandAllTemplates(*p);
    app::InitMenuTables(*p);
    ui::VideoSetup(*p);
    core::InstallTickHandler(*p);
    core::ConfigByte(*p, core::config_field::kPortIndex) = 0;
    serial::OpenPort(*p);
    p->serial.line = serial::LineSettings{4, 0, 1, 0};
    serial::ApplyLineSettings(*p);
    host.chunk_bytes = 1024;
    host.Attach(t.m);
    for (int i = 0; i < 3; ++i) pc::Idle(t.m);
    p->call.OnLine = 0xFF;
    p->host.block.LastSeq = 0xFF;
    p->host.decoder.HostTextOn = 0xFF;
    t.m.virtual_limit_clocks = 0;
  }
  void TakeLine() {
    uint8_t byte = 0;
    if (serial::GetByte(*p, byte)) {
      if (byte == 0xF6) hostlink::DecodeHostBlock(*p);
    } else {
      pc::Idle(t.m);
    }
  }
};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

enum class Kind { kHeadless, kTerminal, kWindow };

// In a child: the stream through a program shown on console `kind`; writes the processor
// seconds per screen (negative when the console did not open) to `report`.
[[noreturn]] void Measure(Kind kind, int screens, int report) {
  double per_screen = -1;
  {
    Line line;
    std::string error;
    bool opened = true;
    if (kind == Kind::kTerminal) {
      line.t.m.console = std::make_unique<pc::TerminalConsole>();
      opened = line.t.m.console->Open(line.t.m, error);
    } else if (kind == Kind::kWindow) {
      line.t.m.console = std::make_unique<pc::WindowConsole>();
      opened = line.t.m.console->Open(line.t.m, error);
    }
    if (!opened) std::fprintf(stderr, "window_bench: %s\n", error.c_str());
    if (opened) {
      // The first screens warm up: the console's first full draw and the caches.
      uint8_t sequence = 0;
      size_t acks = 0, sent = 0;
      line.host.on_receive = [&](uint8_t byte) { acks += byte == 0x06 || byte == 0x07; };
      double start = 0;
      const int warm = 10;
      for (int n = 0; n < warm + screens; ++n) {
        if (n == warm) start = CpuSeconds();
        const std::string update = ScreenUpdate(n);
        for (size_t at = 0; at < update.size(); at += kBlockDataBytes) {
          line.host.Send(test_support::HostBlock(sequence++, update.substr(at, kBlockDataBytes)));
          ++sent;
        }
        while (acks < sent) line.TakeLine();
        line.t.m.console->Show(line.t.m);
      }
      per_screen = (CpuSeconds() - start) / screens;
      line.t.m.console->Close(line.t.m);
    }
  }
  (void)!write(report, &per_screen, sizeof per_screen);
  _exit(0);
}

double Run(Kind kind, int screens) {
  int report[2];
  if (pipe(report) != 0) return -1;
  pid_t drainer = -1, child = -1;
  if (kind == Kind::kTerminal) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return -1;
    drainer = fork();
    if (drainer == 0) {  // the terminal's side: reads everything, answers nothing
      close(slave);
      char buffer[65536];
      while (read(master, buffer, sizeof buffer) > 0) {
      }
      _exit(0);
    }
    child = fork();
    if (child == 0) {
      close(report[0]);
      close(master);
      setsid();
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      close(slave);
      setenv("TERM", "xterm-256color", 1);
      Measure(kind, screens, report[1]);
    }
    close(slave);
    close(master);  // the drainer's read ends when the child's side closes
  } else {
    child = fork();
    if (child == 0) {
      close(report[0]);
      Measure(kind, screens, report[1]);
    }
  }
  close(report[1]);
  double per_screen = -1;
  if (read(report[0], &per_screen, sizeof per_screen) != ssize_t(sizeof per_screen)) per_screen = -1;
  close(report[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (drainer > 0) waitpid(drainer, &status, 0);
  return per_screen;
}

}  // namespace

int main(int argc, char** argv) {
  const int screens = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const double headless = Run(Kind::kHeadless, screens);
  const double terminal = Run(Kind::kTerminal, screens);
  const double window = Run(Kind::kWindow, screens);
  if (headless < 0 || terminal < 0 || window < 0) {
    std::fprintf(stderr, "window_bench: a console did not open (the window needs DISPLAY)\n");
    return 2;
  }
  std::printf("%d full screens, processor time per screen (the console's own share beyond the "
              "headless decoding):\n", screens);
  std::printf("  headless console: %8.1f us\n", headless * 1e6);
  std::printf("  terminal console: %8.1f us (%.1f us)\n", terminal * 1e6,
              (terminal - headless) * 1e6);
  std::printf("  window console:   %8.1f us (%.1f us)\n", window * 1e6, (window - headless) * 1e6);
  const bool cheaper = window <= terminal;
  std::printf("the window console takes %s the terminal console's time per screen\n",
              cheaper ? "at most" : "MORE than");
  return cheaper ? 0 : 1;
}
