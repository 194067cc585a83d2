// What the transfer benchmarks share: lrzsz and cat started as children on a descriptor and a
// CPU, loopback TCP connections and ptys for them, and the small sums of a report.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline double Seconds(const timeval& t) {
  return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `pid` (0: this process) kept to `cpu`; -1 leaves it wherever the kernel likes.
inline void PinTo(pid_t pid, int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  (void)sched_setaffinity(pid, sizeof set, &set);
}

// A child in `dir` running `argv` with `in` as standard input and `out` as standard output,
// standard error to /dev/null, on `cpu`.
inline pid_t Spawn(const std::string& dir, int in, int out, const std::vector<std::string>& argv,
                   int cpu) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  PinTo(0, cpu);
  if (chdir(dir.c_str()) != 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) dup2(null_fd, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// A listening socket on 127.0.0.1 at a port the system picks; its number in `port`.
inline int Listen(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t bytes = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), bytes) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &bytes) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  port = ntohs(address.sin_port);
  return fd;
}

// The next caller on `listener`, with Nagle's delay off as the program's own wire has it.
inline int Accept(int listener) {
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    std::perror("accept");
    std::exit(1);
  }
  const int on = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Both ends of one loopback TCP connection.
inline void TcpPair(int ends[2]) {
  uint16_t port = 0;
  const int listener = Listen(port);
  ends[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (ends[0] < 0 || connect(ends[0], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  const int on = 1;
  (void)setsockopt(ends[0], IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ends[1] = Accept(listener);
  close(listener);
}

// A pty's master, its other side made raw and opened into `other`.
inline int OpenPty(int& other) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pty");
    std::exit(1);
  }
  other = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (other < 0 || tcgetattr(other, &settings) != 0) {
    std::perror("pty");
    std::exit(1);
  }
  cfmakeraw(&settings);
  (void)tcsetattr(other, TCSANOW, &settings);
  return master;
}

inline bool WriteAll(int fd, const void* from, size_t count) {
  const char* bytes = static_cast<const char*>(from);
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= size_t(n);
  }
  return true;
}

// Whether two files hold the same bytes (false when either cannot be read).
inline bool SameFile(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> xs(1 << 16), ys(1 << 16);
  for (;;) {
    x.read(xs.data(), std::streamsize(xs.size()));
    y.read(ys.data(), std::streamsize(ys.size()));
    if (x.gcount() != y.gcount() || std::memcmp(xs.data(), ys.data(), size_t(x.gcount())) != 0) {
      return false;
    }
    if (x.gcount() == 0) return true;
  }
}

}  // namespace bench
