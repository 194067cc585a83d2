// The text that names a wire (--com1 .. --com4), taken apart: its form picks the kind's row from
// one table, and the row's parse takes the rest apart. Syntax only: nothing is opened, resolved
// or looked up here.
#include <iterator>
#include <string_view>

#include "pc/wire.h"

namespace pc {
namespace {

// One form of the text: exactly `text`, or (`prefix`) anything that starts with it, the rest
// being the argument the kind takes apart.
struct WireForm {
  std::string_view text;
  bool prefix;
  const WireOps* kind;
};

// The first form that matches wins; the last matches any text, which names a device.
constexpr WireForm kWireForms[] = {
    {"none", false, &kNoWire},        // nothing on the line
    {"demo", false, &kDemoWire},      // the program's demo host, attached after boot
    {"pty", false, &kPtyWire},        // a new pty
    {"pty:", true, &kPtyWire},        // pty:PATH, linked at PATH
    {"tcp:", true, &kTcpWire},        // tcp:HOST:PORT
    {"listen:", true, &kListenWire},  // listen:[HOST:]PORT
    {"modem", false, &kModemWire},    // the built-in modem, calling out
    {"modem:", true, &kModemWire},    // modem:listen=[HOST:]PORT, also answering
    {"rfc2217:", true, &kRfc2217Wire},  // rfc2217:HOST:PORT, a port on a serial server
    {"", true, &kTtyWire},            // a device
};
constexpr WireForm kAnyText = kWireForms[std::size(kWireForms) - 1];
static_assert(kAnyText.prefix && kAnyText.text.empty(), "the last form takes any text");

}  // namespace

bool ParseWireChoice(std::string_view text, WireChoice& choice, std::string& error) {
  choice = WireChoice{};
  if (text.empty()) {
    error =
        "needs a wire: none, a device such as /dev/ttyS0, tcp:HOST:PORT, "
        "listen:[HOST:]PORT, rfc2217:HOST:PORT, modem, modem:listen=[HOST:]PORT "
        "or pty[:PATH].";
    return false;
  }
  for (const WireForm& form : kWireForms) {
    if (form.prefix ? !text.starts_with(form.text) : text != form.text) continue;
    choice.kind = form.kind;
    return form.kind->parse == nullptr ||
           form.kind->parse(text, text.substr(form.text.size()), choice, error);
  }
  return false;  // not reached: kAnyText matches
}

}  // namespace pc
