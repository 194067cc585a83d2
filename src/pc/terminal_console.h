// The console on the user's terminal, through ncursesw: draws video memory with CP437 glyphs
// and the PC's colours, and turns what the user types into scan codes. This is the only file
// of the machine that talks to the terminal; it knows nothing of the program above.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/kitty_keys.h"
#include "pc/screen_image.h"
#include "pc/terminal_keys.h"

struct screen;  // curses' SCREEN

namespace pc {

class TerminalConsole final : public Console {
 public:
  TerminalConsole() = default;
  // Gives the terminal back if Close was never called (printing nothing).
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Needs a terminal on standard input and output of at least 80x25 and a terminal
  // description curses knows; otherwise returns false with one sentence and leaves the
  // terminal as it was.
  bool Open(Machine& m, std::string& error) override;
  // Restores the terminal settings found by Open, then prints the text screen's rows up to
  // the cursor as UTF-8. Does nothing when the console is not open (twice, or after a failed
  // Open).
  void Close(Machine& m) override;
  // Draws the cells that changed and places the cursor. While the terminal is smaller than
  // 80x25 it shows only a request to enlarge it, and redraws everything once it is large
  // enough again.
  void Show(Machine& m) override;
  int InputDescriptor() const override { return 0; }
  // Reads every key waiting; keys the PC keyboard lacks are dropped.
  void ReadInput(Machine& m) override;
  // Rings the terminal's bell, at most once every 100 ms.
  void SpeakerOn(Machine& m, uint32_t frequency_hz) override;
  void SpeakerOff(Machine&, uint32_t) override {}
  // endwin and the original terminal settings, then the text screen's rows up to the cursor,
  // as Close prints them. Does nothing when not open or already suspended.
  void Suspend(Machine& m) override;
  // Puts this process's group back in the terminal's foreground if the child left another
  // there, re-enters curses and redraws everything at the next Show.
  void Resume(Machine& m) override;

 private:
  enum class Colours : uint8_t { kNone, kEight, kSixteen };

  void GiveBack();  // ends curses and restores the original termios
  void PrintScreenText(Machine& m);  // the text screen's rows up to the cursor, as UTF-8
  void SetUpColours();
  void FindNamedKeys();
  // Asks the terminal whether it speaks the kitty keyboard protocol and, if it does, switches
  // it on: keys then come as press, repeat and release reports (kitty_keys.h).
  void StartTrueKeys();
  void WriteToTerminal(const char* text);
  void ReadTrueKeys(Machine& m);
  bool FollowTerminalSize();  // false while the terminal is too small
  void DrawCell(int row, int column, uint8_t ch, uint8_t attr, bool mono);
  short PairOf(int foreground, int background) const;

  bool open_ = false;
  bool suspended_ = false;  // the terminal is lent to a child program
  ::screen* screen_ = nullptr;
  termios original_termios_{};  // as Open found it; restored exactly by Close
  bool have_original_termios_ = false;

  Colours colours_ = Colours::kNone;
  int colour_levels_ = 0;        // 8 or 16 colours in each pair table row
  bool pair_zero_used_ = false;  // the table had no room for an extra pair: 07h takes pair 0

  ScreenImage image_;         // composed for this Show
  ScreenImage drawn_;         // what the terminal shows
  bool drawn_valid_ = false;  // false: the next Show redraws every cell
  bool showing_too_small_ = false;
  int too_small_rows_ = 0, too_small_columns_ = 0;
  int shown_cursor_row_ = -2, shown_cursor_column_ = -2;  // -2: not yet placed
  int shown_cursor_visible_ = -1;                         // -1: not yet set

  bool beeped_ = false;
  uint64_t last_beep_clocks_ = 0;

  std::vector<NamedKeyCode> named_keys_;
  std::vector<CursesInput> inputs_;
  std::vector<TypedKey> keys_;
  std::vector<uint8_t> scan_codes_;

  bool true_keys_ = false;  // the terminal reports key presses and releases (kitty protocol)
  KittyReader kitty_reader_;
};

}  // namespace pc
