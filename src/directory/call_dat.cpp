// Call.Dat through DOS: records at n * 80, the two lists, their repair at opening and their
// surgery. Every link read from the file is checked against the file's length before it is
// used, and every walk is bounded by the number of records.
#include "directory/call_dat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace directory {

namespace {

constexpr uint8_t kReadWrite = 2;
constexpr uint8_t kSeekStart = 0, kSeekEnd = 2;
constexpr uint16_t kMostRecords = 0xFFFF;  // record numbers are words
constexpr int kPathBytes = 68;             // "X:\" + 64 characters + NUL

// A link of the list in use: the live header or an entry inside the file. Anything else
// cannot be followed and ends the list.
uint16_t InUseLink(uint16_t n, uint16_t count) {
  return (n == kLiveHeader || (n >= 2 && n < count)) ? n : kLiveHeader;
}

// A link of the free list: the dead header or a record inside the file.
uint16_t FreeLink(uint16_t n, uint16_t count) {
  return (n == kDeadHeader || (n >= 2 && n < count)) ? n : kDeadHeader;
}

// Visits the entries in use in list order until `visit` returns true. A step is taken only to
// a record inside the file whose prev names the record the step came from, so the walk never
// meets a record twice; it is bounded by the record count all the same.
template <typename Visit>
void Walk(pc::Machine& m, DirectoryFile& f, Visit visit) {
  const uint16_t count = RecordCount(m, f);
  Record r{};
  if (ReadRecord(m, f, kLiveHeader, r) != kRecordBytes) return;
  uint16_t from = kLiveHeader;
  uint16_t to = RecordNext(r);
  for (uint16_t steps = 0; steps < count; ++steps) {
    if (to < 2 || to >= count) return;
    if (ReadRecord(m, f, to, r) != kRecordBytes || RecordPrev(r) != from) return;
    if (visit(to, r)) return;
    from = to;
    to = RecordNext(r);
  }
}

// Moves the current entry one step along its links; on the end of the list the live header
// becomes the current record.
bool Step(pc::Machine& m, DirectoryFile& f, bool forward) {
  const uint16_t from = f.current_record;
  const uint16_t to = forward ? f.current.next : f.current.prev;
  const uint16_t count = RecordCount(m, f);
  if (to >= 2 && to < count) {
    Record r{};
    if (ReadRecord(m, f, to, r) == kRecordBytes &&
        (forward ? RecordPrev(r) : RecordNext(r)) == from) {
      f.current = DecodeEntry(r);
      f.current_record = to;
      return true;
    }
  }
  ReadCurrent(m, f, kLiveHeader);
  return false;
}

// Records met by the repair, one bit each: every record number fits.
class RecordSet {
 public:
  bool Has(uint16_t n) const { return ((bits_[n >> 3] >> (n & 7)) & 1) != 0; }
  void Add(uint16_t n) { bits_[n >> 3] = uint8_t(bits_[n >> 3] | (1 << (n & 7))); }

 private:
  std::array<uint8_t, (uint32_t(kMostRecords) + 1) / 8> bits_{};
};

// One link of record n set to `value` and the record written back, only when it changes; the
// other bytes go back as they were read.
void SetLink(pc::Machine& m, DirectoryFile& f, uint16_t n, int offset, uint16_t value) {
  Record r{};
  if (ReadRecord(m, f, n, r) != kRecordBytes || RecordWord(r, offset) == value) return;
  SetRecordWord(r, offset, value);
  WriteRecord(m, f, n, r);
}

// The list in use made sound; returns how many entries it holds, each of them put in
// `in_use`. The entries are those met following next from the live header while the link is
// inside the file and names a record not met before; their prev links are put right. When next
// runs out before it comes back to the header (past the end, into the dead header, round a
// cycle), the entries reached back from the header's prev, each taken while its next names the
// entry taken before it, are joined on after them: one broken link in the middle loses nothing.
uint16_t RepairInUse(pc::Machine& m, DirectoryFile& f, uint16_t count, RecordSet& in_use) {
  Record r{};
  (void)ReadRecord(m, f, kLiveHeader, r);
  const uint16_t header_prev = RecordPrev(r);
  uint16_t entries = 0;
  uint16_t last = kLiveHeader;
  uint16_t to = RecordNext(r);
  while (to >= 2 && to < count && !in_use.Has(to)) {
    in_use.Add(to);
    ++entries;
    SetLink(m, f, to, record_field::kPrev, last);
    (void)ReadRecord(m, f, to, r);
    last = to;
    to = RecordNext(r);
  }
  uint16_t tail = last;
  if (to != kLiveHeader) {
    uint16_t after = kLiveHeader;  // the entry taken before, going backwards
    uint16_t back = header_prev;
    while (back >= 2 && back < count && !in_use.Has(back)) {
      (void)ReadRecord(m, f, back, r);
      if (RecordNext(r) != after) break;
      in_use.Add(back);
      ++entries;
      after = back;
      back = RecordPrev(r);
    }
    SetLink(m, f, last, record_field::kNext, after);
    if (after != kLiveHeader) {
      SetLink(m, f, after, record_field::kPrev, last);
      tail = header_prev;
    }
  }
  SetLink(m, f, kLiveHeader, record_field::kPrev, tail);
  return entries;
}

// True when the free list is a ring from the dead header through records inside the file and
// not in use, each prev naming the one before, that holds every record the list in use does
// not. A step only to a record that points back cannot meet a record twice.
bool FreeListSound(pc::Machine& m, DirectoryFile& f, uint16_t count, const RecordSet& in_use,
                   uint16_t entries) {
  Record r{};
  if (ReadRecord(m, f, kDeadHeader, r) != kRecordBytes) return false;
  const uint16_t header_prev = RecordPrev(r);
  uint32_t free_records = 0;
  uint16_t from = kDeadHeader;
  for (uint16_t to = RecordNext(r); to != kDeadHeader; to = RecordNext(r)) {
    if (to < 2 || to >= count || in_use.Has(to)) return false;
    if (ReadRecord(m, f, to, r) != kRecordBytes || RecordPrev(r) != from) return false;
    if (++free_records > count) return false;
    from = to;
  }
  return header_prev == from && entries + free_records == uint32_t(count) - 2;
}

// Puts the two lists right when the file is opened, so that no later surgery works on links
// that cannot be trusted: the list in use keeps every entry that can be reached, and a free
// list that is not sound is made again of every other record, in record order. A sound file is
// not written; a damaged one gets only its links changed.
void RepairLinks(pc::Machine& m, DirectoryFile& f) {
  const uint16_t count = RecordCount(m, f);
  RecordSet in_use;
  const uint16_t entries = RepairInUse(m, f, count, in_use);
  if (FreeListSound(m, f, count, in_use, entries)) return;
  uint16_t last = kDeadHeader;
  for (uint32_t n = 2; n < count; ++n) {
    if (in_use.Has(uint16_t(n))) continue;
    SetLink(m, f, last, record_field::kNext, uint16_t(n));
    SetLink(m, f, uint16_t(n), record_field::kPrev, last);
    last = uint16_t(n);
  }
  SetLink(m, f, last, record_field::kNext, kDeadHeader);
  SetLink(m, f, kDeadHeader, record_field::kPrev, last);
}

// "X:\" and the current directory of drive `drive` (0 = A).
void DriveDirectory(pc::Machine& m, uint8_t drive, char (&path)[kPathBytes]) {
  path[0] = char('A' + drive);
  path[1] = ':';
  path[2] = '\\';
  path[3] = '\0';
  if (pc::DosGetCurrentDirectory(m, uint8_t(drive + 1), path + 3) != 0) path[3] = '\0';
}

// Opens or creates the file in `start_dir`. The drive and directory that were current, and
// the directory of the start drive, are put back on every path.
bool OpenFile(pc::Machine& m, DirectoryFile& f, const char* start_dir) {
  const uint8_t saved_drive = pc::DosGetDrive(m);
  char saved_current[kPathBytes];
  DriveDirectory(m, saved_drive, saved_current);
  const uint8_t letter = uint8_t(start_dir[0] & ~0x20);
  const bool move = letter >= 'A' && letter <= 'Z' && start_dir[1] == ':';
  char saved_start[kPathBytes];
  if (move) {
    DriveDirectory(m, uint8_t(letter - 'A'), saved_start);
    (void)pc::DosSelectDrive(m, uint8_t(letter - 'A'));
    (void)pc::DosChangeDirectory(m, start_dir);
  }
  uint16_t handle = 0;
  bool opened = pc::DosOpen(m, kDirectoryFileName, kReadWrite, handle) == 0;
  if (!opened) opened = pc::DosCreate(m, kDirectoryFileName, 0, handle) == 0;
  if (move) (void)pc::DosChangeDirectory(m, saved_start);
  (void)pc::DosChangeDirectory(m, saved_current);
  (void)pc::DosSelectDrive(m, saved_drive);
  if (!opened) return false;
  f.handle = handle;
  f.open = 1;
  return true;
}

}  // namespace

uint16_t RecordCount(pc::Machine& m, DirectoryFile& f) {
  if (f.open == 0) return 0;
  uint32_t length_bytes = 0;
  if (pc::DosSeek(m, f.handle, kSeekEnd, 0, length_bytes) != 0) return 0;
  return uint16_t(std::min<uint32_t>(length_bytes / kRecordBytes, kMostRecords));
}

uint16_t ReadRecord(pc::Machine& m, DirectoryFile& f, uint16_t n, Record& record) {
  if (f.open == 0) return 0;
  uint32_t position = 0;
  if (pc::DosSeek(m, f.handle, kSeekStart, int32_t(n) * kRecordBytes, position) != 0) return 0;
  Record bytes{};
  uint16_t done = 0;
  if (pc::DosRead(m, f.handle, bytes.data(), kRecordBytes, done) != 0) return 0;
  done = std::min<uint16_t>(done, kRecordBytes);
  std::memcpy(record.data(), bytes.data(), done);
  if (done == kRecordBytes && n == kLiveHeader) f.live_header = record;
  if (done == kRecordBytes && n == kDeadHeader) f.dead_header = record;
  return done;
}

void WriteRecord(pc::Machine& m, DirectoryFile& f, uint16_t n, const Record& record) {
  if (f.open == 0) return;
  uint32_t position = 0;
  if (pc::DosSeek(m, f.handle, kSeekStart, int32_t(n) * kRecordBytes, position) != 0) return;
  uint16_t done = 0;
  (void)pc::DosWrite(m, f.handle, record.data(), kRecordBytes, done);
  if (n == kLiveHeader) f.live_header = record;
  if (n == kDeadHeader) f.dead_header = record;
}

bool OpenDirectory(pc::Machine& m, DirectoryFile& f, const char* start_dir) {
  f = DirectoryFile{};
  if (!OpenFile(m, f, start_dir)) return false;
  // A file without its two headers (new, or too short to hold them) is made afresh.
  const bool new_file = RecordCount(m, f) < 2;
  if (new_file) {
    WriteRecord(m, f, kLiveHeader, LiveHeader(2, 0, 2));
    WriteRecord(m, f, kDeadHeader, DeadHeader());
  }
  RepairLinks(m, f);
  (void)ReadRecord(m, f, kLiveHeader, f.live_header);
  (void)ReadRecord(m, f, kDeadHeader, f.dead_header);
  if (!FirstEntry(m, f)) {
    // Nothing can be followed from the header: the list starts again empty, so that the
    // preset entry becomes its one entry.
    Record header = f.live_header;
    SetRecordNext(header, kLiveHeader);
    SetRecordPrev(header, kLiveHeader);
    WriteRecord(m, f, kLiveHeader, header);
    ReadCurrent(m, f, kLiveHeader);
    if (!AddPresetEntry(m, f) || !FirstEntry(m, f)) {
      CloseDirectory(m, f);
      return false;
    }
    // A new directory also lists the demonstration host, after the support board. An
    // emptied one gets only the support board back: the user took the demo host out.
    if (new_file) {
      ReadCurrent(m, f, kLiveHeader);
      f.edit = DemoHostEntry();
      (void)InsertEntryBefore(m, f);
      (void)FirstEntry(m, f);  // the support board: it is there whether or not this fitted
    }
  }
  return true;
}

void CloseDirectory(pc::Machine& m, DirectoryFile& f) {
  if (f.open != 0) (void)pc::DosClose(m, f.handle);
  f.open = 0;
}

void ReadCurrent(pc::Machine& m, DirectoryFile& f, uint16_t n) {
  Record r = EncodeEntry(f.current);
  (void)ReadRecord(m, f, n, r);
  f.current = DecodeEntry(r);
  f.current_record = n;
}

bool FirstEntry(pc::Machine& m, DirectoryFile& f) {
  ReadCurrent(m, f, kLiveHeader);
  return Step(m, f, true);
}

bool NextEntry(pc::Machine& m, DirectoryFile& f) {
  return Step(m, f, true);
}

bool PrevEntry(pc::Machine& m, DirectoryFile& f) {
  return Step(m, f, false);
}

int ListEntries(pc::Machine& m, DirectoryFile& f, uint16_t* records, int capacity) {
  int stored = 0;
  Walk(m, f, [&](uint16_t n, const Record&) {
    if (stored >= capacity) return true;
    records[stored++] = n;
    return false;
  });
  return stored;
}

int EntryPosition(pc::Machine& m, DirectoryFile& f, uint16_t record) {
  int position = 0;
  int found = -1;
  Walk(m, f, [&](uint16_t n, const Record&) {
    if (n == record) found = position;
    ++position;
    return found >= 0;
  });
  return found;
}

uint16_t FindEntryByName(pc::Machine& m, DirectoryFile& f, const char* name) {
  int length = int(std::strlen(name));
  while (length > 0 && name[length - 1] == ' ') --length;
  uint16_t found = 0;
  Walk(m, f, [&](uint16_t n, const Record& r) {
    const char* stored = reinterpret_cast<const char*>(r.data() + record_field::kName);
    int stored_length = FieldLength(stored, kNameBytes);
    while (stored_length > 0 && stored[stored_length - 1] == ' ') --stored_length;
    if (stored_length != length) return false;
    for (int i = 0; i < length; ++i) {
      const char a = stored[i] >= 'a' && stored[i] <= 'z' ? char(stored[i] - 0x20) : stored[i];
      const char b = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 0x20) : name[i];
      if (a != b) return false;
    }
    found = n;
    return true;
  });
  return found;
}

// Makes `prev` and `next` neighbours in their list. Each record is read afresh before it is
// changed, so the two may be the same record (a list that becomes empty).
void Join(pc::Machine& m, DirectoryFile& f, uint16_t prev, uint16_t next) {
  Record r{};
  (void)ReadRecord(m, f, prev, r);
  SetRecordNext(r, next);
  WriteRecord(m, f, prev, r);
  (void)ReadRecord(m, f, next, r);
  SetRecordPrev(r, prev);
  WriteRecord(m, f, next, r);
}

uint16_t AllocateRecord(pc::Machine& m, DirectoryFile& f) {
  const uint16_t count = RecordCount(m, f);
  Record dead{};
  (void)ReadRecord(m, f, kDeadHeader, dead);
  const uint16_t first = RecordNext(dead);
  if (first >= 2 && first < count) {
    Record r{};
    // Only a record whose prev names the dead header is taken; a free list that cannot be
    // followed is treated as empty and the file grows instead.
    if (ReadRecord(m, f, first, r) == kRecordBytes && RecordPrev(r) == kDeadHeader) {
      Join(m, f, kDeadHeader, FreeLink(RecordNext(r), count));
      return first;
    }
  }
  if (count >= kMostRecords) return 0;
  return std::max<uint16_t>(count, 2);
}

bool InsertEntryBefore(pc::Machine& m, DirectoryFile& f) {
  const uint16_t c = f.current_record;
  const uint16_t count_before = RecordCount(m, f);
  if (c != kLiveHeader && (c < 2 || c >= count_before)) return false;
  const uint16_t n = AllocateRecord(m, f);
  if (n == 0) return false;
  const uint16_t count = std::max<uint16_t>(count_before, uint16_t(n + 1));
  Record cr{};
  (void)ReadRecord(m, f, c, cr);
  DialEntry added = f.edit;
  added.prev = InUseLink(RecordPrev(cr), count);
  SetRecordPrev(cr, n);
  added.next = c;
  WriteRecord(m, f, n, EncodeEntry(added));
  if (RecordCount(m, f) <= n) {
    // A full disk took the new record only in part or not at all: what went in is cut off
    // again, and nothing is linked to it, so the list stays as it was.
    uint32_t position = 0;
    uint16_t done = 0;
    if (pc::DosSeek(m, f.handle, kSeekStart, int32_t(n) * kRecordBytes, position) == 0) {
      (void)pc::DosWrite(m, f.handle, nullptr, 0, done);  // a write of nothing sets the end
    }
    ReadCurrent(m, f, c);
    return false;
  }
  WriteRecord(m, f, c, cr);
  Record pr{};
  (void)ReadRecord(m, f, added.prev, pr);
  SetRecordNext(pr, n);
  WriteRecord(m, f, added.prev, pr);
  f.edit_record = n;
  ReadCurrent(m, f, n);
  return true;
}

void DeleteEntry(pc::Machine& m, DirectoryFile& f) {
  const uint16_t d = f.current_record;
  const uint16_t count = RecordCount(m, f);
  if (d < 2 || d >= count) return;
  f.scratch_record = d;
  (void)ReadRecord(m, f, d, f.scratch);
  const uint16_t next = InUseLink(RecordNext(f.scratch), count);
  Join(m, f, InUseLink(RecordPrev(f.scratch), count), next);
  ReadCurrent(m, f, next);

  // The deleted record goes to the front of the free list.
  Record dead{};
  (void)ReadRecord(m, f, kDeadHeader, dead);
  SetRecordNext(f.scratch, FreeLink(RecordNext(dead), count));
  SetRecordNext(dead, d);
  WriteRecord(m, f, kDeadHeader, dead);
  const uint16_t former_first = RecordNext(f.scratch);
  Record r{};
  (void)ReadRecord(m, f, former_first, r);
  SetRecordPrev(f.scratch, FreeLink(RecordPrev(r), count));
  SetRecordPrev(r, d);
  WriteRecord(m, f, former_first, r);
  WriteRecord(m, f, d, f.scratch);
}

bool AddPresetEntry(pc::Machine& m, DirectoryFile& f) {
  f.edit = PresetEntry();
  return InsertEntryBefore(m, f);
}

DirectoryView ReadView(pc::Machine& m, DirectoryFile& f) {
  Record r{};
  (void)ReadRecord(m, f, kLiveHeader, r);
  return DirectoryView{RecordWord(r, record_field::kTopRecord),
                       RecordWord(r, record_field::kHighlightRow),
                       RecordWord(r, record_field::kHighlightedRecord)};
}

void WriteView(pc::Machine& m, DirectoryFile& f, const DirectoryView& view) {
  Record r{};
  if (ReadRecord(m, f, kLiveHeader, r) != kRecordBytes) return;
  SetRecordWord(r, record_field::kTopRecord, view.top_record);
  SetRecordWord(r, record_field::kHighlightRow, view.highlight_row);
  SetRecordWord(r, record_field::kHighlightedRecord, view.highlighted_record);
  WriteRecord(m, f, kLiveHeader, r);
}

}  // namespace directory
