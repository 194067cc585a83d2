// The plain ASCII receive: every byte from the line into the file until Ctrl-Z, or Esc on the
// keyboard, gathered in the transfer buffer and written 2,048 bytes at a time.
#include "core/program.h"
#include "serial/com_port.h"
#include "terminal/transfer_parts.h"
#include "ui/screen.h"

namespace terminal {

namespace {

constexpr uint8_t kCtrlZ = 0x1A, kEsc = 0x1B;

bool WriteBuffer(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  uint16_t done = 0;
  const bool ok =
      x.BufferFill == 0 ||
      (pc::DosWrite(p.pc, x.TransferHandle, x.TransferBuffer.data(), x.BufferFill, done) == 0 &&
       done == x.BufferFill);
  x.BufferFill = 0;
  if (!ok) x.failure = TransferFailure::kCannotWrite;
  return ok;
}

// Until Ctrl-Z or Esc; false when the file cannot be written or carrier goes (what came
// before stays in the file).
bool ReceiveBytes(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  for (;;) {
    bool busy = false;
    uint16_t key = 0;
    if (pc::KeyTest(p.pc, key)) {
      busy = true;
      if ((pc::KeyRead(p.pc) & 0xFF) == kEsc) return true;
    }
    uint8_t byte = 0;
    if (serial::GetByte(p, byte)) {
      busy = true;
      if (byte == kCtrlZ) return true;
      x.TransferBuffer[x.BufferFill++] = byte;
      if (x.BufferFill == kTransferBufferBytes && !WriteBuffer(p)) return false;
    } else if (!serial::CarrierPresent(p)) {
      x.failure = TransferFailure::kCarrierLost;
      return false;
    }
    if (!busy) pc::Idle(p.pc);
  }
}

}  // namespace

bool ReceiveAscii(core::Program& p) {
  TransferState& x = p.terminal.transfer;
  x.failure = TransferFailure::kNone;
  x.BufferFill = 0;
  x.TransferName.back() = 0;
  if (x.TransferName[0] == 0) {
    x.failure = TransferFailure::kNoName;
    return false;
  }
  if (pc::DosCreate(p.pc, x.TransferName.data(), 0, x.TransferHandle) != 0) {
    x.failure = TransferFailure::kCannotCreate;
    return false;
  }
  x.open_file = OpenReceive::kAscii;
  ui::OpenWindow(p, ui::WindowId::ReceiveAsciiWindow);
  bool ok = ReceiveBytes(p);
  ok = WriteBuffer(p) && ok;
  (void)pc::DosClose(p.pc, x.TransferHandle);
  x.open_file = OpenReceive::kNone;
  ui::CloseWindow(p, ui::WindowId::ReceiveAsciiWindow);
  return ok;
}

}  // namespace terminal
