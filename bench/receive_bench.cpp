// Receives one 20 MB file with no speed limit, first with lrzsz's own receiver (rb) and then
// with the program's receiver on the stand-in PC through its own COM1 wire, both as Ymodem batch
// with 1K blocks from lrzsz's `sb -k` (and the program once more streaming, as Ymodem-G), and
// prints each one's throughput and processor time (the receiver's only: rb's process, or the
// program's). The wire is a pty (sb on its other side, the receiver on the master: the
// program's pty wire) or a loopback TCP connection (the program's tcp: wire). The receivers
// take turns for a few rounds, and the medians close the report.
// Built and run by bench/receive_bench.sh.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "pc/headless_console.h"
#include "serial/com_port.h"
#include "terminal/transfer_parts.h"
#include "terminal/xmodem_receive.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(const timeval& t) {
  return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Where the receiver and the sender run. In use the sender is on another machine; here it
// shares this one, and each answer wakes it. A wake-up on the same CPU is cheap, one that has to
// reach another (idle, on a virtual machine) CPU is dear, and the kernel's choice follows how
// the processes happened to start: rb and sb, forked together, tend to share a CPU while the
// program and sb do not. So both receivers are given the same placement: one CPU for the
// receiver and the sender ("shared", the default over TCP), two ("apart", over a pty), or the
// kernel's ("free").
enum class Placement { kShared, kApart, kFree };
struct Cpus {
  int receiver = -1, sender = -1;  // -1: wherever the kernel likes
};
Cpus g_cpus;

void PinTo(pid_t pid, int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  (void)sched_setaffinity(pid, sizeof set, &set);
}

pid_t Spawn(const std::string& dir, int fd, const std::vector<std::string>& argv, int cpu) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  PinTo(0, cpu);
  if (chdir(dir.c_str()) != 0) _exit(126);
  dup2(fd, 0);
  dup2(fd, 1);
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) dup2(null_fd, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// A listening socket on 127.0.0.1 at a port the system picks; its number in `port`.
int Listen(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t bytes = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), bytes) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &bytes) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  port = ntohs(address.sin_port);
  return fd;
}

// The next caller on `listener`, with Nagle's delay off as the program's own wire has it.
int Accept(int listener) {
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    std::perror("accept");
    std::exit(1);
  }
  const int on = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Both ends of one loopback TCP connection.
void ConnectedPair(int ends[2]) {
  uint16_t port = 0;
  const int listener = Listen(port);
  ends[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (ends[0] < 0 || connect(ends[0], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  const int on = 1;
  (void)setsockopt(ends[0], IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ends[1] = Accept(listener);
  close(listener);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(x), {}) ==
         std::string(std::istreambuf_iterator<char>(y), {});
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One receive: whether the file arrived whole, and what it took.
struct Run {
  bool ok = false;
  double wall_s = 0, user_s = 0, system_s = 0;
};

// The processor time is user plus system; both are shown, since a receiver may trade one for
// the other.
Run Report(const char* who, double wall_s, double user_s, double system_s, double megabytes,
           bool ok, const char* outcome) {
  const double cpu_s = user_s + system_s;
  std::printf("%-24s %6.2f s %7.2f MB/s  cpu %6.3f s (user %6.3f, sys %6.3f)  %7.4f cpu s/MB  %s\n",
              who, wall_s, megabytes / wall_s, cpu_s, user_s, system_s, cpu_s / megabytes, outcome);
  std::fflush(stdout);
  return Run{ok, wall_s, user_s, system_s};
}

enum class Wire { kPty, kTcp };

// A pty's master, its other side made raw and opened into `other`.
int OpenPty(int& other) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pty");
    std::exit(1);
  }
  other = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (other < 0 || tcgetattr(other, &settings) != 0) {
    std::perror("pty");
    std::exit(1);
  }
  cfmakeraw(&settings);
  (void)tcsetattr(other, TCSANOW, &settings);
  return master;
}

// lrzsz's rb against sb: only rb's processor time is counted. On a pty rb is on the tty side
// (its own terminal settings then hold), sb on the master.
Run RunLrzsz(const std::string& source, const std::string& work, double megabytes, Wire wire) {
  const std::string into = work + "/rb";
  fs::remove_all(into);
  fs::create_directory(into);
  int receiver_end = -1, sender_end = -1;
  if (wire == Wire::kPty) {
    sender_end = OpenPty(receiver_end);
  } else {
    int ends[2];
    ConnectedPair(ends);
    receiver_end = ends[0];
    sender_end = ends[1];
  }
  const auto start = Clock::now();
  const pid_t receiver = Spawn(into, receiver_end, {"rb"}, g_cpus.receiver);
  const pid_t sender =
      Spawn(fs::path(source).parent_path(), sender_end, {"sb", "-k", "BIG.BIN"}, g_cpus.sender);
  close(receiver_end);
  close(sender_end);
  rusage usage{};
  int status = 0;
  wait4(receiver, &status, 0, &usage);
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  waitpid(sender, nullptr, 0);
  const bool ok =
      WIFEXITED(status) && WEXITSTATUS(status) == 0 && SameFile(source, into + "/BIG.BIN");
  return Report("lrzsz rb", wall_s, Seconds(usage.ru_utime), Seconds(usage.ru_stime), megabytes, ok,
                ok ? "file identical" : "FILE DIFFERS");
}

Run RunProgram(const std::string& source, const std::string& work, double megabytes,
               uint8_t protocol, const char* label, Wire wire) {
  const std::string into = work + "/kvw" + std::to_string(protocol);
  fs::remove_all(into);
  fs::remove(into + ".com1");
  fs::create_directory(into);
  const std::string pty_link = into + ".com1";
  PinTo(0, g_cpus.receiver);
  uint16_t port = 0;
  const int listener = wire == Wire::kTcp ? Listen(port) : -1;
  pc::Machine m;
  m.options.drives.emplace_back('C', into);
  m.options.com_wires[0] =
      wire == Wire::kTcp ? "tcp:127.0.0.1:" + std::to_string(port) : "pty:" + pty_link;
  m.console = std::make_unique<pc::HeadlessConsole>();
  std::string error;
  if (!pc::Boot(m, error) || !m.console->Open(m, error)) {
    std::fprintf(stderr, "boot: %s\n", error.c_str());
    return Run{};
  }
  auto p = app::NewProgram(m);
  ui::ExpandAllTemplates(*p);
  core::InstallTickHandler(*p);
  core::ConfigByte(*p, core::config_field::kPortIndex) = 0;
  serial::OpenPort(*p);  // raises DTR: a tcp: wire calls the listener
  p->serial.line = serial::LineSettings{4, 0, 1, 0};
  serial::ApplyLineSettings(*p);
  pc::Idle(m);
  int far_end = -1;
  if (wire == Wire::kTcp) {
    far_end = Accept(listener);
    close(listener);
  } else {
    far_end = open(pty_link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (far_end < 0) {
      std::perror(pty_link.c_str());
      return Run{};
    }
  }
  for (int i = 0; i < 1000 && !p->serial.CarrierUp; ++i) pc::Idle(m);
  if (!p->serial.CarrierUp) {
    std::fprintf(stderr, "the wire did not connect\n");
    return Run{};
  }
  terminal::SetTransferProtocol(*p, protocol);

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  const pid_t sender =
      Spawn(fs::path(source).parent_path(), far_end, {"sb", "-k", "BIG.BIN"}, g_cpus.sender);
  close(far_end);
  const bool received = terminal::ReceiveFiles(*p);
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  // The program runs on while the sender finishes: its last answer leaves at the next wait.
  int status = 0;
  while (waitpid(sender, &status, WNOHANG) == 0) pc::Idle(m);
  const double user_s = Seconds(after.ru_utime) - Seconds(before.ru_utime);
  const double system_s = Seconds(after.ru_stime) - Seconds(before.ru_stime);
  const bool same = SameFile(source, into + "/BIG.BIN");
  const bool ok = received && same;
  if (!received) {
    // The file may be whole all the same: on a pty, sb throws away its last block 0 (the end of
    // the batch) when the receiver has not read it at once, since it flushes the line.
    std::fprintf(stderr, "%s: the transfer ended with \"%s\"; the file is %s\n", label,
                 terminal::FailureText(p->terminal.transfer.failure),
                 same ? "identical" : "not identical");
  }
  return Report(label, wall_s, user_s, system_s, megabytes, ok,
                !received ? "NOT RECEIVED"
                : same    ? "file identical"
                          : "FILE DIFFERS");
}

}  // namespace

int main(int argc, char** argv) {
  const size_t size_bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20u * 1000 * 1000;
  char pattern[] = "/tmp/kvw-receive-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string work = pattern;
  fs::create_directory(work + "/from");
  const std::string source = work + "/from/BIG.BIN";
  {
    std::string data(size_bytes, '\0');
    uint32_t x = 2654435761u;
    for (char& c : data) {
      x = x * 1103515245u + 12345u;
      c = char(x >> 16);
    }
    std::ofstream(source, std::ios::binary) << data;
  }
  const double megabytes = double(size_bytes) / 1e6;
  // A second argument picks the wire (pty, tcp); a third one receiver (rb, ymodem, g; all is
  // every one), for a profile of it alone.
  const std::string wire_name = argc > 2 ? argv[2] : "pty";
  if (wire_name != "pty" && wire_name != "tcp") {
    std::fprintf(stderr, "the wire is pty or tcp, not %s\n", wire_name.c_str());
    return 2;
  }
  const Wire wire = wire_name == "tcp" ? Wire::kTcp : Wire::kPty;
  std::printf("%.1f MB, Ymodem batch with 1K blocks from `sb -k`, over %s\n", megabytes,
              wire == Wire::kTcp ? "a loopback TCP connection" : "a pty");
  const std::string only = argc > 3 && std::string(argv[3]) != "all" ? argv[3] : "";
  // A fourth argument gives the number of rounds. A shared machine's load comes and goes, so
  // the receivers take turns, round after round, and the medians are what they are judged by.
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  // A fifth, where the receiver and the sender run (shared, apart, free).
  // On a pty rb throws away what has come in after each answer it sends (TCIFLUSH); sharing a
  // CPU, sb gets to send the next block in that moment, and rb loses it and waits out a
  // timeout. So a pty puts the two apart unless told otherwise.
  const std::string placement_name = argc > 5 && *argv[5] != 0 ? argv[5]
                                     : wire == Wire::kPty      ? "apart"
                                                               : "shared";
  const Placement placement = placement_name == "apart"  ? Placement::kApart
                              : placement_name == "free" ? Placement::kFree
                                                         : Placement::kShared;
  if (placement != Placement::kFree) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    (void)sched_getaffinity(0, sizeof allowed, &allowed);
    // The CPU this runs on, and for "apart" the next one it may use.
    const int here = sched_getcpu();
    g_cpus.receiver = g_cpus.sender = here;
    for (int cpu = here + 1; placement == Placement::kApart && cpu < CPU_SETSIZE * 2; ++cpu) {
      if (CPU_ISSET(cpu % CPU_SETSIZE, &allowed) && cpu % CPU_SETSIZE != here) {
        g_cpus.sender = cpu % CPU_SETSIZE;
        break;
      }
    }
  }
  std::printf("receiver on %s, sender on %s\n",
              g_cpus.receiver < 0 ? "any CPU" : ("CPU " + std::to_string(g_cpus.receiver)).c_str(),
              g_cpus.sender < 0 ? "any CPU" : ("CPU " + std::to_string(g_cpus.sender)).c_str());
  struct Receiver {
    const char* label;
    const char* name;
    std::vector<Run> runs;
  };
  Receiver receivers[] = {{"lrzsz rb", "rb", {}},
                          {"program Batch/Ymodem", "ymodem", {}},
                          // rb never asks for 'G'; the program's streaming receive, for comparison.
                          {"program Batch/Ymodem/G", "g", {}}};
  bool all_ok = true;
  for (int round = 1; round <= rounds; ++round) {
    if (rounds > 1) std::printf("round %d\n", round);
    for (Receiver& r : receivers) {
      if (!only.empty() && only != r.name) continue;
      const std::string name = r.name;
      const Run run = name == "rb"       ? RunLrzsz(source, work, megabytes, wire)
                      : name == "ymodem" ? RunProgram(source, work, megabytes, 4, r.label, wire)
                                         : RunProgram(source, work, megabytes, 6, r.label, wire);
      all_ok = all_ok && run.ok;
      r.runs.push_back(run);
    }
  }
  fs::remove_all(work);
  if (rounds > 1) {
    // The best run as well: what the host's other load added least to.
    std::printf("%d rounds                  median: MB/s  cpu s/MB    best: MB/s  cpu s/MB\n",
                rounds);
    for (Receiver& r : receivers) {
      if (r.runs.empty()) continue;
      std::vector<double> rate, cpu;
      for (const Run& run : r.runs) {
        rate.push_back(megabytes / run.wall_s);
        cpu.push_back((run.user_s + run.system_s) / megabytes);
      }
      std::printf("%-24s %14.2f %9.4f %13.2f %9.4f\n", r.label, Median(rate), Median(cpu),
                  *std::max_element(rate.begin(), rate.end()),
                  *std::min_element(cpu.begin(), cpu.end()));
    }
  }
  return all_ok ? 0 : 1;
}