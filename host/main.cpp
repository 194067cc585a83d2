// kvw-host: the demo host on TCP, one caller at a time. The remote reaches it with
// --com1 tcp:127.0.0.1:5151: connecting is the call, closing it is the hang-up.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "host/host_password.h"
#include "host/host_session.h"
#include "host/login_limits.h"

namespace {

volatile sig_atomic_t quit = 0;

void OnQuit(int) {
  quit = 1;
}

uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

const char kUsage[] =
    "Usage: kvw-host [--config FILE] [--listen PORT] [--any] [--login-seconds N]\n"
    "                [--idle-seconds N] [--refusal-wait-ms N]\n"
    "       kvw-host --hash-password\n"
    "The demo host of KVW Remote: a shell's screen for one remote caller at a time.\n"
    "  --config FILE    settings (password_hash, root, shell, copy_only); default kvw-host.conf\n"
    "  --listen PORT    the TCP port (default 5151)\n"
    "  --any            listen on every address, not only 127.0.0.1\n"
    "  --login-seconds N  the time for each password (default 60)\n"
    "  --idle-seconds N   drop a logged-in caller heard nothing from for N seconds, in place\n"
    "                     of the settings' idle_minutes (0: never)\n"
    "  --refusal-wait-ms N  the wait before a first wrong password is refused (default 1000;\n"
    "                     it doubles for each next one from that address, up to 30 times N)\n"
    "  --hash-password  read a password from stdin and print the password_hash= line for\n"
    "                   kvw-host.conf (with a fresh salt)\n";

// The terminal's settings while a password is read with echo off, put back on a signal that
// ends the program there (Ctrl-C, Ctrl-\, a hang-up or a kill).
termios saved_terminal{};
constexpr int kPromptSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void RestoreTerminalAndQuit(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  _exit(128 + signal_number);
}

// One line from stdin without its line end; on a terminal, after `prompt` and with echo off.
// Echo goes off before the prompt is shown, so that nothing typed after it can show, and comes
// back on every way out: the line read, the end of input, or a signal.
bool ReadPasswordLine(bool terminal, const char* prompt, std::string& line) {
  struct sigaction previous[std::size(kPromptSignals)] = {};
  if (terminal) {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return false;
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminalAndQuit;
    sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
      sigaction(kPromptSignals[i], &restore, &previous[i]);
    }
    termios quiet = saved_terminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSANOW: at once, not after output drains; what was typed before the prompt is dropped.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) {
      for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
        sigaction(kPromptSignals[i], &previous[i], nullptr);
      }
      return false;
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
    std::fputs(prompt, stderr);
    std::fflush(stderr);
  }
  const bool got = bool(std::getline(std::cin, line));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
      sigaction(kPromptSignals[i], &previous[i], nullptr);
    }
    std::fputs("\n", stderr);
  }
  if (got && !line.empty() && line.back() == '\r') line.pop_back();
  return got;
}

// kvw-host --hash-password: the password from stdin (asked twice on a terminal), its
// password_hash= line on stdout.
int HashPasswordCommand() {
  const bool terminal = isatty(STDIN_FILENO) != 0;
  std::string password, again;
  if (!ReadPasswordLine(terminal, "Password: ", password)) {
    std::fprintf(stderr, "kvw-host: no password was given on stdin.\n");
    return 2;
  }
  if (terminal && (!ReadPasswordLine(terminal, "Again: ", again) || again != password)) {
    std::fprintf(stderr, "kvw-host: the two passwords differ; nothing was made.\n");
    return 2;
  }
  if (password.empty() || password.size() > demohost::kMaxPasswordLength) {
    std::fprintf(stderr, "kvw-host: the password must be 1 to %zu characters.\n",
                 demohost::kMaxPasswordLength);
    return 2;
  }
  for (const char c : password) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      std::fprintf(stderr, "kvw-host: the password cannot hold control characters.\n");
      return 2;
    }
  }
  std::string salt, error;
  if (!demohost::FreshSalt(salt, error)) {
    std::fprintf(stderr, "kvw-host: %s\n", error.c_str());
    return 1;
  }
  const std::string hash = demohost::HashPassword(password, salt);
  if (hash.empty()) {
    std::fprintf(stderr, "kvw-host: libcrypt cannot make a SHA-512 hash here.\n");
    return 1;
  }
  std::printf("password_hash=%s\n", hash.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Sends all of `bytes` on the caller's socket, which never blocks: false when the caller is
// gone or has stopped reading (its socket's buffer, far larger than what the host has
// unacknowledged at a time, is full), and the call is to be dropped.
bool SendAll(int fd, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = send(fd, bytes + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

void SendLine(int fd, const char* text) {
  (void)SendAll(fd, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// Tells a caller the host will not take why, and lets it go at once. What the caller has sent
// already is read and dropped first: a close with unread bytes resets the connection, and a
// reset may throw the text away before the caller has read it.
void Refuse(int fd, const char* text) {
  SendLine(fd, text);
  shutdown(fd, SHUT_WR);
  uint8_t dropped[512];
  for (int i = 0; i < 16 && recv(fd, dropped, sizeof dropped, MSG_DONTWAIT) > 0; ++i) {
  }
  close(fd);
}

// A whole number from `text` within [low, high], or -1.
long NumberArgument(const char* text, long low, long high) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return (*text != '\0' && *end == '\0' && value >= low && value <= high) ? value : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config = "kvw-host.conf";
  int port = 5151;
  bool any = false;
  long login_seconds = -1, idle_seconds = -1, refusal_wait_ms = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--config" && has_value) {
      config = argv[++i];
    } else if (arg == "--hash-password") {
      return HashPasswordCommand();
    } else if (arg == "--password") {
      std::fprintf(stderr,
                   "kvw-host: --password is gone (every user can read a command line); put a "
                   "password_hash= line, made with kvw-host --hash-password, in %s.\n",
                   config.c_str());
      return 2;
    } else if (arg == "--listen" && has_value) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 1 || value > 65535) {
        std::fprintf(stderr, "kvw-host: --listen takes a port from 1 to 65535.\n");
        return 2;
      }
      port = int(value);
    } else if (arg == "--any") {
      any = true;
    } else if (arg == "--login-seconds" && has_value) {
      if ((login_seconds = NumberArgument(argv[++i], 1, 3600)) < 0) {
        std::fprintf(stderr, "kvw-host: --login-seconds takes 1 to 3600.\n");
        return 2;
      }
    } else if (arg == "--idle-seconds" && has_value) {
      if ((idle_seconds = NumberArgument(argv[++i], 0, 7 * 24 * 3600)) < 0) {
        std::fprintf(stderr, "kvw-host: --idle-seconds takes 0 to 604800.\n");
        return 2;
      }
    } else if (arg == "--refusal-wait-ms" && has_value) {
      if ((refusal_wait_ms = NumberArgument(argv[++i], 1, 60000)) < 0) {
        std::fprintf(stderr, "kvw-host: --refusal-wait-ms takes 1 to 60000.\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "kvw-host: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  demohost::HostSettings settings;
  std::string error;
  if (!demohost::ReadHostSettings(config, settings, error)) {
    std::fprintf(stderr, "kvw-host: %s\n", error.c_str());
    return 2;
  }
  if (login_seconds > 0) settings.login_limit_ms = uint64_t(login_seconds) * 1000;
  if (idle_seconds >= 0) settings.idle_limit_ms = uint64_t(idle_seconds) * 1000;
  demohost::LoginLimits limits;
  if (refusal_wait_ms > 0) {
    limits.first_wait_ms = uint64_t(refusal_wait_ms);
    limits.max_wait_ms = 30 * limits.first_wait_ms;
  }
  demohost::AttemptLimiter limiter(limits);
  if (settings.password_hash.empty()) {
    std::fprintf(stderr,
                 "kvw-host: no password is set (a password_hash= line in %s, made with "
                 "kvw-host --hash-password); log-ins will be refused.\n",
                 config.c_str());
  }

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(any ? INADDR_ANY : INADDR_LOOPBACK);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0) {
    std::fprintf(stderr, "kvw-host: cannot listen on port %d: %s.\n", port, std::strerror(errno));
    return 1;
  }
  signal(SIGINT, OnQuit);
  signal(SIGTERM, OnQuit);
  signal(SIGPIPE, SIG_IGN);
  std::fprintf(stderr, "kvw-host: waiting for a caller on %s:%d\n", any ? "0.0.0.0" : "127.0.0.1",
               port);

  int caller = -1;
  std::string caller_address;
  bool stalled = false;  // the caller stopped reading what the host sends
  demohost::HostSession session(std::move(settings), false,
                                [&](const uint8_t* bytes, size_t count) {
                                  if (caller >= 0 && !stalled && !SendAll(caller, bytes, count)) {
                                    stalled = true;
                                  }
                                });
  session.SetLoginGate({[&](uint64_t now_ms) { return limiter.CheckAt(caller_address, now_ms); },
                        [&](uint64_t now_ms) {
                          std::fprintf(stderr, "kvw-host: password refused from %s\n",
                                       caller_address.c_str());
                          return limiter.Refused(caller_address, now_ms);
                        },
                        [&] { limiter.Accepted(caller_address); }});
  auto hang_up = [&] {
    session.Disconnect();
    if (caller >= 0) close(caller);
    caller = -1;
    stalled = false;
    std::fprintf(stderr, "kvw-host: the call ended\n");
  };
  while (!quit) {
    pollfd fds[3] = {
        {listener, POLLIN, 0}, {caller, POLLIN, 0}, {session.shell_descriptor(), POLLIN, 0}};
    const int ready = poll(fds, 3, 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const int fd =
          accept4(listener, reinterpret_cast<sockaddr*>(&from), &from_size, SOCK_CLOEXEC);
      char text[INET_ADDRSTRLEN] = "?";
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      if (fd >= 0 && caller >= 0) {
        Refuse(fd, demohost::kBusyText);
        std::fprintf(stderr, "kvw-host: busy; a call from %s refused\n", text);
      } else if (fd >= 0 && !limiter.AdmitCall(text, NowMs())) {
        Refuse(fd, "\r\nToo many calls from your address: try again in a minute.\r\n");
        std::fprintf(stderr, "kvw-host: too many calls from %s; one refused\n", text);
      } else if (fd >= 0) {
        caller = fd;
        caller_address = text;
        session.Connect(NowMs());
        std::fprintf(stderr, "kvw-host: a caller is on the line from %s\n", text);
      }
    }
    if (ready > 0 && caller >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      uint8_t buffer[4096];
      const ssize_t n = read(caller, buffer, sizeof buffer);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) session.Receive(buffer[i], NowMs());
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        hang_up();
      }
    }
    session.Poll(NowMs());
    if (caller >= 0 && (session.hang_up() || stalled)) hang_up();
  }
  if (caller >= 0) hang_up();
  close(listener);
  return 0;
}
