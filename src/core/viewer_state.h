// State of the help viewer and the file viewer: the help file kept open for the whole run, its
// topic offsets, and where the text on screen came from. Plain data; no behaviour here.
#pragma once

#include <array>
#include <cstdint>

namespace aux {

constexpr int kMaxHelpTopics = 12;  // the rows of the Help pull-down and of HelpTopicOffsets
constexpr int kViewFileNameChars = 35;
constexpr uint16_t kNoBlock = 0xFFFF;

// Which 2048-byte block of the viewed file TransferBuffer holds, and how many bytes were read.
struct ViewBlock {
  uint16_t number = kNoBlock;
  uint16_t count_bytes = 0;
};

struct ViewerState {
  // The help file, open from start-up to exit when help_open is set.
  bool help_open = false;
  uint16_t HelpHandle = 0;
  uint8_t topic_count = 0;
  std::array<uint32_t, kMaxHelpTopics> HelpTopicOffsets{};
  uint32_t help_text_start = 0;  // the first byte after the index

  uint16_t ViewHandle = 0;
  uint32_t TextStart = 0;  // lowest position paging backwards may reach
  uint32_t ReadPos = 0;    // the next byte to show
  uint32_t PageTop = 0;    // where the text on screen begins
  uint32_t end_pos = 0;    // the file's length, as far as the blocks can number it
  ViewBlock block;
  uint8_t PageEnd = 0x0C;  // 0Ch page mode, 0Dh line mode
  uint8_t OneLine = 0;     // FFh: the next move back is by a single line
  int row = 3, column = 2;
  uint8_t LineFull = 0;  // 1 once column 78 was written, until the line ends
  std::array<char, kViewFileNameChars + 1> ViewFileName{};
};

}  // namespace aux
