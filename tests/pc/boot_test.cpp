// Boot and Run: what the BIOS leaves in memory and in the vector table, how a program ends,
// the quit signals, and memory access at the 1 MB edge.
#include <gtest/gtest.h>

#include <csignal>

#include "support/test_machine.h"

namespace {

using test_support::TestPc;

TEST(Boot, LeavesTheBiosDataAreaAndDefaultVectors) {
  TestPc t;
  // Head equal to tail is how the BIOS key ring says it is empty, so a fresh machine has no key
  // waiting.
  EXPECT_EQ(pc::PeekWord(t.m, pc::kBiosDataSegment, pc::kBdaKeyHead), pc::kBdaKeyBuffer);
  EXPECT_EQ(pc::PeekWord(t.m, pc::kBiosDataSegment, pc::kBdaKeyTail), pc::kBdaKeyBuffer);
  EXPECT_EQ(pc::PeekWord(t.m, pc::kBiosDataSegment, 0x00), 0x3F8) << "COM1";
  EXPECT_EQ(t.m.pic.mask, 0xB8);
  EXPECT_EQ(t.m.vectors[0x08].fn, &pc::BiosTimerHandler);
  EXPECT_EQ(t.m.vectors[0x09].fn, &pc::BiosKeyboardHandler);
  for (uint8_t harmless : {0x1B, 0x1C, 0x23, 0x24}) {
    EXPECT_NE(t.m.vectors[harmless].fn, nullptr) << "vector " << int(harmless);
    pc::Regs regs;
    regs.ax = 0x1234;
    pc::Interrupt(t.m, harmless, regs);
    // The critical-error handler answers in AL alone: 1234h comes back as 1203h, where 3 means
    // fail the call. The other three must leave AX as it was.
    EXPECT_EQ(regs.ax, harmless == 0x24 ? 0x1203 : 0x1234) << "vector " << int(harmless);
  }
  EXPECT_EQ(t.m.vectors[0x0D].fn, nullptr);
}

// Reaches Entry through Run's untyped context pointer, so it must outlive the Run call.
struct RunProbe {
  pc::Machine* m = nullptr;
  bool terminate = false;
};

void Entry(void* context) {
  auto& probe = *static_cast<RunProbe*>(context);
  for (char ch : std::string("C:\\>done\r\n")) pc::VideoTeletype(*probe.m, uint8_t(ch));
  // The exception leaves Entry with code 3; without it Entry simply returns and Run gives 0.
  if (probe.terminate) throw pc::ProgramExit{3};
}

TEST(Run, ReturnsTheExitCodeAndClosesTheConsole) {
  for (bool terminate : {true, false}) {
    TestPc t;
    RunProbe probe{&t.m, terminate};
    EXPECT_EQ(pc::Run(t.m, Entry, &probe), terminate ? 3 : 0);
    EXPECT_EQ(t.m.exit_code, terminate ? 3 : 0);
    EXPECT_TRUE(t.console().closed);
    EXPECT_EQ(t.console().final_rows, (std::vector<std::string>{"C:\\>done", ""}));
  }
}

// The hook has no captures, so the count travels through quit_context. SIGHUP after SIGTERM must
// not call it a second time.
TEST(Signals, QuitSignalSetsTheFlagAndCallsTheHookOnce) {
  TestPc t;
  int calls = 0;
  t.m.quit_context = &calls;
  t.m.quit_hook = [](void* c) { ++*static_cast<int*>(c); };
  std::raise(SIGTERM);
  pc::Idle(t.m);
  EXPECT_TRUE(t.m.quit_signal);
  std::raise(SIGHUP);
  pc::Idle(t.m);
  EXPECT_EQ(calls, 1);
  std::raise(SIGINT);  // ignored: the terminal's Ctrl-C is a key here
  std::raise(SIGPIPE);
  pc::Idle(t.m);
  EXPECT_EQ(calls, 1);
}

TEST(Memory, AccessStaysInsideTheMegabyte) {
  TestPc t;
  // F000:FFFF is linear FFFFFh, the last byte of the megabyte. One byte fits; a second would lie
  // at 100000h, so the answer is null.
  EXPECT_NE(pc::MemoryAt(t.m, 0xF000, 0xFFFF, 1), nullptr);
  EXPECT_EQ(pc::MemoryAt(t.m, 0xF000, 0xFFFF, 2), nullptr);
  EXPECT_EQ(pc::MemoryAt(t.m, 0xB800, 0, 0x4000), t.m.memory.data() + 0xB8000);
  pc::PokeWord(t.m, 0x2000, 0xFFFF, 0xBEEF);  // the high byte wraps to offset 0
  EXPECT_EQ(pc::Peek(t.m, 0x2000, 0xFFFF), 0xEF);
  EXPECT_EQ(pc::Peek(t.m, 0x2000, 0x0000), 0xBE);
  EXPECT_EQ(pc::PeekWord(t.m, 0x2000, 0xFFFF), 0xBEEF);
}

}  // namespace
