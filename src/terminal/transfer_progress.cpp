// The progress window of an X/Ymodem transfer: the file line once per file and the counts
// before every block, drawn from the engine's progress hook.
#include <cinttypes>
#include <cstdio>

#include "core/program.h"
#include "terminal/transfer_parts.h"
#include "terminal/xmodem_receive.h"
#include "terminal/xmodem_send.h"
#include "ui/screen.h"

namespace terminal {

namespace {

constexpr uint8_t kProgressAttr = 0x70;
constexpr int kFileRow = 9, kCountsRow = 13;
constexpr int kLastColumn = 57;  // the window's inside ends here
constexpr int kNameColumn = 25, kNameCells = 13, kSizeColumn = 43;
// Columns here are screen columns, not window ones. The left counts take 17 to 38 and the right
// ones 40 to 57, which leaves column 39 to the divider.
constexpr int kLeftCountsColumn = 17, kLeftCountsCells = 22;    // up to the divider
constexpr int kRightCountsColumn = 40, kRightCountsCells = 18;  // after the divider
constexpr int kUnitsColumn = 20, kUnitsColumnNoSize = 24, kUnitsCells = 5;
constexpr int kOfColumn = 26, kSizeUnitsColumn = 29, kSizeUnitsCells = 6;
constexpr int kPercentColumn = 35, kPercentCells = 4;
constexpr int kErrorsColumn = 46, kErrorsCells = 5, kConsecColumn = 51, kConsecCells = 6;

// A screen row is 80 cells of two bytes, character and attribute: row 13, column 20 is offset 13 *
// 160 + 40 = 2120. OutputOffset is overwritten, so a caller that needs the old one must save it.
void PutAt(core::Program& p, int row, int column, const char* text, int cells) {
  p.screen.OutputOffset = uint16_t(row * 160 + column * 2);
  ui::PutPadded(p, text, cells);
}

void Blank(core::Program& p, int row, int column, int cells) {
  ui::FillBlank(p, uint16_t(row * 160 + column * 2), cells);
}

// In a batch the window stays open from file to file, so the last file's values are wiped first.
// The wide counts of a large file start at column 17, left of where the normal ones would cover
// them.
void DrawFileLine(core::Program& p, const TransferState& x) {
  Blank(p, kFileRow, kNameColumn - 1, kLastColumn - kNameColumn + 2);
  Blank(p, kCountsRow, kLeftCountsColumn, kLeftCountsCells);
  Blank(p, kCountsRow, kRightCountsColumn, kRightCountsCells);
  PutAt(p, kFileRow, kNameColumn, x.TransferName.data(), kNameCells);
  // Zero units means that no size was announced, or a size of 0; the line then shows neither a
  // size nor the "of".
  if (x.SizeUnits == 0) return;
  // Nothing of the file has been taken yet: what is left is its size. Ten digits leave no
  // room for the blank after "Size:".
  constexpr int kSizeCells = kLastColumn - kSizeColumn + 1;
  char text[32];
  // snprintf returns the full length the text needs. Nine digits make 6 + 9 = 15, just the cells
  // there are; ten make 16, and the shorter label brings them back to 15.
  if (std::snprintf(text, sizeof text, "Size: %" PRId64, x.BytesLeft) > kSizeCells) {
    std::snprintf(text, sizeof text, "Size:%" PRId64, x.BytesLeft);
  }
  PutAt(p, kFileRow, kSizeColumn, text, kSizeCells);
  // Drawn once per file: the normal counts on either side never touch columns 26 and 27, while the
  // wide form writes over them.
  PutAt(p, kCountsRow, kOfColumn, "of", 2);
}

void DrawCounts(core::Program& p, const TransferState& x) {
  char text[48];
  if (x.SizeUnits == 0) {
    std::snprintf(text, sizeof text, "%5" PRIu32, x.BlockUnits);
    // Up to five digits start at column 24; a longer number starts at the left edge. The width
    // passed reaches column 38 in both cases.
    const int column = x.BlockUnits > 99999 ? kLeftCountsColumn : kUnitsColumnNoSize;
    PutAt(p, kCountsRow, column, text, kLeftCountsColumn + kLeftCountsCells - column);
  } else {
    // Rounded up, so 1 unit of 300 shows 1% and 298 of 300 already shows 100%. The product is
    // taken in 64 bits because 32 would overflow above 42,949,672 units. SizeUnits is not 0 in
    // this branch.
    const uint32_t percent =
        uint32_t((uint64_t(x.BlockUnits) * 100 + x.SizeUnits - 1) / x.SizeUnits);
    if (x.BlockUnits <= 99999 && x.SizeUnits <= 99999) {
      std::snprintf(text, sizeof text, "%5" PRIu32, x.BlockUnits);
      PutAt(p, kCountsRow, kUnitsColumn, text, kUnitsCells);
      std::snprintf(text, sizeof text, "%" PRIu32, x.SizeUnits);
      PutAt(p, kCountsRow, kSizeUnitsColumn, text, kSizeUnitsCells);
      std::snprintf(text, sizeof text, "%" PRIu32 "%%", percent);
      PutAt(p, kCountsRow, kPercentColumn, text, kPercentCells);
    } else {
      // A file of more than 12 MB: the counts no longer fit their columns.
      std::snprintf(text, sizeof text, "%" PRIu32 "/%" PRIu32 " %" PRIu32 "%%", x.BlockUnits,
                    x.SizeUnits, percent);
      // A file of FFFFFFFFh bytes is 33554432 units of 128, and its last line, "33554432/33554432
      // 100%", takes exactly the 22 cells.
      PutAt(p, kCountsRow, kLeftCountsColumn, text, kLeftCountsCells);
    }
  }
  // The receiver counts ErrorCount over the whole file, while ConsecErrors returns to 0 with each
  // good block.
  std::snprintf(text, sizeof text, "%u", unsigned(x.ErrorCount));
  PutAt(p, kCountsRow, kErrorsColumn, text, kErrorsCells);
  std::snprintf(text, sizeof text, "%u", unsigned(x.ConsecErrors));
  PutAt(p, kCountsRow, kConsecColumn, text, kConsecCells);
}

}  // namespace

// Runs from inside the engine in the middle of a transfer, so the output position and attribute
// are left as they were found.
void DrawTransferProgress(core::Program& p, const TransferState& x, TransferEvent event) {
  const uint16_t saved_offset = p.screen.OutputOffset;
  const uint8_t saved_attr = p.screen.OutputAttr;
  p.screen.OutputAttr = kProgressAttr;
  if (event == TransferEvent::kFileStarted) {
    DrawFileLine(p, x);
  } else if (x.ExpectedBlock != 0) {
    // Skipped while block 0 of a batch is awaited: the counts are already reset for the next file,
    // and the finished file's last ones stay on view.
    DrawCounts(p, x);
  }
  p.screen.OutputOffset = saved_offset;
  p.screen.OutputAttr = saved_attr;
}

// The protocol is not passed: ReceiveFiles goes by the modes already in TransferState, so
// SetTransferProtocol has to come first.
bool ReceiveWithProgress(core::Program& p) {
  p.screen.OutputAttr = kProgressAttr;
  ui::OpenWindow(p, ui::WindowId::BlockProgressWindow);
  Blank(p, kFileRow, 24, 30);
  Blank(p, kCountsRow, kLeftCountsColumn, kLeftCountsCells);
  Blank(p, kCountsRow, kRightCountsColumn, kRightCountsCells);
  TransferState& x = p.terminal.transfer;
  x.progress = [&p](const TransferState& state, TransferEvent event) {
    DrawTransferProgress(p, state, event);
  };
  const bool ok = ReceiveFiles(p);
  // The hook lives in the program's state and would outlast this call; left set, a later transfer
  // could draw over a screen without this window.
  x.progress = nullptr;
  // Shown before the progress window closes, so the last counts stay behind the notice until a key
  // is pressed.
  if (!ok) ShowNotice(p, FailureText(x.failure));
  ui::CloseWindow(p, ui::WindowId::BlockProgressWindow);
  return ok;
}

// Unlike the receive, the protocol and the names go straight to SendFiles. The window, the hook
// and the notice follow the same order, so a change to one function usually belongs in both.
bool SendWithProgress(core::Program& p, uint8_t protocol_index, const char* names) {
  p.screen.OutputAttr = kProgressAttr;
  ui::OpenWindow(p, ui::WindowId::BlockProgressWindow);
  Blank(p, kFileRow, 24, 30);
  Blank(p, kCountsRow, kLeftCountsColumn, kLeftCountsCells);
  Blank(p, kCountsRow, kRightCountsColumn, kRightCountsCells);
  TransferState& x = p.terminal.transfer;
  x.progress = [&p](const TransferState& state, TransferEvent event) {
    DrawTransferProgress(p, state, event);
  };
  const bool ok = SendFiles(p, protocol_index, names);
  x.progress = nullptr;
  if (!ok) ShowNotice(p, FailureText(x.failure));
  ui::CloseWindow(p, ui::WindowId::BlockProgressWindow);
  return ok;
}

}  // namespace terminal
