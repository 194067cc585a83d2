// The records of Call.Dat as bytes: an 80-byte record with explicit little-endian fields, the
// entry decoded from it and encoded back, and the two header records. Pure: no file, no
// screen, no machine.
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

uint16_t RecordWord(const Record& r, int offset);
void SetRecordWord(Record& r, int offset, uint16_t value);
inline uint16_t RecordNext(const Record& r) {
  return RecordWord(r, record_field::kNext);
}
inline uint16_t RecordPrev(const Record& r) {
  return RecordWord(r, record_field::kPrev);
}
inline void SetRecordNext(Record& r, uint16_t n) {
  SetRecordWord(r, record_field::kNext, n);
}
inline void SetRecordPrev(Record& r, uint16_t n) {
  SetRecordWord(r, record_field::kPrev, n);
}

// Bytes 0-58 come from the entry's fields; bytes 59-79 are zero.
Record EncodeEntry(const DialEntry& entry);
// Takes bytes 0-58 as they are; a header record decodes too and encodes back unchanged.
DialEntry DecodeEntry(const Record& record);

// Record 0 with both links 0 (an empty directory) and the given view words.
Record LiveHeader(uint16_t top_record, uint16_t highlight_row, uint16_t highlighted_record);
// Record 1 with both links 1 (no free record).
Record DeadHeader();

// The entry put in when the directory would otherwise be empty: the maker's support board.
DialEntry PresetEntry();
// The second entry of a new directory: the demonstration host, a remote-control call. It is
// reached over a cable, so its number is only a name; with a modem it dials nothing that
// connects.
DialEntry DemoHostEntry();

// Length of a stored text field: up to the first zero byte, at most the field's width.
int FieldLength(const char* field, int width);

}  // namespace directory
