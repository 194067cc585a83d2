// The program's port driver on a real tty: a pty pair stands for the serial device. The line
// settings reach the device, and a long burst at 19200 bit/s reaches the receive ring whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "core/program.h"
#include "pc/uart_fixture.h"
#include "serial/com_port.h"
#include "serial/modem.h"

namespace {

struct Pty {
  Pty() {
    char name_buffer[128] = {};
    if (openpty(&master, &slave, name_buffer, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
    name = name_buffer;
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  termios Settings() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave, &t), 0);
    return t;
  }
  int master = -1, slave = -1;
  std::string name;
};

struct OnPty {
  Pty pty;
  uart_test::RealPc pc{{pty.name}};
  std::unique_ptr<core::Program> p = app::NewProgram(pc.m);
  OnPty() {
    EXPECT_TRUE(pc.booted) << pc.error;
    serial::OpenPort(*p);
  }
  ~OnPty() { serial::ClosePort(*p); }
};

// The program's side reads as its main loop does: it takes what has arrived, else waits; until
// `count` bytes have come, `seconds` have passed or the far end has failed.
std::vector<uint8_t> TakeAsTheMainLoopDoes(OnPty& t, size_t count, int seconds,
                                           const std::atomic<bool>& far_end_failed) {
  std::vector<uint8_t> received;
  received.reserve(count);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (received.size() < count && std::chrono::steady_clock::now() < deadline &&
         !far_end_failed) {
    uint8_t byte;
    if (serial::GetByte(*t.p, byte)) {
      received.push_back(byte);
    } else {
      pc::Idle(t.pc.m);
    }
  }
  return received;
}

TEST(PtyLine, LineSettingsReachTheDevice) {
  OnPty t;
  ASSERT_EQ(t.p->serial.PortOpen, 1);
  serial::SetDefaultLineSettings(*t.p);  // the built-in driver: 300 bit/s, 8N1
  termios now = t.pty.Settings();
  EXPECT_EQ(cfgetospeed(&now), speed_t(B300));
  EXPECT_EQ(now.c_cflag & (CSTOPB | PARENB), 0u);

  struct Row {
    serial::LineSettings line;
    speed_t speed;
    tcflag_t kept;  // what a pty keeps of the format: stop bits, odd, mark/space
  };
  const Row rows[] = {
      {{0, 1, 0, 1}, B300, CSTOPB},             // 7E2
      {{1, 2, 0, 0}, B1200, PARODD},            // 7O1
      {{2, 0, 1, 0}, B2400, 0},                 // 8N1
      {{3, 3, 1, 0}, B9600, PARODD | CMSPAR},   // 8M1
      {{4, 4, 1, 1}, B19200, CSTOPB | CMSPAR},  // 8S2
  };
  for (const Row& row : rows) {
    t.p->serial.line = row.line;
    serial::ApplyLineSettings(*t.p);
    now = t.pty.Settings();
    EXPECT_EQ(cfgetospeed(&now), row.speed) << "speed index " << int(row.line.BaudIndex);
    EXPECT_EQ(now.c_cflag & (CSTOPB | PARODD | CMSPAR), row.kept)
        << "speed index " << int(row.line.BaudIndex);
  }
}

TEST(PtyLine, A64KBurstAt19200BitsASecondReachesTheRingWithoutALostByte) {
  OnPty t;
  t.p->serial.line = {4, 0, 1, 0};
  serial::ApplyLineSettings(*t.p);
  constexpr size_t kBytes = 64 * 1024;
  std::vector<uint8_t> sent(kBytes);
  for (size_t i = 0; i < kBytes; ++i) sent[i] = uint8_t((i * 131 + i / 256) & 0xFF);

  // The far end sends at the line rate, 1920 bytes a second, in 10 ms slices.
  std::atomic<bool> writer_failed{false};
  std::thread writer([&] {
    const auto start = std::chrono::steady_clock::now();
    size_t done = 0;
    for (int slice = 1; done < kBytes; ++slice) {
      const size_t due = std::min(kBytes, size_t(slice) * 1920 / 100);
      while (done < due) {
        const ssize_t n = write(t.pty.master, sent.data() + done, due - done);
        if (n <= 0) {
          writer_failed = true;
          return;
        }
        done += size_t(n);
      }
      std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * slice));
    }
  });

  const std::vector<uint8_t> received = TakeAsTheMainLoopDoes(t, kBytes, 90, writer_failed);
  writer.join();
  EXPECT_FALSE(writer_failed);
  EXPECT_EQ(t.p->serial.rx_dropped_bytes, 0u);
  ASSERT_EQ(received.size(), kBytes);
  EXPECT_TRUE(received == sent) << "the bytes arrived changed or out of order";
}

// A burst that comes while the program is busy elsewhere (a connect's settling wait, a dialog)
// and is four times the ring: RTS holds the far end back before the ring fills, and once the
// program reads again every byte comes, in order.
TEST(PtyLine, ABurstWhileTheProgramDoesNotReadWaitsBehindRts) {
  OnPty t;
  t.p->serial.line = {4, 0, 1, 0};
  serial::ApplyLineSettings(*t.p);
  constexpr size_t kBytes = 4 * serial::kRxRingBytes;
  std::vector<uint8_t> sent(kBytes);
  for (size_t i = 0; i < kBytes; ++i) sent[i] = uint8_t((i * 37 + i / 251) & 0xFF);
  std::atomic<bool> writer_failed{false};
  std::thread writer([&] {
    for (size_t done = 0; done < kBytes;) {
      const ssize_t n = write(t.pty.master, sent.data() + done, kBytes - done);
      if (n <= 0) {
        writer_failed = true;
        return;
      }
      done += size_t(n);
    }
  });
  // A third of a second of waits with nothing read.
  bool held = false;
  const auto busy_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(330);
  while (std::chrono::steady_clock::now() < busy_until) {
    pc::Idle(t.pc.m);
    held = held || t.p->serial.rts_held != 0;
  }
  EXPECT_TRUE(held) << "RTS never went down";
  EXPECT_EQ(t.p->serial.rx_dropped_bytes, 0u);
  const std::vector<uint8_t> received = TakeAsTheMainLoopDoes(t, kBytes, 20, writer_failed);
  writer.join();
  EXPECT_FALSE(writer_failed);
  EXPECT_EQ(t.p->serial.rx_dropped_bytes, 0u);
  EXPECT_EQ(t.p->serial.rts_held, 0) << "RTS is up again once the ring is read";
  ASSERT_EQ(received.size(), kBytes);
  EXPECT_TRUE(received == sent) << "the bytes arrived changed or out of order";
}

}  // namespace
