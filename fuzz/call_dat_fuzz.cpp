// Fuzz target: random bytes as Call.Dat, then the directory operations the dialog makes (open,
// close, add, edit, delete, up, down), chosen and filled by the rest of the input. Once open,
// the file's two lists must always be sound (each a ring from its header through records
// inside the file, every prev naming the record before, every record on exactly one list), the
// opening must change no byte but links (beyond the preset entry it may put in), the current
// record must be on the list, every walk must end, the file grows only by an Add, and nothing
// but Call.Dat is made on the drive or beside it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "directory/call_dat.h"
#include "directory/dial_record.h"
#include "fuzz_machine.h"

namespace {

using directory::Record;

constexpr size_t kMaxFileBytes = 4096;  // about fifty records
constexpr size_t kMaxInputBytes = kMaxFileBytes + 1024;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t Take() { return at < size ? data[at++] : 0; }
};

std::vector<uint8_t> HostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Run {
  std::unique_ptr<pc::Machine> m;
  directory::DirectoryFile f;
  std::string path;
  uint16_t records = 0;  // whole records after the last step

  uint16_t Count() { return directory::RecordCount(*m, f); }

  // Both lists sound, and the current record on the list in use (or the live header).
  void CheckLists() {
    const uint16_t count = Count();
    fuzz::Check(count >= 3, "an open directory holds its headers and an entry");
    std::vector<int> list_of(count, -1);
    for (const uint16_t header : {directory::kLiveHeader, directory::kDeadHeader}) {
      Record r{};
      fuzz::Check(directory::ReadRecord(*m, f, header, r) == directory::kRecordBytes,
                  "the headers can be read");
      const uint16_t header_prev = directory::RecordPrev(r);
      uint16_t from = header;
      for (uint16_t to = directory::RecordNext(r); to != header; to = directory::RecordNext(r)) {
        fuzz::Check(to >= 2 && to < count, "every link inside the file");
        fuzz::Check(list_of[to] < 0, "no record met twice");
        fuzz::Check(directory::ReadRecord(*m, f, to, r) == directory::kRecordBytes,
                    "every record on a list can be read whole");
        fuzz::Check(directory::RecordPrev(r) == from, "every prev names the record before");
        list_of[to] = header;
        from = to;
      }
      fuzz::Check(header_prev == from, "each header's prev names its last record");
    }
    for (uint16_t n = 2; n < count; ++n) fuzz::Check(list_of[n] >= 0, "every record on a list");
    const uint16_t current = f.current_record;
    fuzz::Check(current == directory::kLiveHeader || (current < count && list_of[current] == 0),
                "the current record is an entry in use or the live header");
    std::vector<uint16_t> listed(count);
    const int entries = directory::ListEntries(*m, f, listed.data(), int(count));
    fuzz::Check(entries == int(std::count(list_of.begin(), list_of.end(), 0)),
                "the walk meets every entry in use");
    int steps = 0;
    for (bool more = directory::FirstEntry(*m, f); more; more = directory::NextEntry(*m, f)) {
      fuzz::Check(++steps <= entries, "stepping through the list ends");
      fuzz::Check(f.current_record == listed[size_t(steps - 1)], "steps follow the list");
    }
    directory::ReadCurrent(*m, f, current);
  }

  void Open() {
    const std::vector<uint8_t> before = HostFile(path);
    fuzz::Check(directory::OpenDirectory(*m, f, "C:\\"), "Call.Dat opens on a drive with room");
    CheckLists();
    const std::vector<uint8_t> after = HostFile(path);
    if (before.size() >= 2 * directory::kRecordBytes) {
      // Only links change, except in the record that takes the preset entry of a directory left
      // without one.
      std::vector<uint16_t> listed(Count());
      const int entries = directory::ListEntries(*m, f, listed.data(), int(listed.size()));
      const Record preset = directory::EncodeEntry(directory::PresetEntry());
      const size_t kept = std::min(before.size(), after.size()) / directory::kRecordBytes;
      for (size_t n = 0; n < kept; ++n) {
        const uint8_t* was = before.data() + n * directory::kRecordBytes;
        const uint8_t* now = after.data() + n * directory::kRecordBytes;
        if (std::memcmp(was + 4, now + 4, directory::kRecordBytes - 4) == 0) continue;
        fuzz::Check(entries == 1 && listed[0] == n &&
                        std::memcmp(now + 4, preset.data() + 4, directory::kRecordBytes - 4) == 0,
                    "opening changes only links");
      }
      fuzz::Check(after.size() <= std::max(before.size() / 80 * 80 + 80, before.size()),
                  "opening adds at most the preset entry");
    }
    records = Count();
  }

  void FillEntry(Input& in, directory::DialEntry& e) {
    const uint8_t what = in.Take();
    for (size_t i = 0; i < e.name.size(); ++i) e.name[i] = char(in.Take());
    if (what & 1) e.number[0] = char(in.Take());
    e.carrier = in.Take();
    e.speed = in.Take();
    e.connection_type = (what & 2) ? directory::kTypeRemote : directory::kTypeTerminal;
  }

  // One operation; false when the input has run out.
  bool Step(Input& in) {
    if (!in.more()) return false;
    const uint8_t op = in.Take();
    if (f.open == 0) {
      if (op % 4 == 0) Open();
      return true;
    }
    const uint16_t here = f.current_record;
    uint16_t grows_by = 0;
    switch (op % 8) {
      case 0:  // Esc: the view written, the file closed
        directory::WriteView(*m, f, {here, uint16_t(in.Take() % 14), here});
        directory::CloseDirectory(*m, f);
        return true;
      case 1:  // Add, before the current entry
      case 2:
        f.edit = directory::DialEntry{};
        FillEntry(in, f.edit);
        if (!directory::InsertEntryBefore(*m, f)) fuzz::Check(false, "an Add fits on the drive");
        grows_by = 1;
        break;
      case 3:  // Edit
        if (here < 2) break;
        f.edit = f.current;
        FillEntry(in, f.edit);
        directory::WriteRecord(*m, f, here, directory::EncodeEntry(f.edit));
        f.current = f.edit;
        break;
      case 4:  // Delete, then what the dialog shows
        if (here < 2) break;
        directory::DeleteEntry(*m, f);
        if (f.current_record == directory::kLiveHeader) {
          if (!directory::FirstEntry(*m, f)) {
            fuzz::Check(directory::AddPresetEntry(*m, f), "the preset entry comes back");
          } else {
            directory::ReadCurrent(*m, f, directory::kLiveHeader);
            if (!directory::PrevEntry(*m, f)) (void)directory::FirstEntry(*m, f);
          }
        }
        break;
      case 5:  // Up
        if (!directory::PrevEntry(*m, f)) directory::ReadCurrent(*m, f, here);
        break;
      case 6:  // Down
        if (!directory::NextEntry(*m, f)) directory::ReadCurrent(*m, f, here);
        break;
      default:  // the end of the list: where Add puts an entry last
        directory::ReadCurrent(*m, f, directory::kLiveHeader);
        break;
    }
    CheckLists();
    const uint16_t now = Count();
    fuzz::Check(now >= records && now <= records + grows_by, "the file grows only by an Add");
    records = now;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::WorkDirectory work("calldat");
  if (size < 2 || size > kMaxInputBytes) return 0;
  work.Reset();
  const size_t file_bytes =
      std::min<size_t>(size - 2, (data[0] | data[1] << 8) % (kMaxFileBytes + 1));
  work.Write("CALL.DAT", data + 2, file_bytes);
  Run run;
  run.m = fuzz::BootOn(work.root);
  fuzz::Check(run.m != nullptr, "the PC boots");
  run.path = work.root + "/CALL.DAT";
  Input in{data + 2 + file_bytes, size - 2 - file_bytes};
  run.Open();
  for (int ops = 0; ops < 200 && run.Step(in); ++ops) {
  }
  directory::CloseDirectory(*run.m, run.f);
  const auto files = fuzz::Listing(work.root);
  fuzz::Check(files.size() == 1 && files.begin()->first == "CALL.DAT",
              "nothing but Call.Dat is made on the drive");
  fuzz::Check(work.OnlyRootInParent(), "nothing is made beside the drive's root");
  return 0;
}
