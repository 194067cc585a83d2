// The installed modem driver image: the built-in "no modem" image and bounded reads of its
// words, texts and response table. Nothing here reads outside the 1024-byte image or writes it.
#include "serial/modem_driver.h"

#include <cstring>

#include "core/program.h"

namespace serial {

namespace {

constexpr uint16_t kBuiltInNameOffset = 0xD0;

void PutWord(std::array<uint8_t, kDriverBytes>& image, uint16_t offset, uint16_t value) {
  image[offset] = uint8_t(value & 0xFF);
  image[offset + 1] = uint8_t(value >> 8);
}

}  // namespace

uint16_t ImageWord(const std::array<uint8_t, kDriverBytes>& image, uint32_t offset) {
  if (offset + 1 >= uint32_t(kDriverBytes)) return kNotSent;
  return uint16_t(image[offset] | (image[offset + 1] << 8));
}

const char* ImageText(const std::array<uint8_t, kDriverBytes>& image, uint32_t offset) {
  if (offset >= uint32_t(kDriverBytes)) return nullptr;
  const void* end = std::memchr(image.data() + offset, 0, kDriverBytes - offset);
  if (end == nullptr) return nullptr;
  return reinterpret_cast<const char*>(image.data() + offset);
}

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
  for (uint16_t field = driver_field::kHangUpCommand; field <= driver_field::kAnswerCommand;
       field += 2) {
    if (field == 0xB0 || field == 0xB4 || field == 0xB6) continue;  // reserved words stay 0
    PutWord(image, field, kNotSent);
  }
  const char name[] = "No Modem Drivers Available";
  std::memcpy(image.data() + kBuiltInNameOffset, name, sizeof name);
  return image;
}

uint16_t DriverWord(const core::Program& p, uint16_t field) {
  return ImageWord(p.driver.ModemDriver, field);
}

const char* DriverText(const core::Program& p, uint16_t offset) {
  return ImageText(p.driver.ModemDriver, offset);
}

bool IsSwitchField(uint16_t value) {
  return value != kNotSent && (value & 0xFF) == 0xFF;
}

const char* ImageCommandText(const std::array<uint8_t, kDriverBytes>& image, uint16_t field) {
  const uint16_t value = ImageWord(image, field);
  if (value == kNotSent || IsSwitchField(value)) return nullptr;
  return ImageText(image, value);
}

const char* CommandText(const core::Program& p, uint16_t field) {
  return ImageCommandText(p.driver.ModemDriver, field);
}

bool ImageResponseAt(const std::array<uint8_t, kDriverBytes>& image, int index,
                     ResponseEntry& entry) {
  const uint16_t table = ImageWord(image, driver_field::kResponseTableOffset);
  if (table == kNotSent || index < 0 || index >= kMaxResponseEntries) return false;
  // Every slot up to `index` must lie inside the image and none of them may be the end mark.
  for (int i = 0; i <= index; ++i) {
    if (ImageWord(image, uint32_t(table) + 2u * uint32_t(i)) == kNotSent) return false;
  }
  const uint32_t start = uint32_t(table) + ImageWord(image, uint32_t(table) + 2u * uint32_t(index));
  const char* text = ImageText(image, start);
  if (text == nullptr) return false;
  const uint32_t after = start + uint32_t(std::strlen(text)) + 1;
  if (after + 3 > uint32_t(kDriverBytes)) return false;
  entry.text = text;
  entry.code = image[after];
  entry.baud_index = image[after + 1];
  entry.reliable = image[after + 2];
  return true;
}

bool ResponseAt(const core::Program& p, int index, ResponseEntry& entry) {
  return ImageResponseAt(p.driver.ModemDriver, index, entry);
}

}  // namespace serial
