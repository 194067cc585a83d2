// The off-line desktop and the frame around every screen: the video set-up, the shaded desktop,
// the menu bar with its status columns, and the footer.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace ui {

// Status columns of the menu bar, row 0.
constexpr int kLinkFieldColumn = 32;  // 8 characters: "Off Line" or "ET 00:00"
constexpr int kBellColumn = 41;
constexpr int kConnectColumn = 43;
constexpr int kSpeedColumn = 45;
constexpr int kReliableColumn = 47;
constexpr int kCaptureColumn = 49;

// Colour or monochrome adapter, and the multitasker's shadow buffer when there is one.
void VideoSetup(core::Program& p);
// Mode 3, then (unless in terminal mode) the shaded desktop of rows 1-23.
void ClearDesktop(core::Program& p);
// The menu bar; with `footer` also the footer and the Phone menu pulled down.
void ShowFrame(core::Program& p, bool footer);
void HideFrame(core::Program& p);
// Writes one character into a status column: on the screen while the menu bar is shown, into
// the bar's saved image otherwise, so that its next showing displays it.
void SetStatusChar(core::Program& p, int column, uint8_t ch);
// "Off Line", or "ET 00:00" while on line or while carrier is present.
void WriteLinkField(core::Program& p, bool carrier);
void ResetDesktop(core::Program& p, bool carrier);

}  // namespace ui
