// The installed modem driver image: its fields, and bounded access to its words, texts and
// response table. Nothing here ever reads outside the 1024-byte image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace core {
struct Program;
}

namespace serial {

constexpr int kDriverBytes = 1024;
constexpr uint16_t kNotSent = 0xFFFF;

namespace driver_field {
constexpr uint16_t kComments = 0x60, kCtsHandshake = 0x88, kDefaultBaud = 0x8A,
                   kVoiceDataCapable = 0x8C, kFixedBaud = 0x8E, kDtrDropSeconds = 0x90,
                   kResponseSeconds = 0x92, kGuardSeconds = 0x94, kNameOffset = 0xA2,
                   kResponseTableOffset = 0xA4, kSwitchesOffset = 0xA6, kHangUpCommand = 0xA8,
                   kCdCommand = 0xAA, kDtrCommand = 0xAC, kEscapeString = 0xAE,
                   kSetupCommand3 = 0xB2, kSetupCommand1 = 0xB8, kSetupCommand2 = 0xBA,
                   kDialCommand = 0xBC, kDataModeCommand = 0xBE, kAnswerCommand = 0xC0;
}  // namespace driver_field

// The image in force before any driver is installed: "No Modem Drivers Available", a cable.
std::array<uint8_t, kDriverBytes> BuiltInDriverImage();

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
