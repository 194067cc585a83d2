// Wires: the host side of a serial cable (a tty device, a TCP client or listener, a pty) and
// the byte and status-line traffic through their descriptors. Internal to src/pc/; a wire
// never touches the UART or the PIC, only the SerialPort records it is given.
//
// Each kind of wire is one row of operations (WireOps) in a file of its own; the generic code in
// wire.cpp calls through the row of the port's wire and knows no kind by name. A new kind is its
// file, its row declared here and its form in the table of wire_choice.cpp.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/byte_queue.h"
#include "pc/clock.h"
#include "pc/serial_port.h"
#include "pc/telnet.h"

namespace pc {

struct WireOps;
struct WireHost;
struct ModemLine;  // wire_modem.cpp
struct ModemLineDeleter {
  void operator()(ModemLine* line) const;
};

// The rows, one in each kind's file.
extern const WireOps kNoWire;      // wire_none.cpp: nothing on the line
extern const WireOps kDemoWire;    // wire_none.cpp: the program attaches its demo peer after boot
extern const WireOps kTtyWire;     // wire_tty.cpp
extern const WireOps kTcpWire;     // wire_socket.cpp
extern const WireOps kListenWire;  // wire_socket.cpp
extern const WireOps kPtyWire;     // wire_pty.cpp
extern const WireOps kModemWire;   // wire_modem.cpp: the built-in Hayes modem
extern const WireOps kRfc2217Wire;  // wire_rfc2217.cpp

// A --comN WIRE text taken apart.
struct WireChoice {
  const WireOps* kind = &kNoWire;
  std::string path;  // tty: the device; pty: the link to make (may be empty)
  std::string host;  // tcp, listen (listen: empty means 127.0.0.1)
  std::string port;  // tcp, listen: the decimal port number
  // Drive C:'s root, where a kind keeps files of its own (the modem's phone book); set by the
  // machine when it opens the wires.
  std::string start_dir;
};

// Takes apart "none", "demo", "pty", "pty:PATH", "tcp:HOST:PORT", "listen:[HOST:]PORT",
// "rfc2217:HOST:PORT", "modem", "modem:listen=[HOST:]PORT" or a device path (a host may be [v6-address]). On failure returns false with one sentence in `error`.
[[nodiscard]] bool ParseWireChoice(std::string_view text, WireChoice& choice, std::string& error);

// A byte filter, for a protocol carried on the descriptor's stream (telnet, RFC 2217): takes
// `count` bytes at `bytes` and appends what they become to `onward` (the UART's receive side for
// bytes read, the descriptor for bytes the UART sent), and any bytes of its own to `back` (the
// other way: an answer to a negotiation goes back to the descriptor). It may give more bytes or
// fewer than it took, and keeps a sequence cut off at the end of one call in the host (the
// filter_*_state fields, or fields of its kind) until the next call completes it. The queues keep
// their storage, so a filter allocates nothing per byte.
using WireFilter = void (*)(WireHost& host, const uint8_t* bytes, size_t count, ByteQueue& onward,
                            ByteQueue& back);

// The operations of one kind of wire. A null entry does nothing (the filters: the bytes pass as
// they are). Every entry but parse and open is called only for a port that has a WireHost.
struct WireOps {
  const char* name;  // "tty", "tcp", ...: for messages and tests
  // Takes apart the --comN text `text`, of which `argument` is what follows the form that chose
  // this kind (wire_choice.cpp). On failure returns false with one sentence in `error`.
  bool (*parse)(std::string_view text, std::string_view argument, WireChoice& choice,
                std::string& error);
  // Opens the host side into `host` (its kind and label set). Null: the kind needs no host side
  // and the port is left without one. On failure returns false with one sentence in `error`.
  bool (*open)(WireHost& host, const WireChoice& choice, std::vector<std::string>& notes,
               std::string& error);
  // Before the descriptors are closed for good: what the kind has to put back.
  void (*close)(WireHost& host);
  // The far end went away (WireLost has dropped the lines and what was queued).
  void (*lost)(WireHost& host, uint64_t now_clocks);
  // DTR or RTS changed (also called once after open).
  void (*control_lines)(SerialPort& port, uint64_t now_clocks);
  // The divisor or the line control changed (also called once after open).
  void (*line_format)(SerialPort& port, uint16_t divisor, uint8_t lcr);
  // At most once a tick.
  void (*tick)(SerialPort& port, uint64_t now_clocks);
  // Whether host.fd carries bytes now. Null: whenever it is open.
  bool (*carries_bytes)(const WireHost& host);
  // The kind's own descriptors to wait on besides the one bytes travel on (a listener, a connect
  // under way), added to `fds` (at most `capacity`); returns how many.
  int (*poll_set)(const WireHost& host, pollfd* fds, int capacity);
  // Acts on `entry` if it is one that poll_set added and returns true; false for any other.
  bool (*polled)(SerialPort& port, const pollfd& entry, uint64_t now_clocks);
  // Called whenever the UART's bytes in port.sending are to move on (before each write to the
  // descriptor, and at each wait of the machine while the wire carries no bytes), with the time:
  // the kind may take bytes out of port.sending (a modem in command mode takes them all) or only
  // look at them. Null: they go to the descriptor as they are, or nowhere while there is none.
  void (*sent)(SerialPort& port, uint64_t now_clocks);
  WireFilter filter_in;   // bytes read from the descriptor, before the UART receives them
  WireFilter filter_out;  // bytes the UART sent, before they are written to the descriptor
  // A stream socket: an end of file is the peer leaving, bytes go out with send() (no SIGPIPE),
  // and the descriptor is watched even while the receive side is full, to see a peer that leaves.
  bool socket;
};

struct WireHost {
  const WireOps* kind = &kNoWire;
  std::string label;      // "COM1"
  std::string path;       // tty: the device; pty: the pty's own name (/dev/pts/N)
  std::string link_path;  // pty: the symbolic link made to it, removed at close
  int fd = -1;            // the tty, the pty's master, or the connected socket
  int listen_fd = -1;     // listen
  // tty
  bool modem_lines = true;   // false when TIOCMGET does not work on this tty (a pty slave)
  bool saved_valid = false;  // `saved` holds the settings found at open, restored at close
  termios saved{};
  uint64_t reopen_clocks = 0;  // a tty that vanished is looked for again at this time
  // tcp
  sockaddr_storage address{};
  socklen_t address_bytes = 0;
  bool connecting = false;    // a non-blocking connect is under way
  uint64_t retry_clocks = 0;  // 0: no retry; else connect again at this time while DTR is up
  bool dtr_seen = false;      // DTR as the socket wire last acted on it
  // pty
  bool other_side_open = false;
  // Reading ahead of poll(): the waits to let pass before the next try, and how many the last
  // try that found nothing set (doubled at each such try, up to kReadAheadMaxSkip).
  uint8_t read_ahead_skip = 0;
  uint8_t read_ahead_backoff = 0;
  // A kind with a filter: the bytes for the descriptor, past filter_out, with the filters' own.
  // A kind without filters writes port.sending as it is and leaves this empty.
  ByteQueue filtered_out;
  // The filters' state between calls; cleared when the far end goes or hangs up.
  uint32_t filter_in_state = 0;
  uint32_t filter_out_state = 0;
  // A kind that speaks telnet on its stream (rfc2217, the built-in modem's calls).
  TelnetState telnet;
  // The built-in modem: its settings, call and phone book (wire_modem.cpp).
  std::unique_ptr<ModemLine, ModemLineDeleter> modem;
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
// Whether bytes written now would go somewhere: to the descriptor, or to a kind that takes
// them itself (WireOps::sent). Else they are dropped, as on a dead line.
bool WireAcceptsBytes(const SerialPort& port);

// The nearest standard speed to 115200 / divisor, as a termios speed constant.
speed_t SpeedForDivisor(uint16_t divisor);
// The termios c_cflag bits for data bits, stop bits and parity of line control `lcr`.
tcflag_t CflagForLcr(uint8_t lcr);

// Shared by the kinds: the far end went away (EOF, reset, EIO, hang-up). Carrier drops once
// the bytes it sent before have been taken, bytes queued for it are dropped, and the kind's
// `lost` follows (a tty is looked for again later, a listener listens again).
void WireLost(SerialPort& port, uint64_t now_clocks);
// The call ended on our side: what was queued for the far end and the filters' state go.
void WireForgetCall(SerialPort& port);
// Sets the four status lines the far end presents, at once.
void SetFarLines(SerialPort& port, bool dcd, bool dsr, bool cts, bool ri);
// Closes `fd` if open and sets it to -1; EINTR is not retried (Linux closes it anyway).
void CloseDescriptor(int& fd);

// Shared by the kinds on TCP (wire_socket.cpp): a decimal port from 1 to 65535; "HOST:PORT"
// taken apart at its last colon (HOST may be "[v6]"; with `allow_bare_port` the text may be a
// port alone, leaving `host` empty); and a name and service resolved into the first address
// found (false with the resolver's reason in `reason`).
bool IsPortNumber(std::string_view text);
bool SplitHostPort(std::string_view text, bool allow_bare_port, std::string& host,
                   std::string& port);
bool Resolve(const std::string& name, const std::string& service, bool passive,
             sockaddr_storage& address, socklen_t& address_bytes, std::string& reason);
// A non-blocking connect on `fd` that has finished (the socket became writable): 0 when it
// went through, else the reason it failed.
int ConnectError(int fd);
// The rows of the kinds that connect out (tcp:, rfc2217:): no bytes while a connect is under
// way, and the socket waited on until it is writable meanwhile.
bool TcpCarriesBytes(const WireHost& host);
int TcpPollSet(const WireHost& host, pollfd* fds, int capacity);

}  // namespace pc
