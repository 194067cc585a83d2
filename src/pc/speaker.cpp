// Channel 2 of the 8253 and the speaker gate of port 61h, as registers. Switching the speaker
// on or off is reported to the console with the tone's frequency and measured length; this file
// never waits.
#include "pc/devices.h"

namespace pc {

namespace {

constexpr uint8_t kSpeakerBits = 0x03;  // timer gate and speaker data
constexpr uint8_t kChannel2Select = 0x80;
constexpr uint8_t kChannelMask = 0xC0;
constexpr uint32_t kBeepHz = 896;
constexpr uint32_t kBeepUs = 120000;

uint32_t FrequencyHz(const Pit2& pit) {
  return pit.divisor == 0 ? 0 : uint32_t(kPitHz / pit.divisor);
}

void StartSound(Machine& m) {
  m.pit2.sounding = true;
  m.pit2.sound_start_clocks = NowClocks(m.clock);
  if (m.console) m.console->SpeakerOn(m, FrequencyHz(m.pit2));
}

void StopSound(Machine& m) {
  m.pit2.sounding = false;
  const uint64_t elapsed_clocks = NowClocks(m.clock) - m.pit2.sound_start_clocks;
  if (m.console) m.console->SpeakerOff(m, uint32_t(MicrosecondsFromClocks(elapsed_clocks)));
}

}  // namespace

uint8_t SpeakerRead(Machine& m, uint16_t port) {
  if (port == 0x61) return m.pit2.port61;
  return 0;  // counter read-back is not used
}

void SpeakerWrite(Machine& m, uint16_t port, uint8_t value) {
  Pit2& pit = m.pit2;
  if (port == 0x43) {
    if ((value & kChannelMask) != kChannel2Select) return;  // channels 0 and 1 are the BIOS's
    pit.mode_byte = value;
    pit.expect_high = false;
    return;
  }
  if (port == 0x42) {
    if (!pit.expect_high) {
      pit.divisor = uint16_t((pit.divisor & 0xFF00) | value);
      pit.expect_high = true;
      return;
    }
    pit.divisor = uint16_t((pit.divisor & 0x00FF) | (value << 8));
    pit.expect_high = false;
    if (pit.sounding) {  // a new pitch while sounding: end the old tone, start the new one
      StopSound(m);
      StartSound(m);
    }
    return;
  }
  if (port != 0x61) return;
  pit.port61 = value;
  const bool on = (value & kSpeakerBits) == kSpeakerBits;
  if (on && !pit.sounding) StartSound(m);
  if (!on && pit.sounding) StopSound(m);
}

void Beep(Machine& m) {
  if (!m.console) return;
  m.console->SpeakerOn(m, kBeepHz);
  m.console->SpeakerOff(m, kBeepUs);
}

}  // namespace pc
