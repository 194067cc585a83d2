// The file manager as F5 opens it: the request to the host, the window with both lines and
// the marker, the footers, the command bar (all commands, or Copy alone), and the closing
// that gives the line back to the screen stream.
#include "filemgr/file_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "host_fixture.h"

namespace {

using filemgr_test::HostFixture;
using filemgr_test::Request;

const std::string kSelectFooter =
    " \x1A\x1B to Select, [\x11\xC4\xD9] to Execute, [ESC] to cancel.";

// Keys go in a step at a time, each when the bar is drawn and waiting for one: keys typed
// while a request waits for its acknowledgement would be taken by that wait.
struct ManagerFixture : HostFixture {
  std::string row5_during, row21_during, row24_during;
  std::vector<std::string> steps;
  ManagerFixture() {
    t.m.idle_hook = [this](pc::Machine& m) {
      // The bar runs (its depth) and is drawn (an operation blanks it).
      if (steps.empty() || KeysQueued() || p.bars.BarDepth != 1 ||
          test_support::ScreenRow(m, 21).substr(17, 4) != "Copy") {
        return;
      }
      test_support::TypeText(m, steps.front());
      steps.erase(steps.begin());
    };
    ui::CloseWindow(p, ui::WindowId::FileTransferWindow);
    p.fmlink.FileManagerOpen = 0;
    on_request = [this](const Request& r) {
      if (r[0] != 0x0B) return;
      row5_during = test_support::ScreenRow(t.m, 5);
      row21_during = test_support::ScreenRow(t.m, 21);
      row24_during = test_support::ScreenRow(t.m, 24);
    };
  }
};

TEST(FileManager, OpensListsAndClosesAgain) {
  ManagerFixture f;
  f.HostDirectory("WORK");
  f.HostFile("WORK/HELLO.TXT", "hello");
  f.MakeFile("C:\\LOCAL.TXT", "local");
  const std::string row3_before = test_support::ScreenRow(f.t.m, 3);
  f.p.call.SendSeq = 3;

  // The host's current directory is \WORK: its line shows it.
  {
    const filemgr::FileRequest cd = filemgr::MakeChDir("C:\\WORK");
    (void)f.service->Handle(cd.bytes.data(), cd.length);
  }
  f.steps = {"dHC:*.*\r", "\x1b"};
  EXPECT_TRUE(filemgr::OpenFileManager(f.p));

  EXPECT_EQ(f.singles.substr(0, 2),
            "\x05"
            "C");
  ASSERT_GE(f.requests.size(), 3u);
  EXPECT_EQ(f.requests[0], (Request{0x08, 3, ':'}));  // the host line: FmCurDir for C
  EXPECT_EQ(f.requests.back(), (Request{0x10, 0, 0}));
  EXPECT_EQ(f.row5_during.substr(10, 11), " HC:\\WORK  ");
  EXPECT_EQ(f.row21_during.substr(11, 61), std::string(61, ' '));  // the bar is cleared
  EXPECT_EQ(f.row24_during.substr(0, 21), "Press [ESC] to cancel");

  // Closed: windows gone, sequences back to the start, the screen stream's again.
  EXPECT_EQ(test_support::ScreenRow(f.t.m, 3), row3_before);
  EXPECT_EQ(f.p.call.SendSeq, 0);
  EXPECT_EQ(f.p.host.block.LastSeq, 0xFF);
  EXPECT_EQ(f.p.fmlink.FileManagerOpen, 0);
  EXPECT_EQ(f.p.bars.FileManagerOpen, 0);

  // Opened again, the window shows what it showed, and the output goes on below it.
  f.on_request = [&f](const Request& r) {
    if (r[0] != 0x10) return;
    f.row21_during = test_support::ScreenRow(f.t.m, 21);
    f.row24_during = test_support::ScreenRow(f.t.m, 24);
    f.row5_during = test_support::ScreenRow(f.t.m, 6);
  };
  const int row = f.p.fm.FmRow;
  f.steps = {"\x1b"};
  EXPECT_TRUE(filemgr::OpenFileManager(f.p));
  EXPECT_EQ(f.row21_during.substr(17, 47), "Copy  Dir  driVe  cHdir  Type  Mkdir  deL  Ren ");
  EXPECT_EQ(f.row24_during.substr(0, kSelectFooter.size()), kSelectFooter);
  EXPECT_EQ(f.row5_during.substr(10, 6), "*LC:\\ ");
  EXPECT_EQ(f.p.fm.FmRow, row);
  EXPECT_FALSE(f.KeysLeft());
}

TEST(FileManager, CopyAloneWhenTheHostSaysSo) {
  ManagerFixture f;
  f.p.call.HostCopyOnly = 1;
  f.on_request = [&f](const Request& r) {
    if (r[0] == 0x10) f.row21_during = test_support::ScreenRow(f.t.m, 21);
  };
  f.steps = {"m", "\x1b"};  // Mkdir is not on the bar: only the bell
  EXPECT_TRUE(filemgr::OpenFileManager(f.p));
  EXPECT_EQ(f.row21_during.substr(11, 61), std::string(6, ' ') + "Copy" + std::string(51, ' '));
  EXPECT_EQ(f.requests.size(), 2u);  // FmCurDir and FmEnd
  EXPECT_FALSE(f.KeysLeft());
}

}  // namespace
