// The block checks and block 0 of the X/Ymodem receiver. Pure: bytes in, answers out.
#include "terminal/xmodem_check.h"

#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#include <wmmintrin.h>
#define CRC_FOLD 1
#endif

namespace terminal {

namespace {

// The register form, one bit at a time: the top bit goes out, the next bit of the byte comes in
// at the bottom, and the polynomial is added when a 1 went out.
constexpr uint16_t CrcUpdateBits(uint16_t crc, uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    const bool carry = (crc & 0x8000) != 0;
    crc = uint16_t((crc << 1) | ((byte >> bit) & 1));
    if (carry) crc ^= 0x1021;
  }
  return crc;
}

// Eight steps of the register: the bits shifted in at the bottom never reach the top within
// them, so what the polynomial adds depends on the register's high byte alone.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (int high = 0; high < 256; ++high) {
    table[size_t(high)] = CrcUpdateBits(uint16_t(high << 8), 0);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

static_assert(CrcUpdateBits(0x1234, 0x56) == uint16_t((0x3456) ^ kCrcTable[0x12]));

// The register is linear in what went into it: after eight more bytes it is the sum of what
// each part would have become alone. kAhead[k][v] is what byte v, standing at the top of the
// register, has become once k more bytes have followed the step that adds kCrcTable[v].
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;
constexpr CrcTables MakeAheadTables() {
  CrcTables ahead{};
  ahead[0] = kCrcTable;
  for (size_t k = 1; k < ahead.size(); ++k) {
    for (size_t v = 0; v < 256; ++v) {
      const uint16_t before = ahead[k - 1][v];
      ahead[k][v] = uint16_t(uint16_t(before << 8) ^ kCrcTable[before >> 8]);
    }
  }
  return ahead;
}

constexpr CrcTables kAhead = MakeAheadTables();

// Eight bytes at once. The register's high byte has nine steps to go (kAhead[7]), its low byte
// eight, the first data byte seven, and so on; the last two bytes have not yet reached the top
// and stand as they came in.
uint16_t CrcUpdateEight(uint16_t crc, const uint8_t* b) {
  return uint16_t(kAhead[7][crc >> 8] ^ kAhead[6][crc & 0xFF] ^ kAhead[5][b[0]] ^ kAhead[4][b[1]] ^
                  kAhead[3][b[2]] ^ kAhead[2][b[3]] ^ kAhead[1][b[4]] ^ kAhead[0][b[5]] ^
                  (b[6] << 8) ^ b[7]);
}

uint16_t CrcUpdateEights(uint16_t crc, const uint8_t* bytes, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) crc = CrcUpdateEight(crc, bytes + i);
  for (; i < count; ++i) crc = CrcUpdate(crc, bytes[i]);
  return crc;
}

#if defined(CRC_FOLD)

// Sixteen bytes at a step with the processor's carry-less multiply (PCLMULQDQ), for the runs of
// a whole block.
bool HasCarrylessMultiply() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}

// x^e modulo the polynomial x^16 + 1021h, its bit d standing for x^d.
constexpr uint64_t PowerOfX(unsigned e) {
  uint32_t r = 1;
  for (unsigned k = 0; k < e; ++k) r = ((r << 1) ^ ((r & 0x8000u) != 0 ? 0x1021u : 0)) & 0xFFFF;
  return r;
}

constexpr size_t kFoldFrom = 64;

[[gnu::target("ssse3")]] inline __m128i Load16(const uint8_t* from, __m128i order) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), order);
}

// The register after a run is the run, with the register in front of it, modulo the
// polynomial, the first byte the highest. Sixteen bytes as one 128-bit number (the first byte
// its top) followed by sixteen more are worth their top half times x^192 and their low half
// times x^128, added to the sixteen that follow: each product is below x^80. What is left at
// the end is sixteen bytes worth all that came before them, which go through the table form
// from 0 with the run's last bytes. The register in front of the run is worth, at the run's
// first two bytes, what two zero bytes make of it.
[[gnu::target("pclmul,ssse3")]] uint16_t CrcFolded(uint16_t crc, const uint8_t* bytes,
                                                   size_t count) {
  const __m128i first_byte_on_top =
      _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i factors = _mm_set_epi64x(int64_t(PowerOfX(192)), int64_t(PowerOfX(128)));
  const uint16_t ahead = CrcUpdate(CrcUpdate(crc, 0), 0);
  __m128i rest = _mm_xor_si128(Load16(bytes, first_byte_on_top),
                               _mm_set_epi64x(int64_t(uint64_t(ahead) << 48), 0));
  size_t i = 16;
  for (; i + 16 <= count; i += 16) {
    rest = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(rest, factors, 0x11),
                                       _mm_clmulepi64_si128(rest, factors, 0x00)),
                         Load16(bytes + i, first_byte_on_top));
  }
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(rest, first_byte_on_top));
  return CrcUpdateEights(CrcUpdateEights(0, last, sizeof last), bytes + i, count - i);
}

#endif

}  // namespace

uint16_t CrcUpdate(uint16_t crc, uint8_t byte) {
  return uint16_t(((crc << 8) | byte) ^ kCrcTable[crc >> 8]);
}

uint16_t CrcUpdateRun(uint16_t crc, const uint8_t* bytes, size_t count) {
#if defined(CRC_FOLD)
  if (count >= kFoldFrom && HasCarrylessMultiply()) return CrcFolded(crc, bytes, count);
#endif
  return CrcUpdateEights(crc, bytes, count);
}

uint8_t SumUpdateRun(uint8_t sum, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) sum = uint8_t(sum + bytes[i]);
  return sum;
}

uint16_t Crc16Xmodem(const uint8_t* bytes, size_t count) {
  // The register form above needs 16 zero bits pushed through after the data.
  uint16_t crc = CrcUpdateRun(0, bytes, count);
  crc = CrcUpdate(crc, 0);
  return CrcUpdate(crc, 0);
}

namespace {

bool FitsDirectory(const char* name, size_t length) {
  if (length == 0 || length > 12) return false;
  if (std::strstr(name, "..") != nullptr) return false;
  if (length == 1 && name[0] == '.') return false;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = uint8_t(name[i]);
    if (c < 0x20 || c == 0x7F || c == ':' || c == '/' || c == '\\') return false;
  }
  return true;
}

}  // namespace

BlockZero ParseBlockZero(const uint8_t* data, size_t count, BlockZeroFile& file) {
  file = BlockZeroFile{};
  if (count == 0 || data[0] == 0) return BlockZero::kEndOfBatch;
  const void* end = std::memchr(data, 0, count);
  if (end == nullptr) return BlockZero::kRefused;
  const size_t length = size_t(static_cast<const uint8_t*>(end) - data);
  if (!FitsDirectory(reinterpret_cast<const char*>(data), length)) return BlockZero::kRefused;
  std::memcpy(file.name.data(), data, length);
  file.name[length] = 0;
  for (size_t i = length + 1; i < count && data[i] >= '0' && data[i] <= '9'; ++i) {
    file.size_known = true;
    file.size_bytes = file.size_bytes * 10 + uint64_t(data[i] - '0');
    if (file.size_bytes > 0xFFFFFFFFu) file.size_bytes = 0xFFFFFFFFu;
  }
  return BlockZero::kFile;
}

}  // namespace terminal
