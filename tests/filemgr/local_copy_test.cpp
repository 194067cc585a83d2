// Copy within this machine: wildcards, each form of target, the copies byte for byte and
// stamped with their sources' date and time, and a file copied onto itself left whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filemgr/commands.h"
#include "fm_fixture.h"

namespace {

using filemgr_test::DosDate;
using filemgr_test::DosTime;
using filemgr_test::FmFixture;
using filemgr_test::Repeated;

struct LocalCopyFixture : FmFixture {
  const std::string a = Repeated(5000, 1), b = Repeated(2048, 2), c = "short\x1A tail";
  LocalCopyFixture() {
    MakeDirectory("C:\\DATA");
    MakeDirectory("C:\\BACKUP");
    MakeFile("C:\\DATA\\A.TXT", a, DosDate(1991, 3, 5), DosTime(14, 7));
    MakeFile("C:\\DATA\\B.TXT", b, DosDate(2001, 1, 2), DosTime(0, 5));
    MakeFile("C:\\DATA\\C.DOC", c, DosDate(1989, 7, 4), DosTime(23, 58));
  }
  void Copy(const std::string& from, const std::string& to) {
    Type(from + "\r" + to + "\r");
    filemgr::CopyCommand(p, "Copy", 0);
    EXPECT_FALSE(KeysLeft());
  }
};

TEST(LocalCopy, IntoADirectoryKeepsNamesBytesAndStamps) {
  LocalCopyFixture f;
  f.Copy("RC:\\DATA\\*.TXT", "RC:\\BACKUP\\");
  EXPECT_EQ(f.Contents("C:\\BACKUP\\A.TXT"), f.a);
  EXPECT_EQ(f.Contents("C:\\BACKUP\\B.TXT"), f.b);
  EXPECT_FALSE(f.Exists("C:\\BACKUP\\C.DOC"));
  EXPECT_EQ(f.Stamp("C:\\BACKUP\\A.TXT"), f.Stamp("C:\\DATA\\A.TXT"));
  EXPECT_EQ(f.Stamp("C:\\BACKUP\\B.TXT"), std::make_pair(DosDate(2001, 1, 2), DosTime(0, 5)));
  // The copy line of each file replaces the one before; no progress, no end line.
  const std::string last = f.Lines().back();
  EXPECT_TRUE(last == "Copying from A.TXT to A.TXT" || last == "Copying from B.TXT to B.TXT")
      << last;
}

TEST(LocalCopy, ExtensionPatternAndSingleName) {
  LocalCopyFixture f;
  f.Copy("rc:\\data\\*.*", "RC:\\BACKUP\\*.BAK");
  EXPECT_EQ(f.Contents("C:\\BACKUP\\A.BAK"), f.a);
  EXPECT_EQ(f.Contents("C:\\BACKUP\\B.BAK"), f.b);
  EXPECT_EQ(f.Contents("C:\\BACKUP\\C.BAK"), f.c);
  EXPECT_EQ(f.Stamp("C:\\BACKUP\\C.BAK"), std::make_pair(DosDate(1989, 7, 4), DosTime(23, 58)));

  // Every copy named ONE, each replacing the one before: what is left is one of them.
  f.Copy("RC:\\DATA\\*.TXT", "RC:\\BACKUP\\ONE");
  const std::string one = f.Contents("C:\\BACKUP\\ONE");
  EXPECT_TRUE(one == f.a || one == f.b);
  EXPECT_FALSE(f.Exists("C:\\BACKUP\\ONE.TXT"));
}

TEST(LocalCopy, RelativeNamesAndTheCurrentDirectory) {
  LocalCopyFixture f;
  ASSERT_EQ(pc::DosChangeDirectory(f.t.m, "C:\\DATA"), 0);
  f.Copy("C.DOC", "..\\BACKUP\\");
  EXPECT_EQ(f.Contents("C:\\BACKUP\\C.DOC"), f.c);
}

TEST(LocalCopy, AFileIsNeverCopiedOntoItself) {
  LocalCopyFixture f;
  f.Copy("RC:\\DATA\\A.TXT", "RC:\\DATA\\");
  EXPECT_EQ(f.Contents("C:\\DATA\\A.TXT"), f.a);
  EXPECT_EQ(f.Lines().back(), "Cannot copy a file onto itself");
  ASSERT_EQ(pc::DosChangeDirectory(f.t.m, "C:\\DATA"), 0);
  f.Copy("RC:*.TXT", "RC:\\DATA\\..\\DATA\\*.TXT");
  EXPECT_EQ(f.Contents("C:\\DATA\\A.TXT"), f.a);
  EXPECT_EQ(f.Contents("C:\\DATA\\B.TXT"), f.b);
}

TEST(LocalCopy, ErrorsAndRefusedNames) {
  LocalCopyFixture f;
  f.Copy("RC:\\DATA\\A.TXT", "RC:\\NOWHERE\\");
  EXPECT_EQ(f.Lines().back(), "(REMOTE) Path not Found");
  f.Copy("XC:\\DATA\\A.TXT", "RC:\\BACKUP\\");
  EXPECT_EQ(f.Lines().back(), "Invalid NAME entered");
  f.Type("RC:\\DATA\\A.TXT\r\x1b");
  filemgr::CopyCommand(f.p, "Copy", 0);
  EXPECT_EQ(f.Lines().back(), "    To: Invalid NAME entered");
  EXPECT_FALSE(f.Exists("C:\\BACKUP\\A.TXT"));
}

// Esc during a copy on this machine ends it after the blocks already moved: the line says how
// many, and the partial copy keeps the time it was written. Each check of the keyboard between
// blocks takes one key, so the Esc behind two other keys is seen after two blocks. (The names
// are short, so that every key fits the BIOS buffer before the command runs.)
TEST(LocalCopy, AnEscapedCopySaysHowMuchWentAndKeepsNoStamp) {
  LocalCopyFixture f;
  f.MakeDirectory("C:\\DATA\\O");
  ASSERT_EQ(pc::DosChangeDirectory(f.t.m, "C:\\DATA"), 0);
  f.Type("A.TXT\rO\\\rxx\x1b");
  f.Settle();
  filemgr::CopyCommand(f.p, "Copy", 0);
  EXPECT_FALSE(f.KeysLeft());
  EXPECT_EQ(f.Contents("C:\\DATA\\O\\A.TXT"), f.a.substr(0, 4096));
  EXPECT_NE(f.Stamp("C:\\DATA\\O\\A.TXT"), f.Stamp("C:\\DATA\\A.TXT"));
  const std::vector<std::string> lines = f.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Copying from A.TXT to A.TXT");
  EXPECT_EQ(lines.back(), "Cancelled: 4096 bytes copied");
}

}  // namespace
