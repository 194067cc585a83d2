// The commands on the host's files, against the demo host's file service: Dir, Type, Mkdir,
// cHdir, driVe, deL and Ren, what each sends, and the ends of a listing (no entry, a reply
// that never comes, Esc).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filemgr/commands.h"
#include "filemgr/fm_lines.h"
#include "host_fixture.h"

namespace {

using filemgr_test::FindReply;
using filemgr_test::HostFixture;
using filemgr_test::Request;

constexpr uint8_t kFindFirst = 0x0B, kFindNext = 0x0C, kDelete = 0x04, kRename = 0x05,
                  kClose = 0x03, kOpen = 0x02, kRead = 0x06, kCurDir = 0x08, kChDir = 0x09;

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(HostCommands, DirListsTheHostsFiles) {
  HostFixture f;
  f.HostFile("README.TXT", std::string(1234, 'r'));
  f.HostFile("DOS", "not the directory");
  f.HostDirectory("DOS.OLD");
  f.HostFile("DOS.TXT", "dos");

  f.Type("HC:\\\r");  // the empty name becomes every file
  filemgr::DirCommand(f.p, "Dir", 0);
  ASSERT_EQ(f.Sent(kFindFirst).size(), 1u);
  EXPECT_EQ(HostFixture::PathOf(f.Sent(kFindFirst)[0]), "C:\\????????.???");
  std::vector<std::string> lines = f.Lines();
  EXPECT_EQ(lines.size(), 5u) << f.Output();
  EXPECT_TRUE(Contains(lines, "README   TXT     1234")) << f.Output();
  EXPECT_TRUE(Contains(lines, "DOS      OLD  <DIR>")) << f.Output();

  // A name without extension means no extension: only the file DOS.
  f.Type("HC:\\DOS\r");
  filemgr::DirCommand(f.p, "Dir", 0);
  EXPECT_EQ(HostFixture::PathOf(f.Sent(kFindFirst).back()), "C:\\DOS");
  lines = f.Lines();
  EXPECT_EQ(lines.back().substr(0, 21), "DOS                17");
  EXPECT_EQ(lines[lines.size() - 2], "Directory of: HC:\\DOS");

  // Nothing after the colon: nothing is sent.
  const size_t sent = f.requests.size();
  f.Type("HC:\r");
  filemgr::DirCommand(f.p, "Dir", 0);
  EXPECT_EQ(f.requests.size(), sent);
  EXPECT_FALSE(f.KeysLeft());
}

TEST(HostCommands, AListingEndsAtAReplyWithoutEntriesOrWithoutAnswer) {
  HostFixture f;
  // A find reply of the status byte alone ends the listing.
  f.answer = [](const Request& r, demohost::CodedReply& reply) {
    if (r[0] != kFindFirst) return false;
    reply.payload = {0};
    return true;
  };
  f.Type("HC:\\*.*\r");
  filemgr::DirCommand(f.p, "Dir", 0);
  EXPECT_EQ(f.Sent(kFindNext).size(), 0u);

  // Carrier gone while the next part of a listing is awaited: the command ends, it does not
  // list the last reply again and again.
  f.answer = [&f](const Request& r, demohost::CodedReply& reply) {
    if (r[0] == kFindFirst) {
      reply = FindReply({{0, 0x20, "ONE.TXT", 1}, {0, 0x20, "TWO.TXT", 2}});
      return true;
    }
    if (r[0] == kFindNext) {
      f.host.DropCarrier(f.t.m);
      reply.flags = filemgr_test::kSilent;
      return true;
    }
    return false;
  };
  f.Type("HC:\\*.*\r");
  filemgr::DirCommand(f.p, "Dir", 0);
  const std::vector<std::string> lines = f.Lines();
  EXPECT_EQ(lines.back(), "(HOST) Not responding");
  EXPECT_EQ(f.Sent(kFindNext).size(), 1u);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("ONE", 0) == 0; }),
            1);
}

TEST(HostCommands, EscWhileTheHostIsSilentEndsTheCommandAlone) {
  HostFixture f;
  f.answer = [&f](const Request& r, demohost::CodedReply& reply) {
    if (r[0] != kFindFirst) return false;
    reply.flags = filemgr_test::kSilent;
    test_support::TypeText(f.t.m, "\x1b");
    return true;
  };
  f.Type("HC:\\*.*\r");
  filemgr::DirCommand(f.p, "Dir", 0);
  EXPECT_EQ(f.p.fm.FmCancel, 1);
  EXPECT_FALSE(f.KeysLeft());  // the Esc was taken: it does not close the file manager too
  EXPECT_EQ(f.Lines().back(), "Directory of: HC:\\*.*");

  // That reply never comes: the next command waits a little for it, then goes on.
  f.answer = nullptr;
  f.Type("HC:\\NEW\r");
  filemgr::MkdirCommand(f.p, "Mkdir", 0);
  EXPECT_TRUE(std::filesystem::is_directory(f.host_root / "NEW"));
  EXPECT_EQ(f.p.fm.ReplyOwed, 0);
}

TEST(HostCommands, AReplyGivenUpIsTakenBeforeTheNextRequest) {
  HostFixture f;
  f.HostFile("A.TXT", "a");
  // The host answers late: after the Esc that gave the wait up.
  demohost::CodedReply late;
  f.answer = [&](const Request& r, demohost::CodedReply& reply) {
    if (r[0] != kFindFirst || !late.payload.empty()) return false;
    late = f.service->Handle(r.data(), r.size());
    reply.flags = filemgr_test::kSilent;
    test_support::TypeText(f.t.m, "\x1b");
    return true;
  };
  f.Type("HC:\\*.*\r");
  filemgr::DirCommand(f.p, "Dir", 0);
  ASSERT_EQ(f.p.fm.ReplyOwed, 1);
  f.Reply(late);  // now it comes
  late.payload.clear();
  f.Type("HC:\r");
  filemgr::DriveCommand(f.p, "driVe", 0);  // FmCurDir: its own answer, not the listing
  EXPECT_EQ(f.p.fm.CurrentSide, 'H');
  EXPECT_EQ(f.p.fm.ReplyOwed, 0);
  EXPECT_EQ(f.Output().find("Not responding"), std::string::npos) << f.Output();
}

TEST(HostCommands, TypeShowsTheFirstMatchUpToEndOfText) {
  HostFixture f;
  f.HostFile("README.DOC", "Read me\r\nplease\x1Anot this");
  f.Type("HC:\\README\r");
  filemgr::TypeCommand(f.p, "Type", 0);
  EXPECT_EQ(HostFixture::PathOf(f.Sent(kFindFirst).at(0)), "C:\\README.???");
  EXPECT_EQ(HostFixture::PathOf(f.Sent(kOpen).at(0)), "C:\\README.DOC");
  const std::vector<std::string> lines = f.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Read me");
  EXPECT_EQ(lines.back(), "please");
  // Both closes: the clock one, then 00h 00h.
  const std::vector<Request> closes = f.Sent(kClose);
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[1], (Request{kClose, 0, 0}));
  EXPECT_LT(closes[0][1], 60);
  EXPECT_LT(closes[0][2], 100);

  const size_t sent = f.requests.size();
  f.Type("HC:\\*.TXT\r");
  filemgr::TypeCommand(f.p, "Type", 0);
  EXPECT_EQ(f.Lines().back(), "Invalid NAME entered");
  EXPECT_EQ(f.requests.size(), sent);

  f.Type("HC:\\NONE.TXT\r");
  filemgr::TypeCommand(f.p, "Type", 0);
  EXPECT_EQ(f.Lines().back(), "(HOST) File not Found");
  EXPECT_EQ(f.Sent(kOpen).size(), 1u);
}

TEST(HostCommands, MkdirChdirAndDriveOnTheHost) {
  HostFixture f;
  f.Type("HC:\\NEW\r");
  filemgr::MkdirCommand(f.p, "Mkdir", 0);
  EXPECT_TRUE(std::filesystem::is_directory(f.host_root / "NEW"));
  f.Type("HC:\\NEW\r");
  filemgr::MkdirCommand(f.p, "Mkdir", 0);
  EXPECT_EQ(f.Lines().back(), "Invalid NAME entered");

  f.Type("HC:\\NEW\r");
  filemgr::ChdirCommand(f.p, "cHdir", 0);
  EXPECT_EQ(HostFixture::PathOf(f.Sent(kChDir).at(0)), "C:\\NEW");
  EXPECT_EQ(f.Sent(kCurDir).back()[1], 3);  // drive C
  EXPECT_EQ(f.Sent(kCurDir).back()[2], ':');
  EXPECT_EQ(test_support::ScreenRow(f.t.m, 5).substr(11, 8), "HC:\\NEW ");
  f.Type("HC:\\NOPE\r");
  filemgr::ChdirCommand(f.p, "cHdir", 0);
  EXPECT_EQ(f.Lines().back(), "Directory NOT found");

  // driVe: a host drive the host has not got shows its error; C: makes H the current side.
  f.Type("HQ:\r");
  filemgr::DriveCommand(f.p, "driVe", 0);
  EXPECT_EQ(f.Lines().back().substr(0, 7), "(HOST) ");
  EXPECT_EQ(f.p.fm.CurrentSide, 'R');
  f.Type("HC:\r");
  filemgr::DriveCommand(f.p, "driVe", 0);
  EXPECT_EQ(f.p.fm.CurrentSide, 'H');
  EXPECT_EQ(test_support::ScreenRow(f.t.m, 5).substr(10, 9), "*HC:\\NEW ");
  EXPECT_EQ(test_support::ScreenRow(f.t.m, 6)[10], ' ');
  // Now a name without side or drive is the host's.
  f.Type("\\NEW\\X\r");
  filemgr::MkdirCommand(f.p, "Mkdir", 0);
  EXPECT_TRUE(std::filesystem::is_directory(f.host_root / "NEW" / "X"));
  EXPECT_FALSE(f.KeysLeft());
}

TEST(HostCommands, DeleteAndRenameOnTheHost) {
  HostFixture f;
  for (char c = '1'; c <= '5'; ++c) f.HostFile(std::string("F") + c + ".TMP", "x");
  f.HostFile("A.TXT", "a");

  f.Type("HC:\\A.TXT\rHC:\\B.TXT\r");
  filemgr::RenameCommand(f.p, "Ren", 0);
  EXPECT_EQ(f.HostContents("B.TXT"), "a");
  EXPECT_FALSE(f.HostExists("A.TXT"));
  const Request ren = f.Sent(kRename).at(0);
  ASSERT_EQ(ren.size(), 131u);
  EXPECT_EQ(HostFixture::PathOf(ren), "C:\\A.TXT");
  EXPECT_EQ(HostFixture::PathOf(ren, 67), "C:\\B.TXT");

  // Esc typed while the first file goes: the rest stay.
  f.on_request = [&f](const Request& r) {
    if (r[0] == kDelete && f.Sent(kDelete).size() == 1) test_support::TypeText(f.t.m, "\x1b");
  };
  f.Type("HC:\\*.TMP\r");
  filemgr::DeleteCommand(f.p, "deL", 0);
  EXPECT_EQ(f.Sent(kDelete).size(), 1u);
  EXPECT_EQ(f.Sent(kDelete)[0].size(), 72u);
  int left = 0;
  for (char c = '1'; c <= '5'; ++c) left += f.HostExists(std::string("F") + c + ".TMP");
  EXPECT_EQ(left, 4);
  EXPECT_EQ(f.p.fm.FmCancel, 1);

  f.on_request = nullptr;
  f.Type("HC:\\*.TMP\r");
  filemgr::DeleteCommand(f.p, "deL", 0);
  for (char c = '1'; c <= '5'; ++c) EXPECT_FALSE(f.HostExists(std::string("F") + c + ".TMP"));
  EXPECT_TRUE(f.HostExists("B.TXT"));
  EXPECT_FALSE(f.KeysLeft());
}

}  // namespace
