// Fuzz target: random bytes as KVW.CNF and as a modem driver file FUZZ.MDM beside it, read as
// start-up reads them (core::LoadConfig, then serial::LoadDriver). The settings blocks must
// hold exactly the file's bytes over the defaults, with the port, protocol and bell mode in
// their ranges; a driver is installed only from a file that passes the driver checks; the
// Voice/Data item follows the driver loaded; the texts read from the settings build a dial
// string that holds every part; and no file is made or changed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/menu_tables.h"
#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "fuzz_machine.h"
#include "serial/dialing.h"
#include "serial/driver_file.h"
#include "serial/modem_driver.h"
#include "ui/bell.h"
#include "ui/screen.h"

namespace {

namespace field = core::config_field;

constexpr size_t kMaxConfigBytes = 400;  // past the 280 the program reads
constexpr size_t kMaxDriverBytes = serial::kDriverBytes + 64;
constexpr size_t kMaxInputBytes = 2 + kMaxConfigBytes + kMaxDriverBytes;
constexpr char kDriverFile[] = "FUZZ.MDM";

using Image = std::array<uint8_t, serial::kDriverBytes>;

// A file's first bytes as LoadDriver would have read them into its image, and whether the
// checks accept them.
bool Accepted(const std::vector<uint8_t>& file, Image& image) {
  image.fill(0);
  const size_t n = std::min(file.size(), image.size());
  if (n > 0) std::memcpy(image.data(), file.data(), n);
  return serial::CheckDriverImage(image, int(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::WorkDirectory work("config");
  if (size < 2 || size > kMaxInputBytes) return 0;
  const uint8_t flags = data[0];
  const size_t rest = size - 2;
  const size_t config_bytes = std::min(kMaxConfigBytes, rest * data[1] / 255);
  std::vector<uint8_t> config(data + 2, data + 2 + config_bytes);
  const std::vector<uint8_t> driver(data + 2 + config_bytes, data + size);
  // Half the runs name the driver beside the settings, so that its load is reached.
  if ((flags & 1) != 0 && config.size() >= size_t(field::kDriverName) + sizeof kDriverFile) {
    std::memcpy(config.data() + field::kDriverName, kDriverFile, sizeof kDriverFile);
  }
  const bool config_exists = (flags & 2) == 0;
  work.Reset();
  if (config_exists) work.Write(core::kConfigFileName, config.data(), config.size());
  work.Write(kDriverFile, driver.data(), driver.size());
  const auto files_before = fuzz::Listing(work.root);

  std::unique_ptr<pc::Machine> m = fuzz::BootOn(work.root);
  fuzz::Check(m != nullptr, "the PC boots");
  std::unique_ptr<core::Program> p_owner = app::NewProgram(*m);
  core::Program& p = *p_owner;
  ui::ExpandAllTemplates(p);
  app::InitMenuTables(p);
  const core::ConfigBlocks defaults = core::DefaultConfig();
  const Image built_in = p.driver.ModemDriver;

  const bool loaded = core::LoadConfig(p);
  fuzz::Check(loaded == config_exists, "LoadConfig reports whether the file was there");
  fuzz::Check(std::strcmp(p.start.StartDir.data(), "C:\\") == 0, "StartDir is the start directory");
  const bool installed = loaded && serial::LoadDriver(p);

  // The blocks: the bytes the file holds (the second block only after a whole first one), the
  // defaults elsewhere, and a default in place of a port, protocol or bell mode out of range.
  for (int offset = 0; offset < core::kConfigBytes; ++offset) {
    const size_t at = size_t(offset);
    const bool from_file =
        loaded && at < config.size() &&
        (offset < core::kConfigBlock1Bytes || config.size() >= size_t(core::kConfigBlock1Bytes));
    const uint8_t dflt = offset < core::kConfigBlock1Bytes
                             ? defaults.block1[at]
                             : defaults.block2[at - core::kConfigBlock1Bytes];
    uint8_t want = from_file ? config[at] : dflt;
    const int highest = offset == field::kPortIndex  ? 3
                        : offset == field::kProtocol ? 6
                        : offset == field::kBellMode ? 3
                                                     : 255;
    if (want > highest) want = dflt;
    fuzz::Check(core::ConfigByte(p, offset) == want,
                "the settings hold the file over the defaults");
  }
  fuzz::Check(core::ConfigByte(p, field::kPortIndex) <= 3, "port index in range");
  fuzz::Check(core::ConfigByte(p, field::kProtocol) <= 6, "protocol in range");
  fuzz::Check(core::ConfigByte(p, field::kBellMode) <= 3, "bell mode in range");

  // The driver in force: the built-in one, or a file that passes the checks. Only the two
  // files on the drive can be loaded (the settings can name themselves).
  Image from_driver{}, from_config{};
  const bool driver_ok = Accepted(driver, from_driver);
  const bool config_ok = Accepted(config, from_config);
  if (installed) {
    fuzz::Check((driver_ok && p.driver.ModemDriver == from_driver) ||
                    (config_ok && p.driver.ModemDriver == from_config),
                "an installed driver is a file that passes the checks");
  } else {
    fuzz::Check(p.driver.ModemDriver == built_in, "a driver refused changes nothing");
  }
  if (loaded && (flags & 1) != 0 &&
      config.size() >= size_t(field::kDriverName) + sizeof kDriverFile) {
    fuzz::Check(installed == driver_ok, "the named driver is installed when it passes the checks");
  }
  // Start-up loads a driver, and sets the item from it, only after the settings were read.
  if (loaded) {
    const bool capable = serial::DriverWord(p, serial::driver_field::kVoiceDataCapable) != 0;
    fuzz::Check(p.menus.phone.items[5].key == (capable ? uint8_t('V') : ui::kSeparatorKey),
                "the Voice/Data item follows the driver");
  }

  // The readers of the texts and indexes.
  ui::ShowBellMode(p);
  for (uint8_t carrier = 0; carrier < 5; ++carrier) {
    directory::DialEntry entry;
    entry.carrier = carrier;
    std::memcpy(entry.area_code.data(), "999", 4);  // never the user's own: the carrier is used
    entry.number.fill('7');
    serial::CallProgress call;
    const serial::Composed composed = serial::ComposeDialString(p, entry, call);
    fuzz::Check(call.DialString.back() == 0 && call.DialDisplay.back() == 0,
                "the dial strings are terminated inside their buffers");
    if (composed != serial::Composed::kNumber) continue;
    const size_t length = std::strlen(call.DialString.data());
    fuzz::Check(length >= entry.number.size() &&
                    std::memcmp(call.DialString.data() + length - entry.number.size(),
                                entry.number.data(), entry.number.size()) == 0,
                "the dial string ends with the whole number");
  }

  fuzz::Check(fuzz::Listing(work.root) == files_before, "reading the settings changes no file");
  fuzz::Check(work.OnlyRootInParent(), "nothing is made beside the drive's root");
  return 0;
}
