// Drawing the directory list and its command line. The list area is blanked and scrolled
// through the BIOS; entries, labels and footers are written into video memory.
#include "directory/directory_list.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/directory_state.h"
#include "core/program.h"
#include "directory/call_dat.h"
#include "directory/entry_text.h"
#include "serial/dialing.h"
#include "ui/choice_bar.h"
#include "ui/screen.h"

namespace directory {

namespace {

// A text-mode row is 80 cells of two bytes, the character and then its attribute.
constexpr int kRowBytes = 160;
// The window that the BIOS calls blank and scroll, both ends included. Its top has to stay equal
// to kFirstListRow, or scrolled rows and drawn rows would no longer line up.
constexpr int kListTop = 7, kListBottom = 20, kListLeft = 1, kListRight = 78;
constexpr int kHighlightColumn = 2, kHighlightCells = 76;
constexpr int kTypeColumn = 3, kNameColumn = 6, kCarrierColumn = 33, kAreaColumn = 41,
              kNumberColumn = 47, kSettingsColumn = 66;
constexpr int kAreaCodeCells = 3;
// The settings begin in the number's twentieth cell, so a number shows 19 of its characters.
constexpr int kNumberCells = kSettingsColumn - kNumberColumn;
constexpr int kScreenColumns = 80;
constexpr int kMakerColumn = 65;
constexpr uint8_t kAttrCode = 0x02, kFooterAttr = 0x70;

// Footers begin with an attribute code, as the window's own footer text does.
constexpr const char* kEditFooterText =
    "\x18\x19 to Select, [\x11\xC4\xD9] to Execute, [ESC] when done.";
constexpr int kEditFooterColumn = 1;
constexpr const char* kAddFooterText = "[ESC] to cancel";
constexpr int kAddFooterColumn = 4;
constexpr const char* kMakerText = "Brindlewickson";

// Sets the offset that the next output starts from and leaves the attribute alone. Row 22, column
// 5 gives 22 * 160 + 5 * 2 = 3530.
void At(core::Program& p, int row, int column) {
  p.screen.OutputOffset = uint16_t(row * kRowBytes + column * 2);
}

// Rewrites the attribute byte of the cells and not their characters, so a row can be highlighted
// and restored without reading its entry again. List row 0 starts at 7 * 160 + 2 * 2 = 1124.
void PaintRow(core::Program& p, uint8_t attr) {
  const int row = kFirstListRow + std::min<int>(p.directory.HighlightRow, kListRows - 1);
  const uint16_t first = uint16_t(row * kRowBytes + kHighlightColumn * 2);
  for (int k = 0; k < kHighlightCells; ++k) ui::ScreenCell(p, uint16_t(first + 2 * k))[1] = attr;
}

// Draws with the plain list attribute, so a row that should stand out needs Highlight afterwards.
void DrawEntryRow(core::Program& p, int row, const DialEntry& e) {
  const int screen_row = kFirstListRow + std::clamp(row, 0, kListRows - 1);
  p.screen.OutputAttr = kListAttr;
  At(p, screen_row, kTypeColumn);
  const bool known_type = e.connection_type == kTypeTerminal || e.connection_type == kTypeRemote;
  ui::PutChar(p, known_type ? e.connection_type : uint8_t('?'));
  At(p, screen_row, kNameColumn);
  ui::PutPadded(p, e.name.data(), kNameBytes);
  char carrier[kCarrierNameChars + 1];
  CarrierName(p, e.carrier, carrier);
  At(p, screen_row, kCarrierColumn);
  ui::PutPadded(p, carrier, kCarrierNameChars);
  At(p, screen_row, kAreaColumn);
  ui::PutPadded(p, e.area_code.data(), kAreaCodeCells);
  At(p, screen_row, kNumberColumn);
  ui::PutPadded(p, e.number.data(), kNumberCells);
  char settings[serial::kSettingsTextChars + 1];
  serial::SettingsText(e, settings);
  At(p, screen_row, kSettingsColumn);
  ui::PutPadded(p, settings, serial::kSettingsTextChars);
}

// A footer line: attribute code, 80 characters, terminator.
void BuildFooter(std::array<char, 2 + kScreenColumns + 1>& line, const char* text, int column) {
  // The spaces go in first because both texts are copied without their terminators. The caller's
  // text has to end before column 65, where the second text would overwrite it; index 2 + column
  // skips the attribute code and its value.
  line.fill(' ');
  line[0] = char(kAttrCode);
  line[1] = char(kFooterAttr);
  std::memcpy(line.data() + 2 + column, text, std::strlen(text));
  std::memcpy(line.data() + 2 + kMakerColumn, kMakerText, std::strlen(kMakerText));
  line[2 + kScreenColumns] = '\0';
}

}  // namespace

void Highlight(core::Program& p) {
  PaintRow(p, kHighlightAttr);
}

// Works on the row HighlightRow names at the time of the call, so it has to run before that row
// changes or the list scrolls.
void Unhighlight(core::Program& p) {
  PaintRow(p, kListAttr);
}

void DrawRow(core::Program& p) {
  DrawEntryRow(p, p.directory.HighlightRow, p.directory.file.current);
}

// Walking the list moves the file's current entry, so the highlighted record number is kept first
// and read back at the end.
void DrawList(core::Program& p) {
  DirectoryState& d = p.directory;
  DirectoryFile& f = d.file;
  // A count of 0 lines makes the BIOS blank the whole window.
  pc::VideoScrollUp(p.pc, 0, kListAttr, kListTop, kListLeft, kListBottom, kListRight);
  const uint16_t highlighted = f.current_record;
  const uint16_t count = RecordCount(p.pc, f);
  if (d.TopRecord >= 2 && d.TopRecord < count) {
    ReadCurrent(p.pc, f, d.TopRecord);
    // Records 0 and 1 are headers, so a file of 5 records yields at most 3 rows. The bound also
    // ends the walk if damaged links form a loop.
    const int rows = std::min<int>(kListRows, count - 2);
    for (int row = 0; row < rows; ++row) {
      if (row > 0 && !NextEntry(p.pc, f)) break;
      DrawEntryRow(p, row, f.current);
    }
  }
  ReadCurrent(p.pc, f, highlighted);
  Highlight(p);
}

void MoveUp(core::Program& p) {
  DirectoryState& d = p.directory;
  const uint16_t here = d.file.current_record;
  Unhighlight(p);
  // When there is no previous entry, the record noted before the attempt is read back as the
  // current one.
  if (!PrevEntry(p.pc, d.file)) {
    ReadCurrent(p.pc, d.file, here);
  } else if (d.HighlightRow == 0) {
    d.TopRecord = d.file.current_record;
    // Scrolling down one line frees list row 0 for the new top entry; HighlightRow stays 0.
    pc::VideoScrollDown(p.pc, 1, kListAttr, kListTop, kListLeft, kListBottom, kListRight);
    DrawRow(p);
  } else {
    --d.HighlightRow;
  }
  Highlight(p);
}

void MoveDown(core::Program& p) {
  DirectoryState& d = p.directory;
  const uint16_t here = d.file.current_record;
  Unhighlight(p);
  if (!NextEntry(p.pc, d.file)) {
    ReadCurrent(p.pc, d.file, here);
  } else if (d.HighlightRow >= kListRows - 1) {
    d.HighlightRow = kListRows - 1;
    // The old top record is read into the scratch buffer to follow its next link, which leaves the
    // current entry, needed by DrawRow below, untouched.
    d.file.scratch_record = d.TopRecord;
    (void)ReadRecord(p.pc, d.file, d.TopRecord, d.file.scratch);
    d.TopRecord = RecordNext(d.file.scratch);
    pc::VideoScrollUp(p.pc, 1, kListAttr, kListTop, kListLeft, kListBottom, kListRight);
    DrawRow(p);
  } else {
    ++d.HighlightRow;
  }
  Highlight(p);
}

// OutputAttr stays at the list attribute afterwards.
void BlankCommandLine(core::Program& p) {
  p.screen.OutputAttr = kListAttr;
  ui::FillBlank(p, ui::BarClearOffset(ui::kDirectoryCommandsBar),
                ui::BarClearCells(ui::kDirectoryCommandsBar));
}

void WriteAt(core::Program& p, int row, int column, const char* text) {
  At(p, row, column);
  p.screen.OutputAttr = kListAttr;
  ui::PutText(p, text);
}

void Label(core::Program& p, const char* text) {
  BlankCommandLine(p);
  WriteAt(p, kCommandRow, kLabelColumn, text);
}

void ShowFooter(core::Program& p, Footer footer) {
  At(p, kFooterRow, 0);
  if (footer == Footer::kWindow) {
    // The window's own footer line, as its template keeps it for this use.
    const auto& templates = p.windows.templates;
    // The offset is capped at the size of the templates, so the start never lies beyond their end.
    const auto start =
        templates.begin() + std::min<size_t>(ui::kDirectoryWindowFooterText, templates.size());
    // PutText needs a terminated string, so without a zero byte from here on nothing is written
    // and the old footer stays.
    if (std::find(start, templates.end(), uint8_t(0)) != templates.end()) {
      ui::PutText(p, reinterpret_cast<const char*>(&*start));
    }
    return;
  }
  std::array<char, 2 + kScreenColumns + 1> line;
  if (footer == Footer::kEdit) {
    BuildFooter(line, kEditFooterText, kEditFooterColumn);
  } else {
    BuildFooter(line, kAddFooterText, kAddFooterColumn);
  }
  ui::PutText(p, line.data());
}

}  // namespace directory
