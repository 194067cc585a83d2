// State of terminal mode: the display's output position and colour, the escape sequence
// being collected, the transfer engine, the transfer dialog's bars and the capture file.
// Plain data; no behaviour here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/choice_bar_state.h"
#include "core/zmodem_state.h"

namespace terminal {

constexpr uint16_t kRowBytes = 160;
constexpr uint16_t kAreaStart = 160;  // row 1, column 0: the first cell of the terminal area
constexpr uint16_t kAreaEnd = 4000;   // row 25, column 0: the first offset past the area
constexpr int kEscBufferBytes = 30;

struct AnsiState {
  uint8_t EscPending = 0;  // FFh from ESC until the final letter of the sequence
  // The sequence in arrival order: ESC, '[', parameter characters, then the final letter.
  std::array<uint8_t, kEscBufferBytes> EscBuffer{};
  uint16_t EscLength = 0;  // characters stored before the final letter
  // Set when a sequence had more characters than EscBuffer holds: the excess was dropped and
  // the sequence is swallowed at its final letter without being carried out.
  bool overflowed = false;
  uint16_t SavedOffset = kAreaStart;  // where "ESC [ u" returns to; row 1, column 0 until "s"
  uint8_t SgrFlags = 0;               // bit 0 blink, bit 1 bold, bit 2 reverse
  // Set by the file viewer while it draws: "ESC [ J" then clears the inside of the viewer's
  // window instead of the terminal area.
  bool viewer_active = false;
};

constexpr int kTransferBufferBytes = 2048;
constexpr int kTransferNameBytes = 13;  // 12 characters and the terminating zero
constexpr int kSendNamesBytes = 38;     // the File Send dialog's names: 37 and a zero

struct TransferState;
// Why the last transfer failed, for the line the dialog shows afterwards.
enum class TransferFailure : uint8_t {
  kNone,
  kNoAnswer,  // no block came after ten start characters
  kCarrierLost,
  kCancelled,      // the sender sent CAN
  kTooManyErrors,  // ten bad blocks in a row
  kCannotCreate,
  kCannotWrite,
  kRefusedName,  // block 0 named a drive, a directory or an unusable name
  kNoName,       // a single-file protocol with no file name
  kNotStreamed,  // the sender did not stream after 'G' (it waits for an ACK)
  kStreamError,  // a bad block while streaming, which the sender does not send again
  kBatchSender,  // block 0 of a batch came to the single-file Ymodem/G
  // Sending:
  kNotFound,           // a name to send finds no file
  kOneFileOnly,        // several files for a protocol that sends one
  kCannotRead,         // a read of the file failed
  kFileVanished,       // the file went away while it was sent
  kFileShrank,         // the file got shorter while it was sent
  kNoReceiver,         // no start character came from the receiver
  kReceiverCancelled,  // the receiver sent CAN
  kUserCancelled,      // Esc while sending
};
// The file a receive has open on TransferHandle (TransferName, in the download directory), so
// that the program's exit can end the receive as a failure would: the X/Ymodem engine's file
// is then deleted, the ASCII receive's keeps what came; a send's file (kSend) is only closed.
// Zmodem's file (kZmodem) keeps the data written in order, for the sender to resume.
enum class OpenReceive : uint8_t { kNone, kXmodem, kAscii, kSend, kZmodem };
// What the receive engine tells whoever shows its progress: a file is about to start (its
// name and size are known), or a block is about to be waited for.
enum class TransferEvent : uint8_t { kFileStarted, kBlockWait };
using TransferProgress = std::function<void(const TransferState&, TransferEvent)>;

// The X/Ymodem receive engine between its calls: the protocol flags, the file in progress and
// the buffer its data gathers in. The buffer is shared with the capture file and the ASCII
// transfers.
struct TransferState {
  uint8_t AsciiMode = 0;
  uint8_t CrcMode = 0;     // CRC-16 instead of the 8-bit sum
  uint8_t StreamMode = 0;  // no ACK per block ("G")
  uint8_t BatchMode = 0;   // block 0 names each file
  uint8_t ExpectedBlock = 1;
  // Counted in 32 bits: a file of 8 MiB or more has more 128-byte units than 16 bits hold.
  uint32_t BlockUnits = 0;
  uint32_t SizeUnits = 0;
  bool size_known = false;  // block 0 gave a size (which may be 0)
  int64_t BytesLeft = 0;    // never below 0: data past the announced size is dropped
  uint16_t ErrorCount = 0;
  uint16_t ConsecErrors = 0;
  uint8_t EndOfFile = 0;
  uint8_t ErrorKind = 0;  // 1 block number, 2 data missing, 3 check mismatch
  std::array<uint8_t, kTransferBufferBytes> TransferBuffer{};
  uint16_t BufferFill = 0;
  std::array<char, kTransferNameBytes> TransferName{};
  uint16_t TransferHandle = 0;
  // The byte that ended the start phase, which is the first byte of the first block.
  uint8_t first_byte = 0;
  bool first_byte_held = false;
  TransferProgress progress;  // may be empty
  TransferFailure failure = TransferFailure::kNone;
  OpenReceive open_file = OpenReceive::kNone;
  // Set while the File Receive dialog has the download directory current for a transfer.
  bool receiving = false;
  bool sending = false;  // set while the File Send dialog runs a transfer
};

// The bars of the File Receive and File Capture dialogs, set up each time a dialog opens
// (item operations reach them through the program).
struct TransferDialogState {
  ui::ChoiceBarRecord options_bar{};
  ui::ChoiceBarRecord protocol_bar{};
  ui::ChoiceBarRecord reliable_protocol_bar{};
  ui::ChoiceBarRecord batch_bar{};
  ui::ChoiceBarRecord normal_batch_bar{};  // "Batch" without a reliable link
  ui::ChoiceBarRecord capture_new_bar{};
  ui::ChoiceBarRecord capture_exists_bar{};
  // The File Send dialog's names, kept for the next use: one or more local file names,
  // wildcards allowed, separated by blanks or commas.
  std::array<char, kSendNamesBytes> send_names{};
};

constexpr int kCaptureNameBytes = 35;  // 34 characters and the terminating zero

struct TerminalState {
  uint16_t TermCursor = kAreaStart;  // offset of the terminal's output position
  uint16_t ShownCursor = 0;          // the TermCursor last shown with the hardware cursor
  uint8_t TermAttr = 0x07;           // attribute of terminal text
  AnsiState ansi;
  std::array<uint8_t, 2> discard_cell{};  // takes a write aimed outside the terminal area
  TransferState transfer;
  TransferDialogState dialog;
  ZmodemState zmodem;
  uint8_t zmodem_spotted = 0;  // bytes of a ZRQINIT header seen in a row on the terminal
  uint8_t CaptureOn = 0;     // FFh while capturing
  uint16_t CaptureFill = 0;  // captured bytes held in transfer.TransferBuffer
};

}  // namespace terminal
