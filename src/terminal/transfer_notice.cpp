// The one-line notices of the transfers and the capture file: what went wrong, in the small
// "ERROR" window over the screen, until a key is pressed.
#include <array>
#include <cstring>

#include "core/program.h"
#include "terminal/transfer_parts.h"
#include "ui/bell.h"
#include "ui/screen.h"

namespace terminal {

namespace {

constexpr int kNoticeRow = 2;  // the window's row of its one line
// The line covers window columns 1 to 31. The longest text below, "The file vanished while
// sending", fills all 31, so a longer one would lose its end in ShowNotice.
constexpr int kNoticeFirst = 1, kNoticeCells = 31;

}  // namespace

// kNone gets the general text too, so a transfer that fails without a recorded reason still has
// words to show.
const char* FailureText(TransferFailure failure) {
  switch (failure) {
    case TransferFailure::kNone:
      return "Transfer failed";
    case TransferFailure::kNoAnswer:
      return "No answer from the sender";
    case TransferFailure::kCarrierLost:
      return "Carrier lost";
    case TransferFailure::kCancelled:
      return "Cancelled by the sender";
    case TransferFailure::kTooManyErrors:
      return "Too many bad blocks";
    case TransferFailure::kCannotCreate:
      return "Cannot create the file";
    case TransferFailure::kCannotWrite:
      return "Cannot write the file";
    case TransferFailure::kRefusedName:
      return "Refused the sender's file name";
    case TransferFailure::kNoName:
      return "No file name given";
    case TransferFailure::kNotStreamed:
      return "Sender does not stream (G)";
    case TransferFailure::kStreamError:
      return "Bad block while streaming";
    case TransferFailure::kBatchSender:
      return "A batch: choose Batch/Ymodem/G";
    case TransferFailure::kNotFound:
      return "File not found";
    case TransferFailure::kOneFileOnly:
      return "Several files need a batch";
    case TransferFailure::kCannotRead:
      return "Cannot read the file";
    case TransferFailure::kFileVanished:
      return "The file vanished while sending";
    case TransferFailure::kFileShrank:
      return "The file shrank while sending";
    case TransferFailure::kNoReceiver:
      return "No answer from the receiver";
    case TransferFailure::kReceiverCancelled:
      return "Cancelled by the receiver";
    case TransferFailure::kUserCancelled:
      return "Transfer cancelled";
  }
  // Reached only by a value that is none of the enumerators above. With no default label, a
  // compiler can warn when a new enumerator has no text.
  return "Transfer failed";
}

void ShowNotice(core::Program& p, const char* text) {
  // The "File Not Found" window lends its line: its own text is put back afterwards.
  ui::PopupWindow w = ui::Window(p, ui::WindowId::FileNotFoundWindow);
  std::array<uint8_t, kNoticeCells> saved{};
  for (int i = 0; i < kNoticeCells; ++i) saved[size_t(i)] = *w.cell(kNoticeRow, kNoticeFirst + i);
  // Text past 31 characters is cut. "Carrier lost" has 12, so it starts at (31 - 12) / 2 = 9, with
  // 9 blanks before it and 10 after; the odd blank goes to the right.
  const int length = std::min<int>(int(std::strlen(text)), kNoticeCells);
  const int first = (kNoticeCells - length) / 2;
  for (int i = 0; i < kNoticeCells; ++i) {
    const int k = i - first;
    *w.cell(kNoticeRow, kNoticeFirst + i) = k >= 0 && k < length ? uint8_t(text[k]) : ' ';
  }
  const uint16_t saved_offset = p.screen.OutputOffset;
  const uint8_t saved_attr = p.screen.OutputAttr;
  // The cells are filled before the window opens, so it comes up with the notice already in it.
  // KeyRead then holds everything here until a key comes, and uses that key up.
  ui::OpenWindow(p, ui::WindowId::FileNotFoundWindow);
  ui::RingBell(p);
  (void)pc::KeyRead(p.pc);
  ui::CloseWindow(p, ui::WindowId::FileNotFoundWindow);
  // Put back only after the window has closed, so its own words never show under a notice and are
  // there for its next use.
  for (int i = 0; i < kNoticeCells; ++i) *w.cell(kNoticeRow, kNoticeFirst + i) = saved[size_t(i)];
  p.screen.OutputOffset = saved_offset;
  p.screen.OutputAttr = saved_attr;
}

}  // namespace terminal
