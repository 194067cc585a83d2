// Terminal input as curses reads it, translated into PC keys. Pure: no curses call is made
// here, only its KEY_* numbers are used.
#include "pc/terminal_keys.h"

#include <curses.h>

#include <optional>
#include <string_view>

namespace pc {
namespace {

constexpr uint32_t kEsc = 0x1B;

TypedKey Named(KeyName name) {
  TypedKey key;
  key.name = name;
  return key;
}

// A character from the terminal, without the Alt that an ESC before it adds.
std::optional<TypedKey> FromCharacter(uint32_t ch) {
  TypedKey key;
  switch (ch) {
    case '\r':
    case '\n':
      return Named(KeyName::kEnter);
    case '\t':
      return Named(KeyName::kTab);
    case 0x08:
    case 0x7F:
      return Named(KeyName::kBackspace);
    case kEsc:
      return Named(KeyName::kEscape);
    case 0x00:  // Ctrl-@ and Ctrl-Space
      key.ch = '2';
      key.ctrl = true;
      return key;
    case 0x1C:
      key.ch = '\\';
      key.ctrl = true;
      return key;
    case 0x1D:
      key.ch = ']';
      key.ctrl = true;
      return key;
    case 0x1E:  // Ctrl-^
      key.ch = '6';
      key.ctrl = true;
      return key;
    case 0x1F:  // Ctrl-_
      key.ch = '-';
      key.ctrl = true;
      return key;
    default:
      break;
  }
  if (ch >= 0x01 && ch <= 0x1A) {
    key.ch = static_cast<char>('a' + ch - 1);
    key.ctrl = true;
    return key;
  }
  if (ch >= 0x20 && ch < 0x7F) {
    key.ch = static_cast<char>(ch);
    return key;
  }
  return std::nullopt;
}

// A function-key group: the first code of twelve, and the modifiers it stands for (the
// xterm-style descriptions number Shift-F1 as F13, Ctrl-F1 as F25 and so on).
struct FunctionGroup {
  int first_code;
  bool shift, ctrl, alt;
};

std::optional<TypedKey> FromKeyCode(int code, const std::vector<NamedKeyCode>& named) {
  for (const NamedKeyCode& entry : named) {
    if (entry.code == code) return entry.key;
  }
  const FunctionGroup groups[] = {
      {KEY_F(1), false, false, false}, {KEY_F(13), true, false, false},
      {KEY_F(25), false, true, false}, {KEY_F(37), true, true, false},
      {KEY_F(49), false, false, true},
  };
  for (const FunctionGroup& group : groups) {
    if (code >= group.first_code && code < group.first_code + 12) {
      TypedKey key =
          Named(static_cast<KeyName>(static_cast<int>(KeyName::kF1) + code - group.first_code));
      key.shift = group.shift;
      key.ctrl = group.ctrl;
      key.alt = group.alt;
      return key;
    }
  }
  struct Plain {
    int code;
    KeyName name;
    bool shift;
  };
  const Plain plain[] = {
      {KEY_UP, KeyName::kUp, false},
      {KEY_DOWN, KeyName::kDown, false},
      {KEY_LEFT, KeyName::kLeft, false},
      {KEY_RIGHT, KeyName::kRight, false},
      {KEY_HOME, KeyName::kHome, false},
      {KEY_END, KeyName::kEnd, false},
      {KEY_PPAGE, KeyName::kPageUp, false},
      {KEY_NPAGE, KeyName::kPageDown, false},
      {KEY_IC, KeyName::kInsert, false},
      {KEY_DC, KeyName::kDelete, false},
      {KEY_BACKSPACE, KeyName::kBackspace, false},
      {KEY_ENTER, KeyName::kEnter, false},
      {KEY_BTAB, KeyName::kTab, true},
      {KEY_A1, KeyName::kHome, false},
      {KEY_A3, KeyName::kPageUp, false},
      {KEY_C1, KeyName::kEnd, false},
      {KEY_C3, KeyName::kPageDown, false},
      {KEY_SR, KeyName::kUp, true},
      {KEY_SF, KeyName::kDown, true},
      {KEY_SLEFT, KeyName::kLeft, true},
      {KEY_SRIGHT, KeyName::kRight, true},
      {KEY_SHOME, KeyName::kHome, true},
      {KEY_SEND, KeyName::kEnd, true},
      {KEY_SPREVIOUS, KeyName::kPageUp, true},
      {KEY_SNEXT, KeyName::kPageDown, true},
      {KEY_SIC, KeyName::kInsert, true},
      {KEY_SDC, KeyName::kDelete, true},
  };
  for (const Plain& entry : plain) {
    if (entry.code == code) {
      TypedKey key = Named(entry.name);
      key.shift = entry.shift;
      return key;
    }
  }
  return std::nullopt;
}

std::optional<TypedKey> FromInput(const CursesInput& input,
                                  const std::vector<NamedKeyCode>& named) {
  if (input.is_key_code) return FromKeyCode(static_cast<int>(input.value), named);
  return FromCharacter(input.value);
}

// What a terminal's escape sequence turned out to be.
enum class Sequence : uint8_t {
  kNotOne,  // not a complete sequence: the ESC and what follows are keys as typed
  kKey,     // a key this keyboard has
  kOther,   // a complete sequence for a key the PC lacks: swallowed whole
};

// Decodes the xterm-style sequence that follows an ESC at `inputs[start]` ("[1;5D", "[3~",
// "OP"), which terminals send for keys that their description does not name (a modified
// arrow under TERM=screen, say). On kKey or kOther sets `used` to the inputs it took.
Sequence DecodeSequence(const std::vector<CursesInput>& inputs, size_t start, TypedKey& key,
                        size_t& used) {
  constexpr size_t kLongestSequence = 12;
  if (start >= inputs.size() || inputs[start].is_key_code) return Sequence::kNotOne;
  const uint32_t intro = inputs[start].value;
  if (intro != '[' && intro != 'O') return Sequence::kNotOne;
  int numbers[2] = {0, 0};
  int count = 0;  // numbers begun
  uint32_t final_byte = 0;
  size_t at = start + 1;
  for (; at < inputs.size() && at - start <= kLongestSequence; ++at) {
    if (inputs[at].is_key_code) return Sequence::kNotOne;
    const uint32_t c = inputs[at].value;
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      if (count <= 2 && numbers[count - 1] < 1000) {
        numbers[count - 1] = numbers[count - 1] * 10 + static_cast<int>(c - '0');
      }
    } else if (c == ';') {
      count = count == 0 ? 2 : count + 1;
    } else if (c >= 0x20 && c <= 0x3F) {
      // other parameter and intermediate bytes: part of a sequence this keyboard ignores
    } else if (c >= 0x40 && c <= 0x7E) {
      final_byte = c;
      break;
    } else {
      return Sequence::kNotOne;
    }
  }
  if (final_byte == 0) return Sequence::kNotOne;
  used = at - start + 1;
  // ESC O takes a single final byte, and only one that names a key: anything else is Alt-O
  // followed by what was typed.
  if (intro == 'O' &&
      (at != start + 1 || std::string_view("ABCDHFPQRSM").find(static_cast<char>(final_byte)) ==
                              std::string_view::npos)) {
    return Sequence::kNotOne;
  }

  key = TypedKey{};
  if (count >= 2 && !ModifiersOfSuffix(numbers[1], key) && numbers[1] != 1) {
    return Sequence::kOther;
  }
  struct Final {
    uint32_t final_byte;
    KeyName name;
  };
  const Final finals[] = {
      {'A', KeyName::kUp},   {'B', KeyName::kDown}, {'C', KeyName::kRight}, {'D', KeyName::kLeft},
      {'H', KeyName::kHome}, {'F', KeyName::kEnd},  {'P', KeyName::kF1},    {'Q', KeyName::kF2},
      {'R', KeyName::kF3},   {'S', KeyName::kF4},   {'M', KeyName::kEnter},
  };
  if (final_byte == 'Z' && intro == '[') {
    key.name = KeyName::kTab;
    key.shift = true;
    return Sequence::kKey;
  }
  if (final_byte == '~' && intro == '[') {
    struct Tilde {
      int number;
      KeyName name;
    };
    const Tilde tildes[] = {
        {1, KeyName::kHome},   {2, KeyName::kInsert},   {3, KeyName::kDelete}, {4, KeyName::kEnd},
        {5, KeyName::kPageUp}, {6, KeyName::kPageDown}, {7, KeyName::kHome},   {8, KeyName::kEnd},
        {11, KeyName::kF1},    {12, KeyName::kF2},      {13, KeyName::kF3},    {14, KeyName::kF4},
        {15, KeyName::kF5},    {17, KeyName::kF6},      {18, KeyName::kF7},    {19, KeyName::kF8},
        {20, KeyName::kF9},    {21, KeyName::kF10},     {23, KeyName::kF11},   {24, KeyName::kF12},
    };
    for (const Tilde& tilde : tildes) {
      if (tilde.number == numbers[0]) {
        key.name = tilde.name;
        return Sequence::kKey;
      }
    }
    return Sequence::kOther;
  }
  for (const Final& entry : finals) {
    if (entry.final_byte == final_byte && (entry.name != KeyName::kEnter || intro == 'O')) {
      key.name = entry.name;
      return Sequence::kKey;
    }
  }
  return Sequence::kOther;
}

}  // namespace

const ModifiedKeyName kModifiedKeyNames[10] = {
    {"kUP", KeyName::kUp},      {"kDN", KeyName::kDown},      {"kLFT", KeyName::kLeft},
    {"kRIT", KeyName::kRight},  {"kHOM", KeyName::kHome},     {"kEND", KeyName::kEnd},
    {"kPRV", KeyName::kPageUp}, {"kNXT", KeyName::kPageDown}, {"kIC", KeyName::kInsert},
    {"kDC", KeyName::kDelete},
};

bool ModifiersOfSuffix(int suffix, TypedKey& key) {
  if (suffix < 2 || suffix > 8) return false;
  const int bits = suffix - 1;  // 1 Shift, 2 Alt, 4 Ctrl, as xterm counts them
  key.shift = (bits & 1) != 0;
  key.alt = (bits & 2) != 0;
  key.ctrl = (bits & 4) != 0;
  return true;
}

void TranslateCursesInput(const std::vector<CursesInput>& inputs,
                          const std::vector<NamedKeyCode>& named, std::vector<TypedKey>& keys) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    const CursesInput& input = inputs[i];
    const bool is_escape = !input.is_key_code && input.value == kEsc;
    if (is_escape) {
      TypedKey key;
      size_t used = 0;
      const Sequence sequence = DecodeSequence(inputs, i + 1, key, used);
      if (sequence != Sequence::kNotOne) {
        if (sequence == Sequence::kKey) keys.push_back(key);
        i += used;
        continue;
      }
    }
    if (is_escape && i + 1 < inputs.size()) {
      const CursesInput& after = inputs[i + 1];
      const bool after_is_escape = !after.is_key_code && after.value == kEsc;
      if (!after_is_escape) {
        std::optional<TypedKey> key = FromInput(after, named);
        if (key && (after.is_key_code || (after.value >= 0x20 && after.value < 0x7F))) {
          key->alt = true;
          keys.push_back(*key);
          ++i;
          continue;
        }
      }
    }
    if (std::optional<TypedKey> key = FromInput(input, named)) keys.push_back(*key);
  }
}

}  // namespace pc
