// Terminal mode's keys without an ASCII code: the ANSI sequences a PC ANSI terminal sends for
// them, which board software reads for its light-bar menus and full-screen editors. Pure: a
// key word in, bytes out; nothing here sends, reads the keyboard or knows the hotkeys.
#pragma once

#include <cstdint>
#include <string_view>

namespace terminal {

// The bytes the terminal sends for the BIOS key word `key` (scan code high, ASCII code low):
// the arrows, Home, End, Ins, Del, PgUp, PgDn and F1-F12 without Shift, Ctrl or Alt. Empty for
// every other key (one with an ASCII code of its own, or a combination this terminal does not
// send). The caller keeps the keys that terminal mode uses itself from reaching this.
std::string_view KeySequence(uint16_t key);

}  // namespace terminal
