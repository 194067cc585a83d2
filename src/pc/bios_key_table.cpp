// The keyboard BIOS's US layout: a make code, its E0 prefix and the shift state in, the
// {scan code, ASCII} word the BIOS buffers out. Pure; it keeps no state.
#include <array>

#include "pc/devices.h"

namespace pc {

namespace {

constexpr uint8_t kShiftBits = 0x03, kCtrlBit = 0x04, kAltBit = 0x08, kNumLockBit = 0x20,
                  kCapsLockBit = 0x40;

enum class Kind : uint8_t { kNone, kPlain, kLetter, kKeypad };

// One make code. kPlain and kLetter: the four words of the plain, Shift, Ctrl and Alt keys
// (0 = the combination gives no key). kKeypad: `plain` is the cursor key, `shift` the digit,
// `ctrl` the Ctrl-cursor key.
struct KeyRow {
  Kind kind;
  uint16_t plain, shift, ctrl, alt;
};

constexpr uint16_t W(uint8_t scan, uint8_t ascii) {
  return uint16_t(scan << 8 | ascii);
}
constexpr KeyRow Plain(uint8_t scan, char plain, char shift, uint16_t ctrl, uint16_t alt) {
  return {Kind::kPlain, W(scan, uint8_t(plain)), W(scan, uint8_t(shift)), ctrl, alt};
}
constexpr KeyRow Letter(uint8_t scan, char lower) {
  return {Kind::kLetter, W(scan, uint8_t(lower)), W(scan, uint8_t(lower - 'a' + 'A')),
          W(scan, uint8_t(lower - 'a' + 1)), W(scan, 0)};
}
constexpr KeyRow Words(uint16_t plain, uint16_t shift, uint16_t ctrl, uint16_t alt) {
  return {Kind::kPlain, plain, shift, ctrl, alt};
}
constexpr KeyRow FunctionKey(uint8_t plain, uint8_t shift, uint8_t ctrl, uint8_t alt) {
  return Words(W(plain, 0), W(shift, 0), W(ctrl, 0), W(alt, 0));
}
constexpr KeyRow Keypad(uint8_t scan, char digit, uint8_t ctrl_scan) {
  return {Kind::kKeypad, W(scan, 0), W(scan, uint8_t(digit)), W(ctrl_scan, 0), 0};
}
constexpr KeyRow kNoKey = {Kind::kNone, 0, 0, 0, 0};

// Indexed by make code, 00h-58h.
// clang-format off
constexpr std::array<KeyRow, 0x59> kKeys = {{
    kNoKey,                                           // 00
    Words(0x011B, 0x011B, 0x011B, 0),                 // 01 Esc
    Plain(0x02, '1', '!', 0, W(0x78, 0)),             // 02
    Plain(0x03, '2', '@', W(0x03, 0), W(0x79, 0)),    // 03
    Plain(0x04, '3', '#', 0, W(0x7A, 0)),             // 04
    Plain(0x05, '4', '$', 0, W(0x7B, 0)),             // 05
    Plain(0x06, '5', '%', 0, W(0x7C, 0)),             // 06
    Plain(0x07, '6', '^', W(0x07, 0x1E), W(0x7D, 0)), // 07
    Plain(0x08, '7', '&', 0, W(0x7E, 0)),             // 08
    Plain(0x09, '8', '*', 0, W(0x7F, 0)),             // 09
    Plain(0x0A, '9', '(', 0, W(0x80, 0)),             // 0A
    Plain(0x0B, '0', ')', 0, W(0x81, 0)),             // 0B
    Plain(0x0C, '-', '_', W(0x0C, 0x1F), W(0x82, 0)), // 0C
    Plain(0x0D, '=', '+', 0, W(0x83, 0)),             // 0D
    Words(0x0E08, 0x0E08, 0x0E7F, 0),                 // 0E Backspace
    Words(0x0F09, 0x0F00, 0, 0),                      // 0F Tab
    Letter(0x10, 'q'), Letter(0x11, 'w'), Letter(0x12, 'e'), Letter(0x13, 'r'),
    Letter(0x14, 't'), Letter(0x15, 'y'), Letter(0x16, 'u'), Letter(0x17, 'i'),
    Letter(0x18, 'o'), Letter(0x19, 'p'),                                         // 10-19
    Plain(0x1A, '[', '{', W(0x1A, 0x1B), 0),          // 1A
    Plain(0x1B, ']', '}', W(0x1B, 0x1D), 0),          // 1B
    Words(0x1C0D, 0x1C0D, 0x1C0A, 0),                 // 1C Enter
    kNoKey,                                           // 1D Ctrl
    Letter(0x1E, 'a'), Letter(0x1F, 's'), Letter(0x20, 'd'), Letter(0x21, 'f'),
    Letter(0x22, 'g'), Letter(0x23, 'h'), Letter(0x24, 'j'), Letter(0x25, 'k'),
    Letter(0x26, 'l'),                                                            // 1E-26
    Plain(0x27, ';', ':', 0, 0),                      // 27
    Plain(0x28, '\'', '"', 0, 0),                     // 28
    Plain(0x29, '`', '~', 0, 0),                      // 29
    kNoKey,                                           // 2A left Shift
    Plain(0x2B, '\\', '|', W(0x2B, 0x1C), 0),         // 2B
    Letter(0x2C, 'z'), Letter(0x2D, 'x'), Letter(0x2E, 'c'), Letter(0x2F, 'v'),
    Letter(0x30, 'b'), Letter(0x31, 'n'), Letter(0x32, 'm'),                      // 2C-32
    Plain(0x33, ',', '<', 0, 0),                      // 33
    Plain(0x34, '.', '>', 0, 0),                      // 34
    Plain(0x35, '/', '?', 0, 0),                      // 35
    kNoKey,                                           // 36 right Shift
    Words(0x372A, 0x372A, 0x7200, 0),                 // 37 keypad *
    kNoKey,                                           // 38 Alt
    Words(0x3920, 0x3920, 0x3920, 0x3920),            // 39 Space
    kNoKey,                                           // 3A Caps Lock
    FunctionKey(0x3B, 0x54, 0x5E, 0x68), FunctionKey(0x3C, 0x55, 0x5F, 0x69),
    FunctionKey(0x3D, 0x56, 0x60, 0x6A), FunctionKey(0x3E, 0x57, 0x61, 0x6B),
    FunctionKey(0x3F, 0x58, 0x62, 0x6C), FunctionKey(0x40, 0x59, 0x63, 0x6D),
    FunctionKey(0x41, 0x5A, 0x64, 0x6E), FunctionKey(0x42, 0x5B, 0x65, 0x6F),
    FunctionKey(0x43, 0x5C, 0x66, 0x70), FunctionKey(0x44, 0x5D, 0x67, 0x71),  // 3B-44 F1-F10
    kNoKey,                                           // 45 Num Lock
    kNoKey,                                           // 46 Scroll Lock
    Keypad(0x47, '7', 0x77),                          // 47 Home
    Keypad(0x48, '8', 0),                             // 48 Up
    Keypad(0x49, '9', 0x84),                          // 49 PgUp
    Words(0x4A2D, 0x4A2D, 0, 0),                      // 4A keypad -
    Keypad(0x4B, '4', 0x73),                          // 4B Left
    {Kind::kKeypad, 0, W(0x4C, '5'), 0, 0},           // 4C keypad 5
    Keypad(0x4D, '6', 0x74),                          // 4D Right
    Words(0x4E2B, 0x4E2B, 0, 0),                      // 4E keypad +
    Keypad(0x4F, '1', 0x75),                          // 4F End
    Keypad(0x50, '2', 0),                             // 50 Down
    Keypad(0x51, '3', 0x76),                          // 51 PgDn
    Keypad(0x52, '0', 0),                             // 52 Ins
    Keypad(0x53, '.', 0),                             // 53 Del
    kNoKey, kNoKey, kNoKey,                           // 54-56
    FunctionKey(0x85, 0x87, 0x89, 0x8B),              // 57 F11
    FunctionKey(0x86, 0x88, 0x8A, 0x8C),              // 58 F12
}};
// clang-format on

// What a keypad key gives: its digit with Num Lock xor Shift (never for the grey keys),
// otherwise the cursor key; Ctrl always gives the Ctrl-cursor key; Alt gives nothing.
uint16_t KeypadWord(const KeyRow& row, bool grey, uint8_t shift_state) {
  if (shift_state & kAltBit) return 0;
  if (shift_state & kCtrlBit) return row.ctrl;
  const bool digits =
      !grey && (((shift_state & kNumLockBit) != 0) != ((shift_state & kShiftBits) != 0));
  if (digits) return row.shift;
  return row.plain;
}

}  // namespace

uint16_t TranslateKey(uint8_t make, bool e0, uint8_t shift_state) {
  if (e0) {  // the grey keys of the enhanced keyboard
    if (make == 0x1C) return TranslateKey(make, false, shift_state);  // keypad Enter
    if (make == 0x35) return (shift_state & (kCtrlBit | kAltBit)) ? 0 : W(0x35, '/');
    if (make >= kKeys.size() || kKeys[make].kind != Kind::kKeypad || make == 0x4C) return 0;
    return KeypadWord(kKeys[make], true, shift_state);
  }
  if (make >= kKeys.size()) return 0;
  const KeyRow& row = kKeys[make];
  switch (row.kind) {
    case Kind::kNone:
      return 0;
    case Kind::kKeypad:
      return KeypadWord(row, false, shift_state);
    case Kind::kPlain:
    case Kind::kLetter:
      break;
  }
  if (shift_state & kAltBit) return row.alt;
  if (shift_state & kCtrlBit) return row.ctrl;
  bool shifted = (shift_state & kShiftBits) != 0;
  if (row.kind == Kind::kLetter && (shift_state & kCapsLockBit)) shifted = !shifted;
  return shifted ? row.shift : row.plain;
}

}  // namespace pc
