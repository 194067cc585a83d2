// The line and dialing settings: the port choice, the area code, the prefix that fills its
// whole field, and the carrier list with its bar.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/program.h"
#include "serial/line_settings.h"
#include "ui/menu_fixture.h"

namespace {

using pc::KeyName;
using ui_test::Char;
using ui_test::Named;
namespace cf = core::config_field;

using Keys = std::vector<pc::TypedKey>;

// Keys are queued before a dialog is called, and the dialog then reads them on its own. A case
// must therefore also list the key that closes the dialog; KeyWaiting() afterwards shows whether
// any key was left unread.
struct SettingsCase : ui_test::UiFixture {
  void Press(const Keys& keys, const std::string& text = "") {
    for (const pc::TypedKey& key : keys) test_support::Type(t.m, key);
    test_support::TypeText(t.m, text);
  }
  // Takes a fixed number of bytes, zeros included: a full field has no terminator, and the padding
  // behind a short value is part of what the rows check.
  std::string Field(int offset, size_t bytes) {
    return std::string(core::ConfigText(p, offset), bytes);
  }
};

TEST(ComPortChoice, UpDownEnterAndEsc) {
  struct Row {
    const char* what;
    uint8_t port_before;
    Keys keys;
    uint8_t port_after;
    bool reopened;  // the port was closed and the new one opened
  };
  // Indexes count from zero, so Com1 is 0. The choice stops at both ends instead of wrapping: Up
  // at 0 stays 0 and Down at 3 stays 3. Confirming the index already stored leaves the port
  // closed, and so does ESC after a move.
  const Row rows[] = {
      {"Up on Com1 stays", 0, {Named(KeyName::kUp), Named(KeyName::kEnter)}, 0, false},
      {"Down on Com4 stays", 3, {Named(KeyName::kDown), Named(KeyName::kEnter)}, 3, false},
      {"two Downs to Com3",
       0,
       {Named(KeyName::kDown), Named(KeyName::kDown), Named(KeyName::kEnter)},
       2,
       true},
      {"Space chooses too", 2, {Named(KeyName::kUp), Char(' ')}, 1, true},
      {"ESC changes nothing", 1, {Named(KeyName::kDown), Named(KeyName::kEscape)}, 1, false},
      {"other keys are ignored",
       1,
       {Char('x'), Named(KeyName::kLeft), Named(KeyName::kEnter)},
       1,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SettingsCase f;
    core::ConfigByte(f.p, cf::kPortIndex) = row.port_before;
    f.Press(row.keys);
    EXPECT_TRUE(serial::ChooseComPort(f.p));
    EXPECT_FALSE(f.KeyWaiting());
    EXPECT_EQ(core::ConfigByte(f.p, cf::kPortIndex), row.port_after);
    // The port starts closed: only a new choice opens one.
    EXPECT_EQ(f.p.serial.PortOpen != 0, row.reopened);
    EXPECT_FALSE(ui::Window(f.p, ui::WindowId::ComPortWindow).shown());
  }
}

TEST(ComPortChoice, RefusedDuringACall) {
  SettingsCase f;
  f.p.call.OnLine = 0xFF;
  EXPECT_TRUE(serial::ChooseComPort(f.p));  // no key is read
  EXPECT_EQ(core::ConfigByte(f.p, cf::kPortIndex), 0);
  EXPECT_EQ(f.TonesAt(1000), 1u) << "the Currently Online notice";
  EXPECT_FALSE(ui::Window(f.p, ui::WindowId::ComPortWindow).shown());
}

// Both fields have a fixed width, five bytes for the area code and ten for the prefix. The area
// code keeps three digits at most; a prefix may use all ten bytes and then has no terminator.
TEST(DialingSettings, AreaCodeAndPrefixEdits) {
  struct Row {
    const char* what;
    bool prefix;         // else the area code
    const char* before;  // up to 10 bytes, unterminated when 10
    const char* typed;
    bool escape;
    std::string after;  // the whole field
  };
  // Values with zeros inside are built with an explicit length, as the plain constructor would
  // stop at the first zero. Typing replaces the old value: "8" over ten digits leaves "8" and nine
  // zeros.
  const Row rows[] = {
      {"area code", false, "312", "415", false, std::string("415\0\0", 5)},
      {"area code of four is cut", false, "312", "4159", false, std::string("415\0\0", 5)},
      {"area code ESC", false, "312", "415", true, std::string("312\0\0", 5)},
      {"short prefix", true, "", "9,", false, std::string("9,\0\0\0\0\0\0\0\0", 10)},
      {"prefix of exactly ten", true, "", "1234567890", false, "1234567890"},
      {"prefix of eleven is cut", true, "", "12345678901", false, "1234567890"},
      {"full prefix kept on Enter", true, "0123456789", "", false, "0123456789"},
      {"full prefix shortened", true, "0123456789", "8", false,
       std::string("8\0\0\0\0\0\0\0\0\0", 10)},
      {"prefix ESC", true, "0123456789", "5", true, "0123456789"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SettingsCase f;
    const int offset = row.prefix ? cf::kPrefix : cf::kAreaCode;
    const size_t bytes = row.prefix ? 10 : 5;
    char* field = core::ConfigText(f.p, offset);
    std::memset(field, 0, bytes);
    // Copies the characters without their terminator, so a ten-character prefix fills its field
    // exactly and leaves the next setting alone.
    std::memcpy(field, row.before, std::strlen(row.before));
    // The byte right behind the field, at offset 10 for the prefix. A terminator written after ten
    // characters would land here.
    const uint8_t after_field = core::ConfigByte(f.p, offset + int(bytes));
    f.Press({}, row.typed);
    f.Press({Named(row.escape ? KeyName::kEscape : KeyName::kEnter)});
    EXPECT_TRUE(row.prefix ? serial::EditDialPrefix(f.p) : serial::EditAreaCode(f.p));
    EXPECT_FALSE(f.KeyWaiting());
    EXPECT_EQ(f.Field(offset, bytes), row.after);
    EXPECT_EQ(core::ConfigByte(f.p, offset + int(bytes)), after_field)
        << "the setting after the field";
    EXPECT_FALSE(
        ui::Window(f.p, row.prefix ? ui::WindowId::PrefixWindow : ui::WindowId::AreaCodeWindow)
            .shown());
  }
}

// The keys and the text pick and edit one carrier, and `then` closes what is still open. All three
// carriers are compared afterwards, so a change to the wrong one shows as well.
TEST(DialingSettings, CarrierListEdits) {
  struct Carrier {
    const char* name;
    const char* code;
  };
  struct Row {
    const char* what;
    Keys keys;
    const char* typed;  // after the keys
    Keys then;
    Carrier after[3];
  };
  // Enter accepts the text in the editor, then ESC leaves the list. The delete rows need a single
  // ESC, since the answer has already ended the question.
  const Keys enter_esc = {Named(KeyName::kEnter), Named(KeyName::kEscape)};
  // Carrier 3 starts with a name of four spaces, which differs from the empty name that Delete
  // leaves.
  const Carrier start[3] = {{"SPRT", "10333"}, {"MCI", "10222"}, {"    ", ""}};
  // The highlight wraps: Up from carrier 1 reaches 3, and three Downs go 2, 3, 1. Item letters
  // work in either case. An edit changes the name or the number and leaves the other as it was.
  const Row rows[] = {
      {"Up on carrier 1 goes to carrier 3",
       {Named(KeyName::kUp), Char('N')},
       "ATT",
       enter_esc,
       {start[0], start[1], {"ATT", ""}}},
      {"Down to carrier 2, its number",
       {Named(KeyName::kDown), Char('P')},
       "10288",
       enter_esc,
       {start[0], {"MCI", "10288"}, start[2]}},
      {"Down from carrier 3 wraps to 1",
       {Named(KeyName::kDown), Named(KeyName::kDown), Named(KeyName::kDown), Char('n')},
       "ALL",
       enter_esc,
       {{"ALL", "10333"}, start[1], start[2]}},
      {"a name of five is cut",
       {Char('N')},
       "ABCDE",
       enter_esc,
       {{"ABCD", "10333"}, start[1], start[2]}},
      {"ESC in the editor keeps the name",
       {Char('N')},
       "XYZ",
       {Named(KeyName::kEscape), Named(KeyName::kEscape)},
       {start[0], start[1], start[2]}},
      {"Delete with Y empties",
       {Char('D'), Char('y')},
       "",
       {Named(KeyName::kEscape)},
       {{"", ""}, start[1], start[2]}},
      {"Delete waits for Y or N",
       {Named(KeyName::kDown), Char('D'), Char('x'), Char('n')},
       "",
       {Named(KeyName::kEscape)},
       {start[0], start[1], start[2]}},
      {"Delete with ESC keeps",
       {Char('D'), Named(KeyName::kEscape)},
       "",
       {Named(KeyName::kEscape)},
       {start[0], start[1], start[2]}},
      {"the bar's items by Enter",
       {Named(KeyName::kRight), Named(KeyName::kEnter)},
       "10999",
       enter_esc,
       {{"SPRT", "10999"}, start[1], start[2]}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SettingsCase f;
    for (int i = 0; i < 3; ++i) {
      char* name = core::ConfigText(f.p, cf::kCarrierName + i * cf::kCarrierBytes);
      char* code = core::ConfigText(f.p, cf::kCarrierNumber + i * cf::kCarrierBytes);
      // Must come before the copies: it removes what an earlier name left behind the new
      // terminator, and done later it would wipe the new name.
      std::memset(name, 0, 30);
      std::strcpy(name, start[i].name);
      std::strcpy(code, start[i].code);
    }
    f.Press(row.keys, row.typed);
    f.Press(row.then);
    EXPECT_TRUE(serial::EditCarriers(f.p));
    EXPECT_FALSE(f.KeyWaiting());
    for (int i = 0; i < 3; ++i) {
      serial::Carrier carrier;
      ASSERT_TRUE(serial::CarrierAt(f.p, i + 1, carrier));
      EXPECT_STREQ(carrier.name.data(), row.after[i].name) << "carrier " << i + 1;
      EXPECT_STREQ(carrier.code.data(), row.after[i].code) << "carrier " << i + 1;
    }
    // Number 0 is the fixed entry, which is why record i of the settings is carrier i + 1. Number
    // 4 is past the last carrier and is refused.
    serial::Carrier none;
    ASSERT_TRUE(serial::CarrierAt(f.p, 0, none));
    EXPECT_STREQ(none.name.data(), "NONE");
    EXPECT_STREQ(none.code.data(), "1");
    EXPECT_FALSE(serial::CarrierAt(f.p, 4, none));
    EXPECT_FALSE(ui::Window(f.p, ui::WindowId::CarrierWindow).shown());
  }
}

// The list as drawn: carrier 0 fixed, carriers 1-3 with their names and numbers, the first
// carrier highlighted, and the bar below.
TEST(DialingSettings, CarrierListDrawing) {
  SettingsCase f;
  std::strcpy(core::ConfigText(f.p, cf::kCarrierName + cf::kCarrierBytes), "MCI");
  std::strcpy(core::ConfigText(f.p, cf::kCarrierNumber + cf::kCarrierBytes), "10222");
  int checks = 0;
  // Looks at the screen once the bar waits for its first key, then ends the dialog.
  f.t.m.idle_hook = [&f, &checks](pc::Machine& m) {
    // The hook can run before the window is up and again after ESC is queued. The counter makes
    // the checks and the key press happen once.
    if (checks != 0 || !ui::Window(f.p, ui::WindowId::CarrierWindow).shown()) return;
    ++checks;
    EXPECT_EQ(f.Text(12, 21, 4), "NONE");
    EXPECT_EQ(f.Text(13, 19, 38), std::string(2, ' ') + "    " + std::string(32, ' '));
    EXPECT_EQ(f.Text(14, 19, 38),
              std::string(2, ' ') + "MCI" + std::string(7, ' ') + "10222" + std::string(21, ' '));
    EXPECT_EQ(f.Attr(13, 20), 0x70) << "carrier 1 highlighted";
    EXPECT_EQ(f.Attr(13, 55), 0x70);
    EXPECT_EQ(f.Attr(13, 56), 0x07);
    EXPECT_EQ(f.Attr(14, 20), 0x07);
    EXPECT_EQ(f.Text(17, 27, 26), "Name  Phone number  Delete");
    std::vector<uint8_t> codes;
    ASSERT_TRUE(pc::AppendScanCodes(Named(KeyName::kEscape), codes));
    // Without this key the dialog would go on waiting and EditCarriers would not return.
    m.keyboard.pending.insert(m.keyboard.pending.end(), codes.begin(), codes.end());
  };
  EXPECT_TRUE(serial::EditCarriers(f.p));
  // Proves that the hook did look at the screen; otherwise its checks could be skipped without a
  // failure.
  EXPECT_EQ(checks, 1);
}

}  // namespace
