// Copy, Dir, driVe, cHdir, Type, Mkdir, deL and Ren: prompts, names, and the side each runs
// on. The per-file work is done by the listing loops and their handlers.
#include "filemgr/commands.h"

#include <cstring>

#include "core/program.h"
#include "filemgr/file_link.h"
#include "filemgr/fm_lines.h"
#include "filemgr/fm_names.h"
#include "filemgr/fm_output.h"
#include "filemgr/host_calls.h"
#include "filemgr/host_read.h"
#include "filemgr/listing.h"
#include "pc/machine.h"

namespace filemgr {

namespace {

// Each command clears the failure flags, reads its names into the shared specs of p.fm, normalises
// them and branches on the side letter the spec then starts with. Copy, Dir, deL and Ren pass an
// EntryAction to the listing loop of the source's side, and their handlers work from the same
// specs. The others finish here with a DOS call or a host request. Normalising must come first,
// since both the side test and the skip past the side letter depend on it.
constexpr int kCopyField = 55, kDirField = 49, kDriveField = 3, kPathField = 60, kTypeField = 45;
constexpr uint8_t kReadAccess = 0;

// Every command starts with nothing failed and nothing lost.
void Begin(core::Program& p) {
  // Handlers tell a lost reply from an Esc by this flag once AskHost has returned false. A value
  // left over from an earlier command could make Upload take an Esc for a lost reply and go
  // without closing the host's file.
  p.fm.ReplyLost = 0;
  p.fm.EntryFailed = 0;
  p.fm.FmCancel = 0;
}

// Valid only for a normalised spec, which holds the side at index 0 and the path from index 1;
// that is why paths go out as data() + 1.
bool IsHost(const char* name) {
  return name[0] == 'H';
}

// Both names of Copy and Ren; false when either was left with Esc.
bool ReadTwoNames(core::Program& p, const char* title) {
  FmPrint(p, title);
  // ReadName returns true when the prompt was left, so the result is turned round here, and an Esc
  // at the first name skips the second prompt.
  if (ReadName(p, "  From: ", p.fm.SourceSpec.data(), kCopyField)) return false;
  FmPrint(p, "\r\n");
  return !ReadName(p, "    To: ", p.fm.TargetSpec.data(), kCopyField);
}

void TypeLocal(core::Program& p) {
  FileManagerState& fm = p.fm;
  uint16_t handle = 0;
  const uint16_t error = pc::DosOpen(p.pc, fm.SourceSpec.data() + 1, kReadAccess, handle);
  if (error != 0) {
    ShowLocalError(p, error);
    return;
  }
  for (;;) {
    uint16_t got = 0;
    // A read error ends the text just as the end of the file does, without a message, and the
    // handle is closed either way.
    if (pc::DosRead(p.pc, handle, fm.DataBuffer.data(), kFmBufferBytes, got) != 0 || got == 0) {
      break;
    }
    for (uint16_t i = 0; i < got; ++i) FmPut(p, fm.DataBuffer[i]);
  }
  (void)pc::DosClose(p.pc, handle);
}

// The typed name is looked up on the host first, and the file is then read under the name found
// there. SourceSpec is rewritten on the way because both the lookup and SourceDirectory work from
// it.
void TypeHost(core::Program& p) {
  FileManagerState& fm = p.fm;
  char* source = fm.SourceSpec.data();
  const size_t at = ComponentStart(source);
  // Type shows a single file, so wildcards in the last component are refused before anything is
  // sent.
  if (std::strpbrk(source + at, "*?") != nullptr) {
    FmPrint(p, kInvalidName);
    return;
  }
  char pattern[kPatternChars];
  std::memset(pattern, '?', sizeof pattern);
  ParseIntoPattern(p, source + at, pattern);
  char name[kEntryNameBytes];
  PatternToName(pattern, name);
  // Cutting the spec here leaves the side letter and directory for JoinPath. The result needs a
  // buffer of its own, as the source is still being read, and it keeps the side letter that source
  // + 1 skips below.
  source[at] = '\0';
  char joined[kSpecBytes];
  if (!JoinPath(source, name, joined, sizeof joined)) {
    FmPrint(p, kInvalidName);
    return;
  }
  std::memcpy(source, joined, sizeof joined);

  if (!AskHost(p, MakeFindFirst(source + 1), fm.ReplyBuffer)) return;
  const uint8_t status = ReplyStatus(fm.ReplyBuffer);
  if (status != 0) {
    ShowHostError(p, status);
    return;
  }
  uint8_t entry_status = 0;
  FoundEntry e;
  // A reply without an entry has nothing to type.
  if (!HostEntryAt(fm.ReplyBuffer.data(), kFmBufferBytes, 1, entry_status, e)) return;
  // A directory has no text to show, so it is passed over without a message.
  if ((e.attribute & kDirectoryAttribute) != 0) return;
  char directory[kSpecBytes];
  SourceDirectory(p, directory);
  char path[kPathBytes];
  if (!JoinPath(directory, e.name.data(), path, sizeof path)) {
    FmPrint(p, kInvalidName);
    return;
  }
  uint32_t typed_bytes = 0;  // only a copy counts them
  (void)ReadHostFile(p, path, HostReadMode::kType, 0, 0, typed_bytes);
}

}  // namespace

bool CopyCommand(core::Program& p, const char*, int) {
  Begin(p);
  if (!ReadTwoNames(p, "\r\nCopy a File(s)\r\n")) {
    FmPrint(p, kInvalidName);
    return false;
  }
  FmPrint(p, "\r\n");
  // The target is normalised only if the source passed, so one bad name gives one message. The
  // sides may differ, unlike in RenameCommand; the source's side alone picks the loop.
  if (!NormaliseSpec(p, p.fm.SourceSpec.data()) || !NormaliseSpec(p, p.fm.TargetSpec.data())) {
    FmPrint(p, kInvalidName);
    return false;
  }
  if (IsHost(p.fm.SourceSpec.data())) {
    HostListing(p, EntryAction::kCopy);
  } else {
    LocalListing(p, EntryAction::kCopy);
  }
  return false;
}

bool DirCommand(core::Program& p, const char*, int) {
  Begin(p);
  if (ReadName(p, "\r\nDirectory of: ", p.fm.SourceSpec.data(), kDirField)) return false;
  FmPrint(p, "\r\n");
  if (!NormaliseSpec(p, p.fm.SourceSpec.data())) {
    FmPrint(p, kInvalidName);
    return false;
  }
  if (IsHost(p.fm.SourceSpec.data())) {
    HostListing(p, EntryAction::kList);
  } else {
    LocalListing(p, EntryAction::kList);
  }
  return false;
}

bool DriveCommand(core::Program& p, const char*, int) {
  FileManagerState& fm = p.fm;
  Begin(p);
  // Taken before the prompt: after a change this holds the side just left, and after an Esc or an
  // error it equals CurrentSide.
  fm.PreviousSide = fm.CurrentSide;
  if (ReadName(p, "\r\nChange to What Drive?\r\n", fm.DriveSpec.data(), kDriveField)) return false;
  // DOS counts drives from 0, so 2 becomes 'C'.
  const uint8_t local_drive = uint8_t('A' + pc::DosGetDrive(p.pc));
  if (!NormaliseSpecWith(fm.DriveSpec.data(), kDriveSpecBytes, fm.CurrentSide, local_drive,
                         fm.HostDrive)) {
    FmPrint(p, kNoSideSelected);
    return false;
  }
  const uint8_t drive = uint8_t(fm.DriveSpec[1]);
  if (!IsHost(fm.DriveSpec.data())) {
    // Without this test the subtraction below would wrap: '1' is 31h, and 31h less 41h gives drive
    // F0h.
    if (drive < 'A') {
      FmPrint(p, kDriveNotFound);
      return false;
    }
    (void)pc::DosSelectDrive(p.pc, uint8_t(drive - 'A'));  // a missing drive changes nothing
    fm.CurrentSide = 'R';
    MoveMarker(p);
    RefreshLocalLine(p);
    return false;
  }
  // The host's drive number is the letter less 40h: only A-Z give one.
  if (drive < 'A' || drive > 'Z') {
    FmPrint(p, kDriveNotFound);
    return false;
  }
  // Asking for the current directory also tests that the drive is there. 'C' is 43h and goes out
  // as drive 3.
  if (!AskHost(p, MakeCurDir(uint8_t(drive - 0x40)), fm.DataBuffer)) return false;
  const uint8_t status = ReplyStatus(fm.DataBuffer);
  if (status != 0) {
    ShowHostError(p, status);
    return false;
  }
  // Side and drive change only once the host has answered with status 0, so an Esc, a lost reply
  // or a refused drive leaves both as they were.
  fm.CurrentSide = 'H';
  fm.HostDrive = drive;
  RefreshHostLine(p);
  MoveMarker(p);
  return false;
}

bool ChdirCommand(core::Program& p, const char*, int) {
  FileManagerState& fm = p.fm;
  Begin(p);
  if (ReadName(p, "\r\nChange to What Directory?\r\n", fm.TargetSpec.data(), kPathField)) {
    FmPrint(p, kDirectoryNotFound);
    return false;
  }
  FmPrint(p, "\r\n");
  if (!NormaliseSpec(p, fm.TargetSpec.data())) {
    FmPrint(p, kInvalidName);
    return false;
  }
  // The spec's own side decides where the change is made; CurrentSide is not set here, even when
  // the directory lies on the other side.
  if (!IsHost(fm.TargetSpec.data())) {
    if (pc::DosChangeDirectory(p.pc, fm.TargetSpec.data() + 1) != 0) {
      FmPrint(p, kDirectoryNotFound);
    } else {
      RefreshLocalLine(p);
    }
    return false;
  }
  if (!AskHost(p, MakeChDir(fm.TargetSpec.data() + 1), fm.ReplyBuffer)) return false;
  // The host line is refreshed only after a success; any other status gets the same message as a
  // failed local change.
  if (ReplyStatus(fm.ReplyBuffer) == 0) {
    RefreshHostLine(p);
  } else {
    FmPrint(p, kDirectoryNotFound);
  }
  return false;
}

bool TypeCommand(core::Program& p, const char*, int) {
  Begin(p);
  if (ReadName(p, "\r\nType What File? ", p.fm.SourceSpec.data(), kTypeField)) return false;
  FmPrint(p, "\r\n");
  if (!NormaliseSpec(p, p.fm.SourceSpec.data())) {
    FmPrint(p, kInvalidName);
    return false;
  }
  if (IsHost(p.fm.SourceSpec.data())) {
    TypeHost(p);
  } else {
    TypeLocal(p);
  }
  return false;
}

bool MkdirCommand(core::Program& p, const char*, int) {
  FileManagerState& fm = p.fm;
  Begin(p);
  if (ReadName(p, "\r\nMake What Directory?\r\n", fm.TargetSpec.data(), kPathField)) return false;
  FmPrint(p, "\r\n");
  if (!NormaliseSpec(p, fm.TargetSpec.data())) {
    FmPrint(p, kInvalidName);
    return false;
  }
  if (!IsHost(fm.TargetSpec.data())) {
    // Success prints nothing, and every DOS error gives the same message, whatever its cause.
    if (pc::DosMakeDirectory(p.pc, fm.TargetSpec.data() + 1) != 0) FmPrint(p, kInvalidName);
    return false;
  }
  if (!AskHost(p, MakeMkDir(fm.TargetSpec.data() + 1), fm.ReplyBuffer)) return false;
  if (ReplyStatus(fm.ReplyBuffer) != 0) FmPrint(p, kInvalidName);
  return false;
}

bool DeleteCommand(core::Program& p, const char*, int) {
  Begin(p);
  if (ReadName(p, "\r\nDelete What File(s)?\r\n", p.fm.SourceSpec.data(), kPathField)) {
    return false;
  }
  if (!NormaliseSpec(p, p.fm.SourceSpec.data())) {
    FmPrint(p, kInvalidName);
    return false;
  }
  // LocalDelete and HostDelete check for a cancel before each file, so files already deleted stay
  // deleted.
  if (IsHost(p.fm.SourceSpec.data())) {
    HostListing(p, EntryAction::kDelete);
  } else {
    LocalListing(p, EntryAction::kDelete);
  }
  return false;
}

bool RenameCommand(core::Program& p, const char*, int) {
  Begin(p);
  if (!ReadTwoNames(p, "\r\nRename a File(s)\r\n")) return false;
  // The side letters are compared last, when both specs are known to be normalised. They must
  // match because a rename is one DOS call or one host request that names both paths on the same
  // machine.
  if (!NormaliseSpec(p, p.fm.SourceSpec.data()) || !NormaliseSpec(p, p.fm.TargetSpec.data()) ||
      p.fm.SourceSpec[0] != p.fm.TargetSpec[0]) {
    FmPrint(p, kInvalidName);
    return false;
  }
  if (IsHost(p.fm.SourceSpec.data())) {
    HostListing(p, EntryAction::kRename);
  } else {
    LocalListing(p, EntryAction::kRename);
  }
  return false;
}

}  // namespace filemgr
