// The host and local lines of the file-manager window and the side marker.
#include "filemgr/fm_lines.h"

#include <cstring>

#include "core/program.h"
#include "filemgr/file_link.h"
#include "filemgr/fm_output.h"
#include "filemgr/host_calls.h"
#include "pc/machine.h"
#include "ui/screen.h"

namespace filemgr {

namespace {

// Paints the window's two path lines and the side marker straight into video memory. Both
// refreshes get their text first, then blank the whole field and write over it, so a short path
// leaves no rest of a longer one. The local path comes from DOS, the host's from a request over
// the link.
constexpr int kHostRow = 5, kLocalRow = 6, kMarkerColumn = 10;
constexpr int kDriveColumn = 12, kHostPathColumn = 15;
constexpr int kLocalCells = 55, kHostCells = 55;

void PutAt(core::Program& p, int row, int column, uint8_t ch) {
  uint8_t* cell = ui::ScreenCell(p, uint16_t(row * 160 + column * 2));
  cell[0] = ch;
  cell[1] = kFmAttr;
}

// Blanks `cells` cells from (row, column) and writes `text` there, cut to fit.
void WriteField(core::Program& p, int row, int column, int cells, const char* text, size_t length) {
  for (int k = 0; k < cells; ++k) PutAt(p, row, column + k, ' ');
  for (size_t k = 0; k < length && int(k) < cells && text[k] != '\0'; ++k) {
    PutAt(p, row, column + int(k), uint8_t(text[k]));
  }
}

int SideRow(uint8_t side) {
  return side == 'H' ? kHostRow : kLocalRow;
}

}  // namespace

void RefreshLocalLine(core::Program& p) {
  char text[3 + 64] = {};
  text[0] = char('A' + pc::DosGetDrive(p.pc));
  text[1] = ':';
  text[2] = '\\';
  // DOS gives the directory without its leading backslash, hence the one set above. When the call
  // fails, only the root is shown, such as "C:\".
  if (pc::DosGetCurrentDirectory(p.pc, 0, text + 3) != 0) text[3] = '\0';
  text[sizeof text - 1] = '\0';
  WriteField(p, kLocalRow, kDriveColumn, kLocalCells, text, std::strlen(text));
}

void RefreshHostLine(core::Program& p) {
  FileManagerState& fm = p.fm;
  const bool answered = AskHost(p, MakeCurDir(uint8_t(fm.HostDrive - 0x40)), fm.CurDirBuffer);
  const uint16_t count = answered ? ReplyBytes(fm.CurDirBuffer) : 0;
  // The path starts after the two count bytes and one more byte, which is why one comes off the
  // count below.
  const char* text = reinterpret_cast<const char*>(fm.CurDirBuffer.data() + 3);
  WriteField(p, kHostRow, kHostPathColumn, kHostCells, text, count > 1 ? count - 1u : 0u);
  PutAt(p, kHostRow, kDriveColumn, fm.HostDrive);
}

void MoveMarker(core::Program& p) {
  // Blanked first, so the star stays when both sides are the same.
  PutAt(p, SideRow(p.fm.PreviousSide), kMarkerColumn, ' ');
  PutAt(p, SideRow(p.fm.CurrentSide), kMarkerColumn, '*');
}

}  // namespace filemgr
