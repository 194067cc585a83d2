// The driver image: bounded reads, the load of driver files with the checks that keep a bad
// one out, the Voice/Data item that follows the driver, and the drivers the build ships.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "core/config.h"
#include "core/program.h"
#include "driver_images.h"
#include "serial/driver_file.h"
#include "serial/modem_driver.h"

namespace {

using namespace driver_test;
using pc::KeyName;
using ui_test::Named;
namespace field = serial::driver_field;

// Builds driver files byte by byte, loads them through the program's own loader and checks what
// the installed image then gives back. A load goes by the file name in the settings, so a helper
// writes the file, sets that name and only then calls LoadDriver. The readers work on one fixed
// 1024-byte image in the program state, which a refused file must leave untouched. One complete
// sample driver serves both as the good case and as the base that the bad cases damage. The last
// tests go through the settings file and the drivers the build ships.
struct DriverCase : DriverFixture {
  // The name field keeps at most 12 characters, so file names must fit the 8.3 form or the load
  // would look for another file than the one written.
  bool Load(const std::string& file, const Bytes& bytes) {
    Write(file, bytes);
    SetDriverName(file);
    return serial::LoadDriver(p);
  }
  // Walks the table from entry 0 until ResponseAt refuses one, so an unusable entry hides those
  // after it. The text must match in full: "CONNECT" does not find "CONNECT 2400". When nothing
  // matches, found is left as it was.
  bool FindResponse(const std::string& text, serial::ResponseEntry& found) {
    for (int i = 0; i < serial::kMaxResponseEntries; ++i) {
      serial::ResponseEntry entry;
      if (!serial::ResponseAt(p, i, entry)) return false;
      if (text == entry.text) {
        found = entry;
        return true;
      }
    }
    return false;
  }
};

// The test base class is added here and not in DriverCase, so that tests with rows can create a
// plain DriverCase for each row and start from a fresh machine.
struct DriverLoadTest : DriverCase, ::testing::Test {};

// A driver with a command, a response table of two entries and three switches, 180h bytes.
Bytes FullDriver(const std::string& name) {
  Bytes b = MakeDriver(name, 0x180);
  PutWord(b, field::kSetupCommand1, 0x100);
  PutText(b, 0x100, "ATZ");
  // A command word whose low byte is FFh names a switch, with its number in the high byte: 0CFFh
  // is switch 12. Other values are offsets of a text, and FFFFh means no command.
  PutWord(b, field::kCdCommand, 0x0CFF);  // switch 12
  PutWord(b, field::kResponseTableOffset, 0x120);
  // Slots hold offsets from the start of the table, not of the image: 120h + 6 = 126h for "OK" and
  // 120h + 0Eh = 12Eh for "CONNECT". FFFFh ends the table.
  PutWord(b, 0x120, 0x0006);
  PutWord(b, 0x122, 0x000E);
  PutWord(b, 0x124, 0xFFFF);
  PutText(b, 0x126, "OK");
  PutText(b, 0x12E, "CONNECT");
  // Three bytes follow each text's terminator. "CONNECT" takes seven characters and a zero, so
  // they begin 8 bytes in, at 136h. Those of "OK" stay zero, which gives it code 0.
  b[0x12E + 8] = 1;   // code
  b[0x12E + 9] = 2;   // 2400 bit/s
  b[0x12E + 10] = 1;  // reliable
  PutWord(b, field::kSwitchesOffset, 0x150);
  // The switch block is a label style, a count and then one byte for each switch, here at 152h to
  // 154h.
  b[0x150] = 0x20;
  b[0x151] = 3;
  b[0x152] = 0xDF;
  b[0x153] = 0xDB;
  b[0x154] = 0xDC;
  return b;
}

TEST_F(DriverLoadTest, BuiltInImageIsACableWithoutCommands) {
  EXPECT_EQ(InstalledName(), "No Modem Drivers Available");
  EXPECT_EQ(serial::DriverWord(p, field::kNameOffset), 0xD0);
  EXPECT_EQ(serial::DriverWord(p, field::kResponseTableOffset), 0xFFFF);
  EXPECT_EQ(serial::DriverWord(p, field::kSwitchesOffset), 0xFFFF);
  EXPECT_EQ(serial::DriverWord(p, field::kVoiceDataCapable), 0);
  // Index 0 is a real speed, 300 bit/s, so the built-in image does fix the line speed; a driver
  // without a fixed speed holds FFFFh.
  EXPECT_EQ(serial::DriverWord(p, field::kFixedBaud), 0);
  EXPECT_EQ(serial::DriverWord(p, field::kDtrDropSeconds), 1);
  EXPECT_EQ(serial::DriverWord(p, field::kResponseSeconds), 2);
  EXPECT_EQ(serial::DriverWord(p, field::kGuardSeconds), 3);
  EXPECT_EQ(serial::DriverWord(p, 0xB0), 0);  // reserved words stay 0
  for (uint16_t f = field::kHangUpCommand; f <= field::kAnswerCommand; f += 2) {
    // These words lie among the command fields but are not expected to hold FFFFh.
    if (f == 0xB0 || f == 0xB4 || f == 0xB6) continue;
    EXPECT_EQ(serial::DriverWord(p, f), 0xFFFF) << f;
    EXPECT_EQ(serial::CommandText(p, f), nullptr) << f;
  }
  serial::ResponseEntry entry;
  EXPECT_FALSE(serial::ResponseAt(p, 0, entry));
}

TEST_F(DriverLoadTest, ReadsStayInsideTheImage) {
  auto& image = p.driver.ModemDriver;
  // With no zero byte anywhere in the image, a text can end only at the image's edge, which must
  // count as no text.
  image.fill('A');
  EXPECT_EQ(serial::DriverText(p, 1000), nullptr) << "a text that runs to the end of the image";
  EXPECT_EQ(serial::DriverText(p, 1024), nullptr);
  EXPECT_EQ(serial::DriverWord(p, 1023), 0xFFFF) << "a word half outside the image";
  image[1023] = 0;
  ASSERT_NE(serial::DriverText(p, 1000), nullptr);
  // From 1000 up to the terminator at 1023 there are 23 characters.
  EXPECT_EQ(std::strlen(serial::DriverText(p, 1000)), 23u);

  Bytes b = MakeDriver("x", 1024);
  PutWord(b, field::kDialCommand, 0x03FF);  // switch 3: never a text
  // 0400h is 1024, the first offset past the image.
  PutWord(b, field::kAnswerCommand, 0x0400);
  PutWord(b, field::kResponseTableOffset, 0x300);
  // 300h + 10h = 310h, where "RING" is stored. Its terminator is at 314h, so the code, speed and
  // reliable bytes are at 315h to 317h.
  PutWord(b, 0x300, 0x0010);  // a good entry
  PutWord(b, 0x302, 0x00FD);  // its text ends at 3FFh: the three bytes would lie outside
  PutWord(b, 0x304, 0xFFFF);  // the end mark
  PutWord(b, 0x306, 0x0010);  // past the end mark: never an entry
  PutText(b, 0x310, "RING");
  b[0x315] = 8;
  b[0x316] = 3;
  b[0x317] = 0;
  PutText(b, 0x3FD, "AB");
  std::copy(b.begin(), b.end(), image.begin());
  EXPECT_EQ(serial::CommandText(p, field::kDialCommand), nullptr);
  EXPECT_EQ(serial::CommandText(p, field::kAnswerCommand), nullptr);
  serial::ResponseEntry entry;
  ASSERT_TRUE(serial::ResponseAt(p, 0, entry));
  EXPECT_STREQ(entry.text, "RING");
  EXPECT_EQ(entry.code, 8);
  EXPECT_EQ(entry.baud_index, 3);
  EXPECT_FALSE(serial::ResponseAt(p, 1, entry));
  EXPECT_FALSE(serial::ResponseAt(p, 3, entry));
  EXPECT_FALSE(serial::ResponseAt(p, -1, entry));
  // A table whose slots run off the end of the image without an end mark.
  PutWord(b, field::kResponseTableOffset, 0x3FE);
  // Slot 0 points back at the table itself, 3FEh + 0. The zero there is an empty text, but its
  // three bytes would be at 3FFh to 401h, partly outside. Slot 1 would itself start at 400h.
  PutWord(b, 0x3FE, 0x0000);
  std::copy(b.begin(), b.begin() + 1024, image.begin());
  EXPECT_FALSE(serial::ResponseAt(p, 0, entry));
  EXPECT_FALSE(serial::ResponseAt(p, 1, entry));
}

// Each row gives an otherwise good driver one fault, so a refusal can only come from that fault. A
// working driver is loaded first, to show that the failed load changes nothing.
TEST_F(DriverLoadTest, BadDriverIsRefusedAndTheOldOneStays) {
  struct Row {
    const char* fault;
    std::function<void(Bytes&)> damage;
  };
  // The undamaged image is 180h bytes, so 17Fh is its last offset. C1h is one byte short of C2h,
  // where the name begins; '/' and '5' come just before '0' and '6'. Speed index 5 is refused,
  // while a shipped driver loads with 4.
  const Row rows[] = {
      {"shorter than the fixed fields", [](Bytes& b) { b.resize(0xC1); }},
      {"wrong tag", [](Bytes& b) { b[1] = 'X'; }},
      {"first version character below '0'", [](Bytes& b) { b[6] = '/'; }},
      {"second version character below '6'", [](Bytes& b) { b[7] = '5'; }},
      {"name offset past the end", [](Bytes& b) { PutWord(b, field::kNameOffset, 0x180); }},
      {"name without terminator",
       [](Bytes& b) {
         // The name fills the last four bytes, 17Ch to 17Fh, and no zero follows it inside the
         // file.
         PutWord(b, field::kNameOffset, 0x17C);
         std::fill(b.begin() + 0x17C, b.end(), 'A');
       }},
      {"command offset past the end", [](Bytes& b) { PutWord(b, field::kDialCommand, 0x200); }},
      {"command text without terminator",
       [](Bytes& b) {
         PutWord(b, field::kHangUpCommand, 0x17E);
         b[0x17E] = 'A';
         b[0x17F] = 'T';
       }},
      {"response table past the end",
       [](Bytes& b) { PutWord(b, field::kResponseTableOffset, 0x190); }},
      {"response table without end mark",
       [](Bytes& b) {
         // Leaves eight zero bytes, room for four slots, and none of them is the FFFFh end mark.
         PutWord(b, field::kResponseTableOffset, 0x178);
         std::fill(b.begin() + 0x178, b.end(), 0);
       }},
      {"response text without terminator",
       [](Bytes& b) {
         // Slot offsets count from the table, so 17Ch is stored as 17Ch - 120h = 5Ch.
         PutWord(b, 0x122, 0x17C - 0x120);
         std::fill(b.begin() + 0x17C, b.end(), 'A');
       }},
      {"response entry's three bytes past the end",
       [](Bytes& b) {
         // "AB" and its zero fill 17Dh to 17Fh. The text is complete, but its three bytes would
         // begin at 180h, just past the end.
         PutWord(b, 0x122, 0x17D - 0x120);
         PutText(b, 0x17D, "AB");
       }},
      {"connect speed the line does not know", [](Bytes& b) { b[0x12E + 9] = 5; }},
      {"nineteen switches", [](Bytes& b) { b[0x151] = 19; }},
      {"unknown switch label style", [](Bytes& b) { b[0x150] = 0x30; }},
      {"switch block past the end",
       [](Bytes& b) {
         // With the count at 17Dh, three switch bytes would take 17Eh to 180h, and the last lies
         // past the end.
         PutWord(b, field::kSwitchesOffset, 0x17C);
         b[0x17C] = 0;
         b[0x17D] = 3;
       }},
      {"fixed speed the line does not know", [](Bytes& b) { PutWord(b, field::kFixedBaud, 5); }},
      {"default speed the line does not know",
       [](Bytes& b) { PutWord(b, field::kDefaultBaud, 7); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    DriverCase f;
    ASSERT_TRUE(f.Load("OLD.MDM", FullDriver("Old Modem")));
    // The whole image is kept for comparison, since a load that copied first and checked later
    // could leave the name right and other bytes changed.
    const auto before = f.p.driver.ModemDriver;
    Bytes bad = FullDriver("New Modem");
    row.damage(bad);
    EXPECT_FALSE(f.Load("BAD.MDM", bad));
    EXPECT_EQ(f.InstalledName(), "Old Modem");
    EXPECT_TRUE(f.p.driver.ModemDriver == before);
  }
}

TEST_F(DriverLoadTest, GoodDriverReadsBack) {
  ASSERT_TRUE(Load("NEW.MDM", FullDriver("New Modem")));
  EXPECT_EQ(InstalledName(), "New Modem");
  ASSERT_NE(serial::CommandText(p, field::kSetupCommand1), nullptr);
  EXPECT_STREQ(serial::CommandText(p, field::kSetupCommand1), "ATZ");
  EXPECT_EQ(serial::CommandText(p, field::kCdCommand), nullptr) << "a switch is never sent";
  serial::ResponseEntry entry;
  ASSERT_TRUE(FindResponse("CONNECT", entry));
  EXPECT_EQ(entry.code, 1);
  EXPECT_EQ(entry.baud_index, 2);
  EXPECT_EQ(entry.reliable, 1);
  ASSERT_TRUE(FindResponse("OK", entry));
  EXPECT_EQ(entry.code, 0);
  // Bytes past what the file holds read as zero, not as the driver before.
  ASSERT_TRUE(Load("SHORT.MDM", MakeDriver("Short", 0xD0)));
  EXPECT_EQ(InstalledName(), "Short");
  // The driver before had its switch block here and would read 0320h. The new file ends at D0h, so
  // the word must be zero.
  EXPECT_EQ(serial::DriverWord(p, 0x150), 0);
  EXPECT_FALSE(Load("EMPTY.MDM", {})) << "an empty file";
  EXPECT_EQ(InstalledName(), "Short");
}

// Item 5 of the Phone menu is Voice/Data. With a capable driver it has the key 'V' and the label
// F2, and Down from item 4 lands on it; otherwise its key is FEh, its label is blank and Down goes
// on to item 7.
TEST_F(DriverLoadTest, VoiceDataItemFollowsTheDriver) {
  struct Row {
    uint16_t voice_data;
    bool menu_shown;  // the Phone pull-down is on the screen while the driver loads
    uint8_t key;
    const char* label;
    uint8_t after_down_from_prefix;
  };
  const Row rows[] = {
      {1, false, 'V', "F2", 5},
      {0, false, 0xFE, "  ", 7},
      {1, true, 'V', "F2", 5},
      {0, true, 0xFE, "  ", 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "voice/data " << row.voice_data << " menu shown " << row.menu_shown);
    DriverCase f;
    Bytes before = MakeDriver("Before");
    // The first driver has the opposite flag, so the item is right only if the second load really
    // changes it.
    PutWord(before, field::kVoiceDataCapable, row.voice_data != 0 ? 0 : 1);
    ASSERT_TRUE(f.Load("BEFORE.MDM", before));
    // Shown before the load, the menu must be changed on the screen itself; shown afterwards, it
    // must come up already changed.
    if (row.menu_shown) f.ShowDesktop();
    Bytes driver = MakeDriver("After");
    PutWord(driver, field::kVoiceDataCapable, row.voice_data);
    ASSERT_TRUE(f.Load("AFTER.MDM", driver));
    if (!row.menu_shown) f.ShowDesktop();
    EXPECT_EQ(f.p.menus.phone.items[5].key, row.key);
    EXPECT_EQ(f.Text(7, 2, 10), "Voice/Data");
    EXPECT_EQ(f.Text(7, 18, 2), row.label);
    // The highlight is taken off the old item before selected changes and drawn again after, so
    // that just one item is marked.
    ui::UnhighlightItem(f.p);
    f.p.menus.phone.selected = 4;  // Prefix
    ui::HighlightItem(f.p);
    EXPECT_TRUE(f.MenuPress(Named(KeyName::kDown)));
    EXPECT_EQ(f.p.menus.phone.selected, row.after_down_from_prefix);
  }
}

TEST_F(DriverLoadTest, SettingsFileLoadsTheDriverItNames) {
  struct Row {
    const char* named;
    const char* installed;
  };
  const Row rows[] = {{"NEW.MDM", "From Settings"}, {"GONE.MDM", "No Modem Drivers Available"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.named);
    DriverCase f;
    f.Write("NEW.MDM", MakeDriver("From Settings"));
    Bytes settings(280, 0);
    // The area code is at 128 and the driver's file name five bytes on, at 133.
    PutText(settings, 128, "312");
    PutText(settings, 128 + 5, row.named);
    f.Write("KVW.CNF", settings);
    ASSERT_TRUE(core::LoadConfig(f.p));
    // The result is not checked, because the second row names a file that does not exist. The
    // settings must keep that name while the built-in image stays installed.
    serial::LoadDriver(f.p);
    EXPECT_EQ(f.DriverName(), row.named);
    EXPECT_EQ(f.InstalledName(), row.installed);
  }
}

// The drivers compiled from data/modems by the build. KVW_DRIVER_DIR names their directory;
// without it they are looked for in home/ of the directory the tests run in (the build's).
TEST_F(DriverLoadTest, ShippedDriversLoadAndReadBack) {
  struct Row {
    const char* file;
    const char* name;
    uint16_t fixed_baud;
    uint16_t voice_data;
    const char* result;  // nullptr: no response table
    uint8_t code, baud_index, reliable;
    uint16_t command_field;
    uint16_t command_value;  // 0: a text
  };
  // HAYES96 fixes the line at index 4, so even "CONNECT 2400" gives index 4: the port stays at its
  // fixed speed whatever the modem reports. 01FFh and 0AFFh are switches 1 and 10, and FFFFh is no
  // command. A driver may have several rows, each checking another response or command.
  const Row rows[] = {
      {"HAYES24.MDM", "Hayes Compatible 2400", 0xFFFF, 1, "CONNECT 2400", 1, 2, 0,
       field::kSetupCommand1, 0},
      {"HAYES24.MDM", "Hayes Compatible 2400", 0xFFFF, 1, "ERROR", 6, 0, 0, field::kDialCommand, 0},
      {"HAYES96.MDM", "Hayes Compatible 9600 V.32/V.42", 4, 1, "CONNECT 9600/V42", 1, 4, 1,
       field::kSetupCommand1, 0},
      {"HAYES96.MDM", "Hayes Compatible 9600 V.32/V.42", 4, 1, "CONNECT 2400", 1, 4, 0,
       field::kSetupCommand3, 0},
      {"SWITCHED.MDM", "Fenwick SwitchLine 1200", 0xFFFF, 0, "CONNECT 1200", 1, 1, 0,
       field::kDtrCommand, 0x01FF},
      {"SWITCHED.MDM", "Fenwick SwitchLine 1200", 0xFFFF, 0, "OK", 0, 0, 0, field::kSetupCommand2,
       0x0AFF},
      {"DIRECT.MDM", "Direct connection", 0xFFFF, 0, nullptr, 0, 0, 0, field::kSetupCommand1,
       0xFFFF},
  };
  const char* from_environment = std::getenv("KVW_DRIVER_DIR");
  const std::filesystem::path dir = from_environment != nullptr ? from_environment : "home";
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.file << " " << (row.result ? row.result : ""));
    DriverCase f;
    const std::filesystem::path source = dir / row.file;
    ASSERT_TRUE(std::filesystem::exists(source)) << source << " (build target modem_drivers)";
    // Copied into the test's own directory, where the loader finds files by the name in the
    // settings.
    std::filesystem::copy_file(source, f.t.dir + "/" + row.file);
    f.SetDriverName(row.file);
    ASSERT_TRUE(serial::LoadDriver(f.p));
    EXPECT_EQ(f.InstalledName(), row.name);
    EXPECT_EQ(serial::DriverWord(f.p, field::kFixedBaud), row.fixed_baud);
    EXPECT_EQ(serial::DriverWord(f.p, field::kVoiceDataCapable), row.voice_data);
    const uint16_t command = serial::DriverWord(f.p, row.command_field);
    if (row.command_value == 0) {
      EXPECT_NE(serial::CommandText(f.p, row.command_field), nullptr);
      EXPECT_NE(command & 0xFF, 0xFF) << "no text starts where a switch number would";
    } else {
      EXPECT_EQ(command, row.command_value);
    }
    // A driver without responses has no table to search, so the row ends here.
    if (row.result == nullptr) {
      EXPECT_EQ(serial::DriverWord(f.p, field::kResponseTableOffset), 0xFFFF);
      continue;
    }
    serial::ResponseEntry entry;
    ASSERT_TRUE(f.FindResponse(row.result, entry));
    EXPECT_EQ(entry.code, row.code);
    EXPECT_EQ(entry.baud_index, row.baud_index);
    EXPECT_EQ(entry.reliable, row.reliable);
  }
}

}  // namespace
