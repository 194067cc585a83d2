// The built-in driver image: "No Modem Drivers Available", a cable, every command unsent.
#include "core/driver_image.h"

#include <cstring>

namespace serial {

namespace {

constexpr uint16_t kBuiltInNameOffset = 0xD0;

// Stores the low byte first whatever the byte order of the running machine, so 0x00D0 goes in as
// D0 then 00.
void PutWord(std::array<uint8_t, kDriverBytes>& image, uint16_t offset, uint16_t value) {
  image[offset] = uint8_t(value & 0xFF);
  image[offset + 1] = uint8_t(value >> 8);
}

}  // namespace

std::array<uint8_t, kDriverBytes> BuiltInDriverImage() {
  std::array<uint8_t, kDriverBytes> image{};
  std::memcpy(image.data(), "KVW", 3);
  image[6] = '0';
  image[7] = '6';
  PutWord(image, driver_field::kDtrDropSeconds, 1);
  PutWord(image, driver_field::kResponseSeconds, 2);
  PutWord(image, driver_field::kGuardSeconds, 3);
  PutWord(image, driver_field::kNameOffset, kBuiltInNameOffset);
  PutWord(image, driver_field::kResponseTableOffset, kNotSent);
  PutWord(image, driver_field::kSwitchesOffset, kNotSent);
  // Steps by two through the words from 0xA8 to 0xC0, both ends included; the zero fill alone
  // would not equal kNotSent.
  for (uint16_t field = driver_field::kHangUpCommand; field <= driver_field::kAnswerCommand;
       field += 2) {
    if (field == 0xB0 || field == 0xB4 || field == 0xB6) continue;  // reserved words stay 0
    PutWord(image, field, kNotSent);
  }
  const char name[] = "No Modem Drivers Available";
  // The size counts the terminating zero: 26 characters and the zero fill 27 bytes, 0xD0 through
  // 0xEA.
  std::memcpy(image.data() + kBuiltInNameOffset, name, sizeof name);
  return image;
}

}  // namespace serial
