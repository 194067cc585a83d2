// Function 29h: a typed file name into the 11-character form of a file control block. Text
// work only; it reads the drive table to tell whether a given drive exists.
#include <cstring>

#include "pc/dos_host.h"
#include "pc/dos_names.h"

namespace pc {

namespace {
constexpr uint8_t kNoWildcards = 0x00, kWildcards = 0x01, kInvalidDrive = 0xFF;
}

uint8_t DosParseFileName(Machine& m, const char* text, uint8_t name11[11], const char** end) {
  DeliverInterrupts(m);
  if (text == nullptr || name11 == nullptr) {
    if (end != nullptr) *end = text;
    return kInvalidDrive;
  }
  char field[11];
  std::memcpy(field, name11, sizeof field);
  const ParsedEleven parsed = ParseEleven(std::string_view(text, strnlen(text, 0xFFFF)), field);
  std::memcpy(name11, field, sizeof field);
  if (end != nullptr) *end = text + parsed.consumed;
  if (parsed.drive_given) {
    const int drive = parsed.drive - 'A';
    if (drive < 0 || drive >= kDosDriveCount || !m.dos.drives[size_t(drive)].mapped) {
      return kInvalidDrive;
    }
  }
  return parsed.wildcards ? kWildcards : kNoWildcards;
}

}  // namespace pc
