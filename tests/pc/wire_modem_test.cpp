// The built-in modem over real loopback sockets: AT commands at the UART, a dial through the
// phone book to a listener in the test, data both ways, the escape with its guard time, ATO and
// ATH, the far end leaving, a refused call, and the listening modem ringing, answering and
// turning a second caller away. The far end's bytes never reach the command interpreter.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "pc/headless_console.h"
#include "pc/options.h"
#include "pc/telnet.h"
#include "pc/wire.h"
#include "support/loopback.h"
#include "uart_fixture.h"

namespace {

using loopback::ConnectLocal;
using loopback::ListenLocal;
using uart_test::Catcher;
using uart_test::IdleUntil;

constexpr uint8_t kDcd = 0x80, kRi = 0x40, kDsr = 0x20, kCts = 0x10;

bool Readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeout_ms) == 1;
}

std::string ReadSome(int fd, size_t count, int timeout_ms = 2000) {
  std::string got;
  char bytes[256];
  while (got.size() < count && Readable(fd, timeout_ms)) {
    const ssize_t n = read(fd, bytes, std::min(sizeof bytes, count - got.size()));
    if (n <= 0) break;
    got.append(bytes, size_t(n));
  }
  return got;
}

bool SeesEndOfFile(int fd, int timeout_ms = 2000) {
  char byte = 0;
  while (Readable(fd, timeout_ms)) {
    if (read(fd, &byte, 1) <= 0) return true;
  }
  return false;
}

void Write(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
}

// A PC whose drive C: is a directory of its own (holding the phone book), COM1 on `wire`, and
// the port opened as a driver does at 9600 bit/s.
struct ModemPc {
  explicit ModemPc(const std::string& wire, const std::string& book = "") {
    char pattern[] = "/tmp/kvw-modem-XXXXXX";
    dir = mkdtemp(pattern);
    if (!book.empty()) std::ofstream(dir + "/Modem.Pbk") << book;
    m.options.drives.push_back({'C', dir});
    m.options.com_wires[0] = wire;
    m.console = std::make_unique<pc::HeadlessConsole>();
    booted = pc::Boot(m, error);
    if (!booted) return;
    pc::Out(m, 0x3FB, 0x83);  // DLAB, 8N1
    pc::Out(m, 0x3F8, 12);    // 9600 bit/s
    pc::Out(m, 0x3F9, 0);
    pc::Out(m, 0x3FB, 0x03);
    uart_test::OpenWithCatcher(m, 0, c);
  }
  ~ModemPc() {
    m.serial.ports[0].host.reset();
    std::filesystem::remove_all(dir);
  }

  void Send(const std::string& text) {
    for (const char ch : text) {
      ASSERT_TRUE(IdleUntil(m, [&] { return (pc::In(m, 0x3FD) & 0x20) != 0; }));
      pc::Out(m, 0x3F8, uint8_t(ch));
    }
  }
  std::string Heard() const { return std::string(c.bytes.begin(), c.bytes.end()); }
  // Idles until what the UART received since the last Clear ends with `text`.
  bool Hears(const std::string& text, int timeout_ms = 3000) {
    return IdleUntil(
        m, [&] { return Heard().find(text) != std::string::npos; }, timeout_ms);
  }
  void Clear() { c.bytes.clear(); }
  // Sends a command and waits for its result line.
  bool Command(const std::string& line, const std::string& result = "\r\nOK\r\n",
               int timeout_ms = 3000) {
    Clear();
    Send(line + "\r");
    return Hears(result, timeout_ms);
  }
  uint8_t Msr() { return uart_test::Msr(m, 0); }
  void IdleFor(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) pc::Idle(m);
  }

  std::string dir;
  pc::Machine m;
  Catcher c;
  bool booted = false;
  std::string error;
};

// Reads `count` bytes at the far end `fd` while the machine runs (fewer after `timeout_ms`).
std::string PeerReads(ModemPc& t, int fd, size_t count, int timeout_ms = 2000) {
  std::string got;
  (void)IdleUntil(
      t.m,
      [&] {
        char bytes[256];
        while (got.size() < count && Readable(fd, 0)) {
          const ssize_t n = read(fd, bytes, std::min(sizeof bytes, count - got.size()));
          if (n <= 0) return true;
          got.append(bytes, size_t(n));
        }
        return got.size() >= count;
      },
      timeout_ms);
  return got;
}

// Accepts the call at `listener` while the machine runs; -1 when none comes.
int Accept(ModemPc& pc_under_test, int listener, int timeout_ms = 3000) {
  int peer = -1;
  (void)IdleUntil(
      pc_under_test.m,
      [&] {
        if (Readable(listener, 0)) peer = accept(listener, nullptr, nullptr);
        return peer >= 0;
      },
      timeout_ms);
  return peer;
}

std::string Book(uint16_t port, const char* number = "555-0151", const char* extra = " raw") {
  return std::string("# test board\n") + number + " 127.0.0.1:" + std::to_string(port) + extra +
         "\n";
}

TEST(ModemWire, CommandModeAtTheUart) {
  ModemPc t("modem");
  ASSERT_TRUE(t.booted) << t.error;
  EXPECT_EQ(t.Msr() & 0xF0, kDsr | kCts) << "DSR and CTS on, no carrier without a call";
  ASSERT_TRUE(t.Command("AT"));
  EXPECT_EQ(t.Heard(), "AT\r\r\nOK\r\n");
  ASSERT_TRUE(t.Command("ATS7?"));
  EXPECT_EQ(t.Heard(), "ATS7?\r\r\n050\r\n\r\nOK\r\n");
  ASSERT_TRUE(t.Command("ATX9", "\r\nERROR\r\n"));
  ASSERT_TRUE(t.Command("AT&C0"));
  EXPECT_EQ(t.Msr() & 0xF0, kDcd | kDsr | kCts) << "&C0: carrier always on";
  ASSERT_TRUE(t.Command("AT&C1E0V0", "0\r"));
  EXPECT_EQ(t.Msr() & 0x80, 0);
  t.Clear();
  t.Send("ATH\r");
  EXPECT_TRUE(t.Hears("0\r"));
  EXPECT_EQ(t.Heard(), "0\r") << "no echo, numeric result";
  t.Clear();
  t.Send("A/");
  EXPECT_TRUE(t.Hears("0\r"));
  ASSERT_TRUE(t.Command("ATDT5550000", "3\r")) << "a number in no book: NO CARRIER";
}

TEST(ModemWire, DialsTheBookAndCarriesBytesUntilTheEscapeAndHangsUp) {
  uint16_t port = 0;
  const int listener = ListenLocal(port);
  ASSERT_GE(listener, 0);
  ModemPc t("modem", Book(port));
  ASSERT_TRUE(t.booted) << t.error;
  ASSERT_TRUE(t.Command("ATS12=10"));  // a guard time of 0.2 s
  t.Clear();
  t.Send("ATDT9,555-0151\r");
  const int peer = Accept(t, listener);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(t.Hears("\r\nCONNECT 9600\r\n"));
  EXPECT_EQ(t.Msr() & 0xF0, kDcd | kDsr | kCts);

  // Bytes both ways, every value; what the far end sends is data, never a command.
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[size_t(i)] = char(i);
  t.Clear();
  Write(peer, all + "+++ATH0\rATS0=1\r");
  t.IdleFor(400);
  Write(peer, "+++");
  t.IdleFor(400);
  ASSERT_TRUE(t.Hears("+++"));
  EXPECT_EQ(t.Heard(), all + "+++ATH0\rATS0=1\r+++");
  EXPECT_EQ(t.Msr() & 0x80, kDcd) << "still on line";
  t.Send(all);
  EXPECT_EQ(PeerReads(t, peer, 256), all) << "raw entry: bytes go as they are";

  // The escape: a pause, +++, a pause. The pluses go to the far end too; the call is kept.
  t.IdleFor(300);
  t.Clear();
  t.Send("+++");
  ASSERT_TRUE(t.Hears("\r\nOK\r\n"));
  EXPECT_EQ(PeerReads(t, peer, 3), "+++");
  EXPECT_EQ(t.Msr() & 0x80, kDcd) << "the call is held";
  Write(peer, "while held");
  t.IdleFor(100);
  EXPECT_EQ(t.Heard(), "\r\nOK\r\n") << "the far end's bytes wait for ATO";
  ASSERT_TRUE(t.Command("ATS2?"));
  ASSERT_TRUE(t.Command("ATO", "\r\nCONNECT 9600\r\n"));
  EXPECT_TRUE(t.Hears("while held"));
  t.Send("back");
  EXPECT_EQ(PeerReads(t, peer, 4), "back");

  // Pluses without the pause before them are data.
  t.Clear();
  t.Send("x+++");
  t.IdleFor(400);
  EXPECT_EQ(t.Heard(), "");
  EXPECT_EQ(PeerReads(t, peer, 4), "x+++");

  t.IdleFor(300);
  t.Send("+++");
  ASSERT_TRUE(t.Hears("\r\nOK\r\n"));
  ASSERT_TRUE(t.Command("ATH0"));
  EXPECT_EQ(PeerReads(t, peer, 3), "+++");
  EXPECT_TRUE(SeesEndOfFile(peer));
  EXPECT_EQ(t.Msr() & 0xF0, kDsr | kCts);
  close(peer);
  close(listener);
}

TEST(ModemWire, TheFarEndLeavingIsNoCarrierAndDropsDcdOnly) {
  uint16_t port = 0;
  const int listener = ListenLocal(port);
  ASSERT_GE(listener, 0);
  ModemPc t("modem", Book(port));
  ASSERT_TRUE(t.booted) << t.error;
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held in command mode" : "on line");
    ASSERT_TRUE(t.Command("ATS12=5"));
    t.Clear();
    t.Send("ATDT5550151\r");
    const int peer = Accept(t, listener);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(t.Hears("CONNECT 9600\r\n"));
    if (held) {
      t.IdleFor(200);
      t.Send("+++");
      ASSERT_TRUE(t.Hears("\r\nOK\r\n"));
    }
    t.Clear();
    Write(peer, "bye");
    t.IdleFor(50);
    close(peer);
    ASSERT_TRUE(t.Hears("\r\nNO CARRIER\r\n"));
    if (!held) {
      EXPECT_EQ(t.Heard(), "bye\r\nNO CARRIER\r\n") << "the last bytes come first";
    }
    EXPECT_EQ(t.Msr() & 0xF0, kDsr | kCts);
    ASSERT_TRUE(t.Command("ATO", "\r\nNO CARRIER\r\n")) << "no call to go back to";
  }
  close(listener);
}

TEST(ModemWire, DtrDroppingHangsUpUnderAmpersandD2) {
  uint16_t port = 0;
  const int listener = ListenLocal(port);
  ASSERT_GE(listener, 0);
  ModemPc t("modem", Book(port));
  ASSERT_TRUE(t.booted) << t.error;
  t.Send("ATDT5550151\r");
  const int peer = Accept(t, listener);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(t.Hears("CONNECT"));
  t.Clear();
  pc::Out(t.m, 0x3FC, 0x0A);  // DTR off
  EXPECT_TRUE(t.Hears("\r\nNO CARRIER\r\n"));
  EXPECT_TRUE(SeesEndOfFile(peer));
  EXPECT_EQ(t.Msr() & 0x80, 0);
  pc::Out(t.m, 0x3FC, 0x0B);
  ASSERT_TRUE(t.Command("AT"));
  close(peer);
  close(listener);
}

TEST(ModemWire, ARefusedCallIsBusyAndAnUnansweredOneIsNoAnswer) {
  uint16_t closed_port = 0;
  const int probe = ListenLocal(closed_port);
  ASSERT_GE(probe, 0);
  close(probe);
  // A listener whose queue is full does not answer: the dial waits S7 seconds.
  uint16_t full_port = 0;
  const int full = ListenLocal(full_port);
  ASSERT_GE(full, 0);
  ASSERT_EQ(listen(full, 0), 0);
  int queued[3];
  for (int& fd : queued) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(full_port);
    (void)connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  const std::string book = Book(closed_port, "555-0001") + Book(full_port, "555-0002");
  ModemPc t("modem", book);
  ASSERT_TRUE(t.booted) << t.error;
  ASSERT_TRUE(t.Command("ATDT5550001", "\r\nBUSY\r\n"));
  ASSERT_TRUE(t.Command("ATX2DT5550001", "\r\nNO CARRIER\r\n")) << "below X3 BUSY is not told";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(t.Command("ATX4S7=1DT5550002", "\r\nNO ANSWER\r\n", 4000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // A name dialed as it stands is looked up without stopping the machine, and a name that
  // cannot be found is NO CARRIER.
  uint16_t port = 0;
  const int listener = ListenLocal(port);
  ASSERT_GE(listener, 0);
  t.Clear();
  t.Send("ATDTlocalhost:" + std::to_string(port) + "\r");
  const int peer = Accept(t, listener);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(t.Hears("CONNECT 9600"));
  // Telnet is on for a call not in the book: our offers come first.
  const std::string offers = PeerReads(t, peer, 3, 1000);
  EXPECT_EQ(offers.size(), 3u);
  EXPECT_EQ(uint8_t(offers[0]), pc::kTelnetIac);
  close(peer);
  EXPECT_TRUE(t.Hears("NO CARRIER"));
  ASSERT_TRUE(t.Command("ATDTno-such-host.invalid", "\r\nNO CARRIER\r\n", 10000));
  close(listener);
  for (const int fd : queued) close(fd);
  close(full);
}

TEST(ModemWire, TelnetOnADialedCallPassesEveryByteValue) {
  uint16_t port = 0;
  const int listener = ListenLocal(port);
  ASSERT_GE(listener, 0);
  ModemPc t("modem", Book(port, "555-0151", ""));
  ASSERT_TRUE(t.booted) << t.error;
  t.Send("ATDT5550151\r");
  const int peer = Accept(t, listener);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(t.Hears("CONNECT"));
  // The board agrees to binary both ways.
  const uint8_t agree[] = {pc::kTelnetIac, pc::kTelnetDo,   pc::kTelnetBinary,
                           pc::kTelnetIac, pc::kTelnetWill, pc::kTelnetBinary};
  ASSERT_EQ(write(peer, agree, sizeof agree), ssize_t(sizeof agree));
  t.IdleFor(100);
  (void)PeerReads(t, peer, 64, 200);  // the offers and answers
  t.Clear();
  Write(peer, std::string("a\xFF\xFFz", 4));
  ASSERT_TRUE(t.Hears("z"));
  EXPECT_EQ(t.Heard(), std::string("a\xFFz", 3)) << "IAC IAC comes in as one 0FFh";
  t.Send(std::string("b\xFFy", 3));
  EXPECT_EQ(PeerReads(t, peer, 4), std::string("b\xFF\xFFy", 4)) << "0FFh goes out doubled";
  close(peer);
  close(listener);
}

TEST(ModemWire, ListeningRingsAnswersAndTurnsASecondCallerAway) {
  uint16_t port = 0;
  const int probe = ListenLocal(port);
  ASSERT_GE(probe, 0);
  close(probe);
  ModemPc t("modem:listen=" + std::to_string(port));
  ASSERT_TRUE(t.booted) << t.error;
  ASSERT_TRUE(t.Command("AT"));
  t.Clear();
  const int caller = ConnectLocal(port);
  ASSERT_GE(caller, 0);
  ASSERT_TRUE(t.Hears("\r\nRING\r\n"));
  EXPECT_EQ(t.Msr() & kRi, kRi) << "RI is on during the ring";
  EXPECT_EQ(t.Msr() & kDcd, 0);
  // A caller while one rings is turned away with the busy line.
  const int second = ConnectLocal(port);
  ASSERT_GE(second, 0);
  t.IdleFor(100);
  const std::string busy = ReadSome(second, 200, 1000);
  EXPECT_TRUE(busy.starts_with("The line is busy")) << busy;
  EXPECT_TRUE(busy.ends_with("\r\n")) << busy;
  EXPECT_TRUE(SeesEndOfFile(second));
  close(second);

  ASSERT_TRUE(t.Command("ATA", "\r\nCONNECT 9600\r\n"));
  EXPECT_EQ(t.Msr() & (kDcd | kRi), kDcd);
  Write(caller, "hello");
  ASSERT_TRUE(t.Hears("hello"));
  t.Send("\xFFok");
  EXPECT_EQ(PeerReads(t, caller, 3), "\xFFok") << "a caller that did not negotiate gets raw bytes";
  const int third = ConnectLocal(port);
  ASSERT_GE(third, 0);
  EXPECT_TRUE(PeerReads(t, third, 200, 2000).starts_with("The line is busy"));
  EXPECT_TRUE(SeesEndOfFile(third));
  close(third);
  close(caller);
  ASSERT_TRUE(t.Hears("NO CARRIER"));

  // Auto-answer after S0 rings; a caller that starts telnet negotiation gets telnet.
  ASSERT_TRUE(t.Command("ATS0=2"));
  t.Clear();
  const int telnet_caller = ConnectLocal(port);
  ASSERT_GE(telnet_caller, 0);
  const uint8_t will_sga[] = {pc::kTelnetIac, pc::kTelnetWill, pc::kTelnetSga};
  ASSERT_EQ(write(telnet_caller, will_sga, sizeof will_sga), 3);
  ASSERT_TRUE(t.Hears("\r\nRING\r\n"));
  t.IdleFor(200);
  EXPECT_EQ(t.Heard().find("CONNECT"), std::string::npos) << "one ring is not enough";
  ASSERT_TRUE(t.Hears("\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 9600\r\n", 8000));
  const std::string answers = PeerReads(t, telnet_caller, 3, 1000);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(uint8_t(answers[0]), pc::kTelnetIac) << "the modem speaks telnet to this caller";
  close(telnet_caller);
  ASSERT_TRUE(t.Hears("NO CARRIER"));
}

TEST(ModemWire, ACallerWhoLeavesWhileRingingStopsTheRinging) {
  uint16_t port = 0;
  const int probe = ListenLocal(port);
  ASSERT_GE(probe, 0);
  close(probe);
  ModemPc t("modem:listen=127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(t.booted) << t.error;
  const int caller = ConnectLocal(port);
  ASSERT_GE(caller, 0);
  ASSERT_TRUE(t.Hears("RING"));
  close(caller);
  ASSERT_TRUE(IdleUntil(t.m, [&] { return (t.Msr() & kRi) == 0; }));
  ASSERT_TRUE(t.Command("ATA", "\r\nNO CARRIER\r\n")) << "nobody left to answer";
  // The next caller rings afresh and is answered.
  const int next = ConnectLocal(port);
  ASSERT_GE(next, 0);
  ASSERT_TRUE(t.Hears("RING"));
  ASSERT_TRUE(t.Command("ATA", "CONNECT"));
  close(next);
}

TEST(ModemWire, BadFormsAreRefusedAndBadBookLinesAreNotedAtBoot) {
  for (const char* text :
       {"modem:", "modem:listen=", "modem:listen=0", "modem:listen=host", "modem:dial=5"}) {
    pc::WireChoice choice;
    std::string error;
    EXPECT_FALSE(pc::ParseWireChoice(text, choice, error)) << text;
    EXPECT_NE(error.find("modem:listen=[HOST:]PORT"), std::string::npos) << error;
  }
  const std::string usage = pc::UsageText();
  EXPECT_NE(usage.find("modem:listen=[HOST:]PORT"), std::string::npos) << usage;
  ModemPc t("modem", "555-0151 127.0.0.1:5151 raw\n555 no:such:port\n");
  ASSERT_TRUE(t.booted) << t.error;
  ASSERT_EQ(t.m.serial.notes.size(), 1u);
  EXPECT_TRUE(t.m.serial.notes[0].starts_with("COM1 modem: Modem.Pbk line 2: "))
      << t.m.serial.notes[0];
}

}  // namespace
