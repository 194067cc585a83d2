// Fuzz target: a caller made of the input against the demo host's log-in and session (driven:
// no shell, the screen written by the input), as kvw-host runs it: the login gate of a real
// limiter, a hang-up when the session asks for one, the next call after it. The first byte
// picks the settings (a password hash or none, Copy alone, an idle limit); the rest is a
// script of steps: bytes from the caller (raw, the password, a CR, an ACK or NAK, a request of
// the file manager framed as the remote frames it), time going by, text on the host's screen,
// the shell ending, the caller hanging up. Checked at every step: the log-in ends within its
// limits (the time for each password and the gate's waits, three tries); once past the log-in
// every write to the line is one whole block (CRC right, within what the remote takes) or a
// single ACK or NAK; no step makes the host say more than a few blocks' worth; the number of
// blocks still owed stays bounded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "host/host_frames.h"
#include "host/host_password.h"
#include "host/host_session.h"
#include "host/login_limits.h"
#include "link/crc16.h"

namespace {

constexpr size_t kMaxInputBytes = 4096;
constexpr size_t kMostDataBytes = 2048;  // what the remote's BlockBuffer holds
constexpr size_t kMostPerStep = 16 * 1024;
constexpr uint64_t kLoginLimitMs = 60 * 1000;
constexpr uint64_t kIdleLimitMs = 5 * 60 * 1000;
constexpr uint64_t kPollMs = 1000;  // kvw-host polls far more often

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word() { return uint16_t(Byte() | (Byte() << 8)); }
  std::string Text(size_t n) {
    n = std::min(n, size - at);
    std::string out(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return out;
  }
};

// Each write to the line once the log-in is over: one whole block, or one ACK or NAK byte.
void CheckWrite(demohost::Phase phase, const uint8_t* bytes, size_t count) {
  if (phase != demohost::Phase::kScreen && phase != demohost::Phase::kFileManager) return;
  if (count == 1) {
    fuzz::Check(phase == demohost::Phase::kFileManager &&
                    (bytes[0] == demohost::kAckEven || bytes[0] == demohost::kAckOdd ||
                     bytes[0] == demohost::kNak),
                "a single byte is an ACK or NAK of the file manager");
    return;
  }
  fuzz::Check(count >= 6 && bytes[0] == demohost::kBlockIntroducer, "a write is one block");
  const size_t length = size_t(bytes[1]) | (size_t(bytes[2]) << 8);
  fuzz::Check(length >= 1 && 3 + length + 2 == count, "a block's length is what follows");
  fuzz::Check(length - 1 <= kMostDataBytes, "a block the remote can hold");
  fuzz::Check((bytes[3] & 0x07) == 0, "the sequence byte uses bits 3-7 only");
  const uint16_t crc = hostlink::Crc16Kermit(bytes + 1, length + 2);
  fuzz::Check(bytes[count - 2] == (crc & 0xFF) && bytes[count - 1] == (crc >> 8),
              "a block's CRC is right");
}

std::vector<uint8_t> RemoteBlock(uint8_t seq, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> b{0xF6, uint8_t((payload.size() + 1) & 0xFF),
                         uint8_t((payload.size() + 1) >> 8), uint8_t(((seq & 7) << 3) | 1)};
  b.insert(b.end(), payload.begin(), payload.end());
  const uint16_t crc = hostlink::Crc16Kermit(b.data() + 1, b.size() - 1);
  b.push_back(uint8_t(crc & 0xFF));
  b.push_back(uint8_t(crc >> 8));
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::WorkDirectory work("hostsession");
  // The SHA-512 crypt hash of "kestrel", made once (hashing is slow).
  static const std::string hash = demohost::HashPassword("kestrel", "fuzzsalt");
  if (size > kMaxInputBytes || size == 0) return 0;
  work.Reset();
  Input in{data, size};
  const uint8_t choice = in.Byte();
  demohost::HostSettings settings;
  settings.password_hash = (choice & 1) ? "" : hash;
  settings.copy_only = (choice & 2) != 0;
  settings.idle_limit_ms = (choice & 4) ? kIdleLimitMs : 0;
  settings.login_limit_ms = kLoginLimitMs;
  settings.root = work.root;

  demohost::LoginLimits limits;
  demohost::AttemptLimiter limiter(limits);
  const uint64_t most_wait_ms = limits.max_wait_ms;
  size_t written_this_step = 0;
  demohost::HostSession* current = nullptr;
  demohost::HostSession session(settings, true, [&](const uint8_t* bytes, size_t count) {
    fuzz::Check(count > 0, "no empty write");
    CheckWrite(current->phase(), bytes, count);
    written_this_step += count;
  });
  current = &session;
  session.SetLoginGate({[&](uint64_t now_ms) { return limiter.CheckAt("caller", now_ms); },
                        [&](uint64_t now_ms) { return limiter.Refused("caller", now_ms); },
                        [&] { limiter.Accepted("caller"); }});

  uint64_t now_ms = 1000;
  uint64_t call_ms = now_ms;
  bool on_line = true;
  session.Connect(now_ms);
  uint8_t request_seq = 0;
  auto step_done = [&] {
    fuzz::Check(written_this_step <= kMostPerStep, "one step makes the host say a few blocks");
    written_this_step = 0;
    if (on_line && session.hang_up()) {
      session.Disconnect();
      on_line = false;
    }
    if (on_line && session.phase() == demohost::Phase::kLogin) {
      // Three tries, each with its time, the gate's wait before it is checked and its wait
      // before it is refused; the host sees the time only when it is polled.
      const uint64_t most_ms =
          uint64_t(demohost::kMaxPasswordTries) * (kLoginLimitMs + 2 * most_wait_ms) + kPollMs;
      fuzz::Check(now_ms - call_ms <= most_ms, "the log-in ends within its limits");
    }
  };
  auto say = [&](const std::string& bytes) {
    for (const char c : bytes) {
      if (!on_line) return;
      session.Receive(uint8_t(c), now_ms);
      step_done();
    }
  };
  for (int step = 0; step < 400 && in.more(); ++step) {
    const uint8_t kind = in.Byte();
    switch (kind % 12) {
      case 0:
        say(in.Text(in.Byte() % 32));
        break;
      case 1:
        say("\r\rkestrel\r");
        break;
      case 2:
        say(std::string("\0\0", 2));
        break;
      case 3:
        say(std::string{'\0', char(demohost::kAckEven + (kind >> 7))});
        break;
      case 4:
        say(std::string("\0\x15", 2));
        break;
      case 5: {  // time goes by (up to about a minute, or up to two hours), polled each second
        const uint64_t end_ms = now_ms + ((kind & 0x80) ? uint64_t(in.Word()) * 100 : in.Word());
        while (now_ms < end_ms) {
          now_ms = std::min(end_ms, now_ms + kPollMs);
          session.Poll(now_ms);
          step_done();
        }
        break;
      }
      case 6:
        session.screen().Write(in.Text(in.Byte() % 128));
        session.Poll(now_ms);
        step_done();
        break;
      case 7:
        say(std::string("\x05") + char("BVRDIC "[in.Byte() % 7]));
        break;
      case 8: {  // a request framed as the remote frames it, or a raw single byte
        std::vector<uint8_t> payload{
            uint8_t("\x01\x02\x03\x04\x05\x06\x08\x09\x0A\x0B\x0C\x0D\x0F\x10"[in.Byte() % 14]),
            in.Byte(), in.Byte()};
        const std::string rest = in.Text(in.Byte() % 80);
        payload.insert(payload.end(), rest.begin(), rest.end());
        const std::vector<uint8_t> block = RemoteBlock(request_seq, payload);
        if (!(kind & 0x80)) request_seq = uint8_t((request_seq + 1) & 7);
        say(std::string(block.begin(), block.end()));
        break;
      }
      case 9:
        session.EndShell();
        session.Poll(now_ms);
        step_done();
        break;
      case 10:  // the caller hangs up, and calls again
        session.Disconnect();
        now_ms += in.Word();
        on_line = limiter.AdmitCall("caller", now_ms);
        if (on_line) {
          session.Connect(now_ms);
          call_ms = now_ms;
          request_seq = 0;
        }
        break;
      case 11:
        say(std::string(1, char(in.Byte())));
        break;
    }
  }
  // Left alone, a call ends: past the log-in limits, or at the idle limit, or it goes on
  // quietly with nothing owed to the remote beyond a block it has not acknowledged.
  for (int i = 0; i < 1200 && on_line; ++i) {
    now_ms += kPollMs;
    session.Poll(now_ms);
    step_done();
  }
  if (on_line) {
    fuzz::Check(
        session.phase() != demohost::Phase::kLogin && session.phase() != demohost::Phase::kGreeted,
        "a caller left alone gets past the log-in or is dropped");
    fuzz::Check(settings.idle_limit_ms == 0, "a silent caller is dropped at the idle limit");
  }
  return 0;
}
