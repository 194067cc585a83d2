// The serial port driver: the one UART in use, its receive ring filled at interrupt time, and
// the reads bounded by the tick countdown. Everything that talks to the line goes through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/machine.h"

namespace core {
struct Program;
}

namespace serial {

// The port selected by PortIndex (settings); PortOpen = 1 on success. A PortIndex outside 0-3
// clears OnLine and leaves the port closed.
void OpenPort(core::Program& p);
void ClosePort(core::Program& p);          // drops DTR, RTS and OUT2; clears OnLine
void ApplyLineSettings(core::Program& p);  // programs p.serial.line
void DrainUart(core::Program& p);
void SendByte(core::Program& p, uint8_t byte);  // waits for the transmitter (and CTS) through Idle
// `count` bytes, each as SendByte sends it. While the run lasts, the transmitter's interrupt is
// held off at the UART (a polled sender has no use for it, and on a line with no speed of its
// own it would come for every byte); received data and modem changes still interrupt.
void SendBytes(core::Program& p, const uint8_t* bytes, size_t count);
void SendWord(core::Program& p, uint16_t value);      // low byte first
void SendString(core::Program& p, const char* text);  // the terminator is not sent
bool GetByte(core::Program& p, uint8_t& byte);        // never waits; false when the ring is empty
// Up to `count` bytes from the ring in one go, under one Cli/Sti; never waits. Returns how many.
uint16_t GetBytes(core::Program& p, uint8_t* bytes, uint16_t count);
bool PeekByte(core::Program& p, uint8_t& byte);  // false when the ring is empty
void UngetByte(core::Program& p, uint8_t byte);
// The caller arms TimeoutTicks first; false on time-out (and, for ReadByteOrEsc, on ESC, with
// EscAborted set).
bool ReadByteTimed(core::Program& p, uint8_t& byte);
bool ReadByteOrEsc(core::Program& p, uint8_t& byte);
bool ReadWordTimed(core::Program& p, uint16_t& value);
bool CarrierPresent(core::Program& p);
void RaiseDtr(core::Program& p);
void DropDtr(core::Program& p);
// The interrupt handler installed on the port's vector; exposed for tests.
void UartInterrupt(void* context, pc::Machine& m, pc::Regs& regs);

}  // namespace serial
