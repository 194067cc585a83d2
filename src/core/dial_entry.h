// A dialing-directory entry and the 80-byte record of Call.Dat that holds it: the layout and
// the decoded entry, as plain records. The codec and the file live in directory/.
#pragma once

#include <array>
#include <cstdint>

namespace directory {

constexpr int kRecordBytes = 80;
using Record = std::array<uint8_t, kRecordBytes>;

constexpr uint16_t kLiveHeader = 0;  // anchors the entries in use
constexpr uint16_t kDeadHeader = 1;  // anchors the free records

constexpr int kNameBytes = 25;
constexpr int kAreaCodeBytes = 4;  // three characters and the terminator
constexpr int kNumberBytes = 20;

// Field offsets of a record.
namespace record_field {
constexpr int kNext = 0, kPrev = 2, kName = 4, kCarrier = 29, kAreaCode = 30, kNumber = 34,
              kSpeed = 54, kParity = 55, kDataBits = 56, kStopBits = 57, kType = 58, kZeroTail = 59;
// The view words of the "Live Header".
constexpr int kTopRecord = 29, kHighlightRow = 31, kHighlightedRecord = 33;
}  // namespace record_field

constexpr uint8_t kSpeedAuto = 5;
constexpr uint8_t kTypeTerminal = 'T';
constexpr uint8_t kTypeRemote = 'R';

// One dialing-directory entry. The text fields hold the stored bytes as they are: a name of
// 25 characters or a number of 20 has no terminator.
struct DialEntry {
  uint16_t next = 0;
  uint16_t prev = 0;
  std::array<char, kNameBytes> name{};
  uint8_t carrier = 0;  // 0 "NONE", 1-3 the carriers of the settings
  std::array<char, kAreaCodeBytes> area_code{};
  std::array<char, kNumberBytes> number{};
  uint8_t speed = kSpeedAuto;  // 0 300, 1 1200, 2 2400, 3 9600, 4 19200, 5 AUTO
  uint8_t parity = 0;          // 0 None, 1 Even, 2 Odd, 3 Mark, 4 Space
  uint8_t data_bits = 1;       // 0 seven, 1 eight
  uint8_t stop_bits = 0;       // 0 one, 1 two
  uint8_t connection_type = kTypeTerminal;
};

}  // namespace directory
