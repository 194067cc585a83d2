// The host's screen: 80x25 cells kept by libvterm from what the shell (or a test) writes, read
// back as PC cells (a code page 437 byte and a text attribute) with the cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct VTerm;
struct VTermScreen;

namespace demohost {

constexpr int kRows = 25, kColumns = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct ScreenCells {
  std::array<Cell, kRows * kColumns> cells{};
  int row = 0, column = 0;  // the cursor
  Cell& at(int r, int c) { return cells[size_t(r * kColumns + c)]; }
  const Cell& at(int r, int c) const { return cells[size_t(r * kColumns + c)]; }
};

class HostScreen {
 public:
  HostScreen();
  ~HostScreen();
  HostScreen(const HostScreen&) = delete;
  HostScreen& operator=(const HostScreen&) = delete;

  // Bytes a program wrote to its terminal (UTF-8 text and escape sequences).
  void Write(const char* bytes, size_t count);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // The terminal's own answers (cursor reports and the like) go here; they are for the program.
  void SetReplySink(std::function<void(const char*, size_t)> sink) {
    reply_sink_ = std::move(sink);
  }
  // Clears everything, as a terminal that was just switched on.
  void Reset();
  ScreenCells Snapshot() const;
  // Counts the writes and resets: a screen whose count has not moved has not changed.
  uint64_t changes() const { return changes_; }

 private:
  static void OutputCallback(const char* bytes, size_t count, void* user);
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::function<void(const char*, size_t)> reply_sink_;
  uint64_t changes_ = 0;
};

// A vterm colour index (0-15: black, red, green, yellow, blue, magenta, cyan, white, then the
// bright ones) as a PC colour (0-15: black, blue, green, cyan, red, magenta, brown, grey...).
uint8_t PcColourOfAnsi(int index);
// The PC colour nearest to an RGB colour.
uint8_t PcColourOfRgb(uint8_t red, uint8_t green, uint8_t blue);

}  // namespace demohost
