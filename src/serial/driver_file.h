// Modem driver files on disk: the header test, the checks a driver image must pass before it is
// installed, and the load of the installed driver named in the settings. Never draws, except
// for the Phone menu's Voice/Data item that follows the driver in force.
#pragma once

#include <array>
#include <cstdint>

#include "serial/modem_driver.h"

namespace core {
struct Program;
}

namespace serial {

constexpr int kDriverHeaderBytes = 8;
// Every fixed field up to and including AnswerCommand.
constexpr int kDriverFixedBytes = 0xC2;
// The switch picture is drawn in rows 14-18 of the detail window, from its upper and lower
// labels at column 34 - n to the right edge at 40 + n. The area blanked for it starts at column
// 16, so at most 18 switches fit.
constexpr int kMaxSwitches = 18;
constexpr uint8_t kHighestBaudIndex = 4;

// Reads the first 8 bytes of the open file `handle`: true when all 8 came, they start with
// "KVW" and the version characters at 6 and 7 are at least '0' and '6'. The file position is
// left after what was read.
bool ReadDriverHeader(core::Program& p, uint16_t handle);

// True when `image`, of which the first `size_bytes` came from the file, can be installed:
// the fixed fields are all there, every text the program reads (name, comment, command texts,
// response texts) ends inside what was read, the response table ends with 0xFFFF inside it and
// each entry keeps its three bytes inside it, the switch block has a known label style and at
// most kMaxSwitches switches, and the port speeds are speeds the line knows.
bool CheckDriverImage(const std::array<uint8_t, kDriverBytes>& image, int size_bytes);

// Loads the driver file named by DriverFileName (settings) from the current directory. A file
// that does not open, fails the header test or fails CheckDriverImage changes nothing; false
// then. In every case the Phone menu's Voice/Data item is set from the driver in force.
bool LoadDriver(core::Program& p);

// The Voice/Data item of the Phone menu: offered ('V', "F2") when the driver in force says
// VoiceDataCapable, else made unselectable like a separator with a blank key label.
void ShowVoiceDataItem(core::Program& p);

}  // namespace serial
