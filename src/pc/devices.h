// Internals of the stand-in PC shared between its own files: the chips behind the ports, the
// tick source, the keyboard feed and the signal pipe. Nothing outside src/pc/ includes this.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

// 8259 at ports 20h/21h.
uint8_t PicRead(Machine& m, uint16_t port);
void PicWrite(Machine& m, uint16_t port, uint8_t value);
// The highest-priority line that may be delivered now (requested, unmasked, above everything
// in service), or -1.
int NextDeliverableIrq(const Pic& pic);

// Whether DeliverInterrupts would find nothing to do: a handler runs with interrupts off (no
// line can come through and no tick is looked for before it returns) and no serial port has
// work due. The wires' descriptors and timed work wait until it returns: a handler never waits
// on a wire, and what it writes is passed on through service_due. The case of every port
// access a serial handler makes.
inline bool NothingToDeliver(const Machine& m) {
  return m.handler_depth > 0 && !m.interrupts_enabled && !m.serial.service_due;
}
// Brings m.handler_quiet up to date, and ends a quiet handler's run of received bytes; called
// wherever the interrupt flag, the handler depth or service_due changes.
inline void NoteHandlerQuiet(Machine& m) {
  const bool quiet = NothingToDeliver(m);
  // Only a quiet handler has a run, so there is one to end only as its quiet ends.
  if (m.handler_quiet && !quiet) EndReceivedRun(m.serial.run);
  m.handler_quiet = quiet;
  EndTransmitRun(m.serial.transmit);
}

// DeliverInterrupts with a look at the clock whatever the count of calls says: for Idle.
constexpr uint32_t kCallsPerClockLook = 32;
void DeliverInterruptsNow(Machine& m);

// 8253 channel 2 (ports 42h/43h) and the speaker bits of port 61h.
uint8_t SpeakerRead(Machine& m, uint16_t port);
void SpeakerWrite(Machine& m, uint16_t port, uint8_t value);
// A short beep on the console, as the BIOS gives for a full key buffer or BEL. Never waits, so
// it may sound from inside a handler.
void Beep(Machine& m);

// Raises IRQ0 for the next tick that has come due, unless IRQ0 is already waiting; returns
// whether it raised one. After a long stall at most kMaxCatchUpTicks are made up.
constexpr uint64_t kMaxCatchUpTicks = 18;
bool RaiseDueTick(Machine& m);

// Puts the next typed scan code into port 60h and raises IRQ1 when the controller is free and
// the BIOS buffer has room; returns whether it did.
bool LoadKeyboard(Machine& m);
// The BIOS's US layout: the {scan, ASCII} word of a make code (with or without the E0
// prefix) under the shift state byte of 0040:0017; 0 when the combination gives no key.
uint16_t TranslateKey(uint8_t make, bool e0, uint8_t shift_state);
// Keys waiting in the BIOS buffer (0 when its head or tail is not a valid slot).
int BiosKeyCount(const Machine& m);

// The read end of this process's quit-signal pipe; installs the signal handlers on first use.
int SignalDescriptor();

}  // namespace pc
