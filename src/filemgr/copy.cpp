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
#include "filemgr/write_size.h"
#include "pc/machine.h"

namespace filemgr {

namespace {

constexpr size_t kCreateFieldBytes = 64;
constexpr uint16_t kNormalAttributes = 0;
constexpr uint8_t kReadAccess = 0;
constexpr uint32_t kUnitBytes = 512;
constexpr const char* kSameFile = "\r\nCannot copy a file onto itself\r\n";
constexpr const char* kHostileName = "\r\n(HOST) Invalid NAME skipped: ";
constexpr const char* kHostCopyCancelled = "\rCancelled\r\n";

// How a copy ended.
enum class CopyEnd : uint8_t { kWhole, kCancelled, kFailed };

bool IsDirectory(const FoundEntry& e) {
  return (e.attribute & kDirectoryAttribute) != 0;
}

void PrintCopyLine(core::Program& p, const char* from, const char* to) {
  FmPrint(p, "\rCopying from ");
  FmPrintGlyphs(p, from);  // names as they are: a host's control byte moves nothing
  FmPrint(p, " to ");
  FmPrintGlyphs(p, to);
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

void ShowCancelled(core::Program& p, uint32_t arrived_bytes) {
  char line[48];
  std::snprintf(line, sizeof line, "\rCancelled: %lu bytes copied\r\n",
                static_cast<unsigned long>(arrived_bytes));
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
    // An Esc in this wait: the host may have made the file, so it is closed all the same.
    if (fm.ReplyLost == 0) {
      ShowCancelled(p, 0);
      CloseHostCopy(p);
    }
    (void)pc::DosClose(p.pc, source);
    return;
  }
  const uint8_t created = ReplyStatus(fm.ReplyBuffer);
  if (created != 0) {
    ShowHostError(p, created);
    (void)pc::DosClose(p.pc, source);
    return;
  }
  CopyEnd end = CopyEnd::kWhole;
  uint32_t sent_bytes = 0;  // what the host has taken
  // The blocks shrink on a line that damages them and grow again when it clears; data read
  // and not yet taken (a block cut on the way) goes at the front of the next one.
  WriteSize size;
  uint8_t data[kMostWriteBytes];
  uint16_t held = 0;
  bool source_ended = false;
  for (;;) {
    if (!source_ended && held < size.limit_bytes && fm.Remaining != 0) {
      const uint16_t room = uint16_t(size.limit_bytes - held);
      const uint16_t want = fm.Remaining < room ? uint16_t(fm.Remaining) : room;
      uint16_t got = 0;
      const uint16_t error = pc::DosRead(p.pc, source, data + held, want, got);
      if (error != 0) {
        ShowLocalError(p, error);
        end = CopyEnd::kFailed;
        break;
      }
      source_ended = got == 0;  // the file is shorter than it was when listed
      fm.Remaining -= got;
      held = uint16_t(held + got);
      ShowProgress(p);
    }
    if (held == 0) break;
    FileRequest write = MakeWrite(data, held < size.limit_bytes ? held : size.limit_bytes);
    if (!AskHostWrite(p, write, size, fm.ReplyBuffer)) {
      if (fm.ReplyLost != 0) {
        (void)pc::DosClose(p.pc, source);
        return;
      }
      // Esc during the wait: the block counts when the host took it.
      if (fm.RequestTaken != 0) sent_bytes += WriteCount(write);
      end = CopyEnd::kCancelled;
      break;
    }
    const uint8_t status = ReplyStatus(fm.ReplyBuffer);
    if (status == kNoMoreFiles) break;  // the host has all it wants
    if (status != 0) {
      ShowHostError(p, status);
      (void)pc::DosClose(p.pc, source);
      return;
    }
    const uint16_t taken = WriteCount(write);
    sent_bytes += taken;
    held = uint16_t(held - taken);
    std::memmove(data, data + taken, held);
    if (CheckCancel(p)) {
      end = CopyEnd::kCancelled;
      break;
    }
  }
  if (end != CopyEnd::kWhole) {
    if (end == CopyEnd::kCancelled) ShowCancelled(p, sent_bytes);
    CloseHostCopy(p);
    (void)pc::DosClose(p.pc, source);
    return;
  }
  // The host's file is there once the host has closed it: only then is the copy whole.
  const bool closed = AskHost(p, MakeClockClose(p), fm.ReplyBuffer);
  (void)pc::DosClose(p.pc, source);
  if (!closed) {
    if (fm.ReplyLost == 0) ShowCancelled(p, sent_bytes);  // Esc in the wait
    return;
  }
  const uint8_t status = ReplyStatus(fm.ReplyBuffer);
  if (status != 0) {
    ShowHostError(p, status);
    return;
  }
  FmPrint(p, kEndLine);
  aux::LogTransfer(p, 'S', e.name.data());
}

void Download(core::Program& p, const FoundEntry& e) {
  if (IsDirectory(e)) return;
  char name[kEntryNameBytes], to[kPathBytes];
  DeriveName(p, e.name.data(), p.fm.TargetPattern.data(), name);
  if (!IsPlainFileName(e.name.data()) || !IsPlainFileName(name)) {
    // The host's names are outside input: whatever is not a plain name makes no file here.
    FmPrint(p, kHostileName);
    FmPrintGlyphs(p, e.name.data());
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
  uint32_t written_bytes = 0;
  const HostReadEnd end =
      ReadHostFile(p, from, HostReadMode::kCopy, target, e.size_bytes, written_bytes);
  // A cancelled copy keeps the time it was written: it is not the host's file.
  if (end != HostReadEnd::kCancelled) (void)pc::DosSetFileTime(p.pc, target, e.time, e.date);
  (void)pc::DosClose(p.pc, target);
  if (end == HostReadEnd::kWhole) aux::LogTransfer(p, 'R', name);
}

void HostCopy(core::Program& p, const FoundEntry& e) {
  FileManagerState& fm = p.fm;
  if (IsDirectory(e) || CheckCancel(p)) return;
  char from[kPathBytes], to[kCreateFieldBytes], name[kEntryNameBytes];
  if (!SourcePath(p, e, from, sizeof from) || !TargetPath(p, e, name, to, sizeof to)) return;
  PrintCopyLine(p, e.name.data(), name);
  FmPrint(p, "\r\n");
  const bool asked = AskHost(p, MakeOpen(from), fm.DataBuffer) &&
                     AskHost(p, MakeCreate(to, e.time, e.date, e.size_bytes), fm.DataBuffer) &&
                     AskHost(p, MakeHostCopy(), fm.DataBuffer);
  if (!asked) {
    if (fm.ReplyLost != 0) return;
    // Esc in one of the waits: how far the host got is not known here; its files are closed.
    FmPrint(p, kHostCopyCancelled);
    CloseHostCopy(p);
    return;
  }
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
  uint32_t copied_bytes = 0;
  for (;;) {
    if (CheckCancel(p)) {
      // The copy line stays: the cancelled line goes below it.
      FmPrint(p, "\r\n");
      ShowCancelled(p, copied_bytes);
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
    copied_bytes += written;
    if (write_error != 0 || written != got) {
      ShowLocalError(p, LocalWriteError(write_error, written, got));
      break;
    }
  }
  (void)pc::DosClose(p.pc, source);
  (void)pc::DosSetFileTime(p.pc, target, e.time, e.date);
  (void)pc::DosClose(p.pc, target);
}

}  // namespace filemgr
