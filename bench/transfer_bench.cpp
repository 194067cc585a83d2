// File transfers with no speed limit, both ways and in both protocol families, each against
// lrzsz on the same wire: Ymodem (sb -k) and Zmodem (sz) received by the program and by
// lrzsz's rb and rz, the program's Ymodem and Zmodem senders against sb -k and sz into the same
// rb and rz, and a raw `cat` of the same bytes through the same wire for what the wire carries
// at best. The wire is a loopback TCP connection (the program's tcp: wire) or a pty (the
// program's pty: wire, its far end behind a relay on a socketpair: lrzsz flushes its tty as it
// ends, and on a pty that can throw away its last block).
//
// Every case runs twice a round: with the big file, and with a file of one block, whose time is
// the protocol's fixed cost (rb, for one, waits a whole second three times in a batch). The data
// phase is the difference: its rate and processor time per MB are what the cases are judged by.
// Processor time is the receiver's in a receive, the sender's in a send (the program's own, or
// the lrzsz process's), never a relay's. The cases take turns round after round; medians close
// the report with the targets: the program at least as fast as lrzsz in its place and at most
// 0.8 of its processor time per MB; Zmodem receive and Ymodem/G over TCP at least half the raw
// cat. Built and run by bench/transfer_bench.sh.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench/bench_peers.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "pc/headless_console.h"
#include "serial/com_port.h"
#include "terminal/transfer_parts.h"
#include "terminal/xmodem_receive.h"
#include "terminal/xmodem_send.h"
#include "terminal/zmodem.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace bench;

constexpr const char* kFileName = "BIG.BIN";

// Where the two ends run: one CPU for both ("shared", the default over TCP), two ("apart", the
// default over a pty: rb flushes its input after each answer, and a sender sharing its CPU
// loses a block to it now and then), or the kernel's choice ("free").
struct Cpus {
  int near = -1, far = -1;  // the end under test, the other end; -1: anywhere
};
Cpus g_cpus;

// `argv` behind a relay: a child copying both ways between `line` and the peer's end of a
// socketpair until the peer has ended and its last bytes are out (a flush of a socketpair
// throws nothing away). The relay exits as the peer did.
pid_t SpawnBehindRelay(const std::string& dir, int line, const std::vector<std::string>& argv,
                       int cpu) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  PinTo(0, cpu);
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != line) close(fd);
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) _exit(1);
  const pid_t peer = Spawn(dir, pair[1], pair[1], argv, cpu);
  close(pair[1]);
  const int local = pair[0];
  std::vector<uint8_t> buffer(65536);
  bool local_open = true;
  while (local_open) {
    pollfd fds[2] = {{line, POLLIN, 0}, {local, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = read(local, buffer.data(), buffer.size());
      if (n <= 0) {
        local_open = false;
      } else if (!WriteAll(line, buffer.data(), size_t(n))) {
        break;
      }
    }
    if (fds[0].revents != 0) {
      const ssize_t n = read(line, buffer.data(), buffer.size());
      if (n <= 0) break;
      if (!WriteAll(local, buffer.data(), size_t(n))) break;
    }
  }
  // A pty's other side keeps what was written after its reader has gone; wait for it to be
  // read, so the program sees the last bytes before the hang-up.
  for (int i = 0; i < 200; ++i) {
    int queued = 0;
    if (ioctl(line, TIOCOUTQ, &queued) != 0 || queued == 0) break;
    usleep(1000);
  }
  int status = 0;
  waitpid(peer, &status, 0);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// One transfer: whether the file arrived whole, and what it took.
struct Run {
  bool ok = false;
  double wall_s = 0, cpu_s = 0;
  double peer_cpu_s = 0;  // the far end's (lrzsz's, with a relay's on a pty) in the program's runs
};

enum class Wire { kPty, kTcp };

// A file of `size_bytes` named kFileName in `dir`, the same bytes every time.
void MakeFile(const std::string& dir, size_t size_bytes) {
  std::string data(size_bytes, '\0');
  uint32_t x = 2654435761u;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  std::ofstream(dir + "/" + kFileName, std::ios::binary) << data;
}

// The one file in `dir`, whatever case the receiver gave its name (the program's senders send
// DOS names in lower case); empty when there is none or more than one.
std::string OnlyFile(const std::string& dir) {
  std::string found;
  int count = 0;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) {
      found = e.path();
      ++count;
    }
  }
  return count == 1 ? found : std::string();
}

// A fresh empty directory.
std::string Fresh(const std::string& path) {
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

// Two lrzsz programs on the wire: `receiver` in `into`, `sender` in `from`; the processor time
// of `counted` (the receiver or the sender) comes back.
Run RunPair(const std::string& from, const std::string& into, const std::vector<std::string>& sender_argv,
            const std::vector<std::string>& receiver_argv, bool count_receiver, Wire wire,
            const std::string& source) {
  int receiver_end = -1, sender_end = -1;
  if (wire == Wire::kPty) {
    sender_end = OpenPty(receiver_end);
  } else {
    int ends[2];
    TcpPair(ends);
    receiver_end = ends[0];
    sender_end = ends[1];
  }
  // The end under test gets its own CPU of the placement.
  const int receiver_cpu = count_receiver ? g_cpus.near : g_cpus.far;
  const int sender_cpu = count_receiver ? g_cpus.far : g_cpus.near;
  const auto start = Clock::now();
  const pid_t receiver = Spawn(into, receiver_end, receiver_end, receiver_argv, receiver_cpu);
  const pid_t sender = Spawn(from, sender_end, sender_end, sender_argv, sender_cpu);
  close(receiver_end);
  close(sender_end);
  rusage receiver_usage{}, sender_usage{};
  int receiver_status = 0, sender_status = 0;
  wait4(receiver, &receiver_status, 0, &receiver_usage);
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  wait4(sender, &sender_status, 0, &sender_usage);
  const rusage& counted = count_receiver ? receiver_usage : sender_usage;
  const bool ok = WIFEXITED(receiver_status) && WEXITSTATUS(receiver_status) == 0 &&
                  SameFile(source, OnlyFile(into));
  return Run{ok, wall_s, Seconds(counted.ru_utime) + Seconds(counted.ru_stime)};
}

// cat of the file into the wire at one end and cat out of it into a file at the other.
Run RunCat(const std::string& from, const std::string& into, Wire wire, const std::string& source) {
  int ends[2];
  TcpPair(ends);
  (void)wire;  // a pty has no end of file to stop the reader: TCP only
  const int out = open((into + "/" + kFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                       0644);
  const int in = open((from + "/" + kFileName).c_str(), O_RDONLY | O_CLOEXEC);
  const auto start = Clock::now();
  const pid_t reader = Spawn(into, ends[0], out, {"cat"}, g_cpus.near);
  const pid_t writer = Spawn(from, in, ends[1], {"cat"}, g_cpus.far);
  close(ends[0]);
  close(ends[1]);
  close(in);
  close(out);
  rusage usage{};
  int status = 0;
  waitpid(writer, nullptr, 0);
  wait4(reader, &status, 0, &usage);
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                  SameFile(source, into + "/" + kFileName);
  return Run{ok, wall_s, Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

// What the program does in a case.
enum class Act { kYmodemReceive, kYmodemGReceive, kZmodemReceive, kYmodemSend, kZmodemSend };

// The program on its COM1 wire in `into` (drive C:), with lrzsz's `peer_argv` at the far end
// (behind a relay on a pty) in `peer_dir`. Only the program's processor time is counted.
Run RunProgram(const std::string& into, const std::string& peer_dir,
               const std::vector<std::string>& peer_argv, Act act, Wire wire,
               const std::string& source, const std::string& received) {
  const std::string pty_link = into + ".com1";
  fs::remove(pty_link);
  PinTo(0, g_cpus.near);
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
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  const pid_t peer = wire == Wire::kPty
                         ? SpawnBehindRelay(peer_dir, far_end, peer_argv, g_cpus.far)
                         : Spawn(peer_dir, far_end, far_end, peer_argv, g_cpus.far);
  close(far_end);
  bool done = false;
  switch (act) {
    case Act::kYmodemReceive:
    case Act::kYmodemGReceive:
      terminal::SetTransferProtocol(*p, act == Act::kYmodemReceive ? 4 : 6);
      done = terminal::ReceiveFiles(*p);
      break;
    case Act::kZmodemReceive:
      done = terminal::ZmodemReceive(*p);
      break;
    case Act::kYmodemSend:
      done = terminal::SendFiles(*p, 4, kFileName);
      break;
    case Act::kZmodemSend:
      done = terminal::ZmodemSend(*p, kFileName);
      break;
  }
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  // The program runs on while the peer finishes: its last answer leaves at the next wait.
  int status = 0;
  rusage peer_usage{};
  while (wait4(peer, &status, WNOHANG, &peer_usage) == 0) pc::Idle(m);
  const bool sending = act == Act::kYmodemSend || act == Act::kZmodemSend;
  const std::string arrived = OnlyFile(received);
  const bool same = SameFile(source, arrived);
  const bool peer_ok = !sending || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (!same || !peer_ok) {
    std::error_code ec;
    std::fprintf(stderr, "  %s: %ju bytes arrived; the peer %s\n", peer_argv[0].c_str(),
                 uintmax_t(fs::file_size(arrived, ec)),
                 peer_ok ? "ended well" : "failed");
  }
  if (!done) {
    std::fprintf(stderr, "  the program's transfer ended with \"%s\"; the file is %s\n",
                 terminal::FailureText(p->terminal.transfer.failure),
                 same ? "identical" : "not identical");
  }
  const double cpu_s = Seconds(after.ru_utime) - Seconds(before.ru_utime) +
                       Seconds(after.ru_stime) - Seconds(before.ru_stime);
  return Run{done && same && peer_ok, wall_s, cpu_s,
             Seconds(peer_usage.ru_utime) + Seconds(peer_usage.ru_stime)};
}

// A case: who runs, what it is compared with, and its runs (big file, one-block file).
struct Case {
  std::string name;   // as the command line picks it
  std::string label;  // as the report shows it
  std::vector<Run> big, small;
};

struct Files {
  std::string work, big_from, small_from;  // the sources: kFileName in each from directory
};

Run RunCase(const std::string& name, const Files& files, bool big, Wire wire) {
  const std::string from = big ? files.big_from : files.small_from;
  const std::string source = from + "/" + kFileName;
  const std::string into = Fresh(files.work + "/into");
  const std::vector<std::string> sb = {"sb", "-k", kFileName}, sz = {"sz", "-q", kFileName};
  if (name == "rb") return RunPair(from, into, sb, {"rb"}, true, wire, source);
  if (name == "rz") return RunPair(from, into, sz, {"rz", "-q"}, true, wire, source);
  if (name == "sb") return RunPair(from, into, sb, {"rb"}, false, wire, source);
  if (name == "sz") return RunPair(from, into, sz, {"rz", "-q"}, false, wire, source);
  if (name == "cat") return RunCat(from, into, wire, source);
  if (name == "ymodem" || name == "g" || name == "zmodem") {
    const Act act = name == "ymodem" ? Act::kYmodemReceive
                    : name == "g"    ? Act::kYmodemGReceive
                                     : Act::kZmodemReceive;
    return RunProgram(into, from, name == "zmodem" ? sz : sb, act, wire, source, into);
  }
  // The program sends from a drive of its own holding the file; the receiver is lrzsz's.
  const std::string drive = Fresh(files.work + "/drive");
  fs::create_hard_link(source, drive + "/" + kFileName);
  const bool zmodem = name == "zsend";
  return RunProgram(drive, into, zmodem ? std::vector<std::string>{"rz", "-q"}
                                        : std::vector<std::string>{"rb"},
                    zmodem ? Act::kZmodemSend : Act::kYmodemSend, wire, source, into);
}

// The data phase of a case: megabytes over the big run's time less the small run's, and the
// processor time per MB likewise.
struct Phase {
  double rate_mb_s = 0, cpu_s_per_mb = 0, fixed_s = 0;
};
Phase DataPhase(const Run& big, const Run& small, double megabytes, double small_megabytes) {
  Phase phase;
  phase.fixed_s = small.wall_s;
  const double wall_s = std::max(big.wall_s - small.wall_s, 1e-6);
  const double moved = megabytes - small_megabytes;
  phase.rate_mb_s = moved / wall_s;
  phase.cpu_s_per_mb = std::max(big.cpu_s - small.cpu_s, 0.0) / moved;
  return phase;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t size_bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20u * 1000 * 1000;
  const std::string wire_name = argc > 2 ? argv[2] : "tcp";
  if (wire_name != "pty" && wire_name != "tcp") {
    std::fprintf(stderr, "the wire is tcp or pty, not %s\n", wire_name.c_str());
    return 2;
  }
  const Wire wire = wire_name == "tcp" ? Wire::kTcp : Wire::kPty;
  // The cases, as a comma-separated list, or all.
  const std::string only = argc > 3 && std::string(argv[3]) != "all" ? argv[3] : "";
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  const std::string placement = argc > 5 && *argv[5] != 0 ? argv[5]
                                : wire == Wire::kPty      ? "apart"
                                                          : "shared";
  if (placement != "free") {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    (void)sched_getaffinity(0, sizeof allowed, &allowed);
    const int here = sched_getcpu();
    g_cpus.near = g_cpus.far = here;
    for (int cpu = here + 1; placement == "apart" && cpu < here + CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu % CPU_SETSIZE, &allowed)) {
        g_cpus.far = cpu % CPU_SETSIZE;
        break;
      }
    }
  }
  char pattern[] = "/tmp/kvw-transfer-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  Files files;
  files.work = pattern;
  files.big_from = Fresh(files.work + "/big");
  files.small_from = Fresh(files.work + "/small");
  constexpr size_t kSmallBytes = 1024;  // one 1K block, one Zmodem subpacket
  MakeFile(files.big_from, size_bytes);
  MakeFile(files.small_from, kSmallBytes);
  const double megabytes = double(size_bytes) / 1e6, small_megabytes = double(kSmallBytes) / 1e6;

  std::vector<Case> cases = {
      {"rb", "rb from sb -k", {}, {}},
      {"ymodem", "program Ymodem from sb -k", {}, {}},
      {"g", "program Ymodem/G from sb", {}, {}},
      {"rz", "rz from sz", {}, {}},
      {"zmodem", "program Zmodem from sz", {}, {}},
      {"sb", "sb -k into rb", {}, {}},
      {"ysend", "program Ymodem into rb", {}, {}},
      {"sz", "sz into rz", {}, {}},
      {"zsend", "program Zmodem into rz", {}, {}},
      {"cat", "cat through the wire", {}, {}},
  };
  auto chosen = [&](const std::string& name) {
    if (name == "cat" && wire != Wire::kTcp) return false;
    return only.empty() || ("," + only + ",").find("," + name + ",") != std::string::npos;
  };
  std::printf("%.1f MB over %s; the end under test on %s, the other on %s; %d rounds\n", megabytes,
              wire == Wire::kTcp ? "a loopback TCP connection" : "a pty (the far end relayed)",
              g_cpus.near < 0 ? "any CPU" : ("CPU " + std::to_string(g_cpus.near)).c_str(),
              g_cpus.far < 0 ? "any CPU" : ("CPU " + std::to_string(g_cpus.far)).c_str(), rounds);
  std::printf("%-28s %8s %8s %9s %8s %10s  %s\n", "", "wall s", "fixed s", "data MB/s", "cpu s",
              "cpu s/MB", "");
  bool all_ok = true;
  for (int round = 1; round <= rounds; ++round) {
    std::printf("round %d\n", round);
    for (Case& c : cases) {
      if (!chosen(c.name)) continue;
      const Run small = RunCase(c.name, files, false, wire);
      const Run big = RunCase(c.name, files, true, wire);
      c.small.push_back(small);
      c.big.push_back(big);
      all_ok = all_ok && small.ok && big.ok;
      const Phase phase = DataPhase(big, small, megabytes, small_megabytes);
      std::printf("%-28s %8.3f %8.3f %9.2f %8.3f %10.5f  %s\n", c.label.c_str(), big.wall_s,
                  phase.fixed_s, phase.rate_mb_s, big.cpu_s, phase.cpu_s_per_mb,
                  big.ok && small.ok ? "identical" : big.ok ? "SMALL FILE FAILED" : "FAILED");
      std::fflush(stdout);
    }
  }
  fs::remove_all(files.work);

  // The medians of each case's data phase over the rounds.
  std::map<std::string, Phase> medians;
  std::printf("medians over %d rounds %6s %8s %9s %10s\n", rounds, "", "fixed s", "data MB/s",
              "cpu s/MB");
  for (const Case& c : cases) {
    if (c.big.empty()) continue;
    std::vector<double> rate, cpu, fixed;
    for (size_t i = 0; i < c.big.size(); ++i) {
      const Phase phase = DataPhase(c.big[i], c.small[i], megabytes, small_megabytes);
      rate.push_back(phase.rate_mb_s);
      cpu.push_back(phase.cpu_s_per_mb);
      fixed.push_back(phase.fixed_s);
    }
    Phase& m = medians[c.name];
    m.rate_mb_s = Median(rate);
    m.cpu_s_per_mb = Median(cpu);
    m.fixed_s = Median(fixed);
    std::printf("%-28s %8s %8.3f %9.2f %10.5f\n", c.label.c_str(), "", m.fixed_s, m.rate_mb_s,
                m.cpu_s_per_mb);
  }
  // The targets, for each pair that ran.
  auto against = [&](const char* ours, const char* theirs, const char* what) {
    if (!medians.count(ours) || !medians.count(theirs)) return;
    const Phase& a = medians[ours];
    const Phase& b = medians[theirs];
    const double rate = a.rate_mb_s / b.rate_mb_s;
    const double cpu = b.cpu_s_per_mb > 0 ? a.cpu_s_per_mb / b.cpu_s_per_mb : 0;
    std::printf("%-34s throughput %6.2f x (at least 1: %s)  cpu per MB %5.2f x (at most 0.8: %s)\n",
                what, rate, rate >= 1 ? "met" : "MISSED", cpu, cpu <= 0.8 ? "met" : "MISSED");
  };
  against("ymodem", "rb", "Ymodem receive, program / rb");
  against("zmodem", "rz", "Zmodem receive, program / rz");
  against("ysend", "sb", "Ymodem send, program / sb -k");
  against("zsend", "sz", "Zmodem send, program / sz");
  auto against_cat = [&](const char* ours, const char* what) {
    if (!medians.count(ours) || !medians.count("cat")) return;
    const double rate = medians[ours].rate_mb_s / medians["cat"].rate_mb_s;
    std::printf("%-34s throughput %6.3f of cat (at least 0.5: %s)\n", what, rate,
                rate >= 0.5 ? "met" : "MISSED");
  };
  against_cat("zmodem", "Zmodem receive / cat");
  against_cat("g", "Ymodem/G receive / cat");
  // With both ends on one CPU no receiver goes faster than its sender leaves it time to: lrzsz's
  // processor time per MB in the program's receives bounds what any receiver could reach on
  // that wire, even one that cost nothing.
  auto sender_bound = [&](const char* ours, const char* sender) {
    const auto c = std::find_if(cases.begin(), cases.end(),
                                [&](const Case& x) { return x.name == ours; });
    if (placement != "shared" || c == cases.end() || c->big.empty() || !medians.count("cat")) {
      return;
    }
    std::vector<double> per_mb;
    for (size_t i = 0; i < c->big.size(); ++i) {
      per_mb.push_back(std::max(c->big[i].peer_cpu_s - c->small[i].peer_cpu_s, 0.0) /
                       (megabytes - small_megabytes));
    }
    const double cpu = Median(per_mb);
    if (cpu <= 0) return;
    std::printf("%s: %.5f cpu s/MB of one CPU, so at most %.1f MB/s into any receiver, %.3f of "
                "cat\n",
                sender, cpu, 1 / cpu, 1 / cpu / medians["cat"].rate_mb_s);
  };
  sender_bound("zmodem", "sz (program Zmodem from sz)");
  sender_bound("g", "sb (program Ymodem/G from sb)");
  if (medians.count("rz") && medians.count("cat")) {
    std::printf("%-34s throughput %6.3f of cat\n", "lrzsz's own pair, rz from sz / cat",
                medians["rz"].rate_mb_s / medians["cat"].rate_mb_s);
  }
  if (medians.count("rb")) {
    std::printf("rb's fixed waits: %.3f s a transfer (its one-second waits), apart from its data "
                "rate above\n",
                medians["rb"].fixed_s);
  }
  if (!all_ok) std::printf("SOME TRANSFERS FAILED\n");
  return all_ok ? 0 : 1;
}
