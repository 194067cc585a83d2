// The listing loops over the host's files (find requests) and this machine's (DOS find first
// and next), and the choice of per-file handler. The handlers do the work.
#include "filemgr/listing.h"

#include <cstring>

#include "core/program.h"
#include "filemgr/copy.h"
#include "filemgr/entry_actions.h"
#include "filemgr/file_link.h"
#include "filemgr/fm_names.h"
#include "filemgr/fm_output.h"
#include "filemgr/host_calls.h"
#include "pc/machine.h"

namespace filemgr {

namespace {

constexpr size_t kFindAttribute = 0x15, kFindTime = 0x16, kFindDate = 0x18, kFindSize = 0x1A,
                 kFindName = 0x1E;

uint16_t Word(const uint8_t* at) {
  return uint16_t(at[0] | (at[1] << 8));
}

FoundEntry LocalEntry(const std::array<uint8_t, kFindDataBytes>& find) {
  FoundEntry e;
  e.attribute = find[kFindAttribute];
  e.time = Word(&find[kFindTime]);
  e.date = Word(&find[kFindDate]);
  e.size_bytes = Word(&find[kFindSize]) | (uint32_t(Word(&find[kFindSize + 2])) << 16);
  std::memcpy(e.name.data(), &find[kFindName], kEntryNameBytes);
  e.name[kEntryNameBytes - 1] = '\0';
  return e;
}

bool DestinationIsHost(core::Program& p) {
  return p.fm.TargetSpec[0] == 'H';
}

// The target's last component becomes TargetPattern; the target is cut to its directory.
void TakeTargetPattern(core::Program& p) {
  char* target = p.fm.TargetSpec.data();
  NormalisePattern(p, target + ComponentStart(target), p.fm.TargetPattern.data());
  CutToDirectory(target);
}

void RunHostHandler(core::Program& p, EntryAction action, const FoundEntry& e) {
  switch (action) {
    case EntryAction::kList:
      ListEntry(p, e);
      break;
    case EntryAction::kRename:
      HostRename(p, e);
      break;
    case EntryAction::kDelete:
      HostDelete(p, e);
      break;
    case EntryAction::kCopy:
      if (DestinationIsHost(p)) {
        HostCopy(p, e);
      } else {
        Download(p, e);
      }
      break;
  }
}

void RunLocalHandler(core::Program& p, EntryAction action, const FoundEntry& e) {
  switch (action) {
    case EntryAction::kList:
      ListEntry(p, e);
      break;
    case EntryAction::kRename:
      LocalRename(p, e);
      break;
    case EntryAction::kDelete:
      LocalDelete(p, e);
      break;
    case EntryAction::kCopy:
      if (DestinationIsHost(p)) {
        Upload(p, e);
      } else {
        LocalCopy(p, e);
      }
      break;
  }
}

// Walks one find reply; false when the listing is over.
bool WalkReply(core::Program& p, EntryAction action) {
  FileManagerState& fm = p.fm;
  for (uint16_t offset = 1;; offset = uint16_t(offset + kHostEntryBytes)) {
    if (fm.FmCancel != 0 || fm.ReplyLost != 0) return false;
    uint8_t status = 0;
    FoundEntry e;
    // A reply that holds no (further) whole entry: the first time it ends the listing, since
    // a host that has nothing to give would otherwise be asked for ever.
    if (!HostEntryAt(fm.ReplyBuffer.data(), kFmBufferBytes, offset, status, e)) return offset > 1;
    if (status == kNoMoreFiles) return false;
    if (status != 0) {
      ShowHostError(p, status);
      return false;
    }
    fm.entry_time = e.time;
    fm.entry_date = e.date;
    RunHostHandler(p, action, e);
    if (fm.EntryFailed != 0) {
      fm.EntryFailed = 0;
      return true;  // the rest of this reply is skipped
    }
  }
}

}  // namespace

void SourceDirectory(core::Program& p, char* out) {
  std::memcpy(out, p.fm.SourceSpec.data() + 1, kSpecBytes - 1);
  out[kSpecBytes - 1] = '\0';
  CutToDirectory(out);
}

const char* TargetDirectory(core::Program& p) {
  return p.fm.TargetSpec.data() + 1;
}

void HostListing(core::Program& p, EntryAction action) {
  FileManagerState& fm = p.fm;
  fm.action = action;
  std::memset(fm.SourcePattern.data(), '?', kPatternChars);
  std::memset(fm.TargetPattern.data(), '?', kPatternChars);
  char* source = fm.SourceSpec.data();
  if (source[3] == '\0' || source[3] == ' ') return;

  const size_t at = ComponentStart(source);
  NormalisePattern(p, source + at, fm.SourcePattern.data());
  char name[kEntryNameBytes];
  PatternToName(fm.SourcePattern.data(), name);
  source[at] = '\0';
  char joined[kSpecBytes];
  if (!JoinPath(source, name, joined, sizeof joined)) {
    FmPrint(p, kInvalidName);
    return;
  }
  std::memcpy(source, joined, sizeof joined);
  TakeTargetPattern(p);

  fm.FmCancel = 0;
  fm.EntryFailed = 0;
  if (!AskHost(p, MakeFindFirst(source + 1), fm.ReplyBuffer)) return;
  while (WalkReply(p, action)) {
    if (!AskHost(p, MakeFindNext(), fm.ReplyBuffer)) return;
  }
}

void LocalListing(core::Program& p, EntryAction action) {
  FileManagerState& fm = p.fm;
  fm.action = action;
  std::memset(fm.TargetPattern.data(), '?', kPatternChars);
  TakeTargetPattern(p);

  fm.FmCancel = 0;
  fm.EntryFailed = 0;
  pc::DosSetDta(p.pc, fm.LocalFind.data());
  uint16_t error = pc::DosFindFirst(p.pc, fm.SourceSpec.data() + 1, kLocalSearchAttributes);
  while (error == 0) {
    const FoundEntry e = LocalEntry(fm.LocalFind);
    fm.entry_time = e.time;
    fm.entry_date = e.date;
    RunLocalHandler(p, action, e);
    if (fm.EntryFailed != 0) {
      fm.EntryFailed = 0;
      return;
    }
    if (fm.FmCancel != 0 || fm.ReplyLost != 0) return;
    pc::DosSetDta(p.pc, fm.LocalFind.data());  // a handler may have searched on its own
    error = pc::DosFindNext(p.pc);
  }
}

}  // namespace filemgr
