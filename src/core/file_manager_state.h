// What the file manager keeps while the program runs (nothing is reset when it opens or
// closes) and the working storage of its commands.
#pragma once

#include <array>
#include <cstdint>

#include "core/choice_bar_state.h"

namespace filemgr {

constexpr int kFmBufferBytes = 2048;
constexpr int kCurDirBufferBytes = 256;
constexpr int kSpecChars = 60;                  // the longest name a field takes
constexpr int kSpecBytes = kSpecChars + 3 + 1;  // room for three inserted characters and the 0
constexpr int kDriveSpecBytes = 3 + 3 + 1;
constexpr int kPatternChars = 11;    // "NAME    EXT", blank-padded, ? for any
constexpr int kFindDataBytes = 43;   // the DOS find data
constexpr int kEntryNameBytes = 13;  // NAME.EXT and its terminator

// The per-file action a listing loop runs.
enum class EntryAction : uint8_t { kList, kCopy, kRename, kDelete };

// One file found by a listing, from the host's 23-byte entry or the local find data.
struct FoundEntry {
  uint8_t attribute = 0;
  uint16_t time = 0, date = 0;  // DOS packed formats
  uint32_t size_bytes = 0;
  std::array<char, kEntryNameBytes> name{};  // always terminated
};

struct FileManagerState {
  uint8_t CurrentSide = 'R';
  uint8_t PreviousSide = 'R';
  uint8_t HostDrive = 'C';
  uint16_t FmRow = 8, FmColumn = 9;
  uint8_t EntryFailed = 0;
  uint8_t FmCancel = 0;
  // Set when a request or its reply did not get through (no carrier, a second Esc, a request
  // the host never took, a reply that never began or failed): the command that asked ends,
  // whatever it was doing.
  uint8_t ReplyLost = 0;
  // Set when the wait for a reply was given up while the line stayed up: that reply may
  // still come, and is taken before the next request goes out.
  uint8_t ReplyOwed = 0;
  // Set when the last request reached the host (acknowledged, or sent on a reliable link),
  // whether or not its reply came.
  uint8_t RequestTaken = 0;
  EntryAction action = EntryAction::kList;

  std::array<char, kSpecBytes> SourceSpec{};
  std::array<char, kSpecBytes> TargetSpec{};
  std::array<char, kDriveSpecBytes> DriveSpec{};
  std::array<char, kPatternChars> SourcePattern{};
  std::array<char, kPatternChars> TargetPattern{};

  // The time and date of the entry the listing hands to a handler; they stamp copies.
  uint16_t entry_time = 0, entry_date = 0;
  std::array<uint8_t, kFindDataBytes> LocalFind{};

  // Progress of the copy in hand. LastPercent starts at a value no percentage takes.
  uint32_t Remaining = 0;
  uint32_t TotalUnits = 0;  // size / 512 + 1; wider than a word so that any size fits
  uint16_t LastPercent = 0xFFFF;

  std::array<uint8_t, kFmBufferBytes> ReplyBuffer{};
  std::array<uint8_t, kFmBufferBytes> DataBuffer{};
  std::array<uint8_t, kCurDirBufferBytes> CurDirBuffer{};

  // The items are bound when the file manager opens; only the selections are kept here.
  ui::ChoiceBarRecord commands_bar{&ui::kFileManagerCommandsBar, 0, {}};
  ui::ChoiceBarRecord copy_only_bar{&ui::kFileManagerCommandsBar, 0, {}};
};

}  // namespace filemgr
