// Receives one 20 MB file with no speed limit, first with lrzsz's own receiver (rb) and then
// with the program's receiver on the stand-in PC through its own COM1 wire, both as Ymodem batch
// with 1K blocks from lrzsz's `sb -k` (and the program once more streaming, as Ymodem-G), and
// prints each one's throughput and processor time (the receiver's only: rb's process, or the
// program's). The wire is a pty (sb on its other side, the receiver on the master: the
// program's pty wire) or a loopback TCP connection (the program's tcp: wire). The receivers
// take turns for a few rounds, and the medians close the report.
//
// The wire "modem" compares the built-in modem with the plain cable: the program dials a phone
// book entry through `--com1 modem` (telnet on) and receives from sb behind a small telnet
// server (a relay that negotiates BINARY both ways, doubles 0FFh going out and undoubles it
// coming in), against the same relay without telnet through `tcp:`, and sb straight on the
// tcp: socket. Only the program's processor time is counted, never the relay's.
// Built and run by bench/receive_bench.sh.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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
#include "bench/bench_peers.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "pc/headless_console.h"
#include "pc/phone_book.h"
#include "serial/com_port.h"
#include "terminal/transfer_parts.h"
#include "terminal/xmodem_receive.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace bench;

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

enum class Wire { kPty, kTcp, kModem };

// What stands between sb and the program's socket: nothing, a relay that copies, or a relay
// that is a telnet server.
enum class Far { kDirect, kRelay, kTelnet };

// The telnet side of the relay: what it negotiates (BINARY and SUPPRESS-GO-AHEAD, both ways;
// everything else refused) and the far end's data with telnet taken out.
struct TelnetServer {
  enum State : uint8_t { kData, kIac, kOption, kSub, kSubIac };
  State state = kData;
  uint8_t verb = 0;
  bool local[256] = {}, remote[256] = {};
  bool asked_local[256] = {}, asked_remote[256] = {};

  static bool Supported(uint8_t option) { return option == 0 || option == 3; }

  void Start(std::string& out) {
    for (const uint8_t option : {uint8_t{0}, uint8_t{3}}) {
      out += {'\xff', '\xfb', char(option), '\xff', '\xfd', char(option)};  // WILL, DO
      asked_local[option] = asked_remote[option] = true;
    }
  }
  void Option(uint8_t option, std::string& out) {
    const bool on = verb == 0xFB || verb == 0xFD;  // WILL, DO
    const bool ours = verb == 0xFD || verb == 0xFE;  // DO, DONT: about our side
    bool& state_on = ours ? local[option] : remote[option];
    bool& asked = ours ? asked_local[option] : asked_remote[option];
    const char yes = ours ? '\xfb' : '\xfd', no = ours ? '\xfc' : '\xfe';
    if (asked) {  // the answer to our request
      asked = false;
      state_on = on && Supported(option);
      if (on && !Supported(option)) out += {'\xff', no, char(option)};
      return;
    }
    if (on == state_on) return;
    if (on && !Supported(option)) {
      out += {'\xff', no, char(option)};
      return;
    }
    state_on = on;
    out += {'\xff', on ? yes : no, char(option)};
  }
  // The far end's bytes: data into `data`, answers into `answers`.
  void Take(const uint8_t* bytes, size_t count, std::string& data, std::string& answers) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t b = bytes[i];
      switch (state) {
        case kData:
          if (b == 0xFF) {
            state = kIac;
          } else {
            data += char(b);
          }
          break;
        case kIac:
          if (b == 0xFF) {
            data += char(b);
            state = kData;
          } else if (b >= 0xFB) {
            verb = b;
            state = kOption;
          } else {
            state = b == 0xFA ? kSub : kData;
          }
          break;
        case kOption:
          Option(b, answers);
          state = kData;
          break;
        case kSub:
          if (b == 0xFF) state = kSubIac;
          break;
        case kSubIac:
          state = b == 0xF0 ? kData : kSub;
          break;
      }
    }
  }
};

// A child process between the program's connection (`net`) and sb on a socketpair, copying
// both ways (as a telnet server when `far` says so) until sb has ended and its last bytes are
// out. Returns the child's pid; `net` is the child's now.
pid_t SpawnRelay(const std::string& dir, int net, Far far, int cpu) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  PinTo(0, cpu);
  // Only the connection stays open: a copy of the program's own socket would keep the call up.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != net) close(fd);
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) _exit(1);
  const pid_t sender = Spawn(dir, pair[1], pair[1], {"sb", "-k", "BIG.BIN"}, cpu);
  close(pair[1]);
  const int local = pair[0];
  TelnetServer telnet;
  std::string out, data, answers;
  if (far == Far::kTelnet) telnet.Start(out);
  if (!WriteAll(net, out.data(), out.size())) _exit(1);
  std::vector<uint8_t> buffer(65536);
  bool local_open = true;
  while (local_open) {
    pollfd fds[2] = {{net, POLLIN, 0}, {local, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {  // sb's bytes, to the program
      const ssize_t n = read(local, buffer.data(), buffer.size());
      if (n <= 0) {
        local_open = false;
      } else if (far == Far::kTelnet) {
        out.clear();
        for (ssize_t i = 0; i < n; ++i) {
          out += char(buffer[size_t(i)]);
          if (buffer[size_t(i)] == 0xFF) out += '\xff';
        }
        if (!WriteAll(net, out.data(), out.size())) break;
      } else if (!WriteAll(net, buffer.data(), size_t(n))) {
        break;
      }
    }
    if (fds[0].revents != 0) {  // the program's bytes, to sb
      const ssize_t n = read(net, buffer.data(), buffer.size());
      if (n <= 0) break;
      if (far == Far::kTelnet) {
        data.clear();
        answers.clear();
        telnet.Take(buffer.data(), size_t(n), data, answers);
        if (!WriteAll(net, answers.data(), answers.size())) break;
        if (!WriteAll(local, data.data(), data.size())) break;
      } else if (!WriteAll(local, buffer.data(), size_t(n))) {
        break;
      }
    }
  }
  int status = 0;
  waitpid(sender, &status, 0);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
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
    TcpPair(ends);
    receiver_end = ends[0];
    sender_end = ends[1];
  }
  const auto start = Clock::now();
  const pid_t receiver = Spawn(into, receiver_end, receiver_end, {"rb"}, g_cpus.receiver);
  const pid_t sender =
      Spawn(fs::path(source).parent_path(), sender_end, sender_end, {"sb", "-k", "BIG.BIN"},
            g_cpus.sender);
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

// The next caller on `listener` once the program, running meanwhile, has called: the built-in
// modem connects while the machine runs. -1 when none came.
int AcceptWhileRunning(pc::Machine& m, int listener) {
  for (int i = 0; i < 2000; ++i) {
    pollfd ready{listener, POLLIN, 0};
    if (poll(&ready, 1, 0) == 1) return Accept(listener);
    pc::Idle(m);
  }
  return -1;
}

Run RunProgram(const std::string& source, const std::string& work, double megabytes,
               uint8_t protocol, const char* label, Wire wire, Far far = Far::kDirect) {
  const std::string into = work + "/kvw" + std::to_string(protocol);
  fs::remove_all(into);
  fs::remove(into + ".com1");
  fs::create_directory(into);
  const std::string pty_link = into + ".com1";
  PinTo(0, g_cpus.receiver);
  uint16_t port = 0;
  const int listener = wire != Wire::kPty ? Listen(port) : -1;
  // The modem's phone book in the start directory: the number the bench dials, with telnet.
  if (wire == Wire::kModem) {
    std::ofstream(into + "/" + pc::kPhoneBookName) << "555-0100 127.0.0.1:" << port << "\n";
  }
  pc::Machine m;
  m.options.drives.emplace_back('C', into);
  m.options.com_wires[0] = wire == Wire::kTcp     ? "tcp:127.0.0.1:" + std::to_string(port)
                           : wire == Wire::kModem ? std::string("modem")
                                                  : "pty:" + pty_link;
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
  if (wire == Wire::kModem) {
    // Carrier as the call says, then the number: CONNECT raises it.
    serial::SendString(*p, "AT&C1DT555-0100\r");
    far_end = AcceptWhileRunning(m, listener);
    close(listener);
    if (far_end < 0) {
      std::fprintf(stderr, "the modem did not call\n");
      return Run{};
    }
  } else if (wire == Wire::kTcp) {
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
  // The modem's echo and CONNECT are not the sender's.
  for (int i = 0; i < 20; ++i) {
    uint8_t byte = 0;
    while (serial::GetByte(*p, byte)) {
    }
    pc::Idle(m);
  }
  terminal::SetTransferProtocol(*p, protocol);

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  const std::string from = fs::path(source).parent_path();
  // Streaming over a pty, sb gets a socketpair behind a relay: as it ends it flushes its tty,
  // and on a pty that throws away the closing block 0 before the program has read it.
  if (far == Far::kDirect && wire == Wire::kPty && protocol == 6) far = Far::kRelay;
  const pid_t sender = far == Far::kDirect
                           ? Spawn(from, far_end, far_end, {"sb", "-k", "BIG.BIN"}, g_cpus.sender)
                           : SpawnRelay(from, far_end, far, g_cpus.sender);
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
  if (wire_name != "pty" && wire_name != "tcp" && wire_name != "modem") {
    std::fprintf(stderr, "the wire is pty, tcp or modem, not %s\n", wire_name.c_str());
    return 2;
  }
  const Wire wire = wire_name == "tcp"     ? Wire::kTcp
                    : wire_name == "modem" ? Wire::kModem
                                           : Wire::kPty;
  std::printf("%.1f MB, Ymodem batch with 1K blocks from `sb -k`, over %s\n", megabytes,
              wire == Wire::kTcp     ? "a loopback TCP connection"
              : wire == Wire::kModem ? "the built-in modem (telnet) and over tcp:"
                                     : "a pty");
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
  std::printf(wire == Wire::kModem ? "receiver on %s, sender and relay on %s\n"
                                   : "receiver on %s, sender on %s\n",
              g_cpus.receiver < 0 ? "any CPU" : ("CPU " + std::to_string(g_cpus.receiver)).c_str(),
              g_cpus.sender < 0 ? "any CPU" : ("CPU " + std::to_string(g_cpus.sender)).c_str());
  struct Receiver {
    const char* label;
    const char* name;
    std::vector<Run> runs;
  };
  std::vector<Receiver> receivers;
  if (wire == Wire::kModem) {
    // The same receive through tcp: and through the modem, sb behind the same relay (copying,
    // or a telnet server); and sb straight on the tcp: socket, for what the relay costs.
    receivers = {{"tcp: sb straight", "direct", {}},
                 {"tcp: through relay", "tcp", {}},
                 {"modem: telnet relay", "modem", {}}};
  } else {
    receivers = {{"lrzsz rb", "rb", {}},
                 {"program Batch/Ymodem", "ymodem", {}},
                 // rb never asks for 'G'; the program's streaming receive, for comparison.
                 {"program Batch/Ymodem/G", "g", {}}};
  }
  bool all_ok = true;
  for (int round = 1; round <= rounds; ++round) {
    if (rounds > 1) std::printf("round %d\n", round);
    for (Receiver& r : receivers) {
      if (!only.empty() && only != r.name) continue;
      const std::string name = r.name;
      const Run run =
          name == "rb"       ? RunLrzsz(source, work, megabytes, wire)
          : name == "ymodem" ? RunProgram(source, work, megabytes, 4, r.label, wire)
          : name == "g"      ? RunProgram(source, work, megabytes, 6, r.label, wire)
          : name == "direct" ? RunProgram(source, work, megabytes, 4, r.label, Wire::kTcp)
          : name == "tcp" ? RunProgram(source, work, megabytes, 4, r.label, Wire::kTcp, Far::kRelay)
                          : RunProgram(source, work, megabytes, 4, r.label, Wire::kModem,
                                       Far::kTelnet);
      all_ok = all_ok && run.ok;
      r.runs.push_back(run);
    }
  }
  fs::remove_all(work);
  // The medians of each receiver, by name, for the modem's ratios below.
  double median_rate[2] = {0, 0}, median_cpu[2] = {0, 0};
  if (rounds > 1) {
    // The best run as well: what the host's other load added least to.
    std::printf("%d rounds                  median: MB/s  cpu s/MB    best: MB/s  cpu s/MB\n",
                rounds);
  }
  for (Receiver& r : receivers) {
    if (r.runs.empty()) continue;
    std::vector<double> rate, cpu;
    for (const Run& run : r.runs) {
      rate.push_back(megabytes / run.wall_s);
      cpu.push_back((run.user_s + run.system_s) / megabytes);
    }
    const int which = std::string(r.name) == "tcp" ? 0 : std::string(r.name) == "modem" ? 1 : -1;
    if (which >= 0) {
      median_rate[which] = Median(rate);
      median_cpu[which] = Median(cpu);
    }
    if (rounds > 1) {
      std::printf("%-24s %14.2f %9.4f %13.2f %9.4f\n", r.label, Median(rate), Median(cpu),
                  *std::max_element(rate.begin(), rate.end()),
                  *std::min_element(cpu.begin(), cpu.end()));
    }
  }
  // The modem against tcp: behind the same relay: throughput at least 0.9 of it, processor
  // time per MB at most 1.15 of it.
  if (median_rate[0] > 0 && median_rate[1] > 0 && median_cpu[0] > 0) {
    const double rate_ratio = median_rate[1] / median_rate[0];
    const double cpu_ratio = median_cpu[1] / median_cpu[0];
    std::printf("modem / tcp: throughput %.3f (at least 0.9: %s), cpu per MB %.3f (at most 1.15: %s)\n",
                rate_ratio, rate_ratio >= 0.9 ? "met" : "MISSED", cpu_ratio,
                cpu_ratio <= 1.15 ? "met" : "MISSED");
  }
  return all_ok ? 0 : 1;
}