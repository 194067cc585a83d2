// State of the terminal display and of the ANSI escape interpreter: the terminal's output
// position and colour, and the sequence being collected. Plain data; no behaviour here.
#pragma once

#include <array>
#include <cstdint>

namespace terminal {

constexpr uint16_t kRowBytes = 160;
constexpr uint16_t kAreaStart = 160;  // row 1, column 0: the first cell of the terminal area
constexpr uint16_t kAreaEnd = 4000;   // row 25, column 0: the first offset past the area
constexpr int kEscBufferBytes = 30;

struct AnsiState {
  uint8_t EscPending = 0;  // FFh from ESC until the final letter of the sequence
  // The sequence in arrival order: ESC, '[', parameter characters, then the final letter.
  std::array<uint8_t, kEscBufferBytes> EscBuffer{};
  uint16_t EscLength = 0;  // characters stored before the final letter
  // Set when a sequence had more characters than EscBuffer holds: the excess was dropped and
  // the sequence is swallowed at its final letter without being carried out.
  bool overflowed = false;
  uint16_t SavedOffset = kAreaStart;  // where "ESC [ u" returns to; row 1, column 0 until "s"
  uint8_t SgrFlags = 0;               // bit 0 blink, bit 1 bold, bit 2 reverse
  // Set by the file viewer while it draws: "ESC [ J" then clears the inside of the viewer's
  // window instead of the terminal area.
  bool viewer_active = false;
};

struct TerminalState {
  uint16_t TermCursor = kAreaStart;  // offset of the terminal's output position
  uint16_t ShownCursor = 0;          // the TermCursor last shown with the hardware cursor
  uint8_t TermAttr = 0x07;           // attribute of terminal text
  AnsiState ansi;
  std::array<uint8_t, 2> discard_cell{};  // takes a write aimed outside the terminal area
};

}  // namespace terminal
