// The "Modem installation" dialog: the list (order, scrolling, paging, the driver installed
// before), the detail page with its switch picture, ESC back to the list, and the cases where
// there is nothing to choose.
#include "serial/install_modem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/program.h"
#include "driver_images.h"
#include "serial/modem_driver.h"

namespace {

using namespace driver_test;
using pc::KeyName;
using ui_test::Char;
using ui_test::Named;
namespace field = serial::driver_field;

using Keys = std::vector<pc::TypedKey>;

Keys Repeat(KeyName name, int count) {
  return Keys(size_t(count), Named(name));
}
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Keys kEnter = {Named(KeyName::kEnter)};
const Keys kEsc = {Named(KeyName::kEscape)};
const Keys kChoose = kEnter + kEnter;  // choose the highlighted driver, leave its details

struct InstallCase : DriverFixture {
  void Run(const Keys& keys) {
    for (const pc::TypedKey& key : keys) test_support::Type(t.m, key);
    EXPECT_TRUE(serial::InstallModem(p));
    EXPECT_FALSE(KeyWaiting()) << "keys left unread";
    EXPECT_FALSE(std::filesystem::exists(t.dir + "/$$TEMP.DAT"));
    EXPECT_FALSE(std::filesystem::exists(t.dir + "/$$temp.dat"));
  }
  // The list as it was last drawn (the hidden window keeps it), screen row 6 + i.
  std::string ListRow(int i) {
    std::string text = WindowText(ui::WindowId::ModemListWindow, 6 + i, 17, 30, 5, 15);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  std::string Detail(int row, int column, int width) {
    return WindowText(ui::WindowId::ModemDetailWindow, row, column, width, 4, 11);
  }
};

// Fourteen drivers whose names start with N, M, ... A in directory order, so that sorted
// record k starts with 'A' + k and lives in file F(14 - k).
std::string FileOfRecord(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "F%02d.MDM", 14 - k);
  return name;
}
std::string NameOfRecord(int k) {
  return std::string(1, char('A' + k)) + " modem";
}
void WriteFourteen(InstallCase& f) {
  for (int k = 0; k < 14; ++k) f.Write(FileOfRecord(k), MakeDriver(NameOfRecord(k)));
}

TEST(InstallModem, ListIsSortedByFirstLetterOnly) {
  InstallCase f;
  f.Write("D1.MDM", MakeDriver("Zebra modem"));
  f.Write("D2.MDM", MakeDriver("Hx second"));
  f.Write("D3.MDM", MakeDriver("apple modem"));
  f.Write("D4.MDM", MakeDriver("Ha first"));
  Bytes bad = MakeDriver("Bad tag");
  bad[0] = 'Q';
  f.Write("D5.MDM", bad);
  f.Write("D6.MDM", MakeDriver("Bravo"));
  f.Write("NOTES.TXT", MakeDriver("Not a driver file"));
  // A list file left behind by an earlier run, longer than the new list.
  f.Write("$$temp.dat", Bytes(430, 'X'));
  f.Run(kEsc);
  const char* expected[] = {"Bravo", "Hx second", "Ha first", "Zebra modem", "apple modem", ""};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.ListRow(i), expected[i]) << "row " << i;
  EXPECT_EQ(f.DriverName(), "") << "ESC installs nothing";
  EXPECT_EQ(f.InstalledName(), "No Modem Drivers Available");
}

TEST(InstallModem, ListKeysMoveScrollAndPage) {
  struct Row {
    const char* what;
    int installed;  // record installed before, or -1
    Keys keys;
    int chosen;  // record installed afterwards
    int first_shown;
  };
  const Row rows[] = {
      {"Enter on the first", -1, kChoose, 0, 0},
      {"Space chooses too", -1, Keys{Named(KeyName::kDown), Char(' '), Named(KeyName::kEnter)}, 1,
       0},
      {"Up on the first", -1, Repeat(KeyName::kUp, 1) + kChoose, 0, 0},
      {"ten Downs stay on the page", -1, Repeat(KeyName::kDown, 10) + kChoose, 10, 0},
      {"the eleventh Down scrolls", -1, Repeat(KeyName::kDown, 11) + kChoose, 11, 1},
      {"Down stops at the last", -1, Repeat(KeyName::kDown, 15) + kChoose, 13, 3},
      {"Up back to the top row", -1,
       Repeat(KeyName::kDown, 11) + Repeat(KeyName::kUp, 10) + kChoose, 1, 1},
      {"Up on the top row scrolls back", -1,
       Repeat(KeyName::kDown, 11) + Repeat(KeyName::kUp, 11) + kChoose, 0, 0},
      {"PgDn", -1, Repeat(KeyName::kPageDown, 1) + kChoose, 11, 11},
      {"PgDn without a record 22", -1, Repeat(KeyName::kPageDown, 2) + kChoose, 11, 11},
      {"PgDn then PgUp", -1, Keys{Named(KeyName::kPageDown), Named(KeyName::kPageUp)} + kChoose, 0,
       0},
      {"PgUp selects the first shown", -1,
       Repeat(KeyName::kDown, 3) + Repeat(KeyName::kPageUp, 1) + kChoose, 0, 0},
      {"the installed driver is selected", 9, kChoose, 9, 8},
      {"Up from the installed one", 9, Repeat(KeyName::kUp, 2) + kChoose, 7, 7},
      {"PgUp stops at 0", 13, Repeat(KeyName::kPageUp, 1) + kChoose, 0, 0},
      {"other keys do nothing", -1, Keys{Char('x'), Named(KeyName::kLeft)} + kChoose, 0, 0},
      {"ESC on the details goes back to the new driver", -1,
       Repeat(KeyName::kDown, 1) + kEnter + kEsc + Repeat(KeyName::kDown, 1) + kChoose, 2, 0},
      {"the driver chosen before ESC stays installed", -1,
       Repeat(KeyName::kDown, 1) + kEnter + kEsc + kEsc, 1, 0},
      {"other keys on the details are ignored", -1,
       kEnter + Keys{Char('q'), Named(KeyName::kDown)} + kEnter, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    InstallCase f;
    WriteFourteen(f);
    if (row.installed >= 0) f.SetDriverName(FileOfRecord(row.installed));
    f.Run(row.keys);
    EXPECT_EQ(f.DriverName(), FileOfRecord(row.chosen));
    EXPECT_EQ(f.InstalledName(), NameOfRecord(row.chosen));
    EXPECT_EQ(f.ListRow(0), NameOfRecord(row.first_shown));
  }
}

// Two drivers: the first with switches and two switch settings, the second without.
void WriteSwitchedPair(InstallCase& f) {
  Bytes a = MakeDriver("Alpha switched", 0x200);
  PutText(a, field::kComments, "Set the switches first");
  PutWord(a, field::kSetupCommand1, 0x100);
  PutText(a, 0x100, "ATZ");
  PutWord(a, field::kSetupCommand2, 0x0CFF);  // switch 12
  PutWord(a, field::kDialCommand, 0x108);
  PutText(a, 0x108, "ATDT");
  PutWord(a, field::kDtrCommand, 0x03FF);  // switch 3
  PutWord(a, field::kCdCommand, 0x110);
  PutText(a, 0x110, "AT&C1");
  PutWord(a, field::kSwitchesOffset, 0x120);
  const uint8_t block[] = {0x20, 3, 0xDF, 0xDB, 0xDC};
  std::copy(std::begin(block), std::end(block), a.begin() + 0x120);
  f.Write("A.MDM", a);
  Bytes b = MakeDriver("Bravo plain");
  PutWord(b, field::kSetupCommand2, 0x03FF);  // switch 3
  f.Write("B.MDM", b);
}

std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

TEST(InstallModem, DetailsShowEveryFieldAndTheSwitchPicture) {
  InstallCase f;
  WriteSwitchedPair(f);
  f.Run(kChoose);
  EXPECT_EQ(f.Detail(5, 27, 40), Padded("Alpha switched", 40));
  EXPECT_EQ(f.Detail(6, 27, 39), Padded("Set the switches first", 39));
  EXPECT_EQ(f.Detail(7, 27, 40), Padded("ATZ", 40));
  EXPECT_EQ(f.Detail(8, 27, 40), Padded("SWITCH 12", 40));
  EXPECT_EQ(f.Detail(9, 27, 40), Padded("ATDT", 40));
  EXPECT_EQ(f.Detail(10, 27, 40), Padded("SWITCH 3", 40));
  EXPECT_EQ(f.Detail(11, 27, 40), Padded("AT&C1", 40));
  EXPECT_EQ(f.Detail(13, 23, 26), Padded("('\xDB' means \"Don't Care\")", 26));
  // Three switches: L = 35, labels from column 31, the right edge at column 43.
  const char* picture[] = {
      "     \xDB\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDB ",
      "  UP \xDB 1 2 3 \xDB ",
      "     \xDB \xDF \xDB \xDC \xDB ",
      "  DN \xDB       \xDB ",
      "     \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF ",
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.Detail(14 + i, 30, 15), picture[i]) << "row " << 14 + i;
  EXPECT_EQ(f.Detail(14, 16, 14), std::string(14, ' '));

  // The second driver's page, drawn over the first's: nothing of the first may show through.
  f.Run(Repeat(KeyName::kDown, 1) + kChoose);
  EXPECT_EQ(f.Detail(5, 27, 40), Padded("Bravo plain", 40));
  EXPECT_EQ(f.Detail(6, 27, 39), std::string(39, ' '));
  EXPECT_EQ(f.Detail(8, 27, 40), Padded("SWITCH 3", 40)) << "no digit left over from 12";
  EXPECT_EQ(f.Detail(10, 27, 40), std::string(40, ' '));
  EXPECT_EQ(f.Detail(13, 23, 26), std::string(26, ' '));
  for (int row = 14; row <= 18; ++row) {
    const std::string expected =
        row == 16 ? Padded("      (No Switches to Set for this Modem)", 47) : std::string(47, ' ');
    EXPECT_EQ(f.Detail(row, 16, 47), expected) << "row " << row;
  }
}

TEST(InstallModem, NothingToChooseOnlyInitialisesTheModem) {
  struct Row {
    const char* what;
    bool bad_driver;
  };
  const Row rows[] = {{"no driver files", false}, {"only a driver with a wrong tag", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    InstallCase f;
    if (row.bad_driver) {
      Bytes bad = MakeDriver("Bad");
      bad[7] = '1';
      f.Write("BAD.MDM", bad);
    }
    f.p.call.DirectConnect = 0;
    f.Run({});  // no key is read: the watchdog fails the test if one is waited for
    EXPECT_EQ(f.p.call.DirectConnect, 1) << "the built-in driver initialised as a cable";
    EXPECT_EQ(f.DriverName(), "");
    EXPECT_FALSE(ui::Window(f.p, ui::WindowId::ModemListWindow).shown());
  }
}

// Only a call refuses the installation: off line a cable's carrier (or a modem that holds DCD
// up) must not, or a wrong driver chosen on a cable could never be undone.
TEST(InstallModem, RefusedOnlyDuringACall) {
  struct Row {
    const char* what;
    bool on_line;
    bool carrier;
    bool refused;
  };
  const Row rows[] = {
      {"off line, no carrier", false, false, false},
      {"off line, carrier up (a cable)", false, true, false},
      {"during a call", true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    InstallCase f;
    WriteFourteen(f);
    f.p.serial.PortOpen = 1;
    f.p.serial.CarrierUp = row.carrier ? 1 : 0;
    f.p.call.OnLine = row.on_line ? core::kFlagOn : core::kFlagOff;
    f.p.call.DirectConnect = 0;
    f.Run(row.refused ? Keys{} : kChoose);  // a refusal reads no key
    if (row.refused) {
      EXPECT_EQ(f.TonesAt(1000), 1u) << "the Currently Online notice";
      EXPECT_EQ(f.DriverName(), "");
      EXPECT_EQ(f.p.call.DirectConnect, 0) << "the modem is not initialised again";
    } else {
      EXPECT_EQ(f.TonesAt(1000), 0u);
      EXPECT_EQ(f.DriverName(), FileOfRecord(0));
    }
  }
}

}  // namespace
