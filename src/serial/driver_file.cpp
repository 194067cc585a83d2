// Modem driver files: the header test, the checks of a whole image, and the load of the driver
// named in the settings. A driver is read into a scratch image and replaces the one in force
// only once every offset in it has been checked; nothing else is ever written to the image.
#include "serial/driver_file.h"

#include <cstring>

#include "core/config.h"
#include "core/program.h"
#include "pc/machine.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace serial {

namespace {

using Image = std::array<uint8_t, kDriverBytes>;

constexpr uint8_t kReadWrite = 2;
constexpr int kDriverNameBytes = 13;

// The Voice/Data item: its row in the Phone menu's item table, and where its key label sits in
// the pull-down.
constexpr int kVoiceDataItem = 5;
constexpr int kVoiceDataRow = 6;
constexpr int kVoiceDataLabelColumn = 18;

constexpr uint16_t kCommandFields[] = {
    driver_field::kHangUpCommand, driver_field::kCdCommand,     driver_field::kDtrCommand,
    driver_field::kEscapeString,  driver_field::kSetupCommand3, driver_field::kSetupCommand1,
    driver_field::kSetupCommand2, driver_field::kDialCommand,   driver_field::kDataModeCommand,
    driver_field::kAnswerCommand};

// Switch label styles: the style byte, divided by 4, picks a 4-byte label text.
constexpr uint8_t kSwitchStyles[] = {0x00, 0x10, 0x20};

// A zero-terminated text at `offset` that ends before `size_bytes`.
bool TextInside(const Image& image, uint32_t offset, int size_bytes) {
  if (offset >= uint32_t(size_bytes)) return false;
  return std::memchr(image.data() + offset, 0, size_t(size_bytes) - offset) != nullptr;
}

bool ResponseTableInside(const Image& image, uint16_t table, int size_bytes) {
  for (int i = 0; i < kMaxResponseEntries; ++i) {
    const uint32_t slot = uint32_t(table) + 2u * uint32_t(i);
    if (slot + 2 > uint32_t(size_bytes)) return false;
    const uint16_t relative = ImageWord(image, slot);
    if (relative == kNotSent) return true;
    const uint32_t start = uint32_t(table) + relative;
    if (!TextInside(image, start, size_bytes)) return false;
    const uint32_t after = start + uint32_t(std::strlen(ImageText(image, start))) + 1;
    if (after + 3 > uint32_t(size_bytes)) return false;
    if (image[after + 1] > kHighestBaudIndex) return false;
  }
  return false;  // no end mark before the slots run out
}

bool SwitchBlockInside(const Image& image, uint16_t block, int size_bytes) {
  if (uint32_t(block) + 2 > uint32_t(size_bytes)) return false;
  const uint8_t style = image[block];
  const uint8_t count = image[block + 1u];
  if (std::memchr(kSwitchStyles, style, sizeof kSwitchStyles) == nullptr) return false;
  if (count > kMaxSwitches) return false;
  return uint32_t(block) + 2 + count <= uint32_t(size_bytes);
}

bool BaudKnown(uint16_t index) {
  return index <= kHighestBaudIndex;
}

// Writes `text` into the cells of window row `row` from `column`, attributes untouched: on the
// screen while the window is shown, else in its saved image.
void PutMenuChars(core::Program& p, ui::WindowId id, int row, int column, const char* text) {
  ui::PopupWindow w = ui::Window(p, id);
  if (row < 0 || row >= w.height() || column < 0) return;
  for (int j = 0; text[j] != 0 && column + j < w.width(); ++j) {
    const uint8_t ch = uint8_t(text[j]);
    if (w.shown()) {
      *ui::ScreenCell(p, uint16_t(w.screen_offset() + row * 160 + (column + j) * 2)) = ch;
    } else {
      w.cell(row, column + j)[0] = ch;
    }
  }
}

}  // namespace

bool ReadDriverHeader(core::Program& p, uint16_t handle) {
  uint8_t header[kDriverHeaderBytes] = {};
  uint16_t done = 0;
  if (pc::DosRead(p.pc, handle, header, kDriverHeaderBytes, done) != 0) return false;
  return done == kDriverHeaderBytes && std::memcmp(header, "KVW", 3) == 0 && header[6] >= '0' &&
         header[7] >= '6';
}

bool CheckDriverImage(const Image& image, int size_bytes) {
  if (size_bytes < kDriverFixedBytes || size_bytes > kDriverBytes) return false;
  if (std::memcmp(image.data(), "KVW", 3) != 0 || image[6] < '0' || image[7] < '6') return false;
  if (!TextInside(image, ImageWord(image, driver_field::kNameOffset), size_bytes)) return false;
  if (!TextInside(image, driver_field::kComments, size_bytes)) return false;
  for (uint16_t field : kCommandFields) {
    const uint16_t value = ImageWord(image, field);
    if (value == kNotSent || IsSwitchField(value)) continue;
    if (!TextInside(image, value, size_bytes)) return false;
  }
  const uint16_t table = ImageWord(image, driver_field::kResponseTableOffset);
  if (table != kNotSent && !ResponseTableInside(image, table, size_bytes)) return false;
  const uint16_t switches = ImageWord(image, driver_field::kSwitchesOffset);
  if (switches != kNotSent && !SwitchBlockInside(image, switches, size_bytes)) return false;
  const uint16_t fixed = ImageWord(image, driver_field::kFixedBaud);
  if (fixed != kNotSent && !BaudKnown(fixed)) return false;
  return BaudKnown(ImageWord(image, driver_field::kDefaultBaud));
}

bool LoadDriver(core::Program& p) {
  // The settings field may come from a damaged file without its terminator.
  char name[kDriverNameBytes + 1] = {};
  std::memcpy(name, core::ConfigText(p, core::config_field::kDriverName), kDriverNameBytes);
  bool installed = false;
  uint16_t handle = 0;
  if (name[0] != 0 && pc::DosOpen(p.pc, name, kReadWrite, handle) == 0) {
    if (ReadDriverHeader(p, handle)) {
      Image scratch{};
      uint32_t position = 0;
      uint16_t done = 0;
      if (pc::DosSeek(p.pc, handle, 0, 0, position) == 0 &&
          pc::DosRead(p.pc, handle, scratch.data(), kDriverBytes, done) == 0 &&
          CheckDriverImage(scratch, done)) {
        p.driver.ModemDriver = scratch;
        installed = true;
      }
    }
    (void)pc::DosClose(p.pc, handle);
  }
  ShowVoiceDataItem(p);
  return installed;
}

void ShowVoiceDataItem(core::Program& p) {
  const bool capable = DriverWord(p, driver_field::kVoiceDataCapable) != 0;
  ui::MenuItemTable& phone = p.menus.phone;
  if (kVoiceDataItem < phone.count) {
    phone.items[kVoiceDataItem].key = capable ? uint8_t('V') : ui::kSeparatorKey;
  }
  PutMenuChars(p, ui::WindowId::PhoneMenuWindow, kVoiceDataRow, kVoiceDataLabelColumn,
               capable ? "F2" : "  ");
}

}  // namespace serial
