// The shell in its pty. Nothing here sleeps or waits for the shell: hung-up shells are
// collected by Reap, and only the destructor waits, for a shell it has just killed.
#include "host/shell_process.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace demohost {

bool ShellProcess::Start(const std::string& shell, const std::filesystem::path& directory,
                         std::string& error) {
  Stop();
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    error = std::string("cannot start a shell in a pty: ") + std::strerror(errno) + ".";
    return false;
  }
  if (pid == 0) {
    // The shell gets the signals a login shell has: nothing ignored or blocked that the
    // program starting it ignores or blocks for itself (kvw ignores SIGINT and SIGQUIT).
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (signal_number != SIGKILL && signal_number != SIGSTOP) std::signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::error_code ec;
    if (!directory.empty() && std::filesystem::is_directory(directory, ec)) {
      if (chdir(directory.c_str()) != 0) _exit(126);
    }
    setenv("TERM", "xterm", 1);
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    execl(shell.c_str(), shell.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  pid_ = pid;
  master_ = master;
  return true;
}

ShellProcess::~ShellProcess() {
  Stop();
  // The last look: a shell that has not ended by now is killed, and then waited for (a killed
  // child is gone at once), so that nothing is left behind as a zombie.
  for (const Ending& e : ending_) {
    if (waitpid(e.pid, nullptr, WNOHANG) != 0) continue;
    kill(e.pid, SIGKILL);
    while (waitpid(e.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void ShellProcess::Stop() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  if (pid_ <= 0) return;
  kill(pid_, SIGHUP);
  ending_.push_back(Ending{pid_});
  pid_ = -1;
}

void ShellProcess::Reap(uint64_t now_ms) {
  for (size_t i = 0; i < ending_.size();) {
    Ending& e = ending_[i];
    const pid_t done = waitpid(e.pid, nullptr, WNOHANG);
    if (done == e.pid || (done < 0 && errno == ECHILD)) {
      ending_.erase(ending_.begin() + long(i));
      continue;
    }
    if (!e.seen) {
      e.seen = true;
      e.seen_ms = now_ms;
    } else if (!e.killed && now_ms - e.seen_ms >= kShellHangUpGraceMs) {
      kill(e.pid, SIGKILL);  // it would not hang up
      e.killed = true;
    }
    ++i;
  }
}

std::string ShellProcess::Read(bool& exited) {
  exited = false;
  std::string out;
  if (master_ < 0) {
    exited = pid_ <= 0;
    return out;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, size_t(n));
      if (out.size() >= 16384) return out;  // the rest next time
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // Still open. A shell that exited while its children keep the pty is over all the same.
      if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        close(master_);
        master_ = -1;
        exited = true;
      }
      return out;
    }
    // EOF or EIO: the pty's last user is gone, and the shell with it (or it is told to go).
    Stop();
    exited = true;
    return out;
  }
}

void ShellProcess::Write(const std::string& bytes) {
  size_t done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // full or gone: the keys are lost, as on a terminal that cannot take them
    }
  }
}

}  // namespace demohost
