// kvw: builds the PC and the program over the user's terminal and runs it.
#include <cstdio>
#include <memory>
#include <string>

#include "core/program.h"
#include "core/startup.h"
#include "pc/machine.h"
#include "pc/options.h"
#include "pc/terminal_console.h"

// Parses the options into the machine, boots it, opens the console and only then builds the
// program. Exit status 2 means a bad command line, 1 a failed boot or console.
int main(int argc, char** argv) {
  pc::Machine m;
  const pc::ParseResult parsed = pc::ParseCommandLine(argc, argv, m.options);
  if (parsed.show_help) {
    std::fputs(pc::UsageText(), stdout);
    return 0;
  }
  if (!parsed.ok) {
    std::fprintf(stderr, "kvw: %s\n", parsed.error.c_str());
    return 2;
  }
  std::string error;
  m.console = std::make_unique<pc::TerminalConsole>();
  if (!pc::Boot(m, error)) {
    std::fprintf(stderr, "kvw: %s\n", error.c_str());
    return 1;
  }
  if (!m.console->Open(m, error)) {
    std::fprintf(stderr, "kvw: %s\n", error.c_str());
    return 1;
  }
  // Program keeps a reference to m; declared after it, the program is destroyed first.
  auto program = std::make_unique<core::Program>(m);
  return pc::Run(m, core::ProgramEntry, program.get());
}
