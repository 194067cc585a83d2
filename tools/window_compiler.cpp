// Build-time tool: compiles the readable window images of data/windows.txt into the window
// table and the compressed templates the program expands at start-up. Plain C++20, runs on the
// build machine only; it must not depend on any part of the program.
//
// Usage: window_compiler <windows.txt> <out.h> <out.cpp>
//
// Input, line by line ('#' starts a comment line; blank lines are ignored):
//   window <Name> row <r> col <c> attr <hex> [footer-text] [no-runs]
//   |<exactly W cells of UTF-8 art>|        one line per window row, all of the same width
//   attr <hex> row <r> [cols <a>-<b>]       attribute areas, after the rows
//   attr <hex> rows <r1>-<r2> [cols <a>-<b>]
//   end
// Every glyph is a character of code page 437. "footer-text" stores the last row as 02h 70h and
// its characters one by one, followed by a zero byte, so that the bytes form a zero-terminated
// text; "no-runs" stores one byte per cell after the leading attribute.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kAttrByte = 0x02;
constexpr uint8_t kRunByte = 0x03;
constexpr int kMaxRun = 255;
constexpr int kMinRunSaving = 4;  // a run costs 3 bytes, so it pays from 4 equal cells on

// Unicode glyphs of the code page 437 bytes 00h-FFh; 00h is never written in an image.
constexpr std::array<char32_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x20,   0x21,   0x22,   0x23,   0x24,   0x25,   0x26,   0x27,    // 20
    0x28,   0x29,   0x2A,   0x2B,   0x2C,   0x2D,   0x2E,   0x2F,    // 28
    0x30,   0x31,   0x32,   0x33,   0x34,   0x35,   0x36,   0x37,    // 30
    0x38,   0x39,   0x3A,   0x3B,   0x3C,   0x3D,   0x3E,   0x3F,    // 38
    0x40,   0x41,   0x42,   0x43,   0x44,   0x45,   0x46,   0x47,    // 40
    0x48,   0x49,   0x4A,   0x4B,   0x4C,   0x4D,   0x4E,   0x4F,    // 48
    0x50,   0x51,   0x52,   0x53,   0x54,   0x55,   0x56,   0x57,    // 50
    0x58,   0x59,   0x5A,   0x5B,   0x5C,   0x5D,   0x5E,   0x5F,    // 58
    0x60,   0x61,   0x62,   0x63,   0x64,   0x65,   0x66,   0x67,    // 60
    0x68,   0x69,   0x6A,   0x6B,   0x6C,   0x6D,   0x6E,   0x6F,    // 68
    0x70,   0x71,   0x72,   0x73,   0x74,   0x75,   0x76,   0x77,    // 70
    0x78,   0x79,   0x7A,   0x7B,   0x7C,   0x7D,   0x7E,   0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};

struct Window {
  std::string name;
  int line = 0;  // line of the "window" keyword, for messages
  int row = 0;
  int column = 0;
  uint8_t attr = 0x07;
  bool footer_text = false;
  bool no_runs = false;
  int width = 0;
  std::vector<std::vector<Cell>> cells;
  std::vector<uint8_t> bytes;  // the compiled template
  uint32_t record_offset = 0;
  uint32_t template_offset = 0;
  uint32_t footer_text_offset = 0;
};

struct Failure {
  int line;
  std::string message;
};

[[noreturn]] void Fail(int line, const std::string& message) {
  throw Failure{line, message};
}

// Decodes the UTF-8 text `text` into code page 437 bytes; fails on malformed UTF-8 or a glyph
// outside the code page.
std::vector<uint8_t> ToCp437(const std::string& text, int line) {
  std::map<char32_t, uint8_t> reverse;
  for (int b = 1; b < 256; ++b) reverse.emplace(kCp437[b], uint8_t(b));
  std::vector<uint8_t> out;
  size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = uint8_t(text[pos]);
    int length = 1;
    char32_t cp = lead;
    if (lead >= 0x80) {
      if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
      } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
      } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
      } else {
        Fail(line, "malformed UTF-8");
      }
      if (pos + length > text.size()) Fail(line, "malformed UTF-8");
      for (int k = 1; k < length; ++k) {
        const auto next = uint8_t(text[pos + k]);
        if ((next & 0xC0) != 0x80) Fail(line, "malformed UTF-8");
        cp = (cp << 6) | (next & 0x3F);
      }
    }
    pos += length;
    const auto found = reverse.find(cp);
    if (found == reverse.end()) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", unsigned(cp));
      Fail(line, std::string("character ") + hex + " is not in code page 437");
    }
    if (found->second == kAttrByte || found->second == kRunByte) {
      Fail(line, "characters 02h and 03h cannot be part of a window image");
    }
    out.push_back(found->second);
  }
  return out;
}

bool IsIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(uint8_t(s[0])) || s[0] == '_')) return false;
  for (char c : s) {
    if (!(std::isalnum(uint8_t(c)) || c == '_')) return false;
  }
  return true;
}

int ParseInt(const std::string& s, int line, int low, int high, const char* what) {
  if (s.empty() || s.size() > 4) Fail(line, std::string("bad ") + what + " '" + s + "'");
  int v = 0;
  for (char c : s) {
    if (!std::isdigit(uint8_t(c))) Fail(line, std::string("bad ") + what + " '" + s + "'");
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) {
    Fail(line, std::string(what) + " " + s + " out of range " + std::to_string(low) + "-" +
                   std::to_string(high));
  }
  return v;
}

uint8_t ParseHexByte(const std::string& s, int line) {
  std::string digits = s;
  if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) digits.pop_back();
  if (digits.empty() || digits.size() > 2) Fail(line, "bad attribute '" + s + "'");
  int v = 0;
  for (char c : digits) {
    v *= 16;
    if (c >= '0' && c <= '9') {
      v += c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v += c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v += c - 'A' + 10;
    } else {
      Fail(line, "bad attribute '" + s + "'");
    }
  }
  return uint8_t(v);
}

// "a-b" or "a" into an inclusive range inside 0..limit-1.
void ParseRange(const std::string& s, int line, int limit, const char* what, int& first,
                int& last) {
  const auto dash = s.find('-');
  if (dash == std::string::npos) {
    first = last = ParseInt(s, line, 0, limit - 1, what);
  } else {
    first = ParseInt(s.substr(0, dash), line, 0, limit - 1, what);
    last = ParseInt(s.substr(dash + 1), line, 0, limit - 1, what);
  }
  if (first > last) Fail(line, std::string(what) + " range " + s + " runs backwards");
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

void ApplyArea(Window& w, const std::vector<std::string>& words, int line) {
  // attr <hex> row(s) <range> [cols <range>]
  if (words.size() != 4 && words.size() != 6)
    Fail(line, "expected: attr <hex> rows <a-b> [cols <a-b>]");
  const uint8_t attr = ParseHexByte(words[1], line);
  if (words[2] != "row" && words[2] != "rows") Fail(line, "expected 'row' or 'rows'");
  const int height = int(w.cells.size());
  int r1 = 0, r2 = 0, c1 = 0, c2 = w.width - 1;
  ParseRange(words[3], line, height, "row", r1, r2);
  if (words.size() == 6) {
    if (words[4] != "col" && words[4] != "cols") Fail(line, "expected 'cols'");
    ParseRange(words[5], line, w.width, "column", c1, c2);
  }
  for (int r = r1; r <= r2; ++r) {
    for (int c = c1; c <= c2; ++c) w.cells[r][c].attr = attr;
  }
}

std::vector<Window> Parse(std::istream& in) {
  std::vector<Window> windows;
  Window* current = nullptr;
  bool areas_started = false;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (current && !text.empty() && text[0] == '|') {
      if (areas_started) Fail(line, "image row after an attribute area");
      if (text.size() < 2 || text.back() != '|') Fail(line, "image row must end with '|'");
      const auto glyphs = ToCp437(text.substr(1, text.size() - 2), line);
      if (current->cells.empty()) {
        current->width = int(glyphs.size());
        if (current->width < 1 || current->width > 80) Fail(line, "window width must be 1-80");
      } else if (int(glyphs.size()) != current->width) {
        Fail(line, "row is " + std::to_string(glyphs.size()) + " cells wide, window is " +
                       std::to_string(current->width));
      }
      if (current->cells.size() >= 25) Fail(line, "window taller than 25 rows");
      std::vector<Cell> row;
      for (uint8_t g : glyphs) row.push_back(Cell{g, current->attr});
      current->cells.push_back(row);
      continue;
    }
    const auto words = Words(text);
    if (words.empty() || words[0][0] == '#') continue;
    if (words[0] == "window") {
      if (current) Fail(line, "window " + current->name + " has no 'end'");
      if (words.size() < 8 || words[2] != "row" || words[4] != "col" || words[6] != "attr") {
        Fail(line, "expected: window <Name> row <r> col <c> attr <hex> [footer-text] [no-runs]");
      }
      Window w;
      w.name = words[1];
      w.line = line;
      if (!IsIdentifier(w.name)) Fail(line, "bad window name '" + w.name + "'");
      for (const auto& other : windows) {
        if (other.name == w.name) Fail(line, "window " + w.name + " defined twice");
      }
      w.row = ParseInt(words[3], line, 0, 24, "row");
      w.column = ParseInt(words[5], line, 0, 79, "column");
      w.attr = ParseHexByte(words[7], line);
      for (size_t k = 8; k < words.size(); ++k) {
        if (words[k] == "footer-text") {
          w.footer_text = true;
        } else if (words[k] == "no-runs") {
          w.no_runs = true;
        } else {
          Fail(line, "unknown keyword '" + words[k] + "'");
        }
      }
      windows.push_back(w);
      current = &windows.back();
      areas_started = false;
    } else if (!current) {
      Fail(line, "'" + words[0] + "' outside a window");
    } else if (words[0] == "attr") {
      if (current->cells.empty()) Fail(line, "attribute area before the image rows");
      areas_started = true;
      ApplyArea(*current, words, line);
    } else if (words[0] == "end") {
      if (words.size() != 1) Fail(line, "unexpected text after 'end'");
      if (current->cells.empty()) Fail(line, "window " + current->name + " has no rows");
      const int height = int(current->cells.size());
      if (current->row + height > 25)
        Fail(line, "window " + current->name + " runs off the bottom");
      if (current->column + current->width > 80) {
        Fail(line, "window " + current->name + " runs off the right edge");
      }
      current = nullptr;
    } else {
      Fail(line, "unknown keyword '" + words[0] + "'");
    }
  }
  if (current) Fail(line, "window " + current->name + " has no 'end'");
  if (windows.empty()) Fail(line, "no windows");
  return windows;
}

// Appends cells [first, last) of `w` to the template, with runs where they save bytes.
void EmitCells(Window& w, const std::vector<Cell>& flat, size_t first, size_t last, uint8_t& attr) {
  size_t k = first;
  while (k < last) {
    if (flat[k].attr != attr) {
      attr = flat[k].attr;
      w.bytes.push_back(kAttrByte);
      w.bytes.push_back(attr);
    }
    size_t run = 1;
    while (!w.no_runs && k + run < last && run < kMaxRun && flat[k + run].ch == flat[k].ch &&
           flat[k + run].attr == attr) {
      ++run;
    }
    if (run >= kMinRunSaving) {
      w.bytes.push_back(kRunByte);
      w.bytes.push_back(uint8_t(run));
      w.bytes.push_back(flat[k].ch);
      k += run;
    } else {
      w.bytes.push_back(flat[k].ch);
      ++k;
    }
  }
}

void Compile(Window& w) {
  std::vector<Cell> flat;
  for (const auto& row : w.cells) flat.insert(flat.end(), row.begin(), row.end());
  uint8_t attr = flat[0].attr;
  w.bytes = {kAttrByte, attr};
  if (w.no_runs) {
    for (const auto& c : flat) {
      if (c.attr != attr) Fail(w.line, "window " + w.name + " is no-runs but has two attributes");
    }
  }
  size_t body_end = flat.size();
  if (w.footer_text) {
    const auto& last_row = w.cells.back();
    for (const auto& c : last_row) {
      if (c.attr != 0x70) Fail(w.line, "footer-text row of " + w.name + " must be attribute 70");
      if (c.ch == 0) Fail(w.line, "footer-text row of " + w.name + " holds a zero byte");
    }
    body_end = flat.size() - last_row.size();
  }
  EmitCells(w, flat, 0, body_end, attr);
  if (w.footer_text) {
    w.footer_text_offset = uint32_t(w.bytes.size());
    w.bytes.push_back(kAttrByte);
    w.bytes.push_back(0x70);
    for (size_t k = body_end; k < flat.size(); ++k) w.bytes.push_back(flat[k].ch);
    w.bytes.push_back(0);
  }
}

// Expands a compiled template again and compares it with the image: the compiler checks its
// own output before anything is written.
void Verify(const Window& w) {
  std::vector<Cell> flat;
  for (const auto& row : w.cells) flat.insert(flat.end(), row.begin(), row.end());
  size_t pos = 0, cell = 0;
  uint8_t attr = 0x07;
  auto next = [&]() -> uint8_t {
    if (pos >= w.bytes.size()) Fail(w.line, "internal: template of " + w.name + " too short");
    return w.bytes[pos++];
  };
  while (cell < flat.size()) {
    const uint8_t b = next();
    int count = 1;
    uint8_t ch = b;
    if (b == kAttrByte) {
      attr = next();
      continue;
    }
    if (b == kRunByte) {
      count = next();
      ch = next();
    }
    for (int k = 0; k < count; ++k, ++cell) {
      if (cell >= flat.size() || flat[cell].ch != ch || flat[cell].attr != attr) {
        Fail(w.line, "internal: template of " + w.name + " does not expand to its image");
      }
    }
  }
  const size_t expected = w.bytes.size() - (w.footer_text ? 1 : 0);
  if (pos != expected) Fail(w.line, "internal: template of " + w.name + " has bytes left over");
}

std::string Hex(uint8_t b) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%02X", b);
  return s;
}

std::string Header(const std::vector<Window>& windows, uint32_t arena_bytes,
                   uint32_t template_bytes) {
  std::ostringstream h;
  h << "// Generated by window_compiler from data/windows.txt; do not edit.\n"
       "// The window table and the compressed window templates.\n"
       "#pragma once\n\n#include <array>\n#include <cstdint>\n\nnamespace ui {\n\n"
       "enum class WindowId : uint8_t {\n";
  for (const auto& w : windows) h << "  " << w.name << ",\n";
  h << "};\n\nconstexpr int kWindowCount = " << windows.size() << ";\n\n"
    << "struct WindowInfo {\n  const char* name;\n  uint8_t row, column, width, height;\n"
       "  uint32_t record_offset, template_offset, template_bytes;\n};\n\n"
       "extern const std::array<WindowInfo, kWindowCount> kWindowInfo;\n\n"
       "// Sum of 5 + 2*W*H over all windows: the PopupWindow records back to back.\n"
    << "constexpr uint32_t kWindowArenaBytes = " << arena_bytes << ";\n"
    << "// The templates back to back.\n"
    << "constexpr uint32_t kWindowTemplatesBytes = " << template_bytes << ";\n"
    << "extern const std::array<uint8_t, kWindowTemplatesBytes> kWindowTemplates;\n";
  for (const auto& w : windows) {
    if (!w.footer_text) continue;
    h << "\n// Offset in kWindowTemplates of the zero-terminated footer text of " << w.name
      << "\n// (02h 70h, its last row, 00h).\n"
      << "constexpr uint32_t k" << w.name
      << "FooterText = " << (w.template_offset + w.footer_text_offset) << ";\n";
  }
  h << "\n}  // namespace ui\n";
  return h.str();
}

std::string Source(const std::vector<Window>& windows, const std::string& header_name) {
  std::ostringstream s;
  s << "// Generated by window_compiler from data/windows.txt; do not edit.\n"
    << "#include \"core/" << header_name << "\"\n\nnamespace ui {\n\n"
    << "const std::array<WindowInfo, kWindowCount> kWindowInfo = {{\n";
  for (const auto& w : windows) {
    s << "    {\"" << w.name << "\", " << w.row << ", " << w.column << ", " << w.width << ", "
      << w.cells.size() << ", " << w.record_offset << ", " << w.template_offset << ", "
      << w.bytes.size() << "},\n";
  }
  s << "}};\n\nconst std::array<uint8_t, kWindowTemplatesBytes> kWindowTemplates = {\n";
  for (const auto& w : windows) {
    s << "    // " << w.name << "\n";
    for (size_t k = 0; k < w.bytes.size(); k += 12) {
      s << "   ";
      for (size_t j = k; j < k + 12 && j < w.bytes.size(); ++j) s << " " << Hex(w.bytes[j]) << ",";
      s << "\n";
    }
  }
  s << "};\n\n}  // namespace ui\n";
  return s.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: window_compiler <windows.txt> <out.h> <out.cpp>\n";
    return 2;
  }
  const std::string input = argv[1];
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << input << ": cannot open\n";
    return 1;
  }
  std::vector<Window> windows;
  uint32_t arena_bytes = 0;
  uint32_t template_bytes = 0;
  try {
    windows = Parse(in);
    if (windows.size() > 255) Fail(0, "more than 255 windows");
    for (auto& w : windows) {
      Compile(w);
      Verify(w);
      w.record_offset = arena_bytes;
      w.template_offset = template_bytes;
      arena_bytes += uint32_t(5 + 2 * w.width * w.cells.size());
      template_bytes += uint32_t(w.bytes.size());
    }
  } catch (const Failure& f) {
    std::cerr << input << ":" << f.line << ": error: " << f.message << "\n";
    return 1;
  }
  std::string header_path = argv[2];
  const auto slash = header_path.find_last_of('/');
  const std::string header_name =
      slash == std::string::npos ? header_path : header_path.substr(slash + 1);
  if (!WriteFile(argv[2], Header(windows, arena_bytes, template_bytes)) ||
      !WriteFile(argv[3], Source(windows, header_name))) {
    std::cerr << "window_compiler: cannot write the output files\n";
    return 1;
  }
  return 0;
}
