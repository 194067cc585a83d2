// The installed modem driver image: bounded reads of its
// words, texts and response table. Nothing here reads outside the 1024-byte image or writes it.
#include "serial/modem_driver.h"

#include <cstring>

#include "core/program.h"

namespace serial {

// The low byte comes first: 0x34, 0x12 reads as 0x1234. The last readable offset is 1022. The
// offset is 32 bits wide so that a table start plus an entry offset cannot wrap back into the
// image.
uint16_t ImageWord(const std::array<uint8_t, kDriverBytes>& image, uint32_t offset) {
  if (offset + 1 >= uint32_t(kDriverBytes)) return kNotSent;
  return uint16_t(image[offset] | (image[offset + 1] << 8));
}

// The search for the terminator stops at the image end. The result points into the image itself,
// so it is valid only while that image stays in place and unchanged.
const char* ImageText(const std::array<uint8_t, kDriverBytes>& image, uint32_t offset) {
  if (offset >= uint32_t(kDriverBytes)) return nullptr;
  const void* end = std::memchr(image.data() + offset, 0, kDriverBytes - offset);
  if (end == nullptr) return nullptr;
  return reinterpret_cast<const char*>(image.data() + offset);
}

uint16_t DriverWord(const core::Program& p, uint16_t field) {
  return ImageWord(p.driver.ModemDriver, field);
}

const char* DriverText(const core::Program& p, uint16_t offset) {
  return ImageText(p.driver.ModemDriver, offset);
}

// 0xFFFF also ends in 0xFF, so it has to be ruled out first; 0x05FF is switch 5.
bool IsSwitchField(uint16_t value) {
  return value != kNotSent && (value & 0xFF) == 0xFF;
}

// The field holds the offset of the text, not the text, so two bounded reads are needed.
const char* ImageCommandText(const std::array<uint8_t, kDriverBytes>& image, uint16_t field) {
  const uint16_t value = ImageWord(image, field);
  if (value == kNotSent || IsSwitchField(value)) return nullptr;
  return ImageText(image, value);
}

const char* CommandText(const core::Program& p, uint16_t field) {
  return ImageCommandText(p.driver.ModemDriver, field);
}

// `entry` is written only on success. A damaged entry gives the same false as the end mark, so a
// caller that stops at false does not see the entries behind it.
bool ImageResponseAt(const std::array<uint8_t, kDriverBytes>& image, int index,
                     ResponseEntry& entry) {
  const uint16_t table = ImageWord(image, driver_field::kResponseTableOffset);
  if (table == kNotSent || index < 0 || index >= kMaxResponseEntries) return false;
  // Every slot up to `index` must lie inside the image and none of them may be the end mark.
  for (int i = 0; i <= index; ++i) {
    if (ImageWord(image, uint32_t(table) + 2u * uint32_t(i)) == kNotSent) return false;
  }
  // Entries count from the table's start: a table at 0x200 with entry 0x40 puts the text at 0x240.
  const uint32_t start = uint32_t(table) + ImageWord(image, uint32_t(table) + 2u * uint32_t(index));
  const char* text = ImageText(image, start);
  if (text == nullptr) return false;
  // Three result bytes follow the terminator: for "OK" at 0x240 they are 0x243 to 0x245.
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
