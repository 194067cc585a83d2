// Test support for dialing: the Hayes modem model on COM1 behind a small host peer, a modem
// driver installed and initialised, the dialing settings made, and keys typed when the screen
// asks for them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "directory/dial_record.h"
#include "serial/dialing.h"
#include "serial_fixture.h"

namespace dialing_test {

// The far end of a dialed call: the modem model, and behind it, once connected, a host that
// answers the log-in. Bytes go to the modem; in data mode the host watches them.
class ModemAndHost : public pc::Peer {
 public:
  test_support::HayesModem modem;
  // What the host sends once the password line has arrived (after "\r\r" and `password`).
  std::string password = "pw\r";
  std::string greeting;
  bool host_answers = false;
  bool greeted = false;

  void Receive(pc::Machine& m, uint8_t byte) override { modem.Receive(m, byte); }
  void ControlLines(pc::Machine& m, bool dtr, bool rts) override {
    modem.ControlLines(m, dtr, rts);
  }
  void Poll(pc::Machine& m) override {
    modem.Poll(m);
    if (host_answers && !greeted && modem.connected() &&
        modem.data.find("\r\r" + password) != std::string::npos) {
      greeted = true;
      modem.SendRaw(m, greeting);
    }
  }
};

// A key typed once, when row 17 of the screen shows `status` from column 38.
struct Responder {
  std::string status;
  pc::TypedKey key;
  bool done = false;
};

inline pc::TypedKey Char(char ch) {
  pc::TypedKey k;
  k.ch = ch;
  return k;
}
inline pc::TypedKey Named(pc::KeyName name) {
  pc::TypedKey k;
  k.name = name;
  return k;
}

struct DialingFixture : serial_test::SerialFixture {
  ModemAndHost far;
  test_support::HayesModem& hayes = far.modem;
  std::vector<Responder> responders;
  // Dial commands the modem was given, each as the text after "ATD".
  std::vector<std::string> Dials() const {
    std::vector<std::string> dials;
    for (const std::string& c : hayes.commands) {
      if (!c.empty() && (c[0] == 'D' || c[0] == 'd')) dials.push_back(c.substr(1));
    }
    return dials;
  }

  DialingFixture() : SerialFixture(false) {
    pc::AttachPeer(t.m, 0, &far);
    UseDriver(serial_test::HayesDriver());
    Open();
    serial::InitModem(p);
    std::strcpy(core::ConfigText(p, core::config_field::kAreaCode), "312");
    std::memcpy(core::ConfigText(p, core::config_field::kPrefix), "9,\0\0\0\0\0\0\0\0", 10);
    std::strcpy(core::ConfigText(p, core::config_field::kCarrierName), "MCI");
    std::strcpy(core::ConfigText(p, core::config_field::kCarrierNumber), "10222");
    core::ConfigByte(p, core::config_field::kRedialDelay) = 3;
    t.console().tones.clear();
    each_idle = [this] {
      const std::string status = test_support::ScreenRow(t.m, 17).substr(38, 27);
      for (Responder& r : responders) {
        if (!r.done && status == r.status) {
          r.done = true;
          test_support::Type(t.m, r.key);
        }
      }
      if (also_each_idle) also_each_idle();
    };
  }
  std::function<void()> also_each_idle;

  // Copies `text` into a stored field, terminated when it is shorter than the field.
  template <size_t N>
  static void Put(std::array<char, N>& field, const char* text) {
    field.fill('\0');
    std::memcpy(field.data(), text, strnlen(text, N));
  }
  static directory::DialEntry Entry(const char* number, const char* area_code = "312",
                                    uint8_t type = directory::kTypeTerminal) {
    directory::DialEntry e;
    Put(e.name, "Test Board");
    Put(e.area_code, area_code);
    Put(e.number, number);
    e.speed = 3;  // 9600
    e.connection_type = type;
    return e;
  }
  void When(const std::string& status, pc::TypedKey key) {
    responders.push_back(Responder{status, key, false});
  }
};

}  // namespace dialing_test
