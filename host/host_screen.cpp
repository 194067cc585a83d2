/*
 * Feeds terminal output to libvterm and translates the resulting screen into PC cells on request.
 * Write and Reset change the emulated terminal and raise the change count; Snapshot only reads it,
 * passing each cell's colours through ColourOf and its character through ByteOf. Answers the
 * terminal produces leave through OutputCallback to the reply sink.
 */
#include "host/host_screen.h"

#include <vterm.h>

#include <climits>
#include <utility>

#include "pc/cp437.h"

namespace demohost {
namespace {

// The PC's 16 colours as RGB, for matching colours given as RGB.
constexpr uint8_t kPcRgb[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                   {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                   {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                   {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

// Indexes below 16 map directly, while higher ones are turned into RGB and matched to the nearest
// PC colour.
uint8_t ColourOf(const VTermScreen* screen, const VTermColor& colour, uint8_t fallback) {
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    if (colour.indexed.idx < 16) return PcColourOfAnsi(colour.indexed.idx);
    VTermColor rgb = colour;  // the 256-colour cube and greys: nearest by their RGB value
    vterm_screen_convert_color_to_rgb(screen, &rgb);
    return PcColourOfRgb(rgb.rgb.red, rgb.rgb.green, rgb.rgb.blue);
  }
  if (VTERM_COLOR_IS_RGB(&colour)) {
    return PcColourOfRgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
  }
  return fallback;
}

uint8_t ByteOf(uint32_t code_point) {
  // libvterm gives 0 for an empty cell and an out-of-range value for the right half of a wide
  // character; both become blanks. A real character without a code page 437 byte becomes '?'.
  if (code_point == 0 || code_point > 0x10FFFF) return ' ';
  uint8_t byte = '?';
  if (!pc::UnicodeToCp437(char32_t(code_point), byte)) return '?';
  return byte;
}

}  // namespace

uint8_t PcColourOfAnsi(int index) {
  // ANSI has red in bit 0 and blue in bit 2, the PC the reverse, so the table swaps those bits.
  // Bit 3, brightness, passes through: 9 (bright red) becomes 8 | 4 = 12.
  constexpr uint8_t kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return uint8_t(kMap[index & 7] | (index & 8));
}

uint8_t PcColourOfRgb(uint8_t red, uint8_t green, uint8_t blue) {
  int best = 0;
  long best_distance = LONG_MAX;
  for (int i = 0; i < 16; ++i) {
    const long dr = long(red) - kPcRgb[i][0];
    const long dg = long(green) - kPcRgb[i][1];
    const long db = long(blue) - kPcRgb[i][2];
    const long distance = dr * dr + dg * dg + db * db;
    // Strictly less, so a tie keeps the lower colour number. For example, (200, 100, 0) lies 900 +
    // 225 = 1125 from brown, the smallest distance, and gives 6.
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return uint8_t(best);
}

HostScreen::HostScreen() {
  vt_ = vterm_new(kRows, kColumns);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps this pointer, so the object must stay at one address for as long as vt_ lives.
  vterm_output_set_callback(vt_, &HostScreen::OutputCallback, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

HostScreen::~HostScreen() {
  // This frees the screen as well, which belongs to vt_.
  vterm_free(vt_);
}

void HostScreen::OutputCallback(const char* bytes, size_t count, void* user) {
  auto* self = static_cast<HostScreen*>(user);
  // Without a sink the answers are dropped.
  if (self->reply_sink_) self->reply_sink_(bytes, count);
}

void HostScreen::Write(const char* bytes, size_t count) {
  if (count == 0) return;
  vterm_input_write(vt_, bytes, count);
  ++changes_;
}

void HostScreen::Reset() {
  vterm_screen_reset(screen_, 1);
  ++changes_;
}

ScreenCells HostScreen::Snapshot() const {
  ScreenCells out;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      uint8_t fg = ColourOf(screen_, cell.fg, 7);
      uint8_t bg = ColourOf(screen_, cell.bg, 0);
      // A default colour still carries a colour value beside its flag, which ColourOf would have
      // matched; grey on black replaces that result.
      if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) fg = 7;
      if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) bg = 0;
      // Bold must be applied before the swap, as it brightens the text colour. Bold red on black
      // gives 0Ch; reversed, the red moves to the background, loses its bright bit to the mask
      // below, and gives 40h.
      if (cell.attrs.bold && fg < 8) fg = uint8_t(fg | 8);
      if (cell.attrs.reverse) std::swap(fg, bg);
      Cell& to = out.at(r, c);
      // Only the first code point counts; combining marks after it are left out.
      to.ch = ByteOf(cell.chars[0]);
      to.attr = uint8_t(((bg & 7) << 4) | (fg & 0x0F));
    }
  }
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
  out.row = cursor.row < 0 ? 0 : (cursor.row >= kRows ? kRows - 1 : cursor.row);
  out.column = cursor.col < 0 ? 0 : (cursor.col >= kColumns ? kColumns - 1 : cursor.col);
  return out;
}

}  // namespace demohost
