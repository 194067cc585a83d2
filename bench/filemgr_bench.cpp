// Benchmark: the file manager's Copy of one large file each way between this PC and the demo
// host, the whole program driven by its keys as a user would.
//
// 1. Over a 19200 bit/s line on the virtual clock. The stand-in UART hands each byte to its far
//    end the moment the program writes it and takes the far end's bytes as fast as the program
//    reads them: it does not pace by the line speed. So the far end here is a paced line around
//    the demo host: every byte in either direction takes 10 bit times (1920 bytes a second each
//    way) and reaches the other side only when its last bit would. The virtual clock moves by
//    whole ticks; a real line wakes the waiting program when a byte arrives, so the paced line
//    moves the clock on to its next byte's arrival (never past the next tick) while nothing
//    else is due. The figure set against it is the ideal: every byte the copy put on the line
//    (requests, replies, their framing, the ACKs), in both directions, at the line rate.
// 2. Over TCP on 127.0.0.1 on the real clock: the program's tcp: wire to a listener in this
//    process served by the demo host's session, as kvw-host serves it; the time is from the
//    command's keys to the bar's return.
//
// Every request starts with a drain that lasts until a tick passes without a byte, so a
// request costs at least the time to the next tick: on the paced line the turn-around rounds up
// to a tick boundary, and on TCP, where the exchange itself takes well under a tick, each
// request costs about one tick (384 bytes up, 1024 down, 18.2 times a second).
//
// Each copied file is compared with its original byte for byte.
//
//   filemgr_bench [KIB [paced|tcp]]   (the file's size in KiB, 4096 unless given; one part only)
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/program.h"
#include "host/demo_peer.h"
#include "host/host_session.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/serial_port.h"
#include "pc/uart.h"
#include "support/password_hash.h"
#include "support/test_machine.h"
#include "support/whole_program.h"
#include "ui/screen.h"

namespace {

constexpr uint64_t kLineBitsPerSecond = 19200;
constexpr uint64_t kBitsPerByte = 10;  // start, eight data bits, stop
constexpr uint64_t kLineBytesPerSecond = kLineBitsPerSecond / kBitsPerByte;
constexpr double kRequiredRatio = 0.8;
constexpr const char* kPassword = "kestrel";

using test_support::ScreenRow;
using test_support::TypeText;

std::filesystem::path MadeTempDir(const char* stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
  const char* made = mkdtemp(pattern.data());
  return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

std::string FileContents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

// Bytes no run-length coding shortens, so that the line carries the file at full size.
std::string Noise(size_t count, uint32_t seed) {
  std::string s(count, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 23);
  }
  return s;
}

demohost::HostSettings HostWithRoot(const std::filesystem::path& root) {
  demohost::HostSettings s;
  s.password_hash = test_support::PasswordHash(kPassword);
  s.root = root;
  s.config_path = "/somewhere/kvw-host.conf";
  return s;
}

// --- the paced line ------------------------------------------------------------------------

// What crossed the line while one copy command ran.
struct Window {
  uint64_t to_host = 0, to_remote = 0;
  double first_start_s = -1, last_arrival_s = 0;
};

// A 19200 bit/s line between COM1 and the demo host, paced by the virtual clock both ways.
// Times are kept in 1/1920 of a clock, so that one byte is exactly kPitHz of them.
class PacedLine : public pc::Peer {
 public:
  // `wake_at_bytes` false: the clock keeps to whole ticks, and every byte waits for the tick
  // after its arrival (shown for comparison only: no real line makes the program wait so).
  PacedLine(pc::Machine& m, demohost::DemoPeer& host, bool wake_at_bytes)
      : m_(m), host_(host), wake_at_bytes_(wake_at_bytes) {
    host_.line_to_remote = [this](std::vector<uint8_t>& bytes) {
      for (const uint8_t b : bytes) to_remote_.push_back(Stamp(b, remote_free_, false));
      bytes.clear();  // the line delivers them, when their time comes
    };
  }

  void Receive(pc::Machine&, uint8_t byte) override {
    to_host_.push_back(Stamp(byte, host_free_, true));
  }
  void ControlLines(pc::Machine& m, bool dtr, bool rts) override {
    host_.ControlLines(m, dtr, rts);
  }
  void Poll(pc::Machine& m) override {
    for (;;) {
      Deliver(m);
      if (!wake_at_bytes_ || !ProgramWaitsForNothing(m)) return;
      const uint64_t next = NextArrival();
      const uint64_t tick_end =
          (pc::NowClocks(m.clock) / pc::kClocksPerTick + 1) * pc::kClocksPerTick;
      if (next == 0 || next >= tick_end || next <= pc::NowClocks(m.clock)) return;
      m.clock.virtual_now_clocks = next;  // the wait ends when the line brings something
    }
  }

  bool empty() const { return to_host_.empty() && to_remote_.empty(); }
  std::vector<Window> windows{Window{}};

 private:
  struct Timed {
    uint64_t arrival_units;
    uint8_t byte;
  };
  static uint64_t Units(uint64_t clocks) { return clocks * kLineBytesPerSecond; }
  static uint64_t ClocksUp(uint64_t units) {
    return (units + kLineBytesPerSecond - 1) / kLineBytesPerSecond;
  }
  static double Seconds(uint64_t units) {
    return double(units) / double(kLineBytesPerSecond) / double(pc::kPitHz);
  }

  Timed Stamp(uint8_t byte, uint64_t& line_free_units, bool toward_host) {
    const uint64_t start = std::max(Units(pc::NowClocks(m_.clock)), line_free_units);
    line_free_units = start + pc::kPitHz;
    Window& w = windows.back();
    ++(toward_host ? w.to_host : w.to_remote);
    if (w.first_start_s < 0) w.first_start_s = Seconds(start);
    w.last_arrival_s = std::max(w.last_arrival_s, Seconds(line_free_units));
    return Timed{line_free_units, byte};
  }

  // Whatever has arrived by now: the host's bytes into the UART's queue, ours into the host.
  void Deliver(pc::Machine& m) {
    const uint64_t now = Units(pc::NowClocks(m.clock));
    while (!to_host_.empty() && to_host_.front().arrival_units <= now) {
      const uint8_t b = to_host_.front().byte;
      to_host_.pop_front();
      host_.Receive(m, b);
    }
    host_.Poll(m);
    std::vector<uint8_t> due;
    while (!to_remote_.empty() && to_remote_.front().arrival_units <= now) {
      due.push_back(to_remote_.front().byte);
      to_remote_.pop_front();
    }
    if (!due.empty()) pc::PeerSend(m, 0, due.data(), due.size());
  }

  // Nothing has reached the program that it has not yet seen: its wait can only end on a tick
  // or on a byte still on the line.
  static bool ProgramWaitsForNothing(pc::Machine& m) {
    const pc::SerialPort& port = m.serial.ports[0];
    return port.received.empty() && (port.uart.lsr & pc::kLsrDataReady) == 0 &&
           m.keyboard.pending.empty();
  }

  uint64_t NextArrival() const {
    uint64_t next = 0;
    for (const auto* q : {&to_host_, &to_remote_}) {
      if (q->empty()) continue;
      const uint64_t at = ClocksUp(q->front().arrival_units);
      if (next == 0 || at < next) next = at;
    }
    return next;
  }

  pc::Machine& m_;
  demohost::DemoPeer& host_;
  bool wake_at_bytes_;
  std::deque<Timed> to_host_, to_remote_;
  uint64_t host_free_ = 0, remote_free_ = 0;
};

// --- the TCP host ----------------------------------------------------------------------------

uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// The demo host's session on a TCP listener of its own thread, one caller, as kvw-host runs
// it. The program's steps see its state only through the published flags.
class TcpHost {
 public:
  explicit TcpHost(const std::filesystem::path& root) : settings_(HostWithRoot(root)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("filemgr_bench: listener");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TcpHost() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  std::atomic<int> phase{0};
  std::atomic<bool> chat_open{false}, idle{false};

 private:
  void Serve() {
    int caller = -1;
    demohost::HostSession session(settings_, true, [&caller](const uint8_t* bytes, size_t count) {
      size_t done = 0;
      while (caller >= 0 && done < count) {
        const ssize_t n = send(caller, bytes + done, count - done, MSG_NOSIGNAL);
        if (n > 0) {
          done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          return;
        }
      }
    });
    while (!stop_) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {caller, POLLIN, 0}};
      const int ready = poll(fds, 2, 5);
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 && caller >= 0) {
          close(fd);
        } else if (fd >= 0) {
          caller = fd;
          session.Connect(MonotonicMs());
        }
      }
      if (ready > 0 && caller >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        uint8_t buffer[8192];
        const ssize_t n = read(caller, buffer, sizeof buffer);
        if (n > 0) {
          for (ssize_t i = 0; i < n; ++i) session.Receive(buffer[i], MonotonicMs());
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          session.Disconnect();
          close(caller);
          caller = -1;
        }
      }
      session.Poll(MonotonicMs());
      if (caller >= 0 && session.hang_up()) {
        session.Disconnect();
        close(caller);
        caller = -1;
      }
      phase = int(session.phase());
      chat_open = session.chat_open();
      idle = session.idle();
    }
    if (caller >= 0) close(caller);
  }

  demohost::HostSettings settings_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// --- the program, driven by its keys ---------------------------------------------------------

// What the steps need to know of the host, whichever way it is reached.
struct HostView {
  std::function<bool()> in_screen, chat_open, idle;
};

// The call from start-up to the end of the copies: log in, open the chat, F5, download,
// upload. The whole program on a freshly booted PC with a temporary drive C:, on either clock;
// its triggers are a script of steps, each run once, in order.
struct Session : test_support::WholeProgram {
  HostView host;
  uint64_t settled_since = 0;
  bool settled_run = false;
  bool reported = false;                // the run failed and said where
  std::function<void(int)> on_command;  // a copy command (1 down, 2 up) starts; 3: both done
  double started_s[3] = {0, 0, 0}, ended_s[3] = {0, 0, 0};

  Session(test_support::TestClock clock, const std::string& com1)
      : WholeProgram([&com1](pc::Options& o) { o.com_wires[0] = com1; }, clock) {
    if (!t.booted) {
      std::fprintf(stderr, "filemgr_bench: the PC did not boot\n");
      std::exit(1);
    }
    // Over an hour of machine time for 4 MB each way on the paced line: room for larger files.
    if (clock == test_support::TestClock::kVirtual) {
      t.m.virtual_limit_clocks = 6 * 3600 * pc::kPitHz;
    }
    in_order = true;
    report = [this](const std::string& where) {
      reported = true;
      std::fprintf(stderr, "filemgr_bench: %s\n", where.c_str());
    };
  }

  double NowS() { return double(pc::NowClocks(t.m.clock)) / double(pc::kPitHz); }
  // The host has nothing to send and the line has been quiet for a second.
  bool Settled() {
    const bool quiet = host.idle() && t.m.serial.ports[0].received.empty();
    if (!quiet) {
      settled_run = false;
      return false;
    }
    if (!settled_run) {
      settled_run = true;
      settled_since = pc::NowClocks(t.m.clock);
    }
    return pc::NowClocks(t.m.clock) - settled_since >= pc::kPitHz;
  }
  bool BarWaiting() {
    return Shown(ui::WindowId::FileTransferWindow) && p->bars.BarDepth == 1 && InputEmpty() &&
           ScreenRow(t.m, 21).substr(17, 4) == "Copy";
  }
  void Command(int n, const std::string& keys) {
    When([this] { return BarWaiting(); },
         [this, n, keys] {
           if (n > 1) ended_s[n - 1] = NowS();
           started_s[n] = NowS();
           if (on_command) on_command(n);
           TypeText(t.m, keys);
         });
  }

  void Script() {
    CallRow(1);
    When([this] { return Shown(ui::WindowId::PasswordWindow); },
         [this] { TypeText(t.m, std::string(kPassword) + "\r"); });
    When([this] { return host.in_screen() && Settled(); }, [this] { Press(pc::KeyName::kF10); });
    When([this] { return host.chat_open() && Settled(); }, [this] { Press(pc::KeyName::kF5); });
    Command(1, "cHC:\\DATA\\*.*\rRC:\\\r");
    Command(2, "cRC:\\UP\\*.BIN\rHC:\\BACK\\\r");
    // Both files are closed at both ends once the bar is back: the run ends there.
    When([this] { return BarWaiting(); },
         [this] {
           ended_s[2] = NowS();
           if (on_command) on_command(3);
           throw Finished{};
         });
  }

  struct Finished {};

  // Runs the script; false (and says why) when the copies did not both end.
  bool RunCopies() {
    Script();
    try {
      const int code = Run();
      if (!reported) {
        std::fprintf(stderr, "filemgr_bench: the program ended (%d) before the copies did\n", code);
      }
      return false;
    } catch (const Finished&) {
      return true;
    }
  }
};

struct Files {
  std::filesystem::path host_root = MadeTempDir("kvw-fmbench-host");
  std::string down, up;
  explicit Files(size_t bytes) : down(Noise(bytes, 11)), up(Noise(bytes, 12)) {
    std::filesystem::create_directories(host_root / "DATA");
    std::ofstream(host_root / "DATA" / "DOWN.BIN", std::ios::binary) << down;
    std::filesystem::create_directories(host_root / "BACK");
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(host_root, ignored);
  }
  void PlaceLocal(const std::filesystem::path& local_root) const {
    std::filesystem::create_directories(local_root / "UP");
    std::ofstream(local_root / "UP" / "UP.BIN", std::ios::binary) << up;
  }
  // Both copies arrived whole; says which did not.
  bool Check(const std::filesystem::path& local_root) const {
    const bool down_ok = FileContents(local_root / "DOWN.BIN") == down;
    const bool up_ok = FileContents(host_root / "BACK" / "UP.BIN") == up;
    std::printf("  download byte-identical: %s\n  upload byte-identical:   %s\n",
                down_ok ? "yes" : "NO", up_ok ? "yes" : "NO");
    return down_ok && up_ok;
  }
};

// Returns whether both ratios reach the requirement and both files are whole.
bool PacedRun(size_t bytes, bool wake_at_bytes) {
  Files files(bytes);
  Session s(test_support::TestClock::kVirtual, "none");
  files.PlaceLocal(s.t.dir);
  demohost::DemoPeer host(0, HostWithRoot(files.host_root), true);
  PacedLine line(s.t.m, host, wake_at_bytes);
  s.Attach(line);
  s.host.in_screen = [&] { return host.session().phase() == demohost::Phase::kScreen; };
  s.host.chat_open = [&] { return host.session().chat_open(); };
  s.host.idle = [&] { return host.session().idle() && line.empty(); };
  s.on_command = [&](int) { line.windows.push_back(Window{}); };
  const bool ran = s.RunCopies();
  std::printf(
      "1%s. Paced line, %llu bit/s (%llu bytes/s each way), virtual clock, %zu-byte file%s\n",
      wake_at_bytes ? "" : "b", static_cast<unsigned long long>(kLineBitsPerSecond),
      static_cast<unsigned long long>(kLineBytesPerSecond), bytes,
      wake_at_bytes ? "" : "\n   (comparison: bytes held to the next tick; not the requirement)");
  if (!ran || line.windows.size() < 4) {
    std::printf("  the call did not run to its end\n");
    return false;
  }
  bool ok = files.Check(s.t.dir);
  const char* names[] = {"", "download (host -> local)", "upload (local -> host)"};
  for (int n = 1; n <= 2; ++n) {
    const Window& w = line.windows[size_t(n)];
    const double measured = w.last_arrival_s - w.first_start_s;
    const double ideal = double(w.to_host + w.to_remote) / double(kLineBytesPerSecond);
    const double ratio = measured > 0 ? ideal / measured : 0;
    std::printf(
        "  %-25s line bytes %llu to host + %llu to remote; ideal %.1f s, measured %.1f s "
        "(keys to bar %.1f s); ideal/measured %.3f %s\n",
        names[n], static_cast<unsigned long long>(w.to_host),
        static_cast<unsigned long long>(w.to_remote), ideal, measured,
        s.ended_s[n] - s.started_s[n], ratio,
        !wake_at_bytes            ? ""
        : ratio >= kRequiredRatio ? "(>= 0.8)"
                                  : "(BELOW 0.8)");
    if (wake_at_bytes) ok = ok && ratio >= kRequiredRatio;
  }
  std::printf("  host blocks sent %llu, sent again %llu\n",
              static_cast<unsigned long long>(host.session().blocks_sent()),
              static_cast<unsigned long long>(host.session().blocks_resent()));
  return ok;
}

bool TcpRun(size_t bytes) {
  Files files(bytes);
  // The PC boots with its wire named: the listener, and so its port, comes first.
  auto host = std::make_unique<TcpHost>(files.host_root);
  const int port = host->port();
  Session s(test_support::TestClock::kReal, "tcp:127.0.0.1:" + std::to_string(port));
  files.PlaceLocal(s.t.dir);
  s.host.in_screen = [&] { return host->phase == int(demohost::Phase::kScreen); };
  s.host.chat_open = [&] { return host->chat_open.load(); };
  s.host.idle = [&] { return host->idle.load(); };
  const bool ran = s.RunCopies();
  host.reset();
  std::printf("2. TCP wire (--com1 tcp:127.0.0.1:%d), real clock, %zu-byte file\n", port, bytes);
  if (!ran) std::printf("  the call did not run to its end\n");
  const bool ok = files.Check(s.t.dir);
  const char* names[] = {"", "download (host -> local)", "upload (local -> host)"};
  for (int n = 1; n <= 2; ++n) {
    const double seconds = s.ended_s[n] - s.started_s[n];
    std::printf("  %-25s %.2f s, %.3f MB/s\n", names[n], seconds,
                seconds > 0 ? double(bytes) / seconds / 1e6 : 0.0);
  }
  return ran && ok;
}

}  // namespace

int main(int argc, char** argv) {
  size_t kib = 4096;
  if (argc > 1) kib = size_t(std::strtoul(argv[1], nullptr, 10));
  if (kib == 0) kib = 4096;
  const std::string only = argc > 2 ? argv[2] : "";
  const size_t bytes = kib * 1024;
  bool ok = true;
  if (only.empty() || only == "paced") {
    ok = PacedRun(bytes, true) && ok;
    ok = PacedRun(bytes, false) && ok;
  }
  if (only.empty() || only == "tcp") ok = TcpRun(bytes) && ok;
  std::fflush(stdout);
  return ok ? 0 : 1;
}
