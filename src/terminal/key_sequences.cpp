// The sequences of terminal mode's extended keys. Arrows, Home, End, Ins, PgUp and PgDn as the
// ANSI-BBS terminals of the PC send them (ESC [ A .. D, H, K, @, V, U), Del as the DEL byte
// that boards take for "delete here", and the function keys in the VT220 form that board
// software and Linux services alike read (ESC O P .. S, ESC [ 15 ~ .. 24 ~).
#include "terminal/key_sequences.h"

#include <array>

namespace terminal {

namespace {

struct KeyBytes {
  uint8_t scan;
  std::string_view bytes;
};

// clang-format off
constexpr std::array<KeyBytes, 22> kSequences = {{
    {0x48, "\x1b[A"},   {0x50, "\x1b[B"},   {0x4D, "\x1b[C"},   {0x4B, "\x1b[D"},   // arrows
    {0x47, "\x1b[H"},   {0x4F, "\x1b[K"},                                           // Home, End
    {0x52, "\x1b[@"},   {0x53, "\x7f"},                                             // Ins, Del
    {0x49, "\x1b[V"},   {0x51, "\x1b[U"},                                           // PgUp, PgDn
    {0x3B, "\x1bOP"},   {0x3C, "\x1bOQ"},   {0x3D, "\x1bOR"},   {0x3E, "\x1bOS"},   // F1-F4
    {0x3F, "\x1b[15~"}, {0x40, "\x1b[17~"}, {0x41, "\x1b[18~"}, {0x42, "\x1b[19~"}, // F5-F8
    {0x43, "\x1b[20~"}, {0x44, "\x1b[21~"}, {0x85, "\x1b[23~"}, {0x86, "\x1b[24~"}, // F9-F12
}};
// clang-format on

}  // namespace

std::string_view KeySequence(uint16_t key) {
  if ((key & 0xFF) != 0) return {};
  const uint8_t scan = uint8_t(key >> 8);
  for (const KeyBytes& row : kSequences) {
    if (row.scan == scan) return row.bytes;
  }
  return {};
}

}  // namespace terminal
