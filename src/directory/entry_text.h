// The name the program shows for a dialing-directory entry's carrier. Reads the settings;
// writes nothing to the screen. (The entry's line settings as text are the dialer's.)
#pragma once

#include <cstdint>

#include "directory/dial_record.h"

namespace core {
struct Program;
}

namespace directory {

constexpr int kCarrierNameChars = 4;

// "NONE" for carrier 0, the name of carriers 1-3 from the settings (at most 4 characters);
// empty for a carrier number outside 0-3.
void CarrierName(core::Program& p, uint8_t carrier, char (&text)[kCarrierNameChars + 1]);

}  // namespace directory
