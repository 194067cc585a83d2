// The DOS shell and the EXEC under it: which Linux program runs for which path, in which
// directory, with which input and return code; the screen, cursor, directory, drive and clock
// afterwards; a shell that cannot run, no memory for the screen, and the host told once.
#include "aux/dos_shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/hotkeys.h"
#include "app/startup.h"
#include "core/program.h"
#include "support/hayes_modem.h"
#include "support/test_machine.h"

namespace {

using test_support::ScreenRow;
using test_support::TestPc;

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary and is closed before chmod, so the script is complete and no longer
// open for writing when it is executed. The caller's body must bring its own line ends.
void WriteScript(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

// 80 columns by 25 rows at two bytes a cell make 4000 bytes. The result is a copy, so a snapshot
// stays as it was while the screen changes.
std::vector<uint8_t> ScreenBytes(pc::Machine& m) {
  const uint8_t* cells = pc::MemoryAt(m, pc::kColourVideoSegment, 0, 4000);
  return {cells, cells + 4000};
}

// The program started on a headless PC whose COMMAND.COM stands for `dos_shell`.
struct Started {
  explicit Started(
      const std::string& dos_shell,
      const std::function<void(pc::Options&)>& more = [](pc::Options&) {})
      : t([&](pc::Options& o) {
          // The defaults are set before `more` runs, so a test can add to them or replace them.
          o.comspec = "C:\\COMMAND.COM";
          o.dos_shell = dos_shell;
          more(o);
        }) {
    app::StartUp(*p);
  }
  // The machine must be declared before the program, which is created on it. StartUp runs in the
  // constructor's body, when both exist.
  TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);
};

TEST(DosExec, RunsTheLinuxProgramAPathNames) {
  TestPc t;
  // The script's pwd is compared as text with this path, so symbolic links in the temporary
  // directory are resolved first.
  const std::filesystem::path dir = std::filesystem::canonical(t.dir);
  // The output names are relative, so the files land in whatever directory the child was started
  // in. Exit code 7 marks a run of this script.
  WriteScript(dir / "run.sh", "pwd > pwd.txt\nreadlink /proc/self/fd/0 > stdin.txt\nexit 7\n");
  // The script kills itself with signal 9. The expected return code 0x0109 has the signal number
  // in its low byte and 1 in its high byte.
  WriteScript(dir / "killed.sh", "kill -9 $$\n");
  std::ofstream(dir / "plain.txt") << "not a program\n";
  ASSERT_EQ(pc::DosMakeDirectory(t.m, "SUB"), 0);
  ASSERT_EQ(pc::DosChangeDirectory(t.m, "SUB"), 0);
  t.m.options.dos_shell = (dir / "run.sh").string();
  const std::string absolute = (dir / "run.sh").string();
  const struct {
    const char* what;
    std::string path;
    uint16_t error;
    uint16_t return_code;
  } cases[] = {
      {"a Linux path", absolute, 0, 7},
      {"a DOS path to an executable file", "C:\\RUN.SH", 0, 7},
      {"the DOS command interpreter", "c:\\command.com", 0, 7},
      {"a program ended by a signal", "C:\\KILLED.SH", 0, 0x0109},
      {"no such Linux program", "/nonexistent/program", pc::dos_error::kFileNotFound, 0},
      {"no such DOS program", "C:\\NOSUCH.EXE", pc::dos_error::kFileNotFound, 0},
      {"a file that is not a program", "C:\\PLAIN.TXT", pc::dos_error::kFileNotFound, 0},
      {"an empty path", "", pc::dos_error::kFileNotFound, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the previous run's output means that a pwd.txt found below was written by this
    // case.
    std::filesystem::remove(dir / "SUB" / "pwd.txt");
    // Without this reset, the 0x0109 left by the killed program would still be there for the next
    // case, which expects 0 after a failed EXEC.
    t.m.dos.child_return = 0;
    EXPECT_EQ(pc::DosExec(t.m, c.path.c_str()), c.error);
    EXPECT_EQ(pc::DosGetReturnCode(t.m), c.return_code);
    if (c.return_code == 7) {
      EXPECT_EQ(Read(dir / "SUB" / "pwd.txt"), (dir / "SUB").string() + "\n")
          << "the child starts in the current DOS directory";
      EXPECT_EQ(Read(dir / "SUB" / "stdin.txt"), "/dev/null\n")
          << "without a terminal the child reads nothing";
    }
  }
  // The four are three runs of run.sh and one of killed.sh; the four paths that give an error
  // never suspend the console.
  EXPECT_EQ(t.console().suspend_count, 4) << "suspended only for the programs that ran";
  EXPECT_EQ(t.console().resume_count, 4);
  EXPECT_FALSE(t.console().suspended);
}

TEST(DosShell, OffLineTheScreenComesBackAsItWas) {
  Started s("/bin/true");
  core::Program& p = *s.p;
  // A cursor position away from the corner shows that the shell puts it back and doesn't merely
  // home it.
  pc::VideoSetCursor(s.t.m, 5, 7);
  const auto before = ScreenBytes(s.t.m);
  EXPECT_TRUE(aux::DosShell(p));
  EXPECT_EQ(ScreenBytes(s.t.m), before);
  uint8_t row = 0, column = 0;
  pc::VideoGetCursor(s.t.m, row, column);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 7);
  const pc::HeadlessConsole& console = s.t.console();
  EXPECT_EQ(console.suspend_count, 1);
  EXPECT_EQ(console.resume_count, 1);
  EXPECT_EQ(console.suspend_rows,
            (std::vector<std::string>{"KESTRELVIEW (tm) Remote",
                                      "Type exit to return to KVW Remote.", ""}))
      << "the banner is what the shell's terminal shows first";
  EXPECT_TRUE(console.tones.empty());
  EXPECT_EQ(p.ticks.ClockShown, 0xFF) << "set even with no call up";
  EXPECT_EQ(ScreenRow(s.t.m, 0).substr(32, 8), "Off Line") << "no clock digits off line";
  // The screen's block went back to DOS: the same block is there to take again.
  uint16_t a = 0, b = 0, largest = 0;
  // DOS counts memory in paragraphs of 16 bytes, so 256 of them are 4096 bytes, enough for the
  // 4000-byte screen.
  ASSERT_EQ(pc::DosAllocate(s.t.m, 256, a, largest), 0);
  // The probe block is given back before the second shell, so that a block still held after that
  // run would move the next allocation away from the same segment.
  ASSERT_EQ(pc::DosFree(s.t.m, a), 0);
  EXPECT_TRUE(aux::DosShell(p));
  ASSERT_EQ(pc::DosAllocate(s.t.m, 256, b, largest), 0);
  EXPECT_EQ(a, b);
}

TEST(DosShell, TheStartDirectoryAndDriveAreCurrentAgain) {
  const std::string d_dir = std::filesystem::temp_directory_path() / "kvw-shell-d";
  std::filesystem::create_directories(d_dir);
  {
    Started s("/bin/true", [&](pc::Options& o) { o.drives.emplace_back('D', d_dir); });
    // The start directory was recorded during StartUp, before the test moves to SUB and then to
    // drive D:.
    ASSERT_EQ(std::string(s.p->start.StartDir.data()), "C:\\");
    ASSERT_EQ(pc::DosMakeDirectory(s.t.m, "SUB"), 0);
    ASSERT_EQ(pc::DosChangeDirectory(s.t.m, "SUB"), 0);
    (void)pc::DosSelectDrive(s.t.m, 3);
    EXPECT_TRUE(aux::DosShell(*s.p));
    // DOS numbers drives from 0 for A:, so 2 is C: and the 3 selected above was D:.
    EXPECT_EQ(pc::DosGetDrive(s.t.m), 2) << "C:";
    // The buffer starts non-empty, so the empty string expected below must have been written by
    // the call. DOS reports the root directory as an empty path, without a backslash.
    char current[64] = "x";
    ASSERT_EQ(pc::DosGetCurrentDirectory(s.t.m, 0, current), 0);
    EXPECT_STREQ(current, "");
  }
  // This follows the inner block, so the machine that has the directory mounted as D: is gone
  // before it is removed.
  std::filesystem::remove_all(d_dir);
}

TEST(DosShell, AShellThatCannotRunSoundsTheErrorTone) {
  Started s("/nonexistent/shell");
  std::string banner_during_tone;
  // The hook looks at the screen while the tone sounds and keeps only the first capture. That is
  // the one moment the banner can be seen, since the old screen is back by the time DosShell
  // returns.
  s.t.m.idle_hook = [&](pc::Machine& m) {
    if (s.t.console().sounding_hz != 0 && banner_during_tone.empty()) {
      banner_during_tone = ScreenRow(m, 1);
    }
  };
  const auto before = ScreenBytes(s.t.m);
  EXPECT_TRUE(aux::DosShell(*s.p));
  ASSERT_EQ(s.t.console().tones.size(), 1u);
  EXPECT_EQ(s.t.console().tones[0].frequency_hz, 400u);
  EXPECT_EQ(banner_during_tone.substr(0, 34), "Type exit to return to KVW Remote.");
  // The banner is already up when the EXEC fails, but the console is handed over only to a program
  // that really starts.
  EXPECT_EQ(s.t.console().suspend_count, 0);
  EXPECT_EQ(ScreenBytes(s.t.m), before);
  EXPECT_EQ(s.p->ticks.ClockShown, 0xFF);
}

TEST(DosShell, WithoutMemoryForTheScreenNothingRuns) {
  Started s("/bin/true");
  // The request for 0xFFFF paragraphs is expected to fail and report the largest free block; the
  // next call takes that block, leaving too little for the screen copy.
  uint16_t segment = 0, largest = 0;
  (void)pc::DosAllocate(s.t.m, 0xFFFF, segment, largest);
  ASSERT_EQ(pc::DosAllocate(s.t.m, largest, segment, largest), 0);
  // Zero differs from the 0xFF that a shell run leaves here, so the last check can tell that this
  // path returned before touching it.
  s.p->ticks.ClockShown = 0;
  const auto before = ScreenBytes(s.t.m);
  EXPECT_TRUE(aux::DosShell(*s.p));
  ASSERT_EQ(s.t.console().tones.size(), 1u);
  EXPECT_EQ(s.t.console().tones[0].frequency_hz, 400u);
  EXPECT_EQ(s.t.console().suspend_count, 0);
  EXPECT_EQ(ScreenBytes(s.t.m), before);
  EXPECT_EQ(s.p->ticks.ClockShown, 0) << "nothing else changes";
}

TEST(DosShell, TheClockIsRedrawnWhileItRuns) {
  Started s("/bin/true");
  core::Program& p = *s.p;
  p.ticks.ClockRunning = 1;
  p.ticks.ClockHours = 1;
  p.ticks.ClockMinutes = 5;
  EXPECT_TRUE(aux::DosShell(p));
  const std::string row = ScreenRow(s.t.m, 0);
  // Hours are in columns 35 and 36 and minutes in 38 and 39; column 37 between them is left out.
  // One hour and five minutes therefore give "0105".
  EXPECT_EQ(row.substr(35, 2) + row.substr(38, 2), "0105");
}

TEST(DosShell, AltZTellsTheHostOnceAroundTheShell) {
  // The modem is declared before the machine that is given its address, so it is destroyed after
  // it.
  test_support::HayesModem modem;
  TestPc t([](pc::Options& o) {
    o.comspec = "C:\\COMMAND.COM";
    o.dos_shell = "/bin/true";
  });
  pc::AttachPeer(t.m, 0, &modem);
  auto p = app::NewProgram(t.m);
  app::StartUp(*p);
  p->call.OnLine = 0xFF;
  const struct {
    uint8_t chat_state;
    // The expected bytes are written as two literals because B is a hex digit: joined, \x05B would
    // be read as one escape.
    const char* sent;
  } cases[] = {{1,
                "\x05"
                "B "},
               {0,
                "\x05"
                "B "},
               {2, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE("ChatState " + std::to_string(c.chat_state));
    p->call.ChatState = c.chat_state;
    modem.received.clear();
    uint16_t key = 0x2C00;  // Alt-Z
    EXPECT_TRUE(app::HotkeyDispatch(*p, key));
    // Idling gives queued bytes time to reach the modem. The comparison is with everything
    // received, so a message sent twice would fail.
    for (int k = 0; k < 50; ++k) pc::Idle(t.m);
    EXPECT_EQ(modem.received, c.sent);
  }
  // All three cases ran the shell, so the silence in chat state 2 isn't the result of a key that
  // did nothing.
  EXPECT_EQ(t.console().suspend_count, 3);
}

}  // namespace
