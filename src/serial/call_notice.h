// Why a call ended without the user asking: the one-line notices, and what a host says in plain
// text before its greeting (it is busy, it refused the password) read line by line into one of
// them. The reading is a pure core over bytes; the notice is one window, two tones and a wait.
#pragma once

#include <array>
#include <cstdint>

namespace core {
struct Program;
}

namespace serial {

enum class CallNotice : uint8_t {
  kNone,
  kNoAnswer,         // a cable whose far end never came; a host silent after its greeting
  kHostBusy,         // the host turned the call away at once, or said it was busy
  kPasswordRefused,  // the host gave up on the password tries
  kPasswordRetry,    // the host refused one password and waits for another (not an end)
  kNoPasswordSet,    // the host has no password to take
  kLogInTimedOut,    // the host waited for a password in vain
  kCallRefused,      // the host will not take calls from here for now
  kCarrierLost,      // the far end went during the log-in or the call
};

// The notice's text, at most kNoticeChars characters; "" for kNone.
constexpr int kNoticeChars = 31;
const char* NoticeText(CallNotice notice);

// What the host has said so far, one line at a time. Bytes that are not printable are passed
// over (the greeting among them); CR or LF ends a line.
constexpr int kHostLineChars = 96;
struct HostWords {
  std::array<char, kHostLineChars> line{};
  uint8_t length_chars = 0;
  bool any_byte = false;                 // the host sent something
  CallNotice heard = CallNotice::kNone;  // the latest line that tells why a call ends
};

// One byte from the host. Returns the notice of the line this byte ended when the line means
// something (kPasswordRetry, or an end of the call), else kNone. A line longer than the buffer
// is read by its start.
CallNotice TakeHostByte(HostWords& words, uint8_t byte);
// True for the notices after which the host takes no log-in on this call.
bool EndsTheCall(CallNotice notice);

// Shows the notice over whatever is on the screen with the refusal tones, until a key (which
// is taken) or 5 seconds. Nothing for kNone.
void ShowCallNotice(core::Program& p, CallNotice notice);

}  // namespace serial
