// The TCP wires: tcp:HOST:PORT, a cable to a peer that is dialled when DTR rises and hung up
// when it drops; and listen:[HOST:]PORT, a cable that waits for one peer at a time. A live
// connection shows as carrier, DSR and CTS. Names are resolved once, at open.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "pc/wire.h"

namespace pc {

// Resolves `name`:`service` into the first address found. On failure returns false with the
// resolver's reason in `reason`.
bool Resolve(const std::string& name, const std::string& service, bool passive,
             sockaddr_storage& address, socklen_t& address_bytes, std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
  if (status != 0 || found == nullptr) {
    reason = status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
    return false;
  }
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  address_bytes = found->ai_addrlen;
  freeaddrinfo(found);
  return true;
}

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

namespace {

constexpr uint64_t kConnectRetryClocks = kPitHz;  // a refused call is tried again after 1 s
constexpr int kListenBacklog = 4;

void Connected(SerialPort& port) {
  WireHost& host = *port.host;
  host.connecting = false;
  host.retry_clocks = 0;
  const int on = 1;
  (void)setsockopt(host.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  SetFarLines(port, true, true, true, false);
}

void ConnectFailed(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  CloseDescriptor(host.fd);
  host.connecting = false;
  host.retry_clocks = now_clocks + kConnectRetryClocks;
}

void StartConnect(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  host.fd = socket(host.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (host.fd < 0) {
    ConnectFailed(port, now_clocks);
    return;
  }
  if (connect(host.fd, reinterpret_cast<const sockaddr*>(&host.address), host.address_bytes) == 0) {
    Connected(port);
  } else if (errno == EINPROGRESS || errno == EINTR) {
    host.connecting = true;
  } else {
    ConnectFailed(port, now_clocks);
  }
}

void HangUp(SerialPort& port) {
  CloseDescriptor(port.host->fd);
  port.host->connecting = false;
  port.host->retry_clocks = 0;
  WireForgetCall(port);
  SetFarLines(port, false, false, false, false);
}

bool ParseTcp(std::string_view text, std::string_view argument, WireChoice& choice,
              std::string& error) {
  if (SplitHostPort(argument, false, choice.host, choice.port)) return true;
  error = std::string(text) +
          ": give HOST:PORT with a port from 1 to 65535, for example tcp:localhost:2323.";
  return false;
}

bool ParseListen(std::string_view text, std::string_view argument, WireChoice& choice,
                 std::string& error) {
  if (SplitHostPort(argument, true, choice.host, choice.port)) return true;
  error = std::string(text) +
          ": give [HOST:]PORT with a port from 1 to 65535, for example listen:2323.";
  return false;
}

bool OpenTcp(WireHost& host, const WireChoice& choice, std::vector<std::string>&,
             std::string& error) {
  std::string reason;
  if (!Resolve(choice.host, choice.port, false, host.address, host.address_bytes, reason)) {
    error = "cannot find the host " + choice.host + ": " + reason + ".";
    return false;
  }
  return true;
}

bool OpenListener(WireHost& host, const WireChoice& choice, std::vector<std::string>&,
                  std::string& error) {
  const std::string name = choice.host.empty() ? "127.0.0.1" : choice.host;
  const std::string where = name + ":" + choice.port;
  std::string reason;
  if (!Resolve(name, choice.port, true, host.address, host.address_bytes, reason)) {
    error = "cannot listen on " + where + ": " + reason + ".";
    return false;
  }
  host.listen_fd = socket(host.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (host.listen_fd < 0 ||
      setsockopt(host.listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(host.listen_fd, reinterpret_cast<const sockaddr*>(&host.address), host.address_bytes) !=
          0 ||
      listen(host.listen_fd, kListenBacklog) != 0) {
    error = "cannot listen on " + where + ": " + std::strerror(errno) + ".";
    CloseDescriptor(host.listen_fd);
    return false;
  }
  return true;
}

// The peer went: the connection is closed, and a call that ended stays ended until DTR is
// raised again (a listener goes on listening).
void SocketLost(WireHost& host, uint64_t) {
  CloseDescriptor(host.fd);
  host.connecting = false;
  host.retry_clocks = 0;
}

// Only DTR matters, and only when it changes: dropping it hangs up.
bool DtrChanged(SerialPort& port) {
  WireHost& host = *port.host;
  if (port.dtr == host.dtr_seen) return false;
  host.dtr_seen = port.dtr;
  if (!port.dtr) HangUp(port);
  return true;
}

// Raising DTR calls the peer.
void TcpControlLines(SerialPort& port, uint64_t now_clocks) {
  if (DtrChanged(port) && port.dtr && port.host->fd < 0) StartConnect(port, now_clocks);
}

void ListenControlLines(SerialPort& port, uint64_t) {
  (void)DtrChanged(port);
}

void TcpTick(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  if (!port.dtr || host.fd >= 0 || host.retry_clocks == 0) return;
  if (now_clocks >= host.retry_clocks) StartConnect(port, now_clocks);
}

// The connect under way has finished.
bool TcpPolled(SerialPort& port, const pollfd& entry, uint64_t now_clocks) {
  WireHost& host = *port.host;
  if (!host.connecting || entry.fd != host.fd) return false;
  if (ConnectError(host.fd) == 0) {
    Connected(port);
  } else {
    ConnectFailed(port, now_clocks);
  }
  return true;
}

int ListenPollSet(const WireHost& host, pollfd* fds, int capacity) {
  if (host.listen_fd < 0 || capacity < 1) return 0;
  fds[0] = pollfd{host.listen_fd, POLLIN, 0};
  return 1;
}

// A new connection waits at the listener.
bool ListenPolled(SerialPort& port, const pollfd& entry, uint64_t) {
  WireHost& host = *port.host;
  if (host.listen_fd < 0 || entry.fd != host.listen_fd) return false;
  int fd = -1;
  do {
    fd = accept4(host.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return true;
  // The far end of a cable is there whether or not DTR is up: a program that answers on DSR
  // raises DTR only once it has seen the peer. Dropping DTR still lets the peer go.
  if (host.fd >= 0) {  // one peer at a time: the newcomer is turned away
    close(fd);
    return true;
  }
  host.fd = fd;
  Connected(port);
  return true;
}

}  // namespace

int ConnectError(int fd) {
  int failure = 0;
  socklen_t failure_bytes = sizeof failure;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &failure_bytes) != 0) failure = errno;
  return failure;
}

bool TcpCarriesBytes(const WireHost& host) {
  return !host.connecting;
}

int TcpPollSet(const WireHost& host, pollfd* fds, int capacity) {
  if (!host.connecting || host.fd < 0 || capacity < 1) return 0;
  fds[0] = pollfd{host.fd, POLLOUT, 0};
  return 1;
}

constexpr WireOps kTcpWire = {
    .name = "tcp",
    .parse = ParseTcp,
    .open = OpenTcp,
    .lost = SocketLost,
    .control_lines = TcpControlLines,
    .tick = TcpTick,
    .carries_bytes = TcpCarriesBytes,
    .poll_set = TcpPollSet,
    .polled = TcpPolled,
    .socket = true,
};

constexpr WireOps kListenWire = {
    .name = "listen",
    .parse = ParseListen,
    .open = OpenListener,
    .lost = SocketLost,
    .control_lines = ListenControlLines,
    .poll_set = ListenPollSet,
    .polled = ListenPolled,
    .socket = true,
};

}  // namespace pc
