// Interrupt delivery: hardware lines through the PIC to the vector table, software interrupts
// and chained calls. Handlers run only from inside these calls, never beside the program.
#include <cassert>
#include <limits>

#include "pc/devices.h"
#include "pc/serial_devices.h"

namespace pc {

namespace {

// Runs the handler of one line as the processor does: interrupts off while it runs, and the
// flag back as IRET leaves it. A line without a handler is simply ended.
void Dispatch(Machine& m, int irq) {
  const uint8_t bit = uint8_t(1u << irq);
  m.pic.request = uint8_t(m.pic.request & ~bit);
  m.pic.in_service = uint8_t(m.pic.in_service | bit);
  ++m.interrupts_delivered;
  const Vector& v = m.vectors[size_t(8 + irq)];
  if (v.fn == nullptr) {
    m.pic.in_service = uint8_t(m.pic.in_service & ~bit);
    return;
  }
  const bool saved_flag = m.interrupts_enabled;
  m.interrupts_enabled = false;
  ++m.handler_depth;
  NoteHandlerQuiet(m);
  Regs regs;
  v.fn(v.context, m, regs);
  --m.handler_depth;
  m.interrupts_enabled = saved_flag;
  NoteHandlerQuiet(m);
}

// When the timer may next have a tick to raise: never while one waits at the PIC, and never
// inside a handler that runs with interrupts off, since nothing raised could be delivered
// before it returns and the loop in DeliverInterrupts raises it then. RaiseDueTick decides
// the rest.
uint64_t NextTickClocks(const Machine& m) {
  if ((m.pic.request & 0x01) || (m.handler_depth > 0 && !m.interrupts_enabled)) {
    return std::numeric_limits<uint64_t>::max();
  }
  return (m.ticks_delivered + m.ticks_skipped + 1) * kClocksPerTick;
}

}  // namespace

void RaiseIrq(Machine& m, int irq) {
  assert(irq >= 0 && irq < 8);
  if (irq < 0 || irq >= 8) return;
  m.pic.request = uint8_t(m.pic.request | (1u << irq));
  EndTransmitRun(m.serial.transmit);
}

void DeliverInterrupts(Machine& m) {
  if (!m.clock.is_virtual && --m.calls_before_clock_look != 0 && !m.serial.service_due &&
      !(m.interrupts_enabled && (m.pic.request & ~m.pic.mask) != 0)) {
    return;
  }
  DeliverInterruptsNow(m);
}

void DeliverInterruptsNow(Machine& m) {
  m.calls_before_clock_look = kCallsPerClockLook;
  EndTransmitRun(m.serial.transmit);
  // The wires' timed work (their descriptors once a millisecond, their own once a tick) may
  // come a little late, and is looked for by the cheap clock alone; the tick by the full one.
  // One reading of the coarse clock serves both, and every turn of the loop: this is one machine
  // call, and a handler it runs (a UART's, for a byte sent or received) takes far less than the
  // coarse clock's step. What comes due meanwhile is seen at the next call.
  ClockGlance glance;
  for (;;) {
    constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
    const uint64_t wire_clocks = SerialTimedWorkClocks(m);
    ServiceSerialPorts(m,
                       wire_clocks != kNever && ClockReachedRoughly(m.clock, wire_clocks, glance));
    const uint64_t tick_clocks = NextTickClocks(m);
    if (tick_clocks != kNever && ClockReached(m.clock, tick_clocks, glance)) RaiseDueTick(m);
    if (!m.interrupts_enabled) return;
    if ((m.pic.request & ~m.pic.mask) == 0) return;  // nothing requested that may come through
    const int irq = NextDeliverableIrq(m.pic);
    if (irq < 0) return;
    Dispatch(m, irq);
  }
}

void Cli(Machine& m) {
  m.interrupts_enabled = false;
  NoteHandlerQuiet(m);
}

void Sti(Machine& m) {
  m.interrupts_enabled = true;
  NoteHandlerQuiet(m);
  DeliverInterrupts(m);
}

void Interrupt(Machine& m, uint8_t vector, Regs& regs) {
  const Vector& v = m.vectors[vector];
  if (v.fn == nullptr) return;
  const bool saved_flag = m.interrupts_enabled;
  m.interrupts_enabled = false;  // INT clears the interrupt flag; IRET restores it
  NoteHandlerQuiet(m);
  v.fn(v.context, m, regs);
  m.interrupts_enabled = saved_flag;
  NoteHandlerQuiet(m);
}

void CallVector(Machine& m, const Vector& v, Regs& regs) {
  if (v.fn == nullptr) return;
  const bool saved_flag = m.interrupts_enabled;  // pushed by pushf, popped by the callee's IRET
  v.fn(v.context, m, regs);
  m.interrupts_enabled = saved_flag;
  NoteHandlerQuiet(m);
}

}  // namespace pc
