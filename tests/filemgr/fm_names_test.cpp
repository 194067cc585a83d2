// File-manager names: the side-and-drive notation, the 8.3 patterns of the listings, the
// names derived for copies and renames, the test for plain host names, and telling whether
// two local paths are one file.
#include "filemgr/fm_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fm_fixture.h"

namespace {

using filemgr_test::FmFixture;

// A missing side letter comes from the side argument and a missing drive from the last two
// arguments, 'C' for side R and 'E' for side H. So "\DOS" with side H becomes "HE:\DOS", while
// "D:X" lacks just the side and becomes "RD:X".
TEST(FileSpec, NormaliseSpecPutsSideAndDriveInFront) {
  struct Row {
    const char* typed;
    uint8_t side;
    const char* expected;
    bool valid;
  };
  const Row rows[] = {
      {"\\TEMP", 'R', "RC:\\TEMP", true},
      {"D:X", 'R', "RD:X", true},
      {"HA:\\", 'R', "HA:\\", true},
      {"H:", 'R', "RH:", true},  // a drive H on the current side, not the host
      {"  foo.txt", 'R', "RC:FOO.TXT", true},
      {"lc:\\data\\*.txt", 'H', "LC:\\DATA\\*.TXT", true},
      {"\\DOS", 'H', "HE:\\DOS", true},  // the host's drive for side H
      {"", 'R', "RC:", true},
      {"XC:\\A", 'R', "XC:\\A", false},
      {"1C:FOO", 'R', "1C:FOO", false},
  };
  for (const Row& row : rows) {
    // The spec is rewritten in place, so the buffer needs room for the prefix as well as the typed
    // text.
    char text[filemgr::kSpecBytes] = {};
    std::strcpy(text, row.typed);
    const bool valid = filemgr::NormaliseSpecWith(text, sizeof text, row.side, 'C', 'E');
    // The text is compared for refused specs too: a bad side or drive character leaves it as
    // typed, with no prefix added.
    EXPECT_EQ(std::string(text), row.expected) << row.typed;
    EXPECT_EQ(valid, row.valid) << row.typed;
  }
}

// The longest typed spec, kSpecChars characters, must still take the three-character prefix "RC:"
// without losing its tail. The eight '#' bytes beyond kSpecBytes act as a guard that shows any
// overrun.
TEST(FileSpec, NormaliseSpecNeverWritesPastItsBuffer) {
  char text[filemgr::kSpecBytes + 8];
  std::memset(text, '#', sizeof text);
  // This has to follow the '#' fill, which would otherwise wipe out the name and its terminator.
  std::memset(text, 'A', filemgr::kSpecChars);
  text[filemgr::kSpecChars] = '\0';
  EXPECT_TRUE(filemgr::NormaliseSpecWith(text, filemgr::kSpecBytes, 'R', 'C', 'C'));
  EXPECT_EQ(std::string(text, 3), "RC:");
  EXPECT_EQ(std::strlen(text), size_t(filemgr::kSpecChars + 3));
  for (size_t i = filemgr::kSpecBytes; i < sizeof text; ++i) EXPECT_EQ(text[i], '#');
}

TEST(FileSpec, PatternsFollowTheDosParser) {
  FmFixture f;
  struct Row {
    const char* component;
    const char* pattern;  // after NormalisePattern
    const char* name;     // PatternToName of it
  };
  const Row rows[] = {
      {"", "???????????", "????????.???"},
      {"*", "???????????", "????????.???"},
      {"*.*", "???????????", "????????.???"},
      {"DOS", "DOS        ", "DOS"},  // no extension means no extension
      {"README.TXT", "README  TXT", "README.TXT"},
      {"*.BAK", "????????BAK", "????????.BAK"},
      {"A*.T?T", "A???????T?T", "A???????.T?T"},
      {"VERYLONGNAME.TEXT", "VERYLONGTEX", "VERYLONG.TEX"},
  };
  for (const Row& row : rows) {
    // There is no terminator in these 11 bytes, hence the explicit length in the comparison below.
    // The name buffer's 13 bytes hold 8 + dot + 3 and a NUL.
    char pattern[11];
    filemgr::NormalisePattern(f.p, row.component, pattern);
    EXPECT_EQ(std::string(pattern, 11), row.pattern) << row.component;
    char name[13];
    filemgr::PatternToName(pattern, name);
    EXPECT_EQ(std::string(name), row.name) << row.component;
  }
}

TEST(FileSpec, DeriveNameKeepsTheSourceWhereThePatternAsks) {
  FmFixture f;
  struct Row {
    const char* source;
    const char* target_component;
    const char* derived;
  };
  const Row rows[] = {
      {"REPORT.TXT", "", "REPORT.TXT"},  // a directory ending in "\" keeps every name
      {"REPORT.TXT", "*.BAK", "REPORT.BAK"},
      {"REPORT.TXT", "NEW", "NEW"},
      {"REPORT.TXT", "NEW.*", "NEW.TXT"},
      {"A.TXT", "B.TXT", "B.TXT"},
      {"README", "*.OLD", "README.OLD"},
      {"LONGNAME.C", "????X", "LONGX"},  // a name without "." has no extension
      {"LONGNAME.C", "????X.*", "LONGX.C"},
  };
  for (const Row& row : rows) {
    char pattern[11];
    filemgr::NormalisePattern(f.p, row.target_component, pattern);
    char derived[13];
    filemgr::DeriveName(f.p, row.source, pattern, derived);
    EXPECT_EQ(std::string(derived), row.derived) << row.source << " to " << row.target_component;
  }
}

// A plain name has one to eight characters, then optionally a dot with one to three more.
// Separators, colons, spaces and control characters rule it out, as does a dot with nothing after
// it.
TEST(FileSpec, PlainFileNamesOnly) {
  struct Row {
    const char* name;
    bool plain;
  };
  const Row rows[] = {
      {"README.TXT", true},   {"A", true},       {"12345678.123", true},
      {"$$TEMP.DAT", true},   {"..", false},     {".", false},
      {"..\\EVIL", false},    {"C:EVIL", false}, {"DIR\\FILE", false},
      {"A/B", false},         {"", false},       {"BAD\x01.TXT", false},
      {"TOOLONGNAME", false}, {"A.TEXT", false}, {"A.", false},
      {"A.B.C", false},       {"A B", false},
  };
  for (const Row& row : rows) EXPECT_EQ(filemgr::IsPlainFileName(row.name), row.plain) << row.name;
}

TEST(FileSpec, SameLocalFileSeesThroughRelativeAndDottedPaths) {
  FmFixture f;
  f.MakeDirectory("C:\\DATA");
  // "C:A.TXT" has no leading backslash, so it resolves against this current directory; the rows
  // that use that form depend on it.
  ASSERT_EQ(pc::DosChangeDirectory(f.t.m, "C:\\DATA"), 0);
  struct Row {
    const char* a;
    const char* b;
    bool same;
  };
  // None of these files is created, so the answer has to come from the paths alone. Names are cut
  // to 8.3 before comparing, case is ignored, and ".." at the root stays there.
  const Row rows[] = {
      {"C:\\DATA\\A.TXT", "C:\\DATA\\A.TXT", true},
      {"C:A.TXT", "C:\\DATA\\A.TXT", true},
      {"C:\\DATA\\..\\DATA\\.\\a.txt", "C:A.TXT", true},
      {"C:\\DATA\\LONGNAMEX.TEXT", "C:\\DATA\\LONGNAME.TEX", true},
      {"C:\\..\\..\\A.TXT", "C:\\A.TXT", true},
      {"C:\\A.TXT", "C:A.TXT", false},
      {"C:\\DATA\\A.TXT", "C:\\DATA\\A.BAK", false},
      {"C:\\DATA\\A.TXT", "D:\\DATA\\A.TXT", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(filemgr::SameLocalFile(f.p, row.a, row.b), row.same) << row.a << " / " << row.b;
  }
}

}  // namespace
