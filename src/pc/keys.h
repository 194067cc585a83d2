// Keys as the user names them, turned into the scan codes a real PC keyboard sends
// (US layout, set 1): make and break, with Shift, Ctrl and Alt pressed and released around
// them, and the E0 prefix of the grey cursor keys.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

enum class KeyName : uint8_t {
  kNone,  // a printable character: see TypedKey::ch
  kEnter, kEscape, kBackspace, kTab,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
};

struct TypedKey {
  KeyName name = KeyName::kNone;
  char ch = 0;  // with kNone: a printable ASCII character (upper case implies Shift)
  bool shift = false, ctrl = false, alt = false;
};

// Appends the scan codes of `key` to `out`; returns false (appending nothing) for a key
// this keyboard does not have.
bool AppendScanCodes(const TypedKey& key, std::vector<uint8_t>& out);

// The make code of the key that gives the printable character `ch`, and whether it needs Shift;
// false when no key gives it.
bool CharMake(char ch, uint8_t& make, bool& shift);

}  // namespace pc
