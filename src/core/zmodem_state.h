// State of the Zmodem engines: the decoder's place in what the line brings, the header it last
// found, the escaping of what is sent, and the session's and the file's figures. Plain data; the
// coder and the engines are in terminal/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace terminal {

namespace zmodem {

// The five bytes of a header: its type and four bytes that are a position (ZP0 first, low
// byte) or four flags (ZF0 is the last byte).
struct Header {
  uint8_t type = 0;
  std::array<uint8_t, 4> bytes{};
  uint32_t Position() const {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
  }
  uint8_t Zf0() const { return bytes[3]; }
  uint8_t Zf1() const { return bytes[2]; }
};

// What the escaping of sent bytes needs to remember.
struct Escaper {
  bool escape_all = false;  // every control character, as the far end asked
  uint8_t last_sent = 0;    // a CR after '@' is escaped
};

// What the decoder stopped at.
enum class Event : uint8_t {
  kNone,       // the bytes ran out first
  kHeader,     // a sound header (Decoder::header)
  kBadHeader,  // a header whose check or digits were wrong
  kSubpacket,  // a sound subpacket (Decoder::data, data_bytes, end)
  kBadData,    // a subpacket whose check was wrong, that was too long, or had a bad escape
  kCancel,     // five CANs in a row: the far end gave up
};

constexpr size_t kMaxSubpacketBytes = 8192;  // ZMODEM-8K's largest; ordinary ones are 1024

// The receiving side of the coder. Between frames it hunts for a header and throws away
// whatever else comes (a lone CAN included); after a header, a caller that expects data calls
// ExpectData, and the next event is that subpacket. XON and XOFF are dropped wherever they
// come.
struct Decoder {
  enum class State : uint8_t {
    kHunt,       // looking for ZPAD
    kPad,        // ZPAD seen: another, or ZDLE
    kFormat,     // ZPAD ZDLE seen: 'A', 'B' or 'C'
    kBinHeader,  // the escaped bytes of a binary header
    kHexHeader,  // the digits of a hex header
    kData,       // the escaped bytes of a subpacket
    kDataCrc,    // its check, after ZDLE and the end byte
  };
  State state = State::kHunt;
  bool data_crc32 = false;  // the kind of check the last binary header used
  bool escaped = false;     // a ZDLE has come and the byte it changes has not
  uint8_t cans = 0;         // CANs in a row
  uint8_t got = 0;          // header or check bytes (or hex digits) so far
  bool header_crc32 = false;
  bool hex = false;
  std::array<uint8_t, 9> raw{};  // a header's bytes with its check, or a subpacket's check
  Header header;
  std::array<uint8_t, kMaxSubpacketBytes> data{};
  size_t data_bytes = 0;
  uint8_t end = 0;
  bool next_subpacket = false;  // the frame goes on: the next Decode starts a new subpacket
  // A hex header ends in CR LF, which are no part of a subpacket that follows it.
  uint8_t hex_trailer = 0;

  // The subpacket that follows the header just decoded (checked the way it was).
  void ExpectData() {
    state = State::kData;
    data_bytes = 0;
    next_subpacket = false;
    hex_trailer = hex ? 2 : 0;
    escaped = false;
    got = 0;
  }
  // Back to hunting for a header, dropping whatever was half decoded.
  void Hunt() {
    state = State::kHunt;
    next_subpacket = false;
    escaped = false;
    got = 0;
  }
};

constexpr size_t kInputBytes = 1024;
constexpr size_t kSendDataBytes = 1024;  // the data of one subpacket the sender sends
constexpr size_t kOutputBytes = 2 * kSendDataBytes + 16;
constexpr size_t kAttentionBytes = 33;  // ZSINIT's attention string: 32 bytes and a zero

}  // namespace zmodem

// One Zmodem session, receiving or sending.
struct ZmodemState {
  zmodem::Decoder decoder;
  // Bytes taken from the receive ring that the decoder has not yet seen.
  std::array<uint8_t, zmodem::kInputBytes> input{};
  uint16_t input_at = 0, input_count = 0;
  std::array<uint8_t, zmodem::kOutputBytes> output{};  // one encoded header or subpacket
  zmodem::Escaper escaper;
  bool crc32 = false;                  // the data and binary headers we send carry CRC-32
  uint16_t peer_buffer_bytes = 0;      // the receiver's buffer; 0 when it takes a stream
  std::array<uint8_t, zmodem::kAttentionBytes> attention{};
  uint32_t position = 0;      // bytes of the file written (or sent) so far
  uint64_t size_bytes = 0;    // the file's size, as announced
  uint32_t mtime = 0;         // its modification time, seconds from 1970
  bool mtime_known = false;
  std::array<uint8_t, 43> dta{};  // find-first's answer while names are tried
  uint16_t skipped = 0;           // files of the last session not taken (no usable name)
};

}  // namespace terminal
