// The framing of the link as the host sees it: the blocks it sends (F6h, length word, flags
// byte with the sequence number in bits 3-5, data, CRC-16/KERMIT low byte first) and the
// reader of the blocks the remote sends in the file manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace demohost {

constexpr uint8_t kBlockIntroducer = 0xF6;
constexpr uint8_t kAckEven = 0x06, kAckOdd = 0x07, kNak = 0x15;
constexpr uint8_t kRepeatMark = 0xCD;  // the remote's byte before a repeated block
// The remote stages at most 1024 coded payload bytes; a longer length field is damage.
constexpr size_t kMaxRemotePayload = 1024;

// One block ready for the wire: sequence `seq` (0-7) in bits 3-5 of the flags byte, plus the
// coding bits `coding_flags` (bits 6 and 7; other bits are ignored).
std::vector<uint8_t> FrameBlock(uint8_t seq, uint8_t coding_flags, const uint8_t* data,
                                size_t count);

inline uint8_t AckFor(uint8_t seq) {
  return uint8_t(kAckEven + (seq & 1));
}

// Takes the remote's bytes one at a time and reports whole blocks. Bytes between blocks
// (acknowledgements, the repeat mark) are handed back as `kOutside`.
class RemoteBlockReader {
 public:
  enum class Event : uint8_t { kNone, kOutside, kBlock, kDamaged };
  Event Take(uint8_t byte);
  // After kBlock: the flags byte and the payload as sent (still coded).
  uint8_t flags() const { return flags_; }
  const std::vector<uint8_t>& payload() const { return payload_; }
  bool inside() const { return state_ != State::kOutside; }
  void Reset() { state_ = State::kOutside; }

 private:
  enum class State : uint8_t {
    kOutside,
    kLengthLow,
    kLengthHigh,
    kFlags,
    kData,
    kCrcLow,
    kCrcHigh
  };
  State state_ = State::kOutside;
  uint16_t length_ = 0;
  uint16_t crc_ = 0;
  uint16_t received_crc_ = 0;
  uint8_t flags_ = 0;
  std::vector<uint8_t> payload_;
};

}  // namespace demohost
