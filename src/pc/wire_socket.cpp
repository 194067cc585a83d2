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

#include "pc/wire.h"

namespace pc {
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
  port.sending.clear();
  SetFarLines(port, false, false, false, false);
}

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

}  // namespace

bool OpenTcp(WireHost& host, const WireChoice& choice, std::string& error) {
  std::string reason;
  if (!Resolve(choice.host, choice.port, false, host.address, host.address_bytes, reason)) {
    error = "cannot find the host " + choice.host + ": " + reason + ".";
    return false;
  }
  return true;
}

bool OpenListener(WireHost& host, const WireChoice& choice, std::string& error) {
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

void SocketControlLines(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  if (port.dtr == host.dtr_seen) return;  // only DTR matters, and only when it changes
  host.dtr_seen = port.dtr;
  if (!port.dtr) {
    HangUp(port);
  } else if (host.kind == WireKind::kTcp && host.fd < 0) {
    StartConnect(port, now_clocks);
  }
}

void SocketTick(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  if (host.kind != WireKind::kTcp || !port.dtr || host.fd >= 0 || host.retry_clocks == 0) return;
  if (now_clocks >= host.retry_clocks) StartConnect(port, now_clocks);
}

void FinishConnect(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  int failure = 0;
  socklen_t failure_bytes = sizeof failure;
  if (getsockopt(host.fd, SOL_SOCKET, SO_ERROR, &failure, &failure_bytes) != 0) failure = errno;
  if (failure == 0) {
    Connected(port);
  } else {
    ConnectFailed(port, now_clocks);
  }
}

void AcceptPeer(SerialPort& port) {
  WireHost& host = *port.host;
  int fd = -1;
  do {
    fd = accept4(host.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  // The far end of a cable is there whether or not DTR is up: a program that answers on DSR
  // raises DTR only once it has seen the peer. Dropping DTR still lets the peer go.
  if (host.fd >= 0) {  // one peer at a time: the newcomer is turned away
    close(fd);
    return;
  }
  host.fd = fd;
  Connected(port);
}

}  // namespace pc
