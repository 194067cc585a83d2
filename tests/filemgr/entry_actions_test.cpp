// The directory line of Dir, field by field.
#include "filemgr/entry_actions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fm_fixture.h"

namespace {

using filemgr_test::DosDate;
using filemgr_test::DosTime;

// Builds found entries from plain values, has filemgr::DirectoryLine format them, and compares
// each result with a line assembled by column. Entry fills the record, Placed lays the expected
// texts over 42 blanks, and the test walks a table of such pairs, so a shifted column or a wrong
// digit fails under its entry's name.
filemgr::FoundEntry Entry(const char* name, uint8_t attribute, uint32_t size, uint16_t date,
                          uint16_t time) {
  filemgr::FoundEntry e;
  std::strcpy(e.name.data(), name);
  e.attribute = attribute;
  e.size_bytes = size;
  e.date = date;
  e.time = time;
  return e;
}

// A 42-character line with texts placed at their positions.
std::string Placed(std::initializer_list<std::pair<int, const char*>> fields) {
  std::string line(42, ' ');
  for (const auto& [at, text] : fields) line.replace(size_t(at), std::strlen(text), text);
  return line;
}

TEST(DirectoryLine, PlacesEveryField) {
  struct Row {
    filemgr::FoundEntry entry;
    std::string line;
  };
  // Sizes, dates and times are right-aligned: a size ends at column 20, so 1234 starts at 17 and
  // 40000000 at 13.
  const Row rows[] = {
      {Entry("A.TXT", 0x20, 1234, DosDate(1991, 3, 5), DosTime(14, 7)),
       Placed({{0, "A"}, {9, "TXT"}, {17, "1234"}, {26, "3-05-91"}, {36, "2:07p"}})},
      {Entry("B.DAT", 0x00, 0, DosDate(2003, 12, 25), DosTime(0, 5)),
       Placed({{0, "B"}, {9, "DAT"}, {20, "0"}, {25, "12-25-03"}, {35, "12:05a"}})},
      {Entry("SUBDIR", 0x10, 0, DosDate(1980, 1, 1), DosTime(12, 0)),
       Placed({{0, "SUBDIR"}, {14, "<DIR>"}, {26, "1-01-80"}, {35, "12:00p"}})},
      {Entry("..", 0x10, 0, DosDate(1999, 10, 9), DosTime(23, 59)),
       Placed({{0, ".."}, {14, "<DIR>"}, {25, "10-09-99"}, {35, "11:59p"}})},
      {Entry("BIG.BIN", 0x20, 40000000, DosDate(2010, 6, 30), DosTime(9, 30)),
       Placed({{0, "BIG"}, {9, "BIN"}, {13, "40000000"}, {26, "6-30-10"}, {36, "9:30a"}})},
  };
  for (const Row& row : rows) {
    // One more char for the terminating NUL, which the std::string made from it relies on.
    char line[filemgr::kDirectoryLineChars + 1];
    filemgr::DirectoryLine(row.entry, line);
    EXPECT_EQ(std::string(line), row.line) << row.entry.name.data();
  }
}

}  // namespace
