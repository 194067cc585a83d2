#include "link/crc16.h"

namespace hostlink {

// Table-free: eight shifts of the reflected polynomial per byte.
uint16_t CrcUpdate(uint16_t crc, uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit)
    crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
  return crc;
}

uint16_t Crc16Kermit(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) crc = CrcUpdate(crc, bytes[i]);
  return crc;
}

}  // namespace hostlink
