// The remote's raw keyboard (set 1 scan codes, make and break, E0 prefixes) turned back into
// the bytes a terminal sends to a shell: text, Enter, Backspace, Tab, Esc, cursor keys as ANSI
// sequences, Ctrl and Alt combinations. The shift state is tracked from the codes themselves.
#pragma once

#include <cstdint>
#include <string>

namespace demohost {

class KeyTranslator {
 public:
  // One byte from the remote; appends what it means for the shell to `out` (often nothing:
  // breaks, shift keys, prefixes).
  void Take(uint8_t code, std::string& out);
  // The modifier keys as they are held now.
  bool shift() const { return left_shift_ || right_shift_; }
  bool ctrl() const { return ctrl_; }
  bool alt() const { return alt_; }
  void Reset() { *this = KeyTranslator{}; }

 private:
  bool extended_ = false;  // E0 seen
  bool left_shift_ = false, right_shift_ = false, ctrl_ = false, alt_ = false;
  bool caps_lock_ = false, num_lock_ = false;
};

}  // namespace demohost
