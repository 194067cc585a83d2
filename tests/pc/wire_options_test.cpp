// --com1 .. --com4 on the command line: each wire form is accepted as written, a malformed one
// gives one sentence naming the option, and --help lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/options.h"
#include "pc/wire.h"

namespace {

// Each row is put behind "kvw" and run through pc::ParseCommandLine, then judged on three things:
// whether it was accepted, the exact error sentence, and, for accepted rows only, the four wires.
// Both spellings of an option are covered, "--com1 X" and "--com4=X".
TEST(WireOptions, NameTheFarEndOfEachPort) {
  struct Row {
    std::vector<const char*> args;  // after "kvw"
    // Index 0 is --com1 and index 3 is --com4; a port that is not named must read "none", not an
    // empty string.
    std::array<std::string, 4> wires;
    std::string error;  // empty: accepted
  };
  const std::string none = "none";
  // Accepted rows also pin two rules: a plain argument such as "Office" leaves the wires alone,
  // and a repeated option takes its last value, so "--com1 pty --com1 none" ends as "none".
  const Row rows[] = {
      {{}, {none, none, none, none}, ""},
      {{"--com1", "/dev/ttyS0", "--com4=pty:/tmp/com4"},
       {"/dev/ttyS0", none, none, "pty:/tmp/com4"},
       ""},
      {{"--com2", "tcp:bbs.example.org:23", "--com3", "listen:2323", "Office"},
       {none, "tcp:bbs.example.org:23", "listen:2323", none},
       ""},
      {{"--com1", "listen:0.0.0.0:23", "--com2", "tcp:[::1]:2323", "--com3", "pty"},
       {"listen:0.0.0.0:23", "tcp:[::1]:2323", "pty", none},
       ""},
      {{"--com1", "pty", "--com1", "none"}, {none, none, none, none}, ""},
      {{"--com1"},
       {},
       "--com1 needs a wire: none, a device such as /dev/ttyS0, tcp:HOST:PORT, "
       "listen:[HOST:]PORT, rfc2217:HOST:PORT, modem, modem:listen=[HOST:]PORT or pty[:PATH]."},
      {{"--com2", "tcp:bbs.example.org"},
       {},
       "--com2 tcp:bbs.example.org: give HOST:PORT with a port from 1 to 65535, for example "
       "tcp:localhost:2323."},
      {{"--com2", "tcp::23"},
       {},
       "--com2 tcp::23: give HOST:PORT with a port from 1 to 65535, for example "
       "tcp:localhost:2323."},
      {{"--com3", "listen:70000"},
       {},
       "--com3 listen:70000: give [HOST:]PORT with a port from 1 to 65535, for example "
       "listen:2323."},
      {{"--com4=pty:"}, {}, "--com4 pty:: name the link to make, for example pty:/tmp/com1."},
      {{"--com1", "rfc2217:7000"},
       {},
       "--com1 rfc2217:7000: give HOST:PORT with a port from 1 to 65535, for example "
       "rfc2217:localhost:7000."},
      {{"--com1", "rfc2217:[::1]7000"},
       {},
       "--com1 rfc2217:[::1]7000: give HOST:PORT with a port from 1 to 65535, for example "
       "rfc2217:localhost:7000."},
      {{"--com5", "pty"}, {}, "unknown option --com5; kvw --help lists the options."},
  };
  for (const Row& row : rows) {
    std::vector<const char*> argv = {"kvw"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    // Fresh for every row, so wires set by one row cannot satisfy the next.
    pc::Options options;
    const pc::ParseResult result = pc::ParseCommandLine(int(argv.size()), argv.data(), options);
    const std::string name = row.args.empty() ? "(no arguments)" : row.args[0];
    // An empty error means success, so ok and error have to agree in both directions.
    EXPECT_EQ(result.ok, row.error.empty()) << name;
    EXPECT_EQ(result.error, row.error) << name;
    // Rejected rows leave `wires` as four empty strings, which say nothing about what the parser
    // left in options.
    if (row.error.empty()) {
      EXPECT_EQ(options.com_wires, row.wires) << name;
    }
  }
}

// Each form of the text picks its kind's row, and texts that only begin like a form are devices.
TEST(WireOptions, EachFormPicksItsKind) {
  struct Row {
    const char* text;
    const char* kind;
    // Fields that a form does not use must stay empty. The port is kept as text, and an IPv6 host
    // loses its brackets: "tcp:[::1]:2323" gives host "::1" and port "2323".
    std::string path, host, port;
  };
  // The colon decides: "pty:/tmp/com1" is a pty with a path, while "ptyS1" and a bare "tcp" fall
  // through to the tty kind with the whole text as path.
  const Row rows[] = {
      {"none", "none", "", "", ""},
      {"demo", "demo", "", "", ""},
      {"pty", "pty", "", "", ""},
      {"pty:/tmp/com1", "pty", "/tmp/com1", "", ""},
      {"tcp:bbs.example.org:23", "tcp", "", "bbs.example.org", "23"},
      {"tcp:[::1]:2323", "tcp", "", "::1", "2323"},
      {"listen:2323", "listen", "", "", "2323"},
      {"listen:0.0.0.0:23", "listen", "", "0.0.0.0", "23"},
      {"rfc2217:ser2net.lan:7000", "rfc2217", "", "ser2net.lan", "7000"},
      {"rfc2217:[fe80::1]:2217", "rfc2217", "", "fe80::1", "2217"},
      {"/dev/ttyS0", "tty", "/dev/ttyS0", "", ""},
      {"nonesuch", "tty", "nonesuch", "", ""},
      {"ptyS1", "tty", "ptyS1", "", ""},
      {"tcp", "tty", "tcp", "", ""},
  };
  for (const Row& row : rows) {
    pc::WireChoice choice;
    std::string error;
    // A failed parse ends the test here, because the next line dereferences choice.kind.
    ASSERT_TRUE(pc::ParseWireChoice(row.text, choice, error)) << row.text << ": " << error;
    EXPECT_STREQ(choice.kind->name, row.kind) << row.text;
    EXPECT_EQ(choice.path, row.path) << row.text;
    EXPECT_EQ(choice.host, row.host) << row.text;
    EXPECT_EQ(choice.port, row.port) << row.text;
  }
}

TEST(WireOptions, HelpListsTheWires) {
  const std::string usage = pc::UsageText();
  for (const char* text :
       {"--com1 WIRE", "none", "/dev/ttyS0", "tcp:HOST:PORT", "listen:[HOST:]PORT", "pty[:PATH]",
        "rfc2217:HOST:PORT"}) {
    // Only presence is checked, so the order and layout of the help text can change freely.
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
}

}  // namespace
