// The demo host's file service on temporary directories: listings with aliases and
// attributes, files created, written, stamped and read back, the DOS error codes, current
// directories, host copies, and paths that try to leave a drive's root. Requests are built by
// the remote's own builders, and one test runs the whole exchange over the link.
#include "host/file_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_link_fixture.h"
#include "filemgr/file_link.h"
#include "filemgr/payload_codings.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using filemgr::FileRequest;

// One 23-byte directory entry of a find reply, unpacked. Entries fills it; the entry that ends a
// listing has the same shape, with a nonzero status in place of a file.
struct Found {
  uint8_t status = 0, attributes = 0;
  uint16_t time = 0, date = 0;
  uint32_t size = 0;
  std::string name;
};

// DOS date word: years since 1980 from bit 9, month from bit 5, day in the low five bits. 5 March
// 1991 gives 11 << 9 | 3 << 5 | 5 = 0x1665. Years before 1980 do not fit.
uint16_t Packed(int y, int mo, int d) {
  return uint16_t(((y - 1980) << 9) | (mo << 5) | d);
}
// DOS time word: hours from bit 11, minutes from bit 5, seconds halved. 9:41:30 gives 9 << 11 | 41
// << 5 | 15 = 0x4D2F. An odd second is lost, so times that must compare equal after a round trip
// need even ones.
uint16_t PackedTime(int h, int mi, int s = 0) {
  return uint16_t((h << 11) | (mi << 5) | (s / 2));
}

// Local time, because the listing is expected to show the host's wall clock. The -1 in tm_isdst
// lets mktime work out whether summer time applied on that day; a fixed 0 could shift the result
// by an hour.
time_t Local(int y, int mo, int d, int h, int mi) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_isdst = -1;
  return mktime(&t);
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// service can read it at once. An existing file is truncated first.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
// A file that cannot be opened reads as an empty string, so a comparison with nonempty text also
// proves that the file is there.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Sets access and modification time alike. A failing ASSERT leaves only this helper, not the test
// that called it.
void Stamp(const fs::path& path, time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Gives each test two fresh drives, C and D, in a directory of its own, and a service on them.
// Requests go straight into Handle here, with no line between; OverTheLinkTest adds one.
struct FileServiceTest : ::testing::Test {
  fs::path base, root, other;  // base holds both drives' roots and a file outside them
  std::unique_ptr<demohost::FileService> service;
  demohost::CodedReply last;

  FileServiceTest() {
    // mkdtemp writes the name it chose over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kvw-files-XXXXXX";
    base = mkdtemp(pattern);
    root = base / "c";
    other = base / "d";
    fs::create_directories(root);
    fs::create_directories(other);
    WriteFile(base / "outside.txt", "secret");
    service = std::make_unique<demohost::FileService>(
        std::map<char, fs::path>{{'C', root}, {'D', other}});
  }
  ~FileServiceTest() override {
    // The service goes first, while its directories still exist; only then is the tree removed.
    // The error_code overloads keep a failed cleanup from throwing out of a destructor.
    service.reset();
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, ignored);
    fs::remove_all(base, ignored);
  }

  // The decoded reply to one request.
  Bytes Ask(const FileRequest& r) {
    // The coded reply stays in last, so that a test can look at its flags after the decoded bytes
    // have been returned. The next request overwrites it.
    last = service->Handle(r.bytes.data(), r.length);
    Bytes out(4096);
    size_t decoded = 0;
    // The remote's own decoder undoes the coding, so service and remote are checked against each
    // other. A reply that decodes to more than 4096 bytes does not fit this buffer.
    EXPECT_TRUE(filemgr::DecodePayload(last.flags, last.payload.data(), last.payload.size(),
                                       out.data(), out.size(), decoded));
    out.resize(decoded);
    return out;
  }
  uint8_t StatusOf(const FileRequest& r) {
    const Bytes reply = Ask(r);
    // Byte 0 of a reply is its status, 0 for success. 0xFF stands for a reply with no bytes at
    // all, such as the one to FmEnd.
    return reply.empty() ? 0xFF : reply[0];
  }
  // Splits a find reply into entries. Byte 0 is the status of the whole reply, so the first entry
  // starts at 1 and the next at 24. A reply holding only a status, or nothing, gives no entries,
  // and a tail shorter than 23 bytes is ignored.
  static std::vector<Found> Entries(const Bytes& reply) {
    std::vector<Found> out;
    for (size_t at = 1; at + 23 <= reply.size(); at += 23) {
      Found f;
      f.status = reply[at];
      f.attributes = reply[at + 1];
      f.time = uint16_t(reply[at + 2] | (reply[at + 3] << 8));
      f.date = uint16_t(reply[at + 4] | (reply[at + 5] << 8));
      // Numbers come low byte first. The top byte is widened before its shift, since a value of
      // 0x80 or more shifted by 24 would overflow a signed int.
      f.size = uint32_t(reply[at + 6] | (reply[at + 7] << 8) | (reply[at + 8] << 16) |
                        (uint32_t(reply[at + 9]) << 24));
      // The name takes the 13 bytes from offset 10, enough for 8.3 and its NUL. It is read up to
      // that NUL.
      f.name = reinterpret_cast<const char*>(&reply[at + 10]);
      out.push_back(f);
    }
    return out;
  }
  // Every name of a whole listing, through FmFindNext, with the statuses that ended it.
  std::string Listing(const char* path) {
    // Names come out each followed by a space, then the ending status in decimal: two files give
    // "A.TXT B.TXT [18]", as 0x12 is 18. A search that finds nothing gives just its error, such as
    // "[2]".
    std::string names;
    Bytes reply = Ask(filemgr::MakeFindFirst(path));
    // Stops a service that never sends an ending entry from hanging the test: after 100 replies
    // the result is "(endless)", which matches no expected listing.
    for (int guard = 0; guard < 100; ++guard) {
      for (const Found& f : Entries(reply)) {
        if (f.status != 0) return names + "[" + std::to_string(f.status) + "]";
        names += f.name + " ";
      }
      reply = Ask(filemgr::MakeFindNext());
    }
    return names + "(endless)";
  }
};

TEST_F(FileServiceTest, FindShowsNamesAliasesAttributesTimesAndSizes) {
  WriteFile(root / "readme.txt", std::string(1234, 'r'));
  Stamp(root / "readme.txt", Local(1991, 3, 5, 14, 7));
  WriteFile(root / "Long File Name.text", "1");
  WriteFile(root / "Long File Name2.text", "22");
  WriteFile(root / ".profile", "h");
  WriteFile(root / "ro.dat", "x");
  // Without write permission for the owner the file must show the read-only bit, 0x21 instead of
  // 0x20 in the table below.
  fs::permissions(root / "ro.dat", fs::perms::owner_read);
  fs::create_directory(root / "sub");
  fs::create_directory_symlink(base, root / "away");  // leads out of the drive: never shown
  mkfifo((root / "pipe").c_str(), 0600);              // neither file nor directory

  const Bytes reply = Ask(filemgr::MakeFindFirst("C:\\????????.???"));
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply[0], 0);
  const std::vector<Found> e = Entries(reply);
  // Six names and the ending entry. The link and the pipe would make it more, and the index checks
  // below count on this number.
  ASSERT_EQ(e.size(), 7u);
  struct Row {
    const char* name;
    uint8_t attributes;
    uint32_t size;
  };
  // Sorted by Linux name: ".profile", "Long File Name.text", "Long File Name2.text", ...
  const Row rows[] = {{"PROFIL~1", 0x22, 1},     {"LONGFI~1.TEX", 0x20, 1},
                      {"LONGFI~2.TEX", 0x20, 2}, {"README.TXT", 0x20, 1234},
                      {"RO.DAT", 0x21, 1},       {"SUB", 0x10, 0}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(e[i].status, 0);
    EXPECT_EQ(e[i].name, rows[i].name);
    EXPECT_EQ(e[i].attributes, rows[i].attributes);
    EXPECT_EQ(e[i].size, rows[i].size);
  }
  EXPECT_EQ(e[3].date, Packed(1991, 3, 5));
  EXPECT_EQ(e[3].time, PackedTime(14, 7));
  EXPECT_EQ(e[6].status, 0x12) << "the listing ends in this reply";
  EXPECT_EQ(last.flags & 0x80, 0x80) << "entries are mostly zeros: run-length coded";
  EXPECT_EQ(last.flags & 0x40, 0) << "only file data is packed";

  struct Search {
    const char* path;
    uint16_t mask;
    std::string listing;
  };
  const Search searches[] = {
      {"C:\\*.TXT", 0x3F, "README.TXT [18]"},
      {"C:\\*.*", 0x00, "LONGFI~1.TEX LONGFI~2.TEX README.TXT RO.DAT [18]"},
      {"C:\\SUB", 0x3F, "SUB [18]"},
      {"C:\\LONGFI~2.TEX", 0x3F, "LONGFI~2.TEX [18]"},
      {"C:\\R?????.*", 0x3F, "README.TXT RO.DAT [18]"},
      {"C:\\NOPE.*", 0x3F, "[2]"},
      {"C:\\NODIR\\*.*", 0x3F, "[3]"},
      {"C:\\AWAY\\*.*", 0x3F, "[3]"},
      {"Q:\\*.*", 0x3F, "[3]"},
  };
  for (const Search& s : searches) {
    SCOPED_TRACE(s.path);
    FileRequest r = filemgr::MakeFindFirst(s.path);
    // Byte 1 of the find request is the attribute mask; it replaces what the builder put there.
    r.bytes[1] = uint8_t(s.mask);
    std::string names;
    Bytes answer = Ask(r);
    // One reply is enough, because each of these listings fits into it with its ending entry.
    for (const Found& f : Entries(answer)) {
      names += f.status ? "[" + std::to_string(f.status) + "]" : f.name + " ";
      if (f.status) break;
    }
    EXPECT_EQ(names, s.listing);
    // When nothing is found, the error stands both in the reply's own status and in its single
    // entry. A listing that did find names ends with 18 in the last entry only. stoi stops at the
    // bracket, so "2]" reads as 2.
    if (s.listing[0] == '[') {
      EXPECT_EQ(answer[0], std::stoi(s.listing.substr(1))) << "status too";
    }
  }
  // Starts from a search that failed, so the FmFindNext after it has nothing to go on with and
  // must answer 0x12.
  EXPECT_EQ(Listing("C:\\NOPE.*"), "[2]");
  const Bytes after = Ask(filemgr::MakeFindNext());
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0], 0x12) << "no search going on";

  // An alias stays with its file when the one before it goes.
  fs::remove(root / "Long File Name.text");
  // Numbering afresh for this listing would call the remaining file LONGFI~1.TEX. The number has
  // to be kept from the earlier listing, or a name the remote still shows would come to mean
  // another file.
  EXPECT_EQ(Listing("C:\\LONG*.*"), "LONGFI~2.TEX [18]");
}

// A reply carries at most 32 entries, 1 + 32 * 23 = 737 bytes before coding. 70 files therefore
// come as 32, 32 and 6, and the ending entry makes the last reply 7. Starting the numbers at 100
// keeps them three digits long, so that sorting by name is also sorting by number.
TEST_F(FileServiceTest, LongListingsComeInSeveralReplies) {
  for (int i = 0; i < 70; ++i) WriteFile(root / ("F" + std::to_string(100 + i) + ".DAT"), "");
  const std::vector<Found> first = Entries(Ask(filemgr::MakeFindFirst("C:\\*.DAT")));
  const std::vector<Found> second = Entries(Ask(filemgr::MakeFindNext()));
  const std::vector<Found> third = Entries(Ask(filemgr::MakeFindNext()));
  ASSERT_EQ(first.size(), 32u);
  ASSERT_EQ(second.size(), 32u);
  ASSERT_EQ(third.size(), 7u);
  EXPECT_EQ(first[0].name, "F100.DAT");
  EXPECT_EQ(second[0].name, "F132.DAT");
  EXPECT_EQ(third[5].name, "F169.DAT");
  EXPECT_EQ(third[6].status, 0x12);
}

// Follows one file through its whole life: created, written in pieces, closed, listed, read back
// and then replaced. The steps share the service's open file, so their order matters.
TEST_F(FileServiceTest, CreatedFileIsWrittenStampedAndReadBack) {
  fs::create_directory(root / "sub");
  std::string data;
  // The text repeats every 20 characters and includes 0x1A, which DOS text files use as an end
  // mark; the transfer must not stop at it. The zeros and high bytes added next bring the data to
  // 2804 bytes that do not all fit in seven bits.
  for (int i = 0; i < 2500; ++i) data += char("Hello, DOS world.\r\n\x1A"[i % 20]);
  data += std::string(300, '\0') + "\xB5\x1B\xFF\x80";
  const uint16_t time = PackedTime(9, 41, 30), date = Packed(1993, 12, 24);
  EXPECT_EQ(StatusOf(filemgr::MakeCreate("C:\\SUB\\NEW.TXT", time, date, uint32_t(data.size()))),
            0);
  // Seven writes of 384 bytes make 2688; the eighth carries the remaining 116.
  for (size_t at = 0; at < data.size(); at += 384) {
    const size_t n = std::min<size_t>(384, data.size() - at);
    EXPECT_EQ(StatusOf(filemgr::MakeWrite(reinterpret_cast<const uint8_t*>(data.data() + at),
                                          uint16_t(n))),
              0);
  }
  EXPECT_FALSE(fs::exists(root / "sub" / "NEW.TXT")) << "in place only when closed";
  EXPECT_EQ(Listing("C:\\SUB\\*.*"), "[2]") << "the part being written is not shown";
  // The numbers given to MakeClose differ from the stamp on purpose: the listing below must show
  // the time and date that came with the create request.
  EXPECT_EQ(StatusOf(filemgr::MakeClose(12, 34)), 0);
  EXPECT_EQ(ReadFile(root / "sub" / "NEW.TXT"), data);
  const std::vector<Found> e = Entries(Ask(filemgr::MakeFindFirst("C:\\SUB\\NEW.TXT")));
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0].time, time);
  EXPECT_EQ(e[0].date, date);
  EXPECT_EQ(e[0].size, data.size());

  // Read back in chunks; text goes seven-bit packed.
  EXPECT_EQ(StatusOf(filemgr::MakeOpen("c:\\sub\\new.txt")), 0);
  std::string back;
  bool packed = false;
  for (int guard = 0; guard < 20; ++guard) {
    const Bytes reply = Ask(filemgr::MakeRead());
    ASSERT_FALSE(reply.empty());
    ASSERT_EQ(reply[0], 0);
    // One packed reply is enough. The last piece holds bytes above 0x7F, so packing cannot be
    // demanded of every reply.
    packed = packed || (last.flags & 0x40);
    // A reply of only the status byte marks the end of the file. Data replies bring at most 1024
    // bytes after the status, so 2804 bytes need at least three of them.
    if (reply.size() == 1) break;
    EXPECT_LE(reply.size(), 1025u);
    back.append(reinterpret_cast<const char*>(reply.data() + 1), reply.size() - 1);
  }
  EXPECT_EQ(back, data);
  EXPECT_TRUE(packed);
  EXPECT_EQ(StatusOf(filemgr::MakeClose(0, 0)), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeRead()), 6) << "nothing open";

  // Creating over an existing file replaces it; a request never closed is finished by FmEnd.
  EXPECT_EQ(StatusOf(filemgr::MakeCreate("C:\\SUB\\NEW.TXT", time, date, 2)), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeWrite(reinterpret_cast<const uint8_t*>("ok"), 2)), 0);
  // Handle is called directly because FmEnd has no reply, and StatusOf would turn that into 0xFF.
  // FmEnd also closes the file still being written, which puts the new contents in place.
  EXPECT_TRUE(service->Handle(filemgr::MakeEnd().bytes.data(), 3).payload.empty());
  EXPECT_EQ(ReadFile(root / "sub" / "NEW.TXT"), "ok");
}

// Linux allows control characters in names; sent as they are, they would reach the remote's
// screen, where ESC [2J can clear it.
TEST_F(FileServiceTest, ControlCharactersInHostNamesNeverReachTheListing) {
  WriteFile(root / "bell\x07.txt", "1");
  WriteFile(root / "\x1b[2J", "2");
  WriteFile(root / "tab\there.d\x07t", "3");
  fs::create_directory(root / "dir\x08\x08");
  const std::string names = Listing("C:\\*.*");
  // The cast matters where char is signed: a byte above 0x7F would be negative and fail the
  // comparison.
  for (const char c : names) EXPECT_GE(uint8_t(c), 0x20) << "in \"" << names << "\"";
  // Listing puts one space after each name, so four spaces mean that all four entries are still
  // listed, and that none was dropped for its odd name or has a space inside.
  EXPECT_EQ(std::count(names.begin(), names.end(), ' '), 4) << names;
}

// A host killed during an upload leaves its part file behind; the next start removes it,
// but not the part file of an upload another host on the same root is still writing.
TEST_F(FileServiceTest, StalePartFilesGoAtStartAndALiveUploadsStays) {
  WriteFile(root / ".kvw-part-dead01", "half an upload");
  // Differs from a part file only by the missing dash after "part", so the cleanup must compare
  // the whole prefix.
  WriteFile(root / ".kvw-partly", "not ours");
  // Leaves an upload open in the first service; its part file is the third name in the root.
  EXPECT_EQ(StatusOf(filemgr::MakeCreate("C:\\LIVE.TXT", 0, 0, 2)), 0);
  const auto parts = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  ASSERT_EQ(parts().size(), 3u);
  // A dash sorts before a letter, so both part files come ahead of ".kvw-partly". Of the first two
  // names, the one that is not the dead file belongs to the live upload.
  const std::string live = parts()[0] == ".kvw-part-dead01" ? parts()[1] : parts()[0];
  // The cleanup happens while this second service is constructed. The first one is still running
  // with its upload open and must be able to finish it afterwards.
  demohost::FileService next(std::map<char, fs::path>{{'C', root}});
  EXPECT_EQ(parts(), (std::vector<std::string>{live, ".kvw-partly"}));
  EXPECT_EQ(StatusOf(filemgr::MakeWrite(reinterpret_cast<const uint8_t*>("ok"), 2)), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeClose(0, 0)), 0);
  EXPECT_EQ(ReadFile(root / "LIVE.TXT"), "ok");
}

// The statuses are the DOS error numbers: 1 invalid function, 2 file not found, 3 path not found,
// 5 access denied, 6 invalid handle, 0x0D invalid data, 0x0F invalid drive, 0x11 not the same
// device.
TEST_F(FileServiceTest, FailuresGiveTheirDosCodes) {
  WriteFile(root / "a.txt", "a");
  WriteFile(root / "b.txt", "b");
  WriteFile(root / "ro.txt", "r");
  fs::permissions(root / "ro.txt", fs::perms::owner_read);
  fs::create_directory(root / "dir");
  FileRequest odd = filemgr::MakeRead();
  odd.bytes[0] = 0x07;
  FileRequest short_write = filemgr::MakeWrite(reinterpret_cast<const uint8_t*>("xyz"), 3);
  short_write.length = 4;  // says three bytes, carries one
  FileRequest cut = filemgr::MakeDelete("C:\\A.TXT");
  cut.length = 20;
  struct Row {
    const char* what;
    FileRequest request;
    uint8_t status;
  };
  // The rows run in order on one service. The write and the host copy that expect 6 come after the
  // failed opens and creates, so they also show that a refused request leaves nothing open.
  const Row rows[] = {
      {"rename onto an existing file", filemgr::MakeRename("C:\\A.TXT", "C:\\B.TXT"), 5},
      {"rename of a missing file", filemgr::MakeRename("C:\\NONE.TXT", "C:\\C.TXT"), 2},
      {"rename into a missing directory", filemgr::MakeRename("C:\\A.TXT", "C:\\NO\\C.TXT"), 3},
      {"rename to another drive", filemgr::MakeRename("C:\\A.TXT", "D:\\A.TXT"), 0x11},
      {"rename to a wildcard", filemgr::MakeRename("C:\\A.TXT", "C:\\*.TXT"), 3},
      {"delete of a missing file", filemgr::MakeDelete("C:\\NONE.TXT"), 2},
      {"delete of a directory", filemgr::MakeDelete("C:\\DIR"), 5},
      {"delete of a read-only file", filemgr::MakeDelete("C:\\RO.TXT"), 5},
      {"make an existing directory", filemgr::MakeMkDir("C:\\DIR"), 5},
      {"make a directory over a file", filemgr::MakeMkDir("C:\\A.TXT"), 5},
      {"make in a missing parent", filemgr::MakeMkDir("C:\\NO\\NEW"), 3},
      {"change to a file", filemgr::MakeChDir("C:\\A.TXT"), 3},
      {"change to a missing directory", filemgr::MakeChDir("C:\\NONE"), 3},
      {"open a directory", filemgr::MakeOpen("C:\\DIR"), 5},
      {"open a missing file", filemgr::MakeOpen("C:\\NONE.TXT"), 2},
      {"create over a directory", filemgr::MakeCreate("C:\\DIR", 0, 0, 0), 5},
      {"create over a read-only file", filemgr::MakeCreate("C:\\RO.TXT", 0, 0, 0), 5},
      {"create in a missing directory", filemgr::MakeCreate("C:\\NO\\X.TXT", 0, 0, 0), 3},
      {"current directory of a drive not served", filemgr::MakeCurDir(5), 0x0F},
      {"write with nothing created", filemgr::MakeWrite(reinterpret_cast<const uint8_t*>("x"), 1),
       6},
      {"host copy with nothing open", filemgr::MakeHostCopy(), 6},
      {"a command that does not exist", odd, 1},
      {"a request shorter than its layout", cut, 0x0D},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(StatusOf(r.request), r.status);
  }
  // A file must be open for writing before the short write goes in; otherwise the answer would be
  // 6 for the missing file and the wrong length would go unnoticed.
  EXPECT_EQ(StatusOf(filemgr::MakeCreate("C:\\W.TXT", 0, 0, 1)), 0);
  EXPECT_EQ(StatusOf(short_write), 0x0D);
  EXPECT_EQ(StatusOf(filemgr::MakeClose(0, 0)), 0);
  // The refused renames and deletes must have left their files as they were.
  EXPECT_EQ(ReadFile(root / "a.txt"), "a");
  EXPECT_EQ(ReadFile(root / "b.txt"), "b");
  EXPECT_TRUE(fs::exists(root / "ro.txt"));

  // And what succeeds does what it says.
  EXPECT_EQ(StatusOf(filemgr::MakeRename("C:\\A.TXT", "C:\\DIR\\MOVED.TXT")), 0);
  EXPECT_EQ(ReadFile(root / "dir" / "MOVED.TXT"), "a");
  EXPECT_EQ(StatusOf(filemgr::MakeRename("C:\\DIR", "C:\\FOLDER")), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeDelete("C:\\FOLDER\\MOVED.TXT")), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeMkDir("C:\\FOLDER\\NEW")), 0);
  EXPECT_TRUE(fs::is_directory(root / "FOLDER" / "NEW"));
  EXPECT_FALSE(fs::exists(root / "FOLDER" / "MOVED.TXT"));
}

TEST_F(FileServiceTest, EachDriveKeepsItsCurrentDirectory) {
  fs::create_directories(root / "one" / "two");
  fs::create_directories(other / "far");
  WriteFile(root / "one" / "two" / "deep.txt", "deep");
  // Asks for a drive's current directory, with 1 for A, so 3 is C and 4 is D. The answer is a
  // status and a NUL-ended path with no drive or leading backslash, which makes the root an empty
  // string.
  auto current = [this](uint8_t drive) {
    const Bytes reply = Ask(filemgr::MakeCurDir(drive));
    return reply.empty() || reply[0] != 0
               ? std::string("error")
               : std::string(reinterpret_cast<const char*>(reply.data() + 1));
  };
  EXPECT_EQ(current(3), "");
  EXPECT_EQ(StatusOf(filemgr::MakeChDir("C:\\ONE\\TWO")), 0);
  EXPECT_EQ(current(3), "ONE\\TWO");
  EXPECT_EQ(current(4), "") << "drive D keeps its own";
  EXPECT_EQ(Listing("C:*.TXT"), "DEEP.TXT [18]") << "a path without backslash starts there";
  EXPECT_EQ(StatusOf(filemgr::MakeOpen("C:DEEP.TXT")), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeChDir("C:..")), 0);
  EXPECT_EQ(current(3), "ONE");
  EXPECT_EQ(StatusOf(filemgr::MakeChDir("D:\\FAR")), 0);
  EXPECT_EQ(current(4), "FAR");
  EXPECT_EQ(current(3), "ONE");
  EXPECT_EQ(StatusOf(filemgr::MakeChDir("C:\\")), 0);
  EXPECT_EQ(current(3), "");
  // D still stands in FAR at this point, so the empty answer shows that the default drive is C.
  EXPECT_EQ(current(0), "") << "drive 0 is the default drive";
}

// Dot-dot at the root stays at the root, as in DOS. Opening C:\..\OUTSIDE.TXT therefore looks for
// OUTSIDE.TXT in the root, where there is none, and links that lead out are refused. The same rule
// makes creating through such a path succeed, but inside the drive.
TEST_F(FileServiceTest, NoPathLeavesItsDrive) {
  fs::create_directory(base / "elsewhere");
  WriteFile(base / "elsewhere" / "x.txt", "x");
  fs::create_directory_symlink(base / "elsewhere", root / "link");
  fs::create_symlink(base / "outside.txt", root / "out.txt");
  struct Row {
    const char* what;
    FileRequest request;
  };
  const Row refused[] = {
      {"dot-dot past the root", filemgr::MakeOpen("C:\\..\\OUTSIDE.TXT")},
      {"many dot-dots", filemgr::MakeOpen("C:\\..\\..\\..\\..\\etc\\passwd")},
      {"slashes as separators", filemgr::MakeOpen("C:/../outside.txt")},
      {"relative dot-dot", filemgr::MakeOpen("C:..\\OUTSIDE.TXT")},
      {"a link to a directory outside", filemgr::MakeOpen("C:\\LINK\\X.TXT")},
      {"change into the link", filemgr::MakeChDir("C:\\LINK")},
      {"a link to a file outside", filemgr::MakeOpen("C:\\OUT.TXT")},
      {"an absolute Linux path", filemgr::MakeOpen("/etc/passwd")},
      {"a drive not served", filemgr::MakeOpen("E:\\OUTSIDE.TXT")},
      {"a colon inside a name", filemgr::MakeOpen("C:\\A:B")},
      {"delete outside", filemgr::MakeDelete("C:\\..\\OUTSIDE.TXT")},
      {"rename from outside", filemgr::MakeRename("C:\\..\\OUTSIDE.TXT", "C:\\IN.TXT")},
  };
  for (const Row& r : refused) {
    SCOPED_TRACE(r.what);
    // Any error will do here, as the paths fail for different reasons; what counts is that none of
    // them succeeds.
    EXPECT_NE(StatusOf(r.request), 0);
  }
  EXPECT_EQ(StatusOf(filemgr::MakeChDir("C:\\..\\..")), 0) << "the root's parent is the root";
  // Status 0 followed by the lone NUL of an empty path: C is still at its root.
  EXPECT_EQ(Ask(filemgr::MakeCurDir(3)), Bytes({0, 0}));
  // What is made through such paths lands inside the root.
  EXPECT_EQ(StatusOf(filemgr::MakeCreate("C:\\..\\ESCAPE.TXT", 0, 0, 0)), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeClose(0, 0)), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeMkDir("C:\\..\\..\\MADE")), 0);
  EXPECT_TRUE(fs::exists(root / "ESCAPE.TXT"));
  EXPECT_TRUE(fs::is_directory(root / "MADE"));
  EXPECT_EQ(ReadFile(base / "outside.txt"), "secret");
  EXPECT_TRUE(fs::exists(base / "elsewhere" / "x.txt"));
  // The directory above the drives must hold just what the test put there, so a file or directory
  // made one level too high would show up. Directory order is unspecified, hence the sort.
  std::vector<std::string> at_base;
  for (const auto& e : fs::directory_iterator(base)) at_base.push_back(e.path().filename());
  std::sort(at_base.begin(), at_base.end());
  EXPECT_EQ(at_base, (std::vector<std::string>{"c", "d", "elsewhere", "outside.txt"}));
}

// An opened file and a created one are held at the same time, and a single host copy request moves
// the whole content, 5003 bytes here, with no data passing through the remote.
TEST_F(FileServiceTest, HostCopyCopiesTheOpenedFileIntoTheCreatedOne) {
  const std::string text = std::string(5000, 'q') + "end";
  WriteFile(root / "src.bin", text);
  const uint16_t time = PackedTime(8, 0), date = Packed(2001, 2, 3);
  EXPECT_EQ(StatusOf(filemgr::MakeOpen("C:\\SRC.BIN")), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeCreate("C:\\COPY.BIN", time, date, 5003)), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeHostCopy()), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeClose(1, 2)), 0);
  EXPECT_EQ(ReadFile(root / "COPY.BIN"), text);
  const std::vector<Found> e = Entries(Ask(filemgr::MakeFindFirst("C:\\COPY.BIN")));
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0].date, date);
  // Onto itself: the file survives whole.
  EXPECT_EQ(StatusOf(filemgr::MakeOpen("C:\\SRC.BIN")), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeCreate("C:\\SRC.BIN", time, date, 5003)), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeHostCopy()), 0);
  EXPECT_EQ(StatusOf(filemgr::MakeClose(1, 2)), 0);
  EXPECT_EQ(ReadFile(root / "src.bin"), text);
  // Exactly two names: no part file remains, and replacing SRC.BIN did not add a second file
  // beside the lower-case src.bin.
  EXPECT_EQ(Listing("C:\\*.*"), "COPY.BIN SRC.BIN [18]");
}

// The remote's requests over the line to a host that runs the file service: the remote's
// blocks decoded, acknowledged and answered with coded host blocks.
struct OverTheLinkTest : FileServiceTest, filemgr_test::LinkFixture {
  // Numbers the host's blocks, one for each reply sent; the remote counts its own separately.
  uint8_t host_sequence = 0;
  OverTheLinkTest() {
    p.fmlink.FileManagerOpen = 0xFF;
    host.on_receive = [this](uint8_t byte) {
      // Bytes are gathered until something is complete. Single characters such as acknowledgements
      // end here, and only whole blocks are requests.
      if (!stream.Feed(byte, Ticks()) || !stream.sent.back().block) return;
      const filemgr_test::Sent& s = stream.sent.back();
      // The acknowledgement goes out before the reply, because the remote waits for it first. Bit
      // 3 of the block's flags chooses between 0x06 and 0x07: flags of 0x08 are answered with
      // 0x07.
      host.Send(std::string(1, char(0x06 + ((s.flags >> 3) & 1))));
      // Room for the largest request sent here, a write of 384 data bytes behind a 3-byte head.
      Bytes request(512);
      size_t n = 0;
      ASSERT_TRUE(filemgr::DecodePayload(s.flags & 0x80,
                                         reinterpret_cast<const uint8_t*>(s.payload.data()),
                                         s.payload.size(), request.data(), request.size(), n));
      const demohost::CodedReply reply = service->Handle(request.data(), n);
      // FmEnd gets its acknowledgement and no block, and uses up no host sequence number.
      if (reply.payload.empty()) return;
      host.Send(test_support::HostBlock(
          host_sequence++, filemgr_test::Str(reply.payload.data(), reply.payload.size()),
          reply.flags));
    };
  }
  // Sends one request through the remote's link code and returns the decoded reply, status byte
  // first. ReceiveReply puts the length in the first two bytes, low byte first, and the data after
  // them.
  std::string Exchange(const FileRequest& r) {
    filemgr::SendRequest(p, r);
    uint8_t buffer[2048];
    if (!filemgr::ReceiveReply(p, buffer, sizeof buffer)) return "(failed)";
    return filemgr_test::Str(buffer + 2, size_t(buffer[0] | (buffer[1] << 8)));
  }
};

TEST_F(OverTheLinkTest, ListingAndReadingCrossTheLine) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += char('a' + i % 26);
  WriteFile(root / "alpha.txt", text);
  const std::string listing = Exchange(filemgr::MakeFindFirst("C:\\????????.???"));
  // The status byte and two entries, the file and the ending one, make 47 bytes. The name is at 1
  // + 10 = 11, and the second entry's status at 1 + 23 = 24.
  ASSERT_EQ(listing.size(), 1u + 2 * 23);
  EXPECT_EQ(listing.substr(11, 9), std::string("ALPHA.TXT"));
  EXPECT_EQ(uint8_t(listing[24]), 0x12);
  EXPECT_EQ(Exchange(filemgr::MakeOpen("C:\\ALPHA.TXT")), std::string(1, '\0'));
  std::string back;
  for (int guard = 0; guard < 10; ++guard) {
    const std::string reply = Exchange(filemgr::MakeRead());
    ASSERT_FALSE(reply.empty());
    // At most 1024 data bytes come in a reply, so 3000 take three reads, and a fourth brings the
    // bare status that ends the file.
    if (reply.size() == 1) break;
    back += reply.substr(1);
  }
  EXPECT_EQ(back, text);
  filemgr::CloseConversation(p);
  EXPECT_EQ(p.call.SendSeq, 0);
  EXPECT_EQ(stream.Blocks(), 7u) << "find, open, three reads, the end of file, FmEnd";
}

TEST_F(OverTheLinkTest, UploadCrossesTheLineCoded) {
  // 200 zeros, 3 bytes of 0x1B and 181 spaces fill one write of 384. Three long runs are what the
  // coding shortens best, hence the limit of 20 bytes below.
  std::string data = std::string(200, '\0') + "\x1B\x1B\x1B" + std::string(181, ' ');
  const uint16_t time = PackedTime(23, 59), date = Packed(1999, 12, 31);
  EXPECT_EQ(Exchange(filemgr::MakeCreate("C:\\UP.DAT", time, date, 384)), std::string(1, '\0'));
  EXPECT_EQ(Exchange(filemgr::MakeWrite(reinterpret_cast<const uint8_t*>(data.data()), 384)),
            std::string(1, '\0'));
  EXPECT_EQ(Exchange(filemgr::MakeClose(7, 8)), std::string(1, '\0'));
  std::vector<filemgr_test::Sent> blocks;
  for (const filemgr_test::Sent& s : stream.sent) {
    // Leaves out the single characters the remote also sends, so the three blocks are the create,
    // the write and the close, in that order.
    if (s.block) blocks.push_back(s);
  }
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].flags & 0x80, 0x80) << "the write went run-length coded";
  EXPECT_LT(blocks[1].payload.size(), 20u);
  EXPECT_EQ(ReadFile(root / "UP.DAT"), data);
  // Ask goes straight to the service and not over the line; only the stored file and its stamp
  // matter now.
  const std::vector<Found> e = Entries(Ask(filemgr::MakeFindFirst("C:\\UP.DAT")));
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0].time, time);
  EXPECT_EQ(e[0].date, date);
}

}  // namespace
