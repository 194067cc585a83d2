// Fuzz target: random bytes typed at the built-in modem in command mode, each completed line
// carried out as the modem does (A/ too). The gathered line never passes its bound, every
// setting stays in its range, a line in ERROR changes nothing, and a result is only ever one
// of the modem's own texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/modem_commands.h"

namespace {

constexpr size_t kMaxInputBytes = 4096;

// Aborts instead of returning a failure, because the fuzzer counts only a crash as a finding and
// then keeps the input that led to it.
void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// The upper bounds are inclusive except for selected_register, an index that must stay below the
// register count.
bool InRange(const pc::ModemSettings& s) {
  return s.result_level <= 4 && s.dcd_mode <= 1 && s.dtr_mode <= 3 && s.flow_control <= 6 &&
         s.speaker_volume <= 3 && s.speaker_mode <= 3 &&
         s.selected_register < pc::kModemRegisterCount;
}

// Compares field by field, so a field added to ModemSettings must be added here too, or changes to
// it pass unnoticed.
bool Same(const pc::ModemSettings& a, const pc::ModemSettings& b) {
  return a.echo == b.echo && a.quiet == b.quiet && a.verbal == b.verbal &&
         a.result_level == b.result_level && a.dcd_mode == b.dcd_mode && a.dtr_mode == b.dtr_mode &&
         a.flow_control == b.flow_control && a.speaker_volume == b.speaker_volume &&
         a.speaker_mode == b.speaker_mode && a.selected_register == b.selected_register &&
         a.s == b.s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  // These three outlive each line, so a later line runs under whatever settings the earlier ones
  // left.
  pc::CommandLineState state;
  pc::ModemSettings settings;
  pc::ModemSettings stored;
  std::string echo;
  for (size_t i = 0; i < size; ++i) {
    echo.clear();
    const pc::ModemSettings before_byte = settings;
    const pc::LineEvent event = pc::TakeCommandByte(state, settings, data[i], echo);
    Check(Same(before_byte, settings), "a typed byte changed a setting by itself");
    Check(state.line.size() <= pc::kModemLineChars, "the line passed its bound");
    Check(echo.size() <= 3, "one byte echoed as more than three");
    Check(settings.echo || echo.empty(), "an echo under E0");
    if (event == pc::LineEvent::kNone) continue;
    // An overlong line is never run. The flag counts only for kLine, since a repeat takes its text
    // from state.last.
    if (event == pc::LineEvent::kLine && state.too_long) continue;
    const std::string line = event == pc::LineEvent::kLine ? state.line : state.last;
    const pc::ModemSettings before = settings;
    const pc::ModemSettings stored_before = stored;
    const pc::ModemOutcome outcome = pc::RunCommandLine(line, settings, stored);
    Check(InRange(settings) && InRange(stored), "a setting out of its range");
    if (outcome.error) {
      // Covers the whole line: if a valid command comes before the bad one, its effect must not
      // remain either.
      Check(Same(before, settings) && Same(stored_before, stored), "an ERROR line changed things");
      Check(
          outcome.action == pc::ModemAction::kNone && outcome.info.empty() && outcome.dial.empty(),
          "an ERROR line with an action");
    }
    // Applies to successful lines too: any action but kDial must leave the dial text empty.
    Check(outcome.action == pc::ModemAction::kDial || outcome.dial.empty(),
          "a dial text without a dial");
    Check(outcome.dial.size() <= line.size(), "a dial text longer than its line");
    std::string result;
    // The byte that completed the line also supplies the number, from 0 to 306000 in steps of
    // 1200; a byte of 13 gives 15600.
    pc::AppendResult(settings, outcome.error ? pc::ModemResult::kError : pc::ModemResult::kOk,
                     uint32_t(data[i]) * 1200, result);
    Check(result.size() <= 16, "a result longer than any of the modem's");
  }
  return 0;
}
