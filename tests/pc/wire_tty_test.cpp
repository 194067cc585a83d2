// The tty wire, driven through a pty pair made here: the speed and format follow the UART's
// registers, bytes pass both ways, a tty without modem lines gives carrier while DTR is up,
// the port is locked against a second user, the settings come back at close, and a device
// that goes away drops carrier without ending anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pc/wire.h"
#include "uart_fixture.h"

namespace {

using uart_test::Catcher;
using uart_test::IdleUntil;
using uart_test::RealPc;

// Both sides of a pty; the machine opens the other side by name, as it would /dev/ttyS0.
struct PtyPair {
  PtyPair() {
    char name_buffer[128] = {};
    if (openpty(&master, &slave, name_buffer, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    name = name_buffer;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    CloseSlave();
    CloseMaster();
  }
  void CloseSlave() {
    if (slave >= 0) close(slave);
    slave = -1;
  }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  termios Settings() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave, &t), 0);
    return t;
  }
  // What the machine sent, read from the master within `timeout_ms`.
  std::string ReadMaster(size_t count, int timeout_ms = 2000) const {
    std::string got;
    while (got.size() < count) {
      pollfd entry{master, POLLIN, 0};
      if (poll(&entry, 1, timeout_ms) <= 0) break;
      char bytes[256];
      const ssize_t n = read(master, bytes, sizeof bytes);
      if (n <= 0) break;
      got.append(bytes, size_t(n));
    }
    return got;
  }
  int master = -1, slave = -1;
  std::string name;
};

void SetLineFormat(pc::Machine& m, uint16_t divisor, uint8_t lcr) {
  pc::Out(m, 0x3FB, uint8_t(lcr | 0x80));
  pc::Out(m, 0x3F8, uint8_t(divisor & 0xFF));
  pc::Out(m, 0x3F9, uint8_t(divisor >> 8));
  pc::Out(m, 0x3FB, lcr);
}

TEST(TtyWire, SpeedAndFormatFollowTheRegisters) {
  PtyPair pty;
  RealPc pc_under_test({pty.name});
  ASSERT_TRUE(pc_under_test.booted) << pc_under_test.error;
  pc::Machine& m = pc_under_test.m;

  const termios opened = pty.Settings();
  EXPECT_EQ(opened.c_lflag & (ECHO | ICANON | ISIG), 0u) << "raw";
  EXPECT_EQ(opened.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  EXPECT_EQ(cfgetospeed(&opened), speed_t(B9600)) << "the UART's power-on divisor is 12";

  struct Row {
    const char* name;
    uint16_t divisor;
    uint8_t lcr;
    speed_t speed;
    tcflag_t cflag;  // CSIZE, CSTOPB, PARENB, PARODD, CMSPAR
  };
  const Row rows[] = {
      {"300 7E2", 384, 0x1E, B300, CS7 | CSTOPB | PARENB},
      {"1200 8N1", 96, 0x03, B1200, CS8},
      {"2400 7O1", 48, 0x0A, B2400, CS7 | PARENB | PARODD},
      {"9600 8M1", 12, 0x2B, B9600, CS8 | PARENB | PARODD | CMSPAR},
      {"19200 8S1", 6, 0x3B, B19200, CS8 | PARENB | CMSPAR},
      {"divisor 7 is nearest 19200", 7, 0x03, B19200, CS8},
      {"divisor 1, two stop bits", 1, 0x07, B115200, CS8 | CSTOPB},
      {"divisor 0 is the slowest", 0, 0x00, B50, CS5},
  };
  // A pty keeps eight data bits and no parity whatever it is asked, so the data bits and the
  // parity enable are checked where the settings are made, the rest on the device.
  const tcflag_t kept_bits = CSTOPB | PARODD | CMSPAR;
  for (const Row& row : rows) {
    EXPECT_EQ(pc::CflagForLcr(row.lcr), row.cflag) << row.name;
    SetLineFormat(m, row.divisor, row.lcr);
    const termios now = pty.Settings();
    EXPECT_EQ(cfgetospeed(&now), row.speed) << row.name;
    EXPECT_EQ(cfgetispeed(&now), row.speed) << row.name;
    EXPECT_EQ(now.c_cflag & kept_bits, row.cflag & kept_bits) << row.name;
  }

  // Half-written divisors are not passed on: only closing the latch applies them.
  SetLineFormat(m, 12, 0x03);
  pc::Out(m, 0x3FB, 0x83);
  pc::Out(m, 0x3F8, 0x80);
  pc::Out(m, 0x3F9, 0x01);
  const termios latch_open = pty.Settings();
  EXPECT_EQ(cfgetospeed(&latch_open), speed_t(B9600));
  pc::Out(m, 0x3FB, 0x03);
  const termios latch_closed = pty.Settings();
  EXPECT_EQ(cfgetospeed(&latch_closed), speed_t(B300));
}

TEST(TtyWire, BytesBothWaysAndCarrierFollowsDtrWithoutModemLines) {
  PtyPair pty;
  RealPc pc_under_test({pty.name});
  ASSERT_TRUE(pc_under_test.booted) << pc_under_test.error;
  pc::Machine& m = pc_under_test.m;
  ASSERT_EQ(m.serial.notes.size(), 1u);
  EXPECT_EQ(m.serial.notes[0],
            "COM1 (" + pty.name + ") has no modem lines; carrier is taken as present.");

  Catcher c;
  uart_test::OpenWithCatcher(m, 0, c);
  ASSERT_TRUE(IdleUntil(m, [&] { return !c.msr_reads.empty(); }));
  EXPECT_EQ(c.msr_reads[0], 0xBB) << "carrier, DSR and CTS arrive with DTR";

  ASSERT_EQ(write(pty.master, "hello", 5), 5);
  EXPECT_TRUE(IdleUntil(m, [&] { return c.bytes.size() >= 5; }));
  EXPECT_EQ(std::string(c.bytes.begin(), c.bytes.end()), "hello");

  for (const char ch : std::string("world")) {
    ASSERT_TRUE(IdleUntil(m, [&] { return (pc::In(m, 0x3FD) & 0x20) != 0; }));
    pc::Out(m, 0x3F8, uint8_t(ch));
  }
  pc::Idle(m);
  EXPECT_EQ(pty.ReadMaster(5), "world");

  pc::Out(m, 0x3FC, 0x0A);  // DTR drops
  ASSERT_TRUE(IdleUntil(m, [&] { return c.msr_reads.size() >= 2; }));
  EXPECT_EQ(c.msr_reads[1], 0x0B);
}

TEST(TtyWire, DevicesThatCannotBeUsedFailBootWithOneSentence) {
  PtyPair pty;
  RealPc first({pty.name});
  ASSERT_TRUE(first.booted) << first.error;

  const std::string file =
      (std::filesystem::temp_directory_path() / ("kvw-not-a-tty-" + std::to_string(getpid())))
          .string();
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);

  struct Row {
    std::string wire;
    std::string error;
  };
  const Row rows[] = {
      {pty.name, "cannot open " + pty.name + ": another program is using it."},
      {"/dev/kvw-no-such-port", "cannot open /dev/kvw-no-such-port: No such file or directory."},
      {file, "cannot use " + file + " as a serial port: it is not a tty."},
  };
  for (const Row& row : rows) {
    RealPc second({"none", row.wire});
    EXPECT_FALSE(second.booted) << row.wire;
    EXPECT_EQ(second.error, row.error);
  }
  std::filesystem::remove(file);
}

TEST(TtyWire, SettingsComeBackAtCloseAndAVanishedDeviceDropsCarrier) {
  PtyPair pty;
  termios cooked = pty.Settings();
  cooked.c_lflag |= ECHO | ICANON;
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &cooked), 0);
  {
    RealPc pc_under_test({pty.name});
    ASSERT_TRUE(pc_under_test.booted) << pc_under_test.error;
    EXPECT_EQ(pty.Settings().c_lflag & (ECHO | ICANON), 0u);
  }
  EXPECT_EQ(pty.Settings().c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));

  RealPc pc_under_test({pty.name});
  ASSERT_TRUE(pc_under_test.booted) << pc_under_test.error;
  pc::Machine& m = pc_under_test.m;
  Catcher c;
  uart_test::OpenWithCatcher(m, 0, c);
  ASSERT_TRUE(IdleUntil(m, [&] { return !c.msr_reads.empty(); }));
  pty.CloseSlave();
  pty.CloseMaster();  // the device goes away under the machine
  EXPECT_TRUE(IdleUntil(m, [&] { return c.msr_reads.size() >= 2; }));
  EXPECT_EQ(c.msr_reads.back(), 0x0B) << "carrier, DSR and CTS drop";
  pc::Out(m, 0x3F8, 'x');  // the machine carries on; the byte goes nowhere
  for (int i = 0; i < 3; ++i) pc::Idle(m);
  EXPECT_EQ(pc::In(m, 0x3FD) & 0x60, 0x60);
}

}  // namespace
