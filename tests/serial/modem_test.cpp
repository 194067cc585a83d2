// The modem command layer against the Hayes modem model: result lines read and classified by
// the driver's table, the setup commands, the escape, the hang-up and the default line.
#include <gtest/gtest.h>

#include <cstring>

#include "serial_fixture.h"

namespace {

using serial_test::HayesDriver;
using serial_test::SerialFixture;
using serial_test::f::kCdCommand;
using serial_test::f::kDataModeCommand;
using serial_test::f::kDefaultBaud;
using serial_test::f::kDialCommand;
using serial_test::f::kDtrCommand;
using serial_test::f::kFixedBaud;
using serial_test::f::kGuardSeconds;
using serial_test::f::kSetupCommand3;

// Each test starts with the Hayes driver in use and the port open. The rows inside one test share
// that modem and port, so a row that changes either has to put it back before the next one.
struct ModemTest : SerialFixture, ::testing::Test {
  ModemTest() {
    UseDriver(HayesDriver());
    Open();
  }
  // Two ticks let bytes still on the wire arrive before the ring is emptied; draining at once
  // could leave a late byte for the next row to read as its own.
  void Flush() {
    RunTicks(2);
    uint8_t byte = 0;
    while (serial::GetByte(p, byte)) {
    }
  }
  // Brings the model on line, as after a dial, with nothing left in the ring.
  void Connect() {
    // The ASSERT below returns from Connect alone, so a calling test still runs on after a failure
    // here.
    modem.Report(t.m, "CONNECT 2400", true);
    Flush();
    ASSERT_TRUE(modem.connected());
  }
};

// At 49 characters this is the longest line the tests expect to be kept. The row that adds 11 more
// characters still expects a match and exactly these 49 in ResultLine, so the excess is dropped
// rather than failing the line.
const std::string kLong49 = "LONG RESULT LINE THAT FILLS THE WHOLE BUFFER 4567";

TEST_F(ModemTest, ReadResultClassifiesLinesByTheTable) {
  ASSERT_EQ(kLong49.size(), 49u);
  // The empty entry can never match: an empty line starts the collection again.
  UseDriver(
      HayesDriver().Response(kLong49, serial::ResultVoice).Response("", serial::ResultInvalid));
  struct Row {
    std::string bytes;
    bool ok;
    uint8_t code, baud, reliable;
    std::string line, left_in_ring;
  };
  // Echoes, blank lines and unknown lines are passed over until a table entry matches, so ATDT123
  // and NONSENSE do not hide RINGING. Matching is case-sensitive (ok fails), and OK without its
  // line ending is not yet a line. Bytes after the result, such as the escape sequence behind
  // CONNECT 9600/ARQ, must stay in the ring for the next reader.
  const Row rows[] = {
      {"\r\nOK\r\n", true, serial::ResultOk, 0, 0, "OK", ""},
      {"BUSY\r\n", true, serial::ResultBusy, 0, 0, "BUSY", ""},
      {"\r\nCONNECT 9600/ARQ\r\n\x1b[2J", true, serial::ResultConnect, 3, 1, "CONNECT 9600/ARQ",
       "\x1b[2J"},
      {"\r\nCONNECT 2400\r\n\r\n", true, serial::ResultConnect, 2, 0, "CONNECT 2400", ""},
      {"ATDT123\r\r\nNONSENSE\r\n\r\nRINGING\r\n", true, serial::ResultRinging, 0, 0, "RINGING",
       ""},
      {"\r\n" + kLong49 + "0123456789X\r\n", true, serial::ResultVoice, 0, 0, kLong49, ""},
      {"\r\nok\r\n", false, 0, 0, 0, "", ""},
      {"\r\nNONSENSE\r\n", false, 0, 0, 0, "", ""},
      {"\r\nOK", false, 0, 0, 0, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    modem.SendRaw(t.m, r.bytes);
    core::ArmTimeout(p, 18);
    // A non-zero start value makes the later check for 0 prove that ReadResult itself cleared the
    // field.
    p.ticks.ClockRedraw = 0xFF;
    serial::ModemResult result;
    const uint64_t start = Ticks();
    ASSERT_EQ(serial::ReadResult(p, result), r.ok);
    if (r.ok) {
      EXPECT_EQ(p.ticks.ClockRedraw, 0);
      EXPECT_EQ(result.code, r.code);
      EXPECT_EQ(result.baud_index, r.baud);
      EXPECT_EQ(result.reliable, r.reliable);
      EXPECT_STREQ(p.modem.ResultLine.data(), r.line.c_str());
      EXPECT_EQ(RingText(), r.left_in_ring);
    } else {
      EXPECT_GE(Ticks() - start, 18u) << "an unknown line is skipped until the time runs out";
    }
    Flush();
  }
}

TEST_F(ModemTest, WaitEchoEndsAtTheCarriageReturn) {
  struct Row {
    std::vector<std::pair<uint64_t, std::string>> bytes;  // {ticks from now, bytes}
    bool ok;
    std::string left_in_ring;
  };
  // The limit applies to the gap between bytes, not to the total. Gaps of 10 ticks pass although
  // the return comes at tick 25, while a silence of 24 ticks, from 1 to 25, is longer than a
  // second (about 18 ticks) and fails. Bytes read before a failure are used up.
  const Row rows[] = {
      {{{1, "ATZ\rOK"}}, true, "OK"},
      {{{5, "A"}, {15, "T"}, {25, "\r"}}, true, ""},  // each byte restarts the second
      {{{1, "ATZ"}}, false, ""},
      {{{1, "AT"}, {25, "\r"}}, false, "\r"},
      {{}, false, ""},
  };
  for (const Row& r : rows) {
    later.clear();
    for (const auto& [ticks, bytes] : r.bytes) SendAt(ticks, bytes);
    EXPECT_EQ(serial::WaitEcho(p), r.ok) << r.bytes.size();
    // In the fourth row the carriage return is due at tick 25, after the wait has given up.
    // Running on lets it arrive, so the ring check can see it.
    RunTicks(30);
    EXPECT_EQ(RingText(), r.left_in_ring) << r.bytes.size();
    Flush();
  }
}

TEST_F(ModemTest, ReadResultLimitsTheSilenceBeforeEachCharacter) {
  // Each byte 10 ticks after the one before, against a countdown of 15: the whole line takes
  // far longer than 15 ticks and still counts.
  const std::string text = "\r\nNO CARRIER\r\n";
  // The 14 bytes arrive at ticks 10 to 140, so the line passes only if the countdown of 15 starts
  // afresh with each character.
  for (size_t i = 0; i < text.size(); ++i) SendAt(10 * (i + 1), text.substr(i, 1));
  core::ArmTimeout(p, 15);
  serial::ModemResult result;
  ASSERT_TRUE(serial::ReadResult(p, result));
  EXPECT_EQ(result.code, serial::ResultNoCarrier);
}

TEST_F(ModemTest, ReadResultFailsAtOnceWithoutAModemAndOnEsc) {
  p.call.DirectConnect = 1;
  modem.SendRaw(t.m, "\r\nOK\r\n");
  // The OK has to be in the ring before the call; the failure then comes from DirectConnect and
  // not from a lack of input.
  RunTicks(2);
  serial::ModemResult result;
  const uint64_t start = Ticks();
  EXPECT_FALSE(serial::ReadResult(p, result));
  EXPECT_EQ(Ticks(), start);
  p.call.DirectConnect = 0;
  // Removes the unread OK, which the next ReadResult could otherwise return before it acts on ESC.
  Flush();

  pc::TypedKey esc;
  esc.name = pc::KeyName::kEscape;
  test_support::Type(t.m, esc);
  core::ArmTimeout(p, 100);
  EXPECT_FALSE(serial::ReadResult(p, result));
  // The return value is the same for a time-out and for ESC; this flag tells them apart.
  EXPECT_EQ(p.serial.EscAborted, 1);
}

TEST_F(ModemTest, SetupCommandsAreEachConfirmed) {
  using serial_test::f::kSetupCommand1;
  struct Row {
    const char* name;
    test_support::DriverImageBuilder driver;
    bool dtr;
    bool ok;
    std::vector<std::string> commands;
  };
  // The expected commands are listed as the model records them, without the AT. A rejected &Y1
  // keeps &D2 from being sent, and a missing result after Q1 stops the sequence at its first
  // command. With DTR down the model records no command.
  const Row rows[] = {
      {"all confirmed", HayesDriver(), true, true, {"Z", "E1V1Q0", "&C1", "&D2"}},
      {"echo switched off still ends each echo wait",
       HayesDriver().Command(kSetupCommand1, "ATE0"),
       true,
       true,
       {"E0", "E1V1Q0", "&C1", "&D2"}},
      {"a rejected command stops the rest",
       HayesDriver().Command(kCdCommand, "AT&Y1"),
       true,
       false,
       {"Z", "E1V1Q0", "&Y1"}},
      {"no result line", HayesDriver().Command(kSetupCommand1, "ATQ1"), true, false, {"Q1"}},
      {"no echo and no result", HayesDriver(), false, false, {}},
      {"setup 3 sent; a switch and an absent field skipped",
       HayesDriver()
           .Command(kSetupCommand3, "ATX4")
           .Word(kCdCommand, 0x03FF)
           .Word(kDtrCommand, serial::kNotSent),
       true,
       true,
       {"Z", "E1V1Q0", "X4"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    UseDriver(r.driver);
    modem.commands.clear();
    if (!r.dtr) serial::DropDtr(p);
    EXPECT_EQ(serial::SendSetupCommands(p), r.ok);
    EXPECT_EQ(modem.commands, r.commands);
    serial::RaiseDtr(p);
    // ATQ1 leaves the model silent; without this reset the silence would carry over into the later
    // rows.
    modem.quiet = false;
    Flush();
  }
}

TEST_F(ModemTest, EscapeWaitsTheGuardTimeUnlessItIsZero) {
  struct Row {
    uint16_t guard_seconds;
    uint8_t modem_guard_fiftieths;
    uint64_t min_ticks, max_ticks;
  };
  // With a guard time of 2 seconds the lower bound is 72 ticks: two waits of 2 * 18 ticks. With 0
  // the whole escape has to fit in 8 ticks.
  for (const Row& r : {Row{0, 0, 0, 8}, Row{2, 50, 72, 80}}) {
    SCOPED_TRACE(r.guard_seconds);
    UseDriver(HayesDriver().Word(kGuardSeconds, r.guard_seconds));
    Connect();
    modem.s_registers[12] = r.modem_guard_fiftieths;
    const size_t before = modem.received.size();
    const uint64_t start_clocks = pc::NowClocks(t.m.clock);
    const uint64_t start = Ticks();
    EXPECT_TRUE(serial::EscapeToCommand(p));
    EXPECT_GE(Ticks() - start, r.min_ticks);
    EXPECT_LE(Ticks() - start, r.max_ticks);
    EXPECT_EQ(modem.received.substr(before), "+++");
    EXPECT_EQ(modem.mode(), test_support::HayesModem::Mode::kCommand);
    if (r.guard_seconds == 0) {
      EXPECT_LT(modem.received_at_clocks.back() - start_clocks, pc::kClocksPerTick)
          << "no pause before or between the escape characters";
    }
    serial::DropDtr(p);
    serial::RaiseDtr(p);
    Flush();
  }
}

TEST_F(ModemTest, EscapeAndHangUpCommandCountOnlyAnOk) {
  UseDriver(HayesDriver().Word(kGuardSeconds, 0));
  // A result line does arrive, but it is not OK, so the escape must count as failed.
  modem.SendRaw(t.m, "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(serial::EscapeToCommand(p));
  Flush();

  struct Row {
    bool modem_listens;
    bool ok;
    uint64_t min_ticks;
  };
  for (const Row& r : {Row{true, true, 18 + 4}, Row{false, false, 2 * 18}}) {
    // With DTR down the model gives no OK, so the command has to run out its response time of 36
    // ticks.
    if (!r.modem_listens) serial::DropDtr(p);
    const uint64_t start = Ticks();
    EXPECT_EQ(serial::SendHangUpCommand(p), r.ok);
    EXPECT_GE(Ticks() - start, r.min_ticks)
        << "a second's pause after the OK; else the response time";
    serial::RaiseDtr(p);
    Flush();
  }
}

TEST_F(ModemTest, HangUpDropsDtrInsideItsWindowsThenHangsUpByCommand) {
  Connect();
  p.call.OnLine = 0xFF;
  uint64_t dtr_low_ticks = 0;
  bool windows_up_while_low = true;
  // Samples the windows at each idle while DTR is low. The flag starts out true and would stay
  // true if DTR never dropped, which is why dtr_low_ticks is checked as well.
  each_idle = [&] {
    if (modem.dtr()) return;
    ++dtr_low_ticks;
    windows_up_while_low = windows_up_while_low && Shown(ui::WindowId::ConfiguringModemWindow) &&
                           Shown(ui::WindowId::ResettingModemWindow);
  };
  serial::HangUpModem(p);
  EXPECT_EQ(modem.dtr_drops, 1);
  EXPECT_GT(dtr_low_ticks, 0u);
  EXPECT_TRUE(windows_up_while_low);
  EXPECT_TRUE(modem.dtr());
  EXPECT_FALSE(modem.connected());
  EXPECT_EQ(modem.commands.back(), "H0");
  EXPECT_EQ(p.call.OnLine, 0);
  EXPECT_FALSE(Shown(ui::WindowId::ConfiguringModemWindow));
  EXPECT_FALSE(Shown(ui::WindowId::ResettingModemWindow));

  // On a cable only DTR is toggled: nothing is sent.
  p.call.DirectConnect = 1;
  // Set again because the first hang-up cleared it; otherwise the final check for 0 would prove
  // nothing.
  p.call.OnLine = 0xFF;
  const size_t sent = modem.received.size();
  serial::HangUpModem(p);
  EXPECT_EQ(modem.dtr_drops, 2);
  EXPECT_EQ(modem.received.size(), sent);
  EXPECT_EQ(p.call.OnLine, 0);
}

TEST_F(ModemTest, CallCommandsGoOutAsTheDriverHasThem) {
  struct Row {
    const char* name;
    std::function<void()> send;
    std::string wire;
  };
  // Each command goes out with one carriage return added. Data mode sends its own command first,
  // if the driver has one, and then the dial command without a number; with neither present,
  // nothing reaches the wire.
  const Row rows[] = {
      {"dial", [&] { serial::StartCall(p, "ATDT5551234"); }, "ATDT5551234\r"},
      {"answer", [&] { serial::SendAnswerCommand(p); }, "ATA\r"},
      {"data mode with its own command",
       [&] {
         UseDriver(HayesDriver().Command(kDataModeCommand, "AT&D0"));
         serial::SendDataModeCommands(p);
       },
       "AT&D0\rATDT\r"},
      {"data mode without one", [&] { serial::SendDataModeCommands(p); }, "ATDT\r"},
      {"nothing to send",
       [&] {
         UseDriver(HayesDriver().Word(kDialCommand, serial::kNotSent));
         serial::SendDataModeCommands(p);
       },
       ""},
  };
  for (const Row& r : rows) {
    UseDriver(HayesDriver());
    modem.echo = false;
    const size_t before = modem.received.size();
    r.send();
    RunTicks(2);
    EXPECT_EQ(modem.received.substr(before), r.wire) << r.name;
    serial::DropDtr(p);  // ends any dial or answer the model started
    serial::RaiseDtr(p);
    Flush();
  }
}

TEST_F(ModemTest, StartCallOnACableOrWithoutANumberOnlyRaisesDtr) {
  for (int row = 0; row < 2; ++row) {
    // Exactly one of the two flags is set in each pass, so each has to hold back the dial command
    // by itself.
    p.call.DirectConnect = row == 0;
    p.serial.UndialedCall = row == 1;
    // DTR starts low, so finding it high afterwards shows that StartCall raised it.
    serial::DropDtr(p);
    const size_t before = modem.received.size();
    serial::StartCall(p, "ATDT5551234");
    RunTicks(1);
    EXPECT_TRUE(modem.dtr()) << row;
    EXPECT_EQ(modem.received.size(), before) << row;
  }
}

TEST_F(ModemTest, DefaultLineIsTheDriversSpeedEightNoneOne) {
  struct Row {
    uint16_t fixed, default_baud;
    uint8_t baud_index;
    uint16_t divisor;
  };
  // A fixed speed wins over the default: 3 beats 2. Only kNotSent means there is none, since a
  // fixed 0 is a real index and beats 4. The divisors are 115200 over the speed: 48 for 2400, 12
  // for 9600, 384 for 300.
  for (const Row& r : {Row{serial::kNotSent, 2, 2, 48}, Row{3, 2, 3, 12}, Row{0, 4, 0, 384}}) {
    UseDriver(HayesDriver().Word(kFixedBaud, r.fixed).Word(kDefaultBaud, r.default_baud));
    // Starts from different settings already applied to the port, so the checks below cannot pass
    // on values left from before.
    p.serial.line = serial::LineSettings{1, 1, 0, 1};
    serial::ApplyLineSettings(p);
    serial::SetDefaultLineSettings(p);
    EXPECT_EQ(p.serial.line.BaudIndex, r.baud_index) << "fixed " << r.fixed;
    EXPECT_EQ(Divisor(), r.divisor) << "fixed " << r.fixed;
    EXPECT_EQ(Register(3), 0x03) << "8N1";
  }
}

}  // namespace
