// The tty wire: a serial device (or any tty) opened raw and exclusive, its speed and format
// following the UART's divisor and line control, DTR/RTS out and DCD/DSR/CTS/RI in through the
// modem-control ioctls. The settings found at open are put back at close.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "pc/wire.h"

namespace pc {
namespace {

struct StandardSpeed {
  uint32_t rate;
  speed_t speed;
};

constexpr StandardSpeed kSpeeds[] = {
    {50, B50},       {75, B75},        {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},      {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},    {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}};

constexpr tcflag_t kCharacterSizes[4] = {CS5, CS6, CS7, CS8};

constexpr uint32_t kUartClockRate = 115200;  // 1.8432 MHz / 16: the rate of divisor 1

std::string OpenFailure(const std::string& path, int error_number) {
  std::string sentence = "cannot open " + path + ": " + std::strerror(error_number);
  if (error_number == EACCES) sentence += " (add yourself to the dialout group)";
  return sentence + ".";
}

// Opens, locks and sets the device raw. Returns the descriptor, or -1 with a sentence.
int OpenDevice(WireHost& host, std::string& error) {
  int fd = -1;
  do {
    fd = open(host.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno == EBUSY ? "cannot open " + host.path + ": another program is using it."
                           : OpenFailure(host.path, errno);
    return -1;
  }
  if (!isatty(fd)) {
    close(fd);
    error = "cannot use " + host.path + " as a serial port: it is not a tty.";
    return -1;
  }
  // Two locks, as serial programs take them: flock keeps out those who ask (and works for
  // root too); TIOCEXCL makes the kernel refuse further opens by anyone else.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    error = "cannot open " + host.path + ": another program is using it.";
    return -1;
  }
  (void)ioctl(fd, TIOCEXCL);
  host.saved_valid = tcgetattr(fd, &host.saved) == 0;
  termios raw = host.saved;
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;  // CLOCAL: opening and reading never wait for carrier
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  (void)tcsetattr(fd, TCSANOW, &raw);
  int status = 0;
  host.modem_lines = ioctl(fd, TIOCMGET, &status) == 0;
  return fd;
}

void ReadModemLines(SerialPort& port, uint64_t now_clocks) {
  int status = 0;
  if (ioctl(port.host->fd, TIOCMGET, &status) != 0) {
    WireLost(port, now_clocks);
    return;
  }
  SetFarLines(port, (status & TIOCM_CAR) != 0, (status & TIOCM_DSR) != 0, (status & TIOCM_CTS) != 0,
              (status & TIOCM_RNG) != 0);
}

}  // namespace

speed_t SpeedForDivisor(uint16_t divisor) {
  // Divisor 0 divides by 65536 on the chip. The nearest speed is the one whose ratio to the
  // asked rate (115200 / divisor) is closest to 1, compared without division.
  const uint64_t d = divisor == 0 ? 65536 : divisor;
  size_t best = 0;
  uint64_t best_high = 0, best_low = 1;
  for (size_t i = 0; i < std::size(kSpeeds); ++i) {
    const uint64_t scaled = kSpeeds[i].rate * d;  // compared against kUartClockRate
    const uint64_t high = std::max<uint64_t>(scaled, kUartClockRate);
    const uint64_t low = std::min<uint64_t>(scaled, kUartClockRate);
    if (i == 0 || high * best_low < best_high * low) {
      best = i;
      best_high = high;
      best_low = low;
    }
  }
  return kSpeeds[best].speed;
}

tcflag_t CflagForLcr(uint8_t lcr) {
  tcflag_t flags = kCharacterSizes[lcr & kLcrWordLength];
  if (lcr & kLcrTwoStopBits) flags |= CSTOPB;
  if (lcr & kLcrParityEnable) {
    flags |= PARENB;
    if (!(lcr & kLcrEvenParity)) flags |= PARODD;  // with stick parity: mark
    if (lcr & kLcrStickParity) flags |= CMSPAR;
  }
  return flags;
}

namespace {

bool ParseTty(std::string_view text, std::string_view, WireChoice& choice, std::string&) {
  choice.path = std::string(text);
  return true;
}

bool OpenTty(WireHost& host, const WireChoice& choice, std::vector<std::string>& notes,
             std::string& error) {
  host.path = choice.path;
  host.fd = OpenDevice(host, error);
  if (host.fd < 0) return false;
  if (!host.modem_lines) {
    notes.push_back(host.label + " (" + host.path +
                    ") has no modem lines; carrier is taken as present.");
  }
  return true;
}

void CloseTty(WireHost& host) {
  if (host.fd < 0) return;
  (void)ioctl(host.fd, TIOCNXCL);
  if (host.saved_valid) (void)tcsetattr(host.fd, TCSANOW, &host.saved);
}

// The device went away: it is closed, and looked for again in a second.
void TtyLost(WireHost& host, uint64_t now_clocks) {
  CloseTty(host);
  CloseDescriptor(host.fd);
  host.reopen_clocks = now_clocks + kPitHz;
}

void TtyControlLines(SerialPort& port, uint64_t) {
  WireHost& host = *port.host;
  if (host.fd < 0) return;
  if (!host.modem_lines) {
    // Without modem lines the far end is taken as a cable that is there whenever we are:
    // its carrier, DSR and CTS follow our DTR, as on a null-modem cable.
    SetFarLines(port, port.dtr, port.dtr, port.dtr, false);
    return;
  }
  const int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  (void)ioctl(host.fd, port.dtr ? TIOCMBIS : TIOCMBIC, &dtr);
  (void)ioctl(host.fd, port.rts ? TIOCMBIS : TIOCMBIC, &rts);
}

void TtyLineFormat(SerialPort& port, uint16_t divisor, uint8_t lcr) {
  WireHost& host = *port.host;
  termios settings{};
  if (host.fd < 0 || tcgetattr(host.fd, &settings) != 0) return;
  settings.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  settings.c_cflag |= CflagForLcr(lcr);
  const speed_t speed = SpeedForDivisor(divisor);
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  (void)tcsetattr(host.fd, TCSANOW, &settings);
}

void TtyTick(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  if (host.fd >= 0) {
    if (host.modem_lines) ReadModemLines(port, now_clocks);
    return;
  }
  if (now_clocks < host.reopen_clocks) return;
  std::string ignored;
  host.fd = OpenDevice(host, ignored);
  if (host.fd < 0) {
    host.reopen_clocks = now_clocks + kPitHz;
    return;
  }
  TtyLineFormat(port, port.applied_divisor, port.applied_lcr);
  TtyControlLines(port, now_clocks);
  if (host.modem_lines) ReadModemLines(port, now_clocks);
}

}  // namespace

constexpr WireOps kTtyWire = {
    .name = "tty",
    .parse = ParseTty,
    .open = OpenTty,
    .close = CloseTty,
    .lost = TtyLost,
    .control_lines = TtyControlLines,
    .line_format = TtyLineFormat,
    .tick = TtyTick,
};

}  // namespace pc
