// The layout of a modem driver image (1024 bytes, as a driver file holds it) and the image in
// force before any driver is installed. Plain data; reading and loading drivers is serial/'s.
#pragma once

#include <array>
#include <cstdint>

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

}  // namespace serial
