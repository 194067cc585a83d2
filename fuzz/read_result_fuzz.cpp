// Fuzz target: the modem result reader. The input is whatever a modem might send; it is put into
// the receive ring of a freshly booted machine and result lines are read from it, against a
// fixed response table, until a read fails. After every read the result line must be
// terminated inside its buffer, the result must be the table's entry for that line, and the
// ring must still hold no more than it can.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/program.h"
#include "core/tick_services.h"
#include "pc/headless_console.h"
#include "pc/machine.h"
#include "serial/modem.h"
#include "serial/modem_driver.h"

namespace {

constexpr size_t kMaxInputBytes = serial::kRxRingBytes;
constexpr uint16_t kTableOffset = 0x100;

struct Entry {
  const char* text;
  uint8_t code, baud_index, reliable;
};
constexpr Entry kEntries[] = {
    {"OK", serial::ResultOk, 0, 0},
    {"CONNECT 2400", serial::ResultConnect, 2, 0},
    {"CONNECT 9600/ARQ", serial::ResultConnect, 3, 1},
    {"RING", serial::ResultRing, 0, 0},
    {"NO CARRIER", serial::ResultNoCarrier, 0, 0},
    {"BUSY", serial::ResultBusy, 0, 0},
    {"", 9, 0, 0},  // an empty entry can never match: empty lines are skipped
    {"0123456789012345678901234567890123456789012345678", serial::ResultVoice, 0, 0},
};

std::array<uint8_t, serial::kDriverBytes> FuzzDriver() {
  std::array<uint8_t, serial::kDriverBytes> image = serial::BuiltInDriverImage();
  const size_t count = sizeof kEntries / sizeof kEntries[0];
  size_t at = kTableOffset + 2 * (count + 1);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t relative = uint16_t(at - kTableOffset);
    image[kTableOffset + 2 * i] = uint8_t(relative & 0xFF);
    image[kTableOffset + 2 * i + 1] = uint8_t(relative >> 8);
    const size_t length = std::strlen(kEntries[i].text);
    std::memcpy(image.data() + at, kEntries[i].text, length + 1);
    at += length + 1;
    image[at++] = kEntries[i].code;
    image[at++] = kEntries[i].baud_index;
    image[at++] = kEntries[i].reliable;
  }
  image[kTableOffset + 2 * count] = 0xFF;
  image[kTableOffset + 2 * count + 1] = 0xFF;
  image[serial::driver_field::kResponseTableOffset] = uint8_t(kTableOffset & 0xFF);
  image[serial::driver_field::kResponseTableOffset + 1] = uint8_t(kTableOffset >> 8);
  return image;
}

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  auto m = std::make_unique<pc::Machine>();
  m->clock.is_virtual = true;
  m->virtual_limit_clocks = 3600 * pc::kPitHz;
  m->console = std::make_unique<pc::HeadlessConsole>();
  std::string error;
  if (!pc::Boot(*m, error)) return 0;
  std::unique_ptr<core::Program> p(new core::Program{*m});
  core::InstallTickHandler(*p);
  p->driver.ModemDriver = FuzzDriver();

  serial::SerialState& s = p->serial;
  std::memcpy(s.RxRing.data(), data, size);
  s.rx_tail = 0;
  s.rx_head = uint16_t(size & serial::kRxRingMask);
  s.rx_count = uint16_t(size);

  for (int reads = 0; reads <= int(size); ++reads) {
    const uint16_t held_before = s.rx_count;
    // Longer than the pause ReadResult makes before it reads, so that silence ends the read.
    core::ArmTimeout(*p, 6);
    serial::ModemResult result;
    if (!serial::ReadResult(*p, result)) break;
    const char* line = p->modem.ResultLine.data();
    Check(std::memchr(line, 0, 50) != nullptr, "result line terminated within 50 bytes");
    Check(s.rx_count <= serial::kRxRingBytes, "ring count within the ring");
    Check(s.rx_count < held_before, "every successful read consumes input");
    bool found = false;
    for (const Entry& e : kEntries) {
      if (std::strcmp(e.text, line) == 0) {
        Check(result.code == e.code && result.baud_index == e.baud_index &&
                  result.reliable == e.reliable,
              "the result is the table's entry for the line");
        found = true;
        break;
      }
    }
    Check(found, "only lines of the table are results");
  }
  return 0;
}
