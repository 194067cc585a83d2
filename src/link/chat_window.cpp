// The chat window's two panes and its keys. Pane text goes straight into video memory at
// ScreenSegment; the window itself is shown and hidden only through its record, so moving it
// restores what lay beneath.
#include "link/chat_window.h"

#include "core/program.h"
#include "link/requests.h"
#include "pc/machine.h"
#include "serial/com_port.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace hostlink {

namespace {

constexpr uint8_t kCr = 0x0D, kBs = 0x08, kBel = 0x07, kDrawCursor = 0x0B;
constexpr uint8_t kEscape = 0x1B, kBusyF10 = 0xFF;  // the F10 key as it comes during a busy chat
constexpr uint8_t kBlank = 0x20, kBlock = 0xDB;
constexpr uint8_t kScanPgUp = 0x49, kScanPgDn = 0x51;
constexpr uint8_t kLocalAttr = 0x30, kRemoteAttr = 0x70;
constexpr uint8_t kFirstColumn = 1, kWrapColumn = 79;  // text runs in columns 1-78
constexpr uint8_t kPaneRows = 4;
constexpr int kRemoteRowOffset = 5;  // the Remote pane starts 5 rows below the Local pane
constexpr int kRowBytes = 160;
constexpr int kHighestTop = 1, kLowestTop = 14;  // the window's top row stays in 1-14

PaneCursor& CursorOf(core::Program& p, Pane pane) {
  return pane == Pane::kLocal ? p.host.panes.local : p.host.panes.remote;
}

// Writes one cell of the pane at the cursor, in the pane's attribute.
void PutCell(core::Program& p, Pane pane, const PaneCursor& cursor, uint8_t ch) {
  const int row = p.host.panes.PaneTop + cursor.row + (pane == Pane::kLocal ? 0 : kRemoteRowOffset);
  uint8_t* cell = ui::ScreenCell(p, uint16_t(row * kRowBytes + cursor.column * 2));
  cell[0] = ch;
  cell[1] = pane == Pane::kLocal ? kLocalAttr : kRemoteAttr;
}

// A cursor that came in out of its range (it is kept across chats) is put back in the pane
// before anything is written with it.
void KeepInPane(PaneCursor& cursor) {
  if (cursor.row >= kPaneRows) cursor.row = kPaneRows - 1;
  if (cursor.column < kFirstColumn || cursor.column >= kWrapColumn) cursor.column = kFirstColumn;
}

int TopRow(core::Program& p) {
  return ui::Window(p, ui::WindowId::LocalRemoteWindow).screen_offset() / kRowBytes;
}

}  // namespace

void PaneOutput(core::Program& p, uint8_t ch, Pane pane) {
  PaneCursor& cursor = CursorOf(p, pane);
  KeepInPane(cursor);
  switch (ch) {
    case kCr:
      PutCell(p, pane, cursor, kBlank);
      cursor.column = kFirstColumn;
      ++cursor.row;
      break;
    case kDrawCursor:
      PutCell(p, pane, cursor, kBlock);
      return;
    case 0xB8:
    case 0xB6:
      return;
    case kBel:
      pc::VideoTeletype(p.pc, kBel);  // rings whatever the bell mode
      break;
    case kBs:
      if (cursor.column == kFirstColumn) return;
      PutCell(p, pane, cursor, kBlank);
      --cursor.column;
      PutCell(p, pane, cursor, kBlock);
      return;
    default:
      if (ch < kBlank) return;
      PutCell(p, pane, cursor, ch);
      if (++cursor.column == kWrapColumn) {
        cursor.column = kFirstColumn;
        ++cursor.row;
      }
      break;
  }
  if (cursor.row >= kPaneRows) {
    cursor.row = kPaneRows - 1;
    cursor.column = kFirstColumn;
    ui::ScrollPane(p, pane == Pane::kLocal ? 0 : 1);
  }
  PutCell(p, pane, cursor, kBlock);
}

void MoveChatWindow(core::Program& p, bool up) {
  if (p.call.ChatState != core::kChatUp) return;
  const ui::WindowId id = ui::WindowId::LocalRemoteWindow;
  const int top = TopRow(p);
  const int new_top = up ? (top > kHighestTop ? top - 1 : top) : (top < kLowestTop ? top + 1 : top);
  if (new_top == top) return;
  // Hidden first, so that the rows it leaves get back what lay beneath them.
  const bool shown = ui::Window(p, id).shown();
  if (shown) ui::SwapWindow(p, id);
  ui::Window(p, id).set_screen_offset(uint16_t(new_top * kRowBytes));
  p.host.panes.PaneTop = uint8_t(new_top + 1);
  if (shown) ui::SwapWindow(p, id);
}

void ChatKey(core::Program& p, uint16_t key) {
  if (p.call.ChatState == core::kChatBusy) {
    // Busy in a pull-down: the menu has the key, but for ESC and the busy F10, which leave
    // it. The host hears that the user is back; the busy F10 then goes on to it as ESC.
    const uint8_t ascii = uint8_t(key & 0xFF);
    if (ascii != kEscape && ascii != kBusyF10) {
      (void)ui::MenuKey(p, key);
      return;
    }
    p.call.ChatState = core::kChatUp;
    RequestResume(p);
    if (p.menus.OpenMenu != ui::kNoMenu) ui::ToggleMenu(p);
    if (ascii == kEscape) return;
    key = uint16_t((key & 0xFF00) | kEscape);
  }
  const uint8_t ascii = uint8_t(key & 0xFF);
  if (ascii == 0) {
    const uint8_t scan = uint8_t(key >> 8);
    if (scan == kScanPgUp || scan == kScanPgDn) {
      MoveChatWindow(p, scan == kScanPgUp);
      return;
    }
  } else {
    PaneOutput(p, ascii, Pane::kLocal);
  }
  serial::SendByte(p, ascii);
}

}  // namespace hostlink
