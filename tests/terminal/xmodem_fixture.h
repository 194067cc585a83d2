// Fixtures for the X/Ymodem receiver: the program over a PC with its serial port open on
// COM1 and carrier up, and its far ends: a scripted sender on the virtual clock, and a real
// sender process (lrzsz) on the real clock, through a relay on a socketpair or at the far end
// of the program's own pty or tcp: wire.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "pc/headless_console.h"
#include "serial/com_port.h"
#include "support/child_signals.h"
#include "support/test_machine.h"
#include "terminal/xmodem_check.h"
#include "terminal/xmodem_receive.h"
#include "ui/screen.h"

namespace xmodem_test {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that differ from block to block and from file to file.
inline std::string Pattern(size_t size_bytes, uint32_t seed) {
  std::string s(size_bytes, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return s;
}

// The program's serial port opened on COM1 at 115200 bit/s, the tick handler running, and
// carrier presented by the far end.
inline void OpenLine(core::Program& p, pc::Peer& peer) {
  ui::ExpandAllTemplates(p);
  core::InstallTickHandler(p);
  core::ConfigByte(p, core::config_field::kPortIndex) = 0;
  pc::AttachPeer(p.pc, 0, &peer);
  serial::OpenPort(p);
  p.serial.line = serial::LineSettings{4, 0, 1, 0};
  serial::ApplyLineSettings(p);
  pc::PeerSetStatus(p.pc, 0, true, true, true, false);
  for (int i = 0; i < 3; ++i) pc::Idle(p.pc);
}

// A sender that answers each byte the receiver sends with the next step of its script once
// that byte is the one the step waits for. Every received byte is kept with the tick it came.
struct ScriptedSender : pc::Peer {
  struct Step {
    uint8_t on;         // the receiver's byte that releases this step
    std::string bytes;  // what the sender then sends
    bool drop_carrier = false;
  };
  std::vector<Step> steps;
  size_t next = 0;
  std::string received;
  std::vector<uint64_t> received_ticks;

  void Receive(pc::Machine& m, uint8_t byte) override {
    received.push_back(char(byte));
    received_ticks.push_back(m.ticks_delivered);
    if (next < steps.size() && steps[next].on == byte) {
      const Step& step = steps[next++];
      pc::PeerSend(m, 0, reinterpret_cast<const uint8_t*>(step.bytes.data()), step.bytes.size());
      if (step.drop_carrier) pc::PeerSetStatus(m, 0, false, true, true, false);
    }
  }
  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine&) override {}
};

// One block as a sender builds it: SOH or STX, number, complement, data padded with 1Ah,
// then the 8-bit sum or the CRC (high byte first).
inline std::string Block(uint8_t number, const std::string& data, bool crc, bool long_block) {
  const size_t size_bytes = long_block ? 1024 : 128;
  std::string body = data.substr(0, size_bytes);
  body.resize(size_bytes, char(0x1A));
  std::string b;
  b += char(long_block ? kStx : kSoh);
  b += char(number);
  b += char(255 - number);
  b += body;
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
  if (crc) {
    const uint16_t c = terminal::Crc16Xmodem(bytes, body.size());
    b += char(c >> 8);
    b += char(c & 0xFF);
  } else {
    uint8_t sum = 0;
    for (uint8_t v : body) sum = uint8_t(sum + v);
    b += char(sum);
  }
  return b;
}

// Block 0 of a batch: the name, its zero, then the size text.
inline std::string BlockZero(const std::string& name, const std::string& size_text) {
  std::string data = name;
  data += '\0';
  data += size_text;
  data.resize(128, '\0');
  return Block(0, data, true, false);
}

struct ScriptedFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);
  ScriptedSender sender;

  explicit ScriptedFixture(uint8_t protocol_index, const char* name = "GOT.BIN") {
    OpenLine(*p, sender);
    terminal::SetTransferProtocol(*p, protocol_index);
    std::snprintf(p->terminal.transfer.TransferName.data(), terminal::kTransferNameBytes, "%s",
                  name);
  }
  std::string HostPath(const std::string& name) const { return t.dir + "/" + name; }
  bool Exists(const std::string& name) const { return std::filesystem::exists(HostPath(name)); }
  std::string File(const std::string& name) const { return ReadHostFile(HostPath(name)); }
};

// A PC on the real clock with a temporary directory as drive C:, for a far end that runs in
// real time.
// Given a wire, COM1 is the program's own wire of that text; "pty" is linked at pty_link,
// beside the directory.
struct RealClockPc {
  pc::Machine m;
  std::string dir;
  std::string pty_link;
  explicit RealClockPc(const std::string& com1_wire = "") {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvw-xm-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
    m.options.drives.emplace_back('C', dir);
    if (com1_wire == "pty") {
      pty_link = dir + ".com1";
      m.options.com_wires[0] = "pty:" + pty_link;
    } else if (!com1_wire.empty()) {
      m.options.com_wires[0] = com1_wire;
    }
    m.console = std::make_unique<pc::HeadlessConsole>();
    std::string error;
    if (!pc::Boot(m, error)) ADD_FAILURE() << "boot: " << error;
    if (!m.console->Open(m, error)) ADD_FAILURE() << "console: " << error;
  }
  ~RealClockPc() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

// Relays the UART's bytes to a sender process over a socketpair, and its answers back no
// faster than the receive ring can hold them.
struct ProcessSender : pc::Peer {
  core::Program* p = nullptr;
  int fd = -1;
  pid_t pid = -1;

  // Starts `argv` (a sender) in `dir` with the socket as its standard input and output; or,
  // given `line_fd` (the far end of the program's own wire), on that, with no relay. It gets
  // every signal at its default and none blocked, whatever this process ignores.
  bool Start(const std::string& dir, const std::vector<std::string>& argv, int line_fd = -1) {
    int sv[2] = {-1, line_fd};
    if (line_fd < 0 && socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    pid = fork();
    if (pid == 0) {
      test_support::DefaultSignalsBeforeExec();
      if (sv[0] >= 0) close(sv[0]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      dup2(sv[1], 0);
      dup2(sv[1], 1);
      const int null_fd = open("/dev/null", O_WRONLY);
      if (null_fd >= 0) dup2(null_fd, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(sv[1]);
    if (line_fd < 0) {
      fd = sv[0];
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return pid > 0;
  }
  // The sender's exit status once it ends (it is killed after `timeout_ms`); -1 if killed.
  int Finish(int timeout_ms = 10000) {
    if (pid <= 0) return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~ProcessSender() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
  }

  void Receive(pc::Machine&, uint8_t byte) override {
    for (int tries = 0; tries < 1000; ++tries) {
      if (write(fd, &byte, 1) == 1) return;
      pollfd out{fd, POLLOUT, 0};
      (void)poll(&out, 1, 10);
    }
  }
  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine& m) override {
    if (fd < 0 || p == nullptr) return;
    const int room = 1024 - int(p->serial.rx_count);
    if (room <= 0) return;
    // The relay's socket is not among the machine's descriptors: with nothing to read yet it
    // waits here a little, which takes the place of the machine's own sleep.
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, p->serial.rx_count == 0 ? 5 : 0) <= 0) return;
    uint8_t bytes[1024];
    const ssize_t n = read(fd, bytes, size_t(room));
    if (n > 0) pc::PeerSend(m, 0, bytes, size_t(n));
  }
};

// Whether `program` is an executable file in one of the PATH directories.
inline bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The program's serial port opened on COM1 over its own wire (the tick handler running, DTR up),
// then `far_end` brings the far end onto the wire, and carrier is waited for; false if the far
// end did not come or carrier never showed.
template <typename FarEnd>
bool OpenWireLine(core::Program& p, FarEnd far_end) {
  ui::ExpandAllTemplates(p);
  core::InstallTickHandler(p);
  core::ConfigByte(p, core::config_field::kPortIndex) = 0;
  serial::OpenPort(p);
  p.serial.line = serial::LineSettings{4, 0, 1, 0};
  serial::ApplyLineSettings(p);
  pc::Idle(p.pc);
  if (!far_end()) return false;
  for (int i = 0; i < 200 && !p.serial.CarrierUp; ++i) pc::Idle(p.pc);
  return p.serial.CarrierUp != 0;
}

struct LrzszFixture {
  RealClockPc pc;
  std::unique_ptr<core::Program> p = app::NewProgram(pc.m);
  ProcessSender sender;
  std::string source_dir;

  LrzszFixture() {
    sender.p = p.get();
    OpenLine(*p, sender);
    source_dir = pc.dir + "/from";
    std::filesystem::create_directory(source_dir);
  }
  void Source(const std::string& name, const std::string& bytes) {
    std::ofstream(source_dir + "/" + name, std::ios::binary) << bytes;
  }
  std::string File(const std::string& name) const { return ReadHostFile(pc.dir + "/" + name); }
};

}  // namespace xmodem_test
