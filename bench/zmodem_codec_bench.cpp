// Benchmark: the Zmodem frame coder alone. A few MB of random data as one ZDATA frame of
// 1024-byte subpackets (CRC-32, and CRC-16 for comparison), encoded, then decoded in pieces of
// the size the program reads the line in; with escape-all off and on. Prints the processor
// time per data byte of each (the best of a few runs), and checks that what is decoded is
// what was encoded.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "terminal/zmodem_frames.h"

namespace {

namespace z = terminal::zmodem;

constexpr size_t kDataBytes = 4 << 20;
constexpr size_t kSubpacketBytes = 1024;
constexpr size_t kPieceBytes = z::kInputBytes;
constexpr int kRuns = 7;

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The whole frame: its header, then every subpacket (ZCRCG, the last ZCRCE).
size_t EncodeFrame(const std::vector<uint8_t>& data, bool crc32, bool escape_all,
                   std::vector<uint8_t>& line) {
  z::Escaper escaper;
  escaper.escape_all = escape_all;
  size_t n = z::EncodeBinHeader(z::PositionHeader(z::kZdata, 0), crc32, escaper, line.data());
  for (size_t at = 0; at < data.size(); at += kSubpacketBytes) {
    const size_t count = std::min(kSubpacketBytes, data.size() - at);
    const uint8_t end = at + count == data.size() ? z::kZcrce : z::kZcrcg;
    n += z::EncodeSubpacket(data.data() + at, count, end, crc32, escaper, line.data() + n);
  }
  return n;
}

// The frame decoded as the program's receiver does; false if anything differs from `data`.
bool DecodeFrame(const std::vector<uint8_t>& line, size_t n, const std::vector<uint8_t>& data) {
  z::Decoder d;
  size_t at = 0, got = 0;
  bool sound = true;
  while (at < n) {
    z::Event event = z::Event::kNone;
    at += z::Decode(d, line.data() + at, std::min(kPieceBytes, n - at), event);
    if (event == z::Event::kHeader) {
      d.ExpectData();
    } else if (event == z::Event::kSubpacket) {
      sound = sound && got + d.data_bytes <= data.size() &&
              std::memcmp(d.data.data(), data.data() + got, d.data_bytes) == 0;
      got += d.data_bytes;
    } else if (event != z::Event::kNone) {
      sound = false;
    }
  }
  return sound && got == data.size();
}

struct Figures {
  double encode_ns = 1e9, decode_ns = 1e9;
  double line_per_data = 0;
  bool sound = true;
};

Figures Measure(const std::vector<uint8_t>& data, bool crc32, bool escape_all) {
  std::vector<uint8_t> line(z::kMaxBinHeaderBytes + (data.size() / kSubpacketBytes + 1) *
                                                        z::SubpacketBytesFor(kSubpacketBytes));
  Figures f;
  size_t n = 0;
  for (int run = 0; run < kRuns; ++run) {
    const double t0 = CpuSeconds();
    n = EncodeFrame(data, crc32, escape_all, line);
    const double t1 = CpuSeconds();
    f.sound = DecodeFrame(line, n, data) && f.sound;
    const double t2 = CpuSeconds();
    f.encode_ns = std::min(f.encode_ns, (t1 - t0) * 1e9 / double(data.size()));
    f.decode_ns = std::min(f.decode_ns, (t2 - t1) * 1e9 / double(data.size()));
  }
  f.line_per_data = double(n) / double(data.size());
  return f;
}

}  // namespace

int main() {
  std::vector<uint8_t> data(kDataBytes);
  std::mt19937_64 random(20240607);
  for (uint8_t& b : data) b = uint8_t(random());
  std::printf(
      "Zmodem codec: %zu MB of random data in %zu-byte subpackets, decoded in %zu-byte "
      "pieces; processor ns per data byte, best of %d\n",
      kDataBytes >> 20, kSubpacketBytes, kPieceBytes, kRuns);
  bool all_sound = true;
  struct Case {
    const char* what;
    bool crc32, escape_all;
  };
  const Case cases[] = {
      {"CRC-32", true, false},
      {"CRC-32, escape all", true, true},
      {"CRC-16", false, false},
      {"CRC-16, escape all", false, true},
  };
  for (const Case& c : cases) {
    const Figures f = Measure(data, c.crc32, c.escape_all);
    std::printf(
        "  %-20s decode %6.3f ns/byte   encode %6.3f ns/byte   (%.3f line bytes per "
        "data byte)%s\n",
        c.what, f.decode_ns, f.encode_ns, f.line_per_data,
        f.sound ? "" : "   DECODED DATA DIFFERS");
    all_sound = all_sound && f.sound;
  }
  return all_sound ? 0 : 1;
}
