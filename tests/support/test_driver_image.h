// Test support: modem driver images built in a test, field by field, in the layout the
// program reads. Texts and the response table are laid out after the fixed fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/modem_driver.h"

namespace test_support {

class DriverImageBuilder {
 public:
  // The tag and version, every command field 0xFFFF, no response table, no switches; the
  // times of the built-in image (DTR drop 1 s, responses 2 s, guard 3 s), 2400 bit/s default.
  DriverImageBuilder();
  // A word field; over a command field it takes the place of any text given for it.
  DriverImageBuilder& Word(uint16_t field, uint16_t value);
  DriverImageBuilder& Command(uint16_t field, const std::string& text);
  DriverImageBuilder& Response(const std::string& text, uint8_t code, uint8_t baud_index = 0,
                               uint8_t reliable = 0);
  // A table of the usual Hayes results: OK, CONNECT at each speed (with /ARQ variants), RING,
  // NO CARRIER, BUSY, VOICE, RINGING, NO DIALTONE, ERROR (as ResultInvalid).
  DriverImageBuilder& HayesResponses();
  // The whole 1024-byte image; fails the test (ADD_FAILURE) when the texts do not fit.
  std::array<uint8_t, serial::kDriverBytes> Build() const;

 private:
  struct Response_ {
    std::string text;
    uint8_t code, baud_index, reliable;
  };
  std::array<uint8_t, serial::kDriverBytes> image_{};
  std::vector<std::pair<uint16_t, std::string>> commands_;
  std::vector<Response_> responses_;
  bool has_table_ = false;
};

}  // namespace test_support
