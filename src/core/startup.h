// Start-up: from the machine handing over control to the first turn of the main loop.
#pragma once

#include "pc/machine.h"

namespace core {

struct Program;

// The program's entry (context: the Program); ends only through ExitProgram.
void ProgramEntry(void* context);
// The steps of start-up before the main loop, for tests that drive the loop themselves.
void StartUp(Program& p);
// The do-nothing handler of Ctrl-C and Ctrl-Break and the critical-error handler that fails
// the DOS call.
void IgnoreBreak(void* context, pc::Machine& m, pc::Regs& regs);
void FailCriticalError(void* context, pc::Machine& m, pc::Regs& regs);

}  // namespace core
