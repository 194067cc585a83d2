// Find first and find next through the transfer area: wildcards with DOS's 8.3 rules,
// attributes, the DOS layout of the found entry, and searches that go on while files change.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "dos_fixture.h"
#include "pc/machine.h"
#include "support/test_machine.h"

namespace {

using dos_test::MakeDir;
using dos_test::MakeFile;
namespace err = pc::dos_error;

using Dta = std::array<uint8_t, 43>;

// The name starts at 1Eh and is read up to its NUL. The 43 bytes of the area leave exactly 13 for
// it: 8 characters, the dot, 3 more and the NUL.
std::string NameIn(const Dta& dta) {
  return reinterpret_cast<const char*>(dta.data() + 0x1E);
}

// Every name a search hands out, comma-separated, or "error N" when find first fails.
std::string FindAll(pc::Machine& m, const char* path, uint16_t attributes) {
  // The machine goes on pointing at this local area after the return, so a caller sets its own
  // area before it searches again.
  Dta dta{};
  pc::DosSetDta(m, dta.data());
  const uint16_t error = pc::DosFindFirst(m, path, attributes);
  if (error != 0) return "error " + std::to_string(error);
  std::string names = NameIn(dta);
  // The guard caps the list at 100 further names, so a search that never ends fails the comparison
  // instead of hanging the test.
  for (int guard = 0; guard < 100 && pc::DosFindNext(m) == 0; ++guard) names += "," + NameIn(dta);
  return names;
}

class DosFind : public ::testing::Test {
 protected:
  // The PC is a member, so it exists before these files are made, and the searches must read the
  // directories as they are now. Making Sub/inner.txt also makes Sub.
  DosFind() {
    MakeFile(t.dir, "Readme.txt");
    MakeFile(t.dir, "NOTES.TXT");
    MakeFile(t.dir, "DATA");
    MakeFile(t.dir, ".hidden");
    MakeFile(t.dir, "LongFileName.text");
    MakeFile(t.dir, "Sub/inner.txt");
    MakeDir(t.dir, "Sub/Nested");
  }
  test_support::TestPc t;
};

TEST_F(DosFind, WildcardsAndAttributes) {
  struct Row {
    const char* path;
    uint16_t attributes;
    const char* names;
  };
  // 37h asks for read-only, hidden, system, directory and archive entries together; 08h asks for a
  // volume label. Error 3 means that the directory part does not resolve, error 18 that it does
  // but nothing in it matches. HIDDEN~1 stands before DATA because the order is that of the Linux
  // names, where ".hidden" comes first.
  const Row rows[] = {
      {"*.*", 0x00, "DATA,LONGFI~1.TEX,NOTES.TXT,README.TXT"},
      {"*.*", 0x10, "DATA,LONGFI~1.TEX,NOTES.TXT,README.TXT,SUB"},
      {"*.*", 0x37, "HIDDEN~1,DATA,LONGFI~1.TEX,NOTES.TXT,README.TXT,SUB"},
      {"C:\\*.TXT", 0x10, "NOTES.TXT,README.TXT"},
      {"*", 0x10, "DATA,SUB"},  // no extension given: only names without one
      {"?????.TXT", 0x00, "NOTES.TXT"},
      {"R*.*", 0x00, "README.TXT"},
      {"*E.T*", 0x00,
       "LONGFI~1.TEX,NOTES.TXT,README.TXT"},  // after *, the rest of its field is ignored
      {"readme.txt", 0x00, "README.TXT"},
      {"LONGFI~1.*", 0x00, "LONGFI~1.TEX"},
      {"SUB", 0x00, "error 18"},  // a directory only when asked for
      {"SUB", 0x10, "SUB"},
      {"SUB\\*.*", 0x10, ".,..,NESTED,INNER.TXT"},  // in the order of the Linux names
      {"sub/*.*", 0x00, "INNER.TXT"},
      {"SUB\\NESTED\\*.*", 0x10, ".,.."},
      {"SUB\\NESTED\\*.*", 0x00, "error 18"},
      {"*.XYZ", 0x37, "error 18"},
      {"*.*", 0x08, "error 18"},  // no volume label
      {"C:\\", 0x37, "error 18"},
      {"NOPE\\*.*", 0x37, "error 3"},
      {"Q:\\*.*", 0x37, "error 3"},
      {"BAD|.*", 0x37, "error 3"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FindAll(t.m, r.path, r.attributes), r.names)
        << r.path << " attributes " << r.attributes;
  }
}

TEST_F(DosFind, FoundEntryInDosLayout) {
  uint16_t handle = 0, done = 0;
  const std::string data(1234, 'x');
  ASSERT_EQ(pc::DosCreate(t.m, "SIZED.DAT", 0, handle), 0);
  ASSERT_EQ(pc::DosWrite(t.m, handle, reinterpret_cast<const uint8_t*>(data.data()), 1234, done),
            0);
  // DOS packs the time as hours, minutes and two-second units, and the date as years since 1980,
  // month and day. 14:07:00 becomes 70E0h and 5 March 1991 becomes 1665h.
  const uint16_t time = (14 << 11) | (7 << 5), date = ((1991 - 1980) << 9) | (3 << 5) | 5;
  ASSERT_EQ(pc::DosSetFileTime(t.m, handle, time, date), 0);
  ASSERT_EQ(pc::DosClose(t.m, handle), 0);
  // Taking away write permission is what gives NOTES.TXT the read-only bit, the 01h in the 21h
  // expected below.
  chmod((t.dir + "/NOTES.TXT").c_str(), 0444);

  Dta dta;
  // The filler is not zero, so a byte that the search leaves unwritten shows up, above all in the
  // padding behind the name.
  dta.fill(0xEE);
  pc::DosSetDta(t.m, dta.data());
  ASSERT_EQ(pc::DosFindFirst(t.m, "SIZED.DAT", 0), 0);
  EXPECT_EQ(dta[0x15], 0x20);  // archive
  EXPECT_EQ(dta[0x16] | (dta[0x17] << 8), time);
  EXPECT_EQ(dta[0x18] | (dta[0x19] << 8), date);
  // The size is stored low byte first: 1234 is 4D2h, so the bytes are D2 04 00 00.
  EXPECT_EQ(dta[0x1A] | (dta[0x1B] << 8) | (dta[0x1C] << 16) | (dta[0x1D] << 24), 1234);
  // All 13 bytes are compared, because a string comparison would stop at the first NUL and miss
  // what lies behind the nine characters.
  EXPECT_EQ(std::memcmp(dta.data() + 0x1E, "SIZED.DAT\0\0\0\0", 13), 0);
  EXPECT_EQ(pc::DosFindNext(t.m), err::kNoMoreFiles);
  // Asking again after the end must give the same error; a finished search does not start over.
  EXPECT_EQ(pc::DosFindNext(t.m), err::kNoMoreFiles);

  MakeFile(t.dir, "Sub/seven.dat", "1234567");
  struct Row {
    const char* path;
    uint16_t attributes;
    uint8_t found;
    uint32_t size_bytes;
  };
  // The found attribute is the entry's own, not the one asked for: HIDDEN~1 gives 22h, archive
  // plus hidden. A read-only file is found even with attributes 0, and a directory reports size 0.
  for (const Row& r : {Row{"NOTES.TXT", 0, 0x21, 0}, Row{"HIDDEN~1", 0x02, 0x22, 0},
                       Row{"SUB", 0x10, 0x10, 0}, Row{"SUB\\SEVEN.DAT", 0, 0x20, 7}}) {
    Dta own{};
    pc::DosSetDta(t.m, own.data());
    ASSERT_EQ(pc::DosFindFirst(t.m, r.path, r.attributes), 0) << r.path;
    EXPECT_EQ(own[0x15], r.found) << r.path;
    EXPECT_EQ(uint32_t(own[0x1A] | (own[0x1B] << 8)), r.size_bytes) << r.path;
  }
}

TEST_F(DosFind, TheDefaultAreaIsInThePsp) {
  // A null area puts the default one back, at 80h in the program segment prefix. The command tail
  // starts at the same place, so a search overwrites it.
  pc::DosSetDta(t.m, nullptr);
  ASSERT_EQ(pc::DosFindFirst(t.m, "NOTES.TXT", 0), 0);
  const uint16_t psp = pc::DosGetPsp(t.m);
  std::string name;
  // The name's offset counts from the start of the area: 80h + 1Eh = 9Eh.
  for (uint16_t at = 0x80 + 0x1E; pc::Peek(t.m, psp, at) != 0; ++at) {
    name += char(pc::Peek(t.m, psp, at));
  }
  EXPECT_EQ(name, "NOTES.TXT");
}

// Each search belongs to the area that was set at its find first, so switching areas is all it
// takes to switch searches.
TEST_F(DosFind, InterleavedSearchesKeepTheirPlaces) {
  Dta a{}, b{};
  pc::DosSetDta(t.m, a.data());
  ASSERT_EQ(pc::DosFindFirst(t.m, "*.*", 0), 0);
  pc::DosSetDta(t.m, b.data());
  ASSERT_EQ(pc::DosFindFirst(t.m, "SUB\\*.*", 0x10), 0);
  std::string from_a = NameIn(a), from_b = NameIn(b);
  // Both lists have four names and the first of each is already read. Three turns add the rest,
  // and the fourth checks that a finished search adds nothing.
  for (int turn = 0; turn < 4; ++turn) {
    pc::DosSetDta(t.m, a.data());
    if (pc::DosFindNext(t.m) == 0) from_a += "," + NameIn(a);
    pc::DosSetDta(t.m, b.data());
    if (pc::DosFindNext(t.m) == 0) from_b += "," + NameIn(b);
  }
  EXPECT_EQ(from_a, "DATA,LONGFI~1.TEX,NOTES.TXT,README.TXT");
  EXPECT_EQ(from_b, ".,..,NESTED,INNER.TXT");
}

TEST_F(DosFind, AbandonedSearchesAreRecycled) {
  // More searches than slots, none finished: the oldest one loses its place, nothing grows.
  std::array<Dta, 17> areas{};
  // Seventeen searches start, and the last one takes the place of the one in areas[0].
  for (Dta& area : areas) {
    pc::DosSetDta(t.m, area.data());
    ASSERT_EQ(pc::DosFindFirst(t.m, "*.*", 0), 0);
  }
  pc::DosSetDta(t.m, areas[0].data());
  // A search that lost its place ends with the same error as one that ran out of names.
  EXPECT_EQ(pc::DosFindNext(t.m), err::kNoMoreFiles);
  pc::DosSetDta(t.m, areas[16].data());
  EXPECT_EQ(pc::DosFindNext(t.m), 0);
  // The newest search stands at DATA after its find first, so its next name is the second in the
  // list.
  EXPECT_EQ(NameIn(areas[16]), "LONGFI~1.TEX");
}

TEST_F(DosFind, DeletingWhileListingKeepsTheAliases) {
  // What a "delete *.TEX" does: every name found is deleted before the next is asked for.
  MakeFile(t.dir, "LongFileName2.text");
  MakeFile(t.dir, "LongFileName3.text");
  Dta dta{};
  pc::DosSetDta(t.m, dta.data());
  std::string deleted;
  // The aliases must not be dealt out anew between steps. If LongFileName2.text moved up to ~1
  // once the first file was gone, deleting LONGFI~2.TEX would hit the wrong file.
  for (uint16_t error = pc::DosFindFirst(t.m, "*.TEX", 0); error == 0;
       error = pc::DosFindNext(t.m)) {
    EXPECT_EQ(pc::DosDelete(t.m, NameIn(dta).c_str()), 0) << NameIn(dta);
    deleted += NameIn(dta) + " ";
  }
  EXPECT_EQ(deleted, "LONGFI~1.TEX LONGFI~2.TEX LONGFI~3.TEX ");
  EXPECT_EQ(FindAll(t.m, "*.TEX", 0), "error 18");
  // A name handed out before keeps naming its file when the ones before it go.
  MakeFile(t.dir, "Alpha-long-name.txt");
  MakeFile(t.dir, "Alpha-long-other.txt");
  // This listing is what hands out both aliases, so it must come before the delete.
  ASSERT_EQ(FindAll(t.m, "ALPHA-~*.TXT", 0), "ALPHA-~1.TXT,ALPHA-~2.TXT");
  ASSERT_EQ(pc::DosDelete(t.m, "ALPHA-~1.TXT"), 0);
  EXPECT_EQ(pc::HostPathOf(t.m, "ALPHA-~2.TXT"),
            dos_test::RealPath(t.dir) + "/Alpha-long-other.txt");
}

TEST(DosParse, FileNamesIntoElevenCharacters) {
  test_support::TestPc t;
  struct Row {
    const char* text;
    char fill;  // what the 11 characters hold before the parse
    const char* eleven;
    uint8_t al;
    size_t consumed;
  };
  // AL is 1 when the pattern has wildcards and FFh when the drive is not there, though the name is
  // still parsed. A * fills the rest of its field with question marks. The count includes leading
  // blanks and the drive: "  c:FOO.C" takes 2 + 2 + 5 = 9.
  const Row rows[] = {
      {"readme.txt", ' ', "README  TXT", 0, 10},
      {"*.BAK", '?', "????????BAK", 1, 5},
      {"ONE", '?', "ONE     ???", 0, 3},  // a part not given stays as it was
      {"FOO.", '?', "FOO        ", 0, 4},
      {".TXT", '?', "????????TXT", 0, 4},
      {"", '?', "???????????", 0, 0},
      {"  c:FOO.C", ' ', "FOO     C  ", 0, 9},
      {"q:FOO", ' ', "FOO        ", 0xFF, 5},
      {"LongFileName.Text", ' ', "LONGFILETEX", 0, 17},
      {"A*B.T?T", ' ', "A???????T?T", 1, 7},
      {"FOO BAR", ' ', "FOO        ", 0, 3},
      {"DIR\\FILE", ' ', "DIR        ", 0, 3},
  };
  for (const Row& r : rows) {
    // The eleven characters carry no NUL, so the string below is built with an explicit length.
    uint8_t name11[11];
    std::memset(name11, r.fill, sizeof name11);
    const char* end = nullptr;
    EXPECT_EQ(pc::DosParseFileName(t.m, r.text, name11, &end), r.al) << r.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name11), 11), r.eleven) << r.text;
    // The end pointer points into the text itself, so its distance from the start is the number of
    // characters consumed.
    EXPECT_EQ(size_t(end - r.text), r.consumed) << r.text;
  }
}

}  // namespace
