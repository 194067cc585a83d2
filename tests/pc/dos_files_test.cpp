// DOS file handles and names on Linux files: the read/write/seek round trip, access rules,
// the handle limit, rename and delete, directories and file times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "pc/machine.h"
#include "support/test_machine.h"

namespace {

using dos_test::HostContent;
using dos_test::HostExists;
using dos_test::MakeDir;
using dos_test::MakeFile;
namespace err = pc::dos_error;

// DOS time word: hours from bit 11, minutes from bit 5, seconds halved in the low five bits.
// 14:07:00 gives 7000h + E0h = 70E0h. An odd second is rounded down, so a round trip needs even
// ones.
uint16_t PackTime(int hour, int minute, int second) {
  return uint16_t((hour << 11) | (minute << 5) | (second / 2));
}
// DOS date word: years since 1980 from bit 9, month from bit 5, day below. 5 March 1991 gives 11
// << 9 | 3 << 5 | 5 = 1665h. Seven bits of year reach from 1980 to 2107.
uint16_t PackDate(int year, int month, int day) {
  return uint16_t(((year - 1980) << 9) | (month << 5) | day);
}

// One handle is taken through its whole life. The steps depend on each other, since every read,
// write and relative seek starts where the last one left the file pointer.
TEST(DosFiles, CreateWriteSeekReadRoundTrip) {
  test_support::TestPc t;
  uint16_t handle = 0, done = 0;
  uint32_t position = 0;
  ASSERT_EQ(pc::DosCreate(t.m, "c:\\data.bin", 0, handle), 0);
  EXPECT_GE(handle, 5);  // 0-4 are the standard handles
  std::vector<uint8_t> data(1000);
  // The factor 7 is odd, so the values repeat only after 256 bytes and data read from a slightly
  // wrong offset would not match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  ASSERT_EQ(pc::DosWrite(t.m, handle, data.data(), 1000, done), 0);
  EXPECT_EQ(done, 1000);

  struct SeekRow {
    uint8_t origin;
    int32_t offset;
    uint32_t position;
  };
  // Origin 0 counts from the start, 1 from the current position, 2 from the end. The rows build on
  // each other: 1000 - 10 = 990, then + 5 = 995, then - 995 = 0. The last one shows that a seek
  // past the end of the 1000 bytes is allowed.
  for (const SeekRow& r : {SeekRow{0, 0, 0}, SeekRow{2, -10, 990}, SeekRow{1, 5, 995},
                           SeekRow{1, -995, 0}, SeekRow{2, 0, 1000}, SeekRow{0, 1200, 1200}}) {
    ASSERT_EQ(pc::DosSeek(t.m, handle, r.origin, r.offset, position), 0) << int(r.origin);
    EXPECT_EQ(position, r.position) << int(r.origin) << " " << r.offset;
  }
  EXPECT_EQ(pc::DosSeek(t.m, handle, 3, 0, position), err::kInvalidFunction);

  std::vector<uint8_t> back(1000);
  ASSERT_EQ(pc::DosSeek(t.m, handle, 0, 0, position), 0);
  ASSERT_EQ(pc::DosRead(t.m, handle, back.data(), 1000, done), 0);
  EXPECT_EQ(done, 1000);
  EXPECT_EQ(back, data);
  // Reading at the end of the file is no error: the call succeeds with a count of 0, which is how
  // a reader learns that it is finished.
  ASSERT_EQ(pc::DosRead(t.m, handle, back.data(), 10, done), 0);
  EXPECT_EQ(done, 0);  // at the end

  // A write of nothing cuts the file at the file pointer.
  ASSERT_EQ(pc::DosSeek(t.m, handle, 0, 500, position), 0);
  ASSERT_EQ(pc::DosWrite(t.m, handle, nullptr, 0, done), 0);
  // A seek of 0 from the end reports the file's length, here the 500 left after the cut.
  ASSERT_EQ(pc::DosSeek(t.m, handle, 2, 0, position), 0);
  EXPECT_EQ(position, 500u);
  EXPECT_EQ(pc::DosClose(t.m, handle), 0);
  // A closed handle is refused by later calls, a second close included.
  EXPECT_EQ(pc::DosClose(t.m, handle), err::kInvalidHandle);
  EXPECT_EQ(pc::DosRead(t.m, handle, back.data(), 1, done), err::kInvalidHandle);
  EXPECT_EQ(HostContent(t.dir, "DATA.BIN"), std::string(data.begin(), data.begin() + 500));

  // Create again replaces the file; open finds it whatever the case.
  ASSERT_EQ(pc::DosCreate(t.m, "C:\\DATA.BIN", 0, handle), 0);
  // Closed with nothing written, so the empty file seen next shows that the create itself dropped
  // the old 500 bytes.
  ASSERT_EQ(pc::DosClose(t.m, handle), 0);
  EXPECT_EQ(HostContent(t.dir, "DATA.BIN"), "");
  ASSERT_EQ(pc::DosOpen(t.m, "Data.Bin", 0, handle), 0);
  EXPECT_EQ(pc::DosClose(t.m, handle), 0);
}

TEST(DosFiles, OpenAndCreateFollowTheAccessRules) {
  test_support::TestPc t;
  MakeFile(t.dir, "plain.txt", "plain");
  MakeFile(t.dir, "locked.txt", "locked");
  MakeDir(t.dir, "Folder");
  // Without write permission on the Linux side, the file counts as read-only for DOS.
  chmod((t.dir + "/locked.txt").c_str(), 0444);
  struct Row {
    const char* path;
    uint8_t access;
    uint16_t error;
  };
  // Access 0 reads, 1 writes and 2 does both; 42h is 2 with a sharing bit on top. A missing last
  // name is "file not found", while a missing directory, a wildcard or an unknown drive is "path
  // not found". Directories, the root among them, are "access denied".
  const Row rows[] = {
      {"PLAIN.TXT", 0, 0},
      {"PLAIN.TXT", 1, 0},
      {"PLAIN.TXT", 2, 0},
      {"PLAIN.TXT", 0x42, 0},  // sharing bits are taken as given
      {"PLAIN.TXT", 3, err::kInvalidAccess},
      {"LOCKED.TXT", 0, 0},
      {"LOCKED.TXT", 1, err::kAccessDenied},
      {"LOCKED.TXT", 2, err::kAccessDenied},
      {"NOPE.TXT", 0, err::kFileNotFound},
      {"NOPE\\PLAIN.TXT", 0, err::kPathNotFound},
      {"FOLDER", 0, err::kAccessDenied},
      {"C:\\", 0, err::kAccessDenied},
      {"PL?IN.TXT", 0, err::kPathNotFound},
      {"Z:\\PLAIN.TXT", 0, err::kPathNotFound},
  };
  for (const Row& r : rows) {
    uint16_t handle = 0;
    EXPECT_EQ(pc::DosOpen(t.m, r.path, r.access, handle), r.error)
        << r.path << " access " << int(r.access);
    // Only a successful open gives a handle to close; keeping them open would use up the limited
    // handle table.
    if (r.error == 0) {
      EXPECT_EQ(pc::DosClose(t.m, handle), 0);
    }
  }

  uint16_t handle = 0, done = 0;
  uint8_t byte = 'x';
  // Create normally empties a file that exists, so the refusal must come before the file is
  // touched. The content check below proves that it does.
  EXPECT_EQ(pc::DosCreate(t.m, "LOCKED.TXT", 0, handle), err::kAccessDenied);
  EXPECT_EQ(pc::DosCreate(t.m, "FOLDER", 0, handle), err::kAccessDenied);
  EXPECT_EQ(pc::DosCreate(t.m, "NOPE\\NEW.TXT", 0, handle), err::kPathNotFound);
  EXPECT_EQ(HostContent(t.dir, "locked.txt"), "locked");

  ASSERT_EQ(pc::DosOpen(t.m, "PLAIN.TXT", 0, handle), 0);
  // The access chosen at open binds the handle afterwards: one opened for reading refuses writes
  // even though the file allows them, and one opened for writing refuses reads.
  EXPECT_EQ(pc::DosWrite(t.m, handle, &byte, 1, done), err::kAccessDenied);
  ASSERT_EQ(pc::DosClose(t.m, handle), 0);
  ASSERT_EQ(pc::DosOpen(t.m, "PLAIN.TXT", 1, handle), 0);
  EXPECT_EQ(pc::DosRead(t.m, handle, &byte, 1, done), err::kAccessDenied);
  ASSERT_EQ(pc::DosClose(t.m, handle), 0);

  // Create with the read-only attribute gives a writable handle to a file that stays read-only.
  ASSERT_EQ(pc::DosCreate(t.m, "MADE.RO", 0x01, handle), 0);
  EXPECT_EQ(pc::DosWrite(t.m, handle, &byte, 1, done), 0);
  EXPECT_EQ(done, 1);
  ASSERT_EQ(pc::DosClose(t.m, handle), 0);
  // The attribute takes effect at the next open, not on the handle that created the file.
  EXPECT_EQ(pc::DosOpen(t.m, "MADE.RO", 2, handle), err::kAccessDenied);
}

TEST(DosFiles, TwentyHandlesAtMost) {
  test_support::TestPc t;
  MakeFile(t.dir, "ONE.TXT");
  std::vector<uint16_t> handles;
  uint16_t handle = 0;
  while (pc::DosOpen(t.m, "ONE.TXT", 0, handle) == 0) handles.push_back(handle);
  EXPECT_EQ(handles.size(), 15u);  // 20 less the five standard handles
  EXPECT_EQ(pc::DosOpen(t.m, "ONE.TXT", 0, handle), err::kTooManyOpenFiles);
  EXPECT_EQ(pc::DosCreate(t.m, "TWO.TXT", 0, handle), err::kTooManyOpenFiles);
  // A create that finds no free handle must fail before it makes the file, or an empty TWO.TXT
  // would be left behind.
  EXPECT_FALSE(HostExists(t.dir, "TWO.TXT"));
  ASSERT_EQ(pc::DosClose(t.m, handles[3]), 0);
  ASSERT_EQ(pc::DosOpen(t.m, "ONE.TXT", 0, handle), 0);
  EXPECT_EQ(handle, handles[3]);  // the lowest free handle comes back
  // Handles run from 0 to 19, so 20 is the first number outside the table.
  EXPECT_EQ(pc::DosClose(t.m, 20), err::kInvalidHandle);
}

TEST(DosFiles, StandardHandlesReachTheConsole) {
  test_support::TestPc t;
  uint16_t done = 0;
  const uint8_t text[] = {'H', 'i', '\r', '\n', 'n', 'o'};
  // Handle 1 is standard output. The carriage return and line feed are acted on, not drawn, so the
  // text lands on two rows.
  EXPECT_EQ(pc::DosWrite(t.m, 1, text, 6, done), 0);
  EXPECT_EQ(done, 6);
  EXPECT_EQ(test_support::ScreenRow(t.m, 0).substr(0, 3), "Hi ");
  EXPECT_EQ(test_support::ScreenRow(t.m, 1).substr(0, 3), "no ");
  EXPECT_EQ(pc::DosWrite(t.m, 4, text, 6, done), 0);  // the printer takes anything
  EXPECT_EQ(done, 6);
  // The same text sent to the printer has left the screen unchanged.
  EXPECT_EQ(test_support::ScreenRow(t.m, 1).substr(0, 3), "no ");
}

TEST(DosFiles, RenameDeleteAndDirectories) {
  dos_test::TempDir d;
  // Drive D gets a directory of its own so that a rename can cross drives. The directory is
  // declared before the machine, and so is removed after the machine is gone.
  test_support::TestPc t([&](pc::Options& o) { o.drives.emplace_back('D', d.path); });
  MakeFile(t.dir, "a.txt", "a");
  MakeFile(t.dir, "b.txt", "b");
  MakeFile(t.dir, "locked.txt");
  MakeFile(t.dir, "Full/inner.txt");
  MakeDir(t.dir, "Sub");
  chmod((t.dir + "/locked.txt").c_str(), 0444);
  enum Op { kRename, kDelete, kMkdir, kRmdir, kChdir };
  struct Row {
    Op op;
    const char* path;
    const char* to;
    uint16_t error;
  };
  // The rows run in order on one tree, so each relies on what the earlier ones left, and moving a
  // row can change the answers of others. FULL moves into SUB, for example, which is why SUB
  // cannot then move below it and why SUB\FULL is not empty. NEWDIR cannot be removed while it is
  // the current directory, but can be once the root is current again.
  const Row rows[] = {
      {kRename, "A.TXT", "SUB\\MOVED.TXT", 0},                   // across directories
      {kRename, "SUB\\MOVED.TXT", "B.TXT", err::kAccessDenied},  // onto a file that is there
      {kRename, "SUB\\MOVED.TXT", "D:\\MOVED.TXT", err::kNotSameDevice},
      {kRename, "NOPE.TXT", "NEW.TXT", err::kFileNotFound},
      {kRename, "NOPE\\A.TXT", "NEW.TXT", err::kPathNotFound},
      {kRename, "B.TXT", "NOPE\\B.TXT", err::kPathNotFound},
      {kRename, "LOCKED.TXT", "LOCKED.OLD", 0},  // DOS renames read-only files
      {kRename, "FULL", "SUB\\FULL", 0},         // a directory moves with its files
      {kRename, "SUB", "SUB\\FULL\\SUB", err::kAccessDenied},
      {kDelete, "NOPE.TXT", nullptr, err::kFileNotFound},
      {kDelete, "NOPE\\B.TXT", nullptr, err::kPathNotFound},
      {kDelete, "SUB", nullptr, err::kAccessDenied},
      {kDelete, "LOCKED.OLD", nullptr, err::kAccessDenied},
      {kDelete, "b.txt", nullptr, 0},
      {kDelete, "B.TXT", nullptr, err::kFileNotFound},
      {kMkdir, "NEWDIR", nullptr, 0},
      {kMkdir, "NEWDIR", nullptr, err::kAccessDenied},
      {kMkdir, "LOCKED.OLD", nullptr, err::kAccessDenied},
      {kMkdir, "NOPE\\NEWDIR", nullptr, err::kPathNotFound},
      {kRmdir, "SUB\\FULL", nullptr, err::kAccessDenied},  // not empty
      {kRmdir, "NOPE", nullptr, err::kPathNotFound},
      {kRmdir, "LOCKED.OLD", nullptr, err::kPathNotFound},
      {kRmdir, "C:\\", nullptr, err::kAccessDenied},
      {kChdir, "NEWDIR", nullptr, 0},
      {kRmdir, "C:\\NEWDIR", nullptr, err::kCurrentDirectory},
      {kChdir, "\\", nullptr, 0},
      {kRmdir, "C:\\NEWDIR", nullptr, 0},
  };
  for (const Row& r : rows) {
    uint16_t error = 0;
    switch (r.op) {
      case kRename:
        // Only renames use the second path; it is null in the other rows.
        error = pc::DosRename(t.m, r.path, r.to);
        break;
      case kDelete:
        error = pc::DosDelete(t.m, r.path);
        break;
      case kMkdir:
        error = pc::DosMakeDirectory(t.m, r.path);
        break;
      case kRmdir:
        error = pc::DosRemoveDirectory(t.m, r.path);
        break;
      case kChdir:
        error = pc::DosChangeDirectory(t.m, r.path);
        break;
    }
    EXPECT_EQ(error, r.error) << "operation " << int(r.op) << " on " << r.path;
  }
  // The refused renames onto B.TXT and drive D must have left the source in place with its
  // content.
  EXPECT_EQ(HostContent(t.dir, "Sub/MOVED.TXT"), "a");
  EXPECT_TRUE(HostExists(t.dir, "Sub/FULL/inner.txt"));
  EXPECT_TRUE(HostExists(t.dir, "LOCKED.OLD"));
  EXPECT_FALSE(HostExists(t.dir, "b.txt"));
  EXPECT_FALSE(HostExists(t.dir, "NEWDIR"));
}

TEST(DosFiles, FileTimeRoundTrip) {
  test_support::TestPc t;
  uint16_t handle = 0;
  ASSERT_EQ(pc::DosCreate(t.m, "STAMP.DAT", 0, handle), 0);
  struct Row {
    uint16_t time, date;
  };
  // The rows cover the ends of the DOS range, 1980 and 2107 (year field 127, all seven bits set),
  // and a leap day. All seconds are even, so the words must come back exactly.
  const Row rows[] = {
      {PackTime(14, 7, 0), PackDate(1991, 3, 5)},
      {PackTime(0, 5, 58), PackDate(1980, 1, 1)},
      {PackTime(12, 0, 30), PackDate(2000, 2, 29)},
      {PackTime(23, 59, 58), PackDate(2107, 12, 31)},
  };
  for (const Row& r : rows) {
    uint16_t time = 0, date = 0;
    ASSERT_EQ(pc::DosSetFileTime(t.m, handle, r.time, r.date), 0);
    ASSERT_EQ(pc::DosGetFileTime(t.m, handle, time, date), 0);
    EXPECT_EQ(time, r.time) << std::hex << r.date;
    EXPECT_EQ(date, r.date) << std::hex << r.date;
  }
  // The stamp is the Linux modification time, in local time.
  ASSERT_EQ(pc::DosSetFileTime(t.m, handle, PackTime(14, 7, 0), PackDate(1991, 3, 5)), 0);
  ASSERT_EQ(pc::DosClose(t.m, handle), 0);
  struct stat st {};
  ASSERT_EQ(stat((t.dir + "/STAMP.DAT").c_str(), &st), 0);
  tm local{};
  localtime_r(&st.st_mtime, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 91 and 2 stand for March 1991.
  EXPECT_EQ(local.tm_year, 91);
  EXPECT_EQ(local.tm_mon, 2);
  EXPECT_EQ(local.tm_mday, 5);
  EXPECT_EQ(local.tm_hour, 14);
  EXPECT_EQ(local.tm_min, 7);

  // Before 1980 DOS cannot say: the earliest date it has.
  timespec old_times[2] = {{0, UTIME_OMIT}, {86400 * 365, 0}};
  // The access time is left alone. The modification time becomes 365 days after the epoch, the
  // start of 1971 in UTC, which is well before 1980 in any time zone.
  ASSERT_EQ(utimensat(AT_FDCWD, (t.dir + "/STAMP.DAT").c_str(), old_times, 0), 0);
  ASSERT_EQ(pc::DosOpen(t.m, "STAMP.DAT", 0, handle), 0);
  // Starts at 1 so that the 0 expected below must have been written by the call.
  uint16_t time = 1, date = 0;
  ASSERT_EQ(pc::DosGetFileTime(t.m, handle, time, date), 0);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(date, PackDate(1980, 1, 1));
  ASSERT_EQ(pc::DosClose(t.m, handle), 0);
  EXPECT_EQ(pc::DosGetFileTime(t.m, handle, time, date), err::kInvalidHandle);
}

// A file written straight on, as a receive writes it: Linux has every byte whenever the file
// is looked at (another handle, the file time), the whole of it at close with no disk space
// kept past its end, and the time set before the close stays. Once the handle seeks, its
// writes reach Linux at once. Writes through two handles land in the order they were made.
TEST(DosFiles, WrittenBytesAreOnTheDiskWheneverTheFileIsLookedAt) {
  test_support::TestPc t;
  uint16_t out = 0, in = 0, done = 0;
  ASSERT_EQ(pc::DosCreate(t.m, "RECV.BIN", 0, out), 0);
  // 65,613 bytes, more than a 16-bit count can pass in one call, so the file has to be written in
  // pieces.
  std::vector<uint8_t> data(32 * 2048 + 77);
  // The first term alone repeats every 256 bytes, which would make all the 2048-byte pieces alike.
  // Adding i / 251 makes neighbouring pieces differ, so a lost or swapped piece shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + i / 251);
  // A failed ASSERT leaves only this lambda, not the test. The pieces must be written in order,
  // because the handle's file pointer decides where each one lands.
  const auto write_piece = [&](size_t from, size_t count) {
    ASSERT_EQ(pc::DosWrite(t.m, out, data.data() + from, uint16_t(count), done), 0);
    EXPECT_EQ(done, count);
  };
  for (size_t i = 0; i < 16; ++i) write_piece(i * 2048, 2048);
  ASSERT_EQ(pc::DosOpen(t.m, "RECV.BIN", 0, in), 0);
  std::vector<uint8_t> back(60000);
  // Asks for 60,000 bytes but must get 32,768, exactly the 16 pieces written so far through the
  // other handle, which is still open.
  ASSERT_EQ(pc::DosRead(t.m, in, back.data(), uint16_t(back.size()), done), 0);
  ASSERT_EQ(done, 16 * 2048);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + done, data.begin()));
  ASSERT_EQ(pc::DosClose(t.m, in), 0);

  for (size_t i = 16; i < 32; ++i) write_piece(i * 2048, 2048);
  write_piece(32 * 2048, 77);
  uint16_t time = 0, date = 0;
  // Asking for the file time is what brings the bytes to the disk here. HostContent looks at the
  // Linux file directly, so it has to come after this call.
  ASSERT_EQ(pc::DosGetFileTime(t.m, out, time, date), 0);
  EXPECT_EQ(HostContent(t.dir, "RECV.BIN"), std::string(data.begin(), data.end()));
  // Set while the handle is still open, so that the checks after the close show whether closing
  // disturbs the time.
  ASSERT_EQ(pc::DosSetFileTime(t.m, out, PackTime(9, 30, 0), PackDate(1994, 6, 1)), 0);
  ASSERT_EQ(pc::DosClose(t.m, out), 0);
  EXPECT_EQ(HostContent(t.dir, "RECV.BIN"), std::string(data.begin(), data.end()));
  struct stat st {};
  ASSERT_EQ(stat((t.dir + "/RECV.BIN").c_str(), &st), 0);
  // st_blocks counts units of 512 bytes whatever the file system's block size. The margin allows
  // for rounding up to whole blocks, but not for a large reserve kept past the end.
  EXPECT_LT(uint64_t(st.st_blocks) * 512, data.size() + pc::kDosGatherBytes / 2);
  tm local{};
  localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year, 94);
  EXPECT_EQ(local.tm_hour, 9);
  EXPECT_EQ(local.tm_min, 30);

  // Records written in place: on the disk as each write returns.
  uint32_t position = 0;
  ASSERT_EQ(pc::DosOpen(t.m, "RECV.BIN", 2, out), 0);
  ASSERT_EQ(pc::DosSeek(t.m, out, 0, 10, position), 0);
  const uint8_t record[] = {'R', 'E', 'C'};
  ASSERT_EQ(pc::DosWrite(t.m, out, record, sizeof record, done), 0);
  EXPECT_EQ(HostContent(t.dir, "RECV.BIN").substr(10, 3), "REC");
  // Follows straight on from the first record: bytes 10 to 12 are followed by 13 to 15, and again
  // no close is needed before Linux sees them.
  ASSERT_EQ(pc::DosWrite(t.m, out, record, sizeof record, done), 0);
  EXPECT_EQ(HostContent(t.dir, "RECV.BIN").substr(10, 6), "RECREC");
  ASSERT_EQ(pc::DosClose(t.m, out), 0);

  // Two handles writing one file from its start: the later write wins, whichever is closed
  // first.
  uint16_t first = 0, second = 0;
  ASSERT_EQ(pc::DosCreate(t.m, "TWO.BIN", 0, first), 0);
  ASSERT_EQ(pc::DosOpen(t.m, "TWO.BIN", 1, second), 0);
  // Each handle has its own file pointer, and both stand at 0. AAAA and then BB over its start
  // gives BBAA. If the first handle held its bytes back until its close, which comes last, the
  // file would read AAAA.
  ASSERT_EQ(pc::DosWrite(t.m, first, reinterpret_cast<const uint8_t*>("AAAA"), 4, done), 0);
  ASSERT_EQ(pc::DosWrite(t.m, second, reinterpret_cast<const uint8_t*>("BB"), 2, done), 0);
  ASSERT_EQ(pc::DosClose(t.m, second), 0);
  ASSERT_EQ(pc::DosClose(t.m, first), 0);
  EXPECT_EQ(HostContent(t.dir, "TWO.BIN"), "BBAA");
}

TEST(DosFiles, AFullDiskWritesFewerBytes) {
  test_support::TestPc t;
  uint16_t handle = 0, done = 0;
  ASSERT_EQ(pc::DosCreate(t.m, "BIG.DAT", 0, handle), 0);
  // The file-size limit stands in for a full disk: Linux then writes up to the limit.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process. Ignored, it lets the write past the limit
  // return an error instead.
  const sighandler_t saved_signal = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. With the hard limit kept, the process may raise the soft one
  // again without special rights.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::vector<uint8_t> data(3000, 0x5A);
  const uint16_t first = pc::DosWrite(t.m, handle, data.data(), 3000, done);
  // Saved because the second write reuses the same count variable.
  const uint16_t first_done = done;
  const uint16_t second = pc::DosWrite(t.m, handle, data.data(), 100, done);
  // The limit holds for the whole process, so it and the signal action are put back before the
  // first check, which could otherwise end the test or write output under the limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_signal);
  EXPECT_EQ(first, 0);
  // As in DOS, a full disk is not an error code but a short count: 1000 of the 3000 bytes fit, and
  // the next write gets 0. A caller must compare the count with what it asked for.
  EXPECT_EQ(first_done, 1000);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(pc::DosClose(t.m, handle), 0);
}

}  // namespace
