// The keyboard itself: a key as the user names it becomes set 1 scan codes, make and break,
// with the shift keys pressed and released around it. Pure; it knows nothing of the BIOS.
#include "pc/keys.h"

#include <cstring>

namespace pc {

namespace {

constexpr uint8_t kBreak = 0x80, kPrefix = 0xE0;
constexpr uint8_t kLeftShiftMake = 0x2A, kCtrlMake = 0x1D, kAltMake = 0x38;

// Rows of keys with consecutive make codes: the characters they give, plain and shifted.
struct CharRow {
  uint8_t first_make;
  const char* plain;
  const char* shifted;
};
constexpr CharRow kCharRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", ""},
};

}  // namespace

bool CharMake(char ch, uint8_t& make, bool& shift) {
  if (ch == '\0') return false;
  for (const CharRow& row : kCharRows) {
    if (const char* at = std::strchr(row.plain, ch)) {
      make = uint8_t(row.first_make + (at - row.plain));
      shift = false;
      return true;
    }
    if (const char* at = std::strchr(row.shifted, ch)) {
      make = uint8_t(row.first_make + (at - row.shifted));
      shift = true;
      return true;
    }
  }
  return false;
}

namespace {

struct NamedKey {
  KeyName name;
  uint8_t make;
  bool grey;  // one of the grey keys, sent with the E0 prefix
};
constexpr NamedKey kNamedKeys[] = {
    {KeyName::kEnter, 0x1C, false},     {KeyName::kEscape, 0x01, false},
    {KeyName::kBackspace, 0x0E, false}, {KeyName::kTab, 0x0F, false},
    {KeyName::kF1, 0x3B, false},        {KeyName::kF2, 0x3C, false},
    {KeyName::kF3, 0x3D, false},        {KeyName::kF4, 0x3E, false},
    {KeyName::kF5, 0x3F, false},        {KeyName::kF6, 0x40, false},
    {KeyName::kF7, 0x41, false},        {KeyName::kF8, 0x42, false},
    {KeyName::kF9, 0x43, false},        {KeyName::kF10, 0x44, false},
    {KeyName::kF11, 0x57, false},       {KeyName::kF12, 0x58, false},
    {KeyName::kUp, 0x48, true},         {KeyName::kDown, 0x50, true},
    {KeyName::kLeft, 0x4B, true},       {KeyName::kRight, 0x4D, true},
    {KeyName::kHome, 0x47, true},       {KeyName::kEnd, 0x4F, true},
    {KeyName::kPageUp, 0x49, true},     {KeyName::kPageDown, 0x51, true},
    {KeyName::kInsert, 0x52, true},     {KeyName::kDelete, 0x53, true},
};

// The make code of a named key and whether it is a grey key; false for a key not on the board.
bool NamedMake(KeyName name, uint8_t& make, bool& grey) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.name != name) continue;
    make = key.make;
    grey = key.grey;
    return true;
  }
  return false;
}

}  // namespace

bool AppendScanCodes(const TypedKey& key, std::vector<uint8_t>& out) {
  uint8_t make = 0;
  bool shift = key.shift, grey = false;
  if (key.name == KeyName::kNone) {
    bool char_shift = false;
    if (!CharMake(key.ch, make, char_shift)) return false;
    shift = shift || char_shift;
  } else if (!NamedMake(key.name, make, grey)) {
    return false;
  }
  uint8_t modifiers[3];
  int count = 0;
  if (key.ctrl) modifiers[count++] = kCtrlMake;
  if (key.alt) modifiers[count++] = kAltMake;
  if (shift) modifiers[count++] = kLeftShiftMake;
  for (int i = 0; i < count; ++i) out.push_back(modifiers[i]);
  if (grey) out.push_back(kPrefix);
  out.push_back(make);
  if (grey) out.push_back(kPrefix);
  out.push_back(uint8_t(make | kBreak));
  for (int i = count - 1; i >= 0; --i) out.push_back(uint8_t(modifiers[i] | kBreak));
  return true;
}

}  // namespace pc
