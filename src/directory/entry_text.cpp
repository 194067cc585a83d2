// Entry texts from the small tables of speeds, parities and carriers.
#include "directory/entry_text.h"

#include <array>
#include <cstring>

#include "core/config.h"
#include "core/program.h"

namespace directory {

namespace {

constexpr std::array<const char*, 6> kSpeedLabels = {"300",  "1200",  "2400",
                                                     "9600", "19200", "AUTO"};
constexpr std::array<char, 5> kParityLetters = {'N', 'E', 'O', 'M', 'S'};
constexpr int kSpeedCells = 5;

}  // namespace

void SettingsText(const DialEntry& e, char (&text)[kSettingsTextChars + 1]) {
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

void CarrierName(core::Program& p, uint8_t carrier, char (&text)[kCarrierNameChars + 1]) {
  std::memset(text, 0, sizeof text);
  if (carrier == 0) {
    std::memcpy(text, "NONE", kCarrierNameChars);
  } else if (carrier <= 3) {
    const char* name = core::ConfigText(
        p, core::config_field::kCarrierName + (carrier - 1) * core::config_field::kCarrierBytes);
    std::memcpy(text, name, size_t(FieldLength(name, kCarrierNameChars)));
  }
}

}  // namespace directory
