// The rfc2217:HOST:PORT wire: a serial port on a serial server (ser2net, pyserial's RFC 2217
// server), reached over telnet with the COM-PORT-OPTION, we being the client. The UART's line
// format goes out as SET-BAUDRATE, SET-DATASIZE, SET-PARITY and SET-STOPSIZE, DTR and RTS (and
// break) as SET-CONTROL; the server's NOTIFY-MODEMSTATE sets carrier, DSR, CTS and RI. Bytes pass
// in binary mode.
//
// The connection is the cable to the server, not a call: it is made when the wire opens and kept
// whatever DTR does (DTR is the remote port's own line). A server that goes away drops every line;
// the wire connects again a second later, and again each second until the server is back. A
// server that refuses the COM-PORT-OPTION is taken as a plain cable: carrier, DSR and CTS on.
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <iterator>
#include <string_view>

#include "pc/wire.h"

namespace pc {
namespace {

constexpr uint64_t kReconnectClocks = kPitHz;  // a server gone or refusing is tried each second

// COM-PORT-OPTION commands, client to server; the server's answers and notifications are the
// same plus kServerBase.
constexpr uint8_t kSetBaudrate = 1;
constexpr uint8_t kSetDatasize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopsize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kNotifyModemstate = 7;
constexpr uint8_t kSetLinestateMask = 10;
constexpr uint8_t kSetModemstateMask = 11;
constexpr uint8_t kServerBase = 100;

constexpr uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3, kParityMark = 4,
                  kParitySpace = 5;
constexpr uint8_t kStopOne = 1, kStopTwo = 2, kStopOneAndHalf = 3;
constexpr uint8_t kControlNoFlowOut = 1, kControlBreakOn = 5, kControlBreakOff = 6,
                  kControlDtrOn = 8, kControlDtrOff = 9, kControlRtsOn = 11, kControlRtsOff = 12,
                  kControlNoFlowIn = 14;

// NOTIFY-MODEMSTATE bits.
constexpr uint8_t kModemCd = 0x80, kModemRi = 0x40, kModemDsr = 0x20, kModemCts = 0x10,
                  kModemTrailingRi = 0x04;

// The wire's own flags, kept in host.filter_in_state (cleared when the server goes).
constexpr uint32_t kSettingsSent = 1;  // the COM-PORT-OPTION is on and the port has been set
constexpr uint32_t kRiPulse = 2;       // RI was raised for a ring the server saw end: drop it
constexpr uint32_t kCable = 4;         // the server refused the option: the lines are a cable's
constexpr uint32_t kBreakSent = 8;     // break is on at the server

// The standard speeds; a divisor asks for the nearest, as a tty is set.
constexpr uint32_t kRates[] = {50,   75,   110,  134,  150,   200,   300,   600,   1200,
                               1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr uint32_t kUartClockRate = 115200;

uint32_t RateForDivisor(uint16_t divisor) {
  const uint64_t d = divisor == 0 ? 65536 : divisor;
  uint32_t best = kRates[0];
  uint64_t best_high = 0, best_low = 1;
  for (const uint32_t rate : kRates) {
    const uint64_t scaled = rate * d;
    const uint64_t high = scaled > kUartClockRate ? scaled : kUartClockRate;
    const uint64_t low = scaled > kUartClockRate ? kUartClockRate : scaled;
    if (best_high == 0 || high * best_low < best_high * low) {
      best = rate;
      best_high = high;
      best_low = low;
    }
  }
  return best;
}

TelnetWants Rfc2217Wants() {
  TelnetWants wants;
  for (const uint8_t option : {kTelnetBinary, kTelnetSga, kTelnetComPort}) {
    wants.accept_local.Add(option);
    wants.accept_remote.Add(option);
    wants.offer_local.Add(option);
  }
  wants.offer_remote.Add(kTelnetBinary);
  wants.offer_remote.Add(kTelnetSga);
  wants.kind_option = kTelnetComPort;
  return wants;
}

void Command(WireHost& host, const uint8_t* payload, size_t count) {
  TelnetSendSub(kTelnetComPort, payload, count, host.filtered_out);
}
void Command(WireHost& host, uint8_t code, uint8_t value) {
  const uint8_t payload[2] = {code, value};
  Command(host, payload, sizeof payload);
}

void SendFormat(WireHost& host, uint16_t divisor, uint8_t lcr) {
  const uint32_t rate = RateForDivisor(divisor);
  const uint8_t baud[5] = {kSetBaudrate, uint8_t(rate >> 24), uint8_t(rate >> 16),
                           uint8_t(rate >> 8), uint8_t(rate)};
  Command(host, baud, sizeof baud);
  const uint8_t data_bits = uint8_t(5 + (lcr & kLcrWordLength));
  Command(host, kSetDatasize, data_bits);
  uint8_t parity = kParityNone;
  if (lcr & kLcrParityEnable) {
    const bool even = (lcr & kLcrEvenParity) != 0;
    if (lcr & kLcrStickParity) {
      parity = even ? kParitySpace : kParityMark;
    } else {
      parity = even ? kParityEven : kParityOdd;
    }
  }
  Command(host, kSetParity, parity);
  uint8_t stop = kStopOne;
  if (lcr & kLcrTwoStopBits) stop = data_bits == 5 ? kStopOneAndHalf : kStopTwo;
  Command(host, kSetStopsize, stop);
  const bool brk = (lcr & kLcrBreak) != 0;
  if (brk != ((host.filter_in_state & kBreakSent) != 0)) {
    Command(host, kSetControl, brk ? kControlBreakOn : kControlBreakOff);
    host.filter_in_state ^= kBreakSent;
  }
}

void SendControl(WireHost& host, bool dtr, bool rts) {
  Command(host, kSetControl, dtr ? kControlDtrOn : kControlDtrOff);
  Command(host, kSetControl, rts ? kControlRtsOn : kControlRtsOff);
}

// The option is on: the whole port is set as the UART has it, the server's own flow control
// off (the program does its own with RTS and CTS), and every modem line change asked for.
void SendSettings(SerialPort& port) {
  WireHost& host = *port.host;
  host.filter_in_state |= kSettingsSent;
  Command(host, kSetControl, kControlNoFlowOut);
  Command(host, kSetControl, kControlNoFlowIn);
  SendFormat(host, port.applied_divisor, port.applied_lcr);
  SendControl(host, port.dtr, port.rts);
  Command(host, kSetLinestateMask, 0);
  Command(host, kSetModemstateMask, 0xFF);
}

bool Connected(const WireHost& host) {
  return host.fd >= 0 && !host.connecting;
}

// Whether a server that is not reading has left room for more commands. When it has not, a
// change is not queued; the whole port is set again once there is room (Rfc2217Tick).
bool RoomForCommands(const WireHost& host) {
  return host.filtered_out.size() < kWireSendBytes;
}

void ConnectLater(WireHost& host, uint64_t now_clocks) {
  CloseDescriptor(host.fd);
  host.connecting = false;
  host.retry_clocks = now_clocks + kReconnectClocks;
}

// Starts a non-blocking connect; its end is seen by poll (Rfc2217Polled).
void StartConnect(WireHost& host, uint64_t now_clocks) {
  host.retry_clocks = 0;
  host.fd = socket(host.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (host.fd < 0) {
    ConnectLater(host, now_clocks);
    return;
  }
  const int status =
      connect(host.fd, reinterpret_cast<const sockaddr*>(&host.address), host.address_bytes);
  if (status == 0 || errno == EINPROGRESS || errno == EINTR) {
    host.connecting = true;  // done at once or not: poll says so either way
  } else {
    ConnectLater(host, now_clocks);
  }
}

// The connection is up: telnet starts with our offers. The lines wait for the server's answer
// to the COM-PORT-OPTION, but for DSR and CTS, which a port shows until it is told otherwise.
void CameUp(SerialPort& port) {
  WireHost& host = *port.host;
  host.connecting = false;
  const int on = 1;
  (void)setsockopt(host.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  host.filtered_out.clear();
  host.filter_in_state = 0;
  host.filter_out_state = 0;
  TelnetStart(host.telnet, Rfc2217Wants(), host.filtered_out);
  SetFarLines(port, false, true, true, false);
}

bool ParseRfc2217(std::string_view text, std::string_view argument, WireChoice& choice,
                  std::string& error) {
  if (SplitHostPort(argument, false, choice.host, choice.port)) return true;
  error = std::string(text) +
          ": give HOST:PORT with a port from 1 to 65535, for example rfc2217:localhost:7000.";
  return false;
}

bool OpenRfc2217(WireHost& host, const WireChoice& choice, std::vector<std::string>&,
                 std::string& error) {
  std::string reason;
  if (!Resolve(choice.host, choice.port, false, host.address, host.address_bytes, reason)) {
    error = "cannot find the serial server " + choice.host + ": " + reason + ".";
    return false;
  }
  StartConnect(host, 0);
  return true;
}

void Rfc2217Lost(WireHost& host, uint64_t now_clocks) {
  ConnectLater(host, now_clocks);
}

// Whether a change can go to the server now; one that cannot waits for the whole port to be set.
bool Settable(WireHost& host) {
  if (!Connected(host) || !(host.filter_in_state & kSettingsSent)) return false;
  if (RoomForCommands(host)) return true;
  host.filter_in_state &= ~kSettingsSent;
  return false;
}

void Rfc2217ControlLines(SerialPort& port, uint64_t) {
  WireHost& host = *port.host;
  if (Settable(host)) SendControl(host, port.dtr, port.rts);
}

void Rfc2217LineFormat(SerialPort& port, uint16_t divisor, uint8_t lcr) {
  WireHost& host = *port.host;
  if (Settable(host)) SendFormat(host, divisor, lcr);
}

// One NOTIFY-MODEMSTATE a tick at most, so that a ring or a carrier blip the server reported in
// two notifications shows in MSR as two changes, not none.
void TakeModemState(SerialPort& port) {
  WireHost& host = *port.host;
  if (host.filter_in_state & kRiPulse) {
    host.filter_in_state &= ~kRiPulse;
    SetFarLines(port, port.dcd, port.dsr, port.cts, false);
    return;
  }
  TelnetKindSub sub;
  while (TelnetTakeKindSub(host.telnet, sub)) {
    if (sub.count < 2 || sub.bytes[0] != kServerBase + kNotifyModemstate) continue;
    const uint8_t state = sub.bytes[1];
    bool ri = (state & kModemRi) != 0;
    if (!ri && !port.ri && (state & kModemTrailingRi)) {  // a whole ring between two looks
      ri = true;
      host.filter_in_state |= kRiPulse;
    }
    SetFarLines(port, (state & kModemCd) != 0, (state & kModemDsr) != 0, (state & kModemCts) != 0,
                ri);
    return;
  }
}

void Rfc2217Tick(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  if (host.fd < 0) {
    if (host.retry_clocks != 0 && now_clocks >= host.retry_clocks) StartConnect(host, now_clocks);
    return;
  }
  if (host.connecting) return;
  const TelnetState& telnet = host.telnet;
  const auto option = TelnetQ(telnet.local[kTelnetComPort] & kTelnetQStateMask);
  if (option == TelnetQ::kYes && !(host.filter_in_state & kSettingsSent) && RoomForCommands(host)) {
    SendSettings(port);
  }
  if (option == TelnetQ::kNo && !(host.filter_in_state & (kCable | kSettingsSent))) {
    host.filter_in_state |= kCable;
    SetFarLines(port, true, true, true, false);
  }
  TakeModemState(port);
}

bool Rfc2217Polled(SerialPort& port, const pollfd& entry, uint64_t now_clocks) {
  WireHost& host = *port.host;
  if (!host.connecting || entry.fd != host.fd) return false;
  if (ConnectError(host.fd) == 0) {
    CameUp(port);
  } else {
    ConnectLater(host, now_clocks);
  }
  return true;
}

}  // namespace

constexpr WireOps kRfc2217Wire = {
    .name = "rfc2217",
    .parse = ParseRfc2217,
    .open = OpenRfc2217,
    .lost = Rfc2217Lost,
    .control_lines = Rfc2217ControlLines,
    .line_format = Rfc2217LineFormat,
    .tick = Rfc2217Tick,
    .carries_bytes = TcpCarriesBytes,
    .poll_set = TcpPollSet,
    .polled = Rfc2217Polled,
    .filter_in = TelnetFilterIn,
    .filter_out = TelnetFilterOut,
    .socket = true,
};

}  // namespace pc
