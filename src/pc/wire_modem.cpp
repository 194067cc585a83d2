// The built-in Hayes modem: --comN modem, and --comN modem:listen=[HOST:]PORT, which also takes
// incoming calls. At the UART it is a modem in command mode (AT lines, echo, results) or in data
// mode on a call, and the telephone network is TCP: a dialed number is looked up in the phone
// book (or dialed as a host name) and connected without stopping the machine, and a TCP caller
// at the listener rings. Calls speak telnet unless their book entry says raw; an answered caller
// gets telnet when it starts negotiating. Only the UART's bytes reach the command interpreter:
// nothing the far end sends can dial, answer or change a setting.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "pc/modem_commands.h"
#include "pc/phone_book.h"
#include "pc/telnet.h"
#include "pc/wire.h"

namespace pc {
namespace {

constexpr uint64_t kRingPeriodClocks = 6 * kPitHz;        // a RING every 6 s
constexpr uint64_t kRingOnClocks = 2 * kPitHz;            // RI is on for the first 2 s of it
constexpr uint64_t kLostHoldClocks = 2 * kClocksPerTick;  // as the other wires hold their lines
constexpr uint64_t kCallerDecideClocks = kPitHz;          // a caller silent this long is raw
constexpr uint64_t kLookupCloseMicroseconds = 5000000;    // waited at close for a lookup under way
constexpr int kListenBacklog = 4;
constexpr size_t kCallerFirstBytes = 8;
constexpr char kBusyText[] =
    "The line is busy: this modem is on another call. Try again later.\r\n";

// A name being looked up without stopping the machine (glibc's getaddrinfo_a), polled at the
// tick. The strings and hints stay where the request points until the lookup has ended.
struct Lookup {
  std::string name;
  std::string service;
  addrinfo hints{};
  gaicb request{};
};

bool LookupDone(Lookup& lookup) {
  return gai_error(&lookup.request) != EAI_INPROGRESS;
}

void FreeLookupResult(Lookup& lookup) {
  if (lookup.request.ar_result != nullptr) freeaddrinfo(lookup.request.ar_result);
  lookup.request.ar_result = nullptr;
}

enum class Phase : uint8_t {
  kIdle,        // no call: command mode
  kLookingUp,   // dialing: the host's name is being looked up
  kConnecting,  // dialing: a TCP connect is under way on host.fd
  kRinging,     // a caller waits at the listener (ring_fd)
  kOnLine,      // a call in data mode: host.fd carries the bytes
  kHeld,        // a call in command mode (after +++, or a dial ending in ';')
};

struct Address {
  sockaddr_storage address{};
  socklen_t bytes = 0;
};

}  // namespace

struct ModemLine {
  // The port this modem is on, noted at every call that names it: `lost` names only the host.
  SerialPort* port = nullptr;
  ModemSettings settings;
  ModemSettings stored;  // what Z goes back to (&W writes it)
  CommandLineState command;
  PhoneBook book;
  std::string book_path;
  timespec book_time{};
  off_t book_bytes = -1;

  Phase phase = Phase::kIdle;
  uint32_t speed_bps = 2400;  // the UART's speed, reported by CONNECT
  bool listening = false;

  // Dialing.
  DialTarget target;
  bool dial_stays = false;
  uint64_t dial_deadline_clocks = 0;
  std::unique_ptr<Lookup> lookup;
  std::vector<std::unique_ptr<Lookup>> abandoned;  // lookups that could not be cancelled
  std::vector<Address> addresses;
  size_t next_address = 0;
  bool refused = false;

  // Ringing.
  int ring_fd = -1;
  uint64_t next_ring_clocks = 0;
  uint64_t ri_off_clocks = 0;
  bool ri = false;

  // The call.
  bool telnet = false;
  bool caller_undecided = false;  // answered: telnet or raw not yet known
  uint64_t caller_decide_clocks = 0;
  uint8_t caller_first[kCallerFirstBytes] = {};
  size_t caller_first_count = 0;
  // The far end went: carrier drops (and NO CARRIER comes) once its last bytes are taken.
  bool carrier_lost = false;
  uint64_t carrier_lost_clocks = 0;

  // The escape: the time as `sent` last gave it, the last data byte's, and the pluses in a row.
  uint64_t now_clocks = 0;
  uint64_t last_byte_clocks = 0;
  uint64_t plus_clocks = 0;
  uint8_t pluses = 0;

  bool dtr_seen = false;
};

void ModemLineDeleter::operator()(ModemLine* line) const {
  if (line == nullptr) return;
  // A lookup under way writes into its record until it ends: cancelled, or waited for a while;
  // one that still runs after that is left to finish on its own (its record is not freed).
  std::vector<std::unique_ptr<Lookup>> lookups = std::move(line->abandoned);
  if (line->lookup) lookups.push_back(std::move(line->lookup));
  uint64_t waited_us = 0;
  for (std::unique_ptr<Lookup>& lookup : lookups) {
    (void)gai_cancel(&lookup->request);
    while (!LookupDone(*lookup) && waited_us < kLookupCloseMicroseconds) {
      const gaicb* list[1] = {&lookup->request};
      const timespec slice{0, 100000000};
      (void)gai_suspend(list, 1, &slice);
      waited_us += 100000;
    }
    if (!LookupDone(*lookup)) {
      (void)lookup.release();
      continue;
    }
    FreeLookupResult(*lookup);
  }
  delete line;
}

namespace {

ModemLine& Line(const WireHost& host) {
  return *host.modem;
}

uint64_t GuardClocks(const ModemSettings& s) {
  return uint64_t{s.s[modem_register::kGuardTime]} * kPitHz / 50;
}

bool InCall(const ModemLine& line) {
  return line.phase == Phase::kOnLine || line.phase == Phase::kHeld;
}

// DCD as &C says (and held up while a lost call's last bytes come in), DSR and CTS on while the
// wire is open, RI during a ring.
void UpdateLines(SerialPort& port) {
  const ModemLine& line = Line(*port.host);
  const bool carrier = line.settings.dcd_mode == 0 || InCall(line) || line.carrier_lost;
  SetFarLines(port, carrier, true, true, line.ri);
}

void Say(SerialPort& port, const std::string& text) {
  port.received.Append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void Result(SerialPort& port, ModemResult result) {
  std::string text;
  AppendResult(Line(*port.host).settings, result, Line(*port.host).speed_bps, text);
  Say(port, text);
}

void SendBusyText(int fd) {
  (void)send(fd, kBusyText, sizeof kBusyText - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// A lookup no longer wanted: cancelled, or kept until it ends.
void AbandonLookup(ModemLine& line) {
  if (!line.lookup) return;
  const int status = gai_cancel(&line.lookup->request);
  if (status == EAI_NOTCANCELED || !LookupDone(*line.lookup)) {
    line.abandoned.push_back(std::move(line.lookup));
  } else {
    FreeLookupResult(*line.lookup);
  }
  line.lookup.reset();
}

void ReapLookups(ModemLine& line) {
  auto& list = line.abandoned;
  for (size_t i = 0; i < list.size();) {
    if (LookupDone(*list[i])) {
      FreeLookupResult(*list[i]);
      list.erase(list.begin() + std::ptrdiff_t(i));
    } else {
      ++i;
    }
  }
}

// Ends what is under way on the line (a dial, a call), leaving a ringing caller ringing. What
// was queued for the far end goes; the UART's bytes still to come in command mode stay, unless
// the call was on line (they were for the far end).
void EndCall(SerialPort& port) {
  WireHost& host = *port.host;
  ModemLine& line = Line(host);
  AbandonLookup(line);
  line.addresses.clear();
  if (line.phase == Phase::kOnLine) port.sending.clear();
  if (line.phase != Phase::kRinging) {
    CloseDescriptor(host.fd);
    line.phase = Phase::kIdle;
  }
  host.filtered_out.clear();
  host.filter_in_state = 0;
  host.filter_out_state = 0;
  line.telnet = false;
  line.caller_undecided = false;
  line.pluses = 0;
  UpdateLines(port);
}

void StopRinging(SerialPort& port) {
  ModemLine& line = Line(*port.host);
  CloseDescriptor(line.ring_fd);
  line.ri = false;
  line.settings.s[modem_register::kRingCount] = 0;
  if (line.phase == Phase::kRinging) line.phase = Phase::kIdle;
  UpdateLines(port);
}

// A call is up: data mode (or command mode for a dial that ended in ';').
void GoOnLine(SerialPort& port, uint64_t now_clocks, bool stay_in_command_mode) {
  ModemLine& line = Line(*port.host);
  const int on = 1;
  (void)setsockopt(port.host->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  line.phase = stay_in_command_mode ? Phase::kHeld : Phase::kOnLine;
  line.last_byte_clocks = now_clocks;
  line.pluses = 0;
  UpdateLines(port);
  Result(port, stay_in_command_mode ? ModemResult::kOk : ModemResult::kConnect);
}

// The far end has gone: the call ends, and carrier drops once what it sent has been taken.
void FarEndGone(SerialPort& port, uint64_t now_clocks) {
  ModemLine& line = Line(*port.host);
  CloseDescriptor(port.host->fd);
  line.phase = Phase::kIdle;
  line.telnet = false;
  line.caller_undecided = false;
  line.carrier_lost = true;
  line.carrier_lost_clocks = now_clocks;
  UpdateLines(port);
}

// Tries the next address of the dialed host; when none is left the dial ends as BUSY (some
// address refused the call) or NO CARRIER.
void ConnectNext(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  ModemLine& line = Line(host);
  CloseDescriptor(host.fd);
  while (line.next_address < line.addresses.size()) {
    const Address& a = line.addresses[line.next_address++];
    host.fd = socket(a.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (host.fd < 0) continue;
    if (connect(host.fd, reinterpret_cast<const sockaddr*>(&a.address), a.bytes) == 0 ||
        errno == EINPROGRESS || errno == EINTR) {
      line.phase = Phase::kConnecting;
      return;  // TcpPolled-like completion in ModemPolled
    }
    if (errno == ECONNREFUSED) line.refused = true;
    CloseDescriptor(host.fd);
  }
  const bool refused = line.refused;
  EndCall(port);
  Result(port, refused ? ModemResult::kBusy : ModemResult::kNoCarrier);
  (void)now_clocks;
}

void TakeAddresses(ModemLine& line, const addrinfo* found) {
  line.addresses.clear();
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
    address.bytes = a->ai_addrlen;
    line.addresses.push_back(address);
  }
  line.next_address = 0;
  line.refused = false;
}

// The book again when the file has changed since it was read.
void RefreshBook(ModemLine& line) {
  struct stat info {};
  const bool there = stat(line.book_path.c_str(), &info) == 0;
  const off_t bytes = there ? info.st_size : -1;
  if (there && bytes == line.book_bytes && info.st_mtim.tv_sec == line.book_time.tv_sec &&
      info.st_mtim.tv_nsec == line.book_time.tv_nsec) {
    return;
  }
  if (!there && line.book_bytes < 0) return;
  std::vector<std::string> problems;  // told at start; a book edited since is taken as it reads
  LoadPhoneBook(line.book_path, line.book, problems);
  line.book_bytes = bytes;
  line.book_time = there ? info.st_mtim : timespec{};
}

void Dial(SerialPort& port, const ModemOutcome& outcome, uint64_t now_clocks) {
  WireHost& host = *port.host;
  ModemLine& line = Line(host);
  if (line.phase == Phase::kHeld) {
    // ATD without a number goes back on line with the call held (a voice-to-data switch).
    if (outcome.dial.find_first_not_of(" TtPp") == std::string::npos) {
      line.phase = Phase::kOnLine;
      line.last_byte_clocks = now_clocks;
      Result(port, ModemResult::kConnect);
    } else {
      Result(port, ModemResult::kError);
    }
    return;
  }
  if (line.phase == Phase::kRinging) {  // dialing out turns the caller away
    SendBusyText(line.ring_fd);
    StopRinging(port);
  }
  RefreshBook(line);
  if (!FindDialTarget(line.book, outcome.dial, line.target)) {
    Result(port, ModemResult::kNoCarrier);
    return;
  }
  line.dial_stays = outcome.dial_stays;
  line.telnet = !line.target.raw;
  line.dial_deadline_clocks =
      now_clocks + uint64_t{line.settings.s[modem_register::kCarrierWait]} * kPitHz;
  // A numeric address needs no lookup; a name is looked up in the background.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(line.target.host.c_str(), line.target.port.c_str(), &hints, &found) == 0) {
    TakeAddresses(line, found);
    freeaddrinfo(found);
    ConnectNext(port, now_clocks);
    return;
  }
  auto lookup = std::make_unique<Lookup>();
  lookup->name = line.target.host;
  lookup->service = line.target.port;
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->hints.ai_flags = AI_NUMERICSERV;
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_service = lookup->service.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[1] = {&lookup->request};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    Result(port, ModemResult::kNoCarrier);
    return;
  }
  line.lookup = std::move(lookup);
  line.phase = Phase::kLookingUp;
}

// Telnet or raw for an answered caller, from what it has sent.
void DecideCaller(SerialPort& port, TelnetCaller kind) {
  WireHost& host = *port.host;
  ModemLine& line = Line(host);
  line.caller_undecided = false;
  line.telnet = kind == TelnetCaller::kTelnet;
  if (line.telnet) {
    TelnetStart(host.telnet, TelnetAnswererWants(), host.filtered_out);
    TelnetReceive(host.telnet, line.caller_first, line.caller_first_count, port.received,
                  host.filtered_out);
  } else {
    port.received.Append(line.caller_first, line.caller_first_count);
  }
  line.caller_first_count = 0;
}

void Answer(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  ModemLine& line = Line(host);
  if (line.phase != Phase::kRinging) {
    Result(port, ModemResult::kNoCarrier);
    return;
  }
  host.fd = line.ring_fd;
  line.ring_fd = -1;
  line.ri = false;
  line.settings.s[modem_register::kRingCount] = 0;
  line.telnet = false;
  line.caller_first_count = 0;
  // What the caller has sent while it rang tells telnet from raw; nothing yet, its first bytes.
  uint8_t first[kCallerFirstBytes];
  const ssize_t got = recv(host.fd, first, sizeof first, MSG_PEEK | MSG_DONTWAIT);
  const TelnetCaller kind =
      got > 0 ? TelnetClassifyCaller(first, size_t(got)) : TelnetCaller::kUndecided;
  line.caller_undecided = kind == TelnetCaller::kUndecided;
  line.caller_decide_clocks = now_clocks + kCallerDecideClocks;
  if (!line.caller_undecided) DecideCaller(port, kind);
  GoOnLine(port, now_clocks, false);
}

// A command line carried out.
void Carry(SerialPort& port, const ModemOutcome& outcome, uint64_t now_clocks) {
  WireHost& host = *port.host;
  ModemLine& line = Line(host);
  if (outcome.error) {
    Result(port, ModemResult::kError);
    return;
  }
  Say(port, outcome.info);
  UpdateLines(port);  // &C may have changed
  switch (outcome.action) {
    case ModemAction::kNone:
      Result(port, ModemResult::kOk);
      return;
    case ModemAction::kDial:
      Dial(port, outcome, now_clocks);
      return;
    case ModemAction::kAnswer:
      Answer(port, now_clocks);
      return;
    case ModemAction::kHangUp:
    case ModemAction::kReset:
      EndCall(port);
      Result(port, ModemResult::kOk);
      return;
    case ModemAction::kOnLine:
      if (line.phase != Phase::kHeld || host.fd < 0) {
        Result(port, ModemResult::kNoCarrier);
        return;
      }
      line.phase = Phase::kOnLine;
      line.last_byte_clocks = now_clocks;
      line.pluses = 0;
      Result(port, ModemResult::kConnect);
      return;
  }
}

// Command mode: the UART's bytes into the interpreter, a line at a time. Stops at a line that
// puts the modem on line (the bytes after it are data), and while the receive side is full (the
// echo would have nowhere to go: the transmitter waits).
void TakeCommandBytes(SerialPort& port, uint64_t now_clocks) {
  ModemLine& line = Line(*port.host);
  size_t taken = 0;
  while (taken < port.sending.size() && port.received.size() < kWireReceiveBytes) {
    const uint8_t byte = port.sending.data()[taken++];
    std::string echo;
    const LineEvent event = TakeCommandByte(line.command, line.settings, byte, echo);
    Say(port, echo);
    if (event == LineEvent::kNone) continue;
    if (event == LineEvent::kLine && line.command.too_long) {
      Result(port, ModemResult::kError);
      continue;
    }
    const std::string text = event == LineEvent::kLine ? line.command.line : line.command.last;
    Carry(port, RunCommandLine(text, line.settings, line.stored), now_clocks);
    if (line.phase != Phase::kIdle && line.phase != Phase::kHeld && line.phase != Phase::kRinging) {
      break;
    }
  }
  port.sending.Drop(taken);
}

// The UART's bytes: the interpreter's in command mode; a dial under way is ended by any of
// them; on line only the time is taken (the escape is watched in ModemFilterOut).
void ModemSent(SerialPort& port, uint64_t now_clocks) {
  ModemLine& line = Line(*port.host);
  line.port = &port;
  line.now_clocks = now_clocks;
  switch (line.phase) {
    case Phase::kOnLine:
      return;
    case Phase::kLookingUp:
    case Phase::kConnecting:
      port.sending.clear();
      EndCall(port);
      Result(port, ModemResult::kNoCarrier);
      return;
    default:
      TakeCommandBytes(port, now_clocks);
      return;
  }
}

void ModemTick(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  ModemLine& line = Line(host);
  line.port = &port;
  ReapLookups(line);
  if (line.phase == Phase::kLookingUp && line.lookup && LookupDone(*line.lookup)) {
    const int status = gai_error(&line.lookup->request);
    if (status == 0) {
      TakeAddresses(line, line.lookup->request.ar_result);
      FreeLookupResult(*line.lookup);
      line.lookup.reset();
      ConnectNext(port, now_clocks);
    } else {
      EndCall(port);
      Result(port, ModemResult::kNoCarrier);  // the name does not resolve
    }
  }
  if ((line.phase == Phase::kLookingUp || line.phase == Phase::kConnecting) &&
      now_clocks >= line.dial_deadline_clocks) {
    EndCall(port);
    Result(port, ModemResult::kNoAnswer);
  }
  if (line.phase == Phase::kRinging) {
    if (now_clocks >= line.next_ring_clocks) {
      line.next_ring_clocks = now_clocks + kRingPeriodClocks;
      line.ri_off_clocks = now_clocks + kRingOnClocks;
      line.ri = true;
      uint8_t& rings = line.settings.s[modem_register::kRingCount];
      if (rings < 255) ++rings;
      Result(port, ModemResult::kRing);
      const uint8_t answer_after = line.settings.s[modem_register::kAutoAnswerRings];
      const bool dtr_allows = port.dtr || line.settings.dtr_mode == 0;
      if (answer_after != 0 && rings >= answer_after && dtr_allows) Answer(port, now_clocks);
    } else if (line.ri && now_clocks >= line.ri_off_clocks) {
      line.ri = false;
    }
    UpdateLines(port);
  }
  if (line.phase == Phase::kOnLine && line.pluses == 3 && port.sending.empty() &&
      now_clocks - line.plus_clocks >= GuardClocks(line.settings)) {
    line.phase = Phase::kHeld;
    line.pluses = 0;
    Result(port, ModemResult::kOk);
  }
  if (line.phase == Phase::kOnLine && line.caller_undecided &&
      now_clocks >= line.caller_decide_clocks) {
    DecideCaller(port, TelnetCaller::kRaw);
  }
  if (line.carrier_lost &&
      (port.received.empty() || now_clocks - line.carrier_lost_clocks >= kLostHoldClocks)) {
    line.carrier_lost = false;
    UpdateLines(port);
    Result(port, ModemResult::kNoCarrier);
  }
}

// The far end went while on line (WireLost has dropped every line and the bytes queued for it).
void ModemLost(WireHost& host, uint64_t now_clocks) {
  ModemLine& line = Line(host);
  if (line.port == nullptr) return;
  FarEndGone(*line.port, now_clocks);
}

void ModemControlLines(SerialPort& port, uint64_t now_clocks) {
  ModemLine& line = Line(*port.host);
  const bool first = line.port == nullptr;
  line.port = &port;
  if (first) UpdateLines(port);
  if (port.dtr == line.dtr_seen) return;
  line.dtr_seen = port.dtr;
  if (port.dtr || line.settings.dtr_mode == 0) return;
  // DTR dropped: &D1 leaves a call in command mode, &D2 hangs up, &D3 also resets.
  if (line.settings.dtr_mode == 1) {
    if (line.phase == Phase::kOnLine) {
      line.phase = Phase::kHeld;
      Result(port, ModemResult::kOk);
    }
    return;
  }
  const bool had_call =
      InCall(line) || line.phase == Phase::kLookingUp || line.phase == Phase::kConnecting;
  EndCall(port);
  if (line.settings.dtr_mode == 3) {
    line.settings = line.stored;
    UpdateLines(port);
  }
  if (had_call) Result(port, ModemResult::kNoCarrier);
  (void)now_clocks;
}

// The speed CONNECT names: the standard one nearest to the UART's.
void ModemLineFormat(SerialPort& port, uint16_t divisor, uint8_t) {
  constexpr uint32_t kSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  const uint64_t d = divisor == 0 ? 65536 : divisor;
  uint32_t best = kSpeeds[0];
  uint64_t best_error = ~uint64_t{0};
  for (const uint32_t speed : kSpeeds) {
    const uint64_t scaled = speed * d;
    const uint64_t error = scaled > 115200 ? scaled - 115200 : 115200 - scaled;
    if (error * kSpeeds[0] / speed < best_error) {  // relative to the speed
      best_error = error * kSpeeds[0] / speed;
      best = speed;
    }
  }
  Line(*port.host).speed_bps = best;
}

bool ModemCarriesBytes(const WireHost& host) {
  return Line(host).phase == Phase::kOnLine && host.fd >= 0;
}

int ModemPollSet(const WireHost& host, pollfd* fds, int capacity) {
  const ModemLine& line = Line(host);
  int count = 0;
  if (host.listen_fd >= 0 && count < capacity) fds[count++] = pollfd{host.listen_fd, POLLIN, 0};
  if (line.ring_fd >= 0 && count < capacity) fds[count++] = pollfd{line.ring_fd, POLLRDHUP, 0};
  if (line.phase == Phase::kConnecting && host.fd >= 0 && count < capacity) {
    fds[count++] = pollfd{host.fd, POLLOUT, 0};
  }
  // A call held in command mode: only the far end leaving is watched; its bytes wait.
  if (line.phase == Phase::kHeld && host.fd >= 0 && count < capacity) {
    fds[count++] = pollfd{host.fd, POLLRDHUP, 0};
  }
  return count;
}

void TakeCaller(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  ModemLine& line = Line(host);
  int fd = -1;
  do {
    fd = accept4(host.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  if (line.phase != Phase::kIdle || line.ring_fd >= 0) {  // one call at a time
    SendBusyText(fd);
    close(fd);
    return;
  }
  line.ring_fd = fd;
  line.phase = Phase::kRinging;
  line.settings.s[modem_register::kRingCount] = 0;
  line.next_ring_clocks = now_clocks;  // the first ring at the next tick
}

bool ModemPolled(SerialPort& port, const pollfd& entry, uint64_t now_clocks) {
  WireHost& host = *port.host;
  ModemLine& line = Line(host);
  line.port = &port;
  if (host.listen_fd >= 0 && entry.fd == host.listen_fd) {
    TakeCaller(port, now_clocks);
    return true;
  }
  if (line.ring_fd >= 0 && entry.fd == line.ring_fd) {
    if (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) StopRinging(port);
    return true;
  }
  if (host.fd < 0 || entry.fd != host.fd) return false;
  if (line.phase == Phase::kConnecting) {
    const int failure = ConnectError(host.fd);
    if (failure == 0) {
      if (line.telnet) TelnetStart(host.telnet, TelnetCallerWants(), host.filtered_out);
      GoOnLine(port, now_clocks, line.dial_stays);
    } else {
      if (failure == ECONNREFUSED) line.refused = true;
      ConnectNext(port, now_clocks);
    }
    return true;
  }
  if (line.phase == Phase::kHeld) {
    if (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) FarEndGone(port, now_clocks);
    return true;
  }
  return false;  // on line: the generic code reads and writes it
}

// Bytes from the far end: telnet's data, the raw bytes, or (an answered caller not yet known)
// held until its first bytes tell which.
void ModemFilterIn(WireHost& host, const uint8_t* bytes, size_t count, ByteQueue& onward,
                   ByteQueue& back) {
  ModemLine& line = Line(host);
  if (line.caller_undecided && line.port != nullptr) {
    const size_t keep = std::min(count, kCallerFirstBytes - line.caller_first_count);
    std::memcpy(line.caller_first + line.caller_first_count, bytes, keep);
    line.caller_first_count += keep;
    bytes += keep;
    count -= keep;
    const TelnetCaller kind = TelnetClassifyCaller(line.caller_first, line.caller_first_count);
    if (kind == TelnetCaller::kUndecided && line.caller_first_count < kCallerFirstBytes) return;
    DecideCaller(*line.port, kind == TelnetCaller::kTelnet ? kind : TelnetCaller::kRaw);
  }
  if (line.telnet) {
    TelnetReceive(host.telnet, bytes, count, onward, back);
  } else {
    onward.Append(bytes, count);
  }
}

// Bytes the UART sent on line: watched for the escape (S2 three times, with the guard time of
// S12 before, between and after), then telnet's or raw. The pluses go to the far end as well.
void ModemFilterOut(WireHost& host, const uint8_t* bytes, size_t count, ByteQueue& onward,
                    ByteQueue&) {
  ModemLine& line = Line(host);
  const uint64_t now = line.now_clocks;
  const uint64_t guard = GuardClocks(line.settings);
  const uint8_t escape = line.settings.s[modem_register::kEscapeChar];
  for (size_t i = 0; i < count; ++i) {
    const bool plus = escape <= 127 && bytes[i] == escape && line.pluses < 3;
    const bool in_time = line.pluses == 0 ? now - line.last_byte_clocks >= guard
                                          : guard == 0 || now - line.plus_clocks < guard;
    if (plus && in_time) {
      ++line.pluses;
      line.plus_clocks = now;
    } else {
      line.pluses = 0;
    }
    line.last_byte_clocks = now;
  }
  if (line.telnet) {
    TelnetSend(host.telnet, bytes, count, onward);
  } else {
    onward.Append(bytes, count);
  }
}

bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool ParseModem(std::string_view text, std::string_view, WireChoice& choice, std::string& error) {
  constexpr std::string_view kListen = "modem:listen=";
  if (text == "modem") return true;
  if (text.starts_with(kListen)) {
    const std::string_view where = text.substr(kListen.size());
    if (IsPort(where)) {
      choice.port = std::string(where);
      return true;
    }
    if (where.find(':') != std::string_view::npos && where.back() != ']' &&
        ParseHostPort(where, choice.host, choice.port)) {
      return true;
    }
  }
  error = std::string(text) +
          ": give modem, or modem:listen=[HOST:]PORT with a port from 1 to 65535, for example "
          "modem:listen=2323.";
  return false;
}

bool OpenModem(WireHost& host, const WireChoice& choice, std::vector<std::string>& notes,
               std::string& error) {
  host.modem.reset(new ModemLine);
  ModemLine& line = *host.modem;
  line.book_path =
      (choice.start_dir.empty() ? std::string(".") : choice.start_dir) + "/" + kPhoneBookName;
  std::vector<std::string> problems;
  LoadPhoneBook(line.book_path, line.book, problems);
  struct stat info {};
  if (stat(line.book_path.c_str(), &info) == 0) {
    line.book_bytes = info.st_size;
    line.book_time = info.st_mtim;
  }
  for (const std::string& problem : problems) notes.push_back(host.label + " modem: " + problem);
  if (choice.port.empty()) return true;

  const std::string name = choice.host.empty() ? "127.0.0.1" : choice.host;
  const std::string where = name + ":" + choice.port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(name.c_str(), choice.port.c_str(), &hints, &found);
  if (status != 0 || found == nullptr) {
    error = "the modem cannot listen on " + where + ": " +
            (status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status)) + ".";
    return false;
  }
  host.listen_fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  const bool listening =
      host.listen_fd >= 0 &&
      setsockopt(host.listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
      bind(host.listen_fd, found->ai_addr, found->ai_addrlen) == 0 &&
      listen(host.listen_fd, kListenBacklog) == 0;
  freeaddrinfo(found);
  if (!listening) {
    error = "the modem cannot listen on " + where + ": " + std::strerror(errno) + ".";
    CloseDescriptor(host.listen_fd);
    return false;
  }
  line.listening = true;
  return true;
}

void ModemClose(WireHost& host) {
  if (host.modem) CloseDescriptor(host.modem->ring_fd);
}

}  // namespace

constexpr WireOps kModemWire = {
    .name = "modem",
    .parse = ParseModem,
    .open = OpenModem,
    .close = ModemClose,
    .lost = ModemLost,
    .control_lines = ModemControlLines,
    .line_format = ModemLineFormat,
    .tick = ModemTick,
    .carries_bytes = ModemCarriesBytes,
    .poll_set = ModemPollSet,
    .polled = ModemPolled,
    .sent = ModemSent,
    .filter_in = ModemFilterIn,
    .filter_out = ModemFilterOut,
    .socket = true,
};

}  // namespace pc
