// The commands on this machine's files, in the test's drive directory: Dir, Type, Mkdir,
// cHdir, driVe, deL and Ren, with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filemgr/commands.h"
#include "filemgr/fm_lines.h"
#include "fm_fixture.h"

namespace {

using filemgr_test::DosDate;
using filemgr_test::DosTime;
using filemgr_test::FmFixture;

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(LocalCommands, DirListsWhatThePathAsIsMatches) {
  FmFixture f;
  f.MakeFile("C:\\A.TXT", std::string(1234, 'a'), DosDate(1991, 3, 5), DosTime(14, 7));
  f.MakeFile("C:\\B.DAT", "b");
  f.MakeDirectory("C:\\SUB");

  f.Type("rc:\\*.*\r");
  filemgr::DirCommand(f.p, "Dir", 0);
  std::vector<std::string> lines = f.Lines();
  ASSERT_EQ(lines.size(), 4u) << f.Output();
  EXPECT_EQ(lines[0], "Directory of: rc:\\*.*");
  EXPECT_TRUE(Contains(lines, "A        TXT     1234     3-05-91   2:07p")) << f.Output();
  EXPECT_TRUE(Contains(lines, "B        DAT        1")) << f.Output();
  EXPECT_TRUE(Contains(lines, "SUB           <DIR>")) << f.Output();
  EXPECT_EQ(f.p.fm.FmColumn, 9);

  // The local search gets the path as typed: the root alone matches nothing.
  f.Type("\\\r");
  filemgr::DirCommand(f.p, "Dir", 0);
  lines = f.Lines();
  EXPECT_EQ(lines.back(), "Directory of: \\");
  EXPECT_EQ(lines.size(), 5u);

  f.Type("*.TXT\r");
  filemgr::DirCommand(f.p, "Dir", 0);
  lines = f.Lines();
  EXPECT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines.back().substr(0, 12), "A        TXT");

  f.Type("XC:\\*.*\r");
  filemgr::DirCommand(f.p, "Dir", 0);
  EXPECT_EQ(f.Lines().back(), "Invalid NAME entered");
  EXPECT_FALSE(f.KeysLeft());
}

TEST(LocalCommands, TypeShowsTheWholeFile) {
  FmFixture f;
  f.MakeFile("C:\\NOTE.TXT", "first\r\nsec\x1Aond\r\n" + std::string(300, 'x'));
  f.Type("RC:\\NOTE.TXT\r");
  filemgr::TypeCommand(f.p, "Type", 0);
  const std::vector<std::string> lines = f.Lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(Contains(lines, "first"));
  EXPECT_TRUE(Contains(lines, "second"));  // 1Ah is not shown and does not stop the typing
  EXPECT_EQ(lines.back(), std::string(300 % 63, 'x'));

  f.Type("RC:\\NONE.TXT\r");
  filemgr::TypeCommand(f.p, "Type", 0);
  EXPECT_EQ(f.Lines().back(), "(REMOTE) File not Found");
  EXPECT_EQ(f.p.fm.EntryFailed, 1);
}

TEST(LocalCommands, MkdirChdirAndDriveMoveThisMachine) {
  FmFixture f;
  f.Type("RC:\\WORK\r");
  filemgr::MkdirCommand(f.p, "Mkdir", 0);
  EXPECT_TRUE(pc::DosChangeDirectory(f.t.m, "C:\\WORK") == 0);
  ASSERT_EQ(pc::DosChangeDirectory(f.t.m, "C:\\"), 0);
  f.Type("RC:\\WORK\r");
  filemgr::MkdirCommand(f.p, "Mkdir", 0);
  EXPECT_EQ(f.Lines().back(), "Invalid NAME entered");

  filemgr::RefreshLocalLine(f.p);
  EXPECT_EQ(test_support::ScreenRow(f.t.m, 6).substr(10, 8), "*LC:\\   ");
  f.Type("lc:\\work\r");
  filemgr::ChdirCommand(f.p, "cHdir", 0);
  EXPECT_EQ(test_support::ScreenRow(f.t.m, 6).substr(10, 10), "*LC:\\WORK ");
  EXPECT_EQ(test_support::AttrAt(f.t.m, 6, 16), 0x30);
  f.Type("RC:\\NOWHERE\r");
  filemgr::ChdirCommand(f.p, "cHdir", 0);
  EXPECT_EQ(f.Lines().back(), "Directory NOT found");
  f.Type("\x1b");
  filemgr::ChdirCommand(f.p, "cHdir", 0);
  EXPECT_EQ(f.Lines().back(), "Directory NOT found");
  EXPECT_EQ(test_support::ScreenRow(f.t.m, 6).substr(10, 10), "*LC:\\WORK ");

  // driVe: a side letter is needed, and a drive from A on.
  f.Type("Q1:\r");
  filemgr::DriveCommand(f.p, "driVe", 0);
  EXPECT_EQ(f.Lines().back(), "Neither Host NOR Local selected");
  f.Type("R@:\r");
  filemgr::DriveCommand(f.p, "driVe", 0);
  EXPECT_EQ(f.Lines().back(), "Drive NOT found");
  f.Type("X:\r");  // no such drive: the current drive stays
  filemgr::DriveCommand(f.p, "driVe", 0);
  EXPECT_EQ(pc::DosGetDrive(f.t.m), 2);
  EXPECT_EQ(f.p.fm.CurrentSide, 'R');
  EXPECT_EQ(test_support::ScreenRow(f.t.m, 6).substr(10, 10), "*LC:\\WORK ");
  EXPECT_FALSE(f.KeysLeft());
}

TEST(LocalCommands, DeleteTakesEveryMatchAndRefusesDirectories) {
  FmFixture f;
  f.MakeFile("C:\\A.TMP", "a");
  f.MakeFile("C:\\B.TMP", "b");
  f.MakeFile("C:\\KEEP.TXT", "k");
  f.Type("RC:\\*.TMP\r");
  filemgr::DeleteCommand(f.p, "deL", 0);
  EXPECT_FALSE(f.Exists("C:\\A.TMP"));
  EXPECT_FALSE(f.Exists("C:\\B.TMP"));
  EXPECT_TRUE(f.Exists("C:\\KEEP.TXT"));

  f.MakeDirectory("C:\\SUB");
  f.Type("RC:\\SUB\r");
  filemgr::DeleteCommand(f.p, "deL", 0);
  EXPECT_EQ(f.Lines().back(), "Invalid NAME entered");
  EXPECT_EQ(pc::DosChangeDirectory(f.t.m, "C:\\SUB"), 0);

  // An Esc waiting when the first file comes up: nothing is deleted. (Keys reach this PC
  // only while the program waits, so the Esc is in the BIOS buffer before the command.)
  f.Type("RC:\\*.TXT\r\x1b");
  f.Settle();
  filemgr::DeleteCommand(f.p, "deL", 0);
  EXPECT_TRUE(f.Exists("C:\\KEEP.TXT"));
  EXPECT_EQ(f.p.fm.FmCancel, 1);
}

TEST(LocalCommands, RenameDerivesEachNewName) {
  FmFixture f;
  f.MakeFile("C:\\ONE.TXT", "1");
  f.MakeFile("C:\\TWO.TXT", "2");
  f.Type("RC:\\*.TXT\rRC:\\*.BAK\r");
  filemgr::RenameCommand(f.p, "Ren", 0);
  EXPECT_EQ(f.Contents("C:\\ONE.BAK"), "1");
  EXPECT_EQ(f.Contents("C:\\TWO.BAK"), "2");
  EXPECT_FALSE(f.Exists("C:\\ONE.TXT"));

  // L and R are different sides to Ren.
  f.Type("RC:\\ONE.BAK\rLC:\\UNO.BAK\r");
  filemgr::RenameCommand(f.p, "Ren", 0);
  EXPECT_EQ(f.Lines().back(), "    To: Invalid NAME entered");
  EXPECT_TRUE(f.Exists("C:\\ONE.BAK"));

  // A name that is taken already fails.
  f.Type("RC:\\ONE.BAK\rRC:\\TWO.BAK\r");
  filemgr::RenameCommand(f.p, "Ren", 0);
  EXPECT_EQ(f.Lines().back(), "    To: Invalid NAME entered");
  EXPECT_EQ(f.Contents("C:\\TWO.BAK"), "2");
  EXPECT_FALSE(f.KeysLeft());
}

}  // namespace
