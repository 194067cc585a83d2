// The output area: its cursor, wrapping and scrolling; the error reports; the cancel test.
#include <gtest/gtest.h>

#include <string>

#include "filemgr/fm_output.h"
#include "fm_fixture.h"

namespace {

using filemgr_test::FmFixture;

TEST(FmOutput, WrapsAtColumn72AndScrollsOnRow19) {
  FmFixture f;
  f.p.fm.FmRow = 18;
  f.p.fm.FmColumn = 70;
  filemgr::FmPrint(f.p, "ABC");  // A at 70, B at 71, C at the start of the next row
  EXPECT_EQ(test_support::ScreenRow(f.t.m, 18).substr(70, 2), "AB");
  EXPECT_EQ(test_support::ScreenRow(f.t.m, 19).substr(9, 1), "C");
  EXPECT_EQ(f.p.fm.FmRow, 19);
  EXPECT_EQ(f.p.fm.FmColumn, 10);
  EXPECT_EQ(test_support::AttrAt(f.t.m, 19, 9), 0x30);

  filemgr::FmPrint(f.p, "\r\nD\tE\x1A");  // TAB and 1Ah are not shown
  EXPECT_EQ(f.p.fm.FmRow, 19);
  EXPECT_EQ(f.OutputRow(19).substr(0, 3), "DE ");
  EXPECT_EQ(f.OutputRow(18).substr(0, 2), "C ");
  EXPECT_EQ(test_support::ScreenRow(f.t.m, 17).substr(70, 2), "AB");
  // The frame of the window is not touched by the scroll.
  EXPECT_EQ(uint8_t(test_support::ScreenRow(f.t.m, 19)[8]), 0xBA);
  EXPECT_EQ(uint8_t(test_support::ScreenRow(f.t.m, 19)[72]), 0xBA);
  EXPECT_EQ(test_support::AttrAt(f.t.m, 19, 71), 0x30);
}

TEST(FmOutput, ErrorReportsWordTheDosCodes) {
  struct Row {
    uint16_t code;
    const char* message;
  };
  const Row rows[] = {
      {2, "File not Found"},
      {3, "Path not Found"},
      {5, "Access Denied"},
      {15, "Invalid Drive Specified"},
      {19, "Attempt to write on write-protected diskette"},
      {21, "Drive Not Ready Error"},
      {0, "Undefined Error Occured"},
      {4, "Undefined Error Occured"},
      {22, "Undefined Error Occured"},
  };
  for (const Row& row : rows) {
    FmFixture f;
    filemgr::ShowHostError(f.p, row.code);
    EXPECT_EQ(f.OutputRow(9).substr(0, 7 + std::strlen(row.message)),
              std::string("(HOST) ") + row.message)
        << row.code;
    EXPECT_EQ(f.p.fm.EntryFailed, 1);
    f.p.fm.EntryFailed = 0;
    filemgr::ShowLocalError(f.p, row.code);
    EXPECT_EQ(f.OutputRow(11).substr(0, 9 + std::strlen(row.message)),
              std::string("(REMOTE) ") + row.message)
        << row.code;
    EXPECT_EQ(f.p.fm.EntryFailed, 1);
    EXPECT_EQ(f.p.fm.FmColumn, 9);
  }
}

TEST(FmOutput, CheckCancelTakesOneKeyAndSeesEsc) {
  FmFixture f;
  f.Type("x");
  f.Settle();
  EXPECT_FALSE(filemgr::CheckCancel(f.p));
  EXPECT_FALSE(f.KeysLeft());
  EXPECT_EQ(f.p.fm.FmCancel, 0);
  f.Type("\x1b");
  f.Settle();
  EXPECT_TRUE(filemgr::CheckCancel(f.p));
  EXPECT_EQ(f.p.fm.FmCancel, 1);

  // An Esc that ended a serial wait cancels once, then is spent.
  f.p.fm.FmCancel = 0;
  f.p.serial.EscAborted = 1;
  EXPECT_TRUE(filemgr::CheckCancel(f.p));
  EXPECT_FALSE(filemgr::CheckCancel(f.p));
}

}  // namespace
