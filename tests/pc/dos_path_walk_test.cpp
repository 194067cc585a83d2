// The path walk and the alias rule that the stand-in DOS and the demo host's served drives
// share, on their own: DOS names handed out for a directory's Linux names (and kept while the
// names are there), and DOS paths walked through a small tree of directories held in memory.
#include "pc/dos_path_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pc/dos_names.h"

namespace {

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < text.size()) {
    const size_t slash = std::min(text.find('/', at), text.size());
    parts.push_back(text.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

TEST(DosNameDirectory, EachNameGetsItsDosNameOrAnAlias) {
  struct Row {
    std::vector<std::string> host_names;  // in listing order
    std::vector<std::string> dos_names;
  };
  const Row rows[] = {
      {{"README.TXT", "readme", "x.c"}, {"README.TXT", "README", "X.C"}},
      {{"LongFileName.text"}, {"LONGFI~1.TEX"}},
      {{"Long File Name.text", "Long File Name2.text"}, {"LONGFI~1.TEX", "LONGFI~2.TEX"}},
      {{"archive.tar.gz", "my file.txt", ".profile", "a.b.c"},
       {"ARCHIV~1.GZ", "MYFILE~1.TXT", "PROFIL~1", "AB~1.C"}},
      // Two names that differ only in case: the first in listing order keeps the name.
      {{"A.TXT", "a.txt"}, {"A.TXT", "A~1.TXT"}},
      // An alias never takes a name that an 8.3 name holds, whatever the order.
      {{"LONGFI~1.TEX", "LongFileName.text"}, {"LONGFI~1.TEX", "LONGFI~2.TEX"}},
      // Nothing DOS can show: the alias is made of what is left.
      {{"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9"}, {"T~1.TXT", "_~1"}},
      {{"abcdefgh.txt", "abcdefghi.txt"}, {"ABCDEFGH.TXT", "ABCDEF~1.TXT"}},
  };
  for (const Row& row : rows) {
    pc::AliasMemory memory;
    EXPECT_EQ(pc::NameDirectory(memory, "/d", row.host_names), row.dos_names)
        << Joined(row.host_names, ", ");
  }
  // Ten and more aliases of one stem: the stem gives way to the number.
  std::vector<std::string> many;
  for (int i = 0; i < 11; ++i) many.push_back("Program Files " + std::to_string(i));
  pc::AliasMemory memory;
  const std::vector<std::string> names = pc::NameDirectory(memory, "/d", many);
  EXPECT_EQ(names[8], "PROGRA~9");
  EXPECT_EQ(names[9], "PROGR~10");
  EXPECT_EQ(names[10], "PROGR~11");
}

TEST(DosNameDirectory, AnAliasStaysWithItsNameWhileItIsThere) {
  pc::AliasMemory memory;
  EXPECT_EQ(pc::NameDirectory(memory, "/d", {"Long File Name.text", "Long File Name2.text"}),
            (std::vector<std::string>{"LONGFI~1.TEX", "LONGFI~2.TEX"}));
  // Another directory's aliases are its own.
  EXPECT_EQ(pc::NameDirectory(memory, "/e", {"Long File Name2.text"}),
            (std::vector<std::string>{"LONGFI~1.TEX"}));
  // The first goes: the second keeps ~2, and a newcomer takes the free ~1.
  EXPECT_EQ(pc::NameDirectory(memory, "/d", {"Long File Name2.text"}),
            (std::vector<std::string>{"LONGFI~2.TEX"}));
  EXPECT_EQ(pc::NameDirectory(memory, "/d", {"Long File Name2.text", "Long File Name3.text"}),
            (std::vector<std::string>{"LONGFI~2.TEX", "LONGFI~1.TEX"}));
  // A Linux name that is itself the DOS name an alias holds takes it; the aliased name gets
  // the lowest free alias instead.
  EXPECT_EQ(pc::NameDirectory(memory, "/d", {"LONGFI~2.TEX", "Long File Name2.text"}),
            (std::vector<std::string>{"LONGFI~2.TEX", "LONGFI~1.TEX"}));
  // A directory that needs no alias any more is forgotten.
  EXPECT_EQ(pc::NameDirectory(memory, "/d", {"SHORT.TXT"}),
            (std::vector<std::string>{"SHORT.TXT"}));
  EXPECT_EQ(memory.count("/d"), 0u);
  EXPECT_EQ(memory.count("/e"), 1u);
}

// Drive C: as a tree of Linux names; DOS names are given as the shared rule gives them.
// Drive D: is an empty root whose current directory is "Work".
class DosPathWalk : public ::testing::Test {
 protected:
  struct Name {
    std::string host_name;
    bool directory;
  };
  std::map<std::string, std::vector<Name>> tree = {
      {"", {{"Long Directory Name", true}, {"Sub", true}, {"readme.txt", false}}},
      {"Sub", {{"Deeper", true}, {"notes.txt", false}}},
      {"Sub/Deeper", {}},
      {"Long Directory Name", {}},
  };
  pc::AliasMemory memory;
  pc::HostNames c_current, d_current = {"Work"};

  pc::WalkedPath Walk(const std::string& path) {
    const pc::CurrentOf current_of = [this](char drive) -> const pc::HostNames* {
      if (drive == 'C') return &c_current;
      if (drive == 'D') return &d_current;
      return nullptr;
    };
    const pc::FindDirectory find = [this](char drive, const pc::HostNames& dir,
                                          const std::string& dos_name, std::string& host_name) {
      const auto listed = tree.find(Joined(dir, "/"));
      if (drive != 'C' || listed == tree.end()) return false;
      std::vector<std::string> host_names;
      for (const Name& n : listed->second) host_names.push_back(n.host_name);
      const std::vector<std::string> dos_names =
          pc::NameDirectory(memory, "/c/" + Joined(dir, "/"), host_names);
      for (size_t i = 0; i < dos_names.size(); ++i) {
        if (dos_names[i] == dos_name && listed->second[i].directory) {
          host_name = host_names[i];
          return true;
        }
      }
      return false;
    };
    return pc::WalkDosPath(path, 'C', current_of, find);
  }
};

TEST_F(DosPathWalk, ComponentsAreFoundByTheirDosNamesAndNeverLeaveTheRoot) {
  struct Row {
    std::string path;
    std::string current;  // C:'s current directory, "/"-separated
    bool found;
    char drive;
    std::string dir;  // "/"-separated
    std::string last;
  };
  const Row rows[] = {
      {"C:\\SUB\\DEEPER\\X.TXT", "", true, 'C', "Sub/Deeper", "X.TXT"},
      {"c:/sub/Deeper/x.txt", "", true, 'C', "Sub/Deeper", "x.txt"},  // case, slashes
      {"\\LONGDI~1\\NEW", "Sub", true, 'C', "Long Directory Name", "NEW"},
      {"C:\\SUB\\.\\DEEPER\\..\\DEEPER\\", "", true, 'C', "Sub/Deeper", ""},
      {"C:\\SUB\\DEEPER\\..", "", true, 'C', "Sub", ""},
      {"DEEPER", "Sub", true, 'C', "Sub", "DEEPER"},
      {"C:", "Sub/Deeper", true, 'C', "Sub/Deeper", ""},
      {"D:NEW", "", true, 'D', "Work", "NEW"},
      {"..\\..\\..\\README.TXT", "Sub/Deeper", true, 'C', "", "README.TXT"},  // .. stops
      {"C:\\..\\..\\ETC\\PASSWD", "", false, 'C', "", ""},  // at the root: no ETC there
      {"C:\\SUB\\..\\..", "", true, 'C', "", ""},
      {"C:\\README.TXT\\X", "", false, 'C', "", ""},  // a file is no directory
      {"C:\\MISSING\\X", "", false, 'C', "", ""},
      {"C:\\LONG DIRECTORY NAME\\X", "", false, 'C', "", ""},  // a Linux name, no DOS one
      {"C:\\BAD|DIR\\X", "", false, 'C', "", ""},
      {"C:\\A.B.C\\X", "", false, 'C', "", ""},
      {"Q:\\X", "", false, 'Q', "", ""},  // a drive that is not there
      {"1:\\X", "", false, 'C', "", ""},  // no drive letter at all
      {"C:\\" + std::string(124, 'A'), "", true, 'C', "", std::string(124, 'A')},
      {"C:\\" + std::string(125, 'A'), "", false, 'C', "", ""},  // longer than DOS allows
  };
  for (const Row& row : rows) {
    c_current = Split(row.current);
    const pc::WalkedPath w = Walk(row.path);
    SCOPED_TRACE(row.path.substr(0, 40) + " from \\" + row.current);
    EXPECT_EQ(w.found, row.found);
    EXPECT_EQ(w.drive, row.drive);
    if (!row.found) continue;
    EXPECT_EQ(Joined(w.dir, "/"), row.dir);
    EXPECT_EQ(w.last, row.last);
  }
}

TEST(DosPathText, DirectoriesShowTheirDosNamesAndGoneOnesTheirOwnUpperCased) {
  const pc::ShownName shown = [](const pc::HostNames& parent, const std::string& host_name,
                                 std::string& dos_name) {
    if (parent.empty() && host_name == "Long Directory Name") {
      dos_name = "LONGDI~1";
      return true;
    }
    return false;  // gone from under us
  };
  EXPECT_EQ(pc::DosDirectoryTextOf({}, shown), "");
  EXPECT_EQ(pc::DosDirectoryTextOf({"Long Directory Name", "gone"}, shown), "LONGDI~1\\GONE");
}

TEST(DosPathText, APathLiesInsideItsRootOnlyBelowAWholeComponent) {
  struct Row {
    const char* root;
    const char* real_path;
    bool inside;
  };
  const Row rows[] = {
      {"/srv/c", "/srv/c", true}, {"/srv/c", "/srv/c/sub/x", true}, {"/srv/c", "/srv/cd", false},
      {"/srv/c", "/srv", false},  {"/srv/c", "/etc/passwd", false}, {"/", "/etc/passwd", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pc::LiesInsideRoot(row.root, row.real_path), row.inside)
        << row.root << " holds " << row.real_path;
  }
  EXPECT_EQ(pc::PathBelowRoot("/srv/c", {"Sub", "x.txt"}), "/srv/c/Sub/x.txt");
  EXPECT_EQ(pc::PathBelowRoot("/", {"etc"}), "/etc");
  EXPECT_EQ(pc::PathBelowRoot("/srv/c", {}), "/srv/c");
}

}  // namespace
