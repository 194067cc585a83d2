// The demo host's shell is never waited for: hung up, it is collected at a later Reap (the
// session's next Poll), one that ignores the hang-up is killed after a grace, and nothing is
// left as a zombie. The test waits for the child's end on a pidfd; the host itself never does.
#include "host/shell_process.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/host_password.h"
#include "host/host_session.h"

namespace {

namespace fs = std::filesystem;
using demohost::ShellProcess;

// A descriptor that becomes readable when the process `pid` has ended (a zombie or gone).
struct EndWatch {
  explicit EndWatch(pid_t pid) : fd(int(syscall(SYS_pidfd_open, pid, 0))) {}
  ~EndWatch() {
    if (fd >= 0) close(fd);
  }
  bool Ended(int timeout_ms) const {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
  }
  int fd;
};

// Whether `pid` has been collected: it is no child of ours any more. Asks only once the
// process is expected to be collected, since the question itself would collect a zombie.
bool Collected(pid_t pid) {
  return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

bool InProcessTable(pid_t pid) {
  return fs::exists("/proc/" + std::to_string(pid));
}

// Reads the shell's output until it holds `text`, waiting on the pty.
bool ReadUntil(ShellProcess& shell, const std::string& text, std::string& seen) {
  for (int i = 0; i < 500 && seen.find(text) == std::string::npos; ++i) {
    pollfd p{shell.descriptor(), POLLIN, 0};
    poll(&p, 1, 20);
    bool exited = false;
    seen += shell.Read(exited);
    if (exited) break;
  }
  return seen.find(text) != std::string::npos;
}

// A shell that ignores SIGHUP, and says so once it does.
struct Stubborn {
  Stubborn() {
    char pattern[] = "/tmp/kvw-shell-XXXXXX";
    dir = mkdtemp(pattern);
    script = dir / "stubborn";
    std::ofstream(script) << "#!/bin/sh\ntrap '' HUP\necho ready\nexec sleep 600\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  ~Stubborn() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path dir, script;
};

TEST(ShellProcess, AHungUpShellIsCollectedAtTheNextReap) {
  ShellProcess shell;
  std::string error;
  ASSERT_TRUE(shell.Start("/bin/sh", {}, error)) << error;
  const pid_t pid = shell.pid();
  ASSERT_GT(pid, 0);
  const EndWatch watch(pid);
  ASSERT_GE(watch.fd, 0);

  shell.Stop();
  EXPECT_FALSE(shell.running());
  EXPECT_LT(shell.descriptor(), 0);
  EXPECT_EQ(shell.ending(), 1u) << "Stop hands the shell on instead of waiting for it";
  ASSERT_TRUE(watch.Ended(10000)) << "SIGHUP did not end the shell";
  EXPECT_TRUE(InProcessTable(pid)) << "nobody has collected it yet: a zombie until Reap";

  shell.Reap(0);
  EXPECT_EQ(shell.ending(), 0u);
  EXPECT_TRUE(Collected(pid));
  EXPECT_FALSE(InProcessTable(pid));
}

TEST(ShellProcess, AShellThatIgnoresTheHangUpIsKilledAfterTheGrace) {
  const Stubborn stubborn;
  ShellProcess shell;
  std::string error, seen;
  ASSERT_TRUE(shell.Start(stubborn.script, {}, error)) << error;
  const pid_t pid = shell.pid();
  const EndWatch watch(pid);
  ASSERT_TRUE(ReadUntil(shell, "ready", seen)) << seen;

  shell.Stop();
  const uint64_t first_ms = 5000;
  shell.Reap(first_ms);  // the grace starts at the first look
  shell.Reap(first_ms + demohost::kShellHangUpGraceMs - 1);
  EXPECT_EQ(shell.ending(), 1u);
  EXPECT_FALSE(watch.Ended(50)) << "it ignores SIGHUP, and the grace is not over";

  shell.Reap(first_ms + demohost::kShellHangUpGraceMs);  // sends SIGKILL
  ASSERT_TRUE(watch.Ended(10000)) << "not killed after the grace";
  shell.Reap(first_ms + demohost::kShellHangUpGraceMs + 1);
  EXPECT_EQ(shell.ending(), 0u);
  EXPECT_TRUE(Collected(pid));
}

TEST(ShellProcess, AShellThatExitsIsLeftToReapOnceItsPtyCloses) {
  ShellProcess shell;
  std::string error, seen;
  ASSERT_TRUE(shell.Start("/bin/sh", {}, error)) << error;
  const pid_t pid = shell.pid();
  const EndWatch watch(pid);
  shell.Write("exit 3\n");
  bool exited = false;
  for (int i = 0; i < 500 && !exited; ++i) {
    pollfd p{shell.descriptor(), POLLIN, 0};
    poll(&p, 1, 20);
    seen += shell.Read(exited);
  }
  ASSERT_TRUE(exited) << seen;
  EXPECT_FALSE(shell.running());
  ASSERT_TRUE(watch.Ended(10000));
  shell.Reap(0);
  EXPECT_EQ(shell.ending(), 0u);
  EXPECT_TRUE(Collected(pid));
}

TEST(ShellProcess, StartingAgainAndTheDestructorLeaveNoZombie) {
  const Stubborn stubborn;
  pid_t first = -1, second = -1;
  {
    ShellProcess shell;
    std::string error, seen;
    ASSERT_TRUE(shell.Start(stubborn.script, {}, error)) << error;
    first = shell.pid();
    ASSERT_TRUE(ReadUntil(shell, "ready", seen)) << seen;
    seen.clear();
    ASSERT_TRUE(shell.Start(stubborn.script, {}, error)) << error;  // the first is hung up
    second = shell.pid();
    ASSERT_TRUE(ReadUntil(shell, "ready", seen)) << seen;
    EXPECT_NE(first, second);
    EXPECT_EQ(shell.ending(), 1u);
    EXPECT_TRUE(shell.running());
  }
  // Both ignored SIGHUP: the destructor killed and collected them.
  EXPECT_TRUE(Collected(first));
  EXPECT_TRUE(Collected(second));
  EXPECT_FALSE(InProcessTable(first));
  EXPECT_FALSE(InProcessTable(second));
}

// The session hangs its shell up with the line and collects it at its next Poll, in any phase.
TEST(HostSessionShell, TheShellHungUpWithTheLineIsCollectedAtTheNextPoll) {
  demohost::HostSettings settings;
  settings.password_hash = demohost::HashPassword("kestrel", "kvwtestsalt");
  ASSERT_FALSE(settings.password_hash.empty());
  settings.shell = "/bin/sh";
  demohost::HostSession session(settings, false, [](const uint8_t*, size_t) {});
  uint64_t now_ms = 0;
  session.Connect(now_ms);
  for (const char c : std::string("\rkestrel\r")) session.Receive(uint8_t(c), now_ms);
  session.Receive(0, now_ms);
  session.Receive(0, now_ms);
  ASSERT_EQ(session.phase(), demohost::Phase::kScreen);
  const pid_t pid = session.shell_pid();
  ASSERT_GT(pid, 0);
  const EndWatch watch(pid);

  session.Disconnect();
  EXPECT_EQ(session.shell_pid(), -1);
  EXPECT_LT(session.shell_descriptor(), 0);
  ASSERT_TRUE(watch.Ended(10000));
  EXPECT_TRUE(InProcessTable(pid)) << "Disconnect does not wait for the shell";
  session.Poll(now_ms += 55);
  EXPECT_EQ(session.phase(), demohost::Phase::kIdle);
  EXPECT_TRUE(Collected(pid));
}

}  // namespace

namespace {

// The host's shell gets the signals a login shell gets, whatever the program that starts it
// ignores or blocks (kvw ignores SIGINT and SIGQUIT, so that Ctrl-C reaches the PC): Ctrl-C
// must interrupt a command inside it.
TEST(ShellProcess, TheShellGetsTheDefaultSignalsBack) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_int {
  }, old_quit{};
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &old_mask);

  ShellProcess shell;
  std::string error, seen;
  const bool started = shell.Start("/bin/sh", {}, error);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  ASSERT_TRUE(started) << error;

  // The shell's own status, once it runs as the shell: which signals it ignores and blocks,
  // as hexadecimal masks. (An interactive sh ignores SIGQUIT of its own accord; SIGINT it
  // catches, so that Ctrl-C reaches the command it runs.)
  const std::string proc = "/proc/" + std::to_string(shell.pid());
  std::string command;
  for (int i = 0; i < 500 && command.rfind("/bin/sh", 0) != 0; ++i) {
    std::ifstream cmdline(proc + "/cmdline");
    std::getline(cmdline, command, '\0');
    if (command.rfind("/bin/sh", 0) != 0) poll(nullptr, 0, 10);
  }
  ASSERT_EQ(command, "/bin/sh") << "the shell never started";
  const std::string status = proc + "/status";
  std::ifstream in(status);
  std::string line, ignored_mask, blocked_mask;
  while (std::getline(in, line)) {
    if (line.rfind("SigIgn:", 0) == 0) ignored_mask = line.substr(7);
    if (line.rfind("SigBlk:", 0) == 0) blocked_mask = line.substr(7);
  }
  ASSERT_FALSE(ignored_mask.empty()) << status;
  const unsigned long long ignored = std::stoull(ignored_mask, nullptr, 16);
  const unsigned long long mask = std::stoull(blocked_mask, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGINT - 1)), 0u) << "SIGINT still ignored: " << ignored_mask;
  EXPECT_EQ(mask & (1ull << (SIGTERM - 1)), 0u) << "SIGTERM still blocked: " << blocked_mask;
  shell.Stop();
  shell.Reap(0);
}

}  // namespace
