// Find first and find next: the matching entries of a directory handed out one by one
// through the program's transfer area, in DOS's layout. Reads directories; writes only the
// transfer area and the search slots.
#include <algorithm>
#include <cstring>

#include "pc/dos_host.h"
#include "pc/dos_names.h"

namespace pc {

namespace {

// The transfer area: the first 21 bytes are DOS's own; these are what this DOS keeps there.
constexpr size_t kDtaDrive = 0x00;       // byte: drive number, 1 = A
constexpr size_t kDtaPattern = 0x01;     // 11 bytes: the search pattern
constexpr size_t kDtaSearchAttr = 0x0C;  // byte: the attributes asked for
constexpr size_t kDtaNextIndex = 0x0D;   // word: the next entry to hand out
constexpr size_t kDtaSlot = 0x0F;        // byte: the search slot
constexpr size_t kDtaGeneration = 0x10;  // dword: which search of that slot
// The found entry, as every DOS program reads it.
constexpr size_t kDtaAttribute = 0x15;
constexpr size_t kDtaTime = 0x16;
constexpr size_t kDtaDate = 0x18;
constexpr size_t kDtaSize = 0x1A;
constexpr size_t kDtaName = 0x1E;
constexpr size_t kDtaNameBytes = 13;

constexpr uint8_t kHiddenSystemDirectory = 0x16;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint16_t kDefaultDtaOffset = 0x80;

void PutWord(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

void PutDword(uint8_t* at, uint32_t value) {
  PutWord(at, uint16_t(value));
  PutWord(at + 2, uint16_t(value >> 16));
}

uint16_t GetWord(const uint8_t* at) {
  return uint16_t(at[0] | (at[1] << 8));
}

uint32_t GetDword(const uint8_t* at) {
  return GetWord(at) | (uint32_t(GetWord(at + 2)) << 16);
}

uint8_t* Dta(Machine& m) {
  if (m.dos.dta != nullptr) return m.dos.dta;
  return MemoryAt(m, m.dos.psp_segment, kDefaultDtaOffset, kDosDtaBytes);
}

void PutEntry(uint8_t* dta, const DosEntry& e) {
  dta[kDtaAttribute] = e.attributes;
  PutWord(dta + kDtaTime, e.time);
  PutWord(dta + kDtaDate, e.date);
  PutDword(dta + kDtaSize, e.size_bytes);
  std::memset(dta + kDtaName, 0, kDtaNameBytes);
  std::memcpy(dta + kDtaName, e.dos_name.data(), std::min(e.dos_name.size(), kDtaNameBytes - 1));
}

// A free slot, or the one unused longest.
size_t TakeSlot(Machine& m) {
  size_t chosen = 0;
  for (size_t i = 0; i < m.dos.searches.size(); ++i) {
    const DosSearch& s = m.dos.searches[i];
    if (!s.in_use) return i;
    if (s.last_used < m.dos.searches[chosen].last_used) chosen = i;
  }
  return chosen;
}

// Normal files and read-only ones always match; hidden, system and directory entries only
// when their bits are asked for.
bool AttributesMatch(uint8_t entry, uint8_t asked) {
  return (entry & kHiddenSystemDirectory & ~asked) == 0;
}

// A directory's entry under the name "." or "..".
DosEntry DotEntry(const char* name, const std::string& host_dir) {
  DosEntry entry;
  entry.host_name = name;
  entry.dos_name = name;
  DescribeHostFile(host_dir, entry);
  entry.attributes = 0x10;
  return entry;
}

// The entries "." and ".." of a subdirectory, as DOS lists them first.
void AddDotEntries(Machine& m, const DosPath& p, std::vector<DosEntry>& entries) {
  const DosDrive& drive = m.dos.drives[size_t(p.drive)];
  std::vector<std::string> parent = p.dir;
  parent.pop_back();
  entries.insert(entries.begin(), DotEntry("..", HostPathBelow(drive, parent)));
  entries.insert(entries.begin(), DotEntry(".", p.host_dir));
}

}  // namespace

void DosSetDta(Machine& m, uint8_t* dta43) {
  DeliverInterrupts(m);
  m.dos.dta = dta43;
}

uint16_t DosFindFirst(Machine& m, const char* path, uint16_t attributes) {
  DeliverInterrupts(m);
  PassOnGatheredFor(m, nullptr);  // the sizes found are those written
  uint8_t* dta = Dta(m);
  if (dta == nullptr) return dos_error::kInvalidFunction;
  const DosPath p = ResolveDosPath(m, path, PathUse::kPattern);
  if (p.error != 0) return p.error;
  if (p.name.empty() || (attributes & 0xFF) == kVolumeLabel) return dos_error::kNoMoreFiles;
  Eleven pattern;
  pattern.fill(' ');
  (void)ParseEleven(p.name, pattern.data());

  std::vector<DosEntry> listed;
  if (!ListDirectory(m, p.drive, p.host_dir, true, listed)) return dos_error::kPathNotFound;
  if (!p.dir.empty()) AddDotEntries(m, p, listed);
  std::vector<DosEntry> matching;
  for (DosEntry& e : listed) {
    if (AttributesMatch(e.attributes, uint8_t(attributes)) &&
        MatchesEleven(pattern, ElevenOf(e.dos_name))) {
      matching.push_back(std::move(e));
    }
  }
  if (matching.empty()) return dos_error::kNoMoreFiles;

  const size_t slot = TakeSlot(m);
  DosSearch& s = m.dos.searches[slot];
  s.in_use = true;
  s.generation = ++m.dos.search_generation;
  s.last_used = ++m.dos.search_clock;
  s.entries = std::move(matching);

  std::memset(dta, 0, kDtaAttribute);
  dta[kDtaDrive] = uint8_t(p.drive + 1);
  std::memcpy(dta + kDtaPattern, pattern.data(), pattern.size());
  dta[kDtaSearchAttr] = uint8_t(attributes);
  PutWord(dta + kDtaNextIndex, 1);
  dta[kDtaSlot] = uint8_t(slot);
  PutDword(dta + kDtaGeneration, s.generation);
  PutEntry(dta, s.entries[0]);
  return 0;
}

uint16_t DosFindNext(Machine& m) {
  DeliverInterrupts(m);
  uint8_t* dta = Dta(m);
  if (dta == nullptr) return dos_error::kNoMoreFiles;
  const size_t slot = dta[kDtaSlot];
  if (slot >= m.dos.searches.size()) return dos_error::kNoMoreFiles;
  DosSearch& s = m.dos.searches[slot];
  if (!s.in_use || s.generation != GetDword(dta + kDtaGeneration)) return dos_error::kNoMoreFiles;
  const uint16_t index = GetWord(dta + kDtaNextIndex);
  if (index >= s.entries.size() || index == 0xFFFF) {
    s.in_use = false;  // the search is over: its slot and its entries go back
    s.entries.clear();
    s.entries.shrink_to_fit();
    return dos_error::kNoMoreFiles;
  }
  s.last_used = ++m.dos.search_clock;
  PutEntry(dta, s.entries[index]);
  PutWord(dta + kDtaNextIndex, uint16_t(index + 1));
  return 0;
}

}  // namespace pc
