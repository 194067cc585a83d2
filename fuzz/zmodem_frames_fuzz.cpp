// Fuzz target: the Zmodem header and subpacket decoder. The input, cut into pieces whose
// lengths come from the input, goes through Decode, and after every header the decoder is
// told to expect data when the input says so. Each call must take at least one byte, the
// decoder's counts stay within its arrays, and every header or subpacket it finds, encoded
// again in each form, decodes to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "terminal/zmodem_frames.h"

namespace {

namespace z = terminal::zmodem;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// `line` decoded whole must give back exactly one header, and (with data) one subpacket.
void CheckRoundTrip(const z::Header& h, const uint8_t* data, size_t count, uint8_t end,
                    bool with_data, uint8_t form) {
  std::vector<uint8_t> line(z::kMaxBinHeaderBytes + z::kHexHeaderBytes +
                            z::SubpacketBytesFor(count) + 8);
  z::Escaper escaper;
  escaper.escape_all = (form & 4) != 0;
  const bool hex = (form & 3) == 0, crc32 = (form & 3) == 2;
  size_t n = hex ? z::EncodeHexHeader(h, line.data()) : z::EncodeBinHeader(h, crc32, escaper, line.data());
  if (with_data) n += z::EncodeSubpacket(data, count, end, crc32 && !hex, escaper, line.data() + n);
  z::Decoder d;
  z::Event event = z::Event::kNone;
  size_t at = 0;
  bool header_seen = false, data_seen = false;
  while (at < n) {
    at += z::Decode(d, line.data() + at, n - at, event);
    if (event == z::Event::kHeader) {
      Check(!header_seen && d.header.type == h.type && d.header.bytes == h.bytes, "header back");
      header_seen = true;
      if (with_data) d.ExpectData();
    } else if (event == z::Event::kSubpacket) {
      Check(with_data && !data_seen && d.data_bytes == count && d.end == end, "subpacket back");
      for (size_t i = 0; i < count; ++i) Check(d.data[i] == data[i], "subpacket bytes back");
      data_seen = true;
    } else {
      Check(event == z::Event::kNone, "no other event from a sound frame");
    }
  }
  Check(header_seen && data_seen == with_data, "the frame found whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 40000) return 0;
  const uint8_t control = data[0];
  z::Decoder d;
  size_t at = 1;
  size_t piece_from = 1;
  while (at < size) {
    const size_t piece = 1 + data[piece_from++ % size] % 64;
    const size_t count = std::min(piece, size - at);
    z::Event event = z::Event::kNone;
    const size_t taken = z::Decode(d, data + at, count, event);
    Check(taken >= 1 && taken <= count, "each call takes a byte and no more than it is given");
    Check(d.data_bytes <= d.data.size(), "subpacket within its array");
    Check(d.got <= d.raw.size() * 2, "header and check counts within their array");
    at += taken;
    if (event == z::Event::kHeader) {
      const bool expect_data = ((control >> (at % 8)) & 1) != 0;
      CheckRoundTrip(d.header, nullptr, 0, z::kZcrce, false, uint8_t(at));
      if (expect_data) d.ExpectData();
    } else if (event == z::Event::kSubpacket) {
      Check(d.end >= z::kZcrce && d.end <= z::kZcrcw, "a subpacket ends with one of the four");
      CheckRoundTrip(z::PositionHeader(z::kZdata, uint32_t(at)), d.data.data(),
                     std::min(d.data_bytes, size_t(2048)), d.end, true, uint8_t(control + at));
    }
  }
  return 0;
}
