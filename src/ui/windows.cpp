// Window records: expansion of the compressed templates at start-up, and showing and hiding a
// window by exchanging its cells with the screen. Draws nothing itself; everything a window
// shows comes from its template or from what others wrote into its cells.
#include <cassert>
#include <cstdint>
#include <utility>

#include "core/program.h"
#include "ui/screen.h"

namespace ui {

namespace {

constexpr uint8_t kAttrByte = 0x02;
constexpr uint8_t kRunByte = 0x03;
constexpr uint8_t kStartAttr = 0x07;
constexpr int kRowBytes = 160;
constexpr int kTitleColumn = 5;

const WindowInfo& Info(WindowId id) {
  const auto index = static_cast<size_t>(id);
  assert(index < kWindowInfo.size());
  return kWindowInfo[index < kWindowInfo.size() ? index : 0];
}

// Decodes at most `limit` template bytes into w's W*H cells. A run is cut at the last cell,
// and a template that ends early leaves the remaining cells blank, so the decoder never
// writes outside the record nor reads outside the template.
uint32_t Expand(const uint8_t* tmpl, uint32_t limit, PopupWindow w) {
  const int cells = w.width() * w.height();
  uint8_t attr = kStartAttr;
  uint32_t pos = 0;
  int done = 0;
  auto put = [&](uint8_t ch, int count) {
    for (; count > 0 && done < cells; --count, ++done) {
      uint8_t* cell = w.record + 5 + 2 * done;
      cell[0] = ch;
      cell[1] = attr;
    }
  };
  while (done < cells && pos < limit) {
    const uint8_t b = tmpl[pos++];
    if (b == kAttrByte) {
      if (pos < limit) attr = tmpl[pos++];
    } else if (b == kRunByte) {
      if (pos + 2 > limit) break;
      const uint8_t count = tmpl[pos];
      const uint8_t ch = tmpl[pos + 1];
      pos += 2;
      put(ch, count);
    } else {
      put(b, 1);
    }
  }
  put(' ', cells - done);
  return pos;
}

}  // namespace

PopupWindow Window(core::Program& p, WindowId id) {
  return PopupWindow{p.windows.arena.data() + Info(id).record_offset};
}

uint32_t ExpandTemplate(const uint8_t* tmpl, PopupWindow w) {
  return Expand(tmpl, UINT32_MAX, w);
}

void ExpandAllTemplates(core::Program& p) {
  const uint32_t templates_bytes = uint32_t(p.windows.templates.size());
  for (size_t k = 0; k < kWindowInfo.size(); ++k) {
    const WindowInfo& info = kWindowInfo[k];
    PopupWindow w = Window(p, static_cast<WindowId>(k));
    // The help loader may already have set a smaller height for the Help menu; the record
    // never grows beyond the size it was built with.
    const uint8_t height = w.record[2];
    w.record[0] = 0;
    w.record[1] = info.width;
    w.record[2] = (height >= 1 && height <= info.height) ? height : info.height;
    w.set_screen_offset(uint16_t(info.row * kRowBytes + info.column * 2));
    const uint32_t start =
        info.template_offset < templates_bytes ? info.template_offset : templates_bytes;
    Expand(p.windows.templates.data() + start, templates_bytes - start, w);
  }
}

void SwapWindow(core::Program& p, WindowId id) {
  PopupWindow w = Window(p, id);
  w.record[0] = uint8_t(~w.record[0]);
  const uint16_t base = w.screen_offset();
  for (int row = 0; row < w.height(); ++row) {
    for (int column = 0; column < w.width(); ++column) {
      uint8_t* screen = ScreenCell(p, uint16_t(base + row * kRowBytes + column * 2));
      uint8_t* cell = w.cell(row, column);
      std::swap(screen[0], cell[0]);
      std::swap(screen[1], cell[1]);
    }
  }
}

void OpenWindow(core::Program& p, WindowId id) {
  if (!Window(p, id).shown()) SwapWindow(p, id);
}

void CloseWindow(core::Program& p, WindowId id) {
  if (Window(p, id).shown()) SwapWindow(p, id);
}

void SetWindowTitle(core::Program& p, WindowId id, const char* text) {
  PopupWindow w = Window(p, id);
  for (int column = kTitleColumn; *text != '\0' && column < w.width(); ++column, ++text) {
    *w.cell(0, column) = uint8_t(*text);
  }
}

}  // namespace ui
