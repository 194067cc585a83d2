// Fuzz target: any bytes as a modem driver file. The checks of the load decide whether it
// could be installed; either way every reader of the image is walked over it (the command
// texts, the whole response table, the detail page with its switch picture), and nothing may
// be read outside the image or drawn outside the detail window or over its frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/startup.h"
#include "core/program.h"
#include "pc/machine.h"
#include "serial/driver_details.h"
#include "serial/driver_file.h"
#include "serial/modem_driver.h"
#include "ui/screen.h"

namespace {

namespace field = serial::driver_field;

constexpr uint32_t kScreenBase = 0xB8000;
constexpr int kScreenBytes = 80 * 25 * 2;
constexpr int kTop = 4, kBottom = 20, kLeft = 11, kRight = 67;  // ModemDetailWindow

void Require(bool condition) {
  if (!condition) std::abort();
}

void WalkReaders(core::Program& p, bool accepted) {
  const char* name = serial::DriverText(p, serial::DriverWord(p, field::kNameOffset));
  if (accepted) Require(name != nullptr);
  for (uint16_t f = field::kHangUpCommand; f <= field::kAnswerCommand; f += 2) {
    const uint16_t value = serial::DriverWord(p, f);
    const char* text = serial::CommandText(p, f);
    if (text != nullptr) {
      const auto* at = reinterpret_cast<const uint8_t*>(text);
      const uint8_t* image = p.driver.ModemDriver.data();
      Require(at >= image && at + std::strlen(text) < image + serial::kDriverBytes);
    }
    const bool is_command = value != serial::kNotSent && !serial::IsSwitchField(value);
    if (accepted && is_command && f != 0xB0 && f != 0xB4 && f != 0xB6) Require(text != nullptr);
  }
  const uint16_t table = serial::DriverWord(p, field::kResponseTableOffset);
  int entries = 0;
  for (serial::ResponseEntry entry; serial::ResponseAt(p, entries, entry); ++entries) {
    const auto* at = reinterpret_cast<const uint8_t*>(entry.text);
    const uint8_t* image = p.driver.ModemDriver.data();
    Require(at >= image && at + std::strlen(entry.text) + 3 < image + serial::kDriverBytes);
    if (accepted) Require(entry.baud_index <= serial::kHighestBaudIndex);
  }
  Require(entries <= serial::kMaxResponseEntries);
  // An accepted table ends at its end mark, not at an entry that could not be read.
  if (accepted && table != serial::kNotSent) {
    Require(serial::DriverWord(p, uint16_t(table + 2 * entries)) == serial::kNotSent);
  }
}

void DrawDetails(core::Program& p) {
  std::vector<uint8_t> before(p.pc.memory.begin() + kScreenBase,
                              p.pc.memory.begin() + kScreenBase + kScreenBytes);
  const uint16_t offset = p.screen.OutputOffset;
  serial::DrawDriverDetails(p);
  Require(p.screen.OutputOffset == offset);
  // Outside the window and on its frame nothing changes.
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const bool inside = row > kTop && row < kBottom && column > kLeft && column < kRight;
      if (inside) continue;
      const size_t at = size_t(row * 160 + column * 2);
      Require(p.pc.memory[kScreenBase + at] == before[at]);
      Require(p.pc.memory[kScreenBase + at + 1] == before[at + 1]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc::Machine machine;
  std::unique_ptr<core::Program> p_owner = app::NewProgram(machine);
  core::Program& p = *p_owner;
  ui::ExpandAllTemplates(p);
  std::array<uint8_t, serial::kDriverBytes> image{};
  const int read_bytes = int(size < image.size() ? size : image.size());
  std::memcpy(image.data(), data, size_t(read_bytes));
  const bool accepted = serial::CheckDriverImage(image, read_bytes);
  p.driver.ModemDriver = image;
  WalkReaders(p, accepted);
  ui::OpenWindow(p, ui::WindowId::ModemDetailWindow);
  DrawDetails(p);
  return 0;
}
