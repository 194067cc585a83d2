// The built-in modem's phone book: its lines taken apart (bad ones named and left out), read
// from its file, and dialed texts matched against it or taken as hosts.
#include "pc/phone_book.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr char kBook[] =
    "# The boards we call\n"
    "555-0151   127.0.0.1:5151 raw   # the demo host\n"
    "\n"
    "   \t\n"
    "5550199 bbs.example.org\r\n"
    "1-617-555-0100 [::1]:2323 RAW\n"
    "0100 short.example:23\n"
    "555-0123 nowhere.example:70000\n"  // line 8: port out of range
    "555-01x3 host.example\n"           // line 9: not a number
    "555-0124\n"                        // line 10: no host
    "555-0125 host.example telnet\n"    // line 11: a third word that is not raw
    "555-0126 bad_host!.example\n"      // line 12
    "*70,555 x.example\n"               // line 13: comma in the number
    "Demo 127.0.0.1:5152 raw\n";        // a name for a number

TEST(PhoneBook, GoodLinesAreEntriesAndEachBadLineIsOneSentence) {
  pc::PhoneBook book;
  std::vector<std::string> problems;
  pc::ParsePhoneBook(kBook, book, problems);
  struct Want {
    const char* digits;
    const char* host;
    const char* port;
    bool raw;
    const char* name = "";
  };
  const Want wants[] = {
      {"5550151", "127.0.0.1", "5151", true},  {"5550199", "bbs.example.org", "23", false},
      {"16175550100", "::1", "2323", true},    {"0100", "short.example", "23", false},
      {"", "127.0.0.1", "5152", true, "demo"},
  };
  ASSERT_EQ(book.entries.size(), std::size(wants));
  for (size_t i = 0; i < std::size(wants); ++i) {
    EXPECT_EQ(book.entries[i].digits, wants[i].digits) << i;
    EXPECT_EQ(book.entries[i].host, wants[i].host) << i;
    EXPECT_EQ(book.entries[i].port, wants[i].port) << i;
    EXPECT_EQ(book.entries[i].raw, wants[i].raw) << i;
    EXPECT_EQ(book.entries[i].name, wants[i].name) << i;
  }
  ASSERT_EQ(problems.size(), 6u);
  const int lines[] = {8, 9, 10, 11, 12, 13};
  for (size_t i = 0; i < problems.size(); ++i) {
    EXPECT_TRUE(problems[i].starts_with("Modem.Pbk line " + std::to_string(lines[i]) + ": "))
        << problems[i];
    EXPECT_TRUE(problems[i].ends_with("; the line is not used.")) << problems[i];
    EXPECT_EQ(problems[i].find('\n'), std::string::npos);
  }
}

TEST(PhoneBook, LongLinesAndTooManyEntriesAreBounded) {
  std::string text = "555 " + std::string(300, 'a') + "\n";  // line 1: too long
  for (size_t i = 0; i < pc::kPhoneBookEntries + 5; ++i) {
    text += std::to_string(1000 + i) + " host" + std::to_string(i) + ".example\n";
  }
  pc::PhoneBook book;
  std::vector<std::string> problems;
  pc::ParsePhoneBook(text, book, problems);
  EXPECT_EQ(book.entries.size(), pc::kPhoneBookEntries);
  ASSERT_EQ(problems.size(), 2u) << "the overflow is said once";
  EXPECT_TRUE(problems[0].starts_with("Modem.Pbk line 1: ")) << problems[0];
  EXPECT_TRUE(problems[1].starts_with("Modem.Pbk line 1002: ")) << problems[1];
}

TEST(PhoneBook, ADialedTextFindsItsEntryOrIsTakenAsAHost) {
  pc::PhoneBook book;
  std::vector<std::string> problems;
  pc::ParsePhoneBook(kBook, book, problems);
  struct Row {
    const char* dialed;
    bool found;
    const char* host = "";
    const char* port = "";
    bool raw = false;
    bool from_book = false;
  };
  const Row rows[] = {
      {"T5550151", true, "127.0.0.1", "5151", true, true},
      // The directory's prefix, carrier code and area code in front still reach the entry.
      {"T9,10222 312 555-0151", true, "127.0.0.1", "5151", true, true},
      {"T9W555-0199@", true, "bbs.example.org", "23", false, true},
      // The longest matching tail wins: 16175550100 over 0100.
      {"T1 617 555 0100", true, "::1", "2323", true, true},
      {"T99990100", true, "short.example", "23", false, true},
      {"T5550152", false},
      // A name, after digits only (the directory's prefix and area code), in any case.
      {"TDEMO", true, "127.0.0.1", "5152", true, true},
      {"T9,10222 312demo", true, "127.0.0.1", "5152", true, true},
      {"Tbbs.demo", true, "bbs.demo", "23", false, false},
      {"T", false},
      {"", false},
      // Not in the book: a host as it stands, after the tone modifier and the last comma.
      {"Tbbs.example.net", true, "bbs.example.net", "23", false, false},
      {"T9,localhost:2323", true, "localhost", "2323", false, false},
      {" 10.1.2.3:5151 ", true, "10.1.2.3", "5151", false, false},
      {"T[2001:db8::7]:2323", true, "2001:db8::7", "2323", false, false},
      {"Tlocalhost:0", false},
      {"Tlocal host", false},
      {"Tbad!name.example", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dialed);
    pc::DialTarget target;
    ASSERT_EQ(pc::FindDialTarget(book, row.dialed, target), row.found);
    if (!row.found) continue;
    EXPECT_EQ(target.host, row.host);
    EXPECT_EQ(target.port, row.port);
    EXPECT_EQ(target.raw, row.raw);
    EXPECT_EQ(target.from_book, row.from_book);
  }
}

TEST(PhoneBook, IsReadFromItsFileAndAMissingFileIsAnEmptyBook) {
  char pattern[] = "/tmp/kvw-book-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string path = dir + "/" + pc::kPhoneBookName;

  pc::PhoneBook book;
  std::vector<std::string> problems;
  pc::LoadPhoneBook(path, book, problems);
  EXPECT_TRUE(book.entries.empty());
  EXPECT_TRUE(problems.empty());

  std::ofstream(path) << kBook;
  pc::LoadPhoneBook(path, book, problems);
  EXPECT_EQ(book.entries.size(), 5u);
  EXPECT_EQ(problems.size(), 6u);

  // A directory where the file should be cannot be read: one sentence, an empty book.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  problems.clear();
  pc::LoadPhoneBook(path, book, problems);
  EXPECT_TRUE(book.entries.empty());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("cannot be read"), std::string::npos) << problems[0];
  std::filesystem::remove_all(dir);
}

}  // namespace
