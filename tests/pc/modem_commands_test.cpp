// The built-in modem's AT interpreter as pure code: command lines into settings and actions,
// results in their words and numbers, and the command line gathered byte by byte.
#include "pc/modem_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using pc::ModemAction;
using pc::ModemResult;
using pc::ModemSettings;

// Each row is one command line without its AT, which RunCommandLine does not take, run on settings
// fresh from their defaults. A row therefore shows what that line alone does: the error flag, the
// action left to the caller, the settings afterwards and the text to print.
TEST(ModemCommands, LinesChangeSettingsAndNameOneAction) {
  struct Row {
    const char* line;
    bool error;
    ModemAction action;
    // Looks at the settings after the line has run, in rows that end in an error too. A
    // std::function lets lambdas of different types share one table.
    std::function<bool(const ModemSettings&)> holds;
    // Left out, it still checks something: the line must give no text of its own.
    const char* info = "";
  };
  // For rows where the outcome alone matters; the error rows still get the register and echo check
  // in the loop.
  const auto any = [](const ModemSettings&) { return true; };
  // Besides single commands, the rows fix rules for the whole line. E0G fails at G, so the E0
  // before it must not stick. AE0 leaves the echo on because nothing after A is carried out, while
  // HO goes on past H and ends with the action of O. S9 =7 ? sets register 9, keeps it selected
  // and then prints it as three digits, 007.
  const Row rows[] = {
      {"", false, ModemAction::kNone, any},
      {"e0q1v0x3", false, ModemAction::kNone,
       [](const ModemSettings& s) {
         // Small letters work like capitals, and commands need no space between them: e0, q1, v0
         // and x3 each reach their own field.
         return !s.echo && s.quiet && !s.verbal && s.result_level == 3;
       }},
      {"E0 Q0 V1", false, ModemAction::kNone,
       [](const ModemSettings& s) { return !s.echo && !s.quiet && s.verbal; }},
      {"X5", true, ModemAction::kNone, any},
      {"E2", true, ModemAction::kNone, any},
      {"S0=2S7=30 S12=25", false, ModemAction::kNone,
       [](const ModemSettings& s) { return s.s[0] == 2 && s.s[7] == 30 && s.s[12] == 25; }},
      {"S7=256", true, ModemAction::kNone, any},
      {"S7=0030", true, ModemAction::kNone, any},  // four digits
      {"S39=1", true, ModemAction::kNone, any},
      {"S2?", false, ModemAction::kNone, any, "\r\n043\r\n"},
      {"S12 ?", false, ModemAction::kNone, any, "\r\n050\r\n"},
      {"S9 =7 ?", false, ModemAction::kNone,
       [](const ModemSettings& s) { return s.s[9] == 7 && s.selected_register == 9; },
       "\r\n007\r\n"},
      {"V0S7?", false, ModemAction::kNone, any, "050\r\n"},
      {"&C0&D3&K0", false, ModemAction::kNone,
       [](const ModemSettings& s) {
         // The digit after each & command goes to its own field: 0 to dcd_mode, 3 to dtr_mode, 0
         // to flow_control. The two rows that follow go past the highest digit taken by &D and &C.
         return s.dcd_mode == 0 && s.dtr_mode == 3 && s.flow_control == 0;
       }},
      {"&D4", true, ModemAction::kNone, any},
      {"&C2", true, ModemAction::kNone, any},
      {"\\N3%C1&Q5&S0B0", false, ModemAction::kNone, any},  // other modems' commands: taken
      {"L2M0", false, ModemAction::kNone,
       [](const ModemSettings& s) { return s.speaker_volume == 2 && s.speaker_mode == 0; }},
      {"E0G", true, ModemAction::kNone, [](const ModemSettings& s) { return s.echo; }},
      {"E0*", true, ModemAction::kNone, any},
      {"DT 9,555-1234", false, ModemAction::kDial, any},
      {"E0DT5551234", false, ModemAction::kDial, [](const ModemSettings& s) { return !s.echo; }},
      {"DTbbs.example.org:2323;", false, ModemAction::kDial, any},
      {"E0A", false, ModemAction::kAnswer, [](const ModemSettings& s) { return !s.echo; }},
      {"AE0", false, ModemAction::kAnswer, [](const ModemSettings& s) { return s.echo; }},
      {"H", false, ModemAction::kHangUp, any},
      {"H0", false, ModemAction::kHangUp, any},
      {"H1", false, ModemAction::kNone, any},
      {"H2", true, ModemAction::kNone, any},
      {"O", false, ModemAction::kOnLine, any},
      {"HO", false, ModemAction::kOnLine, any},  // the last action of the line
      {"E0Z", false, ModemAction::kReset, [](const ModemSettings& s) { return s.echo; }},
      {"E0&F", false, ModemAction::kNone, [](const ModemSettings& s) { return s.echo; }},
      {"I3", false, ModemAction::kNone, any,
       "\r\nKVW built-in modem: TCP calls, telnet, phone book Modem.Pbk\r\n"},
      {"I9", true, ModemAction::kNone, any},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("AT") + row.line);
    ModemSettings settings;
    // The stored profile starts at the defaults as well, which is why E0Z ends with the echo back
    // on.
    ModemSettings stored;
    const pc::ModemOutcome outcome = pc::RunCommandLine(row.line, settings, stored);
    EXPECT_EQ(outcome.error, row.error);
    EXPECT_EQ(outcome.action, row.action);
    EXPECT_TRUE(row.holds(settings));
    EXPECT_EQ(outcome.info, row.info);
    // The registers and the echo stand for the whole of the settings here; a row that must show
    // another field untouched says so in its holds.
    if (row.error) {
      EXPECT_EQ(settings.s, ModemSettings{}.s) << "an ERROR line changes nothing";
      EXPECT_EQ(settings.echo, ModemSettings{}.echo);
    }
  }
}

// D takes the rest of the line as the text to dial, with the T still in front, so commands such as
// E0 have to come before it. A final semicolon is cut off and reported in dial_stays; the space
// before it in the third row stays, while the space that ends the first row goes.
TEST(ModemCommands, DialTextAndTheSemicolon) {
  struct Row {
    const char* line;
    const char* dial;
    bool stays;
  };
  const Row rows[] = {
      {"DT 9,555-1234 ", "T 9,555-1234", false},
      {"D5551234;", "5551234", true},
      {"E0DTlocalhost:23 ;", "Tlocalhost:23 ", true},
      {"D", "", false},
  };
  for (const Row& row : rows) {
    ModemSettings settings;
    ModemSettings stored;
    const pc::ModemOutcome outcome = pc::RunCommandLine(row.line, settings, stored);
    EXPECT_EQ(outcome.action, ModemAction::kDial) << row.line;
    EXPECT_EQ(outcome.dial, row.dial) << row.line;
    EXPECT_EQ(outcome.dial_stays, row.stays) << row.line;
  }
}

// The four lines share one pair of settings and stored, so their order matters: each check rests
// on what the lines before it left behind.
TEST(ModemCommands, WritingTheProfileIsWhatZGoesBackTo) {
  ModemSettings settings;
  ModemSettings stored;
  // &W stores the settings as the commands before it have left them: register 0 at 3, numeric
  // results, and the result level still at its default.
  ASSERT_FALSE(pc::RunCommandLine("S0=3 V0 &W", settings, stored).error);
  ASSERT_FALSE(pc::RunCommandLine("S0=0 V1 X0", settings, stored).error);
  // The settings are already back when the call returns; kReset tells the caller that a reset was
  // asked for.
  EXPECT_EQ(pc::RunCommandLine("Z", settings, stored).action, ModemAction::kReset);
  EXPECT_EQ(settings.s[0], 3);
  EXPECT_FALSE(settings.verbal);
  // The first line did not touch the level and X0 changed it later, so getting 4 back shows that
  // &W stored the whole profile and not just what its line had set.
  EXPECT_EQ(settings.result_level, 4);
  // &F is the factory profile, and leaves the stored one as it is.
  ASSERT_FALSE(pc::RunCommandLine("&F", settings, stored).error);
  EXPECT_EQ(settings.s[0], 0);
  EXPECT_EQ(stored.s[0], 3);
  // A line with an error writes nothing, not even its &W.
  EXPECT_TRUE(pc::RunCommandLine("S0=9&WX9", settings, stored).error);
  // X9 fails after &W has been read, so the write to the profile has to wait until the whole line
  // is known to be good; otherwise this would be 9.
  EXPECT_EQ(stored.s[0], 3);
}

TEST(ModemCommands, ResultsInWordsAndNumbersAtEachLevel) {
  struct Row {
    const char* settings_line;
    ModemResult result;
    // Counts for kConnect; the other results pass 0.
    uint32_t speed_bps;
    const char* text;
  };
  // Words stand between line ends, numbers have just a carriage return after them. The level
  // decides how much is told: at X0 a connection at 9600 is plain CONNECT or 1, at the default
  // level it is CONNECT 9600 or 12. A result above the level falls back to NO CARRIER, as busy
  // does at X2 but not at X3.
  const Row rows[] = {
      {"", ModemResult::kOk, 0, "\r\nOK\r\n"},
      {"V0", ModemResult::kOk, 0, "0\r"},
      {"Q1", ModemResult::kOk, 0, ""},
      {"Q1", ModemResult::kNoCarrier, 0, ""},
      {"", ModemResult::kConnect, 9600, "\r\nCONNECT 9600\r\n"},
      {"", ModemResult::kConnect, 300, "\r\nCONNECT\r\n"},
      {"X0", ModemResult::kConnect, 9600, "\r\nCONNECT\r\n"},
      {"X0V0", ModemResult::kConnect, 9600, "1\r"},
      {"V0", ModemResult::kConnect, 2400, "10\r"},
      {"V0", ModemResult::kConnect, 9600, "12\r"},
      {"V0", ModemResult::kConnect, 19200, "16\r"},
      {"V0", ModemResult::kConnect, 115200, "19\r"},
      {"X4", ModemResult::kBusy, 0, "\r\nBUSY\r\n"},
      {"X3V0", ModemResult::kBusy, 0, "7\r"},
      {"X2", ModemResult::kBusy, 0, "\r\nNO CARRIER\r\n"},
      {"X4", ModemResult::kNoAnswer, 0, "\r\nNO ANSWER\r\n"},
      {"X1V0", ModemResult::kNoAnswer, 0, "3\r"},
      {"V0", ModemResult::kRing, 0, "2\r"},
      {"V0", ModemResult::kError, 0, "4\r"},
      {"X3", ModemResult::kNoDialTone, 0, "\r\nNO CARRIER\r\n"},
  };
  for (const Row& row : rows) {
    ModemSettings settings;
    ModemSettings stored;
    // The row's settings are made by the interpreter itself, so a setup line it refuses ends the
    // test here instead of giving a misleading text below.
    ASSERT_FALSE(pc::RunCommandLine(row.settings_line, settings, stored).error);
    std::string text;
    pc::AppendResult(settings, row.result, row.speed_bps, text);
    EXPECT_EQ(text, row.text) << "AT" << row.settings_line << " result " << int(row.result);
  }
}

// Bytes typed in command mode, each line carried out as the modem does, with the echo and the
// results in order.
std::string Typed(const std::string& bytes, ModemSettings& settings,
                  std::vector<std::string>* lines = nullptr) {
  // One state serves all the bytes, so A/ can find the line before it in state.last.
  pc::CommandLineState state;
  ModemSettings stored;
  std::string out;
  for (const char c : bytes) {
    // Puts the echo into out itself, by the settings as they are at this byte. That keeps echo and
    // results in order and makes E0 count from the byte after its line.
    const pc::LineEvent event = pc::TakeCommandByte(state, settings, uint8_t(c), out);
    if (event == pc::LineEvent::kNone) continue;
    // A line that is too long is answered with ERROR without being run, and is not put in lines.
    if (event == pc::LineEvent::kLine && state.too_long) {
      pc::AppendResult(settings, ModemResult::kError, 0, out);
      continue;
    }
    // What is left besides a finished line is A/, which runs the last line again.
    const std::string line = event == pc::LineEvent::kLine ? state.line : state.last;
    if (lines != nullptr) lines->push_back(line);
    // Runs before the result is written, so a line's own V0 already shapes its answer: ATE0V0 is
    // answered 0, not OK. The action is not looked at, so a dial line would simply get OK here.
    const pc::ModemOutcome outcome = pc::RunCommandLine(line, settings, stored);
    out += outcome.info;
    pc::AppendResult(settings, outcome.error ? ModemResult::kError : ModemResult::kOk, 0, out);
  }
  return out;
}

TEST(ModemCommands, TheCommandLineIsGatheredFromTheTypedBytes) {
  struct Row {
    const char* typed;
    // Null where the exact echo is not fixed and the ending alone is checked.
    const char* out;
    std::vector<std::string> lines;
  };
  // One character over the limit, not counting the AT. The string must outlive rows, which keeps a
  // pointer into it.
  const std::string too_long = "AT" + std::string(pc::kModemLineChars + 1, 'E') + "\r";
  // The typed carriage return is echoed before the answer, hence the doubled return in AT\r\r\nOK.
  // The lines hold what follows AT just as it was typed, with its spaces and small letters.
  const Row rows[] = {
      {"AT\r", "AT\r\r\nOK\r\n", {""}},
      {"at\r", "at\r\r\nOK\r\n", {""}},
      {"aT s7?\r", "aT s7?\r\r\n050\r\n\r\nOK\r\n", {" s7?"}},
      // Bytes before AT are echoed and ignored, as are line feeds and other controls.
      {"xyz\nAAT\n\r", "xyz\nAAT\n\r\r\nOK\r\n", {""}},
      // Backspace takes the last character back; past the start of the line it does nothing.
      {"ATX\bE0\r", "ATX\b \bE0\r\r\nOK\r\n", {"E0"}},
      {"AT\b\r", "AT\r\r\nOK\r\n", {""}},
      // A/ repeats the last line at once, without a carriage return.
      {"ATS7?\rA/", "ATS7?\r\r\n050\r\n\r\nOK\r\nA/\r\n050\r\n\r\nOK\r\n", {"S7?", "S7?"}},
      // Echo off takes effect from the next byte; numeric results.
      {"ATE0V0\rAT\r", "ATE0V0\r0\r0\r", {"E0V0", ""}},
      {too_long.c_str(), nullptr, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    ModemSettings settings;
    std::vector<std::string> lines;
    const std::string out = Typed(row.typed, settings, &lines);
    if (row.out != nullptr) {
      EXPECT_EQ(out, row.out);
    } else {
      EXPECT_TRUE(out.ends_with("\r\nERROR\r\n")) << out;
    }
    // For the over-long row this is empty: none of it reached the interpreter.
    EXPECT_EQ(lines, row.lines);
  }
}

TEST(ModemCommands, AnOverLongLineIsAnErrorAndTheNextLineWorks) {
  ModemSettings settings;
  const std::string typed = "AT" + std::string(pc::kModemLineChars + 1, 'E') + "\rATE0\r";
  const std::string out = Typed(typed, settings);
  EXPECT_NE(out.find("\r\nERROR\r\n"), std::string::npos);
  // ATE0 is still echoed, so the refused line left the echo on, and the OK shows that the too-long
  // mark was cleared for the next line.
  EXPECT_TRUE(out.ends_with("ATE0\r\r\nOK\r\n")) << out;
  EXPECT_FALSE(settings.echo);
  // A line of exactly the most characters is taken; one more is not.
  const std::string fits = std::string(pc::kModemLineChars - 4, ' ') + "S0=5";
  // The spaces and the four characters of S0=5 make exactly kModemLineChars. Spaces count towards
  // the limit and AT does not, so the one space added below is enough to have the line refused.
  ModemSettings taken;
  EXPECT_TRUE(Typed("AT" + fits + "\r", taken).ends_with("\r\nOK\r\n"));
  EXPECT_EQ(taken.s[0], 5);
  ModemSettings refused;
  EXPECT_TRUE(Typed("AT " + fits + "\r", refused).ends_with("\r\nERROR\r\n"));
  EXPECT_EQ(refused.s[0], 0);
}

}  // namespace
