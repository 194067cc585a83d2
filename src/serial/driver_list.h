// The list of installable modem drivers that the installation dialog shows: the driver files
// of the current directory, one 43-byte record each in the list file "$$temp.dat", sorted by
// the first letter of the modem name. All file work goes through DOS; nothing here draws.
#pragma once

#include <array>
#include <cstdint>

namespace core {
struct Program;
}

namespace serial {

constexpr const char* kDriverListFile = "$$temp.dat";
constexpr int kDriverFileNameBytes = 13;  // an 8.3 name and its terminator, as DOS reports it
constexpr int kDriverListNameBytes = 30;
constexpr int kDriverRecordBytes = kDriverFileNameBytes + kDriverListNameBytes;

using DriverRecord = std::array<uint8_t, kDriverRecordBytes>;

// The open list file and the number of records in it.
struct DriverList {
  uint16_t handle = 0;
  int count = 0;
};

// Reads the modem name of driver file `file_name` into `name` (30 bytes, zero-filled after the
// name). False, and the file is to be left out of the list, when it does not open for reading
// and writing (as LoadDriver opens it), fails the header test, or would be refused by the load
// (see CheckDriverImage).
bool ReadDriverName(core::Program& p, const char* file_name, uint8_t* name);

// Writes a record for every installable "*.mdm" file of the current directory into the list
// file, opened (or created) and left open in `list`. False when the list file cannot be opened
// or created (nothing is left open) or when no driver was found (the list file is closed and
// deleted again). The transfer area in use before is restored.
bool BuildDriverList(core::Program& p, DriverList& list);

// Bubble sort of the records by the first byte of the modem name, unsigned; records with the
// same first byte keep their order. A record that cannot be read or written stops the sort.
void SortDriverList(core::Program& p, const DriverList& list);

// Record `index` of the list; false when there is no such record or it cannot be read.
bool ReadDriverRecord(core::Program& p, const DriverList& list, int index, DriverRecord& record);

// The number of the record whose file name is DriverFileName (settings), or 0 when none is.
int FindInstalledDriver(core::Program& p, const DriverList& list);

// Closes and deletes the list file.
void DiscardDriverList(core::Program& p, DriverList& list);

}  // namespace serial
