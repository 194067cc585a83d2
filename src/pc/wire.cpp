// What every wire shares: opening by kind, closing, the far end's status lines, and the byte
// traffic between the port's buffers and a descriptor. Descriptor errors drop carrier; they
// never end the program.
#include "pc/wire.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace pc {
namespace {

// How long a far end that has gone may keep its lines up for bytes the program does not take.
constexpr uint64_t kLinesHoldClocks = 2 * kClocksPerTick;
// The most waits let pass between reads ahead that keep finding nothing.
constexpr int kReadAheadMaxSkip = 63;

bool IsSocket(WireKind kind) {
  return kind == WireKind::kTcp || kind == WireKind::kListen;
}

// The descriptor bytes travel on now, or -1 when the far end is not there.
int DataDescriptor(const WireHost& host) {
  if (host.kind == WireKind::kPty && !host.other_side_open) return -1;
  if (host.kind == WireKind::kTcp && host.connecting) return -1;
  return host.fd;
}

// Reads what fits into port.received. Returns false when the far end has gone. A short read
// has taken all there was: the next poll says when there is more, so no read is made only to
// hear EAGAIN (but for a read ahead of poll, WireReadAhead, which may find nothing).
bool ReadIn(SerialPort& port, int fd) {
  uint8_t bytes[kWireReceiveBytes];
  while (port.received.size() < kWireReceiveBytes) {
    const size_t room = kWireReceiveBytes - port.received.size();
    const ssize_t got = read(fd, bytes, room);
    if (got > 0) {
      port.received.Append(bytes, size_t(got));
      if (size_t(got) < room) return true;
      continue;
    }
    if (got == 0) return !IsSocket(port.host->kind);  // a socket's end of file: the peer left
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

// Writes what the descriptor takes from port.sending. Returns false when the far end has gone.
bool WriteOut(SerialPort& port, int fd) {
  while (!port.sending.empty()) {
    const uint8_t* bytes = port.sending.data();
    const size_t count = port.sending.size();
    const ssize_t put =
        IsSocket(port.host->kind) ? send(fd, bytes, count, MSG_NOSIGNAL) : write(fd, bytes, count);
    if (put > 0) {
      port.sending.Drop(size_t(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

}  // namespace

void WireHostDeleter::operator()(WireHost* host) const {
  if (host == nullptr) return;
  switch (host->kind) {
    case WireKind::kTty:
      CloseTty(*host);
      break;
    case WireKind::kPty:
      ClosePty(*host);
      break;
    default:
      break;
  }
  CloseDescriptor(host->fd);
  CloseDescriptor(host->listen_fd);
  delete host;
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool OpenWire(const WireChoice& choice, const std::string& label, SerialPort& port,
              std::vector<std::string>& notes, std::string& error) {
  port.host.reset();
  if (choice.kind == WireKind::kNone || choice.kind == WireKind::kDemo) return true;
  std::unique_ptr<WireHost, WireHostDeleter> host(new WireHost);
  host->kind = choice.kind;
  host->label = label;
  bool opened = false;
  switch (choice.kind) {
    case WireKind::kTty:
      host->path = choice.path;
      opened = OpenTty(*host, notes, error);
      break;
    case WireKind::kTcp:
      opened = OpenTcp(*host, choice, error);
      break;
    case WireKind::kListen:
      opened = OpenListener(*host, choice, error);
      break;
    case WireKind::kPty:
      opened = OpenPty(*host, choice.path, notes, error);
      break;
    case WireKind::kNone:
    case WireKind::kDemo:
      break;
  }
  if (!opened) return false;
  port.host = std::move(host);
  return true;
}

void SetFarLines(SerialPort& port, bool dcd, bool dsr, bool cts, bool ri) {
  port.lines_fall_after_bytes = false;
  port.dcd = dcd;
  port.dsr = dsr;
  port.cts = cts;
  port.ri = ri;
}

void WireLost(SerialPort& port, uint64_t now_clocks) {
  if (port.received.empty()) {
    SetFarLines(port, false, false, false, false);
  } else {
    port.lines_fall_after_bytes = true;
    port.lines_fall_by_clocks = now_clocks + kLinesHoldClocks;
  }
  port.sending.clear();
  if (!port.host) return;
  WireHost& host = *port.host;
  switch (host.kind) {
    case WireKind::kTty:
      CloseTty(host);
      CloseDescriptor(host.fd);
      host.reopen_clocks = now_clocks + kPitHz;  // look for the device again in a second
      break;
    case WireKind::kTcp:
    case WireKind::kListen:
      CloseDescriptor(host.fd);
      host.connecting = false;
      host.retry_clocks = 0;  // a call that ended stays ended until DTR is raised again
      break;
    case WireKind::kPty:
      host.other_side_open = false;
      break;
    case WireKind::kNone:
    case WireKind::kDemo:
      break;
  }
}

void WireControlLines(SerialPort& port, uint64_t now_clocks) {
  if (!port.host) return;
  switch (port.host->kind) {
    case WireKind::kTty:
      TtyControlLines(port);
      break;
    case WireKind::kTcp:
    case WireKind::kListen:
      SocketControlLines(port, now_clocks);
      break;
    case WireKind::kPty:
      PtyControlLines(port);
      break;
    case WireKind::kNone:
    case WireKind::kDemo:
      break;
  }
}

void WireLineFormat(SerialPort& port, uint16_t divisor, uint8_t lcr) {
  if (port.host && port.host->kind == WireKind::kTty) TtyLineFormat(port, divisor, lcr);
}

void WireTick(SerialPort& port, uint64_t now_clocks) {
  if (!port.host) return;
  if (port.lines_fall_after_bytes && now_clocks >= port.lines_fall_by_clocks) {
    SetFarLines(port, false, false, false, false);
  }
  switch (port.host->kind) {
    case WireKind::kTty:
      TtyTick(port, now_clocks);
      break;
    case WireKind::kTcp:
    case WireKind::kListen:
      SocketTick(port, now_clocks);
      break;
    case WireKind::kPty:
      PtyTick(port, now_clocks);
      break;
    case WireKind::kNone:
    case WireKind::kDemo:
      break;
  }
}

void WireWriteOut(SerialPort& port, uint64_t now_clocks) {
  if (!port.host) return;
  const int fd = DataDescriptor(*port.host);
  if (fd >= 0 && !WriteOut(port, fd)) WireLost(port, now_clocks);
}

bool WireReadAhead(SerialPort& port, uint64_t now_clocks) {
  if (!port.host) return false;
  WireHost& host = *port.host;
  const int fd = DataDescriptor(host);
  if (fd < 0 || port.received.size() >= kWireReceiveBytes) return false;
  if (host.read_ahead_skip > 0) {
    --host.read_ahead_skip;
    return false;
  }
  const size_t before = port.received.size();
  if (!ReadIn(port, fd)) {
    WireLost(port, now_clocks);
    return true;
  }
  if (port.received.size() > before) {
    host.read_ahead_backoff = 0;
    return true;
  }
  host.read_ahead_backoff = uint8_t(std::min(kReadAheadMaxSkip, host.read_ahead_backoff * 2 + 1));
  host.read_ahead_skip = host.read_ahead_backoff;
  return false;
}

bool WireAcceptsBytes(const SerialPort& port) {
  return port.host && DataDescriptor(*port.host) >= 0;
}

int WirePollSet(const SerialPort& port, pollfd* fds, int capacity) {
  if (!port.host) return 0;
  const WireHost& host = *port.host;
  int count = 0;
  if (host.kind == WireKind::kListen && host.listen_fd >= 0 && count < capacity) {
    fds[count++] = pollfd{host.listen_fd, POLLIN, 0};
  }
  if (host.kind == WireKind::kTcp && host.connecting && host.fd >= 0 && count < capacity) {
    fds[count++] = pollfd{host.fd, POLLOUT, 0};
  }
  const int fd = DataDescriptor(host);
  if (fd >= 0 && count < capacity) {
    short events = 0;
    if (port.received.size() < kWireReceiveBytes) events |= POLLIN;
    if (!port.sending.empty()) events |= POLLOUT;
    // A socket is always watched, so that a peer who leaves is seen even while we are full.
    if (events != 0 || IsSocket(host.kind)) fds[count++] = pollfd{fd, events, 0};
  }
  return count;
}

void WirePolled(SerialPort& port, const pollfd* fds, int count, uint64_t now_clocks) {
  for (int i = 0; i < count && port.host; ++i) {
    WireHost& host = *port.host;
    const pollfd& entry = fds[i];
    if (entry.revents == 0) continue;
    if (entry.fd == host.listen_fd) {
      AcceptPeer(port);
      continue;
    }
    if (entry.fd != host.fd) continue;  // closed by an earlier entry
    if (host.kind == WireKind::kTcp && host.connecting) {
      FinishConnect(port, now_clocks);
      continue;
    }
    bool alive = true;
    if (entry.revents & POLLIN) alive = ReadIn(port, host.fd);
    if (alive && (entry.revents & POLLOUT)) alive = WriteOut(port, host.fd);
    // Hang-up with nothing left to read, or an error: the far end has gone.
    if (alive && (entry.revents & (POLLERR | POLLNVAL))) alive = false;
    if (alive && (entry.revents & POLLHUP) && !(entry.revents & POLLIN)) alive = false;
    if (!alive) WireLost(port, now_clocks);
  }
}

}  // namespace pc
