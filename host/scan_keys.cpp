/*
 * Turns scan codes into terminal bytes one at a time, with the prefix, modifier and lock state
 * kept between calls to Take. Take first settles the E0 prefix, then lets modifier and lock keys
 * change state and return. Other keys produce output only when pressed, looked up in the tables
 * here and then altered by Caps Lock, Ctrl and Alt in that order. Because state comes only from
 * the codes, they must arrive complete and in order.
 */
#include "host/scan_keys.h"

#include <cctype>

namespace demohost {
namespace {

// US layout, make codes 00h-3Fh, 16 to a row: unshifted and shifted characters (0: not a
// character key).
// clang-format off
constexpr char kPlain[0x40] = {
    0,   0,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 0,   0,
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 0,   0,   'a', 's',
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,  '\\', 'z', 'x', 'c', 'v',
    'b', 'n', 'm', ',', '.', '/', 0,   '*', 0,   ' ', 0,   0,   0,   0,   0,   0};
constexpr char kShifted[0x40] = {
    0,   0,   '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 0,   0,
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 0,   0,   'A', 'S',
    'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z', 'X', 'C', 'V',
    'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' ', 0,   0,   0,   0,   0,   0};
// clang-format on

// The cursor block and keypad, 47h-53h: the sequence sent, and the keypad's character with
// Num Lock on.
struct PadKey {
  // Null for '-', '5' and '+', which have no cursor meaning and send their character whatever Num
  // Lock says.
  const char* sequence;
  char digit;
};
// Indexed by make code minus 47h: 4Bh is entry 4, cursor left or '4'.
constexpr PadKey kPad[0x54 - 0x47] = {
    {"\x1b[H", '7'},  {"\x1b[A", '8'},  {"\x1b[5~", '9'}, {nullptr, '-'},  {"\x1b[D", '4'},
    {nullptr, '5'},   {"\x1b[C", '6'},  {nullptr, '+'},   {"\x1b[F", '1'}, {"\x1b[B", '2'},
    {"\x1b[6~", '3'}, {"\x1b[2~", '0'}, {"\x1b[3~", '.'}};

// F1-F10 (3Bh-44h), then F11 and F12 (57h, 58h), as an xterm sends them.
constexpr const char* kFunctionKeys[12] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",
                                           "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~",
                                           "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};

const char* FunctionKey(uint8_t make) {
  if (make >= 0x3B && make <= 0x44) return kFunctionKeys[make - 0x3B];
  // F11 and F12 do not follow F10 in the code set, so 58h maps to 10 + 1, the last entry.
  if (make == 0x57 || make == 0x58) return kFunctionKeys[10 + (make - 0x57)];
  return nullptr;
}

}  // namespace

void KeyTranslator::Take(uint8_t code, std::string& out) {
  if (code == 0xE0) {
    extended_ = true;
    return;
  }
  // The prefix covers just the next byte, so it is copied and cleared before any return below.
  const bool extended = extended_;
  extended_ = false;
  // Bit 7 marks a release: 1Eh is 'a' pressed, 9Eh the same key let go.
  const bool pressed = (code & 0x80) == 0;
  const uint8_t make = uint8_t(code & 0x7F);
  switch (make) {
    case 0x2A:
      if (!extended) left_shift_ = pressed;  // E0 2A is the keyboard's fake shift
      return;
    case 0x36:
      if (!extended) right_shift_ = pressed;
      return;
    // Left Ctrl and the E0-prefixed right Ctrl share one flag, as do the two Alt keys below.
    case 0x1D:
      ctrl_ = pressed;
      return;
    case 0x38:
      alt_ = pressed;
      return;
    case 0x3A:
      if (pressed) caps_lock_ = !caps_lock_;
      return;
    case 0x45:
      if (pressed) num_lock_ = !num_lock_;
      return;
    default:
      break;
  }
  if (!pressed) return;
  std::string text;
  if (make == 0x01) {
    text = "\x1b";
  } else if (make == 0x0E) {
    text = "\x7f";
  } else if (make == 0x0F) {
    text = "\t";
  } else if (make == 0x1C) {
    text = "\r";
  } else if (extended && make == 0x35) {
    text = "/";
  } else if (make >= 0x47 && make <= 0x53) {
    const PadKey& key = kPad[make - 0x47];
    // Shift reverses Num Lock: with the lock on, 48h gives '8', and with Shift held as well,
    // cursor up. The separate cursor keys carry E0 and send their sequence in either case.
    const bool digit = !extended && (num_lock_ != shift());
    if ((digit || key.sequence == nullptr) && !extended) {
      text = std::string(1, key.digit);
    } else if (key.sequence != nullptr) {
      text = key.sequence;
    }
  } else if (const char* sequence = FunctionKey(make)) {
    text = sequence;
  } else if (make < 0x40 && kPlain[make] != 0) {
    char ch = shift() ? kShifted[make] : kPlain[make];
    // Caps Lock reverses Shift for letters only: with both, 'A' goes back to 'a', while '1' with
    // Caps Lock alone stays '1'.
    if (caps_lock_ && std::isalpha(static_cast<unsigned char>(ch))) {
      ch = shift() ? char(std::tolower(ch)) : char(std::toupper(ch));
    }
    if (ctrl_) {
      if (std::isalpha(static_cast<unsigned char>(ch))) {
        // Keeps the low five bits: 'c' becomes 'C', 43h, and then 03h, so Shift makes no
        // difference to Ctrl with a letter.
        ch = char(std::toupper(ch) & 0x1F);
      } else if (ch == '[' || ch == '{') {
        ch = 0x1B;
      } else if (ch == '\\' || ch == '|') {
        ch = 0x1C;
      } else if (ch == ']' || ch == '}') {
        ch = 0x1D;
      } else if (ch == ' ' || ch == '@' || ch == '2') {
        // A NUL is real output here: the string below has length 1, so the empty test lets it
        // through.
        ch = 0;
      } else if (ch == '6' || ch == '^') {
        ch = 0x1E;
      } else if (ch == '-' || ch == '_') {
        ch = 0x1F;
      }
    }
    text = std::string(1, ch);
  }
  if (text.empty()) return;
  // Alt goes out as an ESC before a single byte, so Alt+x sends 1Bh 78h. Longer sequences, such as
  // those of cursor keys, go out without it.
  if (alt_ && text.size() == 1) out += '\x1b';
  out += text;
}

}  // namespace demohost
