// Copy across the link and on the host, against the demo host's file service: uploads and
// downloads with wildcards and each target form, every copy byte for byte and stamped with
// its source's date and time, the progress figures, the log lines of a logged call, a host
// that ends an upload early, and host names that would leave the destination directory.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <string>
#include <vector>

#include "aux/call_log.h"
#include "directory/bad_disk.h"
#include "filemgr/commands.h"
#include "filemgr/copy.h"
#include "host_fixture.h"

namespace {

using filemgr_test::DosDate;
using filemgr_test::DosTime;
using filemgr_test::FindReply;
using filemgr_test::HostFixture;
using filemgr_test::Repeated;
using filemgr_test::Request;

constexpr uint8_t kCreate = 0x01, kOpen = 0x02, kClose = 0x03, kRead = 0x06, kHostCopy = 0x0D,
                  kWrite = 0x0F;

struct CopyFixture : HostFixture {
  // The progress line as it stood when each FmWrite went out.
  std::vector<std::string> progress_at_write;
  CopyFixture() {
    on_request = [this](const Request& r) {
      if (r[0] == kWrite) progress_at_write.push_back(OutputRow(p.fm.FmRow).substr(0, 14));
    };
  }
  void Copy(const std::string& from, const std::string& to) {
    Type(from + "\r" + to + "\r");
    filemgr::CopyCommand(p, "Copy", 0);
    EXPECT_FALSE(KeysLeft());
  }
  std::vector<size_t> WriteSizes() const {
    std::vector<size_t> sizes;
    for (const Request& r : Sent(kWrite)) {
      EXPECT_EQ(size_t(r[1] | r[2] << 8), r.size() - 3);
      sizes.push_back(r.size() - 3);
    }
    return sizes;
  }
};

std::vector<std::string> Distinct(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const std::string& s : in) {
    if (out.empty() || out.back() != s) out.push_back(s);
  }
  return out;
}

TEST(Upload, WildcardsIntoAHostDirectoryWithProgress) {
  CopyFixture f;
  f.MakeDirectory("C:\\DATA");
  const std::string a = Repeated(1000, 3), big = Repeated(10000, 4);
  f.MakeFile("C:\\DATA\\A.TXT", a, DosDate(1991, 3, 5), DosTime(14, 7));
  f.MakeFile("C:\\DATA\\NOTE.DOC", "not copied");
  f.HostDirectory("BACKUP");
  f.Copy("RC:\\DATA\\*.TXT", "HC:\\BACKUP\\");
  EXPECT_EQ(f.HostContents("BACKUP/A.TXT"), a);
  EXPECT_FALSE(f.HostExists("BACKUP/NOTE.DOC"));
  const filemgr_test::HostFound found = f.HostEntry("C:\\BACKUP\\A.TXT");
  EXPECT_EQ(found.date, DosDate(1991, 3, 5));
  EXPECT_EQ(found.time, DosTime(14, 7));
  // 384, 384 and 232 bytes; 0 shown, then 50, which the third block leaves as it is.
  EXPECT_EQ(f.WriteSizes(), (std::vector<size_t>{384, 384, 232}));
  EXPECT_EQ(f.progress_at_write,
            (std::vector<std::string>{"0   % Complete", "50  % Complete", "50  % Complete"}));
  const Request create = f.Sent(kCreate).at(0);
  ASSERT_EQ(create.size(), 77u);
  EXPECT_EQ(HostFixture::PathOf(create), "C:\\BACKUP\\A.TXT");
  EXPECT_EQ(create[73] | create[74] << 8, 0);
  EXPECT_EQ(create[71] | create[72] << 8, 1000);
  EXPECT_EQ(create[75] | create[76] << 8, 0x1234);
  std::vector<std::string> lines = f.Lines();
  EXPECT_EQ(lines[lines.size() - 2], "Copying from A.TXT to A.TXT");
  EXPECT_EQ(lines.back(), "100 % Complete");
  EXPECT_EQ(f.Sent(kClose).size(), 1u);

  // 10,000 bytes: 27 blocks, 5 to 95 each once.
  f.MakeFile("C:\\DATA\\BIG.BIN", big);
  f.progress_at_write.clear();
  f.Copy("RC:\\DATA\\BIG.BIN", "HC:\\BACKUP\\");
  EXPECT_EQ(f.HostContents("BACKUP/BIG.BIN"), big);
  EXPECT_EQ(f.progress_at_write.size(), 27u);
  std::vector<std::string> expected;
  for (int percent = 5; percent <= 95; percent += 5) {
    std::string line = std::to_string(percent);
    line.resize(4, ' ');
    expected.push_back(line + "% Complete");
  }
  EXPECT_EQ(Distinct(f.progress_at_write), expected);
}

TEST(Upload, TargetPatternsEmptyFilesAndAHostThatSaysEnough) {
  CopyFixture f;
  f.MakeFile("C:\\ONE.TXT", "1111");
  f.MakeFile("C:\\TWO.TXT", "22");
  f.MakeFile("C:\\EMPTY.TXT", "");
  f.HostDirectory("B");
  f.Copy("RC:\\*.TXT", "HC:\\B\\*.BAK");
  EXPECT_EQ(f.HostContents("B/ONE.BAK"), "1111");
  EXPECT_EQ(f.HostContents("B/TWO.BAK"), "22");
  EXPECT_TRUE(f.HostExists("B/EMPTY.BAK"));
  // The empty file: FmCreate, then at once the end line and FmClose.
  EXPECT_EQ(f.Sent(kWrite).size(), 2u);
  EXPECT_EQ(f.Sent(kCreate).size(), 3u);
  EXPECT_EQ(f.Sent(kClose).size(), 3u);

  f.Copy("RC:\\*.TXT", "HC:\\B\\SINGLE");
  EXPECT_TRUE(f.HostExists("B/SINGLE"));
  EXPECT_FALSE(f.HostExists("B/SINGLE.TXT"));

  // A host that answers FmWrite with 12h: the upload ends at once, as complete.
  f.MakeFile("C:\\LONG.DAT", Repeated(2000));
  f.answer = [](const Request& r, demohost::CodedReply& reply) {
    if (r[0] != kWrite) return false;
    reply.payload = {0x12};
    return true;
  };
  const size_t writes = f.Sent(kWrite).size(), closes = f.Sent(kClose).size();
  f.Copy("RC:\\LONG.DAT", "HC:\\B\\");
  EXPECT_EQ(f.Sent(kWrite).size(), writes + 1);
  EXPECT_EQ(f.Sent(kClose).size(), closes + 1);
  EXPECT_EQ(f.Lines().back(), "100 % Complete");

  // A host that refuses the create: its error, no close.
  f.answer = [](const Request& r, demohost::CodedReply& reply) {
    if (r[0] != kCreate) return false;
    reply.payload = {5};
    return true;
  };
  f.Copy("RC:\\LONG.DAT", "HC:\\B\\");
  EXPECT_EQ(f.Lines().back(), "(HOST) Access Denied");
  EXPECT_EQ(f.Sent(kClose).size(), closes + 1);
}

TEST(Download, WildcardsTargetsAndStamps) {
  CopyFixture f;
  const std::string text = "line\x1A with end-of-text inside\r\n" + Repeated(3000, 5);
  const std::string big = Repeated(40000, 6);
  f.HostFile("DATA/A.TXT", text);
  f.HostFile("DATA/B.TXT", big);
  f.HostFile("DATA/C.DOC", "doc");
  f.MakeDirectory("C:\\IN");
  f.Copy("HC:\\DATA\\*.TXT", "RC:\\IN\\");
  EXPECT_EQ(f.Contents("C:\\IN\\A.TXT"), text);  // 1Ah is data here
  EXPECT_EQ(f.Contents("C:\\IN\\B.TXT"), big);
  EXPECT_FALSE(f.Exists("C:\\IN\\C.DOC"));
  const filemgr_test::HostFound a = f.HostEntry("C:\\DATA\\A.TXT");
  EXPECT_EQ(f.Stamp("C:\\IN\\A.TXT"), std::make_pair(a.date, a.time));
  const filemgr_test::HostFound b = f.HostEntry("C:\\DATA\\B.TXT");
  EXPECT_EQ(f.Stamp("C:\\IN\\B.TXT"), std::make_pair(b.date, b.time));
  EXPECT_EQ(f.Lines().back(), "100 % Complete");
  // Each file: FmOpen, FmReads to the empty one, then both closes.
  EXPECT_EQ(f.Sent(kOpen).size(), 2u);
  EXPECT_EQ(f.Sent(kClose).size(), 4u);
  EXPECT_GE(f.Sent(kRead).size(), 2u + (3033 + 40000) / 1024);

  f.Copy("HC:\\DATA\\*.*", "LC:\\IN\\*.BAK");
  EXPECT_EQ(f.Contents("C:\\IN\\C.BAK"), "doc");
  EXPECT_EQ(f.Contents("C:\\IN\\B.BAK"), big);
  f.Copy("HC:\\DATA\\C.DOC", "RC:\\IN\\ONE");
  EXPECT_EQ(f.Contents("C:\\IN\\ONE"), "doc");

  // A host that refuses the open: its error, and an empty copy with the host's stamp.
  f.Copy("HC:\\DATA\\C.DOC", "RC:\\IN\\GONE.DOC");
  EXPECT_EQ(f.Contents("C:\\IN\\GONE.DOC"), "doc");
  f.answer = [](const Request& r, demohost::CodedReply& reply) {
    if (r[0] != kOpen) return false;
    reply.payload = {5};
    return true;
  };
  f.Copy("HC:\\DATA\\C.DOC", "RC:\\IN\\GONE.DOC");
  EXPECT_EQ(f.Lines().back(), "(HOST) Access Denied");
  EXPECT_TRUE(f.Exists("C:\\IN\\GONE.DOC"));
  EXPECT_EQ(f.Contents("C:\\IN\\GONE.DOC"), "");
  const filemgr_test::HostFound c = f.HostEntry("C:\\DATA\\C.DOC");
  EXPECT_EQ(f.Stamp("C:\\IN\\GONE.DOC"), std::make_pair(c.date, c.time));
}

TEST(Download, AListingOfManyRepliesAndAnErrorThatSkipsTheRestOfOne) {
  CopyFixture f;
  for (int i = 0; i < 40; ++i) f.HostFile("MANY/F" + std::to_string(i) + ".DAT", std::to_string(i));
  f.MakeDirectory("C:\\IN");
  f.Copy("HC:\\MANY\\*.DAT", "RC:\\IN\\");
  ASSERT_GE(f.Sent(0x0C).size(), 1u);  // more than one reply's worth
  for (int i = 0; i < 40; ++i) {
    const std::string name = "C:\\IN\\F" + std::to_string(i) + ".DAT";
    EXPECT_EQ(f.Contents(name.c_str()), std::to_string(i)) << name;
  }

  // A copy that cannot be made here shows this machine's error, and the rest of that reply
  // is passed over: the listing goes on with the host's next reply.
  f.HostFile("TRIO/A.TXT", "a");
  f.HostFile("TRIO/B.TXT", "b");
  f.HostFile("TRIO/C.TXT", "c");
  f.MakeDirectory("C:\\OUT");
  f.MakeDirectory("C:\\OUT\\A.TXT");  // a directory where the first copy would go
  const size_t next = f.Sent(0x0C).size();
  f.Copy("HC:\\TRIO\\*.TXT", "RC:\\OUT\\");
  EXPECT_EQ(f.Lines().back(), "(REMOTE) Access Denied");
  EXPECT_FALSE(f.Exists("C:\\OUT\\B.TXT"));
  EXPECT_EQ(f.Sent(0x0C).size(), next + 1);
}

TEST(Download, HostileNamesMakeNoFileAndAreSkipped) {
  CopyFixture f;
  f.HostFile("DATA/GOOD.TXT", "good");
  f.MakeDirectory("C:\\IN");
  f.MakeDirectory("C:\\IN\\SUB");
  f.answer = [](const Request& r, demohost::CodedReply& reply) {
    if (r[0] != 0x0B) return false;
    reply = FindReply({{0, 0x20, "..\\EVIL.TXT", 4},
                       {0, 0x20, "C:EVIL.TXT", 4},
                       {0, 0x20, "SUB\\X.TXT", 4},
                       {0, 0x20, "..", 4},
                       {0, 0x20, "BAD\x07.TXT", 4},
                       {0, 0x20, "GOOD.TXT", 4},
                       {0x12, 0, "", 0}});
    return true;
  };
  f.Copy("HC:\\DATA\\*.*", "RC:\\IN\\");
  EXPECT_EQ(f.Contents("C:\\IN\\GOOD.TXT"), "good");
  EXPECT_FALSE(f.Exists("C:\\EVIL.TXT"));
  EXPECT_FALSE(f.Exists("C:\\IN\\EVIL.TXT"));
  EXPECT_FALSE(f.Exists("C:\\IN\\SUB\\X.TXT"));
  EXPECT_FALSE(f.Exists("C:\\IN\\BAD.TXT"));
  EXPECT_EQ(f.Sent(kOpen).size(), 1u);
  const std::vector<std::string> lines = f.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.rfind("(HOST) Invalid NAME skipped: ", 0) == 0;
                          }),
            5)
      << f.Output();
}

TEST(HostCopy, TheHostCopiesByItself) {
  CopyFixture f;
  f.HostFile("DATA/A.TXT", Repeated(5000, 7));
  f.HostFile("DATA/B.TXT", "bee");
  f.HostDirectory("BACKUP");
  f.Copy("HC:\\DATA\\*.TXT", "HC:\\BACKUP\\*.OLD");
  EXPECT_EQ(f.HostContents("BACKUP/A.OLD"), Repeated(5000, 7));
  EXPECT_EQ(f.HostContents("BACKUP/B.OLD"), "bee");
  EXPECT_EQ(f.Sent(kHostCopy).size(), 2u);
  EXPECT_EQ(f.Sent(kRead).size(), 0u);  // the data never crosses the line
  EXPECT_EQ(f.Lines().back(), "Copying from B.TXT to B.OLD");
  const filemgr_test::HostFound a = f.HostEntry("C:\\DATA\\A.TXT");
  const filemgr_test::HostFound old = f.HostEntry("C:\\BACKUP\\A.OLD");
  EXPECT_EQ(old.date, a.date);
  EXPECT_EQ(old.time, a.time);
}

TEST(CopyLog, ALoggedCallGetsOneLinePerFile) {
  CopyFixture f;
  f.MakeFile("C:\\UP.TXT", "up");
  f.HostFile("DOWN.TXT", "down");
  f.p.call_log.LogOpenCalls = 1;
  f.Copy("RC:\\UP.TXT", "HC:\\");
  f.Copy("HC:\\DOWN.TXT", "RC:\\COPY.TXT");
  f.Copy("RC:\\UP.TXT", "RC:\\UP.BAK");  // copies on this machine are not logged
  const std::string log = f.Contents("C:\\KVW.LOG");
  ASSERT_EQ(log.size(), 2u * aux::kTransferLineBytes);
  EXPECT_EQ(log.substr(0, 4), "\"S\",");
  EXPECT_EQ(log.substr(26, 8), std::string("\"UP.TXT\0", 8));
  EXPECT_EQ(log.substr(43, 4), "\"R\",");
  EXPECT_EQ(log.substr(43 + 26, 10), std::string("\"COPY.TXT\0", 10));
  EXPECT_EQ(log.substr(41, 2), "\r\n");

  // A call that is not logged gets no lines.
  f.p.call_log.LogOpenCalls = 0;
  f.Copy("RC:\\UP.TXT", "HC:\\AGAIN.TXT");
  EXPECT_EQ(f.Contents("C:\\KVW.LOG").size(), 2u * aux::kTransferLineBytes);
}

TEST(Progress, PercentagesHoldForFilesOf32MiBAndMore) {
  struct Row {
    uint32_t size, remaining;
    uint16_t percent;
  };
  const Row rows[] = {
      {1000, 1000, 0},
      {1000, 616, 0},
      {1000, 232, 50},
      {1000, 0, 50},
      {511, 0, 0},
      {51200, 0, 100},
      {33554432, 33554432, 0},
      {33554432, 16777216, 50},
      {33554432, 0, 100},
      {100000000, 25000000, 75},
      {0xFFFFFFFF, 0xFFFFFFFF, 0},
      {0xFFFFFFFF, 0, 100},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(filemgr::ProgressPercent(row.remaining, row.size / 512 + 1), row.percent)
        << row.size << " with " << row.remaining << " left";
  }
}

// Esc during a copy ends it as cancelled: the line says how many bytes arrived, the host file
// is closed all the same, a partial copy here keeps the time it was written, and the call log
// gets no line for it. The Esc is typed as the third data request reaches the host, which
// answers it at once (the Esc is seen between blocks, or in the wait) or never (it ends the
// wait for the reply).
TEST(CopyCancel, AnEscapedCopySaysSoAndIsNeitherStampedNorLogged) {
  struct Row {
    const char* what;
    bool download;
    bool unanswered;
  };
  const Row rows[] = {
      {"download, answered", true, false},
      {"download, unanswered", true, true},
      {"upload, answered", false, false},
      {"upload, unanswered", false, true},
  };
  const std::string big = Repeated(40000, 8);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CopyFixture f;
    f.HostFile("BIG.BIN", big);
    const utimbuf old{662688000, 662688000};  // 1991
    ASSERT_EQ(utime((f.host_root / "BIG.BIN").c_str(), &old), 0);
    f.MakeFile("C:\\UP.BIN", big);
    f.p.call_log.LogOpenCalls = 1;
    const uint8_t data_request = row.download ? kRead : kWrite;
    f.on_request = [&f, data_request](const Request& r) {
      if (r[0] == data_request && f.Sent(data_request).size() == 3) {
        test_support::TypeText(f.t.m, "\x1b");
      }
    };
    f.answer = [&f, &row, data_request](const Request& r, demohost::CodedReply& reply) {
      if (!row.unanswered || r[0] != data_request || f.Sent(data_request).size() != 3) {
        return false;
      }
      reply = f.service->Handle(r.data(), r.size());  // the host does it, its reply is lost
      reply.flags = filemgr_test::kSilent;
      return true;
    };
    std::string partial;
    if (row.download) {
      f.Copy("HC:\\BIG.BIN", "RC:\\");
      partial = f.Contents("C:\\BIG.BIN");
      const filemgr_test::HostFound host = f.HostEntry("C:\\BIG.BIN");
      EXPECT_NE(f.Stamp("C:\\BIG.BIN"), std::make_pair(host.date, host.time));
      EXPECT_EQ(f.Sent(kClose).size(), 2u);  // the host file is closed all the same
    } else {
      f.Copy("RC:\\UP.BIN", "HC:\\UP.BIN");
      partial = f.HostContents("UP.BIN");
      EXPECT_EQ(f.Sent(kClose).size(), 1u);
    }
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), big.size());
    EXPECT_EQ(partial, big.substr(0, partial.size()));
    EXPECT_LE(f.Sent(data_request).size(), 4u);
    EXPECT_EQ(f.Lines().back(), "Cancelled: " + std::to_string(partial.size()) + " bytes copied")
        << f.Output();
    EXPECT_EQ(f.Contents("C:\\KVW.LOG"), "");

    // After the cancel the conversation is in step: a whole copy goes as it should.
    f.on_request = nullptr;
    f.answer = nullptr;
    f.Copy("HC:\\BIG.BIN", "RC:\\AGAIN.BIN");
    EXPECT_EQ(f.Contents("C:\\AGAIN.BIN"), big);
    EXPECT_EQ(f.Lines().back(), "100 % Complete");
    EXPECT_EQ(f.Contents("C:\\KVW.LOG").size(), size_t(aux::kTransferLineBytes));
  }
}

// Esc while the host copies by itself ends the wait for its answer: the copy is reported
// cancelled, the host's files are closed, and the listing goes no further.
TEST(CopyCancel, EscWhileTheHostCopies) {
  CopyFixture f;
  f.HostFile("DATA/A.TXT", "aaa");
  f.HostFile("DATA/B.TXT", "bbb");
  f.HostDirectory("BACKUP");
  f.on_request = [&f](const Request& r) {
    if (r[0] == kHostCopy) test_support::TypeText(f.t.m, "\x1b");
  };
  f.answer = [&f](const Request& r, demohost::CodedReply& reply) {
    if (r[0] != kHostCopy) return false;
    reply = f.service->Handle(r.data(), r.size());
    reply.flags = filemgr_test::kSilent;
    return true;
  };
  f.Copy("HC:\\DATA\\*.TXT", "HC:\\BACKUP\\");
  EXPECT_EQ(f.Sent(kHostCopy).size(), 1u);
  ASSERT_EQ(f.Sent(kClose).size(), 1u);
  EXPECT_EQ(f.Lines().back(), "Cancelled") << f.Output();
  EXPECT_EQ(f.requests.back()[0], kClose) << "nothing after the close";
  EXPECT_FALSE(f.HostExists("BACKUP/B.TXT"));
}

// A disk that fills during a copy to this machine says so, from the host or from this machine.
TEST(CopyErrors, AFullDiskHereShowsTheDiskFullText) {
  CopyFixture f;
  const std::string big = Repeated(100000, 9);
  f.HostFile("BIG.BIN", big);
  f.MakeFile("C:\\LOCAL.BIN", big);
  {
    directory_test::FullDisk full(40000);
    ASSERT_TRUE(full.active());
    f.Copy("HC:\\BIG.BIN", "RC:\\DOWN.BIN");
    EXPECT_EQ(f.Lines().back(), "(REMOTE) Insufficient Disk Space") << f.Output();
    f.Copy("RC:\\LOCAL.BIN", "RC:\\COPY.BIN");
    EXPECT_EQ(f.Lines().back(), "(REMOTE) Insufficient Disk Space") << f.Output();
  }
  EXPECT_LE(f.Contents("C:\\DOWN.BIN").size(), 40000u);
  EXPECT_EQ(f.Sent(kClose).size(), 2u) << "the host file is closed";
}

}  // namespace
