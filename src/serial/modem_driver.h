// The installed modem driver image: its fields, and bounded access to its words, texts and
// response table. Nothing here ever reads outside the 1024-byte image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/driver_image.h"

namespace core {
struct Program;
}

namespace serial {

// The little-endian word at `field` of the installed image.
uint16_t DriverWord(const core::Program& p, uint16_t field);
// The zero-terminated text at `offset` of the installed image, or nullptr when the offset lies
// outside the image or the text has no terminator inside it.
const char* DriverText(const core::Program& p, uint16_t offset);
// The command text of a command field, or nullptr when it is not sent (0xFFFF, a DIP switch
// 0xnnFF, or an offset that leads to no text).
const char* CommandText(const core::Program& p, uint16_t field);

struct ResponseEntry {
  const char* text = nullptr;  // the modem's result text, zero-terminated inside the image
  uint8_t code = 0;            // result code 0-8 (others legal)
  uint8_t baud_index = 0;
  uint8_t reliable = 0;
};
// Entry `index` (0-based) of the installed response table; false at its end (0xFFFF), past a
// bound, or where an entry leads outside the image.
bool ResponseAt(const core::Program& p, int index, ResponseEntry& entry);

// The same reads over any image (a driver being checked before it is installed). Out of bounds
// a word reads as 0xFFFF and a text as nullptr.
constexpr int kMaxResponseEntries = kDriverBytes / 2;
uint16_t ImageWord(const std::array<uint8_t, kDriverBytes>& image, uint32_t offset);
const char* ImageText(const std::array<uint8_t, kDriverBytes>& image, uint32_t offset);
const char* ImageCommandText(const std::array<uint8_t, kDriverBytes>& image, uint16_t field);
bool ImageResponseAt(const std::array<uint8_t, kDriverBytes>& image, int index,
                     ResponseEntry& entry);
// True for a command field 0xnnFF: the setting is made by DIP switch nn, never sent.
bool IsSwitchField(uint16_t value);

}  // namespace serial
