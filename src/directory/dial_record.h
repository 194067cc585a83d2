// The records of Call.Dat as bytes: an 80-byte record with explicit little-endian fields, the
// entry decoded from it and encoded back, and the two header records. Pure: no file, no
// screen, no machine.
#pragma once

#include <array>
#include <cstdint>

#include "core/dial_entry.h"

namespace directory {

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
// reached over a cable, so its number is only a name, DEMO; with a real modem it dials nothing
// that connects, and through the built-in modem it reaches the demo host on TCP by the line
// for DEMO in the shipped phone book (Modem.Pbk).
DialEntry DemoHostEntry();

// Length of a stored text field: up to the first zero byte, at most the field's width.
int FieldLength(const char* field, int width);

}  // namespace directory
