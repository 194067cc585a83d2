// The X/Ymodem receive engine: answers the sender, checks each block, and writes the file or
// the files of a batch into the current directory. It talks to the line only through the
// serial driver and to the disk only through DOS; it draws nothing (progress goes to the hook
// in TransferState).
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace terminal {

// Sets AsciiMode, CrcMode, StreamMode and BatchMode from a protocol index 0-6 (an index above
// 6 is taken as "Batch/Ymodem/G").
void SetTransferProtocol(core::Program& p, uint8_t protocol_index);

// Runs one transfer with the flags and (without batch) TransferName already set. Returns
// false when it fails, with the reason in TransferState::failure; the file in progress is then
// deleted, complete files of a batch stay. While streaming, a bad block or a block sent twice
// (a sender that waits for ACKs after all) ends the transfer with a cancel.
bool ReceiveFiles(core::Program& p);

// Waits up to `ticks` for one received byte. Esc on the keyboard ends the wait as a time-out;
// any other key is thrown away. False on time-out or Esc.
bool ReadTransferByte(core::Program& p, uint32_t ticks, uint8_t& byte);

// Five CAN and five BS: tells the sender to give up.
void SendCancel(core::Program& p);

// Throws away received bytes until the line has been quiet for 9 ticks, or Esc.
void PurgeLine(core::Program& p);

}  // namespace terminal
