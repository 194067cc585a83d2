// The console on the user's terminal through ncursesw. Every curses call of the machine is
// here; this file never waits except inside curses' short wait for the rest of an escape
// sequence, and it never touches the program's state beyond the keyboard queue.
#define NCURSES_WIDECHAR 1
#include "pc/terminal_console.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iterator>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pc/cp437.h"
#include "pc/machine.h"

// Last: curses and term.h define macros (getch, lines, columns, ...) that would break the
// declarations above.
#include <curses.h>
#include <term.h>

// term.h defines macros named after terminal capabilities; keep the ones that collide with
// ordinary words out of the code below.
#undef lines
#undef columns

namespace pc {
namespace {

constexpr int kEscapeDelayMs = 25;  // a lone Esc is a key, ESC+letter within this is Alt-letter
constexpr uint64_t kBeepSpacingUs = 100000;
// How long the terminal may take to answer whether it speaks the kitty keyboard protocol.
constexpr int kTrueKeysAnswerMs = 300;
constexpr const char* kTooSmallText =
    "KVW Remote needs a terminal of at least 80x25; please enlarge this one.";

// The one place where a system call interrupted by a signal is tried again.
template <typename Call>
int RetryOnInterrupt(Call call) {
  int result = 0;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// The terminal's size from the kernel; false when it cannot tell.
bool KernelTerminalSize(int& rows, int& columns) {
  winsize size{};
  if (RetryOnInterrupt([&] { return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size); }) != 0) {
    return false;
  }
  if (size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

// Wide curses draws box-drawing characters only under a UTF-8 locale: keep the user's
// character set when it is UTF-8, otherwise take C.UTF-8. False when none is available.
bool UseUtf8CharacterSet() {
  if (std::setlocale(LC_CTYPE, "") != nullptr &&
      std::string_view(nl_langinfo(CODESET)) == "UTF-8") {
    return true;
  }
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr &&
        std::string_view(nl_langinfo(CODESET)) == "UTF-8") {
      return true;
    }
  }
  return false;
}

// A PC colour (0-15) as a curses colour number; 8-15 exist only on 16-colour terminals.
short CursesColour(int pc_colour) {
  constexpr short kBase[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return static_cast<short>(kBase[pc_colour & 7] + ((pc_colour & 8) != 0 ? 8 : 0));
}

// Writes `text` from the top-left corner, breaking lines between words to fit `columns`.
void DrawWrapped(std::string_view text, int columns) {
  int row = 0, column = 0;
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    const int width = static_cast<int>(word.size());
    if (column > 0 && column + 1 + width > columns) {
      ++row;
      column = 0;
    } else if (column > 0) {
      ++column;
    }
    mvwaddnstr(stdscr, row, column, word.data(), static_cast<int>(word.size()));
    column += width;
  }
}

// The terminal's state for a crash: a process that dies of a fault must not leave the
// terminal reporting key releases as escape codes to the user's shell. Written only while no
// handler can run (before the handlers are installed and after they are taken back).
termios crash_termios{};
bool crash_handlers_installed = false;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction crash_previous[std::size(kCrashSignals)] = {};

void OnCrashSignal(int signal_number) {
  (void)!write(STDOUT_FILENO, kKittyOff, sizeof kKittyOff - 1);
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &crash_termios);
  // Whatever handled the signal before (the default: die, or a sanitizer's report) follows.
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == signal_number) sigaction(signal_number, &crash_previous[i], nullptr);
  }
  raise(signal_number);
}

void InstallCrashHandlers(const termios& original) {
  if (crash_handlers_installed) return;
  crash_termios = original;
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = OnCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(kCrashSignals[i], &action, &crash_previous[i]);
  }
  crash_handlers_installed = true;
}

void RemoveCrashHandlers() {
  if (!crash_handlers_installed) return;
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    sigaction(kCrashSignals[i], &crash_previous[i], nullptr);
  }
  crash_handlers_installed = false;
}

}  // namespace

TerminalConsole::~TerminalConsole() {
  GiveBack();
}

bool TerminalConsole::Open(Machine&, std::string& error) {
  if (open_) return true;
  if (isatty(STDIN_FILENO) == 0) {
    error = "standard input is not a tty; KVW Remote needs a terminal.";
    return false;
  }
  if (isatty(STDOUT_FILENO) == 0) {
    error = "standard output is not a tty; KVW Remote needs a terminal.";
    return false;
  }
  if (RetryOnInterrupt([&] { return tcgetattr(STDIN_FILENO, &original_termios_); }) != 0) {
    error = std::string("the terminal's settings cannot be read: ") + std::strerror(errno) + ".";
    return false;
  }
  have_original_termios_ = true;

  if (!UseUtf8CharacterSet()) {
    error = "no UTF-8 locale (such as C.UTF-8) is available to draw the PC's characters.";
    GiveBack();
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') {
    error = "TERM is not set, so the terminal type is unknown.";
    GiveBack();
    return false;
  }
  // Asked first on its own, because a newterm that fails cannot be undone cleanly.
  int lookup = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &lookup) != OK) {
    error = std::string("the terminal type \"") + term + "\" is unknown.";
    GiveBack();
    return false;
  }
  del_curterm(cur_term);
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    error = std::string("the terminal type \"") + term + "\" cannot be driven.";
    GiveBack();
    return false;
  }
  set_term(screen_);
  // A terminal smaller than 80x25 is not refused: Show asks for a larger one and draws
  // nothing else until the terminal has grown.

  raw();  // no signals, no flow control: Ctrl-C, Ctrl-\, Ctrl-Z, Ctrl-S are keys
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  set_escdelay(kEscapeDelayMs);
  SetUpColours();
  FindNamedKeys();
  StartTrueKeys();

  open_ = true;
  drawn_valid_ = false;
  showing_too_small_ = false;
  shown_cursor_row_ = shown_cursor_column_ = -2;
  shown_cursor_visible_ = -1;
  return true;
}

void TerminalConsole::GiveBack() {
  if (true_keys_) {
    WriteToTerminal(kKittyOff);
    RemoveCrashHandlers();
    true_keys_ = false;
  }
  if (screen_ != nullptr) {
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (have_original_termios_) {
    RetryOnInterrupt([&] { return tcsetattr(STDIN_FILENO, TCSADRAIN, &original_termios_); });
    have_original_termios_ = false;
  }
  open_ = false;
}

void TerminalConsole::Close(Machine& m) {
  if (!open_) return;
  GiveBack();
  suspended_ = false;
  PrintScreenText(m);
}

void TerminalConsole::Suspend(Machine& m) {
  if (!open_ || suspended_) return;
  if (true_keys_) WriteToTerminal(kKittyOff);  // the child gets the keys as terminals send them
  endwin();
  if (have_original_termios_) {
    RetryOnInterrupt([&] { return tcsetattr(STDIN_FILENO, TCSADRAIN, &original_termios_); });
  }
  suspended_ = true;
  PrintScreenText(m);
}

void TerminalConsole::Resume(Machine& m) {
  if (!open_ || !suspended_) return;
  suspended_ = false;
  // A shell with job control may have left its own process group in the foreground when it
  // ended abnormally; the terminal's input must come to this process again.
  const pid_t group = getpgrp();
  if (isatty(STDIN_FILENO) != 0 && tcgetpgrp(STDIN_FILENO) != group) {
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &saved);
    (void)tcsetpgrp(STDIN_FILENO, group);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
  }
  // The first refresh after endwin puts curses' own terminal modes back.
  clearok(stdscr, TRUE);
  wrefresh(stdscr);
  if (true_keys_) {
    kitty_reader_ = KittyReader{};
    WriteToTerminal(kKittyOn);
    // The releases of the modifiers held when the child started went to the child's terminal
    // modes, where they are not reported: the PC hears them now, so none stays down.
    const uint8_t held = ShiftState(m);
    constexpr uint8_t kBreaks[4] = {0xB6, 0xAA, 0x9D, 0xB8};  // Right, Left Shift, Ctrl, Alt
    for (int bit = 0; bit < 4; ++bit) {
      if (held & (1 << bit)) m.keyboard.pending.push_back(kBreaks[bit]);
    }
  }
  drawn_valid_ = false;
  shown_cursor_row_ = shown_cursor_column_ = -2;
  shown_cursor_visible_ = -1;
}

void TerminalConsole::WriteToTerminal(const char* text) {
  std::fflush(stdout);
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t put = write(STDOUT_FILENO, text, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text += put;
    left -= size_t(put);
  }
}

void TerminalConsole::StartTrueKeys() {
  true_keys_ = false;
  kitty_reader_ = KittyReader{};
  if (!have_original_termios_) return;
  WriteToTerminal(kKittyQuery);
  // Every terminal answers the device attributes; one that speaks the protocol answers its
  // query first. What the user types meanwhile is lost (it is the first moment of start-up).
  KittyReader probe;
  std::vector<uint8_t> ignored;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kTrueKeysAnswerMs);
  while (!probe.attributes_seen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&entry, 1, int(left.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      uint8_t bytes[256];
      const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
      if (got > 0) ReadKittyBytes(probe, bytes, size_t(got), ignored);
    }
  }
  if (!probe.flags_answered) return;
  InstallCrashHandlers(original_termios_);
  WriteToTerminal(kKittyOn);
  true_keys_ = true;
}

void TerminalConsole::ReadTrueKeys(Machine& m) {
  for (;;) {
    pollfd entry{STDIN_FILENO, POLLIN, 0};
    if (RetryOnInterrupt([&] { return poll(&entry, 1, 0); }) <= 0) return;
    uint8_t bytes[256];
    const ssize_t got = RetryOnInterrupt([&] { return int(read(STDIN_FILENO, bytes, sizeof bytes)); });
    if (got <= 0) return;
    scan_codes_.clear();
    ReadKittyBytes(kitty_reader_, bytes, size_t(got), scan_codes_);
    m.keyboard.pending.insert(m.keyboard.pending.end(), scan_codes_.begin(), scan_codes_.end());
    if (size_t(got) < sizeof bytes) return;
  }
}

void TerminalConsole::PrintScreenText(Machine& m) {
  // What DOS left on the screen stays in the user's terminal: the rows up to the cursor's,
  // the cursor's own only when something is written on it (with the cursor off the screen,
  // up to the last row that is not blank).
  ComposeScreen(m, image_);
  if (!image_.text) return;
  const uint8_t cursor_row = Peek(m, kBiosDataSegment, kBdaCursorPos + 1);
  std::string rows[kScreenRows];
  int last_row = -1;
  for (int row = 0; row < kScreenRows; ++row) {
    std::string& line = rows[row];
    for (int column = 0; column < kScreenColumns; ++column) {
      line +=
          static_cast<char>(image_.cells[static_cast<size_t>(row * kScreenColumns + column) * 2]);
    }
    const size_t end = line.find_last_not_of(std::string_view(" \0", 2));
    line.resize(end == std::string::npos ? 0 : end + 1);
    if (!line.empty()) last_row = row;
  }
  if (cursor_row < kScreenRows) {
    last_row = rows[cursor_row].empty() ? cursor_row - 1 : cursor_row;
  }
  std::string out;
  for (int row = 0; row <= last_row; ++row) out += Cp437ToUtf8(rows[row]) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void TerminalConsole::SetUpColours() {
  colours_ = Colours::kNone;
  if (!has_colors() || start_color() == ERR) return;
  for (const int levels : {16, 8}) {
    const int needed = levels * levels;
    if (COLORS < levels || COLOR_PAIRS < needed) continue;
    colour_levels_ = levels;
    pair_zero_used_ = COLOR_PAIRS == needed;
    colours_ = levels == 16 ? Colours::kSixteen : Colours::kEight;
    for (int background = 0; background < levels; ++background) {
      for (int foreground = 0; foreground < levels; ++foreground) {
        const short pair = PairOf(foreground, background);
        if (pair != 0) init_pair(pair, CursesColour(foreground), CursesColour(background));
      }
    }
    return;
  }
}

short TerminalConsole::PairOf(int foreground, int background) const {
  const int index = background * colour_levels_ + foreground;
  if (!pair_zero_used_) return static_cast<short>(index + 1);
  // Pair 0 is the terminal's own colours: give it light grey on black, the PC's normal text.
  constexpr int kNormal = 7;
  if (index == kNormal) return 0;
  if (index == 0) return kNormal;
  return static_cast<short>(index);
}

void TerminalConsole::FindNamedKeys() {
  named_keys_.clear();
  for (const ModifiedKeyName& name : kModifiedKeyNames) {
    for (int suffix = 2; suffix <= 8; ++suffix) {
      const std::string capability = std::string(name.capability) + static_cast<char>('0' + suffix);
      const char* sequence = tigetstr(capability.c_str());
      if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1)) continue;
      const int code = key_defined(sequence);
      if (code <= 0) continue;
      NamedKeyCode entry;
      entry.code = code;
      entry.key.name = name.key;
      if (ModifiersOfSuffix(suffix, entry.key)) named_keys_.push_back(entry);
    }
  }
}

bool TerminalConsole::FollowTerminalSize() {
  int rows = 0, columns = 0;
  if (KernelTerminalSize(rows, columns) && (rows != LINES || columns != COLS)) {
    resizeterm(rows, columns);
    drawn_valid_ = false;
  }
  getmaxyx(stdscr, rows, columns);
  if (rows >= kScreenRows && columns >= kScreenColumns) {
    if (showing_too_small_) {
      showing_too_small_ = false;
      drawn_valid_ = false;
    }
    return true;
  }
  if (!showing_too_small_ || rows != too_small_rows_ || columns != too_small_columns_) {
    werase(stdscr);
    clearok(stdscr, TRUE);
    DrawWrapped(kTooSmallText, columns);
    curs_set(0);
    shown_cursor_visible_ = 0;
    wrefresh(stdscr);
    showing_too_small_ = true;
    too_small_rows_ = rows;
    too_small_columns_ = columns;
  }
  return false;
}

void TerminalConsole::DrawCell(int row, int column, uint8_t ch, uint8_t attr, bool mono) {
  const CellStyle style = StyleOf(attr, mono);
  wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), L'\0'};
  attr_t attributes = A_NORMAL;
  short pair = 0;
  switch (colours_) {
    case Colours::kSixteen:
      pair = PairOf(style.foreground, style.background);
      break;
    case Colours::kEight:
      pair = PairOf(style.foreground & 7, style.background & 7);
      if ((style.foreground & 8) != 0) attributes |= A_BOLD;
      break;
    case Colours::kNone:
      if ((style.foreground & 8) != 0) attributes |= A_BOLD;
      if ((style.background & 7) != 0) attributes |= A_REVERSE;
      if (style.foreground == style.background) glyph[0] = L' ';
      break;
  }
  if (style.underline) attributes |= A_UNDERLINE;
  cchar_t cell{};
  setcchar(&cell, glyph, attributes, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &cell);
}

void TerminalConsole::Show(Machine& m) {
  if (!open_ || suspended_) return;
  if (!FollowTerminalSize()) return;
  ComposeScreen(m, image_);
  const bool full = !drawn_valid_ || image_.mono != drawn_.mono || image_.text != drawn_.text;
  bool changed = full;
  if (full) {
    werase(stdscr);
    clearok(stdscr, TRUE);
  }
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const size_t at = static_cast<size_t>(row * kScreenColumns + column) * 2;
      const uint8_t ch = image_.cells[at], attr = image_.cells[at + 1];
      if (!full && ch == drawn_.cells[at] && attr == drawn_.cells[at + 1]) continue;
      DrawCell(row, column, ch, attr, image_.mono);
      changed = true;
    }
  }

  const bool visible = image_.cursor_row >= 0;
  const bool moved =
      image_.cursor_row != shown_cursor_row_ || image_.cursor_column != shown_cursor_column_;
  if (!changed && !moved) return;
  if (visible) wmove(stdscr, image_.cursor_row, image_.cursor_column);
  if (shown_cursor_visible_ != (visible ? 1 : 0)) {
    curs_set(visible ? 1 : 0);
    shown_cursor_visible_ = visible ? 1 : 0;
  }
  wrefresh(stdscr);
  drawn_ = image_;
  drawn_valid_ = true;
  shown_cursor_row_ = image_.cursor_row;
  shown_cursor_column_ = image_.cursor_column;
}

void TerminalConsole::ReadInput(Machine& m) {
  if (!open_ || suspended_) return;
  if (true_keys_) {
    ReadTrueKeys(m);
    return;
  }
  inputs_.clear();
  wint_t value = 0;
  for (;;) {
    const int kind = wget_wch(stdscr, &value);
    if (kind == ERR) break;  // nothing more waiting (or a signal broke the read: next time)
    if (kind == KEY_CODE_YES && value == KEY_RESIZE) {
      drawn_valid_ = false;
      continue;
    }
    inputs_.push_back({kind == KEY_CODE_YES, static_cast<uint32_t>(value)});
  }
  keys_.clear();
  TranslateCursesInput(inputs_, named_keys_, keys_);
  for (const TypedKey& key : keys_) {
    scan_codes_.clear();
    if (AppendScanCodes(key, scan_codes_)) {
      m.keyboard.pending.insert(m.keyboard.pending.end(), scan_codes_.begin(), scan_codes_.end());
    }
  }
}

void TerminalConsole::SpeakerOn(Machine& m, uint32_t) {
  if (!open_) return;
  const uint64_t now_clocks = NowClocks(m.clock);
  if (beeped_ && now_clocks - last_beep_clocks_ < ClocksFromMicroseconds(kBeepSpacingUs)) return;
  beeped_ = true;
  last_beep_clocks_ = now_clocks;
  beep();
}

}  // namespace pc
