// The kvw command line, parsed into pc::Options. This file prints nothing, exits nowhere and
// reads only the environment variables COMSPEC and SHELL.
#include "pc/options.h"

#include <cstdlib>
#include <string_view>

#include "pc/wire.h"

namespace pc {
namespace {

// The DOS command tail holds at most 126 characters before its closing CR.
constexpr size_t kMaxCommandTailChars = 126;

// Takes the X=DIR of --drive. Returns false with a sentence in `error`.
bool TakeDrive(std::string_view value, Options& options, std::string& error) {
  const size_t equals = value.find('=');
  // The npos test must come first. "D=" fails on the second test, because the directory would be
  // empty.
  if (equals == std::string_view::npos || equals + 1 >= value.size()) {
    error = "--drive needs X=DIR, a drive letter and a directory, for example --drive D=/srv/dos.";
    return false;
  }
  const std::string_view letter = value.substr(0, equals);
  // "=/srv/dos" has an empty letter part; the NUL stands in for it and fails the letter test.
  const char first = letter.empty() ? '\0' : letter[0];
  const bool is_letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (letter.size() != 1 || !is_letter) {
    error = "--drive " + std::string(value) + ": the drive letter must be one of A to Z.";
    return false;
  }
  // Clearing bit 20h turns 'd' (64h) into 'D' (44h) and leaves capitals alone. This holds only for
  // letters, which the test above has ensured.
  const char drive = static_cast<char>(first & ~0x20);  // upper case
  // Known letters are stored as capitals, so "d=" after "D=" counts as a repeat.
  for (const auto& [known, dir] : options.drives) {
    if (known == drive) {
      error = std::string("drive ") + drive + ": is given twice.";
      return false;
    }
  }
  // The split is at the first '=', so "D=/a=b" maps D to "/a=b". Whether the directory exists is
  // not looked at here.
  options.drives.emplace_back(drive, std::string(value.substr(equals + 1)));
  return true;
}

// The COM index (0-3) that `arg` names as --com1 .. --com4 (or --comN=WIRE), else -1.
int ComOption(std::string_view arg) {
  // The length test guards arg[5]. "--com2" and "--com2=demo" both give 1, while "--com5" gives
  // -1.
  if (arg.size() < 6 || !arg.starts_with("--com") || arg[5] < '1' || arg[5] > '4') return -1;
  // Keeps longer names such as "--com12" from passing as --com1.
  if (arg.size() > 6 && arg[6] != '=') return -1;
  return arg[5] - '1';
}

}  // namespace

std::string ChooseComspec(const char* comspec, const char* shell) {
  // A variable that is set but empty counts as unset, so the next choice is tried.
  if (comspec != nullptr && comspec[0] != '\0') return comspec;
  if (shell != nullptr && shell[0] != '\0') return shell;
  return "/bin/sh";
}

ParseResult ParseCommandLine(int argc, const char* const* argv, Options& options) {
  ParseResult result;
  // Done before any argument is read, so comspec is filled in even when help is asked for or
  // parsing fails.
  options.comspec = ChooseComspec(std::getenv("COMSPEC"), std::getenv("SHELL"));
  int next = 1;
  for (; next < argc; ++next) {
    const std::string_view arg = argv[next];
    if (arg == "--") {
      // Step over the "--" so that it does not become part of NAME; what follows may then begin
      // with a dash.
      ++next;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;  // NAME starts here ("-" alone is a name too)
    if (arg == "--help" || arg == "-h") {
      result.show_help = true;
      // Returns at once with ok still true; later arguments are not checked, but an error in an
      // earlier one has already been returned.
      return result;
    }
    if (arg == "--window") {
      options.window = true;
      continue;
    }
    if (arg == "--mono") {
      options.mono = true;
      continue;
    }
    if (arg == "--drive" || arg.starts_with("--drive=")) {
      std::string_view value;
      if (arg == "--drive") {
        if (next + 1 >= argc) {
          result.ok = false;
          result.error =
              "--drive needs X=DIR, a drive letter and a directory, for example "
              "--drive D=/srv/dos.";
          return result;
        }
        // The next argument is taken whatever it looks like, even if it begins with a dash;
        // TakeDrive judges it. Advancing `next` keeps the loop from reading it again as an option.
        value = argv[++next];
      } else {
        // Skips the eight characters of "--drive=".
        value = arg.substr(8);
      }
      if (!TakeDrive(value, options, result.error)) {
        result.ok = false;
        return result;
      }
      continue;
    }
    // Index 0 is COM1, so the test is for zero or more; -1 means some other argument.
    if (const int com = ComOption(arg); com >= 0) {
      // Just the "--comN" part, without any "=WIRE", to put in front of an error sentence.
      const std::string name(arg.substr(0, 6));
      std::string_view value;  // left empty when the wire is missing: ParseWireChoice says so
      if (arg.size() > 6) {
        value = arg.substr(7);
      } else if (next + 1 < argc) {
        value = argv[++next];
      }
      WireChoice choice;
      // Called for its check and its error text. The parsed choice is dropped and the wire is kept
      // as the user wrote it.
      if (!ParseWireChoice(value, choice, result.error)) {
        result.ok = false;
        result.error = name + " " + result.error;
        return result;
      }
      // Assigned rather than appended, so a repeated option replaces the earlier wire, though each
      // one must pass the check.
      options.com_wires[size_t(com)] = std::string(value);
      continue;
    }
    // Whatever still begins with a dash here is refused, not taken as a name; a name of that kind
    // needs "--" before it.
    result.ok = false;
    result.error = "unknown option " + std::string(arg) + "; kvw --help lists the options.";
    return result;
  }

  std::string tail;
  for (; next < argc; ++next) {
    // The blank goes in only once the tail holds something, so the arguments "Foo" and "Bar" give
    // "Foo Bar" with no blank in front.
    if (!tail.empty()) tail += ' ';
    tail += argv[next];
  }
  // Checked on the joined text, blanks included: 126 characters pass and 127 fail, leaving
  // command_tail unset by this call.
  if (tail.size() > kMaxCommandTailChars) {
    result.ok = false;
    result.error = "the name is too long for a DOS command line (at most 126 characters).";
    return result;
  }
  // With no NAME the tail is empty, and this is still a success.
  options.command_tail = tail;
  return result;
}

const char* UsageText() {
  // One string literal joined from its pieces, so the pointer stays valid for the whole run and
  // must not be freed. The options listed here are kept by hand beside ParseCommandLine; a new
  // option needs an entry in both.
  return "Usage: kvw [--drive X=DIR]... [--comN WIRE]... [--mono] [--window] [--help] [NAME]\n"
         "KESTRELVIEW Remote in this terminal (at least 80x25).\n"
         "  --drive X=DIR  DOS drive X: is the directory DIR; may be given once for each\n"
         "                 letter. Unless mapped here, C: is the current directory when it\n"
         "                 holds KVW.CNF or KVW.hlp, else the per-user home\n"
         "                 $XDG_DATA_HOME/kvw (~/.local/share/kvw), made on the first run\n"
         "  --com1 WIRE .. --com4 WIRE\n"
         "                 what is at the other end of the serial port's cable:\n"
         "                   none                nothing (the default)\n"
         "                   demo                the demo host, inside this program\n"
         "                   /dev/ttyS0          a serial device (any tty), locked for kvw\n"
         "                   tcp:HOST:PORT       a TCP peer, called while DTR is up\n"
         "                   listen:[HOST:]PORT  waits for one TCP peer (127.0.0.1 unless\n"
         "                                       HOST is given)\n"
         "                   rfc2217:HOST:PORT   a serial port on a serial server (RFC 2217:\n"
         "                                       ser2net, pyserial), connected at start\n"
         "                   pty[:PATH]          a new pty, its name shown at start and\n"
         "                                       also linked at PATH\n"
         "                   modem               the built-in Hayes modem: dials TCP hosts\n"
         "                                       (numbers from Modem.Pbk, telnet unless raw)\n"
         "                   modem:listen=[HOST:]PORT\n"
         "                                       the same, and rings for TCP callers on PORT\n"
         "                                       (127.0.0.1 unless HOST is given)\n"
         "  --mono         a monochrome display adapter instead of a colour one\n"
         "  --window       show the PC's screen in a window of its own (true graphics, keys and\n"
         "                 speaker) instead of in this terminal\n"
         "  --help         show this text\n"
         "  NAME           the dialing-directory name; the dialing directory opens at start\n";
}

}  // namespace pc
