// The Zmodem frame coder: the CRC-32 known answer, headers and subpackets through the encoder
// and back through the decoder in every form, what escape-all leaves on the line, and what the
// decoder makes of damage, flow control and cancels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "terminal/zmodem_frames.h"

namespace {

namespace z = terminal::zmodem;
using Bytes = std::vector<uint8_t>;

// Every event the decoder finds in `line`, fed in pieces of `piece` bytes.
struct Found {
  std::vector<z::Event> events;
  std::vector<z::Header> headers;
  std::vector<Bytes> data;
  std::vector<uint8_t> ends;
};
Found DecodeAll(z::Decoder& d, const Bytes& line, size_t piece, bool data_after_header) {
  Found f;
  size_t at = 0;
  while (at < line.size()) {
    z::Event event = z::Event::kNone;
    at += z::Decode(d, line.data() + at, std::min(piece, line.size() - at), event);
    if (event == z::Event::kNone) continue;
    f.events.push_back(event);
    if (event == z::Event::kHeader) {
      f.headers.push_back(d.header);
      if (data_after_header) d.ExpectData();
    }
    if (event == z::Event::kSubpacket) {
      f.data.emplace_back(d.data.begin(), d.data.begin() + std::ptrdiff_t(d.data_bytes));
      f.ends.push_back(d.end);
    }
  }
  return f;
}

Bytes AllBytes() {
  Bytes b;
  for (int round = 0; round < 3; ++round) {
    for (int v = 0; v < 256; ++v) b.push_back(uint8_t(v));
  }
  return b;
}

TEST(ZmodemFrames, Crc32KnownAnswer) {
  const std::string check = "123456789";
  EXPECT_EQ(z::Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
}

TEST(ZmodemFrames, HexHeaderAsOnTheLine) {
  // ZRQINIT with nothing in it, as every sender opens; and a ZRPOS, the CRC worked out by hand
  // from CRC-16/XMODEM.
  uint8_t out[z::kHexHeaderBytes];
  size_t n = z::EncodeHexHeader(z::PositionHeader(z::kZrqinit, 0), out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n),
            std::string("**\x18" "B00000000000000\r\x8a\x11"));
  n = z::EncodeHexHeader(z::PositionHeader(z::kZfin, 0), out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n).back(), '\x8a') << "no XON after ZFIN";
}

TEST(ZmodemFrames, HeadersAndSubpacketsRoundTrip) {
  struct Case {
    const char* what;
    bool hex, crc32, escape_all;
    uint8_t end;
    size_t piece;  // bytes given to the decoder at a time
  };
  const Case cases[] = {
      {"hex header, CRC-16 data (ZSINIT from sz -e)", true, false, false, z::kZcrcw, 1},
      {"hex header, data that starts with CR LF", true, false, false, z::kZcrce, 64},
      {"binary CRC-16", false, false, false, z::kZcrcg, 7},
      {"binary CRC-32", false, true, false, z::kZcrcq, 4096},
      {"binary CRC-32, escape all", false, true, true, z::kZcrcw, 3},
      {"binary CRC-16, escape all", false, false, true, z::kZcrce, 1},
  };
  for (const Case& c : cases) {
    Bytes data = AllBytes();
    if (c.piece == 64) data.insert(data.begin(), {0x0D, 0x0A});
    z::Escaper escaper;
    escaper.escape_all = c.escape_all;
    const z::Header sent = z::PositionHeader(z::kZdata, 0x18131180u);  // bytes that need escapes
    Bytes line(z::kMaxBinHeaderBytes + z::SubpacketBytesFor(data.size()) + 64);
    size_t n = 0;
    line[n++] = 0x18;  // a lone CAN and noise before the header are thrown away
    line[n++] = 'x';
    if (c.hex) {
      n += z::EncodeHexHeader(sent, line.data() + n);
    } else {
      n += z::EncodeBinHeader(sent, c.crc32, escaper, line.data() + n);
    }
    const size_t data_from = n;
    n += z::EncodeSubpacket(data.data(), data.size(), c.end, c.crc32 && !c.hex, escaper,
                            line.data() + n);
    line.resize(n);
    if (c.escape_all) {
      // What goes on the line holds no control character but the escape itself.
      for (size_t i = data_from; i < n; ++i) {
        const uint8_t b = line[i];
        EXPECT_TRUE(b == z::kZdle || (b & 0x60) != 0) << c.what << " byte " << i;
        EXPECT_TRUE(b != 0x7F && b != 0xFF) << c.what;
      }
    }
    z::Decoder d;
    const Found f = DecodeAll(d, line, c.piece, true);
    ASSERT_EQ(f.events.size(), 2u) << c.what;
    EXPECT_EQ(f.events[0], z::Event::kHeader) << c.what;
    EXPECT_EQ(f.headers[0].type, z::kZdata) << c.what;
    EXPECT_EQ(f.headers[0].Position(), 0x18131180u) << c.what;
    ASSERT_EQ(f.events[1], z::Event::kSubpacket) << c.what;
    EXPECT_EQ(f.data[0], data) << c.what;
    EXPECT_EQ(f.ends[0], c.end) << c.what;
  }
}

// One frame of two subpackets, then damage of each kind, then the same frame again whole.
TEST(ZmodemFrames, DamageFlowControlAndCancel) {
  const Bytes a(300, 'a'), b = AllBytes();
  z::Escaper escaper;
  auto frame = [&](bool crc32) {
    Bytes line(4096);
    size_t n = z::EncodeBinHeader(z::PositionHeader(z::kZdata, 5), crc32, escaper, line.data());
    n += z::EncodeSubpacket(a.data(), a.size(), z::kZcrcg, crc32, escaper, line.data() + n);
    n += z::EncodeSubpacket(b.data(), b.size(), z::kZcrce, crc32, escaper, line.data() + n);
    line.resize(n);
    return line;
  };
  using E = z::Event;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::vector<E> events;  // before the whole frame that follows
  };
  const Case cases[] = {
      {"whole", [](Bytes&) {}, {E::kHeader, E::kSubpacket, E::kSubpacket}},
      {"a data byte flipped", [](Bytes& l) { l[40] ^= 0x04; }, {E::kHeader, E::kBadData}},
      {"a header byte flipped", [](Bytes& l) { l[4] ^= 0x01; }, {E::kBadHeader}},
      {"XON and XOFF among the bytes",
       [](Bytes& l) {
         l.insert(l.begin() + 50, {0x11, 0x13, 0x91});
         l.insert(l.begin() + 5, 0x93);
       },
       {E::kHeader, E::kSubpacket, E::kSubpacket}},
      {"a bad escape", [](Bytes& l) { l.insert(l.begin() + 60, {0x18, 0x05}); }, {E::kHeader, E::kBadData}},
      {"the first end lost",
       [](Bytes& l) {
         // ZDLE 'i' of the first subpacket becomes a plain byte: its check is data now.
         for (size_t i = 20; i + 1 < l.size(); ++i) {
           if (l[i] == 0x18 && l[i + 1] == z::kZcrcg) {
             l.erase(l.begin() + std::ptrdiff_t(i), l.begin() + std::ptrdiff_t(i) + 2);
             break;
           }
         }
       },
       {E::kHeader, E::kBadData}},
      {"five CANs", [](Bytes& l) { l.insert(l.begin() + 70, 5, 0x18); }, {E::kHeader, E::kCancel}},
  };
  for (const bool crc32 : {false, true}) {
    for (const Case& c : cases) {
      Bytes line = frame(crc32);
      c.damage(line);
      const Bytes again = frame(crc32);
      line.insert(line.end(), again.begin(), again.end());
      z::Decoder d;
      const Found f = DecodeAll(d, line, 5, true);
      std::vector<E> want = c.events;
      want.insert(want.end(), {E::kHeader, E::kSubpacket, E::kSubpacket});
      EXPECT_EQ(f.events, want) << c.what << (crc32 ? " CRC-32" : " CRC-16");
      ASSERT_GE(f.data.size(), 2u) << c.what;
      EXPECT_EQ(f.data.back(), b) << c.what;
    }
  }
}

TEST(ZmodemFrames, AnOverlongSubpacketIsBad) {
  z::Decoder d;
  d.ExpectData();
  const Bytes noise(z::kMaxSubpacketBytes + 10, 'n');
  z::Event event = z::Event::kNone;
  const size_t taken = z::Decode(d, noise.data(), noise.size(), event);
  EXPECT_EQ(event, z::Event::kBadData);
  EXPECT_LE(taken, z::kMaxSubpacketBytes + 1);
  EXPECT_EQ(d.state, z::Decoder::State::kHunt);
}

}  // namespace
