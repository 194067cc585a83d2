// The rfc2217: wire against real serial servers on 127.0.0.1: pyserial's RFC 2217 server over a
// port of our own (rfc2217_server.py: its data looped back, its modem lines set on cue), and
// ser2net in front of a pty. The UART's format and DTR/RTS reach the server's port, every byte
// value passes both ways, the server's carrier and ring show in MSR with their delta bits and
// interrupt, and a server that drops the connection drops carrier and is called again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_signals.h"
#include "support/loopback.h"
#include "uart_fixture.h"

namespace {

using uart_test::Catcher;
using uart_test::IdleUntil;
using uart_test::RealPc;

constexpr int kServerMs = 8000;  // what a server on this machine may take to answer

// A program run for a test, its standard input and output on pipes; killed when done with.
struct Child {
  ~Child() {
    if (in >= 0) close(in);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  bool Start(const std::vector<std::string>& argv) {
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return false;
    pid = fork();
    if (pid == 0) {
      test_support::DefaultSignalsBeforeExec();
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      dup2(from_child[1], 2);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in = to_child[1];
    out = from_child[0];
    fcntl(out, F_SETFL, O_NONBLOCK);
    return pid > 0;
  }
  void Say(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(in, text.data(), text.size()), ssize_t(text.size()));
  }
  // Whether a line that starts with `start` has come since the last one taken; takes it.
  bool Took(const std::string& start, std::string* line = nullptr) {
    char bytes[4096];
    ssize_t n = 0;
    while ((n = read(out, bytes, sizeof bytes)) > 0) output.append(bytes, size_t(n));
    for (size_t at = taken; at < output.size();) {
      const size_t end = output.find('\n', at);
      if (end == std::string::npos) break;
      if (output.compare(at, start.size(), start) == 0) {
        if (line != nullptr) *line = output.substr(at, end - at);
        taken = end + 1;
        return true;
      }
      at = end + 1;
    }
    return false;
  }
  // Waits (without a machine) for a line that starts with `start`.
  bool Wait(const std::string& start, std::string* line, int timeout_ms = kServerMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!Took(start, line)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd entry{out, POLLIN, 0};
      poll(&entry, 1, 50);
    }
    return true;
  }
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string output;
  size_t taken = 0;
};

// A Python that has pyserial's RFC 2217 module, or empty.
std::string PythonWithPyserial() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'import serial.rfc2217' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

bool HaveProgram(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string TestDir() {
  const std::string file = __FILE__;
  return file.substr(0, file.rfind('/'));
}

void SetFormat(pc::Machine& m, uint16_t divisor, uint8_t lcr) {
  pc::Out(m, 0x3FB, uint8_t(0x80 | lcr));
  pc::Out(m, 0x3F8, uint8_t(divisor));
  pc::Out(m, 0x3F9, uint8_t(divisor >> 8));
  pc::Out(m, 0x3FB, lcr);
}

void Send(pc::Machine& m, const std::string& text) {
  for (const char ch : text) {
    ASSERT_TRUE(IdleUntil(m, [&] { return (pc::In(m, 0x3FD) & 0x20) != 0; }));
    pc::Out(m, 0x3F8, uint8_t(ch));
  }
}

std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(char(i));
  return bytes;
}

std::string Received(const Catcher& c) {
  return std::string(c.bytes.begin(), c.bytes.end());
}

// pyserial's server, listening; skips the test when there is no pyserial.
struct PyserialServer {
  PyserialServer() {
    const std::string python = PythonWithPyserial();
    if (python.empty()) return;
    available = true;
    std::string line;
    if (!server.Start({python, TestDir() + "/rfc2217_server.py"}) ||
        !server.Wait("listening ", &line)) {
      ADD_FAILURE() << "the server did not start: " << server.output;
      return;
    }
    port = line.substr(std::string("listening ").size());
  }
  bool available = false;
  Child server;
  std::string port;
};

TEST(Rfc2217Wire, SetsThePortOnPyserialsServerAndCarriesEveryByte) {
  PyserialServer pyserial;
  if (!pyserial.available) GTEST_SKIP() << "python3-serial (pyserial's RFC 2217 server) is absent";
  ASSERT_FALSE(pyserial.port.empty());
  Child& server = pyserial.server;
  RealPc pc({"rfc2217:127.0.0.1:" + pyserial.port});
  ASSERT_TRUE(pc.booted) << pc.error;
  pc::Machine& m = pc.m;
  SetFormat(m, 12, 0x1A);  // 9600 bit/s, 7 data bits, even parity, 1 stop bit
  Catcher c;
  uart_test::OpenWithCatcher(m, 0, c);
  ASSERT_TRUE(IdleUntil(
      m, [&] { return server.Took("connected"); }, kServerMs));
  EXPECT_TRUE(IdleUntil(
      m,
      [&] { return server.Took("settings baud=9600 bytesize=7 parity=E stopbits=1 dtr=1 rts=1"); },
      kServerMs))
      << server.output;

  struct Row {
    uint16_t divisor;
    uint8_t lcr;
    uint8_t mcr;
    const char* settings;
  };
  const Row rows[] = {
      {3, 0x07, 0x09, "baud=38400 bytesize=8 parity=N stopbits=2 dtr=1 rts=0 break=0"},
      {48, 0x2B, 0x0A, "baud=2400 bytesize=8 parity=M stopbits=1 dtr=0 rts=1 break=0"},
      {96, 0x3C, 0x0B, "baud=1200 bytesize=5 parity=S stopbits=1.5 dtr=1 rts=1 break=0"},
      {1047, 0x09, 0x0B, "baud=110 bytesize=6 parity=O stopbits=1 dtr=1 rts=1 break=0"},
      {7, 0x03, 0x0B, "baud=19200 bytesize=8 parity=N stopbits=1 dtr=1 rts=1 break=0"},
      {7, 0x43, 0x0B, "baud=19200 bytesize=8 parity=N stopbits=1 dtr=1 rts=1 break=1"},
      {1, 0x03, 0x0B, "baud=115200 bytesize=8 parity=N stopbits=1 dtr=1 rts=1 break=0"},
  };
  for (const Row& row : rows) {
    SetFormat(m, row.divisor, row.lcr);
    pc::Out(m, 0x3FC, row.mcr);
    EXPECT_TRUE(IdleUntil(
        m, [&] { return server.Took(std::string("settings ") + row.settings); }, kServerMs))
        << row.settings << "\n"
        << server.output;
  }

  // The server's port loops its data back: every byte value there and back, 0FFh among them.
  const std::string bytes = AllByteValues() + AllByteValues();
  Send(m, bytes);
  EXPECT_TRUE(IdleUntil(
      m, [&] { return c.bytes.size() >= bytes.size(); }, kServerMs));
  EXPECT_EQ(Received(c), bytes);
}

// Waits for a modem-status interrupt whose MSR shows `bits` (all of them) set; they are the
// line and its delta bit.
bool StatusInterrupt(pc::Machine& m, Catcher& c, uint8_t bits) {
  return IdleUntil(
      m,
      [&] {
        for (const uint8_t msr : c.msr_reads) {
          if ((msr & bits) == bits) return true;
        }
        return false;
      },
      kServerMs);
}

TEST(Rfc2217Wire, PyserialServersCarrierAndRingDriveTheModemStatus) {
  PyserialServer pyserial;
  if (!pyserial.available) GTEST_SKIP() << "python3-serial (pyserial's RFC 2217 server) is absent";
  ASSERT_FALSE(pyserial.port.empty());
  Child& server = pyserial.server;
  RealPc pc({"rfc2217:127.0.0.1:" + pyserial.port});
  ASSERT_TRUE(pc.booted) << pc.error;
  pc::Machine& m = pc.m;
  Catcher c;
  uart_test::OpenWithCatcher(m, 0, c);
  ASSERT_TRUE(IdleUntil(
      m, [&] { return server.Took("settings "); }, kServerMs));
  // The server's DSR and CTS are up, carrier and ring not.
  ASSERT_TRUE(IdleUntil(
      m, [&] { return (uart_test::Msr(m, 0) & 0xF0) == 0x30; }, kServerMs));

  struct Step {
    const char* cue;
    bool interrupt;  // whether the change interrupts (RI rising does not, on an 8250)
    uint8_t bits;    // shown together in MSR (in the interrupt's read of it)
    const char* what;
  };
  const Step steps[] = {
      {"cd 1", true, 0x80 | 0x08, "carrier up, with delta DCD"},
      {"ri 1", false, 0x40, "ring"},
      {"ri 0", true, 0x04, "trailing edge of ring"},
      {"cts 0", true, 0x01, "delta CTS"},
      {"cd 0", true, 0x08, "carrier down, with delta DCD"},
  };
  for (const Step& step : steps) {
    c.msr_reads.clear();
    server.Say(step.cue);
    if (step.interrupt) {
      EXPECT_TRUE(StatusInterrupt(m, c, step.bits)) << step.what;
    } else {
      EXPECT_TRUE(IdleUntil(
          m, [&] { return (uart_test::Msr(m, 0) & step.bits) != 0; }, kServerMs))
          << step.what;
    }
  }
  EXPECT_EQ(uart_test::Msr(m, 0) & 0xF0, 0x20) << "only DSR left up";

  // The server hangs up on us: every line drops, and the wire calls again and sets the port anew.
  server.Say("cd 1");
  ASSERT_TRUE(StatusInterrupt(m, c, 0x88));
  server.Say("drop");
  EXPECT_TRUE(IdleUntil(
      m, [&] { return (uart_test::Msr(m, 0) & 0xF0) == 0; }, kServerMs));
  EXPECT_TRUE(IdleUntil(
      m, [&] { return server.Took("connected"); }, kServerMs));
  EXPECT_TRUE(IdleUntil(
      m, [&] { return server.Took("settings "); }, kServerMs));
  EXPECT_TRUE(IdleUntil(
      m, [&] { return (uart_test::Msr(m, 0) & 0x80) != 0; }, kServerMs))
      << "carrier back, as the server's port still has it";
}

// A free port on 127.0.0.1 for a server to take (taken back at once, so a race is possible but
// not likely).
uint16_t FreePort() {
  uint16_t port = 0;
  const int fd = loopback::ListenLocal(port);
  if (fd >= 0) close(fd);
  return port;
}

TEST(Rfc2217Wire, Ser2netInFrontOfAPtyTakesTheFormatAndCarriesEveryByte) {
  if (!HaveProgram("ser2net")) GTEST_SKIP() << "ser2net is absent";
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);

  char dir_template[] = "/tmp/kvw-ser2net-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  {
    std::ofstream config(dir + "/ser2net.yaml");
    config << "connection: &com1\n"
           << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
           << "  connector: serialdev," << name << ",local\n";
  }
  Child ser2net;
  ASSERT_TRUE(ser2net.Start({"ser2net", "-n", "-c", dir + "/ser2net.yaml", "-P", dir + "/pid"}));

  {
    RealPc pc({"rfc2217:127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(pc.booted) << pc.error;
    pc::Machine& m = pc.m;
    Catcher c;
    uart_test::OpenWithCatcher(m, 0, c);

    // A pty keeps 8 data bits and no parity whatever it is told (Linux), so what is seen of the
    // format there is the speed and the stop bits.
    struct Row {
      uint16_t divisor;
      uint8_t lcr;
      speed_t speed;
      bool two_stop_bits;
    };
    const Row rows[] = {
        {48, 0x07, B2400, true}, {6, 0x03, B19200, false}, {1, 0x07, B115200, true}};
    for (const Row& row : rows) {
      SetFormat(m, row.divisor, row.lcr);
      termios seen{};
      EXPECT_TRUE(IdleUntil(
          m,
          [&] {
            return tcgetattr(master, &seen) == 0 && cfgetospeed(&seen) == row.speed &&
                   ((seen.c_cflag & CSTOPB) != 0) == row.two_stop_bits;
          },
          kServerMs))
          << "divisor " << row.divisor << ": " << ser2net.output;
    }

    // Every byte value each way.
    const std::string bytes = AllByteValues() + AllByteValues();
    Send(m, bytes);
    std::string at_pty;
    EXPECT_TRUE(IdleUntil(
        m,
        [&] {
          char got[1024];
          ssize_t n = 0;
          while ((n = read(master, got, sizeof got)) > 0) at_pty.append(got, size_t(n));
          return at_pty.size() >= bytes.size();
        },
        kServerMs));
    EXPECT_EQ(at_pty, bytes);
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    EXPECT_TRUE(IdleUntil(
        m, [&] { return c.bytes.size() >= bytes.size(); }, kServerMs));
    EXPECT_EQ(Received(c), bytes);
  }
  close(master);
  close(slave);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
