// The window console: video memory into pixels (text through the font, the CGA graphics modes
// pixel for pixel), keys into make and break codes with the PC's typematic repeat, and the
// window itself on a real X server (Xvfb): what it shows, the keys it is sent, its closing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/window_console.h"
#include "pc/window_raster.h"
#include "support/test_machine.h"

// Last: Xlib defines macros (None, Bool, Status) that would break the declarations above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using test_support::TestPc;

// A font whose every glyph is the same known pattern: row r is 0x80 >> (r % 8).
pc::PcFont PatternFont() {
  pc::PcFont font;
  for (int c = 0; c < 256; ++c) {
    for (int r = 0; r < pc::kGlyphHeight; ++r) {
      font.rows[size_t(c * pc::kGlyphHeight + r)] = uint8_t(0x80 >> (r % 8));
    }
    font.present[size_t(c)] = true;
  }
  return font;
}

uint32_t At(const pc::WindowPixels& pixels, int x, int y) {
  return pixels[size_t(y * pc::kWindowWidth + x)];
}

void PutCell(pc::Machine& m, int row, int column, uint8_t ch, uint8_t attr, int columns = 80) {
  const auto at = uint16_t((row * columns + column) * 2);
  pc::Poke(m, pc::kColourVideoSegment, at, ch);
  pc::Poke(m, pc::kColourVideoSegment, uint16_t(at + 1), attr);
}

TEST(WindowRaster, TextCellsTakeTheFontTheColoursAndTheCursorShape) {
  TestPc t;
  pc::VideoSetMode(t.m, 3);
  const pc::PcFont font = PatternFont();
  auto pixels = std::make_unique<pc::WindowPixels>();
  PutCell(t.m, 0, 1, 'A', 0x1E);  // yellow on blue
  PutCell(t.m, 1, 0, 'B', 0x9E);  // bit 7: a bright background unless blinking is on
  pc::VideoSetCursor(t.m, 2, 3, 0);
  pc::DrawWindowScreen(t.m, font, pc::BlinkPhase{}, *pixels);
  const uint32_t yellow = pc::PcColourRgb(14), blue = pc::PcColourRgb(1);
  for (int r = 0; r < 16; ++r) {  // the glyph's one lit pixel moves right, row by row
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(At(*pixels, 8 + x, r), x == r % 8 ? yellow : blue) << "row " << r << " x " << x;
    }
  }
  EXPECT_EQ(At(*pixels, 7, 16), pc::PcColourRgb(9)) << "bright blue background";
  // The cursor: the BIOS shape 06h-07h of 8 lines is lines 12-15 of 16, lit only in its phase.
  const int cx = 3 * 8, cy = 2 * 16;
  EXPECT_EQ(At(*pixels, cx + 7, cy + 12), pc::PcColourRgb(7));
  EXPECT_EQ(At(*pixels, cx + 7, cy + 15), pc::PcColourRgb(7));
  EXPECT_EQ(At(*pixels, cx + 7, cy + 11), 0u);
  pc::DrawWindowScreen(t.m, font, pc::BlinkPhase{false, true}, *pixels);
  EXPECT_EQ(At(*pixels, cx + 7, cy + 12), 0u);

  // With blinking on (the mode-select byte's bit 5), bit 7 blinks the character instead.
  pc::Poke(t.m, pc::kBiosDataSegment, 0x65, 0x29);
  pc::DrawWindowScreen(t.m, font, pc::BlinkPhase{true, false}, *pixels);
  EXPECT_EQ(At(*pixels, 0, 16), blue) << "the character is off in its blink";
  EXPECT_EQ(At(*pixels, 7, 16), blue) << "and its background is not bright";
  pc::DrawWindowScreen(t.m, font, pc::BlinkPhase{true, true}, *pixels);
  EXPECT_EQ(At(*pixels, 0, 16), yellow);
}

TEST(WindowRaster, FortyColumnModesHaveDoubleWidthCells) {
  TestPc t;
  pc::VideoSetMode(t.m, 1);
  const pc::PcFont font = PatternFont();
  auto pixels = std::make_unique<pc::WindowPixels>();
  PutCell(t.m, 0, 1, 'A', 0x0F, 40);
  pc::DrawWindowScreen(t.m, font, pc::BlinkPhase{}, *pixels);
  // Row 1's lit pixel is bit 6: x 2 and 3 of the 16 of cell 1.
  EXPECT_EQ(At(*pixels, 16 + 1, 1), 0u);
  EXPECT_EQ(At(*pixels, 16 + 2, 1), pc::PcColourRgb(15));
  EXPECT_EQ(At(*pixels, 16 + 3, 1), pc::PcColourRgb(15));
  EXPECT_EQ(At(*pixels, 16 + 4, 1), 0u);
}

TEST(WindowRaster, CgaGraphicsArePixelForPixel) {
  TestPc t;
  const pc::PcFont font = PatternFont();
  auto pixels = std::make_unique<pc::WindowPixels>();
  // Mode 4: four pixels a byte, even lines at B800:0000, odd lines at B800:2000; each pixel
  // two wide and two high in the window.
  pc::VideoSetMode(t.m, 4);
  pc::Poke(t.m, pc::kColourVideoSegment, 0, 0x1B);       // 0 1 2 3
  pc::Poke(t.m, pc::kColourVideoSegment, 0x2000, 0xC0);  // line 1: 3 0 0 0
  pc::DrawWindowScreen(t.m, font, pc::BlinkPhase{}, *pixels);
  const uint32_t expected[4] = {0, pc::PcColourRgb(11), pc::PcColourRgb(13), pc::PcColourRgb(15)};
  for (int p = 0; p < 4; ++p) {
    for (int dx = 0; dx < 2; ++dx) {
      for (int dy = 0; dy < 2; ++dy) {
        EXPECT_EQ(At(*pixels, 2 * p + dx, dy), expected[p]) << "pixel " << p;
      }
    }
  }
  EXPECT_EQ(At(*pixels, 0, 2), pc::PcColourRgb(15));
  EXPECT_EQ(At(*pixels, 1, 3), pc::PcColourRgb(15));
  EXPECT_EQ(At(*pixels, 2, 2), 0u);
  // Mode 6: eight pixels a byte, one wide and two high.
  pc::VideoSetMode(t.m, 6);
  pc::Poke(t.m, pc::kColourVideoSegment, 0, 0xA0);
  pc::DrawWindowScreen(t.m, font, pc::BlinkPhase{}, *pixels);
  EXPECT_EQ(At(*pixels, 0, 0), pc::PcColourRgb(15));
  EXPECT_EQ(At(*pixels, 1, 1), 0u);
  EXPECT_EQ(At(*pixels, 2, 1), pc::PcColourRgb(15));
}

TEST(WindowKeys, UsbKeysBecomeSetOneCodesAndAHeldKeyRepeatsAsThePcKeyboardDoes) {
  struct Row {
    int usage;
    bool pressed;
    std::vector<uint8_t> codes;
  };
  const Row rows[] = {
      {4, true, {0x1E}},          {4, false, {0x9E}},          // A
      {225, true, {0x2A}},        {229, true, {0x36}},         // Left and Right Shift apart
      {228, false, {0xE0, 0x9D}}, {230, true, {0xE0, 0x38}},   // Right Ctrl, Right Alt: grey
      {82, true, {0xE0, 0x48}},   {96, true, {0x48}},          // Up and the keypad's 8
      {88, true, {0xE0, 0x1C}},   {69, false, {0xD8}},         // keypad Enter, F12 up
      {72, true, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},        // Pause
      {72, false, {}},            {227, true, {}},             // Pause's release; no GUI key
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> codes;
    (void)pc::AppendUsbKeyCodes(row.usage, row.pressed, codes);
    EXPECT_EQ(codes, row.codes) << "usage " << row.usage << (row.pressed ? " down" : " up");
  }

  pc::Typematic t;
  std::vector<uint8_t> codes;
  pc::TypematicPressed(t, 4, 1000);
  pc::TypematicDue(t, 1000 + pc::kTypematicDelayClocks - 1, codes);
  EXPECT_TRUE(codes.empty()) << "nothing before half a second";
  pc::TypematicDue(t, 1000 + pc::kTypematicDelayClocks, codes);
  pc::TypematicDue(t, 1000 + pc::kTypematicDelayClocks + pc::kTypematicPeriodClocks, codes);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x1E, 0x1E}));
  pc::TypematicPressed(t, 22, 5000);  // a second key pressed: only it repeats
  pc::TypematicReleased(t, 4);
  codes.clear();
  pc::TypematicDue(t, 5000 + pc::kTypematicDelayClocks, codes);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x1F}));
  pc::TypematicReleased(t, 22);
  codes.clear();
  pc::TypematicDue(t, 1u << 30, codes);
  EXPECT_TRUE(codes.empty());
}

// What the child on the X server saw, written to the parent through a pipe.
struct WindowReport {
  bool opened = false;
  char error[160] = {};
  uint32_t cell_pixel = 0;       // a lit pixel of the 'A' drawn at row 0, column 1
  uint32_t background_pixel = 0;
  uint8_t codes[16] = {};
  int code_count = 0;
  uint8_t close_codes[4] = {};
  int close_code_count = 0;
};

Window FindWindow(Display* display, Window at, const char* name) {
  char* title = nullptr;
  if (XFetchName(display, at, &title) != 0 && title != nullptr) {
    const bool match = std::strcmp(title, name) == 0;
    XFree(title);
    if (match) return at;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, at, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = FindWindow(display, children[i], name);
  if (children != nullptr) XFree(children);
  return found;
}

// Runs in a child on the X server of $DISPLAY: opens the console, shows a screen, reads back
// its own window's pixels, is sent Right Shift down and up through XTest, and is closed as a
// window manager closes a window.
void WindowChild(int report_fd) {
  WindowReport report;
  {
    TestPc t;
    pc::VideoSetMode(t.m, 3);
    PutCell(t.m, 0, 1, 0xDB, 0x4E);  // a full block, yellow on red
    pc::WindowConsole console;
    std::string error;
    report.opened = console.Open(t.m, error);
    std::snprintf(report.error, sizeof report.error, "%s", error.c_str());
    Display* display = report.opened ? XOpenDisplay(nullptr) : nullptr;
    if (display != nullptr) {
      Window window = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (window == 0 && std::chrono::steady_clock::now() < end) {
        console.Show(t.m);
        window = FindWindow(display, DefaultRootWindow(display), "KVW Remote");
      }
      for (int i = 0; i < 20; ++i) {  // let it be mapped and drawn
        console.Show(t.m);
        usleep(20000);
      }
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, window, &attributes);
      // The screen fills the window in whole factors: a cell is 8 * factor wide.
      const int factor = std::max(1, std::min(attributes.width / pc::kWindowWidth,
                                              attributes.height / pc::kWindowHeight));
      const int x0 = (attributes.width - factor * pc::kWindowWidth) / 2;
      const int y0 = (attributes.height - factor * pc::kWindowHeight) / 2;
      if (XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                                    unsigned(attributes.height), AllPlanes, ZPixmap)) {
        report.cell_pixel = uint32_t(XGetPixel(image, x0 + factor * 12, y0 + factor * 8)) & 0xFFFFFF;
        report.background_pixel =
            uint32_t(XGetPixel(image, x0 + factor * 40, y0 + factor * 40)) & 0xFFFFFF;
        XDestroyImage(image);
      }
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
      const KeyCode right_shift = XKeysymToKeycode(display, XK_Shift_R);
      XTestFakeKeyEvent(display, right_shift, True, 0);
      XTestFakeKeyEvent(display, right_shift, False, 0);
      XFlush(display);
      const auto keys_end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (t.m.keyboard.pending.size() < 2 && std::chrono::steady_clock::now() < keys_end) {
        console.ReadInput(t.m);
        usleep(10000);
      }
      for (uint8_t code : t.m.keyboard.pending) {
        if (report.code_count < 16) report.codes[report.code_count++] = code;
      }
      t.m.keyboard.pending.clear();
      // Closing the window: the window manager's WM_DELETE_WINDOW message.
      XEvent message{};
      message.xclient.type = ClientMessage;
      message.xclient.window = window;
      message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
      message.xclient.format = 32;
      message.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
      message.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, window, False, NoEventMask, &message);
      XFlush(display);
      const auto close_end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (t.m.keyboard.pending.size() < 2 && std::chrono::steady_clock::now() < close_end) {
        console.Show(t.m);
        usleep(10000);
      }
      for (uint8_t code : t.m.keyboard.pending) {
        if (report.close_code_count < 4) report.close_codes[report.close_code_count++] = code;
      }
      XCloseDisplay(display);
    }
    console.Close(t.m);
  }
  (void)!write(report_fd, &report, sizeof report);
  _exit(0);  // no leak check of the display libraries' own allocations
}

TEST(WindowConsoleOnX, ShowsTheScreenTakesTrueKeysAndClosesAsF10) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  int display_pipe[2];
  ASSERT_EQ(pipe(display_pipe), 0);
  const pid_t server = fork();
  if (server == 0) {
    close(display_pipe[0]);
    const std::string fd = std::to_string(display_pipe[1]);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
          "-nolisten", "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(display_pipe[1]);
  char number[16] = {};
  const ssize_t got = read(display_pipe[0], number, sizeof number - 1);
  close(display_pipe[0]);
  ASSERT_GT(got, 0) << "Xvfb did not start";
  const std::string display = ":" + std::string(number, size_t(got)).substr(0, std::strcspn(number, "\n"));

  int report_pipe[2];
  ASSERT_EQ(pipe(report_pipe), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(report_pipe[0]);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    WindowChild(report_pipe[1]);
  }
  close(report_pipe[1]);
  WindowReport report;
  const ssize_t report_bytes = read(report_pipe[0], &report, sizeof report);
  close(report_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  kill(server, SIGTERM);
  waitpid(server, &status, 0);

  ASSERT_EQ(report_bytes, ssize_t(sizeof report));
  ASSERT_TRUE(report.opened) << report.error;
  EXPECT_EQ(report.cell_pixel, pc::PcColourRgb(14)) << "the full block, in yellow";
  EXPECT_EQ(report.background_pixel, 0u) << "the blank screen around it";
  EXPECT_EQ(std::vector<uint8_t>(report.codes, report.codes + report.code_count),
            (std::vector<uint8_t>{0x36, 0xB6}))
      << "Right Shift alone, down and up";
  EXPECT_EQ(std::vector<uint8_t>(report.close_codes, report.close_codes + report.close_code_count),
            (std::vector<uint8_t>{0x44, 0xC4}))
      << "closing the window is F10";
}

// The speaker through the timer's channel 2 and port 61h, in a child with SDL's offscreen
// video and its disk audio (the samples written to a file). Returns the samples and the rate.
std::vector<int16_t> RecordTone(uint16_t divisor, int& rate) {
  char path[] = "/tmp/kvw-tone-XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  int report[2];
  EXPECT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path, 1);
    int have_rate = 0;
    {
      TestPc t;
      auto console = std::make_unique<pc::WindowConsole>();
      pc::WindowConsole& window = *console;
      t.m.console = std::move(console);
      std::string error;
      if (window.Open(t.m, error)) {
        have_rate = window.AudioRate();
        pc::Out(t.m, 0x43, 0xB6);  // channel 2, both bytes, square wave
        pc::Out(t.m, 0x42, uint8_t(divisor & 0xFF));
        pc::Out(t.m, 0x42, uint8_t(divisor >> 8));
        pc::Out(t.m, 0x61, uint8_t(pc::In(t.m, 0x61) | 3));  // gate and speaker on
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < end) {
          window.Show(t.m);
          usleep(5000);
        }
        pc::Out(t.m, 0x61, uint8_t(pc::In(t.m, 0x61) & ~3));
        window.Close(t.m);
      }
      t.m.console.reset();
    }
    (void)!write(report[1], &have_rate, sizeof have_rate);
    _exit(0);
  }
  close(report[1]);
  rate = 0;
  (void)!read(report[0], &rate, sizeof rate);
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::vector<int16_t> samples;
  if (FILE* file = std::fopen(path, "rb")) {
    int16_t sample = 0;
    while (std::fread(&sample, sizeof sample, 1, file) == 1) samples.push_back(sample);
    std::fclose(file);
  }
  unlink(path);
  return samples;
}

TEST(WindowConsoleSound, AToneSetThroughTheTimerComesOutAtItsFrequency) {
  int rate = 0;
  const uint16_t divisor = 1193;  // 1000.15 Hz
  const std::vector<int16_t> samples = RecordTone(divisor, rate);
  ASSERT_GT(rate, 0) << "the disk audio device did not open";
  // The tone is the span of samples that are not silence; its rising zero crossings, over
  // that span's length, are its frequency.
  size_t first = 0, last = samples.size();
  while (first < samples.size() && samples[first] == 0) ++first;
  while (last > first && samples[last - 1] == 0) --last;
  ASSERT_GT(last - first, size_t(rate / 10)) << "at least a tenth of a second of tone";
  int rising = 0;
  for (size_t i = first + 1; i < last; ++i) rising += samples[i - 1] < 0 && samples[i] > 0;
  const double seconds = double(last - first) / rate;
  const double hz = rising / seconds;
  const double expected = double(pc::kPitHz) / divisor;
  EXPECT_NEAR(hz, expected, expected * 0.02) << rising << " cycles in " << seconds << " s";
}

// No audio device: the window opens all the same, says in one sentence that the speaker is
// silent, and a tone set through the ports is silence.
TEST(WindowConsoleSound, NoAudioDeviceIsSilence) {
  struct Report {
    bool opened = false;
    int rate = -1;
    char note[200] = {};
    bool toned = false;
  } report;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
      TestPc t;
      auto console = std::make_unique<pc::WindowConsole>();
      pc::WindowConsole& window = *console;
      t.m.console = std::move(console);
      std::string error;
      report.opened = window.Open(t.m, error);
      if (report.opened) {
        report.rate = window.AudioRate();
        std::snprintf(report.note, sizeof report.note, "%s", window.AudioNote().c_str());
        pc::Out(t.m, 0x43, 0xB6);
        pc::Out(t.m, 0x42, 0xA9);
        pc::Out(t.m, 0x42, 0x04);
        pc::Out(t.m, 0x61, uint8_t(pc::In(t.m, 0x61) | 3));
        for (int i = 0; i < 10; ++i) window.Show(t.m);
        pc::Out(t.m, 0x61, uint8_t(pc::In(t.m, 0x61) & ~3));
        report.toned = true;
        window.Close(t.m);
      } else {
        std::snprintf(report.note, sizeof report.note, "%s", error.c_str());
      }
      t.m.console.reset();
    }
    (void)!write(pipe_fds[1], &report, sizeof report);
    _exit(0);
  }
  close(pipe_fds[1]);
  const ssize_t got = read(pipe_fds[0], &report, sizeof report);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(got, ssize_t(sizeof report));
  ASSERT_TRUE(report.opened) << report.note;
  EXPECT_EQ(report.rate, 0);
  const std::string note = report.note;
  EXPECT_EQ(note.rfind("no audio device can be opened (", 0), 0u) << note;
  EXPECT_NE(note.find("), so the speaker is silent."), std::string::npos) << note;
  EXPECT_TRUE(report.toned);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
