// Start-up: from the machine handing over control to the first turn of the main loop.
#pragma once

#include <memory>

#include "pc/machine.h"

namespace core {
struct Program;
}

namespace app {

// Points the calls the lower layers make upward (core::Hooks) at the app: the link reset, and
// the call log's connect line. StartUp does it too.
void InstallHooks(core::Program& p);
// A program over `m` with its hooks installed, as main and the tests build one.
std::unique_ptr<core::Program> NewProgram(pc::Machine& m);

// The program's entry (context: the Program); ends only through ExitProgram.
void ProgramEntry(void* context);
// The steps of start-up before the main loop, for tests that drive the loop themselves.
void StartUp(core::Program& p);
// The do-nothing handler of Ctrl-C and Ctrl-Break and the critical-error handler that fails
// the DOS call.
void IgnoreBreak(void* context, pc::Machine& m, pc::Regs& regs);
void FailCriticalError(void* context, pc::Machine& m, pc::Regs& regs);

}  // namespace app
