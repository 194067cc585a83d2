// The program as DOS starts it: environment, program segment prefix and command tail; and the
// small services around it (vectors, '$' strings, the multitasker check, terminate).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_fixture.h"
#include "pc/machine.h"
#include "support/test_machine.h"

namespace {

// The environment's strings up to the empty one, and the program name behind them.
std::vector<std::string> EnvironmentOf(pc::Machine& m, std::string& program) {
  // The word at 2Ch of the program segment prefix holds the environment's segment.
  const uint16_t env = pc::PeekWord(m, pc::DosGetPsp(m), 0x2C);
  std::vector<std::string> strings;
  uint16_t at = 0;
  // Each string ends in a NUL and an empty string ends the list. The bound stops the walk if that
  // end is missing.
  while (at < 0x8000 && pc::Peek(m, env, at) != 0) {
    std::string s;
    while (pc::Peek(m, env, at) != 0) s += char(pc::Peek(m, env, at++));
    strings.push_back(s);
    ++at;
  }
  // This steps over the empty string to the count word, and the name begins two bytes further on.
  // With COMSPEC=/usr/bin/bash as the only string, its 21 characters and NUL put the empty string
  // at 22, the count at 23 and the name at 25.
  ++at;
  EXPECT_EQ(pc::PeekWord(m, env, at), 1) << "one string follows the environment";
  program.clear();
  for (at = uint16_t(at + 2); pc::Peek(m, env, at) != 0; ++at)
    program += char(pc::Peek(m, env, at));
  return strings;
}

TEST(DosProcess, EnvironmentHoldsComspec) {
  test_support::TestPc t([](pc::Options& o) { o.comspec = "/usr/bin/bash"; });
  std::string program;
  const std::vector<std::string> strings = EnvironmentOf(t.m, program);
  ASSERT_FALSE(strings.empty());
  EXPECT_EQ(strings[0], "COMSPEC=/usr/bin/bash");
  EXPECT_EQ(program, "C:\\KVW.EXE");
}

TEST(DosProcess, CommandTailInThePsp) {
  struct Row {
    std::string tail;
    std::string expected;  // what stands at 81h before the CR
  };
  const std::string long_tail(130, 'x');
  // A tail that is not empty gets a blank in front. The longest is cut to 125 characters: with the
  // blank it makes 126 from 81h on, and the CR lands on FFh, the last byte of the prefix.
  const Row rows[] = {
      {"", ""},
      {"Work", " Work"},
      {"My Office PC", " My Office PC"},
      {long_tail, " " + std::string(125, 'x')},
  };
  for (const Row& r : rows) {
    test_support::TestPc t([&](pc::Options& o) { o.command_tail = r.tail; });
    const uint16_t psp = pc::DosGetPsp(t.m);
    // CD 20 is the instruction INT 20h, the old way for a program to end.
    EXPECT_EQ(pc::Peek(t.m, psp, 0x00), 0xCD);
    EXPECT_EQ(pc::Peek(t.m, psp, 0x01), 0x20);
    // The length byte does not count the CR.
    EXPECT_EQ(pc::Peek(t.m, psp, 0x80), r.expected.size()) << r.tail;
    std::string text;
    for (uint16_t at = 0x81; at < 0x81 + r.expected.size(); ++at)
      text += char(pc::Peek(t.m, psp, at));
    EXPECT_EQ(text, r.expected);
    EXPECT_EQ(pc::Peek(t.m, psp, uint16_t(0x81 + r.expected.size())), '\r') << r.tail;
  }
}

TEST(DosProcess, BootFailsOnADriveThatIsNotThere) {
  dos_test::TempDir file_dir;
  dos_test::MakeFile(file_dir.path, "plain");
  const std::string missing = file_dir.path + "/no/such/dir";
  const std::string plain = file_dir.path + "/plain";
  // A path that does not exist and one that is a plain file must both stop the boot, with a
  // message that names the drive and the directory.
  for (const std::string& dir : {missing, plain}) {
    pc::Machine m;
    m.options.drives.emplace_back('D', dir);
    std::string error;
    EXPECT_FALSE(pc::DosBoot(m, error)) << dir;
    EXPECT_NE(error.find(dir), std::string::npos) << error;
    EXPECT_NE(error.find("D:"), std::string::npos) << error;
    EXPECT_EQ(error.back(), '.');
  }
  pc::Machine m;
  // A drive given in lower case answers to the upper-case letter.
  m.options.drives.emplace_back('d', file_dir.path);
  std::string error;
  EXPECT_TRUE(pc::DosBoot(m, error)) << error;
  EXPECT_EQ(pc::HostPathOf(m, "D:\\PLAIN"), dos_test::RealPath(plain));
  EXPECT_FALSE(pc::HostPathOf(m, "C:\\").empty());  // C: is the start directory
}

TEST(DosProcess, SmallServices) {
  test_support::TestPc t;
  // FFh is the answer when no multitasker is there.
  EXPECT_EQ(pc::DosMultitaskerCheck(t.m), 0xFF);
  test_support::TestPc shadowed([](pc::Options& o) { o.multitasker_shadow = 0xB900; });
  EXPECT_NE(pc::DosMultitaskerCheck(shadowed.m), 0xFF);

  pc::DosPrintString(t.m, "Hello$World");
  // The row is compared past "Hello" to show that neither the $ nor the text behind it was
  // printed.
  EXPECT_EQ(test_support::ScreenRow(t.m, 0).substr(0, 11), "Hello      ");

  auto handler = [](void*, pc::Machine&, pc::Regs&) {};
  int context = 0;
  const pc::Vector saved = pc::DosGetVector(t.m, 0x1C);
  pc::DosSetVector(t.m, 0x1C, pc::Vector{handler, &context});
  EXPECT_EQ(pc::DosGetVector(t.m, 0x1C), (pc::Vector{handler, &context}));
  // The old vector goes back because the new one points at a local variable.
  pc::DosSetVector(t.m, 0x1C, saved);
  EXPECT_EQ(pc::DosGetVector(t.m, 0x1C), saved);
}

TEST(DosProcess, TerminateEndsTheProgramAndClosesItsFiles) {
  test_support::TestPc t;
  uint16_t handle = 0;
  ASSERT_EQ(pc::DosCreate(t.m, "OPEN.TXT", 0, handle), 0);
  // DosTerminate leaves by throwing, so the code would stay -1 if it returned normally.
  int code = -1;
  try {
    pc::DosTerminate(t.m, 3);
  } catch (const pc::ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 3);
  EXPECT_EQ(t.m.exit_code, 3);
  // The handle was left open, so an invalid handle here shows that ending the program closed it.
  EXPECT_EQ(pc::DosClose(t.m, handle), pc::dos_error::kInvalidHandle);
}

}  // namespace
