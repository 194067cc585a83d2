// The file manager's output area (screen rows 8-19, columns 9-71): characters at its own
// cursor, the messages, the two error reports, reading a name, and the cancel test.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace filemgr {

constexpr uint8_t kFmAttr = 0x30;

// The messages, each as printed (CR LF included).
constexpr const char* kInvalidName = "Invalid NAME entered\r\n";
constexpr const char* kDirectoryNotFound = "Directory NOT found\r\n";
constexpr const char* kNoSideSelected = "Neither Host NOR Local selected\r\n";
constexpr const char* kDriveNotFound = "Drive NOT found\r\n";
// Ours: a request that got no usable reply ends its command with this.
constexpr const char* kHostNotResponding = "\r\n(HOST) Not responding\r\n";

// Ours: DOS writes what fits on a full disk and reports no error, so a write that stops short
// is reported with DOS's own code for a disk without room, and the table has its text.
constexpr uint16_t kDiskFullCode = 0x27;

// One byte: CR to column 9, LF a row down (scrolling the area at the bottom), other control
// bytes ignored, anything else written with attribute 30h.
void FmPut(core::Program& p, uint8_t byte);
// A zero-terminated text through FmPut, OutputAttr set to 30h.
void FmPrint(core::Program& p, const char* text);
// The same with every byte put into its cell as the PC's screen shows it, a control byte (CR
// and LF among them) as its glyph: for text from outside, such as a host's file names, which
// must neither vanish nor move the rest of the line.
void FmPrintGlyphs(core::Program& p, const char* text);
// One byte into the cell at the output position, whatever it is; the position moves on.
void PutCell(core::Program& p, uint8_t byte);
// The DOS message of an error code, as the program words it (CR LF included).
const char* DosErrorMessage(uint16_t code);
// The code to report for a write of this machine that returned `error` and wrote `written_bytes`
// of `wanted_bytes`: the error itself, or the disk-full code for a write that stopped short.
uint16_t LocalWriteError(uint16_t error, uint16_t written_bytes, uint16_t wanted_bytes);
// CR LF "(HOST) " or "(REMOTE) " and the message; both set EntryFailed.
void ShowHostError(core::Program& p, uint16_t code);
void ShowLocalError(core::Program& p, uint16_t code);
// Takes one waiting key if there is one: Esc (or an Esc that ended the last serial wait) sets
// FmCancel and returns true; any other key is thrown away.
bool CheckCancel(core::Program& p);
// Prints `prompt`, then edits an empty field of `max_length` at the output cursor into
// `buffer`. Returns true when the user left it with Esc.
bool ReadName(core::Program& p, const char* prompt, char* buffer, int max_length);

}  // namespace filemgr
