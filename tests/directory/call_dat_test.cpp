// Call.Dat: whole files after adds, deletes and the reuse of freed records, compared byte for
// byte with records written out by hand; damaged files and their repair; where the file is
// opened.
#include "directory/call_dat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bad_disk.h"
#include "call_dat_bytes.h"
#include "support/test_machine.h"

namespace {

using namespace directory_test;

// A PC of its own with one directory file on it, so a test can act through the DirectoryFile and
// then compare the raw bytes on the disk. The bytes and what f remembers, such as current_record,
// are checked separately. EditName has to come before an insertion, since InsertEntryBefore writes
// what f.edit holds.
struct FileFixture {
  test_support::TestPc t;
  directory::DirectoryFile f;

  // DOS creates its files under their upper-case names.
  std::string Path() const { return t.dir + "/CALL.DAT"; }
  Bytes File() const { return ReadFile(Path()); }
  bool Open() { return directory::OpenDirectory(t.m, f, "C:\\"); }
  // Sets up the entry that the next insertion writes. The fresh DialEntry wipes what an earlier
  // call left, so a short name keeps no tail of a longer one. The copy is cut at the field size
  // and adds no terminating zero, so a name that fills the field has none.
  void EditName(const char* name) {
    f.edit = directory::DialEntry{};
    std::memcpy(f.edit.name.data(), name, std::min(std::strlen(name), f.edit.name.size()));
    std::strncpy(f.edit.area_code.data(), "212", f.edit.area_code.size());
    std::strncpy(f.edit.number.data(), "5550100", f.edit.number.size());
  }
  // Record numbers in list order. The buffer stops the listing at 32, far above what the tests
  // here put in. The braces pick the vector's constructor from two pointers, because a pointer
  // does not convert to uint16_t.
  std::vector<uint16_t> List() {
    uint16_t records[32];
    const int n = directory::ListEntries(t.m, f, records, 32);
    return {records, records + n};
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const uint16_t n : List()) {
      directory::Record r{};
      (void)directory::ReadRecord(t.m, f, n, r);
      // The name follows the two link words of 2 bytes each. It may fill its 25 bytes without a
      // terminating zero, so the length comes from FieldLength and not from strlen.
      const char* name = reinterpret_cast<const char*>(r.data() + 4);
      names.emplace_back(name, size_t(directory::FieldLength(name, 25)));
    }
    return names;
  }
  // The entries met stepping with NextEntry from the first one, at most 40 steps.
  std::vector<uint16_t> Steps() {
    std::vector<uint16_t> met;
    // The limit ends the walk if the steps go round a damaged cycle; the test then fails on the
    // comparison instead of hanging.
    for (bool more = directory::FirstEntry(t.m, f); more && met.size() < 40;
         more = directory::NextEntry(t.m, f)) {
      met.push_back(f.current_record);
    }
    return met;
  }
};

// Uses the same area code and number as EditName, so an entry added through the fixture can be
// compared with these bytes.
EntryBytes Named(const char* name) {
  return {name, 0, "212", "5550100"};
}

// The steps share one fixture and run in order: what one leaves, the next starts from, so no row
// can be moved or dropped alone. Record 0 heads the ring of entries and record 1 the ring of free
// records; the expected links are written next first, then prev. After ALPHA goes into record 4,
// record 0 has next 4 and prev 3, and following next gives 4, 2, 3 and then 0 again.
TEST(CallDat, AddsDeletesAndReusesRecordsExactlyAsLaidOut) {
  const EntryBytes preset = Preset(), demo = DemoHost(), alpha = Named("ALPHA"),
                   beta = Named("BETA"), gamma = Named("GAMMA");
  struct Step {
    const char* what;
    std::function<void(FileFixture&)> act;
    Bytes want;
    // Expected current_record after the step; 0 is the header, where no entry is current.
    uint16_t current;
  };
  const Step steps[] = {
      {"a new file holds the two headers, the support board and the demo host",
       [](FileFixture& x) { ASSERT_TRUE(x.Open()); }, NewDirectory(), 2},
      {"an entry added before the first one becomes the first",
       [](FileFixture& x) {
         x.EditName("ALPHA");
         ASSERT_TRUE(directory::InsertEntryBefore(x.t.m, x.f));
       },
       Cat({Live(4, 3, 2, 0, 2), Dead(1, 1), Entry(3, 4, preset), Entry(0, 2, demo),
            Entry(2, 0, alpha)}),
       4},
      {"an entry added while the current record is 0 goes to the end",
       [](FileFixture& x) {
         // The header closes the ring, so inserting before it puts the entry after the last one:
         // BETA in record 5 gets next 0 and prev 3.
         directory::ReadCurrent(x.t.m, x.f, 0);
         x.EditName("BETA");
         ASSERT_TRUE(directory::InsertEntryBefore(x.t.m, x.f));
       },
       Cat({Live(4, 5, 2, 0, 2), Dead(1, 1), Entry(3, 4, preset), Entry(5, 2, demo),
            Entry(2, 0, alpha), Entry(0, 3, beta)}),
       5},
      {"a deleted entry goes onto the free list and the next one becomes current",
       [](FileFixture& x) {
         // In the deleted record only the links change. Its name and settings stay in the file,
         // which is why the expected bytes still show the preset in record 2.
         directory::ReadCurrent(x.t.m, x.f, 2);
         directory::DeleteEntry(x.t.m, x.f);
       },
       Cat({Live(4, 5, 2, 0, 2), Dead(2, 2), Entry(1, 1, preset), Entry(5, 4, demo),
            Entry(3, 0, alpha), Entry(0, 3, beta)}),
       3},
      {"deleting the last entry puts it at the front of the free list; current is 0",
       [](FileFixture& x) {
         // The record freed last goes in front: the dead header's next becomes 5, 5 leads to 2 and
         // 2 back to 1. The next insertion therefore takes 5 before 2.
         directory::ReadCurrent(x.t.m, x.f, 5);
         directory::DeleteEntry(x.t.m, x.f);
       },
       Cat({Live(4, 3, 2, 0, 2), Dead(5, 2), Entry(1, 5, preset), Entry(0, 4, demo),
            Entry(3, 0, alpha), Entry(2, 1, beta)}),
       0},
      {"a new entry takes the first free record and the file does not grow",
       [](FileFixture& x) {
         // The current record is still 0 from the deletion, so GAMMA goes to the end without
         // another ReadCurrent. It overwrites BETA in record 5 and leaves record 2 alone on the
         // free list, both its links naming record 1.
         x.EditName("GAMMA");
         ASSERT_TRUE(directory::InsertEntryBefore(x.t.m, x.f));
       },
       Cat({Live(4, 5, 2, 0, 2), Dead(2, 2), Entry(1, 1, preset), Entry(5, 4, demo),
            Entry(3, 0, alpha), Entry(0, 3, gamma)}),
       5},
      {"the view words go into record 0 only",
       [](FileFixture& x) {
         // Three different values, so a top, row and highlighted record that changed places would
         // show.
         directory::WriteView(x.t.m, x.f, {3, 1, 4});
       },
       Cat({Live(4, 5, 3, 1, 4), Dead(2, 2), Entry(1, 1, preset), Entry(5, 4, demo),
            Entry(3, 0, alpha), Entry(0, 3, gamma)}),
       5},
  };
  FileFixture x;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(x);
    const Bytes got = x.File();
    EXPECT_EQ(got, step.want) << FirstDifference(got, step.want);
    EXPECT_EQ(x.f.current_record, step.current);
  }
  // Closing first makes the opening below run its checks on a list that has been through adds,
  // deletes and reuse.
  directory::CloseDirectory(x.t.m, x.f);
  // Opened again, the same file is taken as it is.
  ASSERT_TRUE(x.Open());
  // The order comes from the links and not from the record numbers: 0 leads to 4, 4 to 3 and 3 to
  // 5, while record 2 is free.
  EXPECT_EQ(x.List(), (std::vector<uint16_t>{4, 3, 5}));
  EXPECT_EQ(x.File(), steps[std::size(steps) - 1].want);
}

TEST(CallDat, DeletingEveryEntryBringsTheSupportBoardBackInTheRecordFreedLast) {
  FileFixture x;
  ASSERT_TRUE(x.Open());
  directory::DeleteEntry(x.t.m, x.f);  // the support board
  EXPECT_EQ(x.f.current_record, 3);
  directory::DeleteEntry(x.t.m, x.f);  // the demo host
  // An empty list is a header whose two links name itself, 0 and 0. Record 3 was freed after 2 and
  // so stands first on the free list, where AddPresetEntry then finds it.
  const Bytes emptied =
      Cat({Live(0, 0, 2, 0, 2), Dead(3, 2), Entry(1, 3, Preset()), Entry(2, 1, DemoHost())});
  EXPECT_EQ(x.File(), emptied) << FirstDifference(x.File(), emptied);
  EXPECT_EQ(x.f.current_record, 0);
  EXPECT_FALSE(directory::FirstEntry(x.t.m, x.f));
  ASSERT_TRUE(directory::AddPresetEntry(x.t.m, x.f));
  // The user took the demo host out: only the support board comes back, and the file does
  // not grow.
  const Bytes refilled =
      Cat({Live(3, 3, 2, 0, 2), Dead(2, 2), Entry(1, 1, Preset()), Entry(0, 0, Preset())});
  EXPECT_EQ(x.File(), refilled) << FirstDifference(x.File(), refilled);
  EXPECT_EQ(x.f.current_record, 3);
  directory::CloseDirectory(x.t.m, x.f);
  // The view words still name record 2, which is free now. Opening leaves them as they are, so the
  // bytes must match here too.
  ASSERT_TRUE(x.Open());
  EXPECT_EQ(x.List(), std::vector<uint16_t>{3});
  EXPECT_EQ(x.File(), refilled) << "an emptied directory is no new one";
}

// Three entries 2, 3, 4 in that order, and whatever a row damages in them.
Bytes SoundFile(std::function<void(Bytes&)> damage = nullptr) {
  Bytes file = Cat({Live(2, 4, 2, 0, 2), Dead(1, 1), Entry(3, 0, Named("TWO")),
                    Entry(4, 2, Named("THREE")), Entry(0, 3, Named("FOUR"))});
  if (damage) damage(file);
  return file;
}

// Stores the word low byte first. Offset 0 is a record's next and offset 2 its prev. The record
// has to lie within the file, as the index is not checked.
void SetWord(Bytes& file, size_t record, size_t offset, uint16_t value) {
  file[record * 80 + offset] = uint8_t(value & 0xFF);
  file[record * 80 + offset + 1] = uint8_t(value >> 8);
}

// Every record with its links blanked: what a repair must leave as it was.
Bytes WithoutLinks(Bytes file) {
  // Records 0 and 1 are blanked like the others, but the view words in record 0 stay and are
  // compared. The bound keeps the fill inside the vector when fewer than four bytes are left.
  for (size_t at = 0; at + 4 <= file.size(); at += 80) std::fill_n(file.begin() + long(at), 4, 0);
  return file;
}

// Entries can be reached from both ends. With record 3's next set to 99, going forward finds 2 and
// 3, and the header's prev finds 4, whose prev is 3: together 2, 3, 4. List, Steps and LinkProblem
// then look at the result in three ways, as a listing, by stepping, and in the raw links.
TEST(CallDat, DamagedListsInUseKeepEveryEntryThatCanBeReached) {
  struct Row {
    const char* what;
    Bytes file;
    std::vector<uint16_t> entries;
    size_t records_after;  // whole records in the file after opening
  };
  // One row loses an entry that a link still names: with the header's next set to 3 the list is 3
  // and 4, although record 3's prev is 2. The file keeps its five records all the same.
  const Row rows[] = {
      {"a sound file", SoundFile(), {2, 3, 4}, 5},
      {"a next past the end of the file: the rest is found from the header's prev",
       SoundFile([](Bytes& b) { SetWord(b, 3, 0, 99); }),
       {2, 3, 4},
       5},
      {"a prev past the end of the file",
       SoundFile([](Bytes& b) { SetWord(b, 4, 2, 99); }),
       {2, 3, 4},
       5},
      {"a prev that names another entry",
       SoundFile([](Bytes& b) { SetWord(b, 3, 2, 4); }),
       {2, 3, 4},
       5},
      {"a cycle back to the first entry",
       SoundFile([](Bytes& b) { SetWord(b, 4, 0, 2); }),
       {2, 3, 4},
       5},
      {"a cycle that never comes back to the header",
       SoundFile([](Bytes& b) { SetWord(b, 3, 0, 2); }),
       {2, 3, 4},
       5},
      {"a link to the dead header", SoundFile([](Bytes& b) { SetWord(b, 2, 0, 1); }), {2, 3, 4}, 5},
      {"a header that leads past the end: the entries are found from its prev",
       SoundFile([](Bytes& b) { SetWord(b, 0, 0, 99); }),
       {2, 3, 4},
       5},
      {"a header whose first entry does not point back: the list starts there",
       SoundFile([](Bytes& b) { SetWord(b, 0, 0, 3); }),
       {3, 4},
       5},
      {"a header that leads nowhere either way: the preset entry in a free record",
       SoundFile([](Bytes& b) {
         SetWord(b, 0, 0, 99);
         SetWord(b, 0, 2, 99);
       }),
       {2},
       5},
      {"a partial record at the end is no entry",
       SoundFile([](Bytes& b) { b.insert(b.end(), 30, 0x5A); }),
       {2, 3, 4},
       5},
      {"a file too short for its headers starts again as a new one", Bytes(50, 0x5A), {2, 3}, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FileFixture x;
    WriteFile(x.Path(), row.file);
    ASSERT_TRUE(x.Open());
    EXPECT_EQ(x.List(), row.entries);
    EXPECT_EQ(x.Steps(), row.entries);
    // The division drops a partial record, so 30 bytes after five records still count as 5 whether
    // or not opening cuts them off.
    EXPECT_EQ(x.File().size() / 80, row.records_after);
    EXPECT_EQ(LinkProblem(x.File()), "");
  }
}

// Entries 2, 3, 4 in use and records 5, 6 free, and whatever a row damages in them.
Bytes WithFreeRecords(std::function<void(Bytes&)> damage = nullptr) {
  // The free ring runs 1, 5, 6 and back to 1. The free records carry names so that a repair that
  // touched their contents would show.
  Bytes file = Cat({Live(2, 4, 2, 0, 2), Dead(5, 6), Entry(3, 0, Named("TWO")),
                    Entry(4, 2, Named("THREE")), Entry(0, 3, Named("FOUR")),
                    Entry(6, 1, Named("FREE FIVE")), Entry(1, 5, Named("FREE SIX"))});
  if (damage) damage(file);
  return file;
}

TEST(CallDat, ADamagedFreeListIsRebuiltWhenOpenedAndLosesNoEntry) {
  struct Row {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const Row rows[] = {
      {"a sound file", nullptr},
      {"a dead header that points at an entry in use", [](Bytes& b) { SetWord(b, 1, 0, 3); }},
      {"a cycle in the free list", [](Bytes& b) { SetWord(b, 6, 0, 5); }},
      {"a free link past the end of the file", [](Bytes& b) { SetWord(b, 5, 0, 99); }},
      {"a record on both lists", [](Bytes& b) { SetWord(b, 6, 0, 4); }},
      {"a dead header whose prev leads past the end", [](Bytes& b) { SetWord(b, 1, 2, 99); }},
      {"a free record on neither list", [](Bytes& b) { SetWord(b, 5, 0, 1); }},
      {"a prev in the list in use that names a free record", [](Bytes& b) { SetWord(b, 3, 2, 6); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FileFixture x;
    const Bytes damaged = WithFreeRecords(row.damage);
    WriteFile(x.Path(), damaged);
    ASSERT_TRUE(x.Open());
    EXPECT_EQ(x.List(), (std::vector<uint16_t>{2, 3, 4}));
    const Bytes repaired = x.File();
    EXPECT_EQ(LinkProblem(repaired), "");
    EXPECT_EQ(WithoutLinks(repaired), WithoutLinks(damaged))
        << "only links change: " << FirstDifference(WithoutLinks(repaired), WithoutLinks(damaged));
    if (!row.damage) {
      EXPECT_EQ(repaired, damaged) << "a sound file is not written";
    }

    // The first entry deleted and a new one added in its place, then one more for each free
    // record, at the end of the list.
    ASSERT_TRUE(directory::FirstEntry(x.t.m, x.f));
    // Deleting record 2 makes 3 current, so NEW goes in before THREE and is first in the list.
    // Records 2, 5 and 6 are then free for three additions, and the file must stay at 7 records,
    // 560 bytes; a repair that lost a free record would make the last addition grow it.
    directory::DeleteEntry(x.t.m, x.f);
    x.EditName("NEW");
    ASSERT_TRUE(directory::InsertEntryBefore(x.t.m, x.f));
    for (const char* name : {"ADDED ONE", "ADDED TWO"}) {
      directory::ReadCurrent(x.t.m, x.f, 0);
      x.EditName(name);
      ASSERT_TRUE(directory::InsertEntryBefore(x.t.m, x.f));
    }
    EXPECT_EQ(x.File().size(), damaged.size())
        << "the free records are taken before the file grows";
    EXPECT_EQ(LinkProblem(x.File()), "");
    directory::CloseDirectory(x.t.m, x.f);
    ASSERT_TRUE(x.Open());
    EXPECT_EQ(x.Names(),
              (std::vector<std::string>{"NEW", "THREE", "FOUR", "ADDED ONE", "ADDED TWO"}));
  }
}

// A word of a record changed in the open file, past the checks of the opening.
void SetWordInOpenFile(FileFixture& x, uint16_t record, int offset, uint16_t value) {
  directory::Record r{};
  // A failed ASSERT leaves only this helper, and the calling test goes on. Reading the whole
  // record first keeps its other bytes when it is written back.
  ASSERT_EQ(directory::ReadRecord(x.t.m, x.f, record, r), 80);
  directory::SetRecordWord(r, offset, value);
  directory::WriteRecord(x.t.m, x.f, record, r);
}

// Opening would repair the damage, so it is done afterwards and AllocateRecord has to notice it
// alone. The file has records 0 to 5, so growing gives number 6. A list that cannot be followed is
// left as it is, and the dead header still reads 99 or 5. When record 5 is taken, its next, 1,
// moves to the dead header, which makes the list empty.
TEST(CallDat, NewRecordsComeFromTheFreeListOnlyWhenItCanBeFollowed) {
  struct Row {
    const char* what;
    std::function<void(FileFixture&)> damage;
    uint16_t allocated;
    uint16_t dead_next_after;
  };
  // Record 5 is free in every row; the rows damage the free list around it once the file is
  // open.
  const Row rows[] = {
      {"a sound free list gives its first record", nullptr, 5, 1},
      {"a dead header that leads past the end: the file grows",
       [](FileFixture& x) { SetWordInOpenFile(x, 1, 0, 99); }, 6, 99},
      {"a first free record whose prev is not the dead header: the file grows",
       [](FileFixture& x) { SetWordInOpenFile(x, 5, 2, 3); }, 6, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FileFixture x;
    Bytes file = Cat({SoundFile(), Entry(1, 1, Named("FREE"))});
    // SoundFile has an empty free list, so both links of the dead header are turned to the added
    // record 5.
    SetWord(file, 1, 0, 5);
    SetWord(file, 1, 2, 5);
    WriteFile(x.Path(), file);
    ASSERT_TRUE(x.Open());
    if (row.damage) row.damage(x);
    EXPECT_EQ(directory::AllocateRecord(x.t.m, x.f), row.allocated);
    directory::Record dead{};
    ASSERT_EQ(directory::ReadRecord(x.t.m, x.f, 1, dead), 80);
    EXPECT_EQ(directory::RecordNext(dead), row.dead_next_after);
  }
}

TEST(CallDat, OpensInTheStartDirectoryAndPutsTheCurrentDirectoryBack) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "Call.Dat cannot be opened or created" : "Call.Dat is created");
    FileFixture x;
    std::filesystem::create_directory(x.t.dir + "/WORK");
    // A directory under the file's own name makes both opening and creating fail.
    if (blocked) std::filesystem::create_directory(x.Path());
    ASSERT_EQ(pc::DosChangeDirectory(x.t.m, "\\WORK"), 0);
    EXPECT_EQ(x.Open(), !blocked);
    EXPECT_EQ(x.f.open, blocked ? 0 : 1);
    char current[68] = {};
    ASSERT_EQ(pc::DosGetCurrentDirectory(x.t.m, 0, current), 0);
    EXPECT_STREQ(current, "WORK");
    // Both spellings are looked for, since the host's file system may tell upper and lower case
    // apart.
    EXPECT_FALSE(std::filesystem::exists(x.t.dir + "/WORK/Call.Dat"));
    EXPECT_FALSE(std::filesystem::exists(x.t.dir + "/WORK/CALL.DAT"));
    if (!blocked) {
      EXPECT_EQ(x.File(), NewDirectory());
    }
  }
}

TEST(CallDat, AnEntryThatDoesNotFitOnTheDiskLeavesTheFileAsItWas) {
  for (const uint64_t room : {0, 30}) {
    SCOPED_TRACE(room == 0 ? "not a byte more" : "room for part of a record");
    FileFixture x;
    ASSERT_TRUE(x.Open());
    {
      // The new file is 4 records, 320 bytes. A limit of 320 refuses the first added byte, while
      // 350 lets 30 bytes of record 4 through, and those must not remain either. The limit ends
      // with this block.
      FullDisk full(4 * 80 + room);
      ASSERT_TRUE(full.active());
      x.EditName("ALPHA");
      EXPECT_FALSE(directory::InsertEntryBefore(x.t.m, x.f));
      EXPECT_EQ(x.File(), NewDirectory()) << FirstDifference(x.File(), NewDirectory());
      EXPECT_EQ(x.f.current_record, 2);
      // What the file holds can still be changed in place.
      directory::WriteView(x.t.m, x.f, {3, 1, 3});
      // The view lies in record 0, within the bytes that the file already has, so writing it needs
      // no room.
      EXPECT_EQ(directory::ReadView(x.t.m, x.f).highlighted_record, 3);
    }
    // With room again the entry goes in where it would have gone.
    ASSERT_TRUE(directory::InsertEntryBefore(x.t.m, x.f));
    // Record 4 is the number that the failed try would have used, so that try left no record
    // behind.
    EXPECT_EQ(x.f.current_record, 4);
    EXPECT_EQ(x.List(), (std::vector<uint16_t>{4, 2, 3}));
  }
}

}  // namespace
