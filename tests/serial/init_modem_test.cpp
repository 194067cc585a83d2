// Modem initialisation and auto-answer: the built-in cable driver and a modem driver, the
// direct-line DSR count, and incoming calls from the Hayes modem model; then the off-line
// pass taking an answered call.
#include <gtest/gtest.h>

#include "app/main_loop.h"
#include "serial_fixture.h"
#include "ui/desktop.h"

namespace {

using serial_test::HayesDriver;
using serial_test::SerialFixture;

// Checks how InitModem sets up the port for the installed driver and how PollAutoAnswer then
// recognises a call. With the built-in driver the line is a cable, and a call is DSR held up for
// long enough; with a modem driver it is a result text in the receive ring. Each fixture therefore
// opens the port and initialises it before polling. Windows that open and close within one call
// are caught by an idle hook. The last test lets the off-line pass take an answered call through
// to the menu bar.
struct InitModemTest : SerialFixture, ::testing::Test {
  bool configuring_seen = false, completed_seen = false, not_responding_seen = false;
  InitModemTest() {
    Open();
    each_idle = [this] {
      configuring_seen = configuring_seen || Shown(ui::WindowId::ConfiguringModemWindow);
      completed_seen = completed_seen || Shown(ui::WindowId::ConfigCompletedWindow);
      not_responding_seen = not_responding_seen || Shown(ui::WindowId::ModemNotRespondingWindow);
    };
  }
};

TEST_F(InitModemTest, BuiltInDriverMeansACableWithDtrDown) {
  // Set to a value other than zero, so that the check below shows the sequence starting over.
  p.call.SendSeq = 9;
  serial::InitModem(p);
  EXPECT_EQ(p.call.DirectConnect, 1);
  EXPECT_FALSE(modem.dtr());
  EXPECT_FALSE(configuring_seen) << "no window without a modem";
  EXPECT_TRUE(modem.received.empty());
  EXPECT_EQ(p.call.SendSeq, 0);
  EXPECT_EQ(p.serial.line.BaudIndex, 0) << "the built-in image's fixed 300 bit/s";
  // Register 3 is the UART's line control, where 03h means eight data bits, no parity and one stop
  // bit.
  EXPECT_EQ(Register(3), 0x03);
}

// Covers both endings of the set-up. Whether or not the modem answers, the driver alone decides
// that this is no cable, and both endings sound the same two tones and close every window.
TEST_F(InitModemTest, ModemDriverSendsTheSetupAndSaysHowItWent) {
  struct Row {
    const char* name;
    bool dtr_down;       // left down by a cable's start before this driver was chosen
    bool modem_listens;  // else nothing is on the line
    bool completed;
  };
  for (const Row& r : {Row{"confirmed", false, true, true}, Row{"silent", false, false, false},
                       Row{"after a cable's start, DTR down", true, true, true}}) {
    SCOPED_TRACE(r.name);
    configuring_seen = completed_seen = not_responding_seen = false;
    t.console().tones.clear();
    UseDriver(HayesDriver());
    // Starts from the opposite value, so InitModem has to clear it.
    p.call.DirectConnect = 1;
    if (r.dtr_down) serial::DropDtr(p);
    // With no peer on the port nothing answers the set-up commands, which is the silent case. The
    // model is put back right after InitModem, for the next row.
    if (!r.modem_listens) pc::AttachPeer(t.m, 0, nullptr);
    serial::InitModem(p);
    pc::AttachPeer(t.m, 0, &modem);
    // Checked only when the modem was attached, since a detached model does not see the control
    // lines change.
    if (r.modem_listens) {
      EXPECT_TRUE(modem.dtr()) << "a modem is left with DTR up";
    }
    EXPECT_EQ(p.call.DirectConnect, 0);
    EXPECT_TRUE(configuring_seen);
    EXPECT_EQ(completed_seen, r.completed);
    EXPECT_EQ(not_responding_seen, !r.completed);
    EXPECT_EQ(TonesAt(1000), 1u);
    EXPECT_EQ(TonesAt(500), 1u);
    for (ui::WindowId id :
         {ui::WindowId::ConfiguringModemWindow, ui::WindowId::ResettingModemWindow,
          ui::WindowId::ConfigCompletedWindow, ui::WindowId::ModemNotRespondingWindow}) {
      EXPECT_FALSE(Shown(id)) << "every window closed again";
    }
    serial::RaiseDtr(p);
  }
}

struct DirectLineTest : SerialFixture, ::testing::Test {
  DirectLineTest() : SerialFixture(false) {
    Open();
    serial::InitModem(p);  // the built-in driver: a cable
    // Set after InitModem, which applies the built-in driver's index 0. Answering a call must keep
    // this 3.
    p.serial.line.BaudIndex = 3;
  }
  // The other status lines are the same in both states, so only DSR changes.
  void Dsr(bool on) { pc::PeerSetStatus(t.m, 0, false, on, true, false); }
};

TEST_F(DirectLineTest, DsrThatDoesNotHoldIsNoCall) {
  Dsr(true);
  RunTicks(1);
  const uint64_t start = Ticks();
  // PollAutoAnswer waits inside the call while it counts, so DSR has to fall from the idle hook,
  // 20 ticks in.
  each_idle = [&] {
    if (Ticks() >= start + 20) Dsr(false);
  };
  EXPECT_FALSE(serial::PollAutoAnswer(p));
  EXPECT_EQ(p.modem.AnswerCount, 0) << "the count starts again";
  EXPECT_GE(Ticks() - start, 20u);
  // A full count takes 36 ticks. Returning earlier shows that the poll gave up when DSR fell.
  EXPECT_LT(Ticks() - start, 36u);
  EXPECT_FALSE(serial::PollAutoAnswer(p));
  EXPECT_EQ(p.call.AnsweredCall, 0);
}

// The first poll spends 36 ticks, about two seconds, on the count and still reports no call. The
// second finds the count complete, raises DTR, answers and clears the count.
TEST_F(DirectLineTest, DsrThroughoutIsAnsweredByTheSecondPoll) {
  Dsr(true);
  RunTicks(1);
  const uint64_t start = Ticks();
  EXPECT_FALSE(serial::PollAutoAnswer(p));
  EXPECT_GE(Ticks() - start, 36u);
  EXPECT_EQ(p.modem.AnswerCount, 36);
  EXPECT_EQ(Register(4) & 0x01, 0) << "DTR still down";
  // Parity is changed between the polls, so 03h in the line control register at the end shows that
  // answering sets 8N1 again.
  p.serial.line.ParityCode = 1;
  EXPECT_TRUE(serial::PollAutoAnswer(p));
  EXPECT_EQ(p.modem.AnswerCount, 0);
  EXPECT_EQ(Register(4) & 0x01, 1) << "DTR raised for the call";
  EXPECT_EQ(p.call.AnsweredCall, 0xFF);
  EXPECT_EQ(p.call.ReliableLink, 0);
  EXPECT_EQ(p.serial.line.BaudIndex, 3);
  EXPECT_EQ(Register(3), 0x03);
}

struct AutoAnswerTest : SerialFixture, ::testing::Test {
  AutoAnswerTest() {
    UseDriver(HayesDriver());
    Open();
    serial::InitModem(p);
    // A line left in another shape: the answered call must set its own.
    p.serial.line = serial::LineSettings{1, 1, 0, 1};
    serial::ApplyLineSettings(p);
  }
};

// Three bytes may be the start of a result such as "RING". The poll must return without waiting
// and leave them in the ring, so that the rest can join them.
TEST_F(AutoAnswerTest, FewerThanFourBytesAreLeftAlone) {
  modem.SendRaw(t.m, "\r\nR");
  RunTicks(2);
  const uint64_t start = Ticks();
  EXPECT_FALSE(serial::PollAutoAnswer(p));
  EXPECT_EQ(Ticks(), start);
  EXPECT_EQ(RingText(), "\r\nR");
}

TEST_F(AutoAnswerTest, IncomingCallsAnsweredAtTheConnectSpeed) {
  struct Row {
    const char* name;
    std::function<void()> call;
    bool answered;
    uint8_t baud, reliable;
  };
  const Row rows[] = {
      {"ring, then connect 30 s after the answer",
       [&] {
         // 30 seconds at about 18 ticks each, 540 ticks; a single poll must wait that long.
         modem.IncomingCall(t.m, {{30 * 18, "CONNECT 2400", true}});
       },
       true, 2, 0},
      {"ring, rings on, then an error-correcting connect",
       [&] {
         modem.IncomingCall(t.m, {{300, "RING"}, {300, "CONNECT 9600/ARQ", true}});
       },
       true, 3, 1},
      {"connect without a ring: the modem answered by itself",
       [&] { modem.Report(t.m, "CONNECT 19200", true); }, true, 4, 0},
      {"ring, then no carrier",
       [&] {
         modem.IncomingCall(t.m, {{100, "NO CARRIER"}});
       },
       false, 0, 0},
      {"a result that is no call", [&] { modem.Report(t.m, "BUSY"); }, false, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    p.call.AnsweredCall = 0;
    r.call();
    // The poll ignores a ring with fewer than four bytes, so calling it sooner would report no
    // call.
    ASSERT_TRUE(RunUntil([&] { return p.serial.rx_count >= 4; }));
    RunTicks(1);
    EXPECT_EQ(serial::PollAutoAnswer(p), r.answered);
    if (r.answered) {
      EXPECT_TRUE(modem.connected());
      EXPECT_EQ(p.call.AnsweredCall, 0xFF);
      EXPECT_EQ(p.serial.line.BaudIndex, r.baud);
      EXPECT_EQ(p.call.ReliableLink, r.reliable);
      EXPECT_EQ(Register(3), 0x03) << "8N1";
    } else {
      EXPECT_EQ(p.call.AnsweredCall, 0);
    }
    // Dropping DTR and raising it again hangs up the modem between rows.
    serial::DropDtr(p);
    serial::RaiseDtr(p);
    RunTicks(2);
    uint8_t byte = 0;
    // Text left in the ring would be read as the next row's result.
    while (serial::GetByte(p, byte)) {
    }
    // Puts the line back in the other shape, so that every row has to set 8N1 itself.
    p.serial.line = serial::LineSettings{1, 1, 0, 1};
    serial::ApplyLineSettings(p);
  }
}

TEST_F(AutoAnswerTest, OffLinePassPutsTheAnsweredCallOnTheMenuBar) {
  ui::OpenWindow(p, ui::WindowId::MenuBarWindow);
  p.menus.AutoAnswerFlag = 0xFF;
  // Left as an earlier terminal call might leave them; taking the answered call must clear both.
  p.call.TerminalMode = 0xFF;
  p.call.ChatState = 1;
  modem.Report(t.m, "CONNECT 9600/ARQ", true);
  ASSERT_TRUE(RunUntil([&] { return p.serial.rx_count >= 4; }));
  const uint64_t start = Ticks();
  EXPECT_TRUE(app::OffLineTurn(p));
  // The off-line pass takes at least 18 ticks, about a second, before it returns with the call on
  // line.
  EXPECT_GE(Ticks() - start, 18u);
  EXPECT_EQ(p.call.OnLine, 0xFF);
  EXPECT_EQ(p.call.TerminalMode, 0);
  EXPECT_EQ(p.call.ChatState, 0);
  const std::string bar = test_support::ScreenRow(t.m, 0);
  EXPECT_EQ(bar.substr(ui::kLinkFieldColumn, 8), "ET 00:00");
  EXPECT_EQ(bar[ui::kConnectColumn], 'C');
  // "CONNECT 9600/ARQ" gives speed index 3, shown as '3', and its error correction shows as 'E' in
  // the reliable column.
  EXPECT_EQ(bar[ui::kSpeedColumn], '3');
  EXPECT_EQ(bar[ui::kReliableColumn], 'E');
}

}  // namespace
