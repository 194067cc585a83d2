// The AT command interpreter of the built-in modem: command lines into settings and one action,
// results into their words or numbers. Pure: strings in, strings and records out.
#include "pc/modem_commands.h"

#include <cstdio>

namespace pc {
namespace {

// Works on the ASCII range alone, so the C locale has no influence. Callers fold a letter here
// once and then compare it with capitals only.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the command line from its position: blanks between commands are skipped.
struct Cursor {
  // Only a view: the characters belong to the caller and must outlive the cursor.
  std::string_view text;
  size_t at = 0;

  // Blanks are skipped here only, not inside a command. "E 1" therefore reads as E with no number,
  // which is E0, and then meets "1" where a command letter is due, which is an error.
  bool done() {
    while (at < text.size() && text[at] == ' ') ++at;
    return at >= text.size();
  }
  // The end of the text gives a NUL, which matches no command letter, so a line ending in a bare
  // "&" or "%" is refused by the letter checks of the callers.
  char Take() { return at < text.size() ? text[at++] : '\0'; }
  bool Peek(char c) const { return at < text.size() && Upper(text[at]) == c; }
  // The command's number: absent is `absent`; more than three digits or above 255 is false.
  bool Number(int absent, int& value) {
    size_t digits = 0;
    int read = 0;
    while (at < text.size() && IsDigit(text[at])) {
      // The digit limit counts leading zeros too: "007" is 7, but "0007" fails. It also keeps the
      // sum at 999 or less, so it cannot overflow.
      if (++digits > 3) return false;
      read = read * 10 + (text[at++] - '0');
    }
    value = digits == 0 ? absent : read;
    return value <= 255;
  }
};

// A command of the form LETTER[n] with n from 0 to `highest`, into `field`.
template <typename Field>
bool Choice(Cursor& c, int highest, Field& field) {
  // The field is written only after the number has passed both tests. With `highest` 1, "E" and
  // "E0" give 0, "E1" gives 1 and "E2" is refused.
  int value = 0;
  if (!c.Number(0, value) || value > highest) return false;
  field = Field(value);
  return true;
}

void AddLine(std::string& info, const std::string& text) {
  info += text;
  info += "\r\n";
}

// Register values are at most 255, so three digits hold them and the padding gives a fixed width:
// 7 becomes "007".
std::string ThreeDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", value);
  return text;
}

// ATIn: what the modem tells of itself.
bool Information(int which, const ModemSettings& s, std::string& info) {
  // Lines are added to `info` rather than replacing it, so several queries in one command line
  // show their answers in order.
  switch (which) {
    case 0:
      AddLine(info, "KVW");
      return true;
    case 1:
      AddLine(info, "000");
      return true;
    case 2:
      AddLine(info, "OK");
      return true;
    case 3:
      AddLine(info, "KVW built-in modem: TCP calls, telnet, phone book Modem.Pbk");
      return true;
    case 4: {
      char text[96];
      // `s` is the working copy of the line being run, so "E0I4" already reports E0.
      std::snprintf(text, sizeof text,
                    "E%d Q%d V%d X%d &C%d &D%d &K%d L%d M%d S0=%d S2=%d S7=%d S12=%d", s.echo,
                    s.quiet, s.verbal, s.result_level, s.dcd_mode, s.dtr_mode, s.flow_control,
                    s.speaker_volume, s.speaker_mode, s.s[0], s.s[2], s.s[7], s.s[12]);
      AddLine(info, text);
      return true;
    }
    default:
      return false;
  }
}

// Sn, Sn?, Sn=v and the forms without n, which use the register named last.
bool Register(Cursor& c, ModemSettings& s, std::string& info) {
  int number = 0;
  // With no number the register named before stands in, so "S7" followed by "S=60" sets S7. The
  // range test comes before any use as an index; S38 is the last one accepted.
  if (!c.Number(s.selected_register, number) || number >= kModemRegisterCount) return false;
  // Selecting happens even when neither '?' nor '=' follows, which is what makes a plain "S7"
  // useful to a later "?" or "=".
  s.selected_register = uint8_t(number);
  if (c.Peek('?')) {
    c.Take();
    AddLine(info, ThreeDigits(s.s[size_t(number)]));
  } else if (c.Peek('=')) {
    c.Take();
    int value = 0;
    // "S7=" without a value stores 0. Number refuses anything above 255, so the narrowing below
    // loses nothing.
    if (!c.Number(0, value)) return false;
    s.s[size_t(number)] = uint8_t(value);
  }
  return true;
}

// One command after '&'.
bool Ampersand(Cursor& c, ModemSettings& s, ModemSettings& stored, std::string& info) {
  const char letter = Upper(c.Take());
  int value = 0;
  switch (letter) {
    case 'C':
      return Choice(c, 1, s.dcd_mode);
    case 'D':
      return Choice(c, 3, s.dtr_mode);
    case 'K':
      return Choice(c, 6, s.flow_control);
    case 'F':
      if (!c.Number(0, value) || value != 0) return false;
      // Every setting goes back to its default, including the registers and the selected register.
      // The stored profile is left alone.
      s = ModemSettings{};
      return true;
    case 'W':
      if (!c.Number(0, value) || value > 1) return false;
      // Copies the settings as they are at this point of the line: "E0&WE1" stores echo off and
      // leaves echo on.
      stored = s;
      return true;
    case 'V':
      if (!c.Number(0, value) || value != 0) return false;
      return Information(4, s, info);
    default:
      // The rest of the & commands (&B, &G, &J, &Q, &S, ...) are taken and change nothing.
      if (letter < 'A' || letter > 'Z') return false;
      return c.Number(0, value);
  }
}

}  // namespace

ModemOutcome RunCommandLine(std::string_view line, ModemSettings& settings, ModemSettings& stored) {
  ModemOutcome outcome;
  // The line runs on copies, and the caller's settings and stored profile are replaced only once
  // every command has succeeded.
  ModemSettings s = settings;
  ModemSettings new_stored = stored;
  std::string info;
  Cursor c{line};
  bool ok = true;
  int value = 0;
  while (ok && !c.done()) {
    const char letter = Upper(c.Take());
    switch (letter) {
      case 'A':  // answer: the rest of the line is not read
        outcome.action = ModemAction::kAnswer;
        // Moving to the end makes done() true, so the loop stops after this command.
        c.at = line.size();
        break;
      case 'D': {  // dial: the rest of the line is the dial text
        std::string_view rest = line.substr(c.at);
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        // The semicolon is looked for after the trailing blanks are gone. "T5551234; " becomes
        // "T5551234" with dial_stays set.
        outcome.dial_stays = !rest.empty() && rest.back() == ';';
        if (outcome.dial_stays) rest.remove_suffix(1);
        outcome.dial = std::string(rest);
        outcome.action = ModemAction::kDial;
        c.at = line.size();
        break;
      }
      case 'E':
        ok = Choice(c, 1, s.echo);
        break;
      case 'Q':
        ok = Choice(c, 1, s.quiet);
        break;
      case 'V':
        ok = Choice(c, 1, s.verbal);
        break;
      case 'X':
        ok = Choice(c, 4, s.result_level);
        break;
      case 'L':
        ok = Choice(c, 3, s.speaker_volume);
        break;
      case 'M':
        ok = Choice(c, 3, s.speaker_mode);
        break;
      case 'H':  // H0 hangs up; H1 (off hook) has nothing to do on a TCP line
        ok = c.Number(0, value) && value <= 1;
        // A later H, O, Z, A or D overwrites the action, while other commands leave it alone:
        // "H0E1" still hangs up.
        if (ok && value == 0) outcome.action = ModemAction::kHangUp;
        break;
      case 'O':  // O0 back on line; O1 (retrain) is the same here
        ok = c.Number(0, value) && value <= 1;
        if (ok) outcome.action = ModemAction::kOnLine;
        break;
      case 'Z':
        ok = c.Number(0, value) && value <= 1;
        if (ok) {
          // Reads the working copy of the profile, so a &W earlier in the same line counts.
          // Commands after Z change the restored settings.
          s = new_stored;
          outcome.action = ModemAction::kReset;
        }
        break;
      case 'I':
        ok = c.Number(0, value) && Information(value, s, info);
        break;
      case 'S':
        ok = Register(c, s, info);
        break;
      case '?':
        AddLine(info, ThreeDigits(s.s[s.selected_register]));
        break;
      case '=':
        ok = c.Number(0, value);
        if (ok) s.s[s.selected_register] = uint8_t(value);
        break;
      case '&':
        ok = Ampersand(c, s, new_stored, info);
        break;
      case 'B':  // line standards, dial mode and the like: taken, nothing to change
      case 'C':
      case 'N':
      case 'P':
      case 'T':
      case 'W':
      case 'Y':
        ok = c.Number(0, value);
        break;
      case '\\':  // vendor extensions (\N3, %C1): taken, nothing to change
      case '%': {
        const char extension = Upper(c.Take());
        ok = extension >= 'A' && extension <= 'Z' && c.Number(0, value);
        break;
      }
      default:
        ok = false;
        break;
    }
  }
  if (!ok) {
    // A fresh outcome drops any action, dial text and information gathered before the bad command,
    // so "E0I0J" shows nothing and leaves echo as it was.
    outcome = ModemOutcome{};
    outcome.error = true;
    return outcome;
  }
  settings = s;
  stored = new_stored;
  // Uses the settings just taken over, so a V in this line already decides whether the information
  // gets a leading CR LF.
  if (!info.empty()) outcome.info = (settings.verbal ? "\r\n" : "") + info;
  return outcome;
}

void AppendResult(const ModemSettings& settings, ModemResult result, uint32_t speed_bps,
                  std::string& out) {
  if (settings.quiet) return;
  const uint8_t level = settings.result_level;
  // The substitution comes before the word and number are chosen, so both forms agree: a busy call
  // under X2 gives "NO CARRIER" or "3".
  if ((result == ModemResult::kBusy || result == ModemResult::kNoAnswer) && level < 3) {
    result = ModemResult::kNoCarrier;
  }
  if (result == ModemResult::kNoDialTone && level != 2 && level != 4) {
    result = ModemResult::kNoCarrier;
  }
  const char* word = "";
  int number = int(result);
  switch (result) {
    case ModemResult::kOk:
      word = "OK";
      break;
    case ModemResult::kConnect:
      word = "CONNECT";
      break;
    case ModemResult::kRing:
      word = "RING";
      break;
    case ModemResult::kNoCarrier:
      word = "NO CARRIER";
      break;
    case ModemResult::kError:
      word = "ERROR";
      break;
    case ModemResult::kNoDialTone:
      word = "NO DIALTONE";
      break;
    case ModemResult::kBusy:
      word = "BUSY";
      break;
    case ModemResult::kNoAnswer:
      word = "NO ANSWER";
      break;
  }
  std::string text = word;
  // At 300 bps or below, or under X0, the plain CONNECT and its number 1 remain.
  if (result == ModemResult::kConnect && level >= 1 && speed_bps > 300) {
    // The usual numbers of the extended connect results.
    struct Speed {
      uint32_t bps;
      int number;
    };
    constexpr Speed kSpeeds[] = {{1200, 5},   {2400, 10},  {4800, 11},  {7200, 13},
                                 {9600, 12},  {12000, 14}, {14400, 15}, {19200, 16},
                                 {38400, 17}, {57600, 18}, {115200, 19}};
    // A speed missing from the table keeps number 1 in the numeric form, while the words still
    // name it. 2400 gives "CONNECT 2400" or "10".
    for (const Speed& speed : kSpeeds) {
      if (speed.bps == speed_bps) number = speed.number;
    }
    text += " " + std::to_string(speed_bps);
  }
  if (settings.verbal) {
    out += "\r\n" + text + "\r\n";
  } else {
    out += std::to_string(number) + "\r";
  }
}

LineEvent TakeCommandByte(CommandLineState& state, const ModemSettings& settings, uint8_t byte,
                          std::string& echo) {
  using Phase = CommandLineState::Phase;
  const char c = char(byte);
  // Compared as unsigned bytes with the register, so a program that changes S5 changes the key at
  // once.
  const bool backspace = byte == settings.s[modem_register::kBackspace];
  if (settings.echo) {
    // Blank out the last character on the terminal only when the line has one to lose; otherwise
    // the cursor would run back over text that is not part of the command.
    if (backspace && state.phase == Phase::kLine && !state.line.empty()) {
      echo += "\b \b";
    } else if (!backspace) {
      echo += c;
    }
  }
  switch (state.phase) {
    case Phase::kSeekA:
      if (Upper(c) == 'A') state.phase = Phase::kSeekT;
      return LineEvent::kNone;
    case Phase::kSeekT:
      if (Upper(c) == 'T') {
        state.phase = Phase::kLine;
        // The finished line stays in state.line until the next "AT" arrives, so the caller can
        // read it after kLine.
        state.line.clear();
        state.too_long = false;
      } else if (c == '/') {
        state.phase = Phase::kSeekA;
        // Returned on the slash itself, with no carriage return awaited.
        return LineEvent::kRepeat;
      } else if (Upper(c) != 'A') {
        state.phase = Phase::kSeekA;
      }
      return LineEvent::kNone;
    case Phase::kLine:
      // Tested before backspace and before the control filter, since the carriage return is
      // normally a control character itself.
      if (byte == settings.s[modem_register::kCarriageReturn]) {
        state.phase = Phase::kSeekA;
        // An overlong line does not replace the one kept for repeating.
        if (!state.too_long) state.last = state.line;
        return LineEvent::kLine;
      }
      if (backspace) {
        if (!state.line.empty()) state.line.pop_back();
        return LineEvent::kNone;
      }
      if (byte < 0x20 || byte >= 0x7F) return LineEvent::kNone;  // controls are not kept
      if (state.line.size() < kModemLineChars) {
        state.line += c;
      } else {
        // Characters past the limit are dropped but remembered in this flag. Backspacing does not
        // clear it; the next "AT" does.
        state.too_long = true;
      }
      return LineEvent::kNone;
  }
  return LineEvent::kNone;
}

}  // namespace pc
