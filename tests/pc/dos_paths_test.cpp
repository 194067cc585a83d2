// DOS paths on Linux directories: case, separators, . and .., the root bound, short aliases,
// links, drives and the current directories.
#include <gtest/gtest.h>

#include <string>

#include "dos_fixture.h"
#include "pc/machine.h"
#include "support/test_machine.h"

namespace {

using dos_test::MakeDir;
using dos_test::MakeFile;

// Drive C: with names of every kind, and an empty drive D:.
class DosPaths : public ::testing::Test {
 protected:
  DosPaths()
      : t([this](pc::Options& o) { o.drives.emplace_back('D', d.path); }),
        c_root(dos_test::RealPath(t.dir)),
        d_root(dos_test::RealPath(d.path)) {
    MakeFile(t.dir, "Readme.txt", "read me");
    MakeFile(t.dir, "Sub/Deeper/file.dat");
    MakeFile(t.dir, "LongFileName.text");
    MakeFile(t.dir, "Longfile-two.text");
    MakeFile(t.dir, ".hidden");
    MakeFile(t.dir, "A.TXT");
    MakeFile(t.dir, "a.txt");
    MakeFile(t.dir, "my file.txt");
    MakeFile(t.dir, "archive.tar.gz");
    MakeDir(t.dir, "Long Directory Name");
    std::filesystem::create_directory_symlink("/etc", std::filesystem::path(t.dir) / "out");
    std::filesystem::create_directory_symlink("Sub", std::filesystem::path(t.dir) / "inside");
    std::filesystem::create_symlink("../../etc/passwd",
                                    std::filesystem::path(t.dir) / "Sub/passwd");
  }

  // The Linux path below C: (or D: when the text starts with "D|") that a DOS path names;
  // nullptr: the path must not resolve.
  void Expect(const char* dos_path, const char* relative) {
    std::string expected;
    if (relative != nullptr) {
      const std::string r = relative;
      expected = r.rfind("D|", 0) == 0 ? d_root + (r.size() > 2 ? "/" + r.substr(2) : "")
                                       : c_root + (r.empty() ? "" : "/" + r);
    }
    EXPECT_EQ(pc::HostPathOf(t.m, dos_path), expected) << "DOS path " << dos_path;
  }

  dos_test::TempDir d;
  test_support::TestPc t;
  std::string c_root, d_root;
};

TEST_F(DosPaths, ResolveFromTheRoot) {
  Expect("C:\\README.TXT", "Readme.txt");
  Expect("c:/readme.txt", "Readme.txt");
  Expect("README.TXT", "Readme.txt");
  Expect("\\Sub\\deeper\\FILE.DAT", "Sub/Deeper/file.dat");
  Expect("C:\\SUB\\.\\DEEPER\\..\\DEEPER\\FILE.DAT", "Sub/Deeper/file.dat");
  Expect("C:\\", "");
  Expect("C:", "");
  Expect("C:\\SUB\\", "Sub");
  Expect("C:\\SUB\\DEEPER\\..", "Sub");
  // New names land as DOS makes them: upper case, parts cut to 8 and 3.
  Expect("C:\\new.txt", "NEW.TXT");
  Expect("c:\\sub\\new.txt", "Sub/NEW.TXT");
  Expect("C:\\LongFileName.text", "LONGFILE.TEX");
  Expect("D:\\X.TXT", "D|X.TXT");
  Expect("d:", "D|");
}

TEST_F(DosPaths, DotDotStopsAtTheRoot) {
  Expect("C:\\..\\README.TXT", "Readme.txt");
  Expect("C:\\SUB\\..\\..\\..\\README.TXT", "Readme.txt");
  Expect("..\\..", "");
  Expect("D:\\..\\..\\X", "D|X");
}

TEST_F(DosPaths, NamesThatDoNotFitEightThreeHaveStableAliases) {
  Expect("C:\\LONGFI~1.TEX", "LongFileName.text");
  Expect("C:\\longfi~2.tex", "Longfile-two.text");
  Expect("C:\\HIDDEN~1", ".hidden");
  Expect("C:\\A.TXT", "A.TXT");  // two names differing in case: the first keeps it
  Expect("C:\\A~1.TXT", "a.txt");
  Expect("C:\\MYFILE~1.TXT", "my file.txt");
  Expect("C:\\ARCHIV~1.GZ", "archive.tar.gz");
  Expect("C:\\LONGDI~1\\NEW", "Long Directory Name/NEW");
}

TEST_F(DosPaths, LinksStayInsideTheDrive) {
  Expect("C:\\INSIDE\\DEEPER\\FILE.DAT", "inside/Deeper/file.dat");
  Expect("C:\\OUT\\PASSWD", nullptr);
  Expect("C:\\OUT", "OUT");  // not there: a new name
  Expect("C:\\SUB\\PASSWD", "Sub/PASSWD");
  uint16_t handle = 0;
  EXPECT_EQ(pc::DosOpen(t.m, "C:\\SUB\\PASSWD", 0, handle), pc::dos_error::kFileNotFound);
  // A link out of the drive under a DOS name is not there, and nothing writes through it.
  MakeFile(d.path, "outside.txt", "keep");
  std::filesystem::create_symlink(d_root + "/outside.txt",
                                  std::filesystem::path(t.dir) / "LINK.TXT");
  EXPECT_EQ(pc::DosCreate(t.m, "C:\\LINK.TXT", 0, handle), pc::dos_error::kAccessDenied);
  EXPECT_EQ(pc::DosOpen(t.m, "C:\\LINK.TXT", 2, handle), pc::dos_error::kFileNotFound);
  EXPECT_EQ(pc::DosMakeDirectory(t.m, "C:\\LINK.TXT"), pc::dos_error::kAccessDenied);
  EXPECT_EQ(pc::DosRename(t.m, "C:\\README.TXT", "C:\\LINK.TXT"), pc::dos_error::kAccessDenied);
  EXPECT_EQ(dos_test::HostContent(d.path, "outside.txt"), "keep");

  // A current directory that becomes a link out of the drive is left, not followed.
  dos_test::MakeDir(t.dir, "Here");
  ASSERT_EQ(pc::DosChangeDirectory(t.m, "C:\\HERE"), 0);
  std::filesystem::remove(std::filesystem::path(t.dir) / "Here");
  std::filesystem::create_directory_symlink(d_root, std::filesystem::path(t.dir) / "Here");
  Expect("OUTSIDE.TXT", nullptr);
  EXPECT_EQ(pc::DosOpen(t.m, "OUTSIDE.TXT", 0, handle), pc::dos_error::kPathNotFound);
  Expect("C:\\README.TXT", "Readme.txt");
}

TEST_F(DosPaths, RefusesWhatDosRefuses) {
  Expect("C:\\MISSING\\NEW.TXT", nullptr);
  Expect("C:\\README.TXT\\X", nullptr);
  Expect("C:\\BAD|NAME.TXT", nullptr);
  Expect("C:\\A.B.C", nullptr);
  Expect("C:\\*.TXT", nullptr);
  Expect("C:\\.TXT", nullptr);
  Expect("Q:\\README.TXT", nullptr);
  Expect("1:\\README.TXT", nullptr);
  Expect(nullptr, nullptr);
  const std::string too_long = "C:\\" + std::string(125, 'A');
  Expect(too_long.c_str(), nullptr);
  const std::string long_enough = "C:\\" + std::string(124, 'A');
  Expect(long_enough.c_str(), "AAAAAAAA");
}

TEST_F(DosPaths, CurrentDirectoriesPerDrive) {
  using dos_test::CurrentDirectory;
  struct Step {
    const char* path;
    uint16_t error;
    const char* c_after;
  };
  const Step steps[] = {
      {"C:\\SUB", 0, "SUB"},
      {"DEEPER", 0, "SUB\\DEEPER"},
      {"..", 0, "SUB"},
      {"..\\..\\..", 0, ""},
      {"c:/long directory name", pc::dos_error::kPathNotFound, ""},
      {"C:\\LONGDI~1", 0, "LONGDI~1"},
      {"\\SUB\\DEEPER\\", 0, "SUB\\DEEPER"},
      {"C:\\NOWHERE", pc::dos_error::kPathNotFound, "SUB\\DEEPER"},
      {"C:\\README.TXT", pc::dos_error::kPathNotFound, "SUB\\DEEPER"},
      {"Q:\\", pc::dos_error::kPathNotFound, "SUB\\DEEPER"},
      {"D:\\", 0, "SUB\\DEEPER"},  // another drive's directory: C: keeps its own
  };
  for (const Step& s : steps) {
    EXPECT_EQ(pc::DosChangeDirectory(t.m, s.path), s.error) << s.path;
    EXPECT_EQ(CurrentDirectory(t.m), s.c_after) << "after " << s.path;
  }
  // Relative names start in the drive's current directory.
  Expect("FILE.DAT", "Sub/Deeper/file.dat");
  Expect("..\\..\\README.TXT", "Readme.txt");
  Expect("\\README.TXT", "Readme.txt");
  Expect("D:NEW", "D|NEW");

  EXPECT_EQ(pc::DosGetDrive(t.m), 2);
  EXPECT_GE(pc::DosSelectDrive(t.m, 3), 5);
  EXPECT_EQ(pc::DosGetDrive(t.m), 3);
  EXPECT_EQ(pc::DosSelectDrive(t.m, 7), 5);  // H: is not there: D: stays current
  EXPECT_EQ(pc::DosGetDrive(t.m), 3);
  EXPECT_EQ(CurrentDirectory(t.m), "");
  EXPECT_EQ(CurrentDirectory(t.m, 3), "SUB\\DEEPER");  // 3 = C:
  EXPECT_EQ(CurrentDirectory(t.m, 8), "error 15");
  Expect("README.TXT", "D|README.TXT");
}

TEST_F(DosPaths, CurrentDirectoryNeverGrowsPastDosLength) {
  // 7 levels of 8-character names are 62 characters; an eighth would not fit in 64 bytes.
  std::string path = "C:";
  for (int level = 0; level < 7; ++level) {
    path += "\\DIRECT_" + std::to_string(level);
    ASSERT_EQ(pc::DosMakeDirectory(t.m, path.c_str()), 0) << path;
  }
  ASSERT_EQ(pc::DosChangeDirectory(t.m, path.c_str()), 0);
  EXPECT_EQ(dos_test::CurrentDirectory(t.m).size(), 62u);
  EXPECT_EQ(pc::DosMakeDirectory(t.m, "TOODEEP"), pc::dos_error::kPathNotFound);
  MakeDir(c_root, "DIRECT_0/DIRECT_1/DIRECT_2/DIRECT_3/DIRECT_4/DIRECT_5/DIRECT_6/X2345678");
  EXPECT_EQ(pc::DosChangeDirectory(t.m, "X2345678"), pc::dos_error::kPathNotFound);
  EXPECT_EQ(dos_test::CurrentDirectory(t.m).size(), 62u);
}

}  // namespace
