// Waiting: the one place where the machine sleeps. It delivers what is due and otherwise
// blocks in poll() on the console, the serial wires and the signal pipe until the next tick;
// with the virtual clock it jumps the clock instead. It never spins and is never entered
// from a handler.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <limits>

#include "pc/devices.h"
#include "pc/serial_devices.h"

namespace pc {

namespace {

uint64_t NextTickBoundary(uint64_t now_clocks) {
  return (now_clocks / kClocksPerTick + 1) * kClocksPerTick;
}

int TimeoutMilliseconds(uint64_t wait_clocks) {
  const uint64_t ms = (wait_clocks * 1000 + kPitHz - 1) / kPitHz;  // rounded up: wake after it
  return int(std::min<uint64_t>(ms, 1000));
}

void Quit(Machine& m) {
  if (m.quit_signal) return;
  m.quit_signal = true;
  if (m.quit_hook) m.quit_hook(m.quit_context);
}

void TakeQuitSignals(Machine& m, int fd) {
  char bytes[16];
  bool any = false;
  while (read(fd, bytes, sizeof bytes) > 0) any = true;
  if (any) Quit(m);
}

// A turn that delivered something comes straight back, and its look at the descriptors only
// checks; on the real clock that check is made at most once a millisecond, so a program busy
// with a stream of interrupts does not pay a poll for each turn.
constexpr uint64_t kHostCheckClocks = kPitHz / 1000;

// One poll of the signal pipe, the console and the serial wires; reads whatever became ready.
// What the wires have to send is written first, so that it is on its way while we wait.
void PollHost(Machine& m, int timeout_ms, uint64_t now_clocks) {
  // A transmitter held back by a full queue can go on at once: nothing to sleep for.
  if (SerialWriteOut(m)) timeout_ms = 0;
  if (timeout_ms == 0 && !m.clock.is_virtual &&
      now_clocks - m.host_polled_clocks < kHostCheckClocks) {
    return;
  }
  // A wait about to sleep first reads the wires that had bytes at their last look, provided
  // the other descriptors were looked at within the millisecond: a far end that answers at
  // once (a sender sharing this CPU) then costs no poll.
  if (timeout_ms > 0 && !m.clock.is_virtual &&
      now_clocks - m.host_polled_clocks < kHostCheckClocks && SerialReadAhead(m, now_clocks)) {
    return;
  }
  constexpr int kHostEntries = 2;
  pollfd fds[kHostEntries + kMaxSerialPollEntries] = {
      {SignalDescriptor(), POLLIN, 0}, {m.console ? m.console->InputDescriptor() : -1, POLLIN, 0}};
  const int wire_entries = SerialPollSet(m, fds + kHostEntries, kMaxSerialPollEntries);
  const nfds_t count = nfds_t(kHostEntries + wire_entries);
  const int ready = poll(fds, count, timeout_ms);
  // A poll that slept is dated at its waking, so that the checks after it wait their turn.
  m.host_polled_clocks = timeout_ms > 0 && !m.clock.is_virtual ? NowClocks(m.clock) : now_clocks;
  if (ready <= 0) return;  // timed out, or a signal: the caller comes back
  if (fds[0].revents & POLLIN) TakeQuitSignals(m, fds[0].fd);
  if (fds[1].revents & POLLIN) m.console->ReadInput(m);
  // A terminal that has gone away can never type again, and polling it would not sleep:
  // that ends the program as a hang-up signal does.
  if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) Quit(m);
  SerialPolled(m, fds + kHostEntries, wire_entries);
}

void DeliverDue(Machine& m) {
  LoadKeyboard(m);
  DeliverInterruptsNow(m);
}

// One turn of waiting, ending at the next tick or at `deadline_clocks`, whichever is first.
void IdleUntil(Machine& m, uint64_t deadline_clocks) {
  assert(m.handler_depth == 0);
  EndTransmitRun(m.serial.transmit);  // the wires' queues are looked at below
  if (m.idle_hook) m.idle_hook(m);
  SerialIdle(m);
  const uint64_t delivered_before = m.interrupts_delivered;
  DeliverDue(m);
  if (m.console) m.console->Show(m);
  const bool delivered = m.interrupts_delivered != delivered_before;
  const uint64_t now_clocks = NowClocks(m.clock);
  const uint64_t wake_clocks = std::min(NextTickBoundary(now_clocks), deadline_clocks);
  const bool sleep = !delivered && !m.clock.is_virtual && wake_clocks > now_clocks;
  PollHost(m, sleep ? TimeoutMilliseconds(wake_clocks - now_clocks) : 0, now_clocks);
  if (delivered) return;
  if (m.clock.is_virtual && wake_clocks > now_clocks) {
    if (m.virtual_limit_clocks != 0 && wake_clocks > m.virtual_limit_clocks) {
      throw VirtualTimeExhausted();
    }
    m.clock.virtual_now_clocks = wake_clocks;
  }
  DeliverDue(m);
}

}  // namespace

void Idle(Machine& m) {
  IdleUntil(m, std::numeric_limits<uint64_t>::max());
}

void WaitMicroseconds(Machine& m, uint32_t microseconds) {
  if (m.handler_depth > 0) return;  // a handler cannot wait: the wait would never end
  // Rounded up, so that the wait is never shorter than asked and reads back as asked.
  const uint64_t wait_clocks = (uint64_t{microseconds} * kPitHz + 999999) / 1000000;
  const uint64_t deadline_clocks = NowClocks(m.clock) + wait_clocks;
  while (NowClocks(m.clock) < deadline_clocks) IdleUntil(m, deadline_clocks);
}

}  // namespace pc
