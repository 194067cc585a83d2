// The desktop and the frame. Everything is drawn from window images; this file only decides
// which windows are shown and writes single characters into the status columns.
#include "ui/desktop.h"

#include "core/program.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace ui {

void VideoSetup(core::Program& p) {
  ui::ScreenState& s = p.screen;
  // Bits 4 and 5 of the BIOS equipment word give the initial video mode; both set (30h) means a
  // monochrome adapter.
  if ((pc::EquipmentWord(p.pc) & 0x30) == 0x30) {
    s.MenuHighlightAttr = 0x70;
    s.ScreenSegment = pc::kMonoVideoSegment;
  } else {
    s.MenuHighlightAttr = 0x07;
    s.ScreenSegment = pc::kColourVideoSegment;
  }
  // Runs after the adapter is known, because the shadow buffer is asked for by the segment chosen
  // above.
  if (pc::DosMultitaskerCheck(p.pc) != 0xFF) {
    s.ScreenSegment = pc::VideoGetShadowSegment(p.pc, s.ScreenSegment);
  }
}

void ClearDesktop(core::Program& p) {
  pc::VideoSetMode(p.pc, 3);
  if (p.call.TerminalMode) return;
  p.screen.OutputOffset = 160;
  p.screen.OutputAttr = 0x07;
  // 1840 cells of two bytes from offset 160 end at 3840, the start of row 24, so rows 0 and 24
  // stay free for the frame.
  for (int i = 0; i < 23 * 80; ++i) ui::PutChar(p, 0xB0);
}

void ShowFrame(core::Program& p, bool footer) {
  ui::OpenWindow(p, ui::WindowId::MenuBarWindow);
  if (footer) {
    ui::OpenWindow(p, ui::WindowId::MenuFooterWindow);
    // ToggleMenu would close a menu that is already open, so it is called only when there is none.
    if (p.menus.OpenMenu == ui::kNoMenu) {
      p.menus.CurrentMenu = 0;
      ui::ToggleMenu(p);
    }
  }
  if (p.call.ChatState != core::kChatNone) {
    ui::OpenWindow(p, ui::WindowId::LocalRemoteWindow);
    ui::HideCursor(p);
  }
  p.screen.OutputAttr = 0x30;
}

void HideFrame(core::Program& p) {
  ui::CloseWindow(p, ui::WindowId::MenuFooterWindow);
  if (p.menus.OpenMenu != ui::kNoMenu) ui::ToggleMenu(p);
  ui::CloseWindow(p, ui::WindowId::MenuBarWindow);
  ui::CloseWindow(p, ui::WindowId::LocalRemoteWindow);
  p.screen.OutputAttr = 0x30;
}

void SetStatusChar(core::Program& p, int column, uint8_t ch) {
  if (column < 0 || column >= 80) return;
  ui::PopupWindow bar = ui::Window(p, ui::WindowId::MenuBarWindow);
  if (bar.shown()) {
    *ui::ScreenCell(p, uint16_t(column * 2)) = ch;
  } else {
    *bar.cell(0, column) = ch;
  }
}

void WriteLinkField(core::Program& p, bool carrier) {
  // Both texts are exactly 8 characters long, so either one overwrites the other completely in
  // columns 32 to 39.
  const bool connected = p.call.OnLine == core::kFlagOn || carrier;
  const char* text = connected ? "ET 00:00" : "Off Line";
  for (int i = 0; i < 8; ++i) SetStatusChar(p, kLinkFieldColumn + i, uint8_t(text[i]));
}

void ResetDesktop(core::Program& p, bool carrier) {
  // The desktop comes first: setting the video mode clears the screen and would wipe out a frame
  // drawn before it.
  ClearDesktop(p);
  ShowFrame(p, true);
  if (carrier) p.ticks.ClockShown = 0xFF;
}

}  // namespace ui
