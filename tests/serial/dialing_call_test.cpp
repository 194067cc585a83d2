// Dialing: the dial string, the call progress against the Hayes modem model (rings, busy and
// redial, failures, ESC), and the calls that need no dialing (no number, a cable).
#include <gtest/gtest.h>

#include "dialing_fixture.h"

namespace {

using dialing_test::Char;
using dialing_test::DialingFixture;
using dialing_test::Named;
using test_support::ModemStep;

// A test scripts the modem's answers with `hayes.OnDial` and the user's keys with `When`, then
// makes one blocking `CallEntry`. Windows are closed again by the time that call returns, so
// anything on the screen has to be captured from `also_each_idle` while the call is running.
struct DialingTest : DialingFixture, ::testing::Test {};

// The status texts in these tests are all padded to 27 columns, and the blanks belong to the text.
// This question fills the width exactly, while the busy one needs three blanks on each side.
constexpr const char* kNoCarrierQuestion = "No Carrier, Redial (Y/n)? _";
constexpr const char* kBusyQuestion = "   Busy, Redial (Y/n)? _   ";

TEST_F(DialingTest, DialStringAndDisplay) {
  struct Row {
    const char* name;
    const char* area_code;
    uint8_t carrier;
    const char* dial;
    const char* display;
  };
  // Area code 312 counts as local and is left out. Any other code, the empty one included, makes
  // the call long distance. Carrier 0 then puts "1" in front of the area code, and carrier 1 puts
  // its own number there instead: 10222 + 212 + 5551234 after the prefix "9,".
  for (const Row& r : {
           Row{"local", "312", 0, "ATDT9,5551234", "5551234"},
           Row{"long distance, carrier 0", "212", 0, "ATDT9,12125551234", "[NONE] 212/5551234"},
           Row{"long distance, carrier 1", "212", 1, "ATDT9,102222125551234", "[MCI] 212/5551234"},
           Row{"empty area code", "", 0, "ATDT9,15551234", "[NONE] /5551234"},
       }) {
    SCOPED_TRACE(r.name);
    directory::DialEntry e = Entry("5551234", r.area_code);
    e.carrier = r.carrier;
    serial::CallProgress call;
    EXPECT_EQ(serial::ComposeDialString(p, e, call), serial::Composed::kNumber);
    EXPECT_STREQ(call.DialString.data(), r.dial);
    EXPECT_STREQ(call.DialDisplay.data(), r.display);
    EXPECT_EQ(p.serial.UndialedCall, 0);
  }
}

TEST_F(DialingTest, DialStringAtItsLongestIsWholeAndAnOverlongDialCommandIsRefused) {
  // Ten characters are copied without a terminator, so the prefix is filled to its longest.
  std::memcpy(core::ConfigText(p, core::config_field::kPrefix), "0123456789", 10);
  std::strcpy(core::ConfigText(p, core::config_field::kCarrierNumber), "123456789012345678901234");
  std::string dial_command(serial::kDialCommandChars, 'D');
  UseDriver(serial_test::HayesDriver().Command(serial_test::f::kDialCommand, dial_command));
  directory::DialEntry e = Entry("", "999");
  // With no terminator in the field, the composer has to stop at the field's width and not search
  // for a zero. The expected string shows that all 20 digits arrive and nothing after them.
  std::memcpy(e.number.data(), "55512345678901234567", 20);  // full: no terminator
  e.carrier = 1;
  serial::CallProgress call;
  ASSERT_EQ(serial::ComposeDialString(p, e, call), serial::Composed::kNumber);
  EXPECT_EQ(
      std::string(call.DialString.data()),
      dial_command + "0123456789" + "123456789012345678901234" + "999" + "55512345678901234567");
  EXPECT_STREQ(call.DialDisplay.data(), "[MCI] 999/55512345678901234567");

  // One character over the limit for the dial command. `call` still holds the long string from
  // before, so the empty string checked below shows that a refusal clears the old result and
  // leaves nothing to dial by mistake.
  UseDriver(serial_test::HayesDriver().Command(serial_test::f::kDialCommand, dial_command + "D"));
  EXPECT_EQ(serial::ComposeDialString(p, e, call), serial::Composed::kTooLong);
  EXPECT_STREQ(call.DialString.data(), "");
}

TEST_F(DialingTest, LongDistanceCallSendsTheWholeDialStringAndShowsTheWindow) {
  directory::DialEntry e = Entry("5551234", "212");
  e.carrier = 1;
  hayes.OnDial("9,102222125551234", {{20, "RINGING"}, {40, "RINGING"}, {30, "CONNECT 9600"}});
  bool window_seen = false;
  std::string number_row, rings;
  also_each_idle = [&] {
    // The captures stop when the windows go away, so the strings keep the last picture shown, with
    // the final ring count.
    if (Shown(ui::WindowId::DialingWindow) && Shown(ui::WindowId::EscFooterWindow)) {
      window_seen = true;
      number_row = test_support::ScreenRow(t.m, 10).substr(32, 25);
      rings = test_support::ScreenRow(t.m, 17).substr(23, 2);
    }
  };
  EXPECT_TRUE(serial::CallEntry(p, e, nullptr));
  EXPECT_EQ(Dials(), std::vector<std::string>{"T9,102222125551234"});
  EXPECT_TRUE(window_seen);
  EXPECT_EQ(number_row, "[MCI] 212/5551234        ");
  EXPECT_EQ(rings, " 2") << "two RINGING results counted";
  EXPECT_FALSE(Shown(ui::WindowId::DialingWindow));
  EXPECT_FALSE(Shown(ui::WindowId::EscFooterWindow));
}

TEST_F(DialingTest, BusyAsksOnceThenRedialsAfterTheCountdown) {
  const std::vector<ModemStep> busy{{10, "BUSY"}};
  hayes.OnDial("9,5551234", busy);
  When(kBusyQuestion, Char('y'));
  std::vector<std::string> countdown_seen;
  std::string redial_column;
  also_each_idle = [&] {
    const std::string row = test_support::ScreenRow(t.m, 17);
    const std::string shown = row.substr(60, 2);
    // The idle hook runs many times for each displayed second, so a value is stored only when it
    // differs from the last one. The second countdown is still recorded, because its 03 follows an
    // 01.
    if (row.substr(38, 19) == "   Seconds to Redia" &&
        (countdown_seen.empty() || countdown_seen.back() != shown)) {
      countdown_seen.push_back(shown);
    }
    // Busy twice, then the third dial connects.
    if (Dials().size() == 2) hayes.OnDial("9,5551234", {{10, "RINGING"}, {10, "CONNECT 9600"}});
    if (Shown(ui::WindowId::DialingWindow)) redial_column = row.substr(32, 2);
  };
  EXPECT_TRUE(serial::CallEntry(p, Entry("5551234"), nullptr));
  EXPECT_EQ(Dials().size(), 3u);
  EXPECT_TRUE(responders[0].done);
  EXPECT_EQ(countdown_seen, (std::vector<std::string>{"03", "02", "01", "03", "02", "01"}))
      << "the second busy counts down without asking";
  // The window counts redials, not dials, so three dials show 2.
  EXPECT_EQ(redial_column, " 2");
  EXPECT_EQ(p.call.OnLine, 0xFF);
}

TEST_F(DialingTest, FailuresEndWithTheAbort) {
  struct Row {
    const char* name;
    std::vector<ModemStep> steps;
    std::string status;  // what the window shows when the key is typed
    pc::TypedKey key;
    size_t alert_tones;
  };
  // Each row's key is typed when its status text appears. A lost carrier asks a question and
  // sounds no alert, while no dial tone and voice each sound one. In the ESC row the connect is
  // set so late, at 500, that the key comes first.
  const std::vector<Row> rows = {
      {"no carrier answered N", {{10, "NO CARRIER"}}, kNoCarrierQuestion, Char('n'), 0},
      {"no dial tone",
       {{10, "NO DIALTONE"}},
       "       No Dial Tone        ",
       Named(pc::KeyName::kEnter),
       1},
      {"voice", {{10, "VOICE"}}, "      Voice Detected       ", Named(pc::KeyName::kEscape), 1},
      {"ESC during the dial",
       {{500, "CONNECT 9600"}},
       "       Dialing Phone       ",
       Named(pc::KeyName::kEscape),
       0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Drops the previous row's responder, so that `responders[0]` below is the one added for this
    // row.
    responders.clear();
    hayes.OnDial("9,5551234", r.steps);
    When(r.status, r.key);
    t.console().tones.clear();
    // The modem model lives through all the rows and its counters keep adding up, so the checks
    // compare against the values from before the call.
    const int hang_ups = hayes.hang_ups, drops = hayes.dtr_drops;
    EXPECT_FALSE(serial::CallEntry(p, Entry("5551234"), nullptr));
    EXPECT_TRUE(responders[0].done);
    EXPECT_EQ(TonesAt(500), r.alert_tones + 1) << "the alert, and the initialisation's notice";
    EXPECT_EQ(hayes.dtr_drops, drops + 1) << "hung up";
    EXPECT_GE(hayes.hang_ups, hang_ups);
    EXPECT_FALSE(hayes.connected());
    // The keyboard hook must be gone on the failure paths too, or it would stay in place after the
    // dialing has ended.
    EXPECT_EQ(p.keyboard.HookInstalled, 0);
    EXPECT_EQ(p.call.OnLine, 0);
    EXPECT_FALSE(Shown(ui::WindowId::DialingWindow));
  }
}

TEST_F(DialingTest, EntryWithoutNumberGoesStraightToTerminalWithDtrUp) {
  // DTR starts low, so finding it up afterwards proves that `CallEntry` raised it even though
  // nothing was dialed.
  serial::DropDtr(p);
  bool window_seen = false;
  also_each_idle = [&] { window_seen = window_seen || Shown(ui::WindowId::DialingWindow); };
  EXPECT_TRUE(serial::CallEntry(p, Entry("", "312", directory::kTypeRemote), nullptr));
  EXPECT_FALSE(window_seen);
  EXPECT_TRUE(Dials().empty());
  EXPECT_TRUE(hayes.dtr());
  // The entry asks for a remote call, but without a number the call type is changed to terminal.
  EXPECT_EQ(p.call.CallType, directory::kTypeTerminal);
  EXPECT_EQ(p.call.OnLine, 0xFF);
  EXPECT_EQ(p.call.TerminalMode, 0xFF);
}

TEST_F(DialingTest, RefusedDuringACall) {
  // An active call is enough for the refusal. It has to come before any dialing, and it is
  // signalled by one tone at 1000 and one at 300.
  p.call.OnLine = 0xFF;
  EXPECT_FALSE(serial::CallEntry(p, Entry("5551234"), nullptr));
  EXPECT_TRUE(Dials().empty());
  EXPECT_EQ(TonesAt(1000), 1u);
  EXPECT_EQ(TonesAt(300), 1u);
}

// A cable: no modem driver, carrier follows DSR.
struct DialCableTest : serial_test::SerialFixture, ::testing::Test {
  DialCableTest() : SerialFixture(false) {
    Open();
    serial::InitModem(p);
  }
};

TEST_F(DialCableTest, ConnectsWhenDsrComesUp) {
  // The timing below depends on this flag, since it makes DSR stand for the carrier.
  ASSERT_EQ(p.call.DirectConnect, 1);
  // DSR starts low, so the call has to wait for it and cannot connect at the first look.
  pc::PeerSetStatus(t.m, 0, false, false, true, false);
  const uint64_t start = Ticks();
  each_idle = [&] {
    // DSR rises at tick 30, between the first look at 9 + 18 = 27 and the second at 45. The call
    // therefore connects on the second look and returns at about 45 + 90 = 135 ticks. A third look
    // would bring it to 153, which the upper bound excludes.
    if (Ticks() >= start + 30) pc::PeerSetStatus(t.m, 0, false, true, true, false);
  };
  directory::DialEntry e = dialing_test::DialingFixture::Entry("");
  e.speed = 4;
  EXPECT_TRUE(serial::CallEntry(p, e, nullptr));
  EXPECT_TRUE(serial::CarrierPresent(p));
  EXPECT_EQ(p.call.OnLine, 0xFF);
  EXPECT_EQ(p.call.TerminalMode, 0xFF);
  EXPECT_EQ(Divisor(), 6) << "the entry's 19200 bit/s";
  // 9 ticks of line settling, two 18-tick looks for DSR, then 90 ticks of settling.
  EXPECT_GE(Ticks() - start, uint64_t{9 + 36 + 90});
  EXPECT_LT(Ticks() - start, uint64_t{9 + 54 + 90});
}

}  // namespace
