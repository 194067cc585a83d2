// One request to the host and its reply, as every file-manager command makes them, and the
// fields of the replies read with their bounds checked.
#pragma once

#include <cstdint>

#include "core/file_manager_state.h"
#include "filemgr/file_link.h"

namespace core {
struct Program;
}

namespace filemgr {

constexpr int kHostEntryBytes = 23;
constexpr uint8_t kNoMoreFiles = 0x12;

// Sends `request` and receives its reply into `buffer` (`capacity` bytes in all). False when
// the reply does not come; RequestTaken says whether the request itself reached the host. An
// Esc that ended a wait is taken and counts as a cancel (FmCancel): the command stops, but may
// still send what ends its work; a second Esc sets ReplyLost instead, and nothing more is sent
// for the command. A request the host never took, a lost line, a reply that does not begin
// within its countdown or a failed block set ReplyLost and print "(HOST) Not responding". A
// reply given up while the line stays up is taken (or, cut off, asked for again) before the
// next request goes out.
bool AskHost(core::Program& p, const FileRequest& request, uint8_t* buffer, uint16_t capacity);
template <size_t N>
bool AskHost(core::Program& p, const FileRequest& request, std::array<uint8_t, N>& buffer) {
  return AskHost(p, request, buffer.data(), uint16_t(N));
}
// As AskHost, for a write of an upload: its block goes by SendWrite, so that it may be cut on
// the way; `write` is then left as the host took it (WriteCount).
bool AskHostWrite(core::Program& p, FileRequest& write, WriteSize& size, uint8_t* buffer,
                  uint16_t capacity);
template <size_t N>
bool AskHostWrite(core::Program& p, FileRequest& write, WriteSize& size,
                  std::array<uint8_t, N>& buffer) {
  return AskHostWrite(p, write, size, buffer.data(), uint16_t(N));
}

// The decoded byte count of a reply (never more than the buffer holds after its count word).
uint16_t ReplyBytes(const uint8_t* buffer, uint16_t capacity);
template <size_t N>
uint16_t ReplyBytes(const std::array<uint8_t, N>& buffer) {
  return ReplyBytes(buffer.data(), uint16_t(N));
}
// Byte 0 of the reply (its status); 0xFF for a reply without bytes.
uint8_t ReplyStatus(const uint8_t* buffer, uint16_t capacity);
template <size_t N>
uint8_t ReplyStatus(const std::array<uint8_t, N>& buffer) {
  return ReplyStatus(buffer.data(), uint16_t(N));
}

// The directory entry at decoded offset `offset` of a find reply: false when the reply does
// not hold all 23 bytes of it. `status` gets the entry's own status byte.
bool HostEntryAt(const uint8_t* buffer, uint16_t capacity, uint16_t offset, uint8_t& status,
                 FoundEntry& entry);

// The FmClose that carries the clock (current minute and hundredths).
FileRequest MakeClockClose(core::Program& p);

}  // namespace filemgr
