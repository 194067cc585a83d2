// The dial command line and the displayed number of an entry, and the line settings it asks
// for. Reads the settings and the driver image; sends nothing and draws nothing.
#include <array>
#include <cstring>

#include "core/config.h"
#include "core/program.h"
#include "serial/com_port.h"
#include "serial/dialing.h"
#include "serial/line_settings.h"
#include "serial/modem_driver.h"

namespace serial {

namespace {

constexpr std::array<const char*, 6> kSpeedLabels = {"300",  "1200",  "2400",
                                                     "9600", "19200", "AUTO"};
constexpr std::array<char, 5> kParityLetters = {'N', 'E', 'O', 'M', 'S'};
constexpr int kSpeedCells = 5;
constexpr int kOwnAreaCodeBytes = 4;  // three characters and the terminator
constexpr int kPrefixChars = 10;
constexpr int kAreaCodeChars = 3;

// Appends at most `max_chars` of `text` (up to its terminator) to the terminated `buffer`.
// False, with the buffer unchanged, when that would not leave room for the terminator.
template <size_t N>
bool Append(std::array<char, N>& buffer, const char* text, size_t max_chars) {
  const size_t used = strnlen(buffer.data(), N);
  const size_t length = strnlen(text, max_chars);
  if (used + length >= N) return false;
  std::memcpy(buffer.data() + used, text, length);
  buffer[used + length] = '\0';
  return true;
}

}  // namespace

void SettingsText(const directory::DialEntry& e, char (&text)[kSettingsTextChars + 1]) {
  const char* speed = e.speed < kSpeedLabels.size() ? kSpeedLabels[e.speed] : "?";
  std::memset(text, ' ', kSpeedCells);
  std::memcpy(text, speed, std::strlen(speed));
  text[5] = ',';
  text[6] = e.parity < kParityLetters.size() ? kParityLetters[e.parity] : '?';
  text[7] = ',';
  text[8] = e.data_bits == 0 ? '7' : e.data_bits == 1 ? '8' : '?';
  text[9] = ',';
  text[10] = e.stop_bits == 0 ? '1' : e.stop_bits == 1 ? '2' : '?';
  text[11] = '\0';
}

Composed ComposeDialString(core::Program& p, const directory::DialEntry& entry,
                           CallProgress& call) {
  call.DialString.fill('\0');
  call.DialDisplay.fill('\0');
  const size_t number_chars = strnlen(entry.number.data(), entry.number.size());
  if (number_chars == 0) {
    p.serial.UndialedCall = 1;
    return Composed::kNoNumber;
  }
  p.serial.UndialedCall = 0;
  const char* dial_command = CommandText(p, driver_field::kDialCommand);
  if (dial_command != nullptr) {
    if (strnlen(dial_command, kDialCommandChars + 1) > size_t{kDialCommandChars}) {
      return Composed::kTooLong;
    }
    (void)Append(call.DialString, dial_command, kDialCommandChars);
  }
  // Every part below is bounded by its own field, and the buffer holds them all at their
  // longest, so none of these appends can fail.
  (void)Append(call.DialString, core::ConfigText(p, core::config_field::kPrefix), kPrefixChars);
  const char* own_area_code = core::ConfigText(p, core::config_field::kAreaCode);
  if (std::strncmp(entry.area_code.data(), own_area_code, kOwnAreaCodeBytes) != 0) {
    Carrier carrier;
    if (!CarrierAt(p, entry.carrier, carrier)) (void)CarrierAt(p, 0, carrier);
    char area_code[kAreaCodeChars + 1] = {};
    std::memcpy(area_code, entry.area_code.data(), kAreaCodeChars);
    (void)Append(call.DialString, carrier.code.data(), carrier.code.size() - 1);
    (void)Append(call.DialString, area_code, kAreaCodeChars);
    (void)Append(call.DialDisplay, "[", 1);
    (void)Append(call.DialDisplay, carrier.name.data(), carrier.name.size() - 1);
    (void)Append(call.DialDisplay, "] ", 2);
    (void)Append(call.DialDisplay, area_code, kAreaCodeChars);
    (void)Append(call.DialDisplay, "/", 1);
  }
  (void)Append(call.DialString, entry.number.data(), number_chars);
  (void)Append(call.DialDisplay, entry.number.data(), number_chars);
  return Composed::kNumber;
}

void SetEntryLineSettings(core::Program& p, const directory::DialEntry& entry) {
  LineSettings& line = p.serial.line;
  if (entry.speed == directory::kSpeedAuto) {
    const uint16_t fixed = DriverWord(p, driver_field::kFixedBaud);
    line.BaudIndex = uint8_t(fixed != kNotSent ? fixed : DriverWord(p, driver_field::kDefaultBaud));
  } else {
    line.BaudIndex = entry.speed;
  }
  line.ParityCode = entry.parity;
  line.WordLength = entry.data_bits;
  line.StopBits = entry.stop_bits;
  ApplyLineSettings(p);
}

}  // namespace serial
