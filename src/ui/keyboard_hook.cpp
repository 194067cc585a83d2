// The keyboard hook. Every byte the keyboard sends (make, break and prefix bytes) is queued for
// the host and passed on to the BIOS, except Ctrl-NumLock, which is queued but kept from the
// BIOS so that this PC does not pause, and Ctrl-Alt-Del, which neither side ever sees.
#include "ui/keyboard_hook.h"

#include "core/program.h"
#include "ui/bell.h"

namespace ui {

namespace {

constexpr uint8_t kShiftCtrl = 0x04, kShiftAlt = 0x08;
constexpr uint8_t kNumLockMake = 0x45, kDelMake = 0x53;

// Acknowledges the keyboard and ends the interrupt without the BIOS seeing the key.
void SwallowKey(pc::Machine& m) {
  const uint8_t control = pc::In(m, 0x61);
  pc::Out(m, 0x61, control | 0x80);
  pc::Out(m, 0x61, control);
  pc::Out(m, 0x20, 0x20);
}

}  // namespace

void InstallKeyboardHook(core::Program& p) {
  if (p.keyboard.HookInstalled) return;
  // A new call starts with an empty queue: codes left over from the last one are not its.
  p.keyboard.ScanHead = p.keyboard.ScanTail = 0;
  p.keyboard.saved_keyboard = pc::DosGetVector(p.pc, 0x09);
  pc::DosSetVector(p.pc, 0x09, pc::Vector{KeyboardHook, &p});
  p.keyboard.HookInstalled = 0xFF;
}

void RemoveKeyboardHook(core::Program& p) {
  if (!p.keyboard.HookInstalled) return;
  pc::DosSetVector(p.pc, 0x09, p.keyboard.saved_keyboard);
  p.keyboard.HookInstalled = 0;
}

void KeyboardHook(void* context, pc::Machine& m, pc::Regs& regs) {
  core::Program& p = *static_cast<core::Program*>(context);
  if (p.call.ChatState != core::kChatNone) {
    pc::CallVector(m, p.keyboard.saved_keyboard, regs);
    return;
  }
  const uint8_t shift = pc::Peek(m, pc::kBiosDataSegment, pc::kBdaShiftState);
  const uint8_t code = pc::In(m, 0x60);
  if (code == kNumLockMake && (shift & kShiftCtrl)) {
    QueueScanCode(p, code);
    SwallowKey(m);
    return;
  }
  if (code == kDelMake && (shift & kShiftCtrl) && (shift & kShiftAlt)) {
    SwallowKey(m);
    return;
  }
  QueueScanCode(p, code);
  pc::CallVector(m, p.keyboard.saved_keyboard, regs);
}

void QueueScanCode(core::Program& p, uint8_t code) {
  if (p.call.TerminalMode != core::kFlagOff) return;
  core::KeyboardHookState& k = p.keyboard;
  const uint16_t next = (k.ScanHead + 1) & kScanQueueMask;
  if (next == k.ScanTail) {
    ErrorTone(p, 500, 100);
    return;
  }
  k.ScanQueue[k.ScanHead & kScanQueueMask] = code;
  k.ScanHead = next;
}

bool TakeScanCode(core::Program& p, uint8_t& code) {
  core::KeyboardHookState& k = p.keyboard;
  if (k.ScanTail == k.ScanHead) return false;
  code = k.ScanQueue[k.ScanTail & kScanQueueMask];
  k.ScanTail = (k.ScanTail + 1) & kScanQueueMask;
  return true;
}

}  // namespace ui
