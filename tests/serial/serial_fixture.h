// A booted PC with the program over it and, unless a test wants a bare cable, the Hayes modem
// model on COM1. The tick handler runs, so the program's countdowns count on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "serial/com_port.h"
#include "serial/modem.h"
#include "support/hayes_modem.h"
#include "support/test_driver_image.h"
#include "support/test_machine.h"
#include "ui/screen.h"

namespace serial_test {

namespace f = serial::driver_field;

constexpr uint16_t kCom1 = 0x3F8;

// The driver of an ordinary Hayes modem, as the tests install it.
inline test_support::DriverImageBuilder HayesDriver() {
  test_support::DriverImageBuilder b;
  b.Command(f::kSetupCommand1, "ATZ")
      .Command(f::kSetupCommand2, "ATE1V1Q0")
      .Command(f::kCdCommand, "AT&C1")
      .Command(f::kDtrCommand, "AT&D2")
      .Command(f::kHangUpCommand, "ATH0")
      .Command(f::kEscapeString, "+++")
      .Command(f::kAnswerCommand, "ATA")
      .Command(f::kDialCommand, "ATDT")
      .Word(f::kGuardSeconds, 2)
      .HayesResponses();
  return b;
}

struct SerialFixture {
  test_support::TestPc t;
  test_support::HayesModem modem;
  std::unique_ptr<core::Program> p_owner = app::NewProgram(t.m);
  core::Program& p = *p_owner;
  // Bytes the far end sends at a given tick count (ticks since boot), when no modem is attached
  // or beside it: {tick, bytes}.
  std::vector<std::pair<uint64_t, std::string>> later;
  // Called at every Idle, after the deliveries of `later`.
  std::function<void()> each_idle;

  explicit SerialFixture(bool with_modem = true) {
    ui::ExpandAllTemplates(p);
    core::InstallTickHandler(p);
    core::ConfigByte(p, core::config_field::kPortIndex) = 0;
    if (with_modem) pc::AttachPeer(t.m, 0, &modem);
    t.m.idle_hook = [this](pc::Machine& m) {
      for (auto& [tick, bytes] : later) {
        if (!bytes.empty() && m.ticks_delivered >= tick) {
          pc::PeerSend(m, 0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
          bytes.clear();
        }
      }
      if (each_idle) each_idle();
    };
  }

  // The port open at 19200 bit/s, 8N1.
  void Open() {
    serial::OpenPort(p);
    p.serial.line = serial::LineSettings{4, 0, 1, 0};
    serial::ApplyLineSettings(p);
  }
  void UseDriver(const test_support::DriverImageBuilder& b) { p.driver.ModemDriver = b.Build(); }
  void SendAt(uint64_t ticks_from_now, const std::string& bytes) {
    later.emplace_back(t.m.ticks_delivered + ticks_from_now, bytes);
  }
  void RunTicks(uint64_t n) {
    const uint64_t target = t.m.ticks_delivered + n;
    while (t.m.ticks_delivered < target) pc::Idle(t.m);
  }
  // Idles until `done` holds or `max_ticks` pass; returns whether it holds.
  bool RunUntil(const std::function<bool()>& done, uint64_t max_ticks = 1000) {
    const uint64_t limit = t.m.ticks_delivered + max_ticks;
    while (!done() && t.m.ticks_delivered < limit) pc::Idle(t.m);
    return done();
  }
  uint64_t Ticks() const { return t.m.ticks_delivered; }
  // The bytes held in RxRing, oldest first, without taking them.
  std::string RingText() const {
    std::string text;
    for (uint16_t i = 0; i < p.serial.rx_count; ++i) {
      text += char(p.serial.RxRing[(p.serial.rx_tail + i) & serial::kRxRingMask]);
    }
    return text;
  }
  bool Shown(ui::WindowId id) { return ui::Window(p, id).shown(); }
  uint8_t Register(uint16_t offset) { return pc::In(t.m, uint16_t(kCom1 + offset)); }
  uint16_t Divisor() {
    const uint8_t lcr = Register(3);
    pc::Out(t.m, kCom1 + 3, uint8_t(lcr | 0x80));
    const uint16_t divisor = uint16_t(Register(0) | (Register(1) << 8));
    pc::Out(t.m, kCom1 + 3, lcr);
    return divisor;
  }
  size_t TonesAt(uint32_t frequency_hz) {
    size_t n = 0;
    for (const pc::ToneRecord& tone : t.console().tones) n += tone.frequency_hz == frequency_hz;
    return n;
  }
};

}  // namespace serial_test
