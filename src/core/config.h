// KVW.CNF: the two settings blocks, read once at start-up and written once at exit, and the
// named fields other parts of the program read and change in memory.
#pragma once

#include <cstdint>

namespace core {

struct Program;
struct ConfigBlocks;

constexpr const char* kConfigFileName = "KVW.CNF";

// Offsets of the fields, in the whole 280-byte file image.
namespace config_field {
constexpr int kCarrierBytes = 30;     // three entries: name (5) and access number (25)
constexpr int kCarrierName = 0;       // + i * kCarrierBytes
constexpr int kCarrierNumber = 5;     // + i * kCarrierBytes
constexpr int kAreaCode = 128 + 0;    // 5
constexpr int kDriverName = 128 + 5;  // 13
constexpr int kPortIndex = 128 + 48;
constexpr int kRedialDelay = 128 + 49;
constexpr int kCaptureName = 128 + 50;  // 35
constexpr int kDownloadDir = 128 + 85;  // 33
constexpr int kProtocol = 128 + 118;
constexpr int kPrefix = 128 + 119;  // 10, unterminated when full
constexpr int kBellMode = 128 + 129;
// FFh when Zmodem is the chosen protocol, 0 otherwise: the last byte of block 2's reserved
// bytes, so that kProtocol always holds one of the seven protocols the file defines (the last
// X/Ymodem one chosen) for any other reader of the file.
constexpr int kZmodemChosen = 128 + 151;
}  // namespace config_field

// The built-in defaults, as the blocks hold them when no file is read.
ConfigBlocks DefaultConfig();
// Byte `offset` of the file image (0-279).
uint8_t& ConfigByte(Program& p, int offset);
char* ConfigText(Program& p, int offset);

// Records StartDir and reads KVW.CNF from the current directory over the defaults. A missing
// or unreadable file leaves the defaults and returns false; a short one changes only the bytes
// it holds. Values that would index past a table (port, protocol, bell mode) are put back to
// their defaults. The modem driver the file names is the caller's to load.
bool LoadConfig(Program& p);
// Writes KVW.CNF into StartDir. Failures are not reported: the program ends all the same.
void SaveConfig(Program& p);

}  // namespace core
