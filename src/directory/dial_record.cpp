// The Call.Dat record codec. Every field sits at a fixed offset inside the 80 bytes; nothing
// here reads or writes past them.
#include "directory/dial_record.h"

#include <cstring>

namespace directory {

using namespace record_field;

namespace {

// Copies up to the first zero or `width` bytes and writes no terminator. The rest of the field
// keeps what it held, which is why HeaderName lays down its blanks first.
void PutText(Record& r, int offset, const char* text, int width) {
  const int length = FieldLength(text, width);
  std::memcpy(r.data() + offset, text, size_t(length));
}

// `to` is exclusive.
void Fill(Record& r, int from, int to, uint8_t value) {
  for (int i = from; i < to; ++i) r[size_t(i)] = value;
}

// The text of a header, padded with blanks over the name field.
void HeaderName(Record& r, const char* text) {
  Fill(r, kName, kName + kNameBytes, ' ');
  PutText(r, kName, text, kNameBytes);
}

// N comes from the array, so the whole field is copied, including bytes after a zero.
template <size_t N>
void CopyField(const Record& r, int offset, std::array<char, N>& field) {
  std::memcpy(field.data(), r.data() + offset, N);
}

template <size_t N>
void CopyField(const std::array<char, N>& field, Record& r, int offset) {
  std::memcpy(r.data() + offset, field.data(), N);
}

// Clearing the field first matters when it is reused: "DEMO" put over "555-0187" would otherwise
// read "DEMO0187". Text that fills the width leaves no terminator.
void CopyText(const char* text, char* field, int width) {
  std::memset(field, 0, size_t(width));
  std::memcpy(field, text, size_t(FieldLength(text, width)));
}

}  // namespace

// The width is tested before the byte is read, so a full field without a zero is not overrun.
int FieldLength(const char* field, int width) {
  int length = 0;
  while (length < width && field[length] != 0) ++length;
  return length;
}

// Low byte first: 34h 12h reads as 1234h. A word that would cross the record's end reads as 0.
uint16_t RecordWord(const Record& r, int offset) {
  if (offset < 0 || offset + 1 >= kRecordBytes) return 0;
  return uint16_t(r[size_t(offset)] | (r[size_t(offset) + 1] << 8));
}

void SetRecordWord(Record& r, int offset, uint16_t value) {
  if (offset < 0 || offset + 1 >= kRecordBytes) return;
  r[size_t(offset)] = uint8_t(value & 0xFF);
  r[size_t(offset) + 1] = uint8_t(value >> 8);
}

// Bytes outside the DialEntry fields come out zero. Code that must keep them, such as SetLink and
// WriteView, patches the record it read instead.
Record EncodeEntry(const DialEntry& e) {
  Record r{};
  SetRecordNext(r, e.next);
  SetRecordPrev(r, e.prev);
  CopyField(e.name, r, kName);
  r[kCarrier] = e.carrier;
  CopyField(e.area_code, r, kAreaCode);
  CopyField(e.number, r, kNumber);
  r[kSpeed] = e.speed;
  r[kParity] = e.parity;
  r[kDataBits] = e.data_bits;
  r[kStopBits] = e.stop_bits;
  r[kType] = e.connection_type;
  return r;
}

// Values are taken as stored, unchecked. ReadCurrent relies on the round trip with EncodeEntry to
// keep old fields after a short read.
DialEntry DecodeEntry(const Record& r) {
  DialEntry e;
  e.next = RecordNext(r);
  e.prev = RecordPrev(r);
  CopyField(r, kName, e.name);
  e.carrier = r[kCarrier];
  CopyField(r, kAreaCode, e.area_code);
  CopyField(r, kNumber, e.number);
  e.speed = r[kSpeed];
  e.parity = r[kParity];
  e.data_bits = r[kDataBits];
  e.stop_bits = r[kStopBits];
  e.connection_type = r[kType];
  return e;
}

// Both links stay 0, the live header's own number, which makes an empty list.
Record LiveHeader(uint16_t top_record, uint16_t highlight_row, uint16_t highlighted_record) {
  Record r{};
  HeaderName(r, "Live Header");
  SetRecordWord(r, kTopRecord, top_record);
  SetRecordWord(r, kHighlightRow, highlight_row);
  SetRecordWord(r, kHighlightedRecord, highlighted_record);
  Fill(r, 35, kSpeed, ' ');
  r[kType] = kTypeTerminal;
  return r;
}

// Linked to itself both ways, this is an empty ring: in a file of two records FreeListSound counts
// no free records and accepts it.
Record DeadHeader() {
  Record r{};
  SetRecordNext(r, kDeadHeader);
  SetRecordPrev(r, kDeadHeader);
  HeaderName(r, "Dead Header");
  // Covers bytes 31 to 33; neither fill touches byte 34.
  Fill(r, 31, 34, ' ');
  Fill(r, 35, kSpeed, ' ');
  r[kType] = kTypeTerminal;
  return r;
}

// The links are left to InsertEntryBefore, which sets both.
DialEntry PresetEntry() {
  DialEntry e;
  CopyText("Brindlewickson Support", e.name.data(), kNameBytes);
  CopyText("617", e.area_code.data(), kAreaCodeBytes);
  CopyText("555-0187", e.number.data(), kNumberBytes);
  e.carrier = 0;
  e.speed = kSpeedAuto;
  e.parity = 0;
  e.data_bits = 1;
  e.stop_bits = 0;
  e.connection_type = kTypeTerminal;
  return e;
}

DialEntry DemoHostEntry() {
  DialEntry e = PresetEntry();
  CopyText("KVW Demo Host", e.name.data(), kNameBytes);
  CopyText("", e.area_code.data(), kAreaCodeBytes);
  CopyText("DEMO", e.number.data(), kNumberBytes);
  e.speed = 4;  // 19200: a cable has no modem speed to follow
  e.connection_type = kTypeRemote;
  return e;
}

}  // namespace directory
