// The text that names a wire (--com1 .. --com4), taken apart. Syntax only: nothing is opened,
// resolved or looked up here.
#include "pc/wire.h"

namespace pc {
namespace {

bool IsPortNumber(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// Splits "HOST:PORT" (HOST may be "[v6]") at its last colon. `host` is empty when there is no
// colon and `allow_bare_port` lets the text be a port alone.
bool SplitHostPort(std::string_view text, bool allow_bare_port, std::string& host,
                   std::string& port) {
  std::string_view host_part;
  std::string_view port_part;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    host_part = text.substr(1, close - 1);
    port_part = text.substr(close + 2);
    if (host_part.empty()) return false;
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      if (!allow_bare_port) return false;
      port_part = text;
    } else {
      host_part = text.substr(0, colon);
      port_part = text.substr(colon + 1);
      if (host_part.empty()) return false;
    }
  }
  if (!IsPortNumber(port_part)) return false;
  host = std::string(host_part);
  port = std::string(port_part);
  return true;
}

}  // namespace

bool ParseWireChoice(std::string_view text, WireChoice& choice, std::string& error) {
  choice = WireChoice{};
  const std::string quoted(text);
  if (text.empty()) {
    error =
        "needs a wire: none, a device such as /dev/ttyS0, tcp:HOST:PORT, "
        "listen:[HOST:]PORT or pty[:PATH].";
    return false;
  }
  if (text == "none") return true;
  if (text == "demo") {
    choice.kind = WireKind::kDemo;
    return true;
  }
  if (text == "pty") {
    choice.kind = WireKind::kPty;
    return true;
  }
  if (text.starts_with("pty:")) {
    choice.kind = WireKind::kPty;
    choice.path = quoted.substr(4);
    if (choice.path.empty()) {
      error = quoted + ": name the link to make, for example pty:/tmp/com1.";
      return false;
    }
    return true;
  }
  if (text.starts_with("tcp:")) {
    choice.kind = WireKind::kTcp;
    if (!SplitHostPort(text.substr(4), false, choice.host, choice.port)) {
      error = quoted +
              ": give HOST:PORT with a port from 1 to 65535, for example "
              "tcp:localhost:2323.";
      return false;
    }
    return true;
  }
  if (text.starts_with("listen:")) {
    choice.kind = WireKind::kListen;
    if (!SplitHostPort(text.substr(7), true, choice.host, choice.port)) {
      error = quoted +
              ": give [HOST:]PORT with a port from 1 to 65535, for example "
              "listen:2323.";
      return false;
    }
    return true;
  }
  choice.kind = WireKind::kTty;
  choice.path = quoted;
  return true;
}

}  // namespace pc
