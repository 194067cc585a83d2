// The serial port driver on the machine's UART: opening and closing, line settings, the
// receive ring, the timed reads and the carrier rules.
#include <gtest/gtest.h>

#include "serial_fixture.h"

namespace {

using serial_test::kCom1;
using serial_test::SerialFixture;

// GoogleTest builds a new fixture for each test, so the machine `t.m` and the program state `p`
// start fresh every time. Rows looped inside one test share them and have to clean up before the
// next row. Line activity is scheduled or sent first, and then a blocking read, `RunUntil` or
// `RunTicks` lets machine time pass so that the driver can take it in.
struct ComPortTest : SerialFixture, ::testing::Test {};

TEST_F(ComPortTest, OpenPicksThePortAndCloseGivesEverythingBack) {
  struct Row {
    uint8_t index;
    uint16_t base;
    uint8_t vector;
    uint8_t pic_bit;
  };
  // Ports 0 and 2 share vector 0x0C (IRQ 4, mask bit 0x10), and ports 1 and 3 share 0x0B (IRQ 3,
  // mask bit 0x08). A close that left its handler installed would therefore also affect the
  // neighbour's row.
  for (const Row& r : {Row{0, 0x3F8, 0x0C, 0x10}, Row{1, 0x2F8, 0x0B, 0x08},
                       Row{2, 0x3E8, 0x0C, 0x10}, Row{3, 0x2E8, 0x0B, 0x08}}) {
    SCOPED_TRACE(int(r.index));
    const pc::Vector before = pc::DosGetVector(t.m, r.vector);
    core::ConfigByte(p, core::config_field::kPortIndex) = r.index;
    serial::OpenPort(p);
    EXPECT_EQ(p.serial.PortOpen, 1);
    EXPECT_EQ(p.serial.PortBase, r.base);
    EXPECT_EQ(pc::DosGetVector(t.m, r.vector).fn, &serial::UartInterrupt);
    // 0x0B is 0x01 + 0x02 + 0x08. Bit 0x04, the line status interrupt, stays off.
    EXPECT_EQ(pc::In(t.m, uint16_t(r.base + 1)), 0x0B) << "receive, transmit, modem status";
    // On a PC, OUT2 gates the UART's interrupt line, so without it the handler would not run even
    // with the enable register set.
    EXPECT_EQ(pc::In(t.m, uint16_t(r.base + 4)) & 0x0B, 0x0B) << "DTR, RTS, OUT2";
    // A clear bit in the interrupt controller's mask register lets the IRQ through, so open has to
    // clear it and close has to set it again.
    EXPECT_EQ(pc::In(t.m, 0x21) & r.pic_bit, 0);
    // Marks a call as active, so that the zero checked after `ClosePort` shows that closing also
    // ends the on-line state.
    p.call.OnLine = 0xFF;
    serial::ClosePort(p);
    EXPECT_EQ(p.serial.PortOpen, 0);
    EXPECT_EQ(p.call.OnLine, 0);
    EXPECT_EQ(pc::DosGetVector(t.m, r.vector), before);
    EXPECT_EQ(pc::In(t.m, uint16_t(r.base + 1)), 0);
    EXPECT_EQ(pc::In(t.m, uint16_t(r.base + 4)) & 0x1F, 0);
    EXPECT_NE(pc::In(t.m, 0x21) & r.pic_bit, 0);
  }
}

TEST_F(ComPortTest, OpenAndCloseReachTheModemThroughDtr) {
  serial::OpenPort(p);
  EXPECT_TRUE(modem.dtr());
  serial::DropDtr(p);
  EXPECT_FALSE(modem.dtr());
  // Dropping DTR must change that one bit. Losing OUT2 with it would cut off the interrupts while
  // the port is still open.
  EXPECT_EQ(Register(4) & 0x0A, 0x0A) << "RTS and OUT2 stay";
  serial::RaiseDtr(p);
  EXPECT_TRUE(modem.dtr());
  serial::ClosePort(p);
  EXPECT_FALSE(modem.dtr());
}

TEST_F(ComPortTest, PortIndexOutsideTheTableOpensNothing) {
  const auto vectors = t.m.vectors;
  // Valid indexes run from 0 to 3, so 4 is the first one past the table. The failed open still has
  // to clear `OnLine`, which is set beforehand to make that visible.
  core::ConfigByte(p, core::config_field::kPortIndex) = 4;
  p.call.OnLine = 0xFF;
  serial::OpenPort(p);
  EXPECT_EQ(p.serial.PortOpen, 0);
  EXPECT_EQ(p.call.OnLine, 0);
  EXPECT_EQ(t.m.vectors, vectors);
  EXPECT_FALSE(serial::CarrierPresent(p));
  serial::ClosePort(p);  // closing a port that never opened leaves the vectors alone
  EXPECT_EQ(t.m.vectors, vectors);
}

TEST_F(ComPortTest, LineSettingsProgramDivisorAndLineControl) {
  struct Row {
    serial::LineSettings line;
    uint8_t lcr;
    uint16_t divisor;
  };
  serial::OpenPort(p);
  // The port stays open while the settings change. In the first row 0x1E is 7 data bits (0x02),
  // two stop bits (0x04) and even parity (0x18), and divisor 48 is 115200 / 2400. In the last,
  // 0x3F is 8 data bits (0x03), two stop bits (0x04) and space parity (0x38), with 115200 / 6 =
  // 19200.
  for (const Row& r :
       {Row{{2, 1, 0, 1}, 0x1E, 48}, Row{{0, 0, 1, 0}, 0x03, 384}, Row{{1, 2, 0, 0}, 0x0A, 96},
        Row{{3, 3, 1, 0}, 0x2B, 12}, Row{{4, 4, 1, 1}, 0x3F, 6}}) {
    p.serial.line = r.line;
    serial::ApplyLineSettings(p);
    EXPECT_EQ(Register(3), r.lcr) << "parity " << int(r.line.ParityCode);
    EXPECT_EQ(Divisor(), r.divisor) << "baud index " << int(r.line.BaudIndex);
  }
}

TEST_F(ComPortTest, UngetPutsTheByteInFrontAlsoAcrossSlotZero) {
  uint8_t byte = 0;
  EXPECT_FALSE(serial::GetByte(p, byte));
  EXPECT_FALSE(serial::PeekByte(p, byte));
  // The tail starts at slot 0, so stepping back one wraps to 2047, the last slot of the ring.
  serial::UngetByte(p, 'x');
  EXPECT_EQ(p.serial.rx_tail, 2047);
  ASSERT_TRUE(serial::PeekByte(p, byte));
  EXPECT_EQ(byte, 'x');
  EXPECT_EQ(p.serial.rx_count, 1) << "peek takes nothing";

  Open();
  modem.SendRaw(t.m, "ab");
  // Three bytes are the pushed back 'x' and the two just sent, so opening the port must not empty
  // the ring.
  ASSERT_TRUE(RunUntil([&] { return p.serial.rx_count == 3; }));
  std::string taken;
  ASSERT_TRUE(serial::GetByte(p, byte));
  taken += char(byte);
  ASSERT_TRUE(serial::GetByte(p, byte));
  // The ring holds x in slot 2047, a in 0 and b in 1. After two reads the tail is 1, so 'z' goes
  // into slot 0 over the 'a' already taken. Reading on gives z and b and leaves the tail at 2.
  serial::UngetByte(p, 'z');
  while (serial::GetByte(p, byte)) taken += char(byte);
  EXPECT_EQ(taken, "xzb");
  EXPECT_EQ(p.serial.rx_tail, 2);
}

TEST_F(ComPortTest, FullRingKeepsTheOldestBytesAndCountsTheRest) {
  Open();
  std::string burst;
  for (int i = 0; i < serial::kRxRingBytes + 5; ++i) burst += char('A' + i % 26);
  modem.SendRaw(t.m, burst);
  // `rx_count` stops growing once the ring is full, so the wait adds the dropped bytes to it to
  // know that the whole burst has arrived.
  ASSERT_TRUE(RunUntil(
      [&] { return p.serial.rx_count + p.serial.rx_dropped_bytes == burst.size(); }, 5000));
  EXPECT_EQ(p.serial.rx_count, serial::kRxRingBytes);
  EXPECT_EQ(p.serial.rx_dropped_bytes, 5u);
  EXPECT_EQ(RingText(), burst.substr(0, serial::kRxRingBytes));
}

TEST_F(ComPortTest, TimedReadsWaitForTheirCountdown) {
  Open();
  uint8_t byte = 0;
  // Unarmed: waits as long as it takes.
  SendAt(3000, "k");
  const uint64_t start = Ticks();
  ASSERT_TRUE(serial::ReadByteTimed(p, byte));
  EXPECT_EQ(byte, 'k');
  EXPECT_GE(Ticks() - start, 3000u);

  // Armed: fails when the count runs out, and leaves the countdown disarmed.
  core::ArmTimeout(p, 10);
  const uint64_t armed_at = Ticks();
  EXPECT_FALSE(serial::ReadByteTimed(p, byte));
  EXPECT_GE(Ticks() - armed_at, 10u);
  // One tick of slack allows for a countdown that is armed partway through a tick.
  EXPECT_LE(Ticks() - armed_at, 11u);
  EXPECT_EQ(p.ticks.TimeoutTicks, 0);
}

TEST_F(ComPortTest, ReadWordGivesEachByteTheWholeCountdown) {
  Open();
  struct Row {
    uint64_t second_after_ticks;
    bool ok;
  };
  // With a countdown of 10, the first row's bytes come at ticks 8 and 16. That is longer than 10
  // in total but passes, because the count starts over after the first byte. In the second row the
  // gap of 14 exceeds the count, so the read fails. The low byte comes first: 0x34, then 0x12,
  // makes 0x1234.
  for (const Row& r : {Row{8, true}, Row{14, false}}) {
    later.clear();
    SendAt(8, "\x34");
    SendAt(8 + r.second_after_ticks, "\x12");
    core::ArmTimeout(p, 10);
    uint16_t value = 0;
    EXPECT_EQ(serial::ReadWordTimed(p, value), r.ok)
        << "second byte after " << r.second_after_ticks;
    if (r.ok) {
      EXPECT_EQ(value, 0x1234);
    }
    // The failed read gives up around tick 18 while its second byte is due at 22. Waiting and then
    // draining the ring keeps a late byte out of any following read.
    RunTicks(20);
    uint8_t byte = 0;
    while (serial::GetByte(p, byte)) {
    }
  }
}

TEST_F(ComPortTest, ReadByteOrEscStopsOnEscAndLosesOtherKeys) {
  Open();
  uint8_t byte = 0;
  test_support::TypeText(t.m, "qw");
  SendAt(30, "d");
  core::ArmTimeout(p, 100);
  ASSERT_TRUE(serial::ReadByteOrEsc(p, byte));
  EXPECT_EQ(byte, 'd');
  EXPECT_EQ(p.serial.EscAborted, 0);
  uint16_t key = 0;
  EXPECT_FALSE(pc::KeyTest(t.m, key)) << "keys typed during the read are gone";

  pc::TypedKey esc;
  esc.name = pc::KeyName::kEscape;
  test_support::Type(t.m, esc);
  SendAt(50, "e");
  core::ArmTimeout(p, 100);
  EXPECT_FALSE(serial::ReadByteOrEsc(p, byte));
  EXPECT_EQ(p.serial.EscAborted, 1);
  EXPECT_EQ(p.ticks.TimeoutTicks, 0);

  // `EscAborted` is how a caller tells ESC from a time-out, as both return false. Each read has to
  // reset it, or the 1 from the read before would still stand here.
  core::ArmTimeout(p, 5);
  EXPECT_FALSE(serial::ReadByteOrEsc(p, byte)) << "time-out";
  EXPECT_EQ(p.serial.EscAborted, 0);
}

TEST_F(ComPortTest, SendsGoOutInOrderAndWaitForCtsWhenAsked) {
  Open();
  serial::SendString(p, "ab");
  serial::SendWord(p, 0x1234);
  RunTicks(2);
  EXPECT_EQ(modem.received, "ab\x34\x12");

  // CTS off holds the byte back only while the driver asks for the handshake.
  UseDriver(test_support::DriverImageBuilder().Word(serial_test::f::kCtsHandshake, 1));
  pc::PeerSetStatus(t.m, 0, false, true, false, false);
  RunTicks(2);
  // The handler must have recorded the low CTS before the send starts. Otherwise the byte could go
  // out at once and the wait would not be tested.
  ASSERT_EQ(p.serial.CtsLow, 0xFF);
  const uint64_t start = Ticks();
  // `SendByte` does not return while CTS is low, so the line has to come back from the idle hook,
  // five ticks into the wait.
  each_idle = [&] {
    if (Ticks() >= start + 5) pc::PeerSetStatus(t.m, 0, false, true, true, false);
  };
  serial::SendByte(p, 'c');
  EXPECT_GE(Ticks() - start, 5u);
  EXPECT_EQ(p.serial.CtsLow, 0);
  RunTicks(2);
  EXPECT_EQ(modem.received.back(), 'c');
}

TEST_F(ComPortTest, CarrierIsSeenOnlyWhenItChanges) {
  modem.Report(t.m, "CONNECT 2400", true);
  RunTicks(2);
  ASSERT_TRUE(modem.connected());
  Open();
  RunTicks(2);
  EXPECT_FALSE(serial::CarrierPresent(p)) << "carrier present at open is not seen";

  modem.RemoteHangUp(t.m);
  RunTicks(2);
  // Stale values, so that the zeros below prove that the new carrier restarts the call clock.
  p.ticks.ClockMinutes = 7;
  p.ticks.ClockHours = 3;
  modem.Report(t.m, "CONNECT 2400", true);
  RunTicks(2);
  EXPECT_TRUE(serial::CarrierPresent(p));
  EXPECT_EQ(p.ticks.ClockRunning, 1);
  EXPECT_EQ(p.ticks.ClockMinutes, 0);
  EXPECT_EQ(p.ticks.ClockHours, 0);
  // The tick count starts from a full minute and runs down. Two ticks have been run since the
  // carrier came, hence the margin of 3.
  EXPECT_GT(p.ticks.ClockTicks, core::kClockMinuteTicks - 3);

  p.ticks.ClockShown = 0xFF;
  modem.RemoteHangUp(t.m);
  RunTicks(1);
  EXPECT_FALSE(serial::CarrierPresent(p));
  EXPECT_EQ(p.ticks.ClockRunning, 0);
  EXPECT_EQ(p.ticks.ClockShown, 0);
}

struct CableTest : SerialFixture, ::testing::Test {
  CableTest() : SerialFixture(false) {}
};

TEST_F(CableTest, CarrierRulesForCablesAndUndialedCalls) {
  struct Row {
    uint8_t direct, undialed;
    bool dcd, dsr, open;
    bool present;
  };
  // On a direct connection DSR decides and DCD is ignored (rows 1 and 2). An undialed call counts
  // as connected with both lines low (row 3). Otherwise DCD decides, and DSR alone is not enough
  // (row 4). A closed port has no carrier whatever the lines say (row 5).
  for (const Row& r : {Row{1, 0, false, true, true, true}, Row{1, 0, true, false, true, false},
                       Row{0, 1, false, false, true, true}, Row{0, 0, false, true, true, false},
                       Row{0, 0, true, true, false, false}}) {
    Open();
    // The driver notices a line when it changes, so each row first sets the opposite levels and
    // then the wanted ones. Without this step, a level already in place at open would go unseen.
    pc::PeerSetStatus(t.m, 0, !r.dcd, !r.dsr, true, false);
    RunTicks(1);
    pc::PeerSetStatus(t.m, 0, r.dcd, r.dsr, true, false);
    RunTicks(1);
    if (!r.open) serial::ClosePort(p);
    p.call.DirectConnect = r.direct;
    p.serial.UndialedCall = r.undialed;
    EXPECT_EQ(serial::CarrierPresent(p), r.present)
        << "direct " << int(r.direct) << " undialed " << int(r.undialed) << " dcd " << r.dcd
        << " dsr " << r.dsr << " open " << r.open;
    if (r.open) serial::ClosePort(p);
  }
}

}  // namespace
