// The four copy handlers. Files of this machine go through DOS; files of the host through
// the requests of the file link. Each handler finishes its file before the listing goes on.
#include "filemgr/copy.h"

#include <cstdio>
#include <cstring>

#include "aux/call_log.h"
#include "core/program.h"
#include "filemgr/file_link.h"
#include "filemgr/fm_names.h"
#include "filemgr/fm_output.h"
#include "filemgr/host_calls.h"
#include "filemgr/host_read.h"
#include "filemgr/listing.h"
#include "pc/machine.h"

namespace filemgr {

namespace {

constexpr size_t kCreateFieldBytes = 64;
constexpr uint16_t kNormalAttributes = 0;
constexpr uint8_t kReadAccess = 0;
constexpr uint32_t kUnitBytes = 512;
constexpr const char* kSameFile = "\r\nCannot copy a file onto itself\r\n";
constexpr const char* kHostileName = "\r\n(HOST) Invalid NAME skipped: ";

bool IsDirectory(const FoundEntry& e) {
  return (e.attribute & kDirectoryAttribute) != 0;
}

void PrintCopyLine(core::Program& p, const char* from, const char* to) {
  FmPrint(p, "\rCopying from ");
  FmPrint(p, from);
  FmPrint(p, " to ");
  FmPrint(p, to);
}

// Source directory + entry name; false with "Invalid NAME entered" when it does not fit.
bool SourcePath(core::Program& p, const FoundEntry& e, char* out, size_t field_bytes) {
  char directory[kSpecBytes];
  SourceDirectory(p, directory);
  if (JoinPath(directory, e.name.data(), out, field_bytes)) return true;
  FmPrint(p, kInvalidName);
  return false;
}

// Destination directory + the derived name, which `name` (13 bytes) receives too.
bool TargetPath(core::Program& p, const FoundEntry& e, char* name, char* out, size_t field_bytes) {
  DeriveName(p, e.name.data(), p.fm.TargetPattern.data(), name);
  if (JoinPath(TargetDirectory(p), name, out, field_bytes)) return true;
  FmPrint(p, kInvalidName);
  return false;
}

// The local source of a copy opened and its destination named, with the copy line printed;
// false, with nothing left open, when either fails.
bool OpenLocalSource(core::Program& p, const FoundEntry& e, char* from, char* name, char* to,
                     size_t to_bytes, uint16_t& source) {
  if (!SourcePath(p, e, from, kPathBytes)) return false;
  const uint16_t opened = pc::DosOpen(p.pc, from, kReadAccess, source);
  if (opened != 0) {
    ShowLocalError(p, opened);
    return false;
  }
  if (!TargetPath(p, e, name, to, to_bytes)) {
    (void)pc::DosClose(p.pc, source);
    return false;
  }
  PrintCopyLine(p, e.name.data(), name);
  return true;
}

void CloseHostCopy(core::Program& p) {
  (void)AskHost(p, MakeClockClose(p), p.fm.ReplyBuffer);
}

}  // namespace

uint16_t ProgressPercent(uint32_t remaining, uint32_t total_units) {
  if (total_units == 0) return 0;
  // 32-bit throughout: a 4 GiB file has 8,388,609 units, times 100 still fits.
  uint32_t remaining_units = remaining / kUnitBytes + 1;
  if (remaining_units > total_units) remaining_units = total_units;
  return uint16_t(100 - remaining_units * 100 / total_units);
}

void StartProgress(core::Program& p, uint32_t size_bytes) {
  p.fm.Remaining = size_bytes;
  p.fm.TotalUnits = size_bytes / kUnitBytes + 1;
}

void ShowProgress(core::Program& p) {
  const uint16_t percent = ProgressPercent(p.fm.Remaining, p.fm.TotalUnits);
  if (percent == p.fm.LastPercent) return;
  p.fm.LastPercent = percent;
  char line[24];
  std::snprintf(line, sizeof line, "\r%-4u%% Complete", unsigned(percent));
  FmPrint(p, line);
}

void Upload(core::Program& p, const FoundEntry& e) {
  FileManagerState& fm = p.fm;
  if (IsDirectory(e)) return;
  char from[kPathBytes], to[kCreateFieldBytes], name[kEntryNameBytes];
  uint16_t source = 0;
  if (!OpenLocalSource(p, e, from, name, to, sizeof to, source)) return;
  FmPrint(p, "\r\n");
  StartProgress(p, e.size_bytes);
  if (!AskHost(p, MakeCreate(to, e.time, e.date, e.size_bytes), fm.ReplyBuffer)) {
    (void)pc::DosClose(p.pc, source);
    return;
  }
  const uint8_t created = ReplyStatus(fm.ReplyBuffer);
  if (created != 0) {
    ShowHostError(p, created);
    (void)pc::DosClose(p.pc, source);
    return;
  }
  aux::LogTransfer(p, 'S', e.name.data());  // once, before the data moves
  while (fm.Remaining != 0) {
    uint8_t data[kUploadBlockBytes];
    const uint16_t want =
        fm.Remaining < kUploadBlockBytes ? uint16_t(fm.Remaining) : kUploadBlockBytes;
    uint16_t got = 0;
    const uint16_t error = pc::DosRead(p.pc, source, data, want, got);
    if (error != 0) {
      ShowLocalError(p, error);
      break;
    }
    if (got == 0) break;  // the file is shorter than it was when listed
    fm.Remaining -= got;
    ShowProgress(p);
    if (!AskHost(p, MakeWrite(data, got), fm.ReplyBuffer)) {
      if (fm.ReplyLost == 0) break;  // Esc during the wait: the normal ending
      (void)pc::DosClose(p.pc, source);
      return;
    }
    const uint8_t status = ReplyStatus(fm.ReplyBuffer);
    if (status == kNoMoreFiles) break;
    if (status != 0) {
      ShowHostError(p, status);
      (void)pc::DosClose(p.pc, source);
      return;
    }
    if (CheckCancel(p)) break;
  }
  FmPrint(p, kEndLine);
  CloseHostCopy(p);
  (void)pc::DosClose(p.pc, source);
}

void Download(core::Program& p, const FoundEntry& e) {
  if (IsDirectory(e)) return;
  char name[kEntryNameBytes], to[kPathBytes];
  DeriveName(p, e.name.data(), p.fm.TargetPattern.data(), name);
  if (!IsPlainFileName(e.name.data()) || !IsPlainFileName(name)) {
    // The host's names are outside input: whatever is not a plain name makes no file here.
    FmPrint(p, kHostileName);
    FmPrint(p, e.name.data());
    FmPrint(p, "\r\n");
    return;
  }
  char from[kPathBytes];
  if (!SourcePath(p, e, from, sizeof from) || !TargetPath(p, e, name, to, sizeof to)) return;
  uint16_t target = 0;
  const uint16_t created = pc::DosCreate(p.pc, to, kNormalAttributes, target);
  if (created != 0) {
    ShowLocalError(p, created);
    return;
  }
  PrintCopyLine(p, e.name.data(), name);
  FmPrint(p, "\r\n");
  aux::LogTransfer(p, 'R', name);
  ReadHostFile(p, from, HostReadMode::kCopy, target, e.size_bytes);
  (void)pc::DosSetFileTime(p.pc, target, e.time, e.date);
  (void)pc::DosClose(p.pc, target);
}

void HostCopy(core::Program& p, const FoundEntry& e) {
  FileManagerState& fm = p.fm;
  if (IsDirectory(e) || CheckCancel(p)) return;
  char from[kPathBytes], to[kCreateFieldBytes], name[kEntryNameBytes];
  if (!SourcePath(p, e, from, sizeof from) || !TargetPath(p, e, name, to, sizeof to)) return;
  PrintCopyLine(p, e.name.data(), name);
  FmPrint(p, "\r\n");
  if (!AskHost(p, MakeOpen(from), fm.DataBuffer)) return;
  if (!AskHost(p, MakeCreate(to, e.time, e.date, e.size_bytes), fm.DataBuffer)) return;
  if (!AskHost(p, MakeHostCopy(), fm.DataBuffer)) return;
  const uint8_t copied = ReplyStatus(fm.DataBuffer);
  if (copied != 0) {
    ShowHostError(p, copied);
    return;
  }
  if (!AskHost(p, MakeClockClose(p), fm.DataBuffer)) return;
  const uint8_t closed = ReplyStatus(fm.DataBuffer);
  if (closed != 0) ShowHostError(p, closed);
}

void LocalCopy(core::Program& p, const FoundEntry& e) {
  FileManagerState& fm = p.fm;
  if (IsDirectory(e)) return;
  char from[kPathBytes], to[kPathBytes], name[kEntryNameBytes];
  uint16_t source = 0;
  if (!OpenLocalSource(p, e, from, name, to, sizeof to, source)) return;
  // Creating the destination empties it: when it is the source itself, that would lose it.
  if (SameLocalFile(p, from, to)) {
    FmPrint(p, kSameFile);
    (void)pc::DosClose(p.pc, source);
    return;
  }
  uint16_t target = 0;
  const uint16_t created = pc::DosCreate(p.pc, to, kNormalAttributes, target);
  if (created != 0) {
    ShowLocalError(p, created);
    (void)pc::DosClose(p.pc, source);
    return;
  }
  for (;;) {
    if (CheckCancel(p)) {
      (void)pc::DosClose(p.pc, source);
      (void)pc::DosClose(p.pc, target);
      return;
    }
    uint16_t got = 0, written = 0;
    const uint16_t read_error =
        pc::DosRead(p.pc, source, fm.DataBuffer.data(), kLocalCopyBlockBytes, got);
    if (read_error != 0) {
      ShowLocalError(p, read_error);
      break;
    }
    if (got == 0) break;
    const uint16_t write_error = pc::DosWrite(p.pc, target, fm.DataBuffer.data(), got, written);
    if (write_error != 0 || written != got) {
      ShowLocalError(p, write_error);
      break;
    }
  }
  (void)pc::DosClose(p.pc, source);
  (void)pc::DosSetFileTime(p.pc, target, e.time, e.date);
  (void)pc::DosClose(p.pc, target);
}

}  // namespace filemgr
