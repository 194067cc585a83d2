// kvw-host itself on a loopback port (the build's ./kvw-host, run from the build directory):
// a caller who sends nothing is dropped at the log-in limit and the next caller gets in, a
// caller while the host is busy is told so and let go, and wrong passwords are answered no
// sooner than their waits allow.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "tests/support/child_signals.h"
#include "tests/support/password_hash.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

// kvw-host with a kvw-host.conf of its own, stopped at the end; its stderr in a file.
struct RunningHost {
  explicit RunningHost(std::vector<std::string> options) : port(FreePort()) {
    char pattern[] = "/tmp/kvw-hostproc-XXXXXX";
    dir = mkdtemp(pattern);
    std::ofstream(dir / "kvw-host.conf")
        << "password_hash=" << test_support::PasswordHash("kestrel") << "\nroot=.\n";
    std::vector<std::string> args = {"./kvw-host", "--config", (dir / "kvw-host.conf").string(),
                                     "--listen", std::to_string(port)};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const test_support::DefaultSignalsSpawnAttr signals;
    if (posix_spawn(&pid, argv[0], &actions, signals.get(), argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningHost() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string Log() const {
    std::ifstream in(dir / "stderr");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A connection to the host, retried while it is starting up; -1 if it never listens.
  int Call() const {
    for (int i = 0; i < 200; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
      close(fd);
      pollfd none{-1, 0, 0};
      poll(&none, 1, 25);  // the test waits for the host to come up; the host never waits
    }
    return -1;
  }
  fs::path dir;
  int port;
  pid_t pid = -1;
};

void Say(int fd, const std::string& text) {
  ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
}

// What the host sends until `text` has come, the line closes, or `limit_ms` passes.
std::string ReadUntil(int fd, const std::string& text, int limit_ms, bool* closed = nullptr) {
  std::string seen;
  const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (seen.find(text) == std::string::npos && Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (poll(&p, 1, int(std::max<long long>(left, 1))) != 1) continue;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      if (closed != nullptr) *closed = true;
      break;
    }
    seen.append(buffer, size_t(n));
  }
  return seen;
}

TEST(KvwHostProcess, ASilentCallerIsDroppedAndTheNextGetsIn) {
  RunningHost host({"--login-seconds", "1"});
  ASSERT_GT(host.pid, 0);
  const int first = host.Call();
  ASSERT_GE(first, 0);
  ReadUntil(first, "never", 300);  // let the host take the first call
  const int second = host.Call();
  EXPECT_NE(ReadUntil(second, "busy", 3000).find("busy"), std::string::npos);
  close(second);
  bool closed = false;
  const std::string said = ReadUntil(first, "never", 5000, &closed);
  EXPECT_TRUE(closed) << "still on the line: " << said;
  EXPECT_NE(said.find("goodbye"), std::string::npos) << said;
  close(first);
  const int third = host.Call();
  Say(third, "\r\rkestrel\r");
  EXPECT_NE(ReadUntil(third, "\xCD", 5000).find('\xCD'), std::string::npos)
      << "the next caller gets the greeting";
  close(third);
}

// A second caller while the host is taken hears exactly the busy text and is let go at once,
// even when it has spoken first (as the remote does with its two CRs); the first caller's call
// goes on.
TEST(KvwHostProcess, ASecondCallerIsToldTheHostIsBusyAndLetGo) {
  RunningHost host({});
  ASSERT_GT(host.pid, 0);
  const int first = host.Call();
  ASSERT_GE(first, 0);
  Say(first, "\r\r");
  ReadUntil(first, "never", 300);  // let the host take the first call
  for (int caller = 0; caller < 3; ++caller) {
    const int second = host.Call();
    ASSERT_GE(second, 0);
    if (caller > 0) Say(second, "\r\rkestrel\r");
    const auto start = Clock::now();
    bool closed = false;
    const std::string said = ReadUntil(second, "never", 3000, &closed);
    const auto took_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(said, demohost::kBusyText) << "caller " << caller;
    EXPECT_TRUE(closed) << "caller " << caller << " still on the line";
    EXPECT_LT(took_ms, 1000) << "caller " << caller;
    close(second);
  }
  Say(first, "kestrel\r");
  EXPECT_NE(ReadUntil(first, "\xCD", 5000).find('\xCD'), std::string::npos)
      << "the first caller is still on the line";
  close(first);
  EXPECT_NE(host.Log().find("busy; a call from 127.0.0.1 refused"), std::string::npos)
      << host.Log();
}

TEST(KvwHostProcess, TenWrongPasswordsTakeTheSumOfTheirWaits) {
  RunningHost host({"--refusal-wait-ms", "20"});
  ASSERT_GT(host.pid, 0);
  // 20, 40, 80, 160, 320 ms, then the cap of 600 ms: 3620 ms in all.
  const uint64_t expected_ms = 20 + 40 + 80 + 160 + 320 + 5 * 600;
  const auto start = Clock::now();
  int refusals = 0;
  for (int call = 0; call < 4 && refusals < 10; ++call) {
    const int fd = host.Call();
    ASSERT_GE(fd, 0);
    for (int guess = 0; guess < 3 && refusals < 10; ++guess) {
      Say(fd, "guess" + std::to_string(refusals) + "\r");
      const std::string said = ReadUntil(fd, "Wrong password", 5000);
      ASSERT_NE(said.find("Wrong password"), std::string::npos) << said;
      ++refusals;
    }
    if (refusals % 3 == 0) ReadUntil(fd, "never", 2000);  // "goodbye" and the hang-up
    close(fd);
  }
  const auto took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(uint64_t(took_ms), expected_ms);
  const std::string log = host.Log();
  size_t logged = 0;
  for (size_t at = 0; (at = log.find("password refused from 127.0.0.1", at)) != std::string::npos;
       ++at) {
    ++logged;
  }
  EXPECT_EQ(logged, 10u) << log;
}

TEST(KvwHostProcess, CallsFromOneAddressAreLimitedPerMinute) {
  RunningHost host({});
  ASSERT_GT(host.pid, 0);
  int refused = 0;
  for (int i = 0; i < 12; ++i) {
    // A call that comes before the host has seen the last one hang up is told "busy": it
    // does not count, and is made again.
    std::string said = "busy";
    for (int tries = 0; tries < 50 && said.find("busy") != std::string::npos; ++tries) {
      const int fd = host.Call();
      ASSERT_GE(fd, 0);
      said = ReadUntil(fd, "\r\n\r\n", 150);  // the admitted caller hears nothing
      close(fd);
      ReadUntil(-1, "", 60);
    }
    if (said.find("Too many calls") != std::string::npos) ++refused;
  }
  EXPECT_EQ(refused, 2);
}

}  // namespace
