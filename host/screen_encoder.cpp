#include "host/screen_encoder.h"

namespace demohost {
namespace {

constexpr int kCountedRunMin = 5;     // a run this long goes as one 80h command
constexpr int kScrollGainCells = 32;  // a scroll must save more cells than it costs bytes

}  // namespace

bool NeedsCountedWrite(uint8_t ch) {
  switch (ch) {
    case 0x01:
    case 0x02:
    case 0x05:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case 0x1B:
      return true;
    default:
      return false;
  }
}

void ScreenEncoder::MoveTo(int row, int column, std::vector<Atom>& out) {
  if (row == row_ && column == column_) return;
  if (row == row_ && column > column_ && column - column_ <= 3) {
    // 01h steps right without writing: cheaper than '=' for a short skip.
    out.push_back(Atom(size_t(column - column_), 0x01));
  } else {
    out.push_back(Atom{kEscape02, '=', uint8_t(row + 32), uint8_t(column + 32)});
  }
  row_ = row;
  column_ = column;
}

void ScreenEncoder::SetAttr(uint8_t attr, std::vector<Atom>& out) {
  if (attr_ == attr) return;
  out.push_back(Atom{kEscape02, 'G', attr});
  attr_ = attr;
}

// A whole-screen scroll up when the screen now is mostly the remote's screen moved up.
void ScreenEncoder::Scroll(const ScreenCells& now, std::vector<Atom>& out) {
  int unmoved = 0;
  for (size_t i = 0; i < now.cells.size(); ++i) unmoved += now.cells[i] == shown_.cells[i];
  int best_lines = 0, best = unmoved;
  for (int lines = 1; lines < kRows; ++lines) {
    int matches = 0;
    for (int r = 0; r + lines < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) matches += now.at(r, c) == shown_.at(r + lines, c);
    }
    if (matches > best) {
      best = matches;
      best_lines = lines;
    }
  }
  if (best_lines == 0 || best - unmoved < kScrollGainCells) return;
  // New lines take HostAttr: the attribute of the screen's last cell, the usual blank.
  const uint8_t blank_attr = now.at(kRows - 1, kColumns - 1).attr;
  SetAttr(blank_attr, out);
  out.push_back(Atom{kEscape02, '+', 0, uint8_t(kRows - 1), uint8_t(best_lines)});
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      shown_.at(r, c) =
          r + best_lines < kRows ? shown_.at(r + best_lines, c) : Cell{' ', blank_attr};
    }
  }
}

std::vector<Atom> ScreenEncoder::Update(const ScreenCells& now) {
  std::vector<Atom> out;
  if (!known_) {
    row_ = column_ = attr_ = -1;
    for (Cell& cell : shown_.cells) cell = Cell{0, 0xFF};  // matches no real cell
    shown_.row = shown_.column = -1;
    known_ = true;
  } else {
    Scroll(now, out);
  }
  for (int r = 0; r < kRows; ++r) {
    int c = 0;
    while (c < kColumns) {
      const Cell cell = now.at(r, c);
      if (cell == shown_.at(r, c)) {
        ++c;
        continue;
      }
      int run = 1;
      while (c + run < kColumns && now.at(r, c + run) == cell) ++run;
      MoveTo(r, c, out);
      SetAttr(cell.attr, out);
      if (run >= kCountedRunMin) {
        out.push_back(Atom{kEscape02, uint8_t(0x80 | (run >> 8)), uint8_t(run & 0xFF), cell.ch});
        for (int i = 0; i < run; ++i) shown_.at(r, c + i) = cell;
        c += run;
        continue;  // the cursor stays where the run began
      }
      if (NeedsCountedWrite(cell.ch)) {
        out.push_back(Atom{kEscape02, 0x80, 1, cell.ch});
        if (c + 1 < kColumns) out.push_back(Atom{0x01});
      } else {
        out.push_back(Atom{cell.ch});
      }
      shown_.at(r, c) = cell;
      if (c + 1 < kColumns) column_ = c + 1;  // the decoder's cursor stays in column 79
      ++c;
    }
  }
  if (now.row != shown_.row || now.column != shown_.column || now.row != row_ ||
      now.column != column_) {
    MoveTo(now.row, now.column, out);
  }
  shown_.row = now.row;
  shown_.column = now.column;
  return out;
}

}  // namespace demohost
