// The capture file: every byte of terminal mode as it arrived, escape sequences included,
// gathered in the transfer buffer and appended to the file 2,048 bytes at a time.
#include "terminal/capture.h"

#include <array>
#include <cstring>

#include "core/config.h"
#include "core/program.h"
#include "terminal/transfer_parts.h"
#include "ui/choice_bar.h"
#include "ui/desktop.h"
#include "ui/editor.h"
#include "ui/screen.h"

namespace terminal {

namespace {

constexpr uint8_t kDialogAttr = 0x07, kEscape = 0x1B;
constexpr uint8_t kCapturing = 0xFF;
constexpr int kNameRow = 9, kNameColumn = 28, kNameLength = kCaptureNameBytes - 1;
constexpr uint8_t kReadAccess = 0, kReadWriteAccess = 2, kFromEnd = 2;

// The result points at the settings text itself, which is how FilenameItem changes the name for
// later opens.
char* CaptureName(core::Program& p) {
  char* name = core::ConfigText(p, core::config_field::kCaptureName);
  name[kNameLength] = 0;  // a damaged settings file cannot run the name past its field
  return name;
}

// The fill count must start at 0 because the buffer is shared with file transfers and may hold
// their bytes. A nonzero CaptureOn is also what ends RunCaptureDialog.
void StartCapture(core::Program& p) {
  p.terminal.CaptureOn = kCapturing;
  p.terminal.CaptureFill = 0;
  ui::SetStatusChar(p, ui::kCaptureColumn, 'C');
}

// Held bytes are forgotten here, so a caller that wants them in the file must write them first.
// The status line is left alone.
void StopCapture(core::Program& p) {
  p.terminal.CaptureOn = 0;
  p.terminal.CaptureFill = 0;
}

// Appends the held bytes; false when the file cannot be opened or written.
bool WriteHeld(core::Program& p) {
  // The file is opened, not created, so one deleted during capture makes the write fail.
  // CaptureFill is left for the caller to reset.
  TerminalState& t = p.terminal;
  uint16_t handle = 0;
  if (pc::DosOpen(p.pc, CaptureName(p), kReadWriteAccess, handle) != 0) return false;
  uint32_t position = 0;
  uint16_t done = 0;
  // DOS reports a full disk as a successful write with a short count, so the count is compared as
  // well.
  const bool ok =
      pc::DosSeek(p.pc, handle, kFromEnd, 0, position) == 0 &&
      pc::DosWrite(p.pc, handle, t.transfer.TransferBuffer.data(), t.CaptureFill, done) == 0 &&
      done == t.CaptureFill;
  (void)pc::DosClose(p.pc, handle);
  return ok;
}

// "Capture Start" and "Overwrite": the file made empty, then capture on.
bool CreateItem(core::Program& p, const char*, int) {
  uint16_t handle = 0;
  // Creating a file that exists empties it, which is what makes this serve for "Overwrite" too.
  // The handle is not kept, since WriteHeld opens the file again for each write.
  if (pc::DosCreate(p.pc, CaptureName(p), 0, handle) != 0) {
    ShowNotice(p, "Cannot create the capture file");
    return true;
  }
  (void)pc::DosClose(p.pc, handle);
  StartCapture(p);
  return true;
}

// "Append": the file keeps its contents. One that cannot be written to is refused now rather
// than at the first 2,048 bytes.
bool AppendItem(core::Program& p, const char*, int) {
  uint16_t handle = 0;
  if (pc::DosOpen(p.pc, CaptureName(p), kReadWriteAccess, handle) != 0) {
    ShowNotice(p, "Cannot write the capture file");
    return true;
  }
  (void)pc::DosClose(p.pc, handle);
  StartCapture(p);
  return true;
}

void ShowCaptureName(core::Program& p) {
  // A row is 160 bytes and a cell 2, so row 9, column 28 is 9 * 160 + 56 = 1496.
  p.screen.OutputOffset = uint16_t(kNameRow * 160 + kNameColumn * 2);
  ui::PutPadded(p, CaptureName(p), kNameLength);
}

bool FilenameItem(core::Program& p, const char*, int) {
  std::array<char, kCaptureNameBytes> edited{};
  // Typing goes into a separate zeroed array, so the stored name stays as it was when the edit
  // returns true. The copy takes the whole field, terminating zero included.
  if (!ui::EditFieldAt(p, kNameRow, kNameColumn, edited.data(), kNameLength, kDialogAttr)) {
    std::memcpy(CaptureName(p), edited.data(), edited.size());
  }
  ShowCaptureName(p);
  return true;
}

constexpr std::array<ui::ChoiceBarItem, 2> kNewFileItems = {
    {{"Capture Start", CreateItem, 0}, {"Filename", FilenameItem, 0}}};
constexpr std::array<ui::ChoiceBarItem, 3> kFileExistsItems = {
    {{"Append", AppendItem, 0}, {"Overwrite", CreateItem, 0}, {"Filename", FilenameItem, 0}}};

// Any failure to open for reading counts as absent, not just a missing file.
bool CaptureFileExists(core::Program& p) {
  uint16_t handle = 0;
  if (pc::DosOpen(p.pc, CaptureName(p), kReadAccess, handle) != 0) return false;
  (void)pc::DosClose(p.pc, handle);
  return true;
}

// The loop goes on until Esc is pressed or an item has turned capture on. A refused create or
// append leaves CaptureOn at 0, so the user can choose again or change the name.
void RunCaptureDialog(core::Program& p) {
  TransferDialogState& d = p.terminal.dialog;
  d.capture_new_bar = {&ui::kCaptureNewFileBar, 0, kNewFileItems};
  d.capture_exists_bar = {&ui::kCaptureFileExistsBar, 0, kFileExistsItems};
  for (;;) {
    d.capture_new_bar.selected = 0;
    // Starting at item 0 puts the selection on "Append" for an existing file, so "Overwrite" has
    // to be picked deliberately.
    d.capture_exists_bar.selected = 0;
    // The test is repeated on every pass because "Filename" may have switched to a file that does
    // or does not exist.
    ui::ChoiceBarRecord& bar = CaptureFileExists(p) ? d.capture_exists_bar : d.capture_new_bar;
    if (ui::ChoiceBar(p, bar).key == kEscape || p.terminal.CaptureOn != 0) return;
  }
}

}  // namespace

bool CaptureFile(core::Program& p) {
  if (p.terminal.CaptureOn != 0) {
    // The flush must come before StopCapture, which discards the count. If the write fails,
    // FlushCapture has already ended capture and the steps below repeat that without harm.
    FlushCapture(p);
    StopCapture(p);
    ui::SetStatusChar(p, ui::kCaptureColumn, ' ');
    return true;
  }
  // The dialog moves the same output position and attribute the terminal writes with, so both are
  // put back once the window is closed.
  const uint16_t saved_offset = p.screen.OutputOffset;
  const uint8_t saved_attr = p.screen.OutputAttr;
  p.screen.OutputAttr = kDialogAttr;
  ui::OpenWindow(p, ui::WindowId::CaptureWindow);
  ShowCaptureName(p);
  RunCaptureDialog(p);
  ui::CloseWindow(p, ui::WindowId::CaptureWindow);
  p.screen.OutputOffset = saved_offset;
  p.screen.OutputAttr = saved_attr;
  return true;
}

void AddCaptureByte(core::Program& p, uint8_t byte) {
  TerminalState& t = p.terminal;
  if (t.CaptureOn == 0) return;
  t.transfer.TransferBuffer[t.CaptureFill % kTransferBufferBytes] = byte;
  // A full buffer is written at once. FlushCapture leaves the count at 0 whether it succeeds or
  // fails, so the next byte starts at the front again.
  if (++t.CaptureFill >= kTransferBufferBytes) FlushCapture(p);
}

void FlushCapture(core::Program& p) {
  TerminalState& t = p.terminal;
  if (t.CaptureOn == 0 || t.CaptureFill == 0) return;
  if (WriteHeld(p)) {
    t.CaptureFill = 0;
    return;
  }
  // Capture ends before the notice appears, so bytes passed to AddCaptureByte from then on are
  // ignored instead of running into the same failed write.
  StopCapture(p);
  ui::SetStatusChar(p, ui::kCaptureColumn, ' ');
  ShowNotice(p, "Capture stopped: write failed");
}

void CloseCapture(core::Program& p) {
  TerminalState& t = p.terminal;
  if (t.CaptureOn == 0) return;
  // WriteHeld is called directly because FlushCapture would put up a notice on failure.
  if (t.CaptureFill != 0) (void)WriteHeld(p);
  StopCapture(p);
}

}  // namespace terminal
