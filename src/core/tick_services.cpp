// The timer tick handler (interrupt 08h). It chains to the BIOS first, so that the time of day
// and the end of interrupt are done, then counts the program's countdowns and the call clock.
#include "core/tick_services.h"

#include "core/program.h"

namespace core {

namespace {

uint8_t* ClockCell(Program& p, int column) {
  return pc::MemoryAt(p.pc, p.screen.ScreenSegment, uint16_t(column * 2), 1);
}

void CountClock(Program& p) {
  TickServices& t = p.ticks;
  if (--t.ClockTicks == 0) {
    t.ClockTicks = kClockMinuteTicks;
    if (++t.ClockMinutes == 60) {
      t.ClockMinutes = 0;
      if (++t.ClockHours == 100) t.ClockHours = 0;
    }
    if (t.ClockShown) {
      t.ClockRedraw = 0;
      DrawClock(p);
    }
  }
  if (t.ClockShown) {
    if (--t.BlinkTicks == 0) {
      t.BlinkTicks = kBlinkTicks;
      uint8_t* colon = ClockCell(p, 37);
      *colon = (*colon == ':') ? ' ' : ':';
    }
  }
  if (t.ClockRedraw) {
    t.ClockRedraw = 0;
    DrawClock(p);
  }
}

}  // namespace

void TickHandler(void* context, pc::Machine& m, pc::Regs& regs) {
  Program& p = *static_cast<Program*>(context);
  pc::CallVector(m, p.start.saved_timer, regs);
  TickServices& t = p.ticks;
  if (t.TimeoutTicks != 0) {
    t.TimedOut = 0;
    if (--t.TimeoutTicks == 0) t.TimedOut = 0xFF;
  }
  if (t.ClockRunning) CountClock(p);
  if (t.TransferTimerOn && t.TransferTicks != 0) {
    if (--t.TransferTicks == 0) {
      t.TimedOut = 0xFF;
      t.TransferTimerOn = 0;
    }
  }
}

void InstallTickHandler(Program& p) {
  p.start.saved_timer = pc::DosGetVector(p.pc, 0x08);
  pc::DosSetVector(p.pc, 0x08, pc::Vector{TickHandler, &p});
}

void RemoveTickHandler(Program& p) {
  pc::DosSetVector(p.pc, 0x08, p.start.saved_timer);
}

void DrawClock(Program& p) {
  const uint8_t hours = p.ticks.ClockHours, minutes = p.ticks.ClockMinutes;
  *ClockCell(p, 35) = uint8_t('0' + hours / 10);
  *ClockCell(p, 36) = uint8_t('0' + hours % 10);
  *ClockCell(p, 38) = uint8_t('0' + minutes / 10);
  *ClockCell(p, 39) = uint8_t('0' + minutes % 10);
}

void StartClock(Program& p) {
  TickServices& t = p.ticks;
  t.ClockTicks = kClockMinuteTicks;
  t.ClockMinutes = 0;
  t.ClockHours = 0;
  t.BlinkTicks = kBlinkTicks;
  t.ClockRunning = 1;
}

void ArmTimeout(Program& p, uint16_t ticks) {
  // A count of 0 has nothing to count down: it is over at once rather than never.
  p.ticks.TimedOut = ticks == 0 ? 0xFF : 0;
  p.ticks.TimeoutTicks = ticks;
}

}  // namespace core
