// The X/Ymodem send engine: sends the files a list of names finds to a receiver that starts
// each file with NAK (8-bit sum), 'C' (CRC) or 'G' (CRC, streaming). It reads the files only
// through DOS and talks to the line only through the serial driver; it draws nothing (progress
// goes to the hook in TransferState).
#pragma once

#include <array>
#include <cstdint>

#include "core/terminal_state.h"

namespace core {
struct Program;
}

namespace terminal {

constexpr int kSendPathBytes = 80;  // a DOS path of 64 characters and a file name
constexpr int kDtaBytes = 43;

// The files of a list of names, one by one: each name (separated by blanks or commas) may hold
// wildcards and a drive or directory, resolved against the current directory through DOS find
// first and next. Normal and read-only files are found, never directories or hidden ones.
struct SendList {
  const char* rest = nullptr;  // the names not yet searched
  std::array<char, kSendPathBytes> pattern{};
  int directory_length = 0;  // the pattern's drive and directory, which the found names lack
  std::array<uint8_t, kDtaBytes> dta{};
  bool searching = false;
  std::array<char, kSendPathBytes> path{};      // the file found: its directory and DOS name
  std::array<char, kTransferNameBytes> name{};  // its DOS name alone
  uint8_t attributes = 0;
};

void StartSendList(SendList& list, const char* names);
// The next file of the list. False at its end, with `failure` kNone; or when a name finds no
// file (or names a path that does not exist), with `failure` kNotFound.
bool NextSendFile(core::Program& p, SendList& list, TransferFailure& failure);
// How many files the list finds (the first pass over it): kNone and the count, or the failure
// of NextSendFile. An empty list is kNoName.
TransferFailure CountSendFiles(core::Program& p, const char* names, int& count);

// Whether the file just sent is still whole: kFileShrank when it is shorter than `size_bytes`
// now, kFileVanished when `path` no longer names a file, kNone otherwise.
TransferFailure CheckSentFile(core::Program& p, uint16_t handle, const char* path,
                              uint32_t size_bytes);

// Sends the files `names` finds with the protocol of index 1-6: 128-byte blocks for "Xmodem"
// and "Crc/Xmodem", 1,024-byte blocks for the others (128-byte ones when the receiver asks for
// the 8-bit sum, and for the last 896 bytes or fewer of a file), block 0 before each file and
// an empty one after the last with "Batch/Ymodem" and "Batch/Ymodem/G". Every protocol streams
// when the receiver asks with 'G'. Without batch the names must find exactly one file. Returns
// true when the receiver acknowledged every file; false with TransferState::failure set
// otherwise (the receiver is sent the cancel sequence when it may still be waiting).
bool SendFiles(core::Program& p, uint8_t protocol_index, const char* names);

// One short turn of the machine (a microsecond's wait): the keys typed and the bytes the line
// brought are taken in, which a sender that never waits for an answer would not see before its
// wire's buffer fills. For the streaming and ASCII senders, once a block.
void LookAround(core::Program& p);

// --- Pure parts, for the engine and its tests -----------------------------------------------

constexpr int kMaxBlockBytes = 1024 + 5;  // STX, number, complement, data, two CRC bytes

// One block into `out` (kMaxBlockBytes): SOH for 128 data bytes or STX for 1,024, the number
// and its complement, the `count` bytes of `data` padded with `pad` to the block's size, then
// the 8-bit sum or the CRC-16/XMODEM, high byte first. Returns the block's length in bytes.
uint16_t BuildBlock(uint8_t number, const uint8_t* data, uint16_t count, bool long_block, bool crc,
                    uint8_t pad, uint8_t* out);

// The 128 data bytes of block 0: the name in lower case (DOS names have one case), its zero,
// then the size in decimal, the modification time in octal seconds since 1970 and the mode in
// octal (a regular file, read-only or not), blank-separated; zeros after.
void BuildBlockZeroData(const char* name, uint32_t size_bytes, uint32_t mtime_seconds,
                        bool read_only, uint8_t* data128);

// Seconds since 1 January 1970 of a DOS file time and date. DOS keeps no time zone: the
// clock is taken as it reads.
uint32_t DosTimeToUnixSeconds(uint16_t time, uint16_t date);

}  // namespace terminal
