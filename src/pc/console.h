// The console: what shows the PC's video memory and what the user types, as scan codes.
// Two kinds: the user's terminal (ncursesw) and a headless one for tests.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

struct Machine;

class Console {
 public:
  virtual ~Console() = default;
  // Takes the terminal. On failure returns false with one sentence in `error`.
  virtual bool Open(Machine& m, std::string& error) = 0;
  // Gives the terminal back as it was, then prints the text that DOS left on the screen
  // (rows up to the cursor), as a real PC leaves it after a program ends.
  virtual void Close(Machine& m) = 0;
  // Shows what changed in video memory since the last call, and the cursor.
  virtual void Show(Machine& m) = 0;
  // The descriptor that becomes readable when the user types; -1 when there is none.
  virtual int InputDescriptor() const = 0;
  // Reads what the user typed and appends its scan codes to m.keyboard.pending.
  virtual void ReadInput(Machine& m) = 0;
  // The speaker was switched on at `frequency_hz` (0 when the PIT divisor is 0) or off.
  virtual void SpeakerOn(Machine& m, uint32_t frequency_hz) = 0;
  virtual void SpeakerOff(Machine& m, uint32_t duration_us) = 0;
  // Gives the terminal to a child program for a while (DOS EXEC): the terminal as Open found
  // it, with the text that DOS left on the screen (rows up to the cursor) printed on it.
  virtual void Suspend(Machine& m) = 0;
  // Takes the terminal back after the child has ended; the next Show draws every cell.
  virtual void Resume(Machine& m) = 0;
};

}  // namespace pc
