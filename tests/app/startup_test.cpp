// Start-up (command tail, COMSPEC, the adapter, the off-line desktop) and the exit.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/exit.h"
#include "core/program.h"
#include "pc/headless_console.h"
#include "support/test_machine.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace {

using test_support::ScreenRow;
using test_support::TestPc;

// A program taken through StartUp on its own test machine. The keys are queued before StartUp
// because the directory it may open reads them before StartUp returns.
struct Started {
  explicit Started(const std::function<void(pc::Options&)>& configure = [](pc::Options&) {})
      : t(configure) {
    // A name opens the dialing directory at start-up: Esc for a "not found" message, Esc to
    // leave the directory.
    test_support::Type(t.m, {pc::KeyName::kEscape});
    test_support::Type(t.m, {pc::KeyName::kEscape});
    app::StartUp(*p);
  }
  // Must stay declared before p: the program is built on this machine, and members are destroyed
  // in reverse order, so the program goes first.
  TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);
};

TEST(StartUp, CommandNameFromTheTail) {
  struct Row {
    const char* tail;
    const char* name;
  };
  // Kept in a variable of its own because the last row holds only a pointer into it.
  const std::string long_name(50, 'x');
  const Row rows[] = {
      {"", ""},
      {" \t  ", ""},
      {"Home Board 2", "HOME BOARD 2"},
      {"\tmixed-Case_1!", "MIXED-CASE_1!"},
      {long_name.c_str(), "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"},
  };
  for (const Row& r : rows) {
    Started s([&](pc::Options& o) { o.command_tail = r.tail; });
    EXPECT_STREQ(s.p->start.CommandName.data(), r.name) << "tail \"" << r.tail << "\"";
    // Only a name opens the dialing directory at start-up, which creates its file.
    const bool opened = !pc::HostPathOf(s.t.m, "C:\\CALL.DAT").empty() &&
                        std::ifstream(pc::HostPathOf(s.t.m, "C:\\CALL.DAT")).good();
    // The tail of blanks and a tab must count as no name, just like the empty one: its expected
    // name is empty, so no file may appear.
    EXPECT_EQ(opened, r.name[0] != 0) << "tail \"" << r.tail << "\"";
  }
}

// The path must come through letter for letter; unlike the command tail, it is not turned into
// capitals.
TEST(StartUp, ShellPathFromComspec) {
  Started with([](pc::Options& o) { o.comspec = "/usr/bin/zsh"; });
  EXPECT_STREQ(with.p->start.ShellPath.data(), "/usr/bin/zsh");
}

TEST(StartUp, ScreenSegmentFollowsTheAdapterAndTheMultitasker) {
  struct Row {
    bool mono;
    uint16_t shadow;
    uint16_t segment;
    uint8_t highlight;
  };
  // The adapter alone decides the highlight, but a nonzero shadow segment overrides the adapter's
  // screen segment: the last row has a colour adapter and shadow 0x9000, so the segment is 0x9000
  // while the highlight stays 0x07.
  for (const Row& r : {Row{false, 0, 0xB800, 0x07}, Row{true, 0, 0xB000, 0x70},
                       Row{false, 0x9000, 0x9000, 0x07}}) {
    Started s([&](pc::Options& o) {
      o.mono = r.mono;
      o.multitasker_shadow = r.shadow;
    });
    EXPECT_EQ(s.p->screen.ScreenSegment, r.segment) << "mono " << r.mono;
    EXPECT_EQ(s.p->screen.MenuHighlightAttr, r.highlight) << "mono " << r.mono;
  }
}

TEST(StartUp, OffLineDesktopWithThePhoneMenuDown) {
  Started s;
  pc::Machine& m = s.t.m;
  const std::string bar = ScreenRow(m, 0);
  EXPECT_EQ(bar.substr(2, 5), "Phone");
  EXPECT_EQ(bar.substr(32, 8), "Off Line");
  EXPECT_EQ(uint8_t(bar[41]), 0x0D);  // bell mode 2
  EXPECT_EQ(bar.substr(52, 22), "KESTRELVIEW(tm) Remote");
  EXPECT_NE(ScreenRow(m, 24).find("F10 to Exit"), std::string::npos);
  EXPECT_EQ(uint8_t(ScreenRow(m, 15)[40]), 0xB0);  // the shaded desktop
  EXPECT_EQ(s.p->menus.OpenMenu, 0);
  EXPECT_EQ(ScreenRow(m, 2).substr(2, 4), "Call");
  // The same value the segment test expects as the menu highlight on a colour adapter.
  EXPECT_EQ(test_support::AttrAt(m, 2, 2), 0x07);  // "Call" highlighted
  uint8_t row = 0, column = 0;
  pc::VideoGetCursor(m, row, column);
  // The cursor is parked on a row far below the 25 of the screen, which keeps it out of sight.
  EXPECT_EQ(row, 0xFF);
}

// Runs the whole program with keys typed in advance; returns its exit code.
int RunProgram(TestPc& t, core::Program& p, const std::vector<pc::TypedKey>& keys) {
  // The keys go in first, since pc::Run comes back only when the program has ended.
  for (const pc::TypedKey& k : keys) test_support::Type(t.m, k);
  return pc::Run(t.m, app::ProgramEntry, &p);
}

TEST(Exit, F10OffLineEndsWithTheBannerAndGivesEveryVectorBack) {
  TestPc t;
  auto p = app::NewProgram(t.m);
  std::array<pc::Vector, 5> before;
  const uint8_t hooked[] = {0x08, 0x09, 0x1B, 0x23, 0x24};
  // Copied before ProgramEntry runs, so the later comparison is with what the machine held and not
  // with fixed addresses.
  for (int i = 0; i < 5; ++i) before[i] = t.m.vectors[hooked[i]];
  EXPECT_EQ(RunProgram(t, *p, {{pc::KeyName::kF10}}), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.m.vectors[hooked[i]], before[i]) << int(hooked[i]);
  EXPECT_EQ(ScreenRow(t.m, 0).substr(0, 11), "Exiting ...");
  EXPECT_NE(ScreenRow(t.m, 2).find("KESTRELVIEW (tm) Remote Version"), std::string::npos);
  std::ifstream cnf(t.dir + "/KVW.CNF", std::ios::binary | std::ios::ate);
  // Opened at its end, the file gives its size, so this shows that the exit wrote the settings; a
  // missing file would give -1.
  EXPECT_EQ(int(cnf.tellg()), 280);
}

TEST(Exit, ExitToDosFromThePhoneMenuAsksFirstWhileOnLine) {
  TestPc t;
  auto p = app::NewProgram(t.m);
  app::StartUp(*p);
  // Only the flag changes, with no call behind it and no redraw of the bar, which is why the bar
  // still reads "Off Line" in the checks below.
  p->call.OnLine = 0xFF;
  for (const pc::TypedKey& answer :
       {pc::TypedKey{pc::KeyName::kNone, 'n'}, pc::TypedKey{pc::KeyName::kEscape},
        pc::TypedKey{pc::KeyName::kEnter}}) {
    // Enter alone counts as a refusal here, as 'n' and Esc do, so a stray Enter does not drop the
    // call.
    test_support::Type(t.m, answer);
    app::ExitProgram(*p);  // declined: returns
    EXPECT_EQ(ScreenRow(t.m, 0).substr(32, 8), "Off Line");
  }
  test_support::Type(t.m, pc::TypedKey{pc::KeyName::kNone, 'Y'});
  // The accepted exit ends the program instead of returning as the refusals do, so it runs under
  // pc::Run, which hands back the exit code.
  EXPECT_EQ(pc::Run(
                t.m, [](void* c) { app::ExitProgram(*static_cast<core::Program*>(c)); }, p.get()),
            0);
}

}  // namespace
