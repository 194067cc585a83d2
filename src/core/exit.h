// Leaving the program: the confirmation while on line, the screen cleared, the exit banner,
// settings written, every vector given back.
#pragma once

namespace core {

struct Program;

// Returns to its caller only when the user declines the confirmation asked while on line.
void ExitProgram(Program& p);
// The same without a question: what SIGTERM and SIGHUP do.
[[noreturn]] void ExitProgramNow(Program& p);

}  // namespace core
