// What every wire shares: opening through the kind's row, closing, the far end's status lines,
// the byte traffic between the port's buffers and a descriptor, and the filters on it. Every
// difference between the kinds is in their rows (wire.h); descriptor errors drop carrier, they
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

bool Filtered(const WireOps& kind) {
  return kind.filter_in != nullptr || kind.filter_out != nullptr;
}

// The descriptor bytes travel on now, or -1 when the far end is not there.
int DataDescriptor(const WireHost& host) {
  if (host.kind->carries_bytes != nullptr && !host.kind->carries_bytes(host)) return -1;
  return host.fd;
}

// Whether bytes wait for the descriptor.
bool Outgoing(const SerialPort& port) {
  return !port.sending.empty() || !port.host->filtered_out.empty();
}

// Reads what fits into port.received, through the kind's filter_in. Returns false when the far
// end has gone. A short read has taken all there was: the next poll says when there is more, so
// no read is made only to hear EAGAIN (but for a read ahead of poll, WireReadAhead, which may
// find nothing). A filter may give more bytes than it read, and the receive side then holds that
// much more than kWireReceiveBytes.
bool ReadIn(SerialPort& port, int fd) {
  WireHost& host = *port.host;
  const WireFilter filter = host.kind->filter_in;
  uint8_t bytes[kWireReceiveBytes];
  while (port.received.size() < kWireReceiveBytes) {
    const size_t room = kWireReceiveBytes - port.received.size();
    const ssize_t got = read(fd, bytes, room);
    if (got > 0) {
      if (filter == nullptr) {
        port.received.Append(bytes, size_t(got));
      } else {
        filter(host, bytes, size_t(got), port.received, host.filtered_out);
      }
      if (size_t(got) < room) return true;
      continue;
    }
    if (got == 0) return !host.kind->socket;  // a socket's end of file: the peer left
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

// Writes what the descriptor takes from `queue`. Returns false when the far end has gone.
bool WriteQueue(ByteQueue& queue, int fd, bool socket) {
  while (!queue.empty()) {
    const uint8_t* bytes = queue.data();
    const size_t count = queue.size();
    const ssize_t put = socket ? send(fd, bytes, count, MSG_NOSIGNAL) : write(fd, bytes, count);
    if (put > 0) {
      queue.Drop(size_t(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// Writes what the descriptor takes of the port's bytes. Returns false when the far end has gone.
// The kind's `sent` sees them first. A kind without filters writes port.sending as it is. A
// kind with filters passes it through filter_out into host.filtered_out first, where the
// filters' own bytes wait in order with it; only while that holds less than kWireSendBytes, so
// that a descriptor that takes nothing holds the UART's transmitter, as it does without a filter.
bool WriteOut(SerialPort& port, int fd, uint64_t now_clocks) {
  WireHost& host = *port.host;
  const WireOps& kind = *host.kind;
  if (kind.sent != nullptr && !port.sending.empty()) kind.sent(port, now_clocks);
  if (!Filtered(kind)) return WriteQueue(port.sending, fd, kind.socket);
  for (;;) {
    if (!port.sending.empty() && host.filtered_out.size() < kWireSendBytes) {
      if (kind.filter_out == nullptr) {
        host.filtered_out.Append(port.sending.data(), port.sending.size());
      } else {
        kind.filter_out(host, port.sending.data(), port.sending.size(), host.filtered_out,
                        port.received);
      }
      port.sending.clear();
    }
    if (!WriteQueue(host.filtered_out, fd, kind.socket)) return false;
    // Done when the descriptor is full or all has gone; else the UART's bytes held back while
    // filtered_out was full go in now.
    if (!host.filtered_out.empty() || port.sending.empty()) return true;
  }
}

// Reads, and writes at once what a filter answered to what was read.
bool ReadInAndAnswer(SerialPort& port, int fd, uint64_t now_clocks) {
  if (!ReadIn(port, fd)) return false;
  return port.host->filtered_out.empty() || WriteOut(port, fd, now_clocks);
}

}  // namespace

void WireHostDeleter::operator()(WireHost* host) const {
  if (host == nullptr) return;
  if (host->kind->close != nullptr) host->kind->close(*host);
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
  if (choice.kind->open == nullptr) return true;
  std::unique_ptr<WireHost, WireHostDeleter> host(new WireHost);
  host->kind = choice.kind;
  host->label = label;
  if (!choice.kind->open(*host, choice, notes, error)) return false;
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

void WireForgetCall(SerialPort& port) {
  port.sending.clear();
  if (!port.host) return;
  port.host->filtered_out.clear();
  port.host->filter_in_state = 0;
  port.host->filter_out_state = 0;
}

void WireLost(SerialPort& port, uint64_t now_clocks) {
  if (port.received.empty()) {
    SetFarLines(port, false, false, false, false);
  } else {
    port.lines_fall_after_bytes = true;
    port.lines_fall_by_clocks = now_clocks + kLinesHoldClocks;
  }
  WireForgetCall(port);
  if (port.host && port.host->kind->lost != nullptr) port.host->kind->lost(*port.host, now_clocks);
}

void WireControlLines(SerialPort& port, uint64_t now_clocks) {
  if (port.host && port.host->kind->control_lines != nullptr) {
    port.host->kind->control_lines(port, now_clocks);
  }
}

void WireLineFormat(SerialPort& port, uint16_t divisor, uint8_t lcr) {
  if (port.host && port.host->kind->line_format != nullptr) {
    port.host->kind->line_format(port, divisor, lcr);
  }
}

void WireTick(SerialPort& port, uint64_t now_clocks) {
  if (!port.host) return;
  if (port.lines_fall_after_bytes && now_clocks >= port.lines_fall_by_clocks) {
    SetFarLines(port, false, false, false, false);
  }
  if (port.host->kind->tick != nullptr) port.host->kind->tick(port, now_clocks);
}

void WireWriteOut(SerialPort& port, uint64_t now_clocks) {
  if (!port.host) return;
  const int fd = DataDescriptor(*port.host);
  if (fd >= 0) {
    if (!WriteOut(port, fd, now_clocks)) WireLost(port, now_clocks);
  } else if (port.host->kind->sent != nullptr && !port.sending.empty()) {
    port.host->kind->sent(port, now_clocks);
  }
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
  if (!ReadInAndAnswer(port, fd, now_clocks)) {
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
  return port.host && (DataDescriptor(*port.host) >= 0 || port.host->kind->sent != nullptr);
}

int WirePollSet(const SerialPort& port, pollfd* fds, int capacity) {
  if (!port.host) return 0;
  const WireHost& host = *port.host;
  int count = 0;
  if (host.kind->poll_set != nullptr) count = host.kind->poll_set(host, fds, capacity);
  const int fd = DataDescriptor(host);
  if (fd >= 0 && count < capacity) {
    short events = 0;
    if (port.received.size() < kWireReceiveBytes) events |= POLLIN;
    if (Outgoing(port)) events |= POLLOUT;
    // A socket is always watched, so that a peer who leaves is seen even while we are full.
    if (events != 0 || host.kind->socket) fds[count++] = pollfd{fd, events, 0};
  }
  return count;
}

void WirePolled(SerialPort& port, const pollfd* fds, int count, uint64_t now_clocks) {
  for (int i = 0; i < count && port.host; ++i) {
    WireHost& host = *port.host;
    const pollfd& entry = fds[i];
    if (entry.revents == 0) continue;
    if (host.kind->polled != nullptr && host.kind->polled(port, entry, now_clocks)) continue;
    if (entry.fd != host.fd) continue;  // closed by an earlier entry
    bool alive = true;
    if (entry.revents & POLLIN) alive = ReadInAndAnswer(port, host.fd, now_clocks);
    if (alive && (entry.revents & POLLOUT)) alive = WriteOut(port, host.fd, now_clocks);
    // Hang-up with nothing left to read, or an error: the far end has gone.
    if (alive && (entry.revents & (POLLERR | POLLNVAL))) alive = false;
    if (alive && (entry.revents & POLLHUP) && !(entry.revents & POLLIN)) alive = false;
    if (!alive) WireLost(port, now_clocks);
  }
}

}  // namespace pc
