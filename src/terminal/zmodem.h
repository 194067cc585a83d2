// The Zmodem engines: a receiver that takes a batch into the current directory, a sender of
// the files a list of names finds, and the terminal's auto-download, which starts the receiver
// when the far end announces a Zmodem send. They talk to the line only through the serial
// driver and to the disk only through DOS; progress goes to the hook in TransferState.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace terminal {

// Receives the files a Zmodem sender offers into the current directory, until its ZFIN. A
// file gets a plain 8.3 name made from the sent one (never a path); an existing file is
// replaced only when the sender asks (ZMCLOB), resumed when it asks for crash recovery
// (ZCRECOV) and otherwise left alone, the new one getting a free name beside it. Each file
// keeps the size and time the sender gave. Returns true when the sender ended the session;
// false with TransferState::failure set (sender's cancel, Esc, lost carrier, ten failures in a
// row, a file that cannot be made or written): the sender is then sent the cancel sequence
// when it may still be listening, and the file in progress keeps what arrived in order.
bool ZmodemReceive(core::Program& p);

// Sends the files `names` finds (blank- or comma-separated, wildcards allowed, relative to the
// current directory) to a Zmodem receiver: CRC-32 when it can take it, control characters
// escaped when it asks, one stream per file, never more than its buffer unacknowledged when it
// gives one (ZCRCW segments, or ZCRCQ windows when it takes data while it writes), and a fresh
// start from where it asks after damage (ZRPOS); a file it skips (ZSKIP) is passed over. True when the receiver took every file and the session ended; false with
// TransferState::failure set otherwise (a name that finds nothing, a file that vanishes or
// shrinks, the receiver's cancel, Esc, lost carrier, no answer).
bool ZmodemSend(core::Program& p, const char* names);

// The cancel sequence of Zmodem: eight CAN and ten BS.
void SendZmodemCancel(core::Program& p);

// The terminal pass's look at each byte from the line: true when the byte completes a
// ZRQINIT's opening ("**", ZDLE, "B00"), that is, a sender on the far end has just started.
bool SpotZmodemStart(core::Program& p, uint8_t byte);

// The auto-download: ZmodemReceive into the download directory (made when it is missing), with
// the progress window, without the dialog; a failure is told in a notice, and afterwards the
// start-up drive and directory are current again.
void ZmodemAutoDownload(core::Program& p);

// ZmodemReceive with BlockProgressWindow shown (its title word already set); a failure is told
// in a notice. Returns what ZmodemReceive returned.
bool ZmodemReceiveWithProgress(core::Program& p);
// The same around ZmodemSend.
bool ZmodemSendWithProgress(core::Program& p, const char* names);

}  // namespace terminal
