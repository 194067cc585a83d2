// Fuzz target: the rfc2217: wire's side of a serial server's bytes. A port with the wire's row
// is connected over a socket pair (its connect seen through the row's own poll handling), and the
// input is a run of steps: a chunk of server bytes (telnet, COM-PORT-OPTION answers and
// notifications, data), a tick, a new line format, new DTR and RTS, or the server ceasing or
// resuming to read. After every step: no more data for the UART than bytes read, what waits for
// the server within its bound, the telnet state and the kind's inbox within theirs, and the
// option never on without our agreeing to it. After a well-formed NOTIFY-MODEMSTATE and the
// ticks to take it, the port's lines are the notification's.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pc/clock.h"
#include "pc/serial_port.h"
#include "pc/wire.h"

namespace {

constexpr size_t kMaxInputBytes = 4096;
// Commands and answers that may wait for a server that has stopped reading.
constexpr size_t kMaxQueuedBytes = pc::kWireSendBytes + pc::kTelnetAnswerLimitBytes + 512;

void Check(bool holds) {
  if (!holds) std::abort();
}

// Drains what the wire has sent the server.
void Drain(int fd) {
  uint8_t bytes[4096];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

void Deliver(pc::SerialPort& port, int fd, short events, uint64_t now_clocks) {
  const pollfd entry{fd, events, events};
  pc::WirePolled(port, &entry, 1, now_clocks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  const int server = pair[1];
  pc::SerialPort port;
  port.host.reset(new pc::WireHost);
  pc::WireHost& host = *port.host;
  host.kind = &pc::kRfc2217Wire;
  host.label = "COM1";
  host.fd = pair[0];
  host.connecting = true;
  uint64_t now_clocks = pc::kClocksPerTick;
  Deliver(port, host.fd, POLLOUT, now_clocks);  // the connect is done
  Check(!host.connecting && host.fd == pair[0]);
  Check(host.telnet.wants.kind_option == pc::kTelnetComPort);
  port.applied_divisor = 12;
  port.applied_lcr = 0x03;
  bool server_reads = true;

  size_t at = 0;
  while (at < size) {
    const uint8_t step = data[at++];
    if (step < 0xC0) {  // server bytes
      const size_t count = std::min<size_t>((step & 0x3F) + 1, size - at);
      const size_t before = port.received.size();
      if (write(server, data + at, count) != ssize_t(count)) break;
      at += count;
      Deliver(port, host.fd, POLLIN, now_clocks);
      if (!port.host || host.fd < 0) break;  // not expected: the server has not gone
      Check(port.received.size() - before <= count);
      if (step & 0x20) port.received.clear();  // the UART takes what came
    } else if (step < 0xD0) {                  // ticks
      for (int i = 0; i <= (step & 0x0F); ++i) {
        now_clocks += pc::kClocksPerTick;
        pc::WireTick(port, now_clocks);
      }
    } else if (step < 0xE0) {  // a new format: divisor and line control from the next bytes
      if (size - at < 3) break;
      port.applied_divisor = uint16_t(data[at] | data[at + 1] << 8);
      port.applied_lcr = uint8_t(data[at + 2] & 0x7F);
      at += 3;
      pc::WireLineFormat(port, port.applied_divisor, port.applied_lcr);
    } else if (step < 0xF0) {  // DTR and RTS
      port.dtr = (step & 1) != 0;
      port.rts = (step & 2) != 0;
      pc::WireControlLines(port, now_clocks);
    } else {
      server_reads = !server_reads;
    }
    if (server_reads) {
      Deliver(port, host.fd, POLLOUT, now_clocks);
      Drain(server);
    }
    const pc::TelnetState& telnet = host.telnet;
    Check(host.filtered_out.size() <= kMaxQueuedBytes);
    Check(telnet.sub_count <= pc::kTelnetSubBytes);
    Check(telnet.kind_count <= pc::kTelnetKindSubs);
    for (int option = 0; option < 256; ++option) {
      if (pc::TelnetLocalOn(telnet, uint8_t(option))) {
        Check(telnet.wants.accept_local.Has(uint8_t(option)));
      }
      if (pc::TelnetRemoteOn(telnet, uint8_t(option))) {
        Check(telnet.wants.accept_remote.Has(uint8_t(option)));
      }
    }
  }

  // A notification after all that, whole and with nothing waiting before it, sets the lines
  // once the ticks have taken it (and what was waiting).
  if (port.host && host.fd >= 0 && host.telnet.parse == pc::TelnetParse::kData) {
    const uint8_t state = size > 0 ? uint8_t(data[size - 1] & 0xF0) : 0x80;
    const uint8_t notify[] = {0xFF, 0xFA, 44, 107, state, 0xFF, 0xF0};
    if (write(server, notify, sizeof notify) == ssize_t(sizeof notify)) {
      Deliver(port, host.fd, POLLIN, now_clocks);
      for (size_t i = 0; i < 2 * pc::kTelnetKindSubs + 2; ++i) {
        now_clocks += pc::kClocksPerTick;
        pc::WireTick(port, now_clocks);
      }
      Check(port.dcd == ((state & 0x80) != 0));
      Check(port.ri == ((state & 0x40) != 0));
      Check(port.dsr == ((state & 0x20) != 0));
      Check(port.cts == ((state & 0x10) != 0));
    }
  }
  port.host.reset();
  close(server);
  return 0;
}
