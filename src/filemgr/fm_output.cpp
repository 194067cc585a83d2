// The output area and the messages of the file manager. Writes into video memory through the
// screen toolkit; reads keys only in CheckCancel and through the field editor.
#include "filemgr/fm_output.h"

#include <cstring>

#include "core/program.h"
#include "pc/machine.h"
#include "ui/editor.h"
#include "ui/screen.h"

namespace filemgr {

namespace {

// Works as a small terminal inside the window: text goes cell by cell into a 12-row, 63-column
// area at the cursor kept in FmRow and FmColumn, wrapping and scrolling there. The error messages
// and the name prompt go through the same path, so they continue wherever earlier output stopped.
// Failure and cancellation are left as flags in the shared state.
constexpr uint16_t kTopRow = 8, kBottomRow = 19;
constexpr uint16_t kLeftColumn = 9, kEndColumn = 72;
constexpr uint8_t kEscKey = 0x1B;

void LineFeed(core::Program& p) {
  ++p.fm.FmRow;
  if (p.fm.FmRow <= kBottomRow) return;
  p.fm.FmRow = kBottomRow;
  // The caller's attribute is put back after the scroll, which runs with the window's own.
  const uint8_t attr = p.screen.OutputAttr;
  p.screen.OutputAttr = kFmAttr;
  ui::ScrollRegionUp(p, kTopRow, kLeftColumn, kEndColumn - kLeftColumn, kBottomRow - kTopRow + 1);
  p.screen.OutputAttr = attr;
}

}  // namespace

void FmPut(core::Program& p, uint8_t byte) {
  FileManagerState& fm = p.fm;
  if (byte == '\r') {
    fm.FmColumn = kLeftColumn;
    return;
  }
  if (byte == '\n') {
    LineFeed(p);
    return;
  }
  // Other control bytes are dropped here; FmPrintGlyphs goes straight to PutCell and so shows them
  // as characters.
  if (byte < 0x20) return;
  PutCell(p, byte);
}

void PutCell(core::Program& p, uint8_t byte) {
  FileManagerState& fm = p.fm;
  // Keep the cursor inside the area whatever state it was left in.
  if (fm.FmRow < kTopRow || fm.FmRow > kBottomRow) fm.FmRow = kBottomRow;
  if (fm.FmColumn < kLeftColumn || fm.FmColumn >= kEndColumn) fm.FmColumn = kLeftColumn;
  uint8_t* cell = ui::ScreenCell(p, uint16_t(fm.FmRow * 160 + fm.FmColumn * 2));
  cell[0] = byte;
  cell[1] = kFmAttr;
  // Column 71 is the last one used. The wrap comes at once, not with the next character, so a full
  // 63-character line followed by CR LF leaves an empty row below it.
  if (++fm.FmColumn >= kEndColumn) {
    fm.FmColumn = kLeftColumn;
    LineFeed(p);
  }
}

void FmPrint(core::Program& p, const char* text) {
  p.screen.OutputAttr = kFmAttr;
  for (; *text != '\0'; ++text) FmPut(p, uint8_t(*text));
}

void FmPrintGlyphs(core::Program& p, const char* text) {
  p.screen.OutputAttr = kFmAttr;
  for (; *text != '\0'; ++text) PutCell(p, uint8_t(*text));
}

const char* DosErrorMessage(uint16_t code) {
  switch (code) {
    case 2:
      return "File not Found\r\n";
    case 3:
      return "Path not Found\r\n";
    case 5:
      return "Access Denied\r\n";
    case 15:
      return "Invalid Drive Specified\r\n";
    case 19:
      return "Attempt to write on write-protected diskette\r\n";
    case 21:
      return "Drive Not Ready Error\r\n";
    case kDiskFullCode:
      return "Insufficient Disk Space\r\n";
    default:
      return "Undefined Error Occured\r\n";
  }
}

uint16_t LocalWriteError(uint16_t error, uint16_t written_bytes, uint16_t wanted_bytes) {
  if (error != 0) return error;
  // DOS reports a full disk as a short write without an error: 100 bytes written of 512 gives
  // kDiskFullCode. A real error code comes first.
  return written_bytes < wanted_bytes ? kDiskFullCode : 0;
}

void ShowHostError(core::Program& p, uint16_t code) {
  FmPrint(p, "\r\n(HOST) ");
  FmPrint(p, DosErrorMessage(code));
  p.fm.EntryFailed = 1;
}

void ShowLocalError(core::Program& p, uint16_t code) {
  FmPrint(p, "\r\n(REMOTE) ");
  FmPrint(p, DosErrorMessage(code));
  p.fm.EntryFailed = 1;
}

bool CheckCancel(core::Program& p) {
  bool cancel = p.serial.EscAborted != 0;
  p.serial.EscAborted = 0;  // taken once: a later command starts afresh
  uint16_t key = 0;
  // Takes at most one waiting key and never blocks. A key other than Esc is used up as well.
  // FmCancel is only set here, not cleared.
  if (pc::KeyTest(p.pc, key)) {
    key = pc::KeyRead(p.pc);
    cancel = cancel || (key & 0xFF) == kEscKey;
  }
  if (cancel) p.fm.FmCancel = 1;
  return cancel;
}

bool ReadName(core::Program& p, const char* prompt, char* buffer, int max_length) {
  FmPrint(p, prompt);
  // Clears the terminator's place too, so the buffer needs max_length + 1 bytes. The field then
  // opens right behind the prompt, where printing left the cursor.
  std::memset(buffer, 0, size_t(max_length) + 1);
  return ui::EditFieldAt(p, p.fm.FmRow, p.fm.FmColumn, buffer, max_length, kFmAttr);
}

}  // namespace filemgr
