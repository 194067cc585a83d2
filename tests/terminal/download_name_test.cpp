// The sent file's description and the DOS names received files get: paths, drives, devices,
// control characters and long names, with and without names already taken.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "terminal/download_name.h"

namespace {

using terminal::DosNameKind;

bool Taken(void* context, const char* name) {
  const auto& names = *static_cast<const std::set<std::string>*>(context);
  return names.count(name) != 0;
}

TEST(DownloadName, SentFileDescription) {
  using K = terminal::SentFileKind;
  // The zero is joined on as a string of its own: an embedded zero would end a literal early, and
  // digits straight after \0 would be read as part of the escape.
  const std::string z(1, '\0');
  struct Case {
    std::string data;
    K kind;
    const char* name;
    bool size_known;
    uint64_t size_bytes;
    uint32_t mtime;  // 0: none given
  };
  // The size is decimal and the time octal. In the HUGE.DAT case both are too big for 32 bits
  // (eleven octal sevens need 33), and both are expected to stop at 0xFFFFFFFF.
  const Case cases[] = {
      {z + "junk", K::kEndOfBatch, "", false, 0, 0},
      {"DATA.TXT" + z + "1000 14012345 100644", K::kFile, "DATA.TXT", true, 1000, 014012345},
      {"a.b" + z, K::kFile, "a.b", false, 0, 0},
      {"dir/long name.text" + z + "7", K::kFile, "dir/long name.text", true, 7, 0},
      {"HUGE.DAT" + z + "99999999999 77777777777", K::kFile, "HUGE.DAT", true, 0xFFFFFFFFu,
       0xFFFFFFFFu},
      {std::string(300, 'A') + z + "5", K::kFile, nullptr, true, 5, 0},  // cut, still taken
      {std::string(128, 'A'), K::kRefused, "", false, 0, 0},  // no terminating zero
  };
  for (const Case& c : cases) {
    terminal::SentFile file;
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.data.data());
    EXPECT_EQ(terminal::ParseSentFile(bytes, c.data.size(), file), c.kind) << c.data;
    if (c.kind != K::kFile) continue;
    const std::string want = c.name != nullptr ? c.name : std::string(255, 'A');
    EXPECT_EQ(std::string(file.name.data()), want);
    EXPECT_EQ(file.size_known, c.size_known) << c.data;
    EXPECT_EQ(file.size_bytes, c.size_bytes) << c.data;
    EXPECT_EQ(file.mtime_known, c.mtime != 0) << c.data;
    EXPECT_EQ(file.mtime, c.mtime) << c.data;
  }
}

TEST(DownloadName, DosNames) {
  struct Case {
    const char* sent;
    // True accepts an exact name that is already taken. A shortened name still avoids taken ones:
    // "longfilename.txt" becomes LONGFI~2.TXT because ~1 is in the set.
    bool keep_taken;
    DosNameKind kind;
    const char* name;
  };
  // Taken in the download directory already.
  std::set<std::string> taken = {"DATA.TXT", "LONGFI~1.TXT", "REPORT.DOC", "REPORT~1.DOC"};
  const Case cases[] = {
      {"data.txt", true, DosNameKind::kAsSent, "DATA.TXT"},  // X/Ymodem replaces
      {"data.txt", false, DosNameKind::kShortened, "DATA~1.TXT"},
      {"report.doc", false, DosNameKind::kShortened, "REPORT~2.DOC"},
      {"NEW.BIN", false, DosNameKind::kAsSent, "NEW.BIN"},
      {"longfilename.txt", true, DosNameKind::kShortened, "LONGFI~2.TXT"},
      {"archive.tar.gz", false, DosNameKind::kShortened, "ARCHIV~1.GZ"},
      {"notes.text", false, DosNameKind::kShortened, "NOTES~1.TEX"},
      {"C:\\DOS\\COMMAND.COM", false, DosNameKind::kAsSent, "COMMAND.COM"},
      {"../../etc/passwd", false, DosNameKind::kAsSent, "PASSWD"},
      {"sub/dir/", false, DosNameKind::kRefused, ""},
      {"..", false, DosNameKind::kRefused, ""},
      {".", false, DosNameKind::kRefused, ""},
      {"D:", false, DosNameKind::kRefused, ""},
      {"\x01\x02\x03", false, DosNameKind::kRefused, ""},
      {"CON", false, DosNameKind::kAsSent, "_CON"},
      {"nul.txt", false, DosNameKind::kAsSent, "_NUL.TXT"},
      {"com1", false, DosNameKind::kAsSent, "_COM1"},
      {"COM10", false, DosNameKind::kAsSent, "COM10"},
      {"clock$", false, DosNameKind::kAsSent, "_CLOCK$"},
      {"bell\a.txt", false, DosNameKind::kShortened, "BELL~1.TXT"},
      {"a b+c.txt", false, DosNameKind::kShortened, "AB_C~1.TXT"},
      {".profile", false, DosNameKind::kAsSent, "PROFILE"},
  };
  for (const Case& c : cases) {
    // Eight characters, a dot, three more and the terminating zero make 13.
    std::array<char, 13> out{};
    EXPECT_EQ(terminal::MakeDosName(c.sent, c.keep_taken, Taken, &taken, out), c.kind) << c.sent;
    EXPECT_STREQ(out.data(), c.name) << c.sent;
  }
  // The tenth and later take one character less of the name.
  std::set<std::string> many;
  for (int n = 1; n <= 9; ++n) many.insert("LONGFI~" + std::to_string(n) + ".TXT");
  std::array<char, 13> out{};
  EXPECT_EQ(terminal::MakeDosName("longfilename.txt", false, Taken, &many, out),
            DosNameKind::kShortened);
  // LONGFI~10 would be nine characters, so the stem gives one up.
  EXPECT_STREQ(out.data(), "LONGF~10.TXT");
}

TEST(DownloadName, UnixTimeAsDosTime) {
  struct Case {
    uint32_t seconds;
    uint16_t time, date;
  };
  // Time packs hour, minute and halved seconds; date packs years since 1980, month and day. So
  // 22:13:20 ends in 10, and 2023 is stored as 43. The times are UTC, with no zone applied.
  const Case cases[] = {
      {0, 0, (1 << 5) | 1},                                         // before 1980
      {315532800, 0, (1 << 5) | 1},                                 // 1980-01-01 00:00:00
      {1700000000, (22 << 11) | (13 << 5) | 10, (43 << 9) | (11 << 5) | 14},  // 2023-11-14 22:13:20
      {951782400, 0, (20 << 9) | (2 << 5) | 29},                    // 2000-02-29
  };
  for (const Case& c : cases) {
    uint16_t time = 0, date = 0;
    terminal::UnixSecondsToDosTime(c.seconds, time, date);
    EXPECT_EQ(time, c.time) << c.seconds;
    EXPECT_EQ(date, c.date) << c.seconds;
  }
}

}  // namespace
