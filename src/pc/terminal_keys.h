// What the user's terminal sends, as curses reads it, turned into the keys of a PC keyboard.
// Pure translation: this file reads nothing and draws nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/keys.h"

namespace pc {

// One result of wget_wch: a character, or (is_key_code) one of curses' KEY_* codes.
struct CursesInput {
  bool is_key_code = false;
  uint32_t value = 0;
};

// Keys with modifiers that a terminal description names (kLFT5 is Ctrl-Left, ...) and that
// curses numbers only at run time; the console looks them up when it opens.
struct NamedKeyCode {
  int code = 0;
  TypedKey key;
};

// The extended capability names of the modified cursor keys and their PC keys, with the
// modifier suffixes 2-8 (2 Shift, 3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Ctrl-Shift, 7 Ctrl-Alt,
// 8 Ctrl-Shift-Alt) applied by the caller.
struct ModifiedKeyName {
  const char* capability;  // "kLFT", "kUP", ...
  KeyName key;
};
extern const ModifiedKeyName kModifiedKeyNames[10];
// The modifiers of suffix 2-8; false for any other suffix.
bool ModifiersOfSuffix(int suffix, TypedKey& key);

// Translates what curses read, in order, into keys appended to `keys`. ESC followed at once
// by a character or a key is that key with Alt; a lone ESC is the Esc key. Bytes 1-26 are
// Ctrl-letters except Tab (9), Enter (10, 13) and Backspace (8, like 127). Anything with no
// PC key (a character outside ASCII, a curses code the PC has no key for) is dropped.
void TranslateCursesInput(const std::vector<CursesInput>& inputs,
                          const std::vector<NamedKeyCode>& named, std::vector<TypedKey>& keys);

}  // namespace pc
