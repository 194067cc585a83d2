// What the Zmodem receiver and sender share: the line read through the decoder with a
// countdown, Esc and carrier watched, and headers and subpackets sent. Internal to the
// engines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/zmodem_state.h"

namespace core {
struct Program;
}

namespace terminal {

namespace zmodem {

constexpr uint32_t kWaitTicks = 182;  // 10 s: a header, a subpacket, an answer
constexpr int kMostTries = 10;        // waits in a row that bring nothing usable

enum class Wait : uint8_t { kEvent, kTimeout, kEsc, kCarrierLost };

// A new session: the decoder hunting, nothing held, nothing escaped beyond the rule.
void ResetSession(core::Program& p);
// Decodes what the line brings until an event. The countdown of `ticks` starts again whenever
// bytes come, but not for ever: some 20,000 bytes without an event count as a time-out.
Wait NextEvent(core::Program& p, uint32_t ticks, Event& event);
void StopWaiting(core::Program& p);

void SendBytes(core::Program& p, const uint8_t* bytes, size_t count);
void SendHex(core::Program& p, const Header& h);
void SendBin(core::Program& p, const Header& h);
void SendSubpacket(core::Program& p, const uint8_t* data, size_t count, uint8_t end);

}  // namespace zmodem

}  // namespace terminal
