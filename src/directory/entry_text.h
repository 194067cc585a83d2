// The texts the program shows for a dialing-directory entry: its settings in the form
// "AUTO ,N,8,1" and its carrier's name. Reads the settings; writes nothing to the screen.
#pragma once

#include <cstdint>

#include "directory/dial_record.h"

namespace core {
struct Program;
}

namespace directory {

constexpr int kSettingsTextChars = 11;
constexpr int kCarrierNameChars = 4;

// The speed label padded to 5 cells, ",", the parity letter, ",", the data bits, ",", the
// stop bits; a value outside its table shows as "?".
void SettingsText(const DialEntry& entry, char (&text)[kSettingsTextChars + 1]);
// "NONE" for carrier 0, the name of carriers 1-3 from the settings (at most 4 characters);
// empty for a carrier number outside 0-3.
void CarrierName(core::Program& p, uint8_t carrier, char (&text)[kCarrierNameChars + 1]);

}  // namespace directory
