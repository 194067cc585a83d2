// The timer tick handler: the two countdowns and the elapsed-time clock on the menu bar.
// Runs at interrupt time; shares only single bytes and words with the main loop.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace core {

struct Program;

constexpr uint16_t kClockMinuteTicks = 1092;  // 60 seconds of 18.2 ticks
constexpr uint8_t kBlinkTicks = 18;

// Saves the timer vector and puts the tick handler on 08h.
void InstallTickHandler(Program& p);
void RemoveTickHandler(Program& p);
// The handler itself (08h), exposed for tests: chains to the saved vector first.
void TickHandler(void* context, pc::Machine& m, pc::Regs& regs);
// Writes ClockHours and ClockMinutes into row 0, columns 35-36 and 38-39 (characters only).
void DrawClock(Program& p);
// Starts the clock from 00:00, as the serial driver does when carrier comes up.
void StartClock(Program& p);
// Loads the general countdown; TimedOut clears at once and is raised when it runs down.
void ArmTimeout(Program& p, uint16_t ticks);

}  // namespace core
