// The program's own modem layer over the built-in modem (--com1 modem) with the shipped driver
// NETMODEM.MDM: initialised through its setup commands, then a dialing-directory entry dialed
// through the phone book to a listener on 127.0.0.1, as the dialing directory does it.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "directory/dial_record.h"
#include "pc/headless_console.h"
#include "serial/com_port.h"
#include "serial/dialing.h"
#include "serial/driver_file.h"
#include "serial/modem.h"
#include "support/loopback.h"
#include "ui/screen.h"

namespace {

// A PC on the real clock whose drive C: holds the shipped driver and `book` as Modem.Pbk, COM1
// the built-in modem, and the program over it with the driver installed and the port open.
struct ModemLine {
  explicit ModemLine(const std::string& book) {
    char pattern[] = "/tmp/kvw-modem-line-XXXXXX";
    dir = mkdtemp(pattern);
    std::ofstream(dir + "/Modem.Pbk") << book;
    const char* home = std::getenv("KVW_DRIVER_DIR");
    const std::filesystem::path driver =
        std::filesystem::path(home != nullptr ? home : "home") / "NETMODEM.MDM";
    driver_found = std::filesystem::exists(driver);
    if (!driver_found) return;
    std::filesystem::copy_file(driver, dir + "/NETMODEM.MDM");
    m.options.drives.push_back({'C', dir});
    m.options.com_wires[0] = "modem";
    m.console = std::make_unique<pc::HeadlessConsole>();
    booted = pc::Boot(m, error);
    if (!booted) return;
    p = app::NewProgram(m);
    ui::ExpandAllTemplates(*p);
    core::InstallTickHandler(*p);
    core::ConfigByte(*p, core::config_field::kPortIndex) = 0;
    char* name = core::ConfigText(*p, core::config_field::kDriverName);
    std::memset(name, 0, 13);
    std::memcpy(name, "NETMODEM.MDM", 12);
    driver_loaded = serial::LoadDriver(*p);
    serial::OpenPort(*p);
  }
  ~ModemLine() {
    if (p) serial::ClosePort(*p);
    p.reset();
    m.serial.ports[0].host.reset();
    std::filesystem::remove_all(dir);
  }
  // The bytes in the receive ring, oldest first.
  std::string Ring() const {
    std::string text;
    for (uint16_t i = 0; i < p->serial.rx_count; ++i) {
      text += char(p->serial.RxRing[(p->serial.rx_tail + i) & serial::kRxRingMask]);
    }
    return text;
  }

  std::string dir;
  pc::Machine m;
  std::unique_ptr<core::Program> p;
  bool driver_found = false;
  bool booted = false;
  bool driver_loaded = false;
  std::string error;
};

bool Readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeout_ms) == 1;
}

directory::DialEntry Entry(const char* number, const char* area_code) {
  directory::DialEntry e;
  std::strncpy(e.name.data(), "Loopback Board", e.name.size());
  std::strncpy(e.area_code.data(), area_code, e.area_code.size());
  std::strncpy(e.number.data(), number, e.number.size());
  e.speed = directory::kSpeedAuto;
  e.connection_type = directory::kTypeTerminal;
  return e;
}

TEST(ModemWireLine, TheShippedDriverDialsABookNumberAndThePresetDemoEntry) {
  struct Row {
    const char* what;
    directory::DialEntry entry;
  };
  // The number with another area code (carrier code and area code dialed in front), and the
  // directory's demo host entry, whose number DEMO the shipped book names.
  directory::DialEntry demo = directory::DemoHostEntry();
  demo.connection_type = directory::kTypeTerminal;  // no log-in: the listener is no host
  const Row rows[] = {{"555-0151 in area 617", Entry("555-0151", "617")},
                      {"the demo host entry", demo}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    uint16_t port = 0;
    const int listener = loopback::ListenLocal(port);
    ASSERT_GE(listener, 0);
    const std::string to = " 127.0.0.1:" + std::to_string(port) + " raw\n";
    ModemLine t("# test\n555-0151" + to + "DEMO" + to);
    if (!t.driver_found) GTEST_SKIP() << "NETMODEM.MDM not built (target modem_drivers)";
    ASSERT_TRUE(t.booted) << t.error;
    ASSERT_TRUE(t.driver_loaded);
    serial::InitModem(*t.p);
    EXPECT_FALSE(t.p->call.DirectConnect);
    std::strcpy(core::ConfigText(*t.p, core::config_field::kPrefix), "9,");

    ASSERT_TRUE(serial::CallEntry(*t.p, row.entry, nullptr));
    EXPECT_EQ(t.p->call.OnLine, 0xFF);
    EXPECT_EQ(t.p->serial.line.BaudIndex, 4) << "CONNECT 19200 from the driver's table";
    ASSERT_TRUE(Readable(listener, 0));
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "hello", 5), 5);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (t.Ring().find("hello") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pc::Idle(t.m);
    }
    EXPECT_EQ(t.Ring(), "hello");
    close(peer);
    close(listener);
  }
}

}  // namespace
