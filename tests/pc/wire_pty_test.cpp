// The pty wire: a new pty named at boot and linked where asked, carrier that follows whether
// its other side is open, bytes both ways without echo, and the link removed at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "uart_fixture.h"

namespace {

using uart_test::Catcher;
using uart_test::IdleUntil;
using uart_test::RealPc;

// The process id in the name keeps test runs going on at the same time from touching each other's
// links and files.
std::string TempPath(const std::string& leaf) {
  return (std::filesystem::temp_directory_path() / ("kvw-" + leaf + "-" + std::to_string(getpid())))
      .string();
}

// Reads up to `count` bytes that arrive at `fd`, waiting at most `timeout_ms` for each.
std::string ReadFor(int fd, size_t count, int timeout_ms) {
  std::string got;
  pollfd entry{fd, POLLIN, 0};
  // Ends on a timeout, on a hangup without data, or once `count` is reached. One read may take
  // more than `count` bytes, so a caller that compares the whole result also notices extra ones.
  while (got.size() < count && poll(&entry, 1, timeout_ms) == 1 && (entry.revents & POLLIN)) {
    char bytes[256];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) break;
    got.append(bytes, size_t(n));
  }
  return got;
}

TEST(PtyWire, CarrierFollowsTheOtherSideThroughTheLink) {
  const std::string link = TempPath("com2");
  // create_symlink throws if the name already exists, so anything left there goes first.
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/dev/null", link);  // a stale link is replaced
  {
    // The second wire belongs to COM2, which is port index 1 and I/O base 2F8h below. The
    // enclosing block destroys the machine before the link is checked for removal.
    RealPc pc_under_test({"none", "pty:" + link});
    ASSERT_TRUE(pc_under_test.booted) << pc_under_test.error;
    pc::Machine& m = pc_under_test.m;
    const std::string pty = std::filesystem::read_symlink(link).string();
    EXPECT_TRUE(pty.starts_with("/dev/pts/")) << pty;
    ASSERT_EQ(m.serial.notes.size(), 1u);
    EXPECT_EQ(m.serial.notes[0], "COM2 is the pty " + pty + ", linked at " + link);

    Catcher c;
    uart_test::OpenWithCatcher(m, 1, c);
    for (int i = 0; i < 3; ++i) pc::Idle(m);
    // The mask F0h keeps the four line states of MSR (DCD 80h, RI 40h, DSR 20h, CTS 10h) and drops
    // the delta bits below them.
    EXPECT_EQ(uart_test::Msr(m, 1) & 0xF0, 0) << "nobody has the other side open";
    pc::Out(m, 0x2F8, 'z');  // goes nowhere while nobody listens

    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    const int other = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // B0h is DCD, DSR and CTS together; ring is left out.
    EXPECT_TRUE(IdleUntil(m, [&] { return (uart_test::Msr(m, 1) & 0xB0) == 0xB0; }));
    ASSERT_EQ(write(other, "ping", 4), 4);
    EXPECT_TRUE(IdleUntil(m, [&] { return c.bytes.size() >= 4; }));
    EXPECT_EQ(std::string(c.bytes.begin(), c.bytes.end()), "ping");
    for (const char ch : std::string("pong")) {
      // Bit 5 of the line status register (THRE) says the transmitter can take a byte; writing
      // before that could overwrite the one still waiting.
      ASSERT_TRUE(IdleUntil(m, [&] { return (pc::In(m, 0x2FD) & 0x20) != 0; }));
      pc::Out(m, 0x2F8, uint8_t(ch));
    }
    // The loop waits before each byte but not after the last, so the machine gets one more turn to
    // pass on the 'g'.
    pc::Idle(m);
    EXPECT_EQ(ReadFor(other, 4, 500), "pong") << "no 'z' from before";
    EXPECT_EQ(ReadFor(other, 1, 50), "") << "nothing more";
    for (int i = 0; i < 3; ++i) pc::Idle(m);
    // Still the four bytes of "ping": a terminal left in echo mode would have sent "pong" back as
    // input.
    EXPECT_EQ(c.bytes.size(), 4u) << "nothing echoed back into the machine";

    close(other);
    EXPECT_TRUE(IdleUntil(m, [&] { return (uart_test::Msr(m, 1) & 0xF0) == 0; }));
    // Opened by its own name this time, to show that carrier depends on the pty being open and not
    // on the path used.
    const int again = open(pty.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(IdleUntil(m, [&] { return (uart_test::Msr(m, 1) & 0x80) != 0; }));
    // 0Ah sets RTS and OUT2 and leaves DTR (bit 0) clear. MSR is read with no idle turn in
    // between, so the lines must drop at once.
    pc::Out(m, 0x2FC, 0x0A);  // with DTR down the far end is not there either
    EXPECT_EQ(uart_test::Msr(m, 1) & 0xF0, 0);
    close(again);
  }
  // is_symlink does not follow the link, so one left dangling would still be caught.
  EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link goes with the machine";
}

// A far end that stops reading holds the transmitter (THRE stays clear); once it reads again
// every byte arrives, in order.
TEST(PtyWire, AFullLineHoldsTheTransmitterAndLosesNothing) {
  RealPc pc_under_test({"pty"});
  ASSERT_TRUE(pc_under_test.booted) << pc_under_test.error;
  pc::Machine& m = pc_under_test.m;
  const std::string note = m.serial.notes.at(0);
  // With no link asked for, the boot note ends in the pty's name, so the text after the last space
  // is the path.
  const std::string pty = note.substr(note.rfind(' ') + 1);
  // Nonblocking, so the draining loop below gets control back when the pty is empty and the
  // machine can take its next turn.
  const int other = open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0) << note;
  pc::Out(m, 0x3FC, 0x0B);
  ASSERT_TRUE(IdleUntil(m, [&] { return (uart_test::Msr(m, 0) & 0x80) != 0; }));

  size_t sent = 0;
  int held_turns = 0;
  // Three idle turns in a row with THRE clear count as held; any byte accepted starts the count
  // again. The cap of a million ends the loop if the transmitter never holds.
  while (sent < 1000000 && held_turns < 3) {
    if (pc::In(m, 0x3FD) & 0x20) {
      // The second term shifts the pattern by one every 256 bytes: byte 0 is 0 and byte 256 is 1,
      // so a lost block of 256 shows up too.
      pc::Out(m, 0x3F8, uint8_t(sent * 13 + sent / 256));
      ++sent;
      held_turns = 0;
    } else {
      pc::Idle(m);
      ++held_turns;
    }
  }
  ASSERT_LT(sent, 1000000u) << "the transmitter never waited for the far end";

  std::string got;
  // Each check empties the pty, and the turns between checks let the machine send what it held
  // back.
  EXPECT_TRUE(IdleUntil(m, [&] {
    char bytes[4096];
    ssize_t n = 0;
    while ((n = read(other, bytes, sizeof bytes)) > 0) got.append(bytes, size_t(n));
    return got.size() >= sent;
  }));
  // Must stop the test on a mismatch, since the comparison below indexes `got` up to `sent`.
  ASSERT_EQ(got.size(), sent);
  size_t first_wrong = 0;
  while (first_wrong < sent &&
         uint8_t(got[first_wrong]) == uint8_t(first_wrong * 13 + first_wrong / 256)) {
    ++first_wrong;
  }
  EXPECT_EQ(first_wrong, sent) << "bytes lost or out of order";
  close(other);
}

// A program that does not read leaves the bytes with the kernel once the machine's own buffer
// is full; when it reads again, every byte comes, in order.
TEST(PtyWire, UnreadBytesWaitAndNoneAreLost) {
  RealPc pc_under_test({"pty"});
  ASSERT_TRUE(pc_under_test.booted) << pc_under_test.error;
  pc::Machine& m = pc_under_test.m;
  const std::string note = m.serial.notes.at(0);
  const int other = open(note.substr(note.rfind(' ') + 1).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0) << note;
  pc::Out(m, 0x3FC, 0x0B);
  ASSERT_TRUE(IdleUntil(m, [&] { return (uart_test::Msr(m, 0) & 0x80) != 0; }));

  // Three times the machine's own bound, so the bytes cannot all fit in its buffer.
  const size_t total = 3 * pc::kWireReceiveBytes;
  auto pattern = [](size_t i) { return uint8_t(i * 7 + i / 251); };
  size_t written = 0;
  auto write_more = [&] {
    uint8_t bytes[512];
    while (written < total) {
      const size_t count = std::min(sizeof bytes, total - written);
      for (size_t i = 0; i < count; ++i) bytes[i] = pattern(written + i);
      // The kernel may take only part of a block. `written` advances by what it took, and the next
      // block is built from there, so the pattern has no gaps.
      const ssize_t n = write(other, bytes, count);
      if (n <= 0) break;
      written += size_t(n);
    }
  };
  for (int turn = 0; turn < 10; ++turn) {
    write_more();
    pc::Idle(m);
  }
  // Nothing has read the receive register yet, so the buffer must be exactly full.
  EXPECT_EQ(m.serial.ports[0].received.size(), pc::kWireReceiveBytes)
      << "the machine's buffer fills to its bound and no further";

  std::vector<uint8_t> got;
  EXPECT_TRUE(IdleUntil(m, [&] {
    // Writing goes on while the guest side reads, as the ten turns above need not have placed all
    // the bytes.
    write_more();
    while (pc::In(m, 0x3FD) & 0x01) got.push_back(pc::In(m, 0x3F8));
    return got.size() >= total;
  }));
  ASSERT_EQ(got.size(), total);
  size_t first_wrong = 0;
  while (first_wrong < total && got[first_wrong] == pattern(first_wrong)) ++first_wrong;
  EXPECT_EQ(first_wrong, total) << "bytes lost or out of order";
  close(other);
}

// The counterpart of the stale link above: a symlink is replaced, but a regular file makes boot
// fail with a message and has to survive it.
TEST(PtyWire, AFileInTheWayOfTheLinkFailsBoot) {
  const std::string path = TempPath("not-a-link");
  {
    std::FILE* made = std::fopen(path.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
  }
  RealPc pc_under_test({"pty:" + path});
  EXPECT_FALSE(pc_under_test.booted);
  EXPECT_EQ(pc_under_test.error,
            "cannot make the link " + path + ": a file that is not a link is in the way.");
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  std::filesystem::remove(path);
}

}  // namespace
