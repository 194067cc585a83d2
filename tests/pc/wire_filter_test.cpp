// The filter stage of a wire, through a real descriptor: the pty wire's row with a filter each
// way. Bytes read may become more or fewer on their way to the UART and may be answered toward
// the descriptor; bytes sent may be dropped or answered back to the UART; a sequence cut at the
// end of one read is finished by the next; a call that ends forgets it; and a far end that takes
// nothing still holds the transmitter with every byte kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "pc/wire.h"
#include "uart_fixture.h"

namespace {

using uart_test::Catcher;
using uart_test::IdleUntil;
using uart_test::RealPc;

// Coming in: 'd' doubles; '?' reaches no UART and is answered with '!' toward the descriptor;
// '^' passes the byte after it as it is (the next read's first, if this read ends with it).
void TestFilterIn(pc::WireHost& host, const uint8_t* bytes, size_t count, pc::ByteQueue& onward,
                  pc::ByteQueue& back) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (host.filter_in_state != 0) {
      host.filter_in_state = 0;
      onward.push_back(byte);
    } else if (byte == '^') {
      host.filter_in_state = 1;
    } else if (byte == 'd') {
      onward.push_back(byte);
      onward.push_back(byte);
    } else if (byte == '?') {
      back.push_back('!');
    } else {
      onward.push_back(byte);
    }
  }
}

// Going out: 'x' is dropped; '?' is answered with '!' back to the UART instead of being sent.
void TestFilterOut(pc::WireHost&, const uint8_t* bytes, size_t count, pc::ByteQueue& onward,
                   pc::ByteQueue& back) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == 'x') continue;
    if (bytes[i] == '?') {
      back.push_back('!');
    } else {
      onward.push_back(bytes[i]);
    }
  }
}

const pc::WireOps kFilteredPty = [] {
  pc::WireOps kind = pc::kPtyWire;
  kind.name = "filtered pty";
  kind.filter_in = TestFilterIn;
  kind.filter_out = TestFilterOut;
  return kind;
}();

// A PC whose COM1 is a pty wire with the test filters, and the other side of that pty open.
struct FilteredPty {
  FilteredPty() {
    if (!pc.booted) {
      ADD_FAILURE() << pc.error;
      return;
    }
    pc.m.serial.ports[0].host->kind = &kFilteredPty;
    Open();
  }
  ~FilteredPty() {
    if (other >= 0) close(other);
  }
  void Open() {
    other = open(pc.m.serial.ports[0].host->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(other, 0);
  }
  bool CarrierIs(bool up) {
    return IdleUntil(pc.m, [&] { return ((uart_test::Msr(pc.m, 0) & 0x80) != 0) == up; });
  }
  void Write(const std::string& text) {
    ASSERT_EQ(write(other, text.data(), text.size()), ssize_t(text.size()));
  }
  // What has come out of the other side so far.
  std::string Drain() {
    char bytes[4096];
    ssize_t n = 0;
    while ((n = read(other, bytes, sizeof bytes)) > 0) read_back.append(bytes, size_t(n));
    return read_back;
  }
  // Sends `text` through the UART as a driver does, waiting for THRE before each byte.
  void Send(const std::string& text) {
    for (const char ch : text) {
      ASSERT_TRUE(IdleUntil(pc.m, [&] { return (pc::In(pc.m, 0x3FD) & 0x20) != 0; }));
      pc::Out(pc.m, 0x3F8, uint8_t(ch));
    }
  }
  RealPc pc{{"pty"}};
  int other = -1;
  std::string read_back;
};

std::string Received(const Catcher& c) {
  return std::string(c.bytes.begin(), c.bytes.end());
}

TEST(WireFilter, ChangesTheBytesEachWayAndAnswersThroughTheDescriptor) {
  FilteredPty line;
  ASSERT_GE(line.other, 0);
  pc::Machine& m = line.pc.m;
  Catcher c;
  uart_test::OpenWithCatcher(m, 0, c);
  ASSERT_TRUE(line.CarrierIs(true));

  line.Write("ad?b^");
  EXPECT_TRUE(IdleUntil(m, [&] { return m.serial.ports[0].host->filter_in_state != 0; }));
  EXPECT_TRUE(IdleUntil(m, [&] { return c.bytes.size() >= 4; }));
  EXPECT_EQ(Received(c), "addb") << "'d' doubled, '?' taken out, '^' held";
  EXPECT_TRUE(IdleUntil(m, [&] { return !line.Drain().empty(); }));
  EXPECT_EQ(line.read_back, "!") << "the answer to '?' went out by itself";
  line.Write("dd");  // the first finishes the "^" of the last read
  EXPECT_TRUE(IdleUntil(m, [&] { return c.bytes.size() >= 7; }));
  EXPECT_EQ(Received(c), "addbddd");

  line.read_back.clear();
  line.Send("axb?cx");
  EXPECT_TRUE(IdleUntil(m, [&] { return line.Drain().size() >= 3 && c.bytes.size() >= 8; }));
  EXPECT_EQ(line.read_back, "abc") << "'x' dropped, '?' kept back";
  EXPECT_EQ(Received(c), "addbddd!") << "the answer to '?' came back to the UART";

  // A call that ends takes a sequence it cut off with it: the next call starts afresh.
  line.Write("^");
  EXPECT_TRUE(IdleUntil(m, [&] { return m.serial.ports[0].host->filter_in_state != 0; }));
  close(line.other);
  ASSERT_TRUE(line.CarrierIs(false));
  EXPECT_EQ(m.serial.ports[0].host->filter_in_state, 0u);
  line.Open();
  ASSERT_TRUE(line.CarrierIs(true));
  line.Write("d");
  EXPECT_TRUE(IdleUntil(m, [&] { return c.bytes.size() >= 10; }));
  EXPECT_EQ(Received(c), "addbddd!dd");
}

// With a filter the bytes wait in one more queue on their way out; a far end that stops reading
// must still hold the transmitter (THRE stays clear), and once it reads every byte arrives.
TEST(WireFilter, AFullLineStillHoldsTheTransmitterAndLosesNothing) {
  FilteredPty line;
  ASSERT_GE(line.other, 0);
  pc::Machine& m = line.pc.m;
  pc::Out(m, 0x3FC, 0x0B);
  ASSERT_TRUE(line.CarrierIs(true));

  // Letters 'A' to 'P' only: the filter passes them as they are.
  const auto byte_at = [](size_t i) { return char('A' + (i * 7 + i / 251) % 16); };
  size_t sent = 0;
  int held_turns = 0;
  while (sent < 1000000 && held_turns < 3) {
    if (pc::In(m, 0x3FD) & 0x20) {
      pc::Out(m, 0x3F8, uint8_t(byte_at(sent)));
      ++sent;
      held_turns = 0;
    } else {
      pc::Idle(m);
      ++held_turns;
    }
  }
  ASSERT_LT(sent, 1000000u) << "the transmitter never waited for the far end";
  EXPECT_LE(m.serial.ports[0].host->filtered_out.size(), 2 * pc::kWireSendBytes);

  EXPECT_TRUE(IdleUntil(m, [&] { return line.Drain().size() >= sent; }));
  const std::string& got = line.read_back;
  ASSERT_EQ(got.size(), sent);
  size_t first_wrong = 0;
  while (first_wrong < sent && got[first_wrong] == byte_at(first_wrong)) ++first_wrong;
  EXPECT_EQ(first_wrong, sent) << "bytes lost or out of order";
}

}  // namespace
