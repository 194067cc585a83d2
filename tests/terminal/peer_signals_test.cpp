// The peers the tests start get the signals of a program started from a shell: a booted PC
// makes this process ignore SIGINT, SIGQUIT and SIGPIPE, and neither that nor a signal blocked
// here may reach lrzsz, socat or kvw-host. Each child reads its own dispositions from
// /proc/self/status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "support/child_signals.h"
#include "xmodem_fixture.h"

extern char** environ;

namespace {

// The lines of /proc/self/status that say which signals are ignored and which blocked.
const std::vector<std::string> kReadOwnSignals = {"grep", "-E", "^Sig(Ign|Blk):",
                                                  "/proc/self/status"};

// Everything `fd` gives until its end (or 10 seconds pass).
std::string ReadAll(int fd) {
  std::string text;
  for (int waits = 0; waits < 1000;) {
    char bytes[512];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n > 0) {
      text.append(bytes, size_t(n));
    } else if (n == 0) {
      break;
    } else {
      pollfd in{fd, POLLIN, 0};
      (void)poll(&in, 1, 10);
      ++waits;
    }
  }
  return text;
}

// The hex mask after `name` in the status lines; all ones when the line is missing.
uint64_t Mask(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1), nullptr, 16);
  }
  return ~uint64_t{0};
}

uint64_t Bit(int signal_number) { return uint64_t{1} << (signal_number - 1); }

// What this process ignores once a PC has booted, and SIGUSR1 blocked around each start.
class PeerSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction now {};
    for (const int signal_number : {SIGINT, SIGQUIT, SIGPIPE}) {
      ASSERT_EQ(sigaction(signal_number, nullptr, &now), 0);
      ASSERT_EQ(now.sa_handler, SIG_IGN) << "the booted PC no longer ignores " << signal_number;
    }
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &saved_mask_), 0);
  }
  void TearDown() override { pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr); }

  // Signals 1-31 at their defaults and nothing blocked. (The C library's posix_spawn leaves
  // its own two signals above these ignored in the child; a program never sees them.)
  static void ExpectDefaults(const std::string& status) {
    const uint64_t ignored = Mask(status, "SigIgn"), blocked = Mask(status, "SigBlk");
    EXPECT_EQ(ignored & (Bit(SIGINT) | Bit(SIGQUIT) | Bit(SIGPIPE)), 0u) << status;
    EXPECT_EQ(ignored & 0x7FFFFFFFu, 0u) << status;
    EXPECT_EQ(blocked, 0u) << status;
  }

  xmodem_test::RealClockPc pc_;  // boots: this process now ignores what kvw ignores
  sigset_t saved_mask_{};
};

TEST_F(PeerSignals, ASenderStartedForTheLineHasEverySignalAtItsDefault) {
  xmodem_test::ProcessSender sender;
  ASSERT_TRUE(sender.Start(pc_.dir, kReadOwnSignals));
  const std::string status = ReadAll(sender.fd);
  EXPECT_EQ(sender.Finish(), 0);
  ExpectDefaults(status);
}

TEST_F(PeerSignals, AProgramSpawnedWithTheSharedAttributesHasEverySignalAtItsDefault) {
  const test_support::DefaultSignalsSpawnAttr signals;
  ASSERT_TRUE(signals.ok);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (const std::string& arg : kReadOwnSignals) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, signals.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  ASSERT_EQ(spawned, 0);
  const std::string status = ReadAll(out[0]);
  close(out[0]);
  int exit_status = -1;
  ASSERT_EQ(waitpid(pid, &exit_status, 0), pid);
  EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0);
  ExpectDefaults(status);
}

}  // namespace
