// The list area, command line and footer of the directory window: drawing the entries,
// the highlight, moving it with scrolling, and the texts of the command line. Used by the
// dialog's own files only; reads the file only through the current entry and its links.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace directory {

constexpr int kFirstListRow = 7;  // screen row of list row 0
constexpr int kCommandRow = 22;
constexpr int kFooterRow = 24;
constexpr int kLabelColumn = 5;
constexpr int kFieldColumn = 25;
constexpr int kQuestionColumn = 10;
constexpr uint8_t kListAttr = 0x07;
constexpr uint8_t kHighlightAttr = 0x70;

void Highlight(core::Program& p);
void Unhighlight(core::Program& p);
// The current entry on list row HighlightRow.
void DrawRow(core::Program& p);
// Blanks the list and draws it from TopRecord; the highlighted record is current again after.
void DrawList(core::Program& p);
// Up and Down on the command bar: the highlight moves, scrolling the list at its ends; at the
// first and the last entry nothing changes.
void MoveUp(core::Program& p);
void MoveDown(core::Program& p);

// The stretch of row 22 the command bars clear, blanked with attribute 07h.
void BlankCommandLine(core::Program& p);
// `text` (through PutText) at a screen position with attribute 07h.
void WriteAt(core::Program& p, int row, int column, const char* text);
// Blanks the command line and writes `text` at column 5.
void Label(core::Program& p, const char* text);

enum class Footer : uint8_t { kWindow, kEdit, kAdd };
// Row 24: the window's own footer, or the footer of Edit or of Add.
void ShowFooter(core::Program& p, Footer footer);

}  // namespace directory
