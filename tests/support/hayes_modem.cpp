// Test support: the Hayes-compatible modem model. Everything it sends goes through one queue of
// timed events, delivered from Poll on the machine clock, so echo, results and carrier changes
// reach the PC in the order and at the time a modem would give them.
#include "support/hayes_modem.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace test_support {

namespace {

constexpr uint64_t kRingPeriodClocks = 6 * pc::kPitHz;
// Counts the characters after "AT". CommandByte drops further ones silently, and the shortened
// line still runs.
constexpr size_t kMaxLineBytes = 40;

// The numeric form (V0) of the results this model knows; others report as 1 or 4.
int NumericCode(const std::string& text) {
  static constexpr struct {
    const char* text;
    int code;
  } kCodes[] = {{"OK", 0},           {"CONNECT", 1},       {"RING", 2},        {"NO CARRIER", 3},
                {"ERROR", 4},        {"CONNECT 1200", 5},  {"NO DIALTONE", 6}, {"BUSY", 7},
                {"NO ANSWER", 8},    {"CONNECT 2400", 10}, {"RINGING", 11},    {"VOICE", 12},
                {"CONNECT 9600", 13}};
  for (const auto& entry : kCodes) {
    if (text == entry.text) return entry.code;
  }
  // Matches at the start of the text only, so "CONNECT 19200", which the table does not list,
  // gives 1.
  return text.rfind("CONNECT", 0) == 0 ? 1 : 4;
}

}  // namespace

// Registers not set here are zero. That includes S0, where zero means that Poll does not answer a
// call by itself.
std::array<uint8_t, 32> HayesModem::DefaultRegisters() {
  std::array<uint8_t, 32> s{};
  s[2] = '+';   // escape character
  s[3] = 0x0D;  // end of a command line
  s[4] = 0x0A;
  s[5] = 0x08;  // backspace
  s[7] = 50;    // seconds to wait for carrier
  s[12] = 50;   // escape guard time, in fiftieths of a second
  return s;
}

void HayesModem::OnDial(const std::string& number, std::vector<ModemStep> steps) {
  dial_scripts_[number] = std::move(steps);
}

// The first ring is due at once and goes out at the next Poll. The `answer` steps wait until the
// program sends ATA or the ring count reaches S0. With `max_rings` of 2, rings come at 0 and 6
// seconds and the caller gives up at 12.
void HayesModem::IncomingCall(pc::Machine& m, std::vector<ModemStep> answer, int max_rings) {
  answer_ = std::move(answer);
  ringing_ = true;
  rings_ = 0;
  max_rings_ = max_rings;
  next_ring_clocks_ = pc::NowClocks(m.clock);
}

void HayesModem::Report(pc::Machine& m, const std::string& text, bool connects) {
  ScheduleResult(pc::NowClocks(m.clock), text, connects ? Effect::kConnect : Effect::kNone);
}

void HayesModem::SendRaw(pc::Machine& m, const std::string& bytes) {
  Schedule(pc::NowClocks(m.clock), bytes, Effect::kNone);
}

void HayesModem::RemoteHangUp(pc::Machine& m) {
  if (!connected_) return;
  // Carrier falls here at once, while the text waits for the next Poll, so the PC sees the line
  // drop before it reads NO CARRIER.
  HangUp(m);
  ScheduleResult(pc::NowClocks(m.clock), "NO CARRIER", Effect::kNone);
}

void HayesModem::Receive(pc::Machine& m, uint8_t byte) {
  // Recorded before the DTR and mode checks, so `received` also holds bytes that the modem then
  // ignores.
  received += char(byte);
  received_at_clocks.push_back(pc::NowClocks(m.clock));
  if (!dtr_) return;  // a modem set to hang up on DTR does not listen while it is low
  switch (mode_) {
    case Mode::kCommand:
      CommandByte(m, byte);
      break;
    case Mode::kBusy:
      break;
    case Mode::kData:
      DataByte(m, byte);
      break;
  }
}

void HayesModem::ControlLines(pc::Machine& m, bool dtr, bool /*rts*/) {
  const bool dropped = dtr_ && !dtr;
  dtr_ = dtr;
  if (!dropped) {
    SetCarrier(m, connected_);  // also the first call, at attach: show the lines
    return;
  }
  ++dtr_drops;
  // Clearing comes first: a CONNECT still queued from a dial would otherwise bring carrier back
  // after the hang-up, and the NO CARRIER scheduled below would be lost if the queue were emptied
  // later.
  events_.clear();
  ringing_ = false;
  const bool was_connected = connected_;
  HangUp(m);
  if (was_connected) ScheduleResult(pc::NowClocks(m.clock), "NO CARRIER", Effect::kNone);
}

// Rings and the escape sequence are handled before the queue is drained, so a result they schedule
// for `now` goes out in the same call.
void HayesModem::Poll(pc::Machine& m) {
  const uint64_t now = pc::NowClocks(m.clock);
  if (ringing_ && now >= next_ring_clocks_) {
    if (rings_ >= max_rings_) {
      ringing_ = false;  // the caller gave up
    } else {
      ScheduleResult(now, "RING", Effect::kNone);
      ++rings_;
      next_ring_clocks_ = now + kRingPeriodClocks;
      if (s_registers[0] != 0 && rings_ >= s_registers[0] && mode_ == Mode::kCommand) {
        ringing_ = false;
        mode_ = Mode::kBusy;
        ScheduleSteps(m, answer_);
      }
    }
  }
  // The third plus counts once the guard time has passed in silence, one second with S12 at 50.
  // The call stays connected, so ATO can return to it.
  if (mode_ == Mode::kData && pluses_ == 3 && now - last_plus_clocks_ >= GuardClocks()) {
    pluses_ = 0;
    mode_ = Mode::kCommand;
    ScheduleResult(now, "OK", Effect::kNone);
  }
  while (!events_.empty() && events_.front().due_clocks <= now) {
    const Event event = events_.front();
    events_.pop_front();
    // The bytes go out before the effect, so the CONNECT text is sent before carrier rises.
    if (!event.bytes.empty()) {
      pc::PeerSend(m, com_index_, reinterpret_cast<const uint8_t*>(event.bytes.data()),
                   event.bytes.size());
    }
    switch (event.effect) {
      case Effect::kNone:
        break;
      case Effect::kConnect:
        connected_ = true;
        mode_ = Mode::kData;
        pluses_ = 0;
        last_data_clocks_ = now;
        SetCarrier(m, true);
        break;
      case Effect::kHangUp:
        HangUp(m);
        break;
      case Effect::kCommandMode:
        mode_ = Mode::kCommand;
        break;
    }
  }
}

void HayesModem::Schedule(uint64_t due_clocks, std::string bytes, Effect effect) {
  // Inserts behind events with the same due time, which keeps them in scheduling order: the echo
  // of a carriage return stays ahead of the OK for that line.
  auto later = std::upper_bound(events_.begin(), events_.end(), due_clocks,
                                [](uint64_t due, const Event& e) { return due < e.due_clocks; });
  events_.insert(later, Event{due_clocks, std::move(bytes), effect});
}

// The form is fixed when the result is scheduled: BUSY becomes "\r\nBUSY\r\n" or "7\r". A quiet
// modem still queues an event without bytes, since the effect must happen.
void HayesModem::ScheduleResult(uint64_t due_clocks, const std::string& text, Effect effect) {
  std::string bytes;
  if (!quiet) {
    bytes = verbal ? "\r\n" + text + "\r\n" : std::to_string(NumericCode(text)) + "\r";
  }
  Schedule(due_clocks, std::move(bytes), effect);
}

// Each delay counts from the step before: steps of 18 and 36 ticks fall due at 18 and 54. The last
// step, unless it connects, ends the busy state, and an empty list does so too.
void HayesModem::ScheduleSteps(pc::Machine& m, const std::vector<ModemStep>& steps) {
  uint64_t due = pc::NowClocks(m.clock);
  for (size_t i = 0; i < steps.size(); ++i) {
    due += uint64_t{steps[i].after_ticks} * pc::kClocksPerTick;
    const bool last = i + 1 == steps.size();
    const Effect effect = steps[i].connects ? Effect::kConnect
                          : last            ? Effect::kCommandMode
                                            : Effect::kNone;
    ScheduleResult(due, steps[i].text, effect);
  }
  if (steps.empty()) Schedule(due, "", Effect::kCommandMode);
}

void HayesModem::CommandByte(pc::Machine& m, uint8_t byte) {
  // Echo is queued before the line runs, so the carriage return that ends ATE0 is still echoed.
  if (echo) Schedule(pc::NowClocks(m.clock), std::string(1, char(byte)), Effect::kNone);
  if (!in_line_) {
    const int upper = std::toupper(byte);
    if (seen_a_ && upper == 'T') {
      in_line_ = true;
      line_.clear();
    }
    seen_a_ = upper == 'A';
    return;
  }
  if (byte == s_registers[3]) {
    in_line_ = false;
    seen_a_ = false;
    commands.push_back(line_);
    RunLine(m, line_);
  } else if (byte == s_registers[5]) {
    if (!line_.empty()) line_.pop_back();
  } else if (line_.size() < kMaxLineBytes) {
    line_ += char(byte);
  }
}

void HayesModem::DataByte(pc::Machine& m, uint8_t byte) {
  const uint64_t now = pc::NowClocks(m.clock);
  data += char(byte);
  // The first plus needs guard-time silence before it, and the next two must each follow within
  // the guard time. A late or fourth plus, or any other byte, starts over. Both times are updated
  // after these checks, which need the previous values.
  if (byte != s_registers[2]) {
    pluses_ = 0;
  } else if (pluses_ == 0) {
    if (now - last_data_clocks_ >= GuardClocks()) pluses_ = 1;
  } else if (pluses_ < 3 && now - last_plus_clocks_ <= GuardClocks()) {
    ++pluses_;
  } else {
    pluses_ = 0;
  }
  if (byte == s_registers[2]) last_plus_clocks_ = now;
  last_data_clocks_ = now;
}

// Runs the commands from left to right and stops at the first bad one; settings made before it
// stay. The closing result uses the new settings, so ATV0 answers "0\r". A, D and a successful O
// return early because they schedule their own results.
void HayesModem::RunLine(pc::Machine& m, const std::string& line) {
  const uint64_t now = pc::NowClocks(m.clock);
  size_t i = 0;
  // Without digits the value is 0, so "E" means the same as "E0".
  auto number = [&]() {
    int value = 0;
    while (i < line.size() && std::isdigit(uint8_t(line[i])))
      value = value * 10 + (line[i++] - '0');
    return value;
  };
  bool ok = true;
  while (ok && i < line.size()) {
    const int letter = std::toupper(uint8_t(line[i++]));
    switch (letter) {
      case ' ':
        break;
      case 'E':
        echo = number() != 0;
        break;
      case 'V':
        verbal = number() != 0;
        break;
      case 'Q':
        quiet = number() != 0;
        break;
      case 'Z':
        number();
        Reset();
        break;
      case 'H':
        number();
        if (connected_) HangUp(m);
        break;
      case 'X':
      case 'M':
      case 'L':
      case 'B':
        number();
        break;
      case 'S': {
        const int reg = number();
        // Accepts assignments such as S0=1 to registers 0 to 31; a query such as S0? ends in
        // ERROR. Values are cut to eight bits, so 300 is stored as 44.
        ok = reg < int(s_registers.size()) && i < line.size() && line[i] == '=';
        if (ok) {
          ++i;
          s_registers[size_t(reg)] = uint8_t(number());
        }
        break;
      }
      case '&': {
        const int which = i < line.size() ? std::toupper(uint8_t(line[i++])) : 0;
        number();
        if (which == 'F') {
          Reset();
        } else {
          // The test for zero is needed because strchr also finds the terminator, and a lone "&"
          // at the end of the line would pass as known.
          ok = which != 0 && std::strchr("CDKQW", which) != nullptr;
        }
        break;
      }
      case 'A':
        mode_ = Mode::kBusy;
        if (ringing_) {
          ringing_ = false;
          ScheduleSteps(m, answer_);
        } else {
          ScheduleSteps(m, {ModemStep{0, "NO CARRIER", false}});
        }
        return;
      case 'D': {
        std::string dialed = line.substr(i);
        if (!dialed.empty() && std::strchr("TtPp", dialed[0]) != nullptr) dialed.erase(0, 1);
        // The lookup needs the exact text that OnDial was given: "DT5551234" finds "5551234",
        // while a dash or a space would make it another number.
        const auto script = dial_scripts_.find(dialed);
        mode_ = Mode::kBusy;
        ScheduleSteps(m, script != dial_scripts_.end() ? script->second
                                                       : std::vector<ModemStep>{{0, "NO CARRIER"}});
        return;
      }
      case 'O':
        number();
        if (!connected_) {
          ok = false;
          break;
        }
        ScheduleResult(now, "CONNECT", Effect::kConnect);
        return;
      default:
        ok = false;
        break;
    }
  }
  ScheduleResult(now, ok ? "OK" : "ERROR", Effect::kNone);
}

void HayesModem::Reset() {
  echo = true;
  verbal = true;
  quiet = false;
  s_registers = DefaultRegisters();
}

// May be called without a call in progress; the counter then stays as it is. Queued events are
// left alone, so a caller that must cancel them clears the queue itself.
void HayesModem::HangUp(pc::Machine& m) {
  if (connected_) ++hang_ups;
  connected_ = false;
  mode_ = Mode::kCommand;
  pluses_ = 0;
  in_line_ = false;
  seen_a_ = false;
  SetCarrier(m, false);
}

void HayesModem::SetCarrier(pc::Machine& m, bool on) {
  pc::PeerSetStatus(m, com_index_, on, true, true, false);
}

uint64_t HayesModem::GuardClocks() const {
  return uint64_t{s_registers[12]} * pc::kPitHz / 50;
}

}  // namespace test_support
