// CRC-16/KERMIT, the check of every block on the link in either direction: polynomial 1021h
// bit-reflected (8408h), initial value 0, no final XOR. Check value 2189h over "123456789".
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostlink {

uint16_t CrcUpdate(uint16_t crc, uint8_t byte);
uint16_t Crc16Kermit(const uint8_t* bytes, size_t count);

}  // namespace hostlink
