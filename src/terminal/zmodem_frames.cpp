// The Zmodem frame coder: header and subpacket encoding with their checks, ZDLE escaping, and
// the decoder's states. Pure: bytes in, bytes and events out. The bulk of a transfer, the data
// of subpackets, goes through in blocks of sixteen bytes where the processor allows: escaped
// and unescaped with byte shuffles, its CRC-32 folded with carry-less products (or else eight
// bytes at a step through tables). Every block form gives exactly what the byte-at-a-time form
// beside it gives.
#include "terminal/zmodem_frames.h"

#include <algorithm>
#include <bit>

#include "terminal/xmodem_check.h"

#if defined(__x86_64__)
#include <tmmintrin.h>
#include <wmmintrin.h>
#endif

namespace terminal {

namespace zmodem {

namespace {

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

// The register is linear in what went into it, so eight bytes can go in at once: kCrc32Ahead[k][v]
// is what byte v does to the register once k more bytes have followed it.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;
constexpr Crc32Tables MakeCrc32Ahead() {
  Crc32Tables ahead{};
  ahead[0] = MakeCrc32Table();
  for (size_t k = 1; k < ahead.size(); ++k) {
    for (size_t v = 0; v < 256; ++v) {
      const uint32_t before = ahead[k - 1][v];
      ahead[k][v] = (before >> 8) ^ ahead[0][before & 0xFF];
    }
  }
  return ahead;
}

constexpr Crc32Tables kCrc32Ahead = MakeCrc32Ahead();
constexpr const std::array<uint32_t, 256>& kCrc32Table = kCrc32Ahead[0];

constexpr char kHexDigits[] = "0123456789abcdef";

constexpr bool IsFlowControl(uint8_t byte) {
  const uint8_t low = byte & 0x7F;
  return low == kXon || low == kXoff;
}

constexpr int HexValue(uint8_t c) {
  c &= 0x7F;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The CRC-16/XMODEM of `count` bytes and then one more byte `last` (a subpacket's end byte).
uint16_t Crc16With(const uint8_t* bytes, size_t count, const uint8_t* last) {
  uint16_t crc = CrcUpdateRun(0, bytes, count);
  if (last != nullptr) crc = CrcUpdate(crc, *last);
  crc = CrcUpdate(crc, 0);
  return CrcUpdate(crc, 0);
}

uint32_t Little32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint32_t Crc32Eights(uint32_t crc, const uint8_t* bytes, size_t count) {
  size_t i = 0;
  const Crc32Tables& t = kCrc32Ahead;
  for (; i + 8 <= count; i += 8) {
    // The register's four bytes meet the first four of the data; the other four come in as
    // they are.
    const uint32_t one = crc ^ Little32(bytes + i), two = Little32(bytes + i + 4);
    crc = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24] ^
          t[3][two & 0xFF] ^ t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
  }
  for (; i < count; ++i) crc = kCrc32Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// A byte that stops a run of plain data: ZDLE (which is also CAN), or XON or XOFF with or
// without the parity bit.
constexpr bool StopsPlainRun(uint8_t b) {
  return b == kZdle || IsFlowControl(b);
}

// The plain bytes at `bytes` into `out` from `at`, up to `room`; returns how many.
size_t TakePlainRun(const uint8_t* bytes, size_t count, uint8_t* out, size_t& at, size_t room) {
  const size_t most = std::min(count, room - at);
  size_t run = 0;
  for (; run < most && !StopsPlainRun(bytes[run]); ++run) out[at + run] = bytes[run];
  at += run;
  return run;
}

#if defined(__x86_64__)
#define ZMODEM_BLOCKS 1

// Sixteen bytes at a time, in the processor's 128-bit registers, with its byte shuffle (SSSE3,
// which every x86-64 processor of the last fifteen years has; the others take the bytes one
// at a time).
bool HasShuffle() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}

// kKept[m]: the lanes of eight whose bit is clear in m, in order (for dropping ZDLEs).
// kSpread[m]: for each of eight lanes, lane 8 (a ZDLE) before it when its bit is set in m (for
// putting ZDLEs in); 8 + the bits of m lanes in all.
using Lanes8 = std::array<std::array<uint8_t, 8>, 256>;
using Lanes16 = std::array<std::array<uint8_t, 16>, 256>;
constexpr Lanes8 MakeKept() {
  Lanes8 kept{};
  for (size_t m = 0; m < 256; ++m) {
    size_t n = 0;
    for (uint8_t lane = 0; lane < 8; ++lane) {
      if (((m >> lane) & 1) == 0) kept[m][n++] = lane;
    }
  }
  return kept;
}
constexpr Lanes16 MakeSpread() {
  Lanes16 spread{};
  for (size_t m = 0; m < 256; ++m) {
    size_t n = 0;
    for (uint8_t lane = 0; lane < 8; ++lane) {
      if (((m >> lane) & 1) != 0) spread[m][n++] = 8;
      spread[m][n++] = lane;
    }
  }
  return spread;
}
constexpr Lanes8 kKept = MakeKept();
constexpr Lanes16 kSpread = MakeSpread();

// The bits set in each byte (the processor's own count is not there on every one of them).
constexpr std::array<uint8_t, 256> MakeBitCounts() {
  std::array<uint8_t, 256> counts{};
  for (size_t m = 0; m < 256; ++m) counts[m] = uint8_t(std::popcount(m));
  return counts;
}
constexpr std::array<uint8_t, 256> kBits = MakeBitCounts();

__m128i Bytes(uint8_t b) {
  return _mm_set1_epi8(char(b));
}

__m128i Load16(const uint8_t* from) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

// The CRC-32 sixteen bytes at a step with the processor's carry-less multiply (PCLMULQDQ).
bool HasCarrylessMultiply() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0;
  }();
  return has;
}

// x^e modulo the CRC's polynomial, its bit d standing for x^d.
constexpr uint32_t PowerOfX(unsigned e) {
  uint32_t r = 1;
  for (unsigned k = 0; k < e; ++k) r = (r << 1) ^ ((r & 0x80000000u) != 0 ? 0x04C11DB7u : 0);
  return r;
}

// A polynomial of degree below 32 in a 64-bit register as the line's bit order has it: the
// highest degree the lowest bit.
constexpr uint64_t Reflected64(uint32_t k) {
  uint64_t r = 0;
  for (unsigned d = 0; d < 32; ++d) {
    if (((k >> d) & 1) != 0) r |= uint64_t(1) << (63 - d);
  }
  return r;
}

constexpr size_t kFoldFrom = 64;

// Sixteen bytes followed by sixteen more are worth, modulo the polynomial, their first eight
// times x^192 and their next eight times x^128, added to the sixteen that follow: two 64-bit
// products. In the line's bit order a carry-less product comes out one place short, so the
// factors are x^191 and x^127. What is left at the end is sixteen bytes worth what came
// before them, whose CRC from nothing is the CRC of all; the register goes into the first
// four bytes.
[[gnu::target("pclmul")]] uint32_t Crc32Folded(uint32_t crc, const uint8_t* bytes, size_t count) {
  const __m128i factors =
      _mm_set_epi64x(int64_t(Reflected64(PowerOfX(127))), int64_t(Reflected64(PowerOfX(191))));
  __m128i rest = _mm_xor_si128(Load16(bytes), _mm_cvtsi32_si128(int(crc)));
  size_t i = 16;
  for (; i + 16 <= count; i += 16) {
    rest = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(rest, factors, 0x00),
                                       _mm_clmulepi64_si128(rest, factors, 0x11)),
                         Load16(bytes + i));
  }
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), rest);
  return Crc32Eights(Crc32Eights(0, last, sizeof last), bytes + i, count - i);
}

// A subpacket's data sixteen line bytes at a time, into `out` from `at` while sixteen more fit
// before `room`: plain bytes, and escapes of data bytes (ZDLE and a byte that stands for data:
// 40h-5Fh or C0h-DFh, 'l', 'm'), taken exactly as the byte-at-a-time states of Decode would
// take them. Stops before the first other byte (XON or XOFF, ZDLE and an end, a bad escape, a
// second CAN) and before a ZDLE whose next byte is not among those looked at; returns the line
// bytes taken. The last byte taken is never a ZDLE. Every block starts sixteen bytes after the
// last, whatever is in it (a ZDLE in its last lane escapes the next block's first), so that
// the next load never waits for this one.
[[gnu::target("ssse3")]] size_t TakeDataBlocks(const uint8_t* bytes, size_t count, uint8_t* out,
                                               size_t& at, size_t room) {
  size_t i = 0, n = at;
  unsigned carry = 0;  // the last lane of the block before was a ZDLE
  while (i + 16 <= count && n + 16 <= room) {
    const __m128i line = Load16(bytes + i);
    const __m128i zdle = _mm_cmpeq_epi8(line, Bytes(kZdle));
    const __m128i flow = _mm_cmpeq_epi8(_mm_and_si128(line, Bytes(0x7D)), Bytes(kXon));
    const __m128i is_l = _mm_cmpeq_epi8(line, Bytes('l')), is_m = _mm_cmpeq_epi8(line, Bytes('m'));
    const __m128i data_escape = _mm_or_si128(
        _mm_cmpeq_epi8(_mm_and_si128(line, Bytes(0x60)), Bytes(0x40)), _mm_or_si128(is_l, is_m));
    const unsigned z = unsigned(_mm_movemask_epi8(zdle)), after_zdle = (z << 1) | carry;
    // XON or XOFF, or after a ZDLE anything but data (another ZDLE among them).
    const unsigned stops = ((unsigned(_mm_movemask_epi8(flow)) & ~after_zdle) |
                            (after_zdle & ~unsigned(_mm_movemask_epi8(data_escape)))) &
                           0xFFFF;
    // The byte after each ZDLE stands for another; then the ZDLEs are dropped, eight lanes at a
    // time. What lands past the bytes taken is written over later.
    __m128i escaped = _mm_xor_si128(line, Bytes(0x40));
    escaped = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(is_l, is_m), escaped),
                           _mm_or_si128(_mm_and_si128(is_l, Bytes(0x7F)), is_m));
    const __m128i after =
        _mm_or_si128(_mm_slli_si128(zdle, 1), _mm_cvtsi32_si128(int(carry * 0xFF)));
    const __m128i value =
        _mm_or_si128(_mm_and_si128(after, escaped), _mm_andnot_si128(after, line));
    const unsigned low = z & 0xFF, high = z >> 8;
    const __m128i keep_low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKept[low].data()));
    const __m128i keep_high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKept[high].data()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_shuffle_epi8(value, keep_low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n + 8 - kBits[low]),
                     _mm_shuffle_epi8(_mm_srli_si128(value, 8), keep_high));
    if (stops != 0) {
      // Up to the first stop; a ZDLE just before it is not taken (nor, when the stop is the
      // first lane, the one that ended the block before).
      const unsigned stop = unsigned(std::countr_zero(stops));
      const unsigned before = (after_zdle >> stop) & 1;
      if (stop > before) {
        const unsigned dropped = z & ((1u << (stop - before)) - 1);
        n += stop - before - kBits[dropped & 0xFF] - kBits[dropped >> 8];
      }
      at = n;
      return i + stop - before;
    }
    n += 16 - kBits[low] - kBits[high];
    carry = z >> 15;
    i += 16;
  }
  at = n;
  return i - carry;
}

// The data escaped sixteen bytes at a time, as PutEscaped would, while sixteen are left;
// returns the data bytes taken, and adds the line bytes written to `n`. `out` must hold twice
// the data.
template <bool kEscapeAll>
[[gnu::target("ssse3")]] size_t EscapeBlocks(Escaper& escaper, const uint8_t* data, size_t count,
                                             uint8_t* out, size_t& n) {
  size_t i = 0;
  uint8_t last = escaper.last_sent;
  for (; i + 16 <= count; i += 16) {
    const __m128i bytes = Load16(data + i);
    const __m128i low = _mm_and_si128(bytes, Bytes(0x7F));
    __m128i escape;
    __m128i second = _mm_xor_si128(bytes, Bytes(0x40));
    if constexpr (kEscapeAll) {
      // Every control character with or without the parity bit (CR among them), both rubouts.
      const __m128i rubout = _mm_cmpeq_epi8(low, Bytes(0x7F));
      escape = _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(bytes, Bytes(0x60)), _mm_setzero_si128()),
                            rubout);
      const __m128i high_rubout = _mm_and_si128(rubout, _mm_cmpeq_epi8(bytes, Bytes(0xFF)));
      second = _mm_or_si128(_mm_andnot_si128(rubout, second),
                            _mm_or_si128(_mm_and_si128(rubout, Bytes('l')),
                                         _mm_and_si128(high_rubout, Bytes('m' ^ 'l'))));
    } else {
      // ZDLE, DLE, XON and XOFF (those three with or without the parity bit), and CR with or
      // without it after '@' with or without it.
      const __m128i before = _mm_or_si128(_mm_slli_si128(low, 1), _mm_cvtsi32_si128(last & 0x7F));
      escape = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, Bytes(kZdle)), _mm_cmpeq_epi8(low, Bytes(0x10))),
          _mm_or_si128(
              _mm_or_si128(_mm_cmpeq_epi8(low, Bytes(kXon)), _mm_cmpeq_epi8(low, Bytes(kXoff))),
              _mm_and_si128(_mm_cmpeq_epi8(low, Bytes(0x0D)), _mm_cmpeq_epi8(before, Bytes('@')))));
    }
    last = data[i + 15];
    const unsigned escapes = unsigned(_mm_movemask_epi8(escape));
    // Each escaped byte becomes its second byte with a ZDLE put before it, eight at a time:
    // the eight and a ZDLE in lane 8, spread out.
    const __m128i value =
        _mm_or_si128(_mm_and_si128(escape, second), _mm_andnot_si128(escape, bytes));
    const unsigned low_escapes = escapes & 0xFF, high_escapes = escapes >> 8;
    const __m128i zdles = Bytes(kZdle);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + n),
        _mm_shuffle_epi8(_mm_unpacklo_epi64(value, zdles), Load16(kSpread[low_escapes].data())));
    n += 8 + size_t(kBits[low_escapes]);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + n),
        _mm_shuffle_epi8(_mm_unpackhi_epi64(value, zdles), Load16(kSpread[high_escapes].data())));
    n += 8 + size_t(kBits[high_escapes]);
  }
  escaper.last_sent = last;
  return i;
}

#endif

// The data of a subpacket escaped as PutEscaped would, byte after byte; returns the bytes
// written.
size_t EscapeData(Escaper& escaper, const uint8_t* data, size_t count, uint8_t* out) {
  size_t i = 0, n = 0;
#if defined(ZMODEM_BLOCKS)
  if (HasShuffle()) {
    i = escaper.escape_all ? EscapeBlocks<true>(escaper, data, count, out, n)
                           : EscapeBlocks<false>(escaper, data, count, out, n);
  }
#endif
  for (; i < count; ++i) n += PutEscaped(escaper, data[i], out + n);
  return n;
}

bool HeaderSound(const Decoder& d) {
  if (d.hex || !d.header_crc32) return CrcUpdateRun(0, d.raw.data(), 7) == 0;
  return ~Crc32Update(0xFFFFFFFFu, d.raw.data(), 5) == Little32(d.raw.data() + 5);
}

bool SubpacketSound(const Decoder& d) {
  if (!d.data_crc32) {
    uint16_t crc = CrcUpdateRun(0, d.data.data(), d.data_bytes);
    crc = CrcUpdate(crc, d.end);
    crc = CrcUpdate(crc, d.raw[0]);
    return CrcUpdate(crc, d.raw[1]) == 0;
  }
  uint32_t crc = Crc32Update(0xFFFFFFFFu, d.data.data(), d.data_bytes);
  crc = Crc32Update(crc, &d.end, 1);
  return ~crc == Little32(d.raw.data());
}

// A header's five bytes are in: the event, and what comes next.
Event EndHeader(Decoder& d) {
  if (!HeaderSound(d)) {
    d.Hunt();
    return Event::kBadHeader;
  }
  d.header.type = d.raw[0];
  for (size_t i = 0; i < 4; ++i) d.header.bytes[i] = d.raw[i + 1];
  d.data_crc32 = !d.hex && d.header_crc32;
  d.Hunt();
  return Event::kHeader;
}

}  // namespace

Header PositionHeader(uint8_t type, uint32_t position) {
  Header h;
  h.type = type;
  for (size_t i = 0; i < 4; ++i) h.bytes[i] = uint8_t(position >> (8 * i));
  return h;
}

Header FlagsHeader(uint8_t type, uint8_t zf0, uint8_t zf1, uint8_t zf2, uint8_t zf3) {
  Header h;
  h.type = type;
  h.bytes = {zf3, zf2, zf1, zf0};
  return h;
}

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count) {
#if defined(ZMODEM_BLOCKS)
  if (count >= kFoldFrom && HasCarrylessMultiply()) return Crc32Folded(crc, bytes, count);
#endif
  return Crc32Eights(crc, bytes, count);
}

uint32_t Crc32(const uint8_t* bytes, size_t count) {
  return ~Crc32Update(0xFFFFFFFFu, bytes, count);
}

size_t PutEscaped(Escaper& escaper, uint8_t byte, uint8_t* out) {
  bool escape = false;
  switch (byte) {
    case kZdle:
    case 0x10:
    case kXon:
    case kXoff:
    case 0x90:
    case 0x91:
    case 0x93:
      escape = true;
      break;
    case 0x0D:
    case 0x8D:
      // "@ CR" is a command to some networks.
      escape = escaper.escape_all || (escaper.last_sent & 0x7F) == '@';
      break;
    default:
      escape = escaper.escape_all && (byte & 0x60) == 0;
      break;
  }
  escaper.last_sent = byte;
  if (escaper.escape_all && (byte == 0x7F || byte == 0xFF)) {
    out[0] = kZdle;
    out[1] = byte == 0x7F ? 'l' : 'm';
    return 2;
  }
  if (!escape) {
    out[0] = byte;
    return 1;
  }
  out[0] = kZdle;
  out[1] = byte ^ 0x40;
  return 2;
}

size_t EncodeHexHeader(const Header& h, uint8_t* out) {
  std::array<uint8_t, 5> bytes{h.type, h.bytes[0], h.bytes[1], h.bytes[2], h.bytes[3]};
  const uint16_t crc = Crc16With(bytes.data(), bytes.size(), nullptr);
  size_t n = 0;
  out[n++] = kZpad;
  out[n++] = kZpad;
  out[n++] = kZdle;
  out[n++] = kZhex;
  auto put_hex = [&](uint8_t b) {
    out[n++] = uint8_t(kHexDigits[b >> 4]);
    out[n++] = uint8_t(kHexDigits[b & 0x0F]);
  };
  for (uint8_t b : bytes) put_hex(b);
  put_hex(uint8_t(crc >> 8));
  put_hex(uint8_t(crc & 0xFF));
  out[n++] = 0x0D;
  out[n++] = 0x8A;
  // An XON undoes an XOFF a line may have sent; not after the session's last headers.
  if (h.type != kZack && h.type != kZfin) out[n++] = kXon;
  return n;
}

size_t EncodeBinHeader(const Header& h, bool crc32, Escaper& escaper, uint8_t* out) {
  std::array<uint8_t, 5> bytes{h.type, h.bytes[0], h.bytes[1], h.bytes[2], h.bytes[3]};
  size_t n = 0;
  out[n++] = kZpad;
  out[n++] = kZdle;
  out[n++] = crc32 ? kZbin32 : kZbin;
  for (uint8_t b : bytes) n += PutEscaped(escaper, b, out + n);
  if (crc32) {
    const uint32_t crc = Crc32(bytes.data(), bytes.size());
    for (int i = 0; i < 4; ++i) n += PutEscaped(escaper, uint8_t(crc >> (8 * i)), out + n);
  } else {
    const uint16_t crc = Crc16With(bytes.data(), bytes.size(), nullptr);
    n += PutEscaped(escaper, uint8_t(crc >> 8), out + n);
    n += PutEscaped(escaper, uint8_t(crc & 0xFF), out + n);
  }
  return n;
}

size_t EncodeSubpacket(const uint8_t* data, size_t count, uint8_t end, bool crc32,
                       Escaper& escaper, uint8_t* out) {
  size_t n = EscapeData(escaper, data, count, out);
  out[n++] = kZdle;
  out[n++] = end;
  escaper.last_sent = end;
  if (crc32) {
    uint32_t crc = Crc32Update(0xFFFFFFFFu, data, count);
    crc = ~Crc32Update(crc, &end, 1);
    for (int i = 0; i < 4; ++i) n += PutEscaped(escaper, uint8_t(crc >> (8 * i)), out + n);
  } else {
    const uint16_t crc = Crc16With(data, count, &end);
    n += PutEscaped(escaper, uint8_t(crc >> 8), out + n);
    n += PutEscaped(escaper, uint8_t(crc & 0xFF), out + n);
  }
  return n;
}

size_t Decode(Decoder& d, const uint8_t* bytes, size_t count, Event& event) {
  using State = Decoder::State;
  event = Event::kNone;
  if (d.next_subpacket) {
    d.next_subpacket = false;
    d.data_bytes = 0;
  }
  size_t i = 0;
  while (i < count) {
    if (d.hex_trailer != 0 && d.state == State::kData) {
      const uint8_t low = bytes[i] & 0x7F;
      if ((d.hex_trailer == 2 && low == 0x0D) || low == 0x0A) {
        d.hex_trailer = low == 0x0D ? 1 : 0;
        ++i;
        continue;
      }
      if (!IsFlowControl(bytes[i])) d.hex_trailer = 0;
    }
    // The bulk of a transfer: the plain bytes of a subpacket and the escapes among them. A
    // ZDLE that would be the fifth CAN in a row is left to the states below.
    if (d.state == State::kData && !d.escaped) {
      size_t taken = 0;
#if defined(ZMODEM_BLOCKS)
      if (HasShuffle() && (d.cans < 4 || bytes[i] != kZdle)) {
        taken = TakeDataBlocks(bytes + i, count - i, d.data.data(), d.data_bytes, d.data.size());
      }
#endif
      taken += TakePlainRun(bytes + i + taken, count - i - taken, d.data.data(), d.data_bytes,
                            d.data.size());
      if (taken != 0) d.cans = 0;
      i += taken;
      if (i == count) break;
      if (d.data_bytes == d.data.size() && !StopsPlainRun(bytes[i])) {
        // No end where a subpacket can end: a lost end byte, or noise.
        d.Hunt();
        event = Event::kBadData;
        return i;
      }
    }
    const uint8_t b = bytes[i++];
    if (b == kCan) {
      if (++d.cans >= 5) {
        d.cans = 0;
        d.Hunt();
        event = Event::kCancel;
        return i;
      }
    } else {
      d.cans = 0;
    }
    switch (d.state) {
      case State::kHunt:
        if (b == kZpad) d.state = State::kPad;
        break;
      case State::kPad:
        if (b == kZdle) {
          d.state = State::kFormat;
        } else if (b != kZpad) {
          d.state = State::kHunt;
        }
        break;
      case State::kFormat:
        d.got = 0;
        d.escaped = false;
        if (b == kZbin || b == kZbin32) {
          d.hex = false;
          d.header_crc32 = b == kZbin32;
          d.state = State::kBinHeader;
        } else if (b == kZhex) {
          d.hex = true;
          d.state = State::kHexHeader;
        } else {
          d.state = b == kZpad ? State::kPad : State::kHunt;
        }
        break;
      case State::kHexHeader: {
        if (IsFlowControl(b)) break;
        const int v = HexValue(b);
        if (v < 0) {
          d.Hunt();
          event = Event::kBadHeader;
          return i;
        }
        uint8_t& slot = d.raw[d.got / 2];
        slot = (d.got % 2 == 0) ? uint8_t(v << 4) : uint8_t(slot | v);
        if (++d.got == 14) {
          event = EndHeader(d);
          return i;
        }
        break;
      }
      case State::kBinHeader:
      case State::kData:
      case State::kDataCrc: {
        if (IsFlowControl(b)) break;
        uint8_t value = b;
        if (!d.escaped) {
          if (b == kZdle) {
            d.escaped = true;
            break;
          }
        } else {
          if (b == kZdle) break;  // a CAN after ZDLE counts towards a cancel only
          d.escaped = false;
          if (d.state == State::kData && b >= kZcrce && b <= kZcrcw) {
            d.end = b;
            d.state = State::kDataCrc;
            d.got = 0;
            break;
          }
          if (b == 'l') {
            value = 0x7F;
          } else if (b == 'm') {
            value = 0xFF;
          } else if ((b & 0x60) == 0x40) {
            value = b ^ 0x40;
          } else {
            const bool in_header = d.state == State::kBinHeader;
            d.Hunt();
            event = in_header ? Event::kBadHeader : Event::kBadData;
            return i;
          }
        }
        if (d.state == State::kBinHeader) {
          d.raw[d.got++] = value;
          if (d.got == (d.header_crc32 ? 9 : 7)) {
            event = EndHeader(d);
            return i;
          }
        } else if (d.state == State::kData) {
          if (d.data_bytes == d.data.size()) {
            d.Hunt();
            event = Event::kBadData;
            return i;
          }
          d.data[d.data_bytes++] = value;
        } else {
          d.raw[d.got++] = value;
          if (d.got == (d.data_crc32 ? 4 : 2)) {
            const bool sound = SubpacketSound(d);
            const bool frame_goes_on = d.end == kZcrcg || d.end == kZcrcq;
            if (sound && frame_goes_on) {
              d.state = State::kData;
              d.got = 0;
              d.next_subpacket = true;
            } else {
              d.Hunt();
            }
            event = sound ? Event::kSubpacket : Event::kBadData;
            return i;
          }
        }
        break;
      }
    }
  }
  return i;
}

}  // namespace zmodem

}  // namespace terminal
