/*
 * Builds an outgoing block in one call and takes an arriving one apart a byte at a time, with Take
 * keeping its state, running CRC and payload between calls. Both directions compute the CRC from
 * the length word through the last data byte, leaving out the introducer. The payload of a
 * finished block must be read before the next introducer clears it.
 */
#include "host/host_frames.h"

#include "link/crc16.h"

namespace demohost {

std::vector<uint8_t> FrameBlock(uint8_t seq, uint8_t coding_flags, const uint8_t* data,
                                size_t count) {
  std::vector<uint8_t> block;
  block.reserve(count + 6);
  // The length counts the flags byte too: 300 data bytes give 301 (012Dh), sent as 2Dh, 01h.
  const size_t length = count + 1;
  block.push_back(kBlockIntroducer);
  block.push_back(uint8_t(length & 0xFF));
  block.push_back(uint8_t(length >> 8));
  block.push_back(uint8_t(((seq & 7) << 3) | (coding_flags & 0xC0)));
  block.insert(block.end(), data, data + count);
  const uint16_t crc = hostlink::Crc16Kermit(block.data() + 1, block.size() - 1);
  block.push_back(uint8_t(crc & 0xFF));
  block.push_back(uint8_t(crc >> 8));
  return block;
}

RemoteBlockReader::Event RemoteBlockReader::Take(uint8_t byte) {
  switch (state_) {
    case State::kOutside:
      if (byte != kBlockIntroducer) return Event::kOutside;
      state_ = State::kLengthLow;
      crc_ = 0;
      payload_.clear();
      return Event::kNone;
    case State::kLengthLow:
      length_ = byte;
      crc_ = hostlink::CrcUpdate(crc_, byte);
      state_ = State::kLengthHigh;
      return Event::kNone;
    case State::kLengthHigh:
      length_ = uint16_t(length_ | (byte << 8));
      crc_ = hostlink::CrcUpdate(crc_, byte);
      // Zero would leave no room for the flags byte. After a refusal the following bytes count as
      // outside until the next F6h.
      if (length_ == 0 || length_ > kMaxRemotePayload + 1) {
        state_ = State::kOutside;
        return Event::kDamaged;
      }
      state_ = State::kFlags;
      return Event::kNone;
    case State::kFlags:
      flags_ = byte;
      crc_ = hostlink::CrcUpdate(crc_, byte);
      // A length of 1 is a block without payload, so its CRC comes next.
      state_ = length_ > 1 ? State::kData : State::kCrcLow;
      return Event::kNone;
    case State::kData:
      payload_.push_back(byte);
      crc_ = hostlink::CrcUpdate(crc_, byte);
      if (payload_.size() + 1 == length_) state_ = State::kCrcLow;
      return Event::kNone;
    case State::kCrcLow:
      received_crc_ = byte;
      state_ = State::kCrcHigh;
      return Event::kNone;
    case State::kCrcHigh:
      received_crc_ = uint16_t(received_crc_ | (byte << 8));
      state_ = State::kOutside;
      return received_crc_ == crc_ ? Event::kBlock : Event::kDamaged;
  }
  return Event::kNone;
}

}  // namespace demohost
