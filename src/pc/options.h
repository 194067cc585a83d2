// The kvw command line: what the user chooses about the PC before it boots.
// Parsing only: this file prints nothing and never exits; the caller reports and decides.
#pragma once

#include <string>

#include "pc/machine.h"

namespace pc {

struct ParseResult {
  bool ok = true;          // false: `error` says what is wrong
  bool show_help = false;  // --help was given: print UsageText() and exit
  std::string error;       // one sentence, without the program name
};

// Parses `kvw [--drive X=DIR]... [--comN WIRE]... [--mono] [--help] [NAME]` into `options`
// (a --comN given twice keeps the last; the wire's form is checked, nothing is opened). Options
// come first; the first argument that is not an option starts NAME, and it and everything after it
// (joined by one blank) become options.command_tail. Also sets options.comspec from the
// environment. On failure returns ok = false with one sentence; `options` may then be partly
// filled.
ParseResult ParseCommandLine(int argc, const char* const* argv, Options& options);

// The interpreter the DOS shell runs: `comspec` when set and not empty, else `shell`, else
// /bin/sh. Either argument may be null.
std::string ChooseComspec(const char* comspec, const char* shell);

// The --help text, a few lines ending in a newline.
const char* UsageText();

}  // namespace pc
