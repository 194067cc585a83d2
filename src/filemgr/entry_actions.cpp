// Per-file handlers of listing, renaming and deleting. The copy handlers are elsewhere.
#include "filemgr/entry_actions.h"

#include <cstdio>
#include <cstring>

#include "core/program.h"
#include "filemgr/file_link.h"
#include "filemgr/fm_names.h"
#include "filemgr/fm_output.h"
#include "filemgr/host_calls.h"
#include "filemgr/listing.h"
#include "pc/machine.h"

namespace filemgr {

namespace {

// Each handler deals with one found entry: it either formats it as a fixed-column line, or builds
// full paths from the command's shared specs and renames or deletes the file. The local and host
// versions run in the same order: cancel check, paths, action, report. Handlers return nothing, so
// each prints its own errors.
constexpr size_t kRenameFieldBytes = 64;
constexpr size_t kDeleteFieldBytes = 69;

// Keeps the last two digits only: 105 gives "05". With blanking, 7 gives " 7" and 0 gives " 0".
void PutDigits2(char* at, unsigned value, bool blank_leading_zero) {
  at[0] = char('0' + value / 10 % 10);
  at[1] = char('0' + value % 10);
  if (blank_leading_zero && at[0] == '0') at[0] = ' ';
}

// Source directory + entry name, within a field; false (and "Invalid NAME entered") when it
// does not fit.
bool SourcePath(core::Program& p, const FoundEntry& e, char* out, size_t field_bytes) {
  char directory[kSpecBytes];
  SourceDirectory(p, directory);
  if (JoinPath(directory, e.name.data(), out, field_bytes)) return true;
  FmPrint(p, kInvalidName);
  return false;
}

// The new name comes from the entry's own name and the shared TargetPattern, so each match of a
// wildcard rename gets its own target.
bool TargetPath(core::Program& p, const FoundEntry& e, char* out, size_t field_bytes) {
  char derived[kEntryNameBytes];
  DeriveName(p, e.name.data(), p.fm.TargetPattern.data(), derived);
  if (JoinPath(TargetDirectory(p), derived, out, field_bytes)) return true;
  FmPrint(p, kInvalidName);
  return false;
}

}  // namespace

void DirectoryLine(const FoundEntry& e, char* out) {
  // Blanks go in first, so the pieces copied below need no padding and must not bring a NUL of
  // their own.
  std::memset(out, ' ', kDirectoryLineChars);
  out[kDirectoryLineChars] = '\0';
  const char* name = e.name.data();
  // "." and ".." start with a dot; splitting them there would leave the name column empty.
  const char* dot = name[0] == '.' ? nullptr : std::strchr(name, '.');
  const size_t name_chars = dot != nullptr ? size_t(dot - name) : std::strlen(name);
  // Names are clipped to 8 and 3 characters so that a longer one cannot run into the next column.
  std::memcpy(out, name, name_chars < 8 ? name_chars : 8);
  if (dot != nullptr) {
    const size_t extension_chars = std::strlen(dot + 1);
    std::memcpy(out + 9, dot + 1, extension_chars < 3 ? extension_chars : 3);
  }
  if ((e.attribute & kDirectoryAttribute) != 0) {
    std::memcpy(out + 14, "<DIR>", 5);
  } else {
    char digits[12];
    const int n =
        std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(e.size_bytes));
    // Sizes are right-aligned to end at position 20: 12345 has five digits and starts at 16.
    const int start = n <= 9 ? 21 - n : 12;  // a size of ten digits runs into position 21
    std::memcpy(out + start, digits, size_t(n));
  }
  // The DOS date packs the year since 1980, month and day: 5865h gives 44, 3 and 5, printed as "
  // 3-05-24".
  const unsigned month = (e.date >> 5) & 0x0F, day = e.date & 0x1F;
  const unsigned year = ((e.date >> 9) + 1980 - 1900) % 100;
  PutDigits2(out + 25, month, true);
  out[27] = '-';
  PutDigits2(out + 28, day, false);
  out[30] = '-';
  PutDigits2(out + 31, year, false);
  const unsigned hour = e.time >> 11, minute = (e.time >> 5) & 0x3F;
  // Hours 0 and 12 both show as 12: 00:30 prints "12:30a" and 13:05 prints " 1:05p".
  const unsigned twelve = hour % 12 == 0 ? 12 : hour % 12;
  PutDigits2(out + 35, twelve, true);
  out[37] = ':';
  PutDigits2(out + 38, minute, false);
  out[40] = hour < 12 ? 'a' : 'p';
}

void ListEntry(core::Program& p, const FoundEntry& e) {
  char line[kDirectoryLineChars + 1];
  DirectoryLine(e, line);
  FmPrintGlyphs(p, line);  // the host's name as it is: a control byte moves nothing
  FmPrint(p, "\r\n");
}

void LocalRename(core::Program& p, const FoundEntry& e) {
  if (CheckCancel(p)) return;
  char from[kPathBytes], to[kPathBytes];
  // The target is tried only if the source path fitted, so a failure prints one message.
  if (!SourcePath(p, e, from, sizeof from) || !TargetPath(p, e, to, sizeof to)) return;
  if (pc::DosRename(p.pc, from, to) != 0) FmPrint(p, kInvalidName);
}

void HostRename(core::Program& p, const FoundEntry& e) {
  if (CheckCancel(p)) return;
  // JoinPath refuses a path too long for this field, whereas the request builder cuts an overlong
  // one silently and could name another file.
  char from[kRenameFieldBytes], to[kRenameFieldBytes];
  if (!SourcePath(p, e, from, sizeof from) || !TargetPath(p, e, to, sizeof to)) return;
  if (!AskHost(p, MakeRename(from, to), p.fm.DataBuffer)) return;
  const uint8_t status = ReplyStatus(p.fm.DataBuffer);
  if (status != 0) ShowHostError(p, status);
}

void LocalDelete(core::Program& p, const FoundEntry& e) {
  if (CheckCancel(p)) return;
  char path[kPathBytes];
  if (!SourcePath(p, e, path, sizeof path)) return;
  if (pc::DosDelete(p.pc, path) != 0) FmPrint(p, kInvalidName);
}

void HostDelete(core::Program& p, const FoundEntry& e) {
  if (CheckCancel(p)) return;
  char path[kDeleteFieldBytes];
  if (!SourcePath(p, e, path, sizeof path)) return;
  // On false there is no reply to decode, so the status is read only after this test.
  if (!AskHost(p, MakeDelete(path), p.fm.DataBuffer)) return;
  const uint8_t status = ReplyStatus(p.fm.DataBuffer);
  if (status != 0) ShowHostError(p, status);
}

}  // namespace filemgr
