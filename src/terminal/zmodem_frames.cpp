// The Zmodem frame coder: header and subpacket encoding with their checks, ZDLE escaping, and
// the decoder's states. Pure: bytes in, bytes and events out.
#include "terminal/zmodem_frames.h"

#include "terminal/xmodem_check.h"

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

constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsFlowControl(uint8_t byte) {
  const uint8_t low = byte & 0x7F;
  return low == kXon || low == kXoff;
}

int HexValue(uint8_t c) {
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
  for (size_t i = 0; i < count; ++i) crc = kCrc32Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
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
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) n += PutEscaped(escaper, data[i], out + n);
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
    // The plain bytes of a subpacket, the bulk of a transfer, go in a run.
    if (d.state == State::kData && !d.escaped) {
      const size_t room = d.data.size() - d.data_bytes;
      size_t run = 0;
      while (run < room && i + run < count) {
        const uint8_t b = bytes[i + run];
        if (b == kZdle || IsFlowControl(b)) break;
        d.data[d.data_bytes + run] = b;
        ++run;
      }
      if (run != 0) d.cans = 0;
      d.data_bytes += run;
      i += run;
      if (i == count) break;
      if (d.data_bytes == d.data.size() && bytes[i] != kZdle && !IsFlowControl(bytes[i])) {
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
