// The pty wire: a pseudo-terminal whose other side any program may open (a terminal, a file
// sender, a host). Carrier, DSR and CTS show whether that side is open (while DTR is up);
// the master stays open throughout, so the other side can come and go.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "pc/wire.h"

namespace pc {
namespace {

// Makes the other side raw before anybody opens it: the setting outlives the close, so the
// first opener already finds no echo and no line editing.
bool MakeOtherSideRaw(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios settings{};
  bool done = tcgetattr(fd, &settings) == 0;
  if (done) {
    cfmakeraw(&settings);
    done = tcsetattr(fd, TCSANOW, &settings) == 0;
  }
  close(fd);
  return done;
}

bool MakeLink(const std::string& target, const std::string& link_path, std::string& error) {
  struct stat found {};
  if (lstat(link_path.c_str(), &found) == 0) {
    if (!S_ISLNK(found.st_mode)) {
      error = "cannot make the link " + link_path + ": a file that is not a link is in the way.";
      return false;
    }
    (void)unlink(link_path.c_str());
  }
  if (symlink(target.c_str(), link_path.c_str()) != 0) {
    error = "cannot make the link " + link_path + ": " + std::strerror(errno) + ".";
    return false;
  }
  return true;
}

// "pty" alone makes a pty; "pty:PATH" also links it at PATH.
bool ParsePty(std::string_view text, std::string_view argument, WireChoice& choice,
              std::string& error) {
  if (text == "pty") return true;
  choice.path = std::string(argument);
  if (!choice.path.empty()) return true;
  error = std::string(text) + ": name the link to make, for example pty:/tmp/com1.";
  return false;
}

bool OpenPty(WireHost& host, const WireChoice& choice, std::vector<std::string>& notes,
             std::string& error) {
  const std::string& link_path = choice.path;
  host.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (host.fd < 0 || grantpt(host.fd) != 0 || unlockpt(host.fd) != 0 ||
      ptsname_r(host.fd, name, sizeof name) != 0 ||
      fcntl(host.fd, F_SETFL, fcntl(host.fd, F_GETFL) | O_NONBLOCK) != 0 ||
      !MakeOtherSideRaw(name)) {
    error = std::string("cannot make a pty for ") + host.label + ": " + std::strerror(errno) + ".";
    CloseDescriptor(host.fd);
    return false;
  }
  host.path = name;
  if (!link_path.empty()) {
    if (!MakeLink(host.path, link_path, error)) {
      CloseDescriptor(host.fd);
      return false;
    }
    host.link_path = link_path;
  }
  std::string note = host.label + " is the pty " + host.path;
  if (!host.link_path.empty()) note += ", linked at " + host.link_path;
  notes.push_back(note);
  return true;
}

void ClosePty(WireHost& host) {
  if (host.link_path.empty()) return;
  // Removed only while it still points at this pty: someone may have replaced it since.
  char target[256] = {};
  const ssize_t length = readlink(host.link_path.c_str(), target, sizeof target - 1);
  if (length > 0 && host.path == std::string(target, size_t(length))) {
    (void)unlink(host.link_path.c_str());
  }
  host.link_path.clear();
}

// Nobody has the other side open any more; the master stays, for the next one who does.
void PtyLost(WireHost& host, uint64_t) {
  host.other_side_open = false;
}

void PtyControlLines(SerialPort& port, uint64_t) {
  const bool there = port.host->other_side_open && port.dtr;
  SetFarLines(port, there, there, there, false);
}

bool PtyCarriesBytes(const WireHost& host) {
  return host.other_side_open;
}

void PtyTick(SerialPort& port, uint64_t now_clocks) {
  WireHost& host = *port.host;
  pollfd entry{host.fd, POLLIN, 0};
  if (poll(&entry, 1, 0) < 0) return;
  // The master reports a hang-up for as long as nobody has the other side open; what that side
  // wrote before it closed is still read first.
  const bool open_now = (entry.revents & POLLHUP) == 0 || (entry.revents & POLLIN) != 0;
  if (open_now == host.other_side_open) return;
  if (open_now) {
    host.other_side_open = true;
    PtyControlLines(port, now_clocks);
  } else {
    WireLost(port, now_clocks);
  }
}

}  // namespace

constexpr WireOps kPtyWire = {
    .name = "pty",
    .parse = ParsePty,
    .open = OpenPty,
    .close = ClosePty,
    .lost = PtyLost,
    .control_lines = PtyControlLines,
    .tick = PtyTick,
    .carries_bytes = PtyCarriesBytes,
};

}  // namespace pc
