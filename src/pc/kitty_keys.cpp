// Reports of the kitty keyboard protocol into PC scan codes. A report is CSI, parameters and
// a final byte: "CSI code[:alternates] ; modifiers[:event] ; text u" for most keys, "CSI 1 ;
// modifiers:event X" for the cursor keys, Home, End and F1-F4 (X a letter), "CSI number ;
// modifiers:event ~" for the rest. The event is 1 press (also when left out), 2 repeat, 3
// release. The modifiers in a report are not needed: the modifier keys report themselves.
#include "pc/kitty_keys.h"

#include <cstring>

#include "pc/keys.h"

namespace pc {
namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kBreak = 0x80;
constexpr uint8_t kPrefix = 0xE0;

// A PC key: its make code and whether it is a grey key (E0 first).
struct PcKey {
  uint8_t make = 0;
  bool grey = false;
};

struct CodeKey {
  uint32_t code;
  PcKey key;
};

// Keys reported by a code (CSI code u) that are not printable characters. The protocol gives
// the keypad, the locks and the modifiers codes of their own (57358 and up).
constexpr CodeKey kCodeKeys[] = {
    {27, {0x01, false}},    {13, {0x1C, false}},    {9, {0x0F, false}},
    {127, {0x0E, false}},   {8, {0x0E, false}},     {57358, {0x3A, false}},  // Caps Lock
    {57359, {0x46, false}},                                                  // Scroll Lock
    {57360, {0x45, false}},                                                  // Num Lock
    {57399, {0x52, false}}, {57400, {0x4F, false}}, {57401, {0x50, false}},  // keypad 0 1 2
    {57402, {0x51, false}}, {57403, {0x4B, false}}, {57404, {0x4C, false}},  // keypad 3 4 5
    {57405, {0x4D, false}}, {57406, {0x47, false}}, {57407, {0x48, false}},  // keypad 6 7 8
    {57408, {0x49, false}}, {57409, {0x53, false}},                          // keypad 9 .
    {57410, {0x35, true}},  {57411, {0x37, false}},                          // keypad / *
    {57412, {0x4A, false}}, {57413, {0x4E, false}},                          // keypad - +
    {57414, {0x1C, true}},                                                   // keypad Enter
    {57417, {0x4B, false}}, {57418, {0x4D, false}}, {57419, {0x48, false}},  // keypad arrows
    {57420, {0x50, false}}, {57421, {0x49, false}}, {57422, {0x51, false}},  // and the rest
    {57423, {0x47, false}}, {57424, {0x4F, false}}, {57425, {0x52, false}},  // of the keypad
    {57426, {0x53, false}}, {57427, {0x4C, false}},                          // without Num Lock
    {57441, {0x2A, false}},                                                  // Left Shift
    {57442, {0x1D, false}},                                                  // Left Ctrl
    {57443, {0x38, false}},                                                  // Left Alt
    {57447, {0x36, false}},                                                  // Right Shift
    {57448, {0x1D, true}},                                                   // Right Ctrl
    {57449, {0x38, true}},                                                   // Right Alt
};

struct FinalKey {
  uint8_t final_byte;
  PcKey key;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', {0x48, true}},  {'B', {0x50, true}},  {'C', {0x4D, true}},  {'D', {0x4B, true}},
    {'E', {0x4C, false}}, {'F', {0x4F, true}},  {'H', {0x47, true}},  {'P', {0x3B, false}},
    {'Q', {0x3C, false}}, {'S', {0x3E, false}},
};

struct NumberKey {
  uint32_t number;
  PcKey key;
};
constexpr NumberKey kTildeKeys[] = {
    {2, {0x52, true}},   {3, {0x53, true}},   {5, {0x49, true}},   {6, {0x51, true}},
    {7, {0x47, true}},   {8, {0x4F, true}},   {11, {0x3B, false}}, {12, {0x3C, false}},
    {13, {0x3D, false}}, {14, {0x3E, false}}, {15, {0x3F, false}}, {17, {0x40, false}},
    {18, {0x41, false}}, {19, {0x42, false}}, {20, {0x43, false}}, {21, {0x44, false}},
    {23, {0x57, false}}, {24, {0x58, false}},
};

bool KeyOfCode(uint32_t code, PcKey& key) {
  for (const CodeKey& entry : kCodeKeys) {
    if (entry.code == code) {
      key = entry.key;
      return true;
    }
  }
  if (code < 0x20 || code > 0x7E) return false;
  bool shift = false;
  key.grey = false;
  return CharMake(char(code), key.make, shift);
}

// The parameters of a report: the first number of each of the first three fields, and the
// second number of the second field (the event).
struct Parameters {
  uint32_t first = 0;
  bool first_given = false;
  uint32_t event = 1;
  bool private_marker = false;  // the parameters began with '?', '>', '<' or '='
};

bool ParseParameters(const uint8_t* bytes, size_t count, Parameters& out) {
  size_t at = 0;
  if (at < count && (bytes[at] == '?' || bytes[at] == '>' || bytes[at] == '<' || bytes[at] == '=')) {
    out.private_marker = true;
    ++at;
  }
  int field = 0, part = 0;
  uint32_t value = 0;
  bool digits = false;
  auto store = [&] {
    if (field == 0 && part == 0 && digits) {
      out.first = value;
      out.first_given = true;
    }
    if (field == 1 && part == 1 && digits) out.event = value;
    value = 0;
    digits = false;
  };
  for (; at < count; ++at) {
    const uint8_t byte = bytes[at];
    if (byte >= '0' && byte <= '9') {
      if (value > 1000000) return false;  // no key or event has a number this long
      value = value * 10 + uint32_t(byte - '0');
      digits = true;
    } else if (byte == ':') {
      store();
      ++part;
    } else if (byte == ';') {
      store();
      ++field;
      part = 0;
    } else {
      return false;
    }
  }
  store();
  return true;
}

void AppendEdge(const PcKey& key, uint32_t event, std::vector<uint8_t>& codes) {
  if (event < 1 || event > 3) return;
  if (key.grey) codes.push_back(kPrefix);
  codes.push_back(event == 3 ? uint8_t(key.make | kBreak) : key.make);
}

// One whole CSI sequence: `parameters` are the bytes between CSI and the final byte.
void TakeSequence(KittyReader& reader, const uint8_t* parameters, size_t count, uint8_t final_byte,
                  std::vector<uint8_t>& codes) {
  Parameters p;
  if (!ParseParameters(parameters, count, p)) return;
  if (p.private_marker) {
    if (count > 0 && parameters[0] == '?' && final_byte == 'u') reader.flags_answered = true;
    if (count > 0 && parameters[0] == '?' && final_byte == 'c') reader.attributes_seen = true;
    return;
  }
  PcKey key;
  if (final_byte == 'u') {
    if (!p.first_given || !KeyOfCode(p.first, key)) return;
  } else if (final_byte == '~') {
    bool found = false;
    for (const NumberKey& entry : kTildeKeys) {
      if (p.first_given && entry.number == p.first) {
        key = entry.key;
        found = true;
      }
    }
    if (!found) return;
  } else {
    bool found = false;
    for (const FinalKey& entry : kFinalKeys) {
      if (entry.final_byte == final_byte) {
        key = entry.key;
        found = true;
      }
    }
    // "CSI 1 ; m X" or "CSI X": any other first number is a report of another kind.
    if (!found || (p.first_given && p.first != 1)) return;
  }
  AppendEdge(key, p.event, codes);
}

// A byte outside any sequence: the key that types it, pressed and released.
void TakePlainByte(uint8_t byte, std::vector<uint8_t>& codes) {
  TypedKey key;
  if (byte == 13 || byte == 10) {
    key.name = KeyName::kEnter;
  } else if (byte == 9) {
    key.name = KeyName::kTab;
  } else if (byte == 8 || byte == 127) {
    key.name = KeyName::kBackspace;
  } else if (byte >= 1 && byte <= 26) {
    key.ch = char('a' + byte - 1);
    key.ctrl = true;
  } else if (byte >= 0x20 && byte <= 0x7E) {
    key.ch = char(byte);
  } else {
    return;  // outside ASCII: no PC key types it
  }
  (void)AppendScanCodes(key, codes);
}

}  // namespace

void ReadKittyBytes(KittyReader& reader, const uint8_t* bytes, size_t count,
                    std::vector<uint8_t>& codes) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (reader.in_string) {  // ends at BEL, or at ESC \ (the ESC is held, the \ dropped below)
      if (byte == 0x07) reader.in_string = false;
      if (byte == kEscape) {
        reader.in_string = false;
        reader.held[0] = byte;
        reader.held_bytes = 1;
      }
      continue;
    }
    if (reader.held_bytes == 0 && !reader.overlong) {
      if (byte == kEscape) {
        reader.held[reader.held_bytes++] = byte;
      } else {
        TakePlainByte(byte, codes);
      }
      continue;
    }
    if (reader.held_bytes == 1) {  // after ESC
      if (byte == '[' || byte == 'O') {
        reader.held[reader.held_bytes++] = byte;
      } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^') {
        reader.held_bytes = 0;
        reader.in_string = true;
      } else {
        reader.held_bytes = 0;  // ESC and a character: not a report of this protocol
        if (byte == kEscape) reader.held[reader.held_bytes++] = byte;
      }
      continue;
    }
    const bool final_byte = byte >= 0x40 && byte <= 0x7E;
    if (reader.held[1] == 'O') {  // SS3 and a letter: F1-F4 as older terminals send them
      reader.held_bytes = 0;
      for (const FinalKey& entry : kFinalKeys) {
        if (entry.final_byte == byte && (byte == 'P' || byte == 'Q' || byte == 'S')) {
          AppendEdge(entry.key, 1, codes);
          AppendEdge(entry.key, 3, codes);
        }
      }
      if (byte == 'R') {  // F3
        AppendEdge(PcKey{0x3D, false}, 1, codes);
        AppendEdge(PcKey{0x3D, false}, 3, codes);
      }
      continue;
    }
    if (final_byte) {
      if (!reader.overlong) {
        TakeSequence(reader, reader.held + 2, reader.held_bytes - 2, byte, codes);
      }
      reader.held_bytes = 0;
      reader.overlong = false;
      continue;
    }
    if (byte < 0x20 || byte > 0x3F) {  // not a parameter byte: the sequence is broken
      reader.held_bytes = 0;
      reader.overlong = false;
      if (byte == kEscape) reader.held[reader.held_bytes++] = byte;
      continue;
    }
    if (reader.held_bytes < KittyReader::kHeldMax) {
      reader.held[reader.held_bytes++] = byte;
    } else {
      reader.overlong = true;
    }
  }
}

}  // namespace pc
