// The tests' console: keeps counts and records instead of drawing. It never touches a
// descriptor.
#include "pc/headless_console.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc {

namespace {

// Rows 0 to the cursor's row of the text screen, trailing blanks removed.
std::vector<std::string> RowsToCursor(Machine& m) {
  std::vector<std::string> rows;
  const uint8_t mode = Peek(m, kBiosDataSegment, kBdaVideoMode);
  const uint16_t segment = mode == 7 ? kMonoVideoSegment : kColourVideoSegment;
  const int last_row = std::min<int>(PeekWord(m, kBiosDataSegment, kBdaCursorPos) >> 8, 24);
  for (int row = 0; row <= last_row; ++row) {
    std::string text;
    for (int column = 0; column < 80; ++column) {
      text += char(Peek(m, segment, uint16_t((row * 80 + column) * 2)));
    }
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

}  // namespace

bool HeadlessConsole::Open(Machine&, std::string&) {
  opened = true;
  return true;
}

void HeadlessConsole::Close(Machine& m) {
  closed = true;
  final_rows = RowsToCursor(m);
}

void HeadlessConsole::Show(Machine&) {
  ++show_count;
}

void HeadlessConsole::ReadInput(Machine&) {}

void HeadlessConsole::SpeakerOn(Machine&, uint32_t frequency_hz) {
  sounding_hz = frequency_hz;
}

void HeadlessConsole::SpeakerOff(Machine&, uint32_t duration_us) {
  tones.push_back(ToneRecord{sounding_hz, duration_us});
}

void HeadlessConsole::Suspend(Machine& m) {
  ++suspend_count;
  suspended = true;
  suspend_rows = RowsToCursor(m);
}

void HeadlessConsole::Resume(Machine&) {
  ++resume_count;
  suspended = false;
}

}  // namespace pc
