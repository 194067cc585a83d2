// Build-time tool: compiles the readable help topics of data/help/ into the help file KVW.hlp
// that the program's Help pull-down and viewer read. Plain C++20, runs on the build machine
// only; it must not depend on any part of the program.
//
// Usage: help_compiler <out.hlp> <topic.txt>...   (topics in the order given, at most 12)
//
// A topic source is UTF-8 text limited to characters of code page 437:
//   title <Title>        the first line: the pull-down row (at most 26 characters; its first
//                        capital letter is the item's hot key)
//   ...                  the topic's lines, each at most 77 characters as shown
//   {page}               a line of its own: a form feed, the viewer starts a new page; a
//                        page has at most the viewer's 20 lines
//   {name}               inline colour: normal, white, yellow, cyan, green, red, magenta, blue
//   {{                   a literal '{'
//
// The file: 6 bytes "KVWHLP", the topic count, 15 zero bytes; then the index, one entry per
// topic: the title, a zero byte and the 32-bit little-endian offset of the topic's text; then
// each topic as 01h (where paging back stops), its lines ending in CR LF, and 1Ah.
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kMaxTopics = 12;
constexpr size_t kMaxTitleChars = 26;
constexpr int kMaxLineChars = 77;
constexpr int kPageLines = 20;
constexpr uint8_t kTopicMark = 0x01, kEndOfText = 0x1A, kFormFeed = 0x0C, kEscape = 0x1B;

// Unicode glyphs of the code page 437 bytes 80h-FFh.
constexpr std::array<char32_t, 128> kHighCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Glyphs of low codes that the help text may use as symbols. → and ← stand for ► and ◄
// (10h, 11h): the real arrows 1Ah and 1Bh are Ctrl-Z and ESC to the viewer.
const std::map<char32_t, uint8_t> kLowGlyphs = {
    {0x2191, 0x18}, {0x2193, 0x19}, {0x2192, 0x10}, {0x2190, 0x11}, {0x266B, 0x0E}};

const std::map<std::string, std::string> kColours = {
    {"normal", "0"},   {"white", "1;37"}, {"yellow", "1;33"},  {"cyan", "1;36"},
    {"green", "1;32"}, {"red", "1;31"},   {"magenta", "1;35"}, {"blue", "1;34"},
};

struct Failure {
  std::string message;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw Failure{where + ": " + what};
}

// One UTF-8 character from `text` at `at` (advanced past it).
char32_t NextCodePoint(const std::string& text, size_t& at, const std::string& where) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(at);
  int extra = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
  } else {
    Fail(where, "bad UTF-8");
  }
  if (at + 1 + extra > text.size()) Fail(where, "bad UTF-8");
  for (int k = 1; k <= extra; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) Fail(where, "bad UTF-8");
    value = (value << 6) | (byte(at + k) & 0x3F);
  }
  at += 1 + extra;
  return value;
}

uint8_t Cp437Of(char32_t glyph, const std::string& where) {
  if (glyph >= 0x20 && glyph < 0x7F) return static_cast<uint8_t>(glyph);
  for (size_t k = 0; k < kHighCp437.size(); ++k) {
    if (kHighCp437[k] == glyph) return static_cast<uint8_t>(0x80 + k);
  }
  const auto low = kLowGlyphs.find(glyph);
  if (low != kLowGlyphs.end()) return low->second;
  // The beep's symbol on the menu bar is 0Dh, which the viewer takes for a line's CR.
  if (glyph == 0x266A) Fail(where, "the note U+266A is 0Dh, which the viewer skips: use words");
  Fail(where, "a character that code page 437 has not");
}

// A source line as the bytes the viewer reads; `shown` counts the characters on screen.
std::string CompileLine(const std::string& line, const std::string& where, int& shown) {
  std::string out;
  shown = 0;
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == '{') {
      if (at + 1 < line.size() && line[at + 1] == '{') {
        out += '{';
        ++shown;
        at += 2;
        continue;
      }
      const size_t end = line.find('}', at);
      if (end == std::string::npos) Fail(where, "'{' without '}' (write '{{' for a brace)");
      const std::string name = line.substr(at + 1, end - at - 1);
      const auto colour = kColours.find(name);
      if (colour == kColours.end()) Fail(where, "unknown colour {" + name + "}");
      out += static_cast<char>(kEscape);
      out += "[" + colour->second + "m";
      at = end + 1;
      continue;
    }
    out += static_cast<char>(Cp437Of(NextCodePoint(line, at, where), where));
    ++shown;
  }
  return out;
}

struct Topic {
  std::string title;
  std::string text;  // the bytes between the 01h mark and the 1Ah
};

Topic CompileTopic(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, "cannot be read");
  Topic topic;
  std::string line;
  int number = 0;
  int page_lines = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path + ":" + std::to_string(number);
    if (number == 1) {
      if (line.rfind("title ", 0) != 0) Fail(where, "the first line must be \"title <Title>\"");
      int shown = 0;
      topic.title = CompileLine(line.substr(6), where, shown);
      if (topic.title.size() > kMaxTitleChars) Fail(where, "a title has at most 26 characters");
      if (topic.title.find(static_cast<char>(kEscape)) != std::string::npos) {
        Fail(where, "a title has no colours");
      }
      continue;
    }
    if (line == "{page}") {
      topic.text += static_cast<char>(kFormFeed);
      page_lines = 0;
      continue;
    }
    if (++page_lines > kPageLines) Fail(where, "a page has at most 20 lines: put {page} before");
    int shown = 0;
    topic.text += CompileLine(line, where, shown);
    if (shown > kMaxLineChars) Fail(where, "longer than 77 characters");
    topic.text += "\r\n";
  }
  if (number == 0) Fail(path, "is empty");
  return topic;
}

void PutLong(std::string& out, uint32_t value) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: help_compiler <out.hlp> <topic.txt>...\n";
    return 2;
  }
  try {
    std::vector<Topic> topics;
    for (int k = 2; k < argc; ++k) topics.push_back(CompileTopic(argv[k]));
    if (topics.size() > kMaxTopics) Fail(argv[1], "at most 12 topics fit the Help menu");

    std::string header = "KVWHLP";
    header += static_cast<char>(topics.size());
    header += std::string(15, '\0');
    uint32_t index_bytes = 0;
    for (const Topic& topic : topics) index_bytes += uint32_t(topic.title.size() + 1 + 4);
    std::string index, texts;
    uint32_t at = uint32_t(header.size()) + index_bytes;
    for (const Topic& topic : topics) {
      index += topic.title;
      index += '\0';
      PutLong(index, at + 1);  // the text starts after its 01h mark
      texts += static_cast<char>(kTopicMark);
      texts += topic.text;
      texts += static_cast<char>(kEndOfText);
      at += uint32_t(topic.text.size() + 2);
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << header << index << texts;
    if (!out.flush()) Fail(argv[1], "cannot be written");
  } catch (const Failure& failure) {
    std::cerr << "help_compiler: " << failure.message << "\n";
    return 1;
  }
  return 0;
}
