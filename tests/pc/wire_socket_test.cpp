// The TCP wires on 127.0.0.1: tcp: calls its peer when DTR rises and hangs up when it drops;
// listen: takes one peer at a time. Both carry bytes both ways, show a connection as carrier,
// DSR and CTS, and lose carrier (and nothing else) when the peer goes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "support/loopback.h"
#include "uart_fixture.h"

namespace {

using loopback::ConnectLocal;
using loopback::ListenLocal;
using uart_test::Catcher;
using uart_test::IdleUntil;
using uart_test::RealPc;

constexpr uint8_t kCarrierDsrCts = 0xB0;

// Whether `fd` becomes readable within `timeout_ms` (for a listener: a connection waits).
bool Readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeout_ms) == 1;
}

// Reads `count` bytes (fewer at end of file or after `timeout_ms` without data).
std::string ReadSome(int fd, size_t count, int timeout_ms = 2000) {
  std::string got;
  char bytes[256];
  while (got.size() < count && Readable(fd, timeout_ms)) {
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) break;
    got.append(bytes, size_t(n));
  }
  return got;
}

// Whether the peer at `fd` sees the connection closed within `timeout_ms`.
bool SeesEndOfFile(int fd, int timeout_ms = 2000) {
  char byte = 0;
  return Readable(fd, timeout_ms) && read(fd, &byte, 1) <= 0;
}

// Idles until the machine's call has reached `listener` and shows carrier; returns the peer's
// end of it, or -1 when that does not happen within `timeout_ms`.
int AnswerCall(pc::Machine& m, int listener, int timeout_ms = 3000) {
  int peer = -1;
  const bool up = IdleUntil(
      m,
      [&] {
        if (peer < 0 && Readable(listener, 0)) peer = accept(listener, nullptr, nullptr);
        return peer >= 0 && (uart_test::Msr(m, 0) & 0x80);
      },
      timeout_ms);
  if (!up && peer >= 0) close(peer);
  return up ? peer : -1;
}

void Send(pc::Machine& m, const std::string& text) {
  for (const char ch : text) {
    ASSERT_TRUE(IdleUntil(m, [&] { return (pc::In(m, 0x3FD) & 0x20) != 0; }));
    pc::Out(m, 0x3F8, uint8_t(ch));
  }
}

std::string Received(const Catcher& c) {
  return std::string(c.bytes.begin(), c.bytes.end());
}

// COM1 on a tcp: wire to a listener of the test's own, opened with `c` as its handler (which
// raises DTR, so the wire calls), and the call answered: `peer` is its far end, -1 when no
// call came. The listener is closed at the end; the peer is the test's to close.
struct AnsweredTcpCall {
  explicit AnsweredTcpCall(Catcher& c)
      : listener(ListenLocal(port)), pc({"tcp:127.0.0.1:" + std::to_string(port)}) {
    if (listener < 0 || !pc.booted) return;
    uart_test::OpenWithCatcher(pc.m, 0, c);
    peer = AnswerCall(pc.m, listener);
  }
  ~AnsweredTcpCall() {
    if (listener >= 0) close(listener);
  }
  uint16_t port = 0;
  int listener = -1;
  RealPc pc;
  int peer = -1;
};

TEST(TcpWire, CallsWhenDtrRisesAndHangsUpWhenItDrops) {
  uint16_t port = 0;
  const int listener = ListenLocal(port);
  ASSERT_GE(listener, 0);
  RealPc pc_under_test({"tcp:127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(pc_under_test.booted) << pc_under_test.error;
  pc::Machine& m = pc_under_test.m;
  for (int i = 0; i < 3; ++i) pc::Idle(m);
  EXPECT_FALSE(Readable(listener, 50)) << "no call while DTR is down";

  Catcher c;
  uart_test::OpenWithCatcher(m, 0, c);
  int peer = -1;
  ASSERT_TRUE(IdleUntil(m, [&] {
    if (peer < 0 && Readable(listener, 0)) peer = accept(listener, nullptr, nullptr);
    return peer >= 0 && !c.msr_reads.empty();
  }));
  EXPECT_EQ(c.msr_reads.back() & 0xF0, kCarrierDsrCts);

  ASSERT_EQ(write(peer, "login:", 6), 6);
  EXPECT_TRUE(IdleUntil(m, [&] { return c.bytes.size() >= 6; }));
  EXPECT_EQ(Received(c), "login:");
  Send(m, "guest\r");
  pc::Idle(m);
  EXPECT_EQ(ReadSome(peer, 6), "guest\r");

  pc::Out(m, 0x3FC, 0x0A);  // DTR drops: the call ends
  pc::Idle(m);
  EXPECT_TRUE(SeesEndOfFile(peer));
  close(peer);
  EXPECT_EQ(uart_test::Msr(m, 0) & 0xF0, 0);

  // Raising DTR calls again; the peer hanging up drops carrier and the machine carries on.
  pc::Out(m, 0x3FC, 0x0B);
  peer = AnswerCall(m, listener);
  ASSERT_GE(peer, 0);
  close(peer);
  EXPECT_TRUE(IdleUntil(m, [&] { return (uart_test::Msr(m, 0) & 0xF0) == 0; }));
  Send(m, "x");  // goes nowhere, and the transmitter stays free
  for (int i = 0; i < 3; ++i) pc::Idle(m);
  EXPECT_FALSE(Readable(listener, 0)) << "no new call until DTR is raised again";
  close(listener);
}

TEST(TcpWire, APeerThatLeavesDropsCarrierWhateverTheMachineIsDoing) {
  struct Row {
    const char* name;
    bool reset;  // leave with a reset instead of a close
    // The machine has stopped reading (its buffer full) and is sending when the peer goes:
    // the loss must be seen all the same, and the bytes still on their way dropped.
    bool full_and_sending;
    // Bytes the peer sends just before it closes: the wire passes them a share at a time, and
    // all of them come in before carrier falls, as on a real line.
    size_t last_bytes = 0;
  };
  const Row rows[] = {
      {"closes while idle", false, false},
      {"resets while idle", true, false},
      {"resets while the machine is full and sends", true, true},
      {"sends three shares and more, then closes", false, false, 3 * pc::kRxBytesPerWait + 5},
  };
  for (const Row& row : rows) {
    Catcher c;
    AnsweredTcpCall call(c);
    ASSERT_TRUE(call.pc.booted) << call.pc.error;
    pc::Machine& m = call.pc.m;
    const int peer = call.peer;
    ASSERT_GE(peer, 0) << row.name;
    if (row.full_and_sending) {
      pc::Out(m, 0x3F9, 0x00);  // nothing takes the received bytes any more
      const std::string flood(2 * pc::kWireReceiveBytes, 'f');
      ASSERT_EQ(write(peer, flood.data(), flood.size()), ssize_t(flood.size()));
      ASSERT_TRUE(IdleUntil(m, [&] {
        return m.serial.ports[0].received.size() == pc::kWireReceiveBytes;
      })) << row.name;
    }
    const std::string last(row.last_bytes, 'b');
    ASSERT_EQ(write(peer, last.data(), last.size()), ssize_t(last.size())) << row.name;
    if (row.reset) {
      const linger abort_at_close{1, 0};
      setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort_at_close, sizeof abort_at_close);
    }
    close(peer);
    if (row.full_and_sending) Send(m, std::string(100, 'y'));
    EXPECT_TRUE(IdleUntil(m, [&] { return (uart_test::Msr(m, 0) & 0xF0) == 0; })) << row.name;
    EXPECT_EQ(c.bytes.size(), row.last_bytes) << row.name;
    Send(m, "after");
    pc::Idle(m);
  }
}

TEST(TcpWire, ARefusedCallIsTriedAgainWhileDtrIsUp) {
  uint16_t port = 0;
  int listener = ListenLocal(port);
  ASSERT_GE(listener, 0);
  close(listener);  // nobody answers yet
  RealPc pc_under_test({"tcp:127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(pc_under_test.booted) << pc_under_test.error;
  pc::Machine& m = pc_under_test.m;
  Catcher c;
  uart_test::OpenWithCatcher(m, 0, c);
  for (int i = 0; i < 3; ++i) pc::Idle(m);
  EXPECT_EQ(uart_test::Msr(m, 0) & 0x80, 0);
  listener = ListenLocal(port);
  ASSERT_GE(listener, 0);
  const int peer = AnswerCall(m, listener, 5000);
  EXPECT_GE(peer, 0);
  if (peer >= 0) close(peer);
  close(listener);
}

// A peer whose bytes are already there whenever the machine waits (one that answers at once)
// is read without a poll first: its bytes come in order, a quit signal is still seen within
// about a millisecond of such waits, and the peer leaving still drops carrier.
TEST(TcpWire, APeerThatAnswersAtOnceIsReadAheadAndTheRestIsStillSeen) {
  Catcher c;
  c.read_lsr = false;
  AnsweredTcpCall call(c);
  ASSERT_TRUE(call.pc.booted) << call.pc.error;
  pc::Machine& m = call.pc.m;
  const int peer = call.peer;
  ASSERT_GE(peer, 0);

  std::string sent;
  int waits_after_signal = -1;
  for (int i = 0; i < 2000 && !m.quit_signal; ++i) {
    const char byte = char('a' + i % 26);
    ASSERT_EQ(write(peer, &byte, 1), 1);
    sent += byte;
    if (i == 200) std::raise(SIGTERM);
    if (i >= 200) ++waits_after_signal;
    pc::Idle(m);
  }
  EXPECT_TRUE(m.quit_signal);
  EXPECT_LT(waits_after_signal, 1000) << "the signal waited behind the wire";
  EXPECT_TRUE(IdleUntil(m, [&] { return c.bytes.size() >= sent.size(); }));
  EXPECT_EQ(Received(c), sent);

  close(peer);
  EXPECT_TRUE(IdleUntil(m, [&] { return (uart_test::Msr(m, 0) & 0x80) == 0; }));
}

// A polled sender with the transmitter's interrupt off writes straight into the wire's queue
// while nothing else is due; bytes coming back meanwhile still interrupt. Both streams arrive
// whole and in order, and nothing but the bytes written reaches the peer.
TEST(TcpWire, APolledSenderStreamsWhileBytesComeBack) {
  Catcher c;  // received data and modem status only
  AnsweredTcpCall call(c);
  ASSERT_TRUE(call.pc.booted) << call.pc.error;
  pc::Machine& m = call.pc.m;
  const int peer = call.peer;
  ASSERT_GE(peer, 0);

  std::string sent, got, echoed;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    const uint8_t byte = uint8_t(x >> 16);
    ASSERT_TRUE(IdleUntil(m, [&] { return (pc::In(m, 0x3FD) & 0x20) != 0; }));
    pc::Out(m, 0x3F8, byte);
    sent += char(byte);
    if (i % 997 == 0) {
      char bytes[65536];
      ssize_t n = 0;
      while (Readable(peer, 0) && (n = read(peer, bytes, sizeof bytes)) > 0) {
        got.append(bytes, size_t(n));
      }
      const std::string back = "back" + std::to_string(i) + ";";
      ASSERT_EQ(write(peer, back.data(), back.size()), ssize_t(back.size()));
      echoed += back;
    }
  }
  pc::Idle(m);
  got += ReadSome(peer, sent.size() - got.size());
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "the peer got other bytes than were written";
  EXPECT_TRUE(IdleUntil(m, [&] { return c.bytes.size() >= echoed.size(); }));
  EXPECT_EQ(Received(c), echoed);
  close(peer);
}

TEST(ListenWire, TakesOnePeerAtATimeAndListensAgain) {
  uint16_t port = 0;
  const int probe = ListenLocal(port);
  ASSERT_GE(probe, 0);
  close(probe);  // a port that was free a moment ago
  RealPc pc_under_test({"none", "none", "listen:" + std::to_string(port)});
  ASSERT_TRUE(pc_under_test.booted) << pc_under_test.error;
  pc::Machine& m = pc_under_test.m;
  Catcher c;
  uart_test::OpenWithCatcher(m, 2, c);
  EXPECT_EQ(uart_test::Msr(m, 2) & 0xF0, 0);

  const int first = ConnectLocal(port);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(IdleUntil(m, [&] { return !c.msr_reads.empty(); }));
  EXPECT_EQ(c.msr_reads.back() & 0xF0, kCarrierDsrCts);

  const int second = ConnectLocal(port);
  ASSERT_GE(second, 0);
  for (int i = 0; i < 3; ++i) pc::Idle(m);
  EXPECT_TRUE(SeesEndOfFile(second)) << "a second peer is turned away";
  close(second);

  ASSERT_EQ(write(first, "ATZ\r", 4), 4);
  EXPECT_TRUE(IdleUntil(m, [&] { return c.bytes.size() >= 4; }));
  EXPECT_EQ(Received(c), "ATZ\r");
  for (const char ch : std::string("OK\r\n")) {
    ASSERT_TRUE(IdleUntil(m, [&] { return (pc::In(m, 0x3ED) & 0x20) != 0; }));
    pc::Out(m, 0x3E8, uint8_t(ch));
  }
  pc::Idle(m);
  EXPECT_EQ(ReadSome(first, 4), "OK\r\n");

  close(first);
  ASSERT_TRUE(IdleUntil(m, [&] { return (uart_test::Msr(m, 2) & 0xF0) == 0; }));
  const int third = ConnectLocal(port);
  ASSERT_GE(third, 0);
  EXPECT_TRUE(IdleUntil(m, [&] { return (uart_test::Msr(m, 2) & 0x80) != 0; }));

  pc::Out(m, 0x3EC, 0x0A);  // DTR drops: the peer is let go
  pc::Idle(m);
  EXPECT_TRUE(SeesEndOfFile(third));
  close(third);
}

TEST(ListenWire, APortInUseFailsBoot) {
  uint16_t port = 0;
  const int taken = ListenLocal(port, false);
  ASSERT_GE(taken, 0);
  RealPc pc_under_test({"listen:127.0.0.1:" + std::to_string(port)});
  EXPECT_FALSE(pc_under_test.booted);
  EXPECT_EQ(pc_under_test.error,
            "cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use.");
  close(taken);
}

}  // namespace
