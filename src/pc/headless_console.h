// A console without a terminal, for tests: it shows nothing, reads nothing (tests put scan
// codes into m.keyboard.pending themselves) and records what the speaker played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/console.h"

namespace pc {

struct ToneRecord {
  uint32_t frequency_hz = 0;
  uint32_t duration_us = 0;
};

class HeadlessConsole : public Console {
 public:
  bool Open(Machine& m, std::string& error) override;  // never fails
  // Records that it was called and keeps the rows a terminal console would print.
  void Close(Machine& m) override;
  void Show(Machine& m) override;
  int InputDescriptor() const override { return -1; }
  void ReadInput(Machine& m) override;
  void SpeakerOn(Machine& m, uint32_t frequency_hz) override;
  void SpeakerOff(Machine& m, uint32_t duration_us) override;
  // Counts, and keeps the rows a terminal console would print, in suspend_rows.
  void Suspend(Machine& m) override;
  void Resume(Machine& m) override;

  bool opened = false;
  bool closed = false;
  int show_count = 0;
  std::vector<ToneRecord> tones;        // every tone, in the order it ended
  std::vector<std::string> final_rows;  // rows 0 to the cursor's, trailing blanks removed
  uint32_t sounding_hz = 0;             // the frequency of the tone now playing
  int suspend_count = 0;
  int resume_count = 0;
  bool suspended = false;
  std::vector<std::string> suspend_rows;  // as final_rows, at the last Suspend
};

}  // namespace pc
