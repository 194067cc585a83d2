// The block checks of the X/Ymodem receiver: the 8-bit sum and CRC-16/XMODEM, and what block 0
// of a batch says. Pure functions over bytes; no I/O and no program state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace terminal {

// One byte into the CRC register (polynomial 1021h, bits most significant first).
uint16_t CrcUpdate(uint16_t crc, uint8_t byte);
// `count` bytes into the CRC register, one after another.
uint16_t CrcUpdateRun(uint16_t crc, const uint8_t* bytes, size_t count);
// `count` bytes added to the 8-bit sum.
uint8_t SumUpdateRun(uint8_t sum, const uint8_t* bytes, size_t count);
// CRC-16/XMODEM of `count` bytes from 0: 31C3h over "123456789".
uint16_t Crc16Xmodem(const uint8_t* bytes, size_t count);

enum class BlockZero : uint8_t { kEndOfBatch, kFile, kRefused };

struct BlockZeroFile {
  std::array<char, 13> name{};
  bool size_known = false;
  uint64_t size_bytes = 0;
};

// Reads block 0: an empty name ends the batch. A name that is not a plain file name of at
// most 12 characters (a drive, a directory, "..", a control character, no terminating zero)
// is refused. The size is the decimal digits right after the name's zero, capped at
// FFFFFFFFh (the largest DOS file).
BlockZero ParseBlockZero(const uint8_t* data, size_t count, BlockZeroFile& file);

}  // namespace terminal
