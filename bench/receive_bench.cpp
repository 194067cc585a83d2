// Receives one 20 MB file over a socketpair with no speed limit, first with lrzsz's own
// receiver (rb) and then with the program's receiver on the stand-in PC, both as Ymodem batch
// with 1K blocks from lrzsz's `sb -k` (and the program once more streaming, as Ymodem-G), and
// prints each one's throughput and processor time (the receiver's only: rb's process, or the
// program with its relay).
// Built and run by bench/receive_bench.sh.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "pc/headless_console.h"
#include "serial/com_port.h"
#include "terminal/xmodem_receive.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(const timeval& t) {
  return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

pid_t Spawn(const std::string& dir, int fd, const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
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

bool SameFile(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(x), {}) ==
         std::string(std::istreambuf_iterator<char>(y), {});
}

void Report(const char* who, double wall_s, double cpu_s, double megabytes, bool ok) {
  std::printf("%-24s %7.2f s  %7.2f MB/s  cpu %6.2f s  %6.3f cpu s/MB  %s\n", who, wall_s,
              megabytes / wall_s, cpu_s, cpu_s / megabytes, ok ? "file identical" : "FILE DIFFERS");
}

// lrzsz's rb against sb: only rb's processor time is counted.
bool RunLrzsz(const std::string& source, const std::string& work, double megabytes) {
  const std::string into = work + "/rb";
  fs::create_directory(into);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
  const auto start = Clock::now();
  const pid_t receiver = Spawn(into, sv[0], {"rb"});
  const pid_t sender = Spawn(fs::path(source).parent_path(), sv[1], {"sb", "-k", "BIG.BIN"});
  close(sv[0]);
  close(sv[1]);
  rusage usage{};
  int status = 0;
  wait4(receiver, &status, 0, &usage);
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  waitpid(sender, nullptr, 0);
  const bool ok =
      WIFEXITED(status) && WEXITSTATUS(status) == 0 && SameFile(source, into + "/BIG.BIN");
  Report("lrzsz rb", wall_s, Seconds(usage.ru_utime) + Seconds(usage.ru_stime), megabytes, ok);
  return ok;
}

// The far end of COM1: bytes to and from the sender's socket, no faster than the receive
// ring takes them (a whole 1K block and its header and check fit at once).
struct SocketPeer : pc::Peer {
  core::Program* p = nullptr;
  int fd = -1;
  void Receive(pc::Machine&, uint8_t byte) override {
    while (write(fd, &byte, 1) != 1) {
      pollfd out{fd, POLLOUT, 0};
      (void)poll(&out, 1, 10);
    }
  }
  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine& m) override {
    const int room = serial::kRxRingBytes - int(p->serial.rx_count);
    if (room <= 0) return;
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, p->serial.rx_count == 0 ? 5 : 0) <= 0) return;
    uint8_t bytes[serial::kRxRingBytes];
    const ssize_t n = read(fd, bytes, size_t(room));
    if (n > 0) pc::PeerSend(m, 0, bytes, size_t(n));
  }
};

bool RunProgram(const std::string& source, const std::string& work, double megabytes,
                uint8_t protocol, const char* label) {
  const std::string into = work + "/kvw" + std::to_string(protocol);
  fs::create_directory(into);
  pc::Machine m;
  m.options.drives.emplace_back('C', into);
  m.console = std::make_unique<pc::HeadlessConsole>();
  std::string error;
  if (!pc::Boot(m, error) || !m.console->Open(m, error)) {
    std::fprintf(stderr, "boot: %s\n", error.c_str());
    return false;
  }
  auto p = std::make_unique<core::Program>(m);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
  SocketPeer peer;
  peer.p = p.get();
  peer.fd = sv[0];
  fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  ui::ExpandAllTemplates(*p);
  core::InstallTickHandler(*p);
  core::ConfigByte(*p, core::config_field::kPortIndex) = 0;
  pc::AttachPeer(m, 0, &peer);
  serial::OpenPort(*p);
  p->serial.line = serial::LineSettings{4, 0, 1, 0};
  serial::ApplyLineSettings(*p);
  pc::PeerSetStatus(m, 0, true, true, true, false);
  terminal::SetTransferProtocol(*p, protocol);

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  const pid_t sender = Spawn(fs::path(source).parent_path(), sv[1], {"sb", "-k", "BIG.BIN"});
  close(sv[1]);
  const bool received = terminal::ReceiveFiles(*p);
  const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  int status = 0;
  waitpid(sender, &status, 0);
  close(sv[0]);
  const double cpu_s = Seconds(after.ru_utime) - Seconds(before.ru_utime) +
                       Seconds(after.ru_stime) - Seconds(before.ru_stime);
  const bool ok = received && SameFile(source, into + "/BIG.BIN");
  Report(label, wall_s, cpu_s, megabytes, ok);
  return ok;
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
  std::printf("%.1f MB, Ymodem batch with 1K blocks from `sb -k` over a socketpair\n", megabytes);
  // A second argument picks one receiver (rb, ymodem, g), for a profile of it alone.
  const std::string only = argc > 2 ? argv[2] : "";
  const bool a = !only.empty() && only != "rb" ? true : RunLrzsz(source, work, megabytes);
  const bool b = !only.empty() && only != "ymodem"
                     ? true
                     : RunProgram(source, work, megabytes, 4, "program Batch/Ymodem");
  // lrzsz's rb never asks for 'G'; the program's streaming receive, for comparison.
  const bool g = !only.empty() && only != "g"
                     ? true
                     : RunProgram(source, work, megabytes, 6, "program Batch/Ymodem/G");
  fs::remove_all(work);
  return a && b && g ? 0 : 1;
}
