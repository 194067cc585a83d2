// Test support: the driver image builder. Texts go one after another from 0xC2 on; no text
// starts at an offset whose low byte is 0xFF, since such a field reads as a DIP switch.
#include "support/test_driver_image.h"

#include <gtest/gtest.h>

#include "serial/modem.h"

namespace test_support {

namespace {

// Collects a driver image in pieces and assembles it in Build. Fixed words go straight into
// image_, while command texts and responses are held in lists, because their offsets depend on
// everything placed before them. Build works on a copy of image_, so the builder can be extended
// and built again.
constexpr uint16_t kFirstTextOffset = 0xC2;

void PutWord(std::array<uint8_t, serial::kDriverBytes>& image, uint16_t at, uint16_t value) {
  image[at] = uint8_t(value & 0xFF);
  image[at + 1u] = uint8_t(value >> 8);
}

}  // namespace

DriverImageBuilder::DriverImageBuilder() {
  namespace f = serial::driver_field;
  image_[0] = 'K';
  image_[1] = 'V';
  image_[2] = 'W';
  image_[6] = '0';
  image_[7] = '6';
  for (uint16_t field = f::kNameOffset; field <= f::kAnswerCommand; field += 2) {
    PutWord(image_, field, serial::kNotSent);
  }
  PutWord(image_, 0xB0, 0);
  PutWord(image_, 0xB4, 0);
  PutWord(image_, 0xB6, 0);
  PutWord(image_, f::kDefaultBaud, 2);
  PutWord(image_, f::kFixedBaud, serial::kNotSent);
  PutWord(image_, f::kDtrDropSeconds, 1);
  PutWord(image_, f::kResponseSeconds, 2);
  PutWord(image_, f::kGuardSeconds, 3);
}

DriverImageBuilder& DriverImageBuilder::Word(uint16_t field, uint16_t value) {
  // Build writes the offsets of pending texts over image_, so a text left in the list would undo
  // this word. A Command given after a Word wins for the same reason.
  std::erase_if(commands_, [field](const auto& command) { return command.first == field; });
  PutWord(image_, field, value);
  return *this;
}

DriverImageBuilder& DriverImageBuilder::Command(uint16_t field, const std::string& text) {
  commands_.emplace_back(field, text);
  return *this;
}

DriverImageBuilder& DriverImageBuilder::Response(const std::string& text, uint8_t code,
                                                 uint8_t baud_index, uint8_t reliable) {
  responses_.push_back(Response_{text, code, baud_index, reliable});
  has_table_ = true;
  return *this;
}

DriverImageBuilder& DriverImageBuilder::HayesResponses() {
  Response("OK", serial::ResultOk);
  const char* speeds[] = {"300", "1200", "2400", "9600", "19200"};
  for (uint8_t b = 0; b < 5; ++b) {
    // The loop index doubles as the baud index, so "CONNECT 2400" carries 2; its /ARQ twin has the
    // same index and differs only in reliable = 1.
    Response(std::string("CONNECT ") + speeds[b], serial::ResultConnect, b);
    Response(std::string("CONNECT ") + speeds[b] + "/ARQ", serial::ResultConnect, b, 1);
  }
  Response("CONNECT", serial::ResultConnect, 0);
  Response("RING", serial::ResultRing);
  Response("NO CARRIER", serial::ResultNoCarrier);
  Response("BUSY", serial::ResultBusy);
  Response("VOICE", serial::ResultVoice);
  Response("RINGING", serial::ResultRinging);
  Response("NO DIALTONE", serial::ResultNoDialTone);
  Response("ERROR", serial::ResultInvalid);
  return *this;
}

std::array<uint8_t, serial::kDriverBytes> DriverImageBuilder::Build() const {
  std::array<uint8_t, serial::kDriverBytes> image = image_;
  size_t at = kFirstTextOffset;
  bool fits = true;
  // Copies a text with its terminating zero, keeps `extra` bytes free behind it and returns its
  // offset. From C2h, "ATZ" fills C2h-C5h and the next text starts at C6h. A text that does not
  // fit writes nothing and clears `fits` for good.
  auto place = [&](const std::string& text, size_t extra) -> uint16_t {
    if ((at & 0xFF) == 0xFF) ++at;
    const size_t start = at;
    if (start + text.size() + 1 + extra > image.size()) {
      fits = false;
      return serial::kNotSent;
    }
    std::copy(text.begin(), text.end(), image.begin() + long(start));
    image[start + text.size()] = 0;
    at = start + text.size() + 1 + extra;
    return uint16_t(start);
  };
  for (const auto& [field, text] : commands_) PutWord(image, field, place(text, 0));
  if (has_table_) {
    if ((at & 0xFF) == 0xFF) ++at;
    const size_t table = at;
    // The table's size is reserved before its texts are placed behind it: one word per response
    // and one for the end mark, so two responses take 6 bytes.
    at += 2 * (responses_.size() + 1);
    fits = fits && at <= image.size();
    for (size_t i = 0; fits && i < responses_.size(); ++i) {
      const Response_& r = responses_[i];
      const uint16_t entry = place(r.text, 3);
      // After a failed place, entry is kNotSent, and using it as an index would write outside the
      // image.
      if (!fits) break;
      image[entry + r.text.size() + 1] = r.code;
      image[entry + r.text.size() + 2] = r.baud_index;
      image[entry + r.text.size() + 3] = r.reliable;
      // Entries count from the start of the table, not of the image: with the table at C2h and a
      // single response, the text lies at C6h and its entry is 4.
      PutWord(image, uint16_t(table + 2 * i), uint16_t(entry - table));
    }
    if (fits) {
      PutWord(image, uint16_t(table + 2 * responses_.size()), serial::kNotSent);
      PutWord(image, serial::driver_field::kResponseTableOffset, uint16_t(table));
    }
  }
  if (!fits) ADD_FAILURE() << "the driver image does not hold its texts";
  return image;
}

}  // namespace test_support
