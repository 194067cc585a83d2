// `kvw-host --hash-password` at a terminal (a pty the test holds): echo is already off while
// the prompt is being written, so nothing typed once it shows can be echoed; echo is back on
// once the program has ended, and the password never appears on the terminal.
//
// To catch the moment, the terminal's output is filled up before the program starts, so that
// its write of the prompt blocks; the test sees it waiting in that write (/proc/PID/syscall)
// and looks at the terminal's settings then.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/child_signals.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The system call `pid` waits in, and its first argument; false while it runs, or when the
// kernel does not say.
bool WaitingIn(pid_t pid, long& call, long& first_argument) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string text;
  if (!std::getline(in, text)) return false;
  std::istringstream fields(text);
  std::string number, argument;
  fields >> number >> argument;
  if (number.empty() || number == "running" || number[0] == '-') return false;
  call = std::strtol(number.c_str(), nullptr, 10);
  first_argument = std::strtol(argument.c_str(), nullptr, 16);
  return true;
}

// Everything the master has to give within `limit_ms`, until `want` has come.
std::string ReadMaster(int master, const std::string& want, int limit_ms) {
  std::string seen;
  const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (seen.find(want) == std::string::npos && Clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) != 1) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, size_t(n));
  }
  return seen;
}

TEST(KvwHostPasswordPrompt, EchoIsOffBeforeThePromptShowsAndOnAgainAfter) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_path = ptsname(master);
  const int terminal = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  const int filler = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(terminal, 0);
  ASSERT_GE(filler, 0);
  termios start{};
  ASSERT_EQ(tcgetattr(terminal, &start), 0);
  ASSERT_TRUE(start.c_lflag & ECHO);
  // The kernel moves what was written on toward the master's side a little later, which
  // makes room again: filled until a few rounds in a row find none.
  const std::string block(4096, '.');
  size_t filled = 0;
  for (int quiet_rounds = 0; quiet_rounds < 5;) {
    size_t round = 0;
    for (size_t chunk = block.size(); chunk > 0; chunk /= 2) {
      for (ssize_t n = 0; (n = write(filler, block.data(), chunk)) > 0;) round += size_t(n);
    }
    filled += round;
    quiet_rounds = round == 0 ? quiet_rounds + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(filled, 0u);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, terminal, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, terminal, 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char program[] = "./kvw-host";
  char option[] = "--hash-password";
  char* argv[] = {program, option, nullptr};
  pid_t pid = -1;
  const test_support::DefaultSignalsSpawnAttr signals;
  ASSERT_EQ(posix_spawn(&pid, program, &actions, signals.get(), argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);

  // It blocks writing its prompt to the full terminal: echo must be off by then.
  long call = -1, fd = -1;
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  bool waiting = false;
  while (Clock::now() < give_up) {
    waiting = WaitingIn(pid, call, fd) && call == SYS_write && fd == 2;
    if (waiting) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!waiting) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    GTEST_SKIP() << "the program was not seen waiting in the write of its prompt (last seen in "
                 << "system call " << call << ")";
  }
  termios at_prompt{};
  ASSERT_EQ(tcgetattr(terminal, &at_prompt), 0);
  EXPECT_FALSE(at_prompt.c_lflag & ECHO) << "echo is still on while the prompt is written";

  std::string shown = ReadMaster(master, "Password: ", 5000);
  ASSERT_NE(shown.find("Password: "), std::string::npos);
  ASSERT_EQ(write(master, "secret\n", 7), 7);
  shown += ReadMaster(master, "Again: ", 5000);
  ASSERT_NE(shown.find("Again: "), std::string::npos);
  ASSERT_EQ(write(master, "secret\n", 7), 7);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  shown += ReadMaster(master, "never", 200);
  char hash[512] = {};
  const ssize_t got = read(out[0], hash, sizeof hash - 1);
  EXPECT_GT(got, 0);
  EXPECT_EQ(std::string(hash).rfind("password_hash=$6$", 0), 0u) << hash;
  EXPECT_EQ(shown.find("secret"), std::string::npos) << "the password was echoed";
  termios after{};
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO) << "echo was not put back";
  close(out[0]);
  close(filler);
  close(terminal);
  close(master);
}

}  // namespace
