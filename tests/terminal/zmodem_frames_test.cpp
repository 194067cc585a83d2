// The Zmodem frame coder: the CRC-32 known answer, headers and subpackets through the encoder
// and back through the decoder in every form, what escape-all leaves on the line, and what the
// decoder makes of damage, flow control and cancels. The coder takes its bytes in blocks where
// it can: the CRC-32 and the encoder are held to plain byte-at-a-time forms, and the decoder
// given large pieces to itself given one byte at a time, over damaged random streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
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

// --- The block forms against byte-at-a-time ones ---

uint32_t BitwiseCrc32(const uint8_t* bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

uint16_t BitwiseCrc16(const Bytes& bytes) {
  uint16_t crc = 0;
  for (const uint8_t b : bytes) {
    crc = uint16_t(crc ^ (b << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
  }
  return crc;
}

// Random bytes, half of them drawn from the ones the coder treats apart: ZDLE, XON and XOFF
// with and without parity, DLE, CR after '@', the rubouts, the end bytes and escapes.
Bytes AwkwardBytes(std::mt19937& random, size_t count) {
  static const uint8_t awkward[] = {0x18, 0x98, 0x11, 0x13, 0x91, 0x93, 0x12, 0x10, 0x90,
                                    0x0D, 0x8D, '@',  0xC0, 0x7F, 0xFF, 'l',  'm',  'h',
                                    'i',  'j',  'k',  0x58, 0x51, 0x00, 0x20, 0x60, 0xE0};
  Bytes b(count);
  for (uint8_t& v : b) {
    const uint32_t r = random();
    v = (r & 1) != 0 ? uint8_t(r >> 8) : awkward[(r >> 8) % sizeof awkward];
  }
  return b;
}

// The subpacket as PutEscaped gives it byte after byte, with the checks worked out bit by bit.
Bytes ReferenceSubpacket(const Bytes& data, uint8_t end, bool crc32, z::Escaper& escaper) {
  Bytes line;
  uint8_t two[2];
  auto put = [&](uint8_t b) {
    const size_t n = z::PutEscaped(escaper, b, two);
    line.insert(line.end(), two, two + n);
  };
  for (const uint8_t b : data) put(b);
  line.push_back(z::kZdle);
  line.push_back(end);
  escaper.last_sent = end;
  Bytes checked = data;
  checked.push_back(end);
  if (crc32) {
    const uint32_t crc = BitwiseCrc32(checked.data(), checked.size());
    for (int i = 0; i < 4; ++i) put(uint8_t(crc >> (8 * i)));
  } else {
    const uint16_t crc = BitwiseCrc16(checked);
    put(uint8_t(crc >> 8));
    put(uint8_t(crc & 0xFF));
  }
  return line;
}

TEST(ZmodemFrames, Crc32OfAnyLengthAndStartAsBitByBit) {
  std::mt19937 random(7);
  const Bytes data = AwkwardBytes(random, 4096);
  for (int round = 0; round < 300; ++round) {
    const size_t from = random() % 64, count = random() % (round < 200 ? 80 : 4000);
    const uint8_t* bytes = data.data() + from;
    ASSERT_EQ(z::Crc32(bytes, count), BitwiseCrc32(bytes, count)) << from << " " << count;
    // In two parts, cut anywhere.
    const size_t cut = count == 0 ? 0 : random() % count;
    const uint32_t crc = z::Crc32Update(z::Crc32Update(0xFFFFFFFFu, bytes, cut), bytes + cut,
                                        count - cut);
    ASSERT_EQ(~crc, BitwiseCrc32(bytes, count)) << from << " " << count << " cut " << cut;
  }
}

TEST(ZmodemFrames, SubpacketsAsByteAfterByte) {
  std::mt19937 random(11);
  for (const bool escape_all : {false, true}) {
    for (const bool crc32 : {false, true}) {
      for (int round = 0; round < 200; ++round) {
        // Lengths around the blocks' sixteen, and whole subpackets.
        const size_t count = round < 100 ? size_t(round) : random() % 1100;
        const Bytes data = AwkwardBytes(random, count);
        const uint8_t end = uint8_t(z::kZcrce + random() % 4);
        z::Escaper fast, slow;
        fast.escape_all = slow.escape_all = escape_all;
        fast.last_sent = slow.last_sent = (random() & 1) != 0 ? '@' : 0xC0;  // CR first
        Bytes line(z::SubpacketBytesFor(count));
        line.resize(z::EncodeSubpacket(data.data(), count, end, crc32, fast, line.data()));
        const Bytes want = ReferenceSubpacket(data, end, crc32, slow);
        ASSERT_EQ(line, want) << "escape all " << escape_all << " CRC-32 " << crc32 << " count "
                              << count;
        ASSERT_EQ(fast.last_sent, slow.last_sent);
      }
    }
  }
}

// Everything the decoder says, and where: each event with the bytes taken up to it and what
// came with it, and the decoder's state at the end.
struct Trace {
  std::vector<size_t> at;
  std::vector<z::Event> events;
  std::vector<Bytes> found;  // a header's five bytes, or a subpacket's data and end
  std::vector<uint8_t> states;
  bool operator==(const Trace&) const = default;
};

Trace TraceDecode(const Bytes& line, std::mt19937* pieces) {
  z::Decoder d;
  Trace t;
  size_t at = 0;
  while (at < line.size()) {
    const size_t most = pieces == nullptr ? 1 : 1 + (*pieces)() % ((*pieces)() % 2 ? 40 : 3000);
    z::Event event = z::Event::kNone;
    const size_t taken = z::Decode(d, line.data() + at, std::min(most, line.size() - at), event);
    // A call takes a byte, but for one that finds the subpacket already full.
    EXPECT_TRUE(taken >= 1 || event == z::Event::kBadData);
    at += taken;
    if (event == z::Event::kNone) continue;
    t.at.push_back(at);
    t.events.push_back(event);
    if (event == z::Event::kHeader) {
      t.found.push_back({d.header.type, d.header.bytes[0], d.header.bytes[1], d.header.bytes[2],
                         d.header.bytes[3]});
      // Data after the headers that have it, as the engines expect it.
      if (d.header.type == z::kZdata || d.header.type == z::kZfile) d.ExpectData();
    } else if (event == z::Event::kSubpacket) {
      Bytes data(d.data.begin(), d.data.begin() + std::ptrdiff_t(d.data_bytes));
      data.push_back(d.end);
      t.found.push_back(data);
    }
    t.states.push_back(uint8_t(d.state));
  }
  t.states.push_back(uint8_t(d.state));
  t.states.push_back(uint8_t(d.data_bytes & 0xFF));
  t.states.push_back(uint8_t(d.escaped));
  t.states.push_back(d.cans);
  return t;
}

// Frames of random awkward data in every form, damaged in every way the line damages them.
Bytes DamagedStream(std::mt19937& random, bool escape_all) {
  Bytes line;
  z::Escaper escaper;
  escaper.escape_all = escape_all;
  for (int frame = 0; frame < 40; ++frame) {
    const size_t form = random() % 3;
    Bytes piece(z::kHexHeaderBytes + z::kMaxBinHeaderBytes);
    const z::Header h = z::PositionHeader(z::kZdata, uint32_t(random()));
    piece.resize(form == 0 ? z::EncodeHexHeader(h, piece.data())
                           : z::EncodeBinHeader(h, form == 2, escaper, piece.data()));
    const size_t subpackets = 1 + random() % 4;
    for (size_t k = 0; k < subpackets; ++k) {
      // Now and then one that just fits the decoder or just does not.
      const size_t count = random() % 8 == 0 ? z::kMaxSubpacketBytes - 20 + random() % 40
                                             : random() % 1500;
      const Bytes data = AwkwardBytes(random, count);
      const uint8_t end =
          k + 1 == subpackets ? uint8_t(z::kZcrce) : uint8_t(z::kZcrcg + random() % 2);
      const size_t from = piece.size();
      piece.resize(from + z::SubpacketBytesFor(count));
      piece.resize(from + z::EncodeSubpacket(data.data(), count, end, form == 2, escaper,
                                             piece.data() + from));
    }
    for (int hurt = int(random() % 4); hurt > 0; --hurt) {
      const size_t where = random() % piece.size();
      switch (random() % 6) {
        case 0:
          piece[where] ^= uint8_t(1 << (random() % 8));
          break;
        case 1:
          piece.erase(piece.begin() + std::ptrdiff_t(where));
          break;
        case 2: {
          static const uint8_t flow[] = {0x11, 0x13, 0x91, 0x93};
          piece.insert(piece.begin() + std::ptrdiff_t(where), flow[random() % 4]);
          break;
        }
        case 3:  // CANs, up to a cancel
          piece.insert(piece.begin() + std::ptrdiff_t(where), 1 + random() % 5, z::kCan);
          break;
        case 4:  // ZDLE and anything
          piece.insert(piece.begin() + std::ptrdiff_t(where), {z::kZdle, uint8_t(random())});
          break;
        default:  // four CANs and one more ZDLE escape
          piece.insert(piece.begin() + std::ptrdiff_t(where), {0x18, 0x18, 0x18, 0x18});
          break;
      }
    }
    line.insert(line.end(), piece.begin(), piece.end());
  }
  return line;
}

// CANs while hunting count on after the data is expected: a ZDLE then is the fifth.
TEST(ZmodemFrames, CansBeforeTheDataCountTowardsACancel) {
  Bytes line(4, z::kCan);
  const Bytes data = AllBytes();
  line.resize(4 + z::SubpacketBytesFor(data.size()));
  z::Escaper escaper;
  z::EncodeSubpacket(data.data(), data.size(), z::kZcrcw, false, escaper, line.data() + 4);
  line[4] = z::kZdle;
  line[5] = 'X';
  for (const size_t piece : {size_t(1), line.size()}) {
    z::Decoder d;
    z::Event event = z::Event::kNone;
    ASSERT_EQ(z::Decode(d, line.data(), 4, event), 4u);
    d.ExpectData();
    size_t at = 4;
    while (at < line.size() && event == z::Event::kNone) {
      at += z::Decode(d, line.data() + at, std::min(piece, line.size() - at), event);
    }
    EXPECT_EQ(event, z::Event::kCancel) << piece;
    EXPECT_EQ(at, 5u) << piece;
  }
}

TEST(ZmodemFrames, DecodeInAnyPiecesAsByteAfterByte) {
  for (const bool escape_all : {false, true}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      std::mt19937 random(seed);
      const Bytes line = DamagedStream(random, escape_all);
      const Trace want = TraceDecode(line, nullptr);
      std::mt19937 pieces(seed * 31);
      const Trace got = TraceDecode(line, &pieces);
      EXPECT_TRUE(got == want) << "seed " << seed << " escape all " << escape_all << ": "
                               << got.events.size() << " events against " << want.events.size();
      // The streams hold sound subpackets of every kind, and damage.
      EXPECT_GT(std::count(want.events.begin(), want.events.end(), z::Event::kSubpacket), 20);
      EXPECT_GT(std::count(want.events.begin(), want.events.end(), z::Event::kBadData), 2);
    }
  }
}

}  // namespace
