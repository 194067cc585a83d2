// Dialing, once the modem connects: the speed it reports, the settling wait, the terminal
// mode of a terminal entry, and the log-in of a remote-control entry against a scripted host.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/hotkeys.h"
#include "app/link_control.h"
#include "dialing_fixture.h"
#include "support/test_machine.h"
#include "ui/desktop.h"

namespace {

using dialing_test::DialingFixture;
using test_support::ModemStep;

// Runs whole calls against a scripted modem: OnDial gives the results that answer a dial string,
// and the tests then check link state, receive ring and screen. The call under test returns only
// once it is up or has failed, so anything that must happen meanwhile goes through also_each_idle,
// which types keys, sends host bytes or notes the time. The far host greets only after the
// password has reached it. The voice-to-data tests build on the same fixture with another driver.
// Rows of one test share a machine, so each row clears what the one before left.
struct DialingConnectTest : DialingFixture, ::testing::Test {};

TEST_F(DialingConnectTest, LowerSpeedReprogramsTheUartBeforeAnyDataIsRead) {
  hayes.OnDial("9,5551234", {{10, "CONNECT 2400", true}});
  // The host starts talking during the settling wait; those bytes must find the new speed.
  int divisor_at_data = -1;
  bool sent = false;
  also_each_idle = [&] {
    // Sent once the connect line has been taken.
    if (!sent && hayes.connected() && RingText().empty() && p.serial.line.BaudIndex == 2) {
      sent = true;
      // Sampled before the host's bytes go out. BaudIndex is only the program's record of the
      // speed, so the chip's divisor is read as well; if this branch is never reached the value
      // stays -1 and the check below fails.
      divisor_at_data = Divisor();
      hayes.SendRaw(t.m, "hello");
    }
  };
  EXPECT_TRUE(serial::CallEntry(p, Entry("5551234"), nullptr));
  EXPECT_EQ(p.serial.line.BaudIndex, 2);
  // The UART divides 115200 by the speed: 115200 / 2400 = 48. The entry itself asks for 9600,
  // which would be 12.
  EXPECT_EQ(Divisor(), 48);
  EXPECT_EQ(divisor_at_data, 48);
  EXPECT_EQ(RingText(), "hello") << "data after the connect line is kept for the terminal";
  EXPECT_EQ(p.call.ReliableLink, 0);
}

// The wait is measured from the first idle pass that sees the modem connected to the return of
// CallEntry. At about 18 ticks a second, an error-correcting link settles in about half a second
// (9 ticks) and a plain one in about five seconds (90 ticks). Each upper bound allows 11 ticks
// more.
TEST_F(DialingConnectTest, SettlingWaitFollowsTheLink) {
  struct Row {
    const char* result;
    uint8_t reliable;
    uint64_t min_ticks, max_ticks;
  };
  for (const Row& r : {Row{"CONNECT 9600/ARQ", 1, 9, 20}, Row{"CONNECT 9600", 0, 90, 101}}) {
    SCOPED_TRACE(r.result);
    p.call.OnLine = 0;
    hayes.OnDial("9,5551234", {{10, r.result, true}});
    uint64_t connected_at = 0;
    also_each_idle = [&] {
      // Zero means "not seen yet", so only the first connected pass sets the time.
      if (connected_at == 0 && hayes.connected()) connected_at = Ticks();
    };
    ASSERT_TRUE(serial::CallEntry(p, Entry("5551234"), nullptr));
    EXPECT_EQ(p.call.ReliableLink, r.reliable);
    EXPECT_GE(Ticks() - connected_at, r.min_ticks);
    EXPECT_LE(Ticks() - connected_at, r.max_ticks);
    // Ends this row's call, so that the next row dials from an idle link.
    app::LinkReset(p);
  }
}

// A board greets the moment the call connects, its bytes right behind the connect line.
TEST_F(DialingConnectTest, ABoardsFirstBytesAreKeptAndEndTheSettlingWait) {
  hayes.OnDial("9,5551234", {{10, "CONNECT 9600", true}});
  uint64_t connected_at = 0;
  also_each_idle = [&] {
    if (connected_at == 0 && hayes.connected()) {
      connected_at = Ticks();
      // Sent in the same branch that notes the time, so the greeting goes out once, on the first
      // connected pass.
      hayes.SendRaw(t.m, "Welcome to the board\r\n");
    }
  };
  ASSERT_TRUE(serial::CallEntry(p, Entry("5551234"), nullptr));
  EXPECT_EQ(RingText(), "Welcome to the board\r\n");
  // The same plain connect with a quiet host waits at least 90 ticks, so a return in under 20
  // shows that the received bytes cut the wait short.
  EXPECT_LT(Ticks() - connected_at, uint64_t{20}) << "the terminal starts once the board talks";
  EXPECT_EQ(p.call.TerminalMode, 0xFF);
}

TEST_F(DialingConnectTest, TerminalEntryEndsInTerminalMode) {
  hayes.OnDial("9,5551234", {{10, "CONNECT 9600", true}});
  // Both cursors start at a value that neither should keep, so the checks below show that entering
  // terminal mode sets them.
  p.terminal.TermCursor = 2000;
  p.terminal.ShownCursor = 2000;
  EXPECT_TRUE(serial::CallEntry(p, Entry("5551234"), nullptr));
  EXPECT_EQ(p.call.OnLine, 0xFF);
  EXPECT_EQ(p.call.TerminalMode, 0xFF);
  EXPECT_EQ(p.call.ChatState, 0);
  EXPECT_EQ(p.terminal.TermCursor, terminal::kAreaStart);
  EXPECT_EQ(p.terminal.ShownCursor, 0);
  EXPECT_EQ(p.menus.files_variant, ui::FilesVariant::kTerminal);
  EXPECT_TRUE(Shown(ui::WindowId::MenuBarWindow));
  EXPECT_EQ(p.ticks.ClockShown, 1);
  EXPECT_EQ(p.call_log.LogOpenCalls, 1) << "the connect line written";
  // The status columns say what any connected call says: the elapsed time, 'C', the speed.
  const std::string bar = test_support::ScreenRow(t.m, 0);
  EXPECT_EQ(bar.substr(ui::kLinkFieldColumn, 8), "ET 00:00");
  EXPECT_EQ(bar[ui::kConnectColumn], 'C');
  // The column shows the speed index as one digit: 9600 is index 3, so '3'.
  EXPECT_EQ(bar[ui::kSpeedColumn], char('0' + p.serial.line.BaudIndex));
  ui::PopupWindow phone = ui::Window(p, ui::WindowId::PhoneMenuWindow);
  EXPECT_EQ(*phone.cell(2, 18), 'F') << "F1 now hangs up";
  EXPECT_EQ(*phone.cell(1, 18), ' ');
}

// One scripted host and the outcome it should lead to. The greeting and drop_carrier drive the
// host; connected is the result wanted from CallEntry, and copy_only the value wanted in
// HostCopyOnly.
struct LogInRow {
  const char* name;
  std::string greeting;  // what the host sends once it has the password
  bool drop_carrier;     // the host hangs up instead of finishing
  bool connected;
  uint8_t copy_only;
};

TEST_F(DialingConnectTest, RemoteControlLogIn) {
  // The length is given because the text begins with a zero byte; without it the string would come
  // out empty.
  const std::string greet("\x00\xCD\x0B", 3);
  // A log-in succeeds on 00h CDh 0Bh, then 00h and a letter, where 'f' marks a copy-only host. The
  // letter is a literal of its own because 'f' is a hex digit and "\x00f" would be a single
  // character. In the false-start row, a match begun at the second zero would end at the first 0Bh
  // and find 00h CDh where 00h 'f' belongs, leaving copy_only at 0.
  const std::vector<LogInRow> rows = {
      {"plain host", greet + std::string("\x00", 1) + "x", false, true, 0},
      {"copy-only host", greet + std::string("\x00", 1) + "f", false, true, 1},
      // The second zero breaks the match without starting a new one, so only the later
      // greeting counts: its 'f' is then seen.
      {"false start before the greeting",
       std::string("\x00\x00\xCD\x0B", 4) + greet + std::string("\x00", 1) + "f", false, true, 1},
      {"silent after the greeting", greet, false, false, 0},
      {"hangs up", "", true, false, 0},
  };
  for (const LogInRow& r : rows) {
    SCOPED_TRACE(r.name);
    p.call.HostCopyOnly = 0;
    far.host_answers = true;
    // The host greets once per call, so without this reset only the first row would get a
    // greeting.
    far.greeted = false;
    far.greeting = r.greeting;
    // The host searches everything the modem has received for the password line. The last row's
    // bytes would still match, and the host would greet as soon as the call connected.
    hayes.data.clear();
    hayes.OnDial("9,5551234", {{10, "CONNECT 9600/ARQ", true}});
    bool typed = false, password_window = false;
    also_each_idle = [&] {
      if (Shown(ui::WindowId::PasswordWindow)) {
        password_window = true;
        // The window stays up over many idle passes, and the password must be typed only once.
        if (!typed) {
          typed = true;
          test_support::TypeText(t.m, "pw");
          test_support::Type(t.m, dialing_test::Named(pc::KeyName::kEnter));
        }
      }
      // The host sets greeted when the password line arrives, so the carrier drops after the
      // password and before any valid greeting.
      if (r.drop_carrier && far.greeted && hayes.connected()) hayes.RemoteHangUp(t.m);
    };
    // A single blank stands in for the row's empty greeting. It cannot match, so the log-in is
    // still waiting when the carrier goes.
    if (r.drop_carrier) far.greeting = " ";
    const bool connected =
        serial::CallEntry(p, Entry("5551234", "312", directory::kTypeRemote), nullptr);
    EXPECT_EQ(connected, r.connected);
    // Noted by the idle hook, because the window is closed again by the time CallEntry returns.
    EXPECT_TRUE(password_window);
    EXPECT_FALSE(Shown(ui::WindowId::PasswordWindow));
    EXPECT_EQ(hayes.data.substr(0, 5), "\r\rpw\r") << "the password goes out raw, keys as typed";
    EXPECT_EQ(p.call.HostCopyOnly, r.copy_only);
    EXPECT_EQ(p.call.TerminalMode, 0);
    if (r.connected) {
      EXPECT_EQ(p.call.OnLine, 0xFF);
      EXPECT_EQ(p.call.ChatState, 0);
      // A successful log-in ends with two zero bytes from the caller, the last thing sent before
      // CallEntry returns.
      EXPECT_EQ(hayes.data.substr(hayes.data.size() - 2), std::string(2, '\0'));
      EXPECT_EQ(p.menus.files_variant, ui::FilesVariant::kLink);
      app::LinkReset(p);
    } else {
      EXPECT_EQ(p.call.OnLine, 0);
      EXPECT_EQ(p.keyboard.HookInstalled, 0);
      EXPECT_FALSE(hayes.connected()) << "the call is ended";
      EXPECT_EQ(p.call_log.LogOpenCalls, 0) << "the link reset closed the log line";
    }
  }
}

}  // namespace

namespace {

// Installs a driver that can switch from voice to data. The base fixture has already initialised
// the modem, so tones and commands are cleared to let each test count only what the switch
// produces.
struct VoiceDataTest : DialingFixture, ::testing::Test {
  VoiceDataTest() {
    UseDriver(serial_test::HayesDriver()
                  .Word(serial_test::f::kVoiceDataCapable, 1)
                  .Command(serial_test::f::kDataModeCommand, "ATQ0"));
    t.console().tones.clear();
    hayes.commands.clear();
  }
};

TEST_F(VoiceDataTest, NotCapableOnlySounds) {
  UseDriver(serial_test::HayesDriver());
  // The result is the reopen flag: true when the switch brought no call on line.
  EXPECT_TRUE(serial::SwitchVoiceToData(p));
  EXPECT_EQ(TonesAt(400), 1u);
  EXPECT_TRUE(hayes.commands.empty());
}

TEST_F(VoiceDataTest, EscAtTheQuestionCancels) {
  // Typed ahead of the call, so the key is already waiting when the question appears.
  test_support::Type(t.m, dialing_test::Named(pc::KeyName::kEscape));
  EXPECT_TRUE(serial::SwitchVoiceToData(p));
  EXPECT_FALSE(Shown(ui::WindowId::VoiceReadyWindow));
  EXPECT_TRUE(hayes.commands.empty());
  EXPECT_EQ(p.call.OnLine, 0);
}

// Enter answers the question, the driver's data-mode command and a dial without a number follow,
// and a connect leads into the same password log-in as a dialed remote-control call. A failed dial
// must leave the call off line and ask for the reopen.
TEST_F(VoiceDataTest, EnterBringsTheCallOnLineThroughTheLogIn) {
  struct Row {
    const char* name;
    std::vector<ModemStep> steps;
    bool on_line;
  };
  // Five bytes with zeros among them, so the length is given: the greeting, 00h and 'x' for a
  // plain host.
  const std::string greet("\x00\xCD\x0B\x00x", 5);
  for (const Row& r : {Row{"connects", {{20, "CONNECT 2400/ARQ", true}}, true},
                       Row{"no carrier", {{20, "NO CARRIER"}}, false}}) {
    SCOPED_TRACE(r.name);
    far.host_answers = true;
    far.greeted = false;
    far.greeting = greet;
    hayes.commands.clear();
    hayes.data.clear();
    // The empty string matches a dial command that carries no number.
    hayes.OnDial("", r.steps);
    t.console().tones.clear();
    bool typed = false, switch_window = false;
    also_each_idle = [&] {
      switch_window = switch_window || Shown(ui::WindowId::VoiceSwitchWindow);
      if (Shown(ui::WindowId::PasswordWindow) && !typed) {
        typed = true;
        test_support::TypeText(t.m, "pw");
        test_support::Type(t.m, dialing_test::Named(pc::KeyName::kEnter));
      }
    };
    test_support::Type(t.m, dialing_test::Named(pc::KeyName::kEnter));
    EXPECT_EQ(serial::SwitchVoiceToData(p), !r.on_line) << "the reopen flag";
    EXPECT_TRUE(switch_window);
    EXPECT_FALSE(Shown(ui::WindowId::VoiceSwitchWindow));
    // The modem model records commands without their "AT", so the driver's "ATQ0" is looked for as
    // "Q0".
    ASSERT_GE(hayes.commands.size(), 2u);
    // The data-mode command's OK comes before the dial's result and must not end the switch.
    EXPECT_NE(std::find(hayes.commands.begin(), hayes.commands.end(), "Q0"), hayes.commands.end());
    EXPECT_EQ(p.call.OnLine, r.on_line ? 0xFF : 0);
    if (r.on_line) {
      EXPECT_EQ(p.call.CallType, directory::kTypeRemote);
      EXPECT_EQ(p.serial.line.BaudIndex, 2);
      EXPECT_EQ(p.call.ReliableLink, 1);
      EXPECT_EQ(p.call.TerminalMode, 0);
      app::LinkReset(p);
    } else {
      EXPECT_EQ(TonesAt(500), 2u) << "the alert, and the initialisation's notice";
      EXPECT_EQ(p.keyboard.HookInstalled, 0);
    }
  }
}

}  // namespace

namespace {

// F2 is taken only when a call is on line and not in terminal mode; the other two rows must leave
// the key unhandled, send nothing and sound nothing. The state is set directly, without dialing.
TEST_F(VoiceDataTest, F2OnARemoteControlCallTellsTheHostAroundTheSwitch) {
  struct Row {
    const char* name;
    uint8_t on_line, terminal_mode;
    bool handled;
  };
  UseDriver(serial_test::HayesDriver());  // not capable: the switch is only its tone
  for (const Row& r : {Row{"remote control", 0xFF, 0, true}, Row{"terminal", 0xFF, 0xFF, false},
                       Row{"off line", 0, 0, false}}) {
    SCOPED_TRACE(r.name);
    p.call.OnLine = r.on_line;
    p.call.TerminalMode = r.terminal_mode;
    hayes.received.clear();
    t.console().tones.clear();
    // The BIOS key word for F2: scan code 3Ch in the high byte and no character in the low one.
    uint16_t key = 0x3C00;
    EXPECT_EQ(app::HotkeyDispatch(p, key), r.handled);
    // Gives the serial line time to carry the bytes to the modem before they are compared.
    RunTicks(2);
    EXPECT_EQ(hayes.received, r.handled ? std::string("\x05V ") : std::string());
    EXPECT_EQ(TonesAt(400), r.handled ? 1u : 0u);
  }
}

}  // namespace
