// The installable-driver list in "$$temp.dat": built from a directory search, sorted in the
// file, and read back by record number. Only DOS calls; it never draws and never installs.
#include "serial/driver_list.h"

#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "core/program.h"
#include "pc/machine.h"
#include "serial/driver_file.h"
#include "serial/modem_driver.h"

namespace serial {

namespace {

// Drivers are opened as the load opens them (for reading and writing), so that the list offers
// only files the load will take.
constexpr uint8_t kReadWrite = 2;
constexpr uint16_t kNormalFiles = 0;
// The name field starts at byte 30 and takes the last 13 bytes of the 43 that DOS fills for each
// match.
constexpr int kTransferAreaBytes = 43;
constexpr int kFoundNameOffset = 0x1E;  // where a directory search leaves the file name
// The driver's display name follows the file name in a record, and its first byte is the sort key.
constexpr int kNameFirstByte = kDriverFileNameBytes;

bool SeekRecord(core::Program& p, const DriverList& list, int index) {
  uint32_t position = 0;
  return pc::DosSeek(p.pc, list.handle, 0, index * kDriverRecordBytes, position) == 0;
}

// DOS can report success for a write cut short by a full disk, so the byte count is compared too.
bool WriteRecord(core::Program& p, const DriverList& list, int index, const DriverRecord& record) {
  uint16_t done = 0;
  return SeekRecord(p, list, index) &&
         pc::DosWrite(p.pc, list.handle, record.data(), kDriverRecordBytes, done) == 0 &&
         done == kDriverRecordBytes;
}

}  // namespace

bool ReadDriverName(core::Program& p, const char* file_name, uint8_t* name) {
  uint16_t handle = 0;
  if (pc::DosOpen(p.pc, file_name, kReadWrite, handle) != 0) return false;
  std::array<uint8_t, kDriverBytes> image{};
  uint32_t position = 0;
  uint16_t done = 0;
  // The header test moves the file position, so the file is rewound before the whole image is
  // read. The handle is closed whether or not these steps succeed.
  const bool read = ReadDriverHeader(p, handle) && pc::DosSeek(p.pc, handle, 0, 0, position) == 0 &&
                    pc::DosRead(p.pc, handle, image.data(), kDriverBytes, done) == 0;
  (void)pc::DosClose(p.pc, handle);
  if (!read || !CheckDriverImage(image, done)) return false;
  const char* text = ImageText(image, ImageWord(image, driver_field::kNameOffset));
  // The field is zero-filled and a longer name is cut to fit; a name that fills it has no
  // terminator.
  std::memset(name, 0, kDriverListNameBytes);
  std::memcpy(name, text, std::min<size_t>(std::strlen(text), kDriverListNameBytes));
  return true;
}

bool BuildDriverList(core::Program& p, DriverList& list) {
  list = DriverList{};
  // An existing list file is opened and overwritten from its start; one is created only when the
  // open fails.
  if (pc::DosOpen(p.pc, kDriverListFile, kReadWrite, list.handle) != 0 &&
      pc::DosCreate(p.pc, kDriverListFile, kNormalFiles, list.handle) != 0) {
    return false;
  }
  uint8_t transfer_area[kTransferAreaBytes] = {};
  // DOS keeps the search state in the transfer area, which here is a local array, so the previous
  // area must be back in place before this function returns.
  uint8_t* previous_area = p.pc.dos.dta;
  pc::DosSetDta(p.pc, transfer_area);
  bool written = true;
  for (uint16_t found = pc::DosFindFirst(p.pc, "*.mdm", kNormalFiles); found == 0 && written;
       found = pc::DosFindNext(p.pc)) {
    DriverRecord record{};
    std::memcpy(record.data(), transfer_area + kFoundNameOffset, kDriverFileNameBytes);
    record[kDriverFileNameBytes - 1] = 0;
    if (!ReadDriverName(p, reinterpret_cast<const char*>(record.data()),
                        record.data() + kDriverFileNameBytes)) {
      continue;
    }
    // The count doubles as the next record number and grows only after a full write, so skipped
    // files leave no gaps. A failed write ends the search and the earlier records stay.
    written = WriteRecord(p, list, list.count, record);
    if (written) ++list.count;
  }
  pc::DosSetDta(p.pc, previous_area);
  // A list file left behind by an earlier run may be longer: cut it after the new records.
  uint16_t done = 0;
  // A DOS write of zero bytes sets the file's length to the current position: with 3 records the
  // file ends after record 2. An empty list is discarded instead.
  if (list.count == 0 || !SeekRecord(p, list, list.count) ||
      pc::DosWrite(p.pc, list.handle, nullptr, 0, done) != 0) {
    DiscardDriverList(p, list);
    return false;
  }
  return true;
}

// A bubble sort done in the file with two records in memory. Passes repeat until one makes no
// swap, and a failed read or write ends the sort.
void SortDriverList(core::Program& p, const DriverList& list) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < list.count; ++i) {
      DriverRecord first, second;
      if (!ReadDriverRecord(p, list, i, first) || !ReadDriverRecord(p, list, i + 1, second)) {
        return;
      }
      // Only the first byte counts, compared by code, so "a" sorts after "Z". Equal bytes must not
      // swap, or the passes would never end.
      if (first[kNameFirstByte] <= second[kNameFirstByte]) continue;
      if (!WriteRecord(p, list, i, second) || !WriteRecord(p, list, i + 1, first)) return;
      swapped = true;
    }
  }
}

bool ReadDriverRecord(core::Program& p, const DriverList& list, int index, DriverRecord& record) {
  if (index < 0 || index >= list.count || !SeekRecord(p, list, index)) return false;
  uint16_t done = 0;
  return pc::DosRead(p.pc, list.handle, record.data(), kDriverRecordBytes, done) == 0 &&
         done == kDriverRecordBytes;
}

// The result is a position in the file's present order, so a later sort makes it stale. With no
// match it is 0, the same as a match on the first record.
int FindInstalledDriver(core::Program& p, const DriverList& list) {
  const char* installed = core::ConfigText(p, core::config_field::kDriverName);
  for (int i = 0; i < list.count; ++i) {
    DriverRecord record;
    if (!ReadDriverRecord(p, list, i, record)) break;
    if (std::strncmp(reinterpret_cast<const char*>(record.data()), installed,
                     kDriverFileNameBytes) == 0) {
      return i;
    }
  }
  return 0;
}

void DiscardDriverList(core::Program& p, DriverList& list) {
  (void)pc::DosClose(p.pc, list.handle);
  (void)pc::DosDelete(p.pc, kDriverListFile);
  // The reset returns the count to 0, so ReadDriverRecord then refuses every index before it
  // touches the closed handle.
  list = DriverList{};
}

}  // namespace serial
