// The keyboard hook (interrupt 09h) that captures raw scan codes for the host while a call is
// made or up, and the queue it fills. Runs at interrupt time.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace core {
struct Program;
}

namespace ui {

constexpr int kScanQueueMask = 0x0F;

void InstallKeyboardHook(core::Program& p);  // does nothing when installed already
void RemoveKeyboardHook(core::Program& p);   // does nothing when not installed
void KeyboardHook(void* context, pc::Machine& m, pc::Regs& regs);
// Queues one code; a full queue drops it with the error tone. Nothing in terminal mode.
void QueueScanCode(core::Program& p, uint8_t code);
// Takes the oldest queued code; false when the queue is empty.
bool TakeScanCode(core::Program& p, uint8_t& code);

}  // namespace ui
