// Wires: the host side of a serial cable (a tty device, a TCP client or listener, a pty) and
// the byte and status-line traffic through their descriptors. Internal to src/pc/; a wire
// never touches the UART or the PIC, only the SerialPort records it is given.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/serial_port.h"

namespace pc {

// kDemo: no wire at all; the program attaches an in-process peer (the demo host) after boot.
enum class WireKind { kNone, kTty, kTcp, kListen, kPty, kDemo };

// A --comN WIRE text taken apart.
struct WireChoice {
  WireKind kind = WireKind::kNone;
  std::string path;  // kTty: the device; kPty: the link to make (may be empty)
  std::string host;  // kTcp, kListen (kListen: empty means 127.0.0.1)
  std::string port;  // kTcp, kListen: the decimal port number
};

// Takes apart "none", "demo", "pty", "pty:PATH", "tcp:HOST:PORT", "listen:[HOST:]PORT" or a device
// path (a host may be [v6-address]). On failure returns false with one sentence in `error`.
[[nodiscard]] bool ParseWireChoice(std::string_view text, WireChoice& choice, std::string& error);

struct WireHost {
  WireKind kind = WireKind::kNone;
  std::string label;      // "COM1"
  std::string path;       // kTty: the device; kPty: the pty's own name (/dev/pts/N)
  std::string link_path;  // kPty: the symbolic link made to it, removed at close
  int fd = -1;            // the tty, the pty's master, or the connected socket
  int listen_fd = -1;     // kListen
  // kTty
  bool modem_lines = true;   // false when TIOCMGET does not work on this tty (a pty slave)
  bool saved_valid = false;  // `saved` holds the settings found at open, restored at close
  termios saved{};
  uint64_t reopen_clocks = 0;  // a tty that vanished is looked for again at this time
  // kTcp
  sockaddr_storage address{};
  socklen_t address_bytes = 0;
  bool connecting = false;    // a non-blocking connect is under way
  uint64_t retry_clocks = 0;  // 0: no retry; else connect again at this time while DTR is up
  bool dtr_seen = false;      // DTR as the socket wire last acted on it
  // kPty
  bool other_side_open = false;
  // Reading ahead of poll(): the waits to let pass before the next try, and how many the last
  // try that found nothing set (doubled at each such try, up to kReadAheadMaxSkip).
  uint8_t read_ahead_skip = 0;
  uint8_t read_ahead_backoff = 0;
};

// Opens the wire `choice` into port.host for the port called `label` ("COM1"). Things the user
// should know (a pty's name, a tty without modem lines) are added to `notes`. On failure
// returns false with one sentence in `error` and leaves port.host empty.
[[nodiscard]] bool OpenWire(const WireChoice& choice, const std::string& label, SerialPort& port,
                            std::vector<std::string>& notes, std::string& error);

// DTR or RTS changed (also called once after open). A wire may connect or hang up here.
void WireControlLines(SerialPort& port, uint64_t now_clocks);
// The divisor or the line control changed: a tty follows them.
void WireLineFormat(SerialPort& port, uint16_t divisor, uint8_t lcr);
// Work done at most once a tick: modem lines, a pty's far side, connect retries.
void WireTick(SerialPort& port, uint64_t now_clocks);
// Adds the descriptors this wire waits on to `fds` (at most `capacity`); returns how many.
int WirePollSet(const SerialPort& port, pollfd* fds, int capacity);
// Acts on what poll() reported for the entries WirePollSet added.
void WirePolled(SerialPort& port, const pollfd* fds, int count, uint64_t now_clocks);
// Before a wait sleeps: reads what has come in without asking poll() first, when the last such
// read found bytes (a far end that answers at once) or enough waits have passed since one found
// none. Returns true when bytes came in or the wire was lost: there is something to deliver.
bool WireReadAhead(SerialPort& port, uint64_t now_clocks);
// Writes what the descriptor takes now of port.sending; a descriptor that fails loses the wire.
void WireWriteOut(SerialPort& port, uint64_t now_clocks);
// Whether bytes written now would go somewhere (else they are dropped, as on a dead line).
bool WireAcceptsBytes(const SerialPort& port);

// The nearest standard speed to 115200 / divisor, as a termios speed constant.
speed_t SpeedForDivisor(uint16_t divisor);
// The termios c_cflag bits for data bits, stop bits and parity of line control `lcr`.
tcflag_t CflagForLcr(uint8_t lcr);

// The pieces, one file for each kind (wire_tty.cpp, wire_socket.cpp, wire_pty.cpp).
[[nodiscard]] bool OpenTty(WireHost& host, std::vector<std::string>& notes, std::string& error);
void CloseTty(WireHost& host);
void TtyControlLines(SerialPort& port);
void TtyLineFormat(SerialPort& port, uint16_t divisor, uint8_t lcr);
void TtyTick(SerialPort& port, uint64_t now_clocks);

[[nodiscard]] bool OpenTcp(WireHost& host, const WireChoice& choice, std::string& error);
[[nodiscard]] bool OpenListener(WireHost& host, const WireChoice& choice, std::string& error);
void SocketControlLines(SerialPort& port, uint64_t now_clocks);
void SocketTick(SerialPort& port, uint64_t now_clocks);
// A connect under way finished (poll reported it writable or failed).
void FinishConnect(SerialPort& port, uint64_t now_clocks);
// A new connection waits at the listener.
void AcceptPeer(SerialPort& port);

[[nodiscard]] bool OpenPty(WireHost& host, const std::string& link_path,
                           std::vector<std::string>& notes, std::string& error);
void ClosePty(WireHost& host);
void PtyControlLines(SerialPort& port);
void PtyTick(SerialPort& port, uint64_t now_clocks);

// Shared by the pieces: the far end went away (EOF, reset, EIO, hang-up). Carrier drops once
// the bytes it sent before have been taken, and bytes queued for it are dropped; a tty is
// looked for again later, a listener listens again.
void WireLost(SerialPort& port, uint64_t now_clocks);
// Sets the four status lines the far end presents, at once.
void SetFarLines(SerialPort& port, bool dcd, bool dsr, bool cts, bool ri);
// Closes `fd` if open and sets it to -1; EINTR is not retried (Linux closes it anyway).
void CloseDescriptor(int& fd);

}  // namespace pc
