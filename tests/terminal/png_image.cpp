// A small PNG reader: the zlib stream is inflated by the canonical-Huffman decoder below and
// the scanlines are unfiltered. Test support only; it trusts nothing in the file.
#include "png_image.h"

#include <array>
#include <fstream>
#include <iterator>

namespace terminal_test {

namespace {

// Turns a PNG file into 0xRRGGBB pixels. ReadPng walks the chunks, collects the header, palette
// and joined IDAT bytes, has Inflate expand them, then undoes the row filters and looks up the
// colours. Inflate sends each block to Stored, Fixed or Dynamic, which share one bit reader and
// append to one output vector. That vector is also the history that back references copy from. A
// read past the end sets a flag in the reader that is never cleared, so callers may take several
// fields and test it once.
constexpr int kMaxBits = 15;

// Hands out bits lowest first. `buffer` holds `count` bits not yet used, and after a successful
// Take fewer than 8 remain. Byte 0x05 gives 1 for Take(1), then 2 for Take(2).
struct Bits {
  const std::vector<uint8_t>& in;
  size_t pos = 0;
  uint32_t buffer = 0;
  int count = 0;
  bool failed = false;

  uint32_t Take(int n) {
    while (count < n) {
      if (pos >= in.size()) {
        failed = true;
        return 0;
      }
      buffer |= uint32_t(in[pos++]) << count;
      count += 8;
    }
    const uint32_t value = buffer & ((1u << n) - 1);
    buffer >>= n;
    count -= n;
    return value;
  }
};

// `counts` is the number of codes of each length; `symbols` lists the used symbols by code length,
// then by value. The codes themselves are not stored, because Decode works them out from the
// counts.
struct Huffman {
  std::array<uint16_t, kMaxBits + 1> counts{};
  std::array<uint16_t, 320> symbols{};
};

// Canonical code from the code lengths; false for an over-full set of lengths.
bool Build(Huffman& h, const uint8_t* lengths, int n) {
  h.counts.fill(0);
  for (int k = 0; k < n; ++k) ++h.counts[lengths[k]];
  // `left` is the number of codes still free at this length; each step doubles it. Three codes of
  // length 1 give 2 - 3 = -1 and are refused. Unused codes are accepted, as the 30 five-bit
  // distance codes of Fixed require.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - h.counts[size_t(len)];
    if (left < 0) return false;
  }
  // Where each length starts in `symbols`. Lengths {2, 1, 3, 3} give starts 0, 1, 2 for lengths 1
  // to 3, and the order 1, 0, 2, 3.
  std::array<uint16_t, kMaxBits + 2> offsets{};
  for (int len = 1; len < kMaxBits; ++len) {
    offsets[size_t(len + 1)] = uint16_t(offsets[size_t(len)] + h.counts[size_t(len)]);
  }
  for (int k = 0; k < n; ++k) {
    if (lengths[k] != 0) h.symbols[offsets[lengths[k]]++] = uint16_t(k);
  }
  return true;
}

// Adds one bit at a time. `first` is the lowest code of the current length and `index` the place
// of its symbol. With lengths {2, 1, 3, 3}, bits 1, 1, 0 reach code 6 at length 3, where `first`
// is 6 and `index` 2, giving symbol 2. Returns -1 when input ends or 15 bits match nothing.
int Decode(Bits& bits, const Huffman& h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code |= int(bits.Take(1));
    if (bits.failed) return -1;
    const int count = h.counts[size_t(len)];
    if (code - count < first) return h.symbols[size_t(index + (code - first))];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

// Indexed by symbol - 257, with extra bits added to the base: symbol 266 is entry 9, base 13 with
// one extra bit, so length 13 or 14.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool Codes(Bits& bits, std::vector<uint8_t>& out, const Huffman& lengths, const Huffman& dists) {
  for (;;) {
    const int symbol = Decode(bits, lengths);
    if (symbol < 0) return false;
    if (symbol < 256) {
      out.push_back(uint8_t(symbol));
      continue;
    }
    if (symbol == 256) return true;
    const int l = symbol - 257;
    // The fixed table has codes for symbols 286 and 287, which stand for no length.
    if (l >= int(kLengthBase.size())) return false;
    const size_t length = kLengthBase[size_t(l)] + bits.Take(kLengthExtra[size_t(l)]);
    const int d = Decode(bits, dists);
    if (d < 0 || d >= 30) return false;
    const size_t distance = kDistBase[size_t(d)] + bits.Take(kDistExtra[size_t(d)]);
    // This one test covers both Take calls above, and keeps the copy from starting before the
    // output does.
    if (bits.failed || distance > out.size()) return false;
    // Copied byte by byte because source and target may overlap: distance 1 and length 5 repeat
    // the last byte five times. The vector grows with each push, so the same index expression
    // moves along.
    for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
  }
}

bool Stored(Bits& bits, std::vector<uint8_t>& out) {
  // Stored data starts on a byte boundary. Only the rest of a partly used byte is in the buffer,
  // so `pos` is already at the length field.
  bits.buffer = 0;
  bits.count = 0;
  if (bits.pos + 4 > bits.in.size()) return false;
  const uint32_t len = bits.in[bits.pos] | uint32_t(bits.in[bits.pos + 1]) << 8;
  const uint32_t nlen = bits.in[bits.pos + 2] | uint32_t(bits.in[bits.pos + 3]) << 8;
  bits.pos += 4;
  // The second field must be the first with its bits inverted: 0x0005 goes with 0xFFFA.
  if ((len ^ 0xFFFF) != nlen || bits.pos + len > bits.in.size()) return false;
  out.insert(out.end(), bits.in.begin() + long(bits.pos), bits.in.begin() + long(bits.pos + len));
  bits.pos += len;
  return true;
}

bool Fixed(Bits& bits, std::vector<uint8_t>& out) {
  std::array<uint8_t, 288> lengths{};
  for (int k = 0; k < 288; ++k) lengths[size_t(k)] = k < 144 ? 8 : k < 256 ? 9 : k < 280 ? 7 : 8;
  std::array<uint8_t, 30> dist_lengths{};
  dist_lengths.fill(5);
  Huffman l, d;
  // The results can be ignored: the lengths are constants that never over-fill a code.
  Build(l, lengths.data(), 288);
  Build(d, dist_lengths.data(), 30);
  return Codes(bits, out, l, d);
}

bool Dynamic(Bits& bits, std::vector<uint8_t>& out) {
  static constexpr std::array<uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  const int nlen = int(bits.Take(5)) + 257;
  const int ndist = int(bits.Take(5)) + 1;
  const int ncode = int(bits.Take(4)) + 4;
  if (bits.failed || nlen > 286 || ndist > 30) return false;
  std::array<uint8_t, 320> lengths{};
  // Lengths not sent stay zero, meaning unused. If input runs out here, the flag makes the next
  // Decode return -1.
  for (int k = 0; k < ncode; ++k) lengths[kOrder[size_t(k)]] = uint8_t(bits.Take(3));
  Huffman code_lengths;
  if (!Build(code_lengths, lengths.data(), 19)) return false;
  lengths.fill(0);
  // Literal and distance lengths form one run, so a repeat may cross from the first table into the
  // second.
  for (int k = 0; k < nlen + ndist;) {
    const int symbol = Decode(bits, code_lengths);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[size_t(k++)] = uint8_t(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat = 0;
    if (symbol == 16) {
      // Symbol 16 repeats the previous length, and at the start there is none.
      if (k == 0) return false;
      value = lengths[size_t(k - 1)];
      repeat = 3 + int(bits.Take(2));
    } else if (symbol == 17) {
      repeat = 3 + int(bits.Take(3));
    } else {
      repeat = 11 + int(bits.Take(7));
    }
    if (k + repeat > nlen + ndist) return false;
    while (repeat-- > 0) lengths[size_t(k++)] = value;
  }
  Huffman l, d;
  if (!Build(l, lengths.data(), nlen) || !Build(d, lengths.data() + nlen, ndist)) return false;
  return Codes(bits, out, l, d);
}

uint32_t BigEndian(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For 10, 20, 15 the
// estimate is 15, so c is chosen.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

// Appends to `out`, so pass it empty: back references are checked against its whole size.
bool Inflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  // The low four bits name the deflate method, and the two bytes as one number must divide by 31:
  // 0x789C is 30876, or 31 * 996.
  if (in.size() < 2 || (in[0] & 0x0F) != 8 || ((in[0] << 8) | in[1]) % 31 != 0) return false;
  Bits bits{in};
  bits.pos = 2;
  for (;;) {
    const uint32_t last = bits.Take(1);
    const uint32_t type = bits.Take(2);
    if (bits.failed) return false;
    // Block type 3 matches none of the calls and stays false.
    bool ok = false;
    if (type == 0) ok = Stored(bits, out);
    if (type == 1) ok = Fixed(bits, out);
    if (type == 2) ok = Dynamic(bits, out);
    if (!ok) return false;
    if (last) return true;
  }
}

bool ReadPng(const std::string& path, Image& image, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() < 8 || !std::equal(kSignature, kSignature + 8, data.begin())) {
    error = "not a PNG file: " + path;
    return false;
  }
  uint32_t width = 0, height = 0;
  int depth = 0, colour = 0;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> compressed;
  for (size_t pos = 8; pos + 12 <= data.size();) {
    const uint32_t length = BigEndian(&data[pos]);
    // The loop condition guarantees 12 bytes here, so the subtraction cannot wrap, whatever length
    // the chunk claims.
    if (length > data.size() - pos - 12) break;
    const std::string type(reinterpret_cast<const char*>(&data[pos + 4]), 4);
    const uint8_t* body = &data[pos + 8];
    if (type == "IHDR" && length >= 13) {
      width = BigEndian(body);
      height = BigEndian(body + 4);
      depth = body[8];
      colour = body[9];
      if (body[12] != 0) {
        error = "interlaced PNG";
        return false;
      }
    } else if (type == "PLTE") {
      for (uint32_t k = 0; k + 3 <= length; k += 3) {
        palette.push_back(uint32_t(body[k]) << 16 | uint32_t(body[k + 1]) << 8 | body[k + 2]);
      }
    } else if (type == "IDAT") {
      // The chunks are pieces of one zlib stream, cut at arbitrary places, so they are inflated
      // only once joined.
      compressed.insert(compressed.end(), body, body + length);
    } else if (type == "IEND") {
      break;
    }
    pos += 12 + length;
  }
  const bool palette_image = colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8);
  const bool direct_image = (colour == 2 || colour == 6) && depth == 8;
  if (width == 0 || height == 0 || width > 4096 || height > 16384 ||
      !(palette_image || direct_image)) {
    error = "unsupported PNG layout";
    return false;
  }
  std::vector<uint8_t> raw;
  if (!Inflate(compressed, raw)) {
    error = "damaged image data";
    return false;
  }
  const int channels = colour == 2 ? 3 : colour == 6 ? 4 : 1;
  // How far back the filters find the pixel to the left; never below one byte, even at 1 bit a
  // pixel.
  const size_t pixel_bytes = size_t(channels * depth + 7) / 8;
  const size_t row_bytes = (size_t(width) * size_t(channels * depth) + 7) / 8;
  // Each row is preceded by its filter byte, hence the + 1.
  if (raw.size() < size_t(height) * (row_bytes + 1)) {
    error = "short image data";
    return false;
  }
  // The row above the first counts as zeros.
  std::vector<uint8_t> previous(row_bytes, 0), row(row_bytes, 0);
  image.width = int(width);
  image.height = int(height);
  image.rgb.assign(size_t(width) * size_t(height), 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* line = &raw[size_t(y) * (row_bytes + 1)];
    const uint8_t filter = line[0];
    for (size_t x = 0; x < row_bytes; ++x) {
      const int a = x >= pixel_bytes ? row[x - pixel_bytes] : 0;
      const int b = previous[x];
      const int c = x >= pixel_bytes ? previous[x - pixel_bytes] : 0;
      int predictor = 0;
      if (filter == 1) predictor = a;
      if (filter == 2) predictor = b;
      if (filter == 3) predictor = (a + b) / 2;
      if (filter == 4) predictor = Paeth(a, b, c);
      if (filter > 4) {
        error = "bad scanline filter";
        return false;
      }
      // The sum wraps at 256: 200 + 100 gives 44.
      row[x] = uint8_t(line[1 + x] + predictor);
    }
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t value = 0;
      if (palette_image) {
        const size_t bit = size_t(x) * size_t(depth);
        // The leftmost pixel sits in the highest bits: at 2 bits, pixel 1 needs a shift of 4.
        const int shift = 8 - depth - int(bit % 8);
        const uint32_t index = (row[bit / 8] >> shift) & ((1u << depth) - 1);
        // An index beyond the palette becomes black.
        value = index < palette.size() ? palette[index] : 0;
      } else {
        const uint8_t* px = &row[size_t(x) * size_t(channels)];
        value = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
      }
      image.rgb[size_t(y) * width + x] = value;
    }
    // The old bytes left in `row` do no harm, since each is overwritten before a filter looks back
    // at it.
    previous.swap(row);
  }
  return true;
}

}  // namespace terminal_test
