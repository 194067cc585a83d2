// The menu operations that set up the line and the dialing rules: the serial port, the own
// area code, the dialing prefix and the long-distance carriers. Each changes its setting in
// memory only; the settings file is written at exit.
#pragma once

#include <array>

namespace core {
struct Program;
}

namespace serial {

// Settings "Com port": picks COM1-COM4. A new port is opened at once (the old one closed);
// the port already in use is neither closed nor reopened. Refused with the "Currently
// Online" notice during a call. Returns the reopen flag (set).
bool ChooseComPort(core::Program& p);
// Phone "Area Code": edits the own area code (3 characters). ESC keeps the old one. Returns
// the reopen flag (set).
bool EditAreaCode(core::Program& p);
// Phone "Prefix": edits the dialing prefix (10 characters; a full one is stored without its
// terminator and never reaches the setting after it). ESC keeps the old one. Returns the
// reopen flag (set).
bool EditDialPrefix(core::Program& p);
// Phone "Long Distance": the carrier list with its choice bar. Carrier 0 ("NONE", access
// code "1") is fixed; carriers 1-3 are edited. Returns the reopen flag (set).
bool EditCarriers(core::Program& p);

// Items of the carrier bar, on the highlighted carrier. Each returns the end flag clear, so
// the bar stays.
bool EditCarrierName(core::Program& p, const char* text, int argument);
bool EditCarrierCode(core::Program& p, const char* text, int argument);
bool DeleteCarrier(core::Program& p, const char* text, int argument);

constexpr int kCarrierNameBytes = 5, kCarrierCodeBytes = 25;
struct Carrier {
  std::array<char, kCarrierNameBytes> name{};  // up to 4 characters, terminated
  std::array<char, kCarrierCodeBytes> code{};  // up to 24 characters, terminated
};
// Carrier `number` as dialing uses it: 0 is "NONE" with the access code "1", 1-3 come from
// the settings. False for any other number.
bool CarrierAt(core::Program& p, int number, Carrier& carrier);

}  // namespace serial
