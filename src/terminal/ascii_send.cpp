// The plain ASCII send: the bytes of one file to the line up to its first Ctrl-Z, read 2,048
// bytes at a time into the transfer buffer, until the file ends or Esc on the keyboard.
#include "core/program.h"
#include "serial/com_port.h"
#include "terminal/transfer_parts.h"
#include "terminal/xmodem_send.h"
#include "ui/screen.h"

namespace terminal {

namespace {

constexpr uint8_t kCtrlZ = 0x1A, kEsc = 0x1B;
constexpr uint8_t kReadAccess = 0, kSeekStart = 0, kSeekEnd = 2;
constexpr uint16_t kLookEveryBytes = 256;  // Esc and carrier are looked at this often

enum class AsciiEnd : uint8_t { kFileEnd, kStopped, kFailed };

bool EscapePressed(core::Program& p) {
  uint16_t key = 0;
  while (pc::KeyTest(p.pc, key)) {
    if ((pc::KeyRead(p.pc) & 0xFF) == kEsc) return true;
  }
  return false;
}

// The file's bytes from its start; kStopped at Ctrl-Z or Esc.
AsciiEnd SendBytes(core::Program& p, uint32_t size_bytes) {
  TransferState& x = p.terminal.transfer;
  for (uint32_t sent = 0; sent < size_bytes;) {
    const uint16_t want = uint16_t(std::min<uint32_t>(kTransferBufferBytes, size_bytes - sent));
    uint16_t done = 0;
    if (pc::DosRead(p.pc, x.TransferHandle, x.TransferBuffer.data(), want, done) != 0) {
      x.failure = TransferFailure::kCannotRead;
      return AsciiEnd::kFailed;
    }
    x.BufferFill = done;
    for (uint16_t i = 0; i < done; ++i) {
      if (x.TransferBuffer[i] == kCtrlZ) return AsciiEnd::kStopped;
      if (i % kLookEveryBytes == 0) {
        LookAround(p);
        if (EscapePressed(p)) return AsciiEnd::kStopped;
        if (!serial::CarrierPresent(p)) {
          x.failure = TransferFailure::kCarrierLost;
          return AsciiEnd::kFailed;
        }
      }
      serial::SendByte(p, x.TransferBuffer[i]);
    }
    sent += done;
    if (done < want) {  // shorter than it was when it was opened
      x.failure = TransferFailure::kFileShrank;
      return AsciiEnd::kFailed;
    }
  }
  return AsciiEnd::kFileEnd;
}

}  // namespace

bool SendAscii(core::Program& p, const char* names) {
  TransferState& x = p.terminal.transfer;
  x.failure = TransferFailure::kNone;
  x.BufferFill = 0;
  int count = 0;
  x.failure = CountSendFiles(p, names, count);
  if (x.failure != TransferFailure::kNone) return false;
  if (count != 1) {
    x.failure = TransferFailure::kOneFileOnly;
    return false;
  }
  SendList list;
  StartSendList(list, names);
  TransferFailure failure = TransferFailure::kNone;
  if (!NextSendFile(p, list, failure) ||
      pc::DosOpen(p.pc, list.path.data(), kReadAccess, x.TransferHandle) != 0) {
    x.failure = TransferFailure::kFileVanished;
    return false;
  }
  x.open_file = OpenReceive::kSend;
  x.TransferName = list.name;
  uint32_t size_bytes = 0, start = 0;
  bool ok = pc::DosSeek(p.pc, x.TransferHandle, kSeekEnd, 0, size_bytes) == 0 &&
            pc::DosSeek(p.pc, x.TransferHandle, kSeekStart, 0, start) == 0;
  if (!ok) x.failure = TransferFailure::kCannotRead;
  if (ok) {
    if (p.hooks.log_transfer != nullptr) p.hooks.log_transfer(p, 'S', list.name.data());
    ui::OpenWindow(p, ui::WindowId::SendAsciiWindow);
    const AsciiEnd end = SendBytes(p, size_bytes);
    ui::CloseWindow(p, ui::WindowId::SendAsciiWindow);
    ok = end != AsciiEnd::kFailed;
    if (end == AsciiEnd::kFileEnd) {
      x.failure = CheckSentFile(p, x.TransferHandle, list.path.data(), size_bytes);
      ok = x.failure == TransferFailure::kNone;
    }
  }
  (void)pc::DosClose(p.pc, x.TransferHandle);
  x.open_file = OpenReceive::kNone;
  x.BufferFill = 0;
  return ok;
}

}  // namespace terminal
