// Leaving the program: the confirmation while on line, the screen cleared, the exit banner,
// settings written, every vector given back.
#pragma once

namespace core {
struct Program;
}

namespace app {

// Returns to its caller only when the user declines the confirmation asked while on line.
void ExitProgram(core::Program& p);
// The same without a question: what SIGTERM and SIGHUP do.
[[noreturn]] void ExitProgramNow(core::Program& p);

}  // namespace app
