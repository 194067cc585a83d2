// Build-time tool: a modem driver written as readable text into the 1024-byte driver file the
// program installs. Runs on the build machine only; the program never links it.
//
//   driver_compiler <source.txt> <OUTPUT.MDM>
//
// The text format, one setting a line; blank lines and lines starting with '#' are ignored:
//
//   name = "Text"                  the modem's name, at most 40 characters (30 show in the list)
//   comments = "Text"              at most 39 characters; empty when left out
//   cts_handshake = yes | no       hold transmission while CTS is off (default no)
//   voice_data = yes | no          the voice-to-data switch is offered (default no)
//   default_baud = SPEED           port speed when idle and for AUTO entries
//   fixed_baud = SPEED | none      speed the port is held at, or none (default none)
//   dtr_drop_seconds = N           how long DTR is held low to hang up
//   response_seconds = N           time allowed for a result line
//   guard_seconds = N              pause before and after the escape string
//   hangup | cd_sensing | dtr_sensing | escape | setup1 | setup2 | setup3 | dial | data_mode |
//   answer = "Text" | none | switch NN
//                                  a command text, no command (the default), or a setting the
//                                  modem takes from its DIP switch NN (1-99) instead
//   "RESULT" = KIND [SPEED] [reliable | plain]
//                                  one line of the response table, compared exactly with what
//                                  the modem sends (at most 49 characters). KIND is ok, connect,
//                                  no_carrier, busy, voice, ringing, invalid, no_dialtone or
//                                  ring; a connect needs its SPEED; reliable marks an
//                                  error-correcting connection (plain is the default)
//   responses = none               the driver has no response table: a direct cable line
//   switches = off-on | on-off | up-down
//                                  the labels above and below the switch picture
//   switch_picture = "Text"        one character for each switch, in switch order (at most 18):
//                                  U the switch up (toward the upper label), D down, X its
//                                  position does not matter; \x80-\xFF for any other code
//                                  page 437 character
//
// SPEED is one of 300, 1200, 2400, 9600, 19200. In every quoted text \r, \n, \t, \\, \" and
// \xNN (two hex digits, not 00) stand for those bytes; every other character stands for itself
// and must be plain ASCII.
//
// The file: "KVW", three bytes the program does not examine, the version characters '0' '6',
// the fixed fields at their places, and every text after the fixed fields (never at an offset
// whose low byte is FFh, which a command field would read as a switch number), all below 400h.
// Bad input is refused as "file:line: message" with exit status 1, and no file is written.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kImageBytes = 1024;
constexpr int kFixedEnd = 0xC2;
constexpr int kNameMax = 40, kCommentsMax = 39, kResultMax = 49, kMaxSwitches = 18;
constexpr int kCommentsOffset = 0x60;
constexpr uint16_t kNone = 0xFFFF;

struct Failure {
  int line;
  std::string message;
};

struct Response {
  std::string text;
  uint8_t code = 0;
  uint8_t baud = 0;
  uint8_t reliable = 0;
  int line = 0;
};

// A command field as written: a text, none, or a switch number.
struct Command {
  bool present = false;
  std::string text;
  int switch_number = 0;  // > 0: set by that switch
  int line = 0;
};

struct Driver {
  std::string name, comments;
  bool has_name = false;
  uint16_t cts = 0, voice = 0, fixed_baud = kNone;
  std::optional<uint16_t> default_baud, dtr_drop, response_seconds, guard_seconds;
  std::map<std::string, Command> commands;
  std::vector<Response> responses;
  bool no_responses = false;
  int no_responses_line = 0;
  std::optional<uint8_t> switch_style;
  std::string picture;
  bool has_picture = false;
};

struct CommandSlot {
  const char* key;
  uint16_t field;
};
constexpr CommandSlot kCommandSlots[] = {
    {"hangup", 0xA8},    {"cd_sensing", 0xAA}, {"dtr_sensing", 0xAC}, {"escape", 0xAE},
    {"setup3", 0xB2},    {"setup1", 0xB8},     {"setup2", 0xBA},      {"dial", 0xBC},
    {"data_mode", 0xBE}, {"answer", 0xC0}};

struct Named {
  const char* word;
  uint8_t value;
};
constexpr Named kResultKinds[] = {{"ok", 0},      {"connect", 1},     {"no_carrier", 2},
                                  {"busy", 3},    {"voice", 4},       {"ringing", 5},
                                  {"invalid", 6}, {"no_dialtone", 7}, {"ring", 8}};
constexpr Named kSpeeds[] = {{"300", 0}, {"1200", 1}, {"2400", 2}, {"9600", 3}, {"19200", 4}};
constexpr Named kStyles[] = {{"off-on", 0x00}, {"on-off", 0x10}, {"up-down", 0x20}};

[[noreturn]] void Fail(int line, const std::string& message) {
  throw Failure{line, message};
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
std::string ReadQuoted(const std::string& s, size_t& pos, int line) {
  std::string out;
  ++pos;
  while (true) {
    if (pos >= s.size()) Fail(line, "text without its closing quote");
    const char c = s[pos++];
    if (c == '"') return out;
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
      Fail(line, "only plain ASCII in texts; write other bytes as \\xNN");
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= s.size()) Fail(line, "text without its closing quote");
    const char e = s[pos++];
    switch (e) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'x': {
        const int hi = pos < s.size() ? HexDigit(s[pos]) : -1;
        const int lo = pos + 1 < s.size() ? HexDigit(s[pos + 1]) : -1;
        if (hi < 0 || lo < 0) Fail(line, "\\x needs two hex digits");
        const int value = hi * 16 + lo;
        if (value == 0) Fail(line, "\\x00 would end the text");
        out += static_cast<char>(value);
        pos += 2;
        break;
      }
      default:
        Fail(line, std::string("unknown escape \\") + e);
    }
  }
}

// The whole value must be one quoted text.
std::string QuotedValue(const std::string& value, int line) {
  if (value.empty() || value[0] != '"') Fail(line, "expected a quoted text");
  size_t pos = 0;
  std::string text = ReadQuoted(value, pos, line);
  if (!Trim(value.substr(pos)).empty()) Fail(line, "unexpected text after the closing quote");
  return text;
}

std::vector<std::string> Words(const std::string& value) {
  std::vector<std::string> words;
  std::istringstream in(value);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

template <size_t N>
std::optional<uint8_t> Lookup(const Named (&table)[N], const std::string& word) {
  for (const Named& n : table) {
    if (word == n.word) return n.value;
  }
  return std::nullopt;
}

uint8_t Speed(const std::string& word, int line) {
  const auto speed = Lookup(kSpeeds, word);
  if (!speed) Fail(line, "unknown speed '" + word + "' (300, 1200, 2400, 9600 or 19200)");
  return *speed;
}

uint16_t YesNo(const std::string& value, int line) {
  if (value == "yes") return 1;
  if (value == "no") return 0;
  Fail(line, "expected yes or no");
}

uint16_t Seconds(const std::string& value, int line) {
  if (value.empty() || value.size() > 3 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    Fail(line, "expected a number of seconds (0-999)");
  }
  return static_cast<uint16_t>(std::stoi(value));
}

Command ParseCommand(const std::string& value, int line) {
  Command c;
  c.present = true;
  c.line = line;
  if (!value.empty() && value[0] == '"') {
    c.text = QuotedValue(value, line);
    if (c.text.empty()) Fail(line, "an empty command: write none");
    return c;
  }
  const std::vector<std::string> words = Words(value);
  if (words.size() == 1 && words[0] == "none") {
    c.present = false;
    return c;
  }
  if (words.size() == 2 && words[0] == "switch" && words[1].size() <= 2 &&
      words[1].find_first_not_of("0123456789") == std::string::npos) {
    c.switch_number = std::stoi(words[1]);
    if (c.switch_number >= 1) return c;
  }
  Fail(line, "expected a quoted command, none, or switch NN (1-99)");
}

Response ParseResponse(const std::string& s, int line) {
  Response r;
  r.line = line;
  size_t pos = 0;
  r.text = ReadQuoted(s, pos, line);
  if (r.text.empty()) Fail(line, "an empty result text");
  if (r.text.size() > kResultMax) Fail(line, "result text longer than 49 characters");
  std::string rest = Trim(s.substr(pos));
  if (rest.empty() || rest[0] != '=') Fail(line, "expected = after the result text");
  const std::vector<std::string> words = Words(rest.substr(1));
  if (words.empty()) Fail(line, "expected the kind of result after =");
  const auto kind = Lookup(kResultKinds, words[0]);
  if (!kind) Fail(line, "unknown result kind '" + words[0] + "'");
  r.code = *kind;
  size_t i = 1;
  if (i < words.size() && Lookup(kSpeeds, words[i]))
    r.baud = Speed(words[i++], line);
  else if (r.code == 1)
    Fail(line, "a connect result needs its speed");
  if (i < words.size() && (words[i] == "reliable" || words[i] == "plain")) {
    r.reliable = words[i++] == "reliable" ? 1 : 0;
  }
  if (i < words.size()) Fail(line, "unexpected '" + words[i] + "'");
  return r;
}

void ParseLine(Driver& d, const std::string& raw, int line, std::map<std::string, int>& seen) {
  const std::string s = Trim(raw);
  if (s.empty() || s[0] == '#') return;
  if (s[0] == '"') {
    d.responses.push_back(ParseResponse(s, line));
    return;
  }
  const size_t eq = s.find('=');
  if (eq == std::string::npos) Fail(line, "expected key = value");
  const std::string key = Trim(s.substr(0, eq));
  const std::string value = Trim(s.substr(eq + 1));
  if (seen.count(key) != 0) {
    Fail(line, "'" + key + "' given twice (first on line " + std::to_string(seen[key]) + ")");
  }
  seen[key] = line;
  for (const CommandSlot& slot : kCommandSlots) {
    if (key == slot.key) {
      d.commands[key] = ParseCommand(value, line);
      return;
    }
  }
  if (key == "name") {
    d.name = QuotedValue(value, line);
    d.has_name = true;
    if (d.name.empty()) Fail(line, "the name is empty");
    if (d.name.size() > kNameMax) Fail(line, "name longer than 40 characters");
  } else if (key == "comments") {
    d.comments = QuotedValue(value, line);
    if (d.comments.size() > kCommentsMax) Fail(line, "comments longer than 39 characters");
  } else if (key == "cts_handshake") {
    d.cts = YesNo(value, line);
  } else if (key == "voice_data") {
    d.voice = YesNo(value, line);
  } else if (key == "default_baud") {
    d.default_baud = Speed(value, line);
  } else if (key == "fixed_baud") {
    d.fixed_baud = value == "none" ? kNone : Speed(value, line);
  } else if (key == "dtr_drop_seconds") {
    d.dtr_drop = Seconds(value, line);
  } else if (key == "response_seconds") {
    d.response_seconds = Seconds(value, line);
  } else if (key == "guard_seconds") {
    d.guard_seconds = Seconds(value, line);
  } else if (key == "responses") {
    if (value != "none") Fail(line, "responses takes only none; list results as \"TEXT\" = kind");
    d.no_responses = true;
    d.no_responses_line = line;
  } else if (key == "switches") {
    const auto style = Lookup(kStyles, value);
    if (!style) Fail(line, "expected off-on, on-off or up-down");
    d.switch_style = *style;
  } else if (key == "switch_picture") {
    const std::string text = QuotedValue(value, line);
    for (unsigned char c : text) {
      if (c == 'U')
        d.picture += '\xDF';
      else if (c == 'D')
        d.picture += '\xDC';
      else if (c == 'X')
        d.picture += '\xDB';
      else if (c >= 0x80)
        d.picture += static_cast<char>(c);
      else
        Fail(line, "switch pictures use U, D, X or \\xNN");
    }
    if (d.picture.empty()) Fail(line, "a switch picture without switches");
    if (d.picture.size() > kMaxSwitches) Fail(line, "more than 18 switches");
    d.has_picture = true;
  } else {
    Fail(line, "unknown key '" + key + "'");
  }
}

// Whole-driver rules, reported at the line they concern (or the last line read).
void CheckDriver(const Driver& d, const std::map<std::string, int>& seen, int last_line) {
  if (!d.has_name) Fail(last_line, "no name given");
  const struct {
    const char* key;
    bool given;
  } required[] = {{"default_baud", d.default_baud.has_value()},
                  {"dtr_drop_seconds", d.dtr_drop.has_value()},
                  {"response_seconds", d.response_seconds.has_value()},
                  {"guard_seconds", d.guard_seconds.has_value()}};
  for (const auto& r : required) {
    if (!r.given) Fail(last_line, std::string("no ") + r.key + " given");
  }
  if (d.no_responses && !d.responses.empty()) {
    Fail(d.no_responses_line, "responses = none, yet result lines are given");
  }
  if (!d.no_responses && d.responses.empty()) {
    Fail(last_line, "no result lines: list them, or write responses = none for a cable");
  }
  if (d.switch_style.has_value() != d.has_picture) {
    const auto at = seen.find(d.has_picture ? "switch_picture" : "switches");
    Fail(at != seen.end() ? at->second : last_line, "switches and switch_picture go together");
  }
  for (const auto& [key, c] : d.commands) {
    if (c.switch_number == 0) continue;
    if (!d.has_picture) Fail(c.line, "a switch setting, yet the driver has no switch picture");
    if (c.switch_number > static_cast<int>(d.picture.size())) {
      Fail(c.line, "switch " + std::to_string(c.switch_number) + " is not in the picture");
    }
  }
}

class Layout {
 public:
  std::array<uint8_t, kImageBytes> image{};

  void Word(int offset, uint16_t value) {
    image[offset] = static_cast<uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  // Places bytes at the next free offset that a command field could name; returns it.
  uint16_t Place(const std::string& bytes, bool terminated, int line) {
    if ((next_ & 0xFF) == 0xFF) ++next_;
    const int start = next_;
    const int size = static_cast<int>(bytes.size()) + (terminated ? 1 : 0);
    if (start + size > kImageBytes) Fail(line, "the driver does not fit in 1024 bytes");
    for (size_t i = 0; i < bytes.size(); ++i) image[start + i] = static_cast<uint8_t>(bytes[i]);
    next_ = start + size;
    return static_cast<uint16_t>(start);
  }
  // Reserves `size` bytes for the response table's offsets.
  uint16_t Reserve(int size, int line) { return Place(std::string(size, '\0'), false, line); }

 private:
  int next_ = kFixedEnd;
};

std::array<uint8_t, kImageBytes> Build(const Driver& d, int last_line) {
  Layout out;
  out.image[0] = 'K';
  out.image[1] = 'V';
  out.image[2] = 'W';
  out.image[3] = 0x1A;  // ends the text for a TYPE of the file
  out.image[6] = '0';
  out.image[7] = '6';
  for (size_t i = 0; i < d.comments.size(); ++i) {
    out.image[kCommentsOffset + i] = static_cast<uint8_t>(d.comments[i]);
  }
  out.Word(0x88, d.cts);
  out.Word(0x8A, *d.default_baud);
  out.Word(0x8C, d.voice);
  out.Word(0x8E, d.fixed_baud);
  out.Word(0x90, *d.dtr_drop);
  out.Word(0x92, *d.response_seconds);
  out.Word(0x94, *d.guard_seconds);
  out.Word(0xA2, out.Place(d.name, true, last_line));
  for (const CommandSlot& slot : kCommandSlots) {
    const auto it = d.commands.find(slot.key);
    uint16_t value = kNone;
    if (it != d.commands.end() && it->second.present) {
      const Command& c = it->second;
      value = c.switch_number > 0 ? static_cast<uint16_t>(c.switch_number << 8 | 0xFF)
                                  : out.Place(c.text, true, c.line);
    }
    out.Word(slot.field, value);
  }
  if (d.no_responses) {
    out.Word(0xA4, kNone);
  } else {
    const int slots_bytes = 2 * (static_cast<int>(d.responses.size()) + 1);
    const uint16_t table = out.Reserve(slots_bytes, last_line);
    out.Word(0xA4, table);
    for (size_t i = 0; i < d.responses.size(); ++i) {
      const Response& r = d.responses[i];
      std::string entry = r.text;
      entry += '\0';
      entry += static_cast<char>(r.code);
      entry += static_cast<char>(r.baud);
      entry += static_cast<char>(r.reliable);
      const uint16_t at = out.Place(entry, false, r.line);
      out.Word(table + 2 * static_cast<int>(i), static_cast<uint16_t>(at - table));
    }
    out.Word(table + slots_bytes - 2, kNone);
  }
  if (d.has_picture) {
    std::string block;
    block += static_cast<char>(*d.switch_style);
    block += static_cast<char>(d.picture.size());
    block += d.picture;
    out.Word(0xA6, out.Place(block, false, last_line));
  } else {
    out.Word(0xA6, kNone);
  }
  return out.image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: driver_compiler <source.txt> <OUTPUT.MDM>\n");
    return 1;
  }
  const std::string source = argv[1];
  std::ifstream in(source);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", source.c_str());
    return 1;
  }
  Driver d;
  std::map<std::string, int> seen;
  int line = 0;
  std::array<uint8_t, kImageBytes> image{};
  try {
    for (std::string text; std::getline(in, text);) ParseLine(d, text, ++line, seen);
    CheckDriver(d, seen, line);
    image = Build(d, line);
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s:%d: %s\n", source.c_str(), f.line, f.message.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), kImageBytes);
  if (!out) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
