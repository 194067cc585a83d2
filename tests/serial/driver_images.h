// Small driver files built byte by byte for the tests of the driver load, the installation
// dialog and the driver checks, and the fixture they run on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "serial/modem_driver.h"
#include "ui/menu_fixture.h"

namespace driver_test {

using Bytes = std::vector<uint8_t>;

inline void PutWord(Bytes& b, size_t at, uint16_t value) {
  if (b.size() < at + 2) b.resize(at + 2, 0);
  b[at] = uint8_t(value & 0xFF);
  b[at + 1] = uint8_t(value >> 8);
}

// The text and its terminator.
inline void PutText(Bytes& b, size_t at, const std::string& text) {
  if (b.size() < at + text.size() + 1) b.resize(at + text.size() + 1, 0);
  for (size_t i = 0; i < text.size(); ++i) b[at + i] = uint8_t(text[i]);
  b[at + text.size()] = 0;
}

constexpr size_t kNameAt = 0xC2;

// A valid driver of `size` bytes: the name at C2h, no commands, no responses (a cable), no
// switches, 2400 bit/s.
inline Bytes MakeDriver(const std::string& name, size_t size = 0x180) {
  Bytes b(size, 0);
  b[0] = 'K';
  b[1] = 'V';
  b[2] = 'W';
  b[6] = '0';
  b[7] = '6';
  PutWord(b, serial::driver_field::kDefaultBaud, 2);
  PutWord(b, serial::driver_field::kFixedBaud, 0xFFFF);
  PutWord(b, serial::driver_field::kNameOffset, kNameAt);
  PutWord(b, serial::driver_field::kResponseTableOffset, 0xFFFF);
  PutWord(b, serial::driver_field::kSwitchesOffset, 0xFFFF);
  for (uint16_t field = serial::driver_field::kHangUpCommand;
       field <= serial::driver_field::kAnswerCommand; field += 2) {
    PutWord(b, field, 0xFFFF);
  }
  PutText(b, kNameAt, name);
  return b;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct DriverFixture : ui_test::UiFixture {
  void Write(const std::string& file, const Bytes& bytes) { WriteBytes(t.dir + "/" + file, bytes); }
  void SetDriverName(const std::string& name) {
    char* field = core::ConfigText(p, core::config_field::kDriverName);
    std::fill(field, field + 13, 0);
    name.copy(field, 12);
  }
  std::string DriverName() { return core::ConfigText(p, core::config_field::kDriverName); }
  std::string InstalledName() {
    const char* name =
        serial::DriverText(p, serial::DriverWord(p, serial::driver_field::kNameOffset));
    return name != nullptr ? name : "(none)";
  }
  // Characters of a hidden window's saved cells, in screen coordinates.
  std::string WindowText(ui::WindowId id, int row, int column, int width, int top, int left) {
    ui::PopupWindow w = ui::Window(p, id);
    std::string text;
    for (int j = 0; j < width; ++j) text += char(w.cell(row - top, column - left + j)[0]);
    return text;
  }
};

}  // namespace driver_test
