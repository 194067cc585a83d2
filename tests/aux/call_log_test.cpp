// KVW.LOG: the connect, transfer and disconnect lines byte for byte, their appending to the
// file in the current directory, and a log that cannot be written.
#include "aux/call_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/startup.h"
#include "core/program.h"
#include "directory/bad_disk.h"
#include "support/test_machine.h"

namespace {

// The length comes from length_bytes and not from a terminator, because transfer lines carry NUL
// bytes inside the quoted file name.
std::string Line(const aux::LogLine& line) {
  return std::string(reinterpret_cast<const char*>(line.bytes.data()), line.length_bytes);
}

// Builds a blank-padded field with no terminating NUL. The copy isn't bounded, so text may be at
// most kNameBytes long; the 25-letter name in the first test fills the field exactly.
std::array<char, directory::kNameBytes> NameField(const char* text) {
  std::array<char, directory::kNameBytes> name;
  name.fill(' ');
  std::memcpy(name.data(), text, std::strlen(text));
  return name;
}

TEST(CallLog, LinesAreLaidOutByteForByte) {
  // The initialisers run hour, minute, second, month, day, year, so this clock prints as 14:05:09
  // and 03/15/89.
  const aux::LogClock afternoon{14, 5, 9, 3, 15, 1989};
  const aux::LogClock later{23, 59, 0, 12, 31, 2003};
  struct Row {
    const char* what;
    aux::LogLine line;
    std::string want;
  };
  // Transfer rows pass an explicit length of 43, since a plain literal would stop at its first
  // NUL. The name field is 13 bytes: "REPORT.TXT" is followed by three NULs, and a name cut to
  // twelve characters still keeps one.
  const Row rows[] = {
      {"connect", aux::ConnectLine(afternoon, NameField("MY HOST")),
       "\"C\",\"14:05:09\",\"03/15/89\",\"MY HOST                  \"\r\n"},
      {"a full-length name", aux::ConnectLine(later, NameField("ABCDEFGHIJKLMNOPQRSTUVWXY")),
       "\"C\",\"23:59:00\",\"12/31/03\",\"ABCDEFGHIJKLMNOPQRSTUVWXY\"\r\n"},
      {"disconnect", aux::DisconnectLine(afternoon), "\"D\",\"14:05:09\",\"03/15/89\"\r\n"},
      {"a file sent", aux::TransferLine('S', afternoon, "REPORT.TXT"),
       std::string("\"S\",\"14:05:09\",\"03/15/89\",\"REPORT.TXT\0\0\0\"\r\n", 43)},
      {"a file received with a name of twelve characters",
       aux::TransferLine('R', later, "ABCDEFGH.TXT"),
       std::string("\"R\",\"23:59:00\",\"12/31/03\",\"ABCDEFGH.TXT\0\"\r\n", 43)},
      {"a longer name is cut to twelve", aux::TransferLine('R', later, "ABCDEFGHIJ.TEXT"),
       std::string("\"R\",\"23:59:00\",\"12/31/03\",\"ABCDEFGHIJ.T\0\"\r\n", 43)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Line(row.line), row.want);
  }
  // These two checks pick rows by index, so the connect row must stay first and the first
  // disconnect row third.
  EXPECT_EQ(Line(rows[0].line).size(), size_t(aux::kConnectLineBytes));
  EXPECT_EQ(Line(rows[2].line).size(), size_t(aux::kDisconnectLineBytes));
}

struct LogFixture {
  test_support::TestPc t;
  // Members are built in declaration order: the machine first, then the program made on it, then
  // the reference to that program. Reordering them would use a member before it exists.
  std::unique_ptr<core::Program> p_owner = app::NewProgram(t.m);
  core::Program& p = *p_owner;

  // strncpy fills the rest of the name with NULs, while the connect line is expected to be padded
  // with blanks, so a test that goes through here also covers that conversion.
  directory::DialEntry Called(const char* name) {
    directory::DialEntry e;
    std::strncpy(e.name.data(), name, e.name.size());
    return e;
  }
  // A file that cannot be opened reads as an empty string, which the rows without a log rely on.
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// The clock a line was written with, read back from its fixed part.
aux::LogClock ClockOf(const std::string& line) {
  // Offsets count from the opening quote: in "C","14:05:09","03/15/89" the hour digits are at 5
  // and the month digits at 16. The fixed part is laid out alike in every kind of line, so one
  // reader serves them all.
  auto two = [&](size_t at) { return uint8_t((line[at] - '0') * 10 + (line[at + 1] - '0')); };
  aux::LogClock when;
  when.hour = two(5);
  when.minute = two(8);
  when.second = two(11);
  when.month = two(16);
  when.day = two(19);
  // The line holds only two year digits. The century added here drops out again when the line is
  // rebuilt for comparison.
  when.year = uint16_t(2000 + two(22));
  return when;
}

TEST(CallLog, OneCallAppendsItsLinesInTheCurrentDirectory) {
  LogFixture f;
  std::filesystem::create_directory(f.t.dir + "/WORK");
  ASSERT_EQ(pc::DosChangeDirectory(f.t.m, "\\WORK"), 0);
  const std::string path = f.t.dir + "/WORK/KVW.LOG";
  const std::string earlier = "\"D\",\"00:00:00\",\"01/01/89\"\r\n";
  // The temporary stream closes at the end of this statement, so the earlier line is on disk
  // before the log is opened for appending.
  std::ofstream(path, std::ios::binary) << earlier;

  aux::LogTransfer(f.p, 'S', "BEFORE.TXT");  // no call logged yet: nothing
  aux::LogDisconnect(f.p);
  aux::LogConnect(f.p, f.Called("MY HOST"));
  EXPECT_EQ(f.p.call_log.LogOpenCalls, 1);
  aux::LogConnect(f.p, f.Called("OTHER"));  // a second connect writes nothing
  aux::LogTransfer(f.p, 'S', "REPORT.TXT");
  aux::LogTransfer(f.p, 'R', "DATA.BIN");
  aux::LogDisconnect(f.p);
  EXPECT_EQ(f.p.call_log.LogOpenCalls, 0);
  // The count is back at 0, so this second disconnect and the transfer after it must add nothing
  // to the size checked below.
  aux::LogDisconnect(f.p);
  aux::LogTransfer(f.p, 'R', "AFTER.TXT");

  const std::string got = f.Read(path);
  // One connect line of 55 bytes, two transfers of 43 and one disconnect of 27 follow the 27 bytes
  // already there, 195 in all.
  ASSERT_EQ(got.size(), earlier.size() + 55 + 43 + 43 + 27);
  size_t at = earlier.size();
  auto next = [&](size_t bytes) {
    const std::string line = got.substr(at, bytes);
    at += bytes;
    return line;
  };
  EXPECT_EQ(got.substr(0, earlier.size()), earlier);
  // Declarators in one declaration are evaluated from left to right, so each call to next takes
  // the line after the previous one.
  const std::string connect = next(55), sent = next(43), received = next(43), end = next(27);
  // Each expected line is rebuilt with the clock read from the written line, so the comparison
  // doesn't depend on when the test runs.
  EXPECT_EQ(connect, Line(aux::ConnectLine(ClockOf(connect), NameField("MY HOST"))));
  EXPECT_EQ(sent, Line(aux::TransferLine('S', ClockOf(sent), "REPORT.TXT")));
  EXPECT_EQ(received, Line(aux::TransferLine('R', ClockOf(received), "DATA.BIN")));
  EXPECT_EQ(end, Line(aux::DisconnectLine(ClockOf(end))));
  uint16_t year = 0;
  uint8_t month = 0, day = 0, weekday = 0;
  pc::DosGetDate(f.t.m, year, month, day, weekday);
  const aux::LogClock today = ClockOf(end);
  // Only the last two digits can be compared, because ClockOf supplies the century itself.
  EXPECT_EQ(today.year % 100, year % 100);
  EXPECT_EQ(today.month, month);
}

TEST(CallLog, AMissingLogIsCreatedAndOneThatCannotBeWrittenIsPassedOverQuietly) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "KVW.LOG cannot be opened or created" : "no KVW.LOG yet");
    LogFixture f;
    const std::string path = f.t.dir + "/KVW.LOG";
    // A directory with the log's name makes both opening and creating the file fail.
    if (blocked) std::filesystem::create_directory(path);
    aux::LogConnect(f.p, f.Called("HOST"));
    EXPECT_EQ(f.p.call_log.LogOpenCalls, blocked ? 0 : 1);
    aux::LogTransfer(f.p, 'S', "A.TXT");
    aux::LogDisconnect(f.p);
    // In the blocked case the count was already 0, and the disconnect must leave it there.
    EXPECT_EQ(f.p.call_log.LogOpenCalls, 0);
    if (blocked) {
      EXPECT_TRUE(std::filesystem::is_directory(path));
      EXPECT_TRUE(std::filesystem::is_empty(path));
    } else {
      EXPECT_EQ(f.Read(path).size(), 55u + 43u + 27u);
    }
  }
}

TEST(CallLog, ADiskThatCannotTakeALineLeavesTheLogAsItWas) {
  const std::string earlier = "\"D\",\"00:00:00\",\"01/01/89\"\r\n";
  struct Row {
    const char* what;
    uint64_t room;  // bytes the full disk still takes; 0 for a write-protected directory
    bool log_exists;
  };
  const Row rows[] = {
      {"a full disk", 0, true},
      {"a full disk with room for part of a line", 20, true},
      {"a full disk and no log yet", 0, false},
      {"a write-protected directory with a log", 0, true},
      {"a write-protected directory without one", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The wording of the row selects the kind of disk, so a row's text must contain "full" exactly
    // when it means the full disk.
    const bool full = std::string(row.what).find("full") != std::string::npos;
    LogFixture f;
    const std::string path = f.t.dir + "/KVW.LOG";
    if (row.log_exists) std::ofstream(path, std::ios::binary) << earlier;
    {
      // Both guards live only in this block. Its end lifts the restriction before the file is
      // examined and the next call is logged.
      std::unique_ptr<directory_test::FullDisk> disk;
      std::unique_ptr<directory_test::WriteProtected> protect;
      if (full) {
        // The limit includes what the file already holds. With 20 bytes of room it is 27 + 20 =
        // 47, so only part of the 55-byte connect line would fit.
        disk = std::make_unique<directory_test::FullDisk>((row.log_exists ? earlier.size() : 0) +
                                                          row.room);
        ASSERT_TRUE(disk->active());
      } else {
        protect = std::make_unique<directory_test::WriteProtected>(f.t.dir);
        // Skipping leaves the whole test and not just this row, which is why the full-disk rows
        // come first.
        if (!protect->active()) GTEST_SKIP() << "this directory cannot be write-protected here";
      }
      aux::LogConnect(f.p, f.Called("HOST"));
      EXPECT_EQ(f.p.call_log.LogOpenCalls, 0) << "a call without its connect line is not counted";
      aux::LogTransfer(f.p, 'S', "A.TXT");
      aux::LogDisconnect(f.p);
    }
    // On a full disk the log can still be created, but it stays empty; in a write-protected
    // directory no file appears.
    EXPECT_EQ(std::filesystem::exists(path), row.log_exists || full);
    EXPECT_EQ(f.Read(path), row.log_exists ? earlier : "");
    // With room again the next call is logged whole.
    aux::LogConnect(f.p, f.Called("HOST"));
    aux::LogDisconnect(f.p);
    // With an earlier line this is 27 + 55 + 27 = 109 bytes, otherwise 82, so no fragment of the
    // failed call may remain.
    EXPECT_EQ(f.Read(path).size(), (row.log_exists ? earlier.size() : 0) + 55 + 27);
  }
}

}  // namespace
