// Call.Dat, the dialing directory file: whole 80-byte records at record boundaries, read and
// written through DOS, threaded into the list of entries in use and the list of free records.
// It keeps nothing beyond the buffers below and draws nothing.
//
// A damaged file is put right when it is opened (see OpenDirectory), and no link is trusted
// after that either: a walk never runs away or shows a record that is not an entry, because a
// link that leads past the end of the file, to the wrong header, or to a record whose link
// back does not name the record it came from, cannot be followed and counts as the end of the
// list.
#pragma once

#include <cstdint>

#include "core/directory_state.h"
#include "directory/dial_record.h"
#include "pc/machine.h"

namespace directory {

constexpr const char* kDirectoryFileName = "Call.Dat";

// Opens or creates Call.Dat in `start_dir` ("X:\..."); the current drive and directories are
// as before on every path. A file too short for its two headers gets new ones and both preset
// entries (the support board, then the demo host). The links of any other file are checked
// and, where they are damaged (a record on both lists or on neither, a cycle, a link past the
// end, a prev that does not name the record before), written back repaired, nothing else in
// the records changed: the list in use keeps every entry that can be reached from the live
// header, following next and, past a broken link, back from its prev; every other record goes
// on the free list. A directory left without an entry gets the support board alone. Returns
// false, with the file closed, when it can be neither opened nor created, or when not even the
// preset entry can be put in (a full disk).
[[nodiscard]] bool OpenDirectory(pc::Machine& m, DirectoryFile& f, const char* start_dir);
void CloseDirectory(pc::Machine& m, DirectoryFile& f);

// Whole records in the file (a partial record at its end does not count).
uint16_t RecordCount(pc::Machine& m, DirectoryFile& f);
// Record n into `record`; returns the bytes read. A short read leaves the rest as it was.
uint16_t ReadRecord(pc::Machine& m, DirectoryFile& f, uint16_t n, Record& record);
// Failures are not reported: the next read shows what the file holds.
void WriteRecord(pc::Machine& m, DirectoryFile& f, uint16_t n, const Record& record);

// Record n becomes the current entry, read from the file.
void ReadCurrent(pc::Machine& m, DirectoryFile& f, uint16_t n);
// The first entry in use becomes current; false (current record 0) when there is none.
bool FirstEntry(pc::Machine& m, DirectoryFile& f);
// The current entry's next or prev becomes current; false when that is the end of the list in
// that direction (the current record is then 0).
bool NextEntry(pc::Machine& m, DirectoryFile& f);
bool PrevEntry(pc::Machine& m, DirectoryFile& f);
// The entries in use in list order, at most `capacity` of them and at most as many as the file
// has records; returns how many were stored.
int ListEntries(pc::Machine& m, DirectoryFile& f, uint16_t* records, int capacity);
// Where `record` stands in the list (0 for the first entry), or -1 when it is not on it.
int EntryPosition(pc::Machine& m, DirectoryFile& f, uint16_t record);
// The first entry whose name, without trailing blanks and in upper case, equals `name`
// without trailing blanks in upper case; 0 when there is none.
uint16_t FindEntryByName(pc::Machine& m, DirectoryFile& f, const char* name);

// The record number for a new entry: the first free record, taken off the free list, or the
// record after the end of the file. 0 when the file cannot hold another record.
uint16_t AllocateRecord(pc::Machine& m, DirectoryFile& f);
// Puts the edit buffer into the list just before the current entry (at the end when the
// current record is 0); the new entry becomes current. False, with nothing changed, when no
// record could be allocated or the disk could not take the new one.
bool InsertEntryBefore(pc::Machine& m, DirectoryFile& f);
// Moves the current entry to the front of the free list; the entry that followed it becomes
// current (record 0 when it was the last). Does nothing while the current record is a header.
void DeleteEntry(pc::Machine& m, DirectoryFile& f);
// The preset entry into the edit buffer, then InsertEntryBefore.
bool AddPresetEntry(pc::Machine& m, DirectoryFile& f);

// The view words kept in record 0 between uses.
struct DirectoryView {
  uint16_t top_record = 0;
  uint16_t highlight_row = 0;
  uint16_t highlighted_record = 0;
};
DirectoryView ReadView(pc::Machine& m, DirectoryFile& f);
void WriteView(pc::Machine& m, DirectoryFile& f, const DirectoryView& view);

}  // namespace directory
