// The kvw command line: good lines fill the options, bad ones give one sentence.
#include "pc/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CommandLineCase {
  std::vector<const char*> args;  // after "kvw"
  bool ok;
  bool help;
  // This, drives and mono are compared just for rows that parse and do not ask for help.
  std::string tail;
  // In the order given, with the letter made a capital.
  std::vector<std::pair<char, std::string>> drives;
  bool mono;
  std::string error;
};

// Options end at the first word that is not one, and from there all words are joined with single
// spaces into the name. So Home --mono --drive is a name, and -- lets a name begin with dashes.
TEST(CommandLine, ParsesOptionsThenName) {
  const std::string drive_hint =
      "--drive needs X=DIR, a drive letter and a directory, for example --drive D=/srv/dos.";
  // One more than the 126 characters allowed. The row below keeps a pointer to this text, so it
  // must live as long as the table.
  const std::string long_name(127, 'x');
  // A help option ends the reading, so the --bogus after -h is not reported. --drive=C=/tmp is
  // split at its first equals sign, leaving C=/tmp as the value. Drives are compared after the
  // letter is made a capital, so e=/a and E=/b clash.
  const std::vector<CommandLineCase> cases = {
      {{}, true, false, "", {}, false, ""},
      {{"work"}, true, false, "work", {}, false, ""},
      {{"My", "Office", "PC"}, true, false, "My Office PC", {}, false, ""},
      {{"--mono", "--drive", "d=/srv/dos", "--drive=C=/tmp", "Home"},
       true,
       false,
       "Home",
       {{'D', "/srv/dos"}, {'C', "/tmp"}},
       true,
       ""},
      {{"Home", "--mono", "--drive"}, true, false, "Home --mono --drive", {}, false, ""},
      {{"--", "--mono"}, true, false, "--mono", {}, false, ""},
      {{"-"}, true, false, "-", {}, false, ""},
      {{"--help"}, true, true, "", {}, false, ""},
      {{"--mono", "-h", "--bogus"}, true, true, "", {}, true, ""},
      {{"--bogus"},
       false,
       false,
       "",
       {},
       false,
       "unknown option --bogus; kvw --help lists the options."},
      {{"--com5", "tcp:host:23"},
       false,
       false,
       "",
       {},
       false,
       "unknown option --com5; kvw --help lists the options."},
      {{"--drive"}, false, false, "", {}, false, drive_hint},
      {{"--drive", "D="}, false, false, "", {}, false, drive_hint},
      {{"--drive", "/srv/dos"}, false, false, "", {}, false, drive_hint},
      {{"--drive", "1=/srv"},
       false,
       false,
       "",
       {},
       false,
       "--drive 1=/srv: the drive letter must be one of A to Z."},
      {{"--drive", "DD=/srv"},
       false,
       false,
       "",
       {},
       false,
       "--drive DD=/srv: the drive letter must be one of A to Z."},
      {{"--drive", "e=/a", "--drive", "E=/b"},
       false,
       false,
       "",
       {},
       false,
       "drive E: is given twice."},
      {{long_name.c_str()},
       false,
       false,
       "",
       {},
       false,
       "the name is too long for a DOS command line (at most 126 characters)."},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const CommandLineCase& c = cases[i];
    // The program's own name comes first, as in main, and must not end up in the tail.
    std::vector<const char*> argv = {"kvw"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // New for each row, or drives from one row would count as given twice in a later one.
    pc::Options options;
    const pc::ParseResult result =
        pc::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options);
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.show_help, c.help);
    EXPECT_EQ(result.error, c.error);
    // After an error or a request for help the options are not looked at; the mono in the row with
    // -h is therefore not checked.
    if (c.ok && !c.help) {
      EXPECT_EQ(options.command_tail, c.tail);
      EXPECT_EQ(options.drives, c.drives);
      EXPECT_EQ(options.mono, c.mono);
    }
  }
}

// Null is what getenv gives for an unset variable. An empty value is passed over in the same way,
// so each step down to /bin/sh is tried with both.
TEST(CommandLine, ComspecFallsBackToShellThenBinSh) {
  EXPECT_EQ(pc::ChooseComspec("/usr/bin/bash", "/bin/zsh"), "/usr/bin/bash");
  EXPECT_EQ(pc::ChooseComspec("", "/bin/zsh"), "/bin/zsh");
  EXPECT_EQ(pc::ChooseComspec(nullptr, "/bin/zsh"), "/bin/zsh");
  EXPECT_EQ(pc::ChooseComspec(nullptr, ""), "/bin/sh");
  EXPECT_EQ(pc::ChooseComspec(nullptr, nullptr), "/bin/sh");
}

TEST(CommandLine, UsageNamesEveryOption) {
  const std::string usage = pc::UsageText();
  for (const char* option : {"--drive X=DIR", "--mono", "--help", "NAME"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // The text has to end its own last line, since whatever is printed next would otherwise run on
  // from it.
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
