// The shell behind the host's screen: a program in a pty of 80x25, read without blocking. It
// never waits for the shell: a shell asked to end is sent SIGHUP and collected by a later
// Reap, which its owner calls once a tick.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace demohost {

// A shell that has not ended this long after its SIGHUP is sent SIGKILL.
constexpr uint64_t kShellHangUpGraceMs = 100;

class ShellProcess {
 public:
  ShellProcess() = default;
  // Collects every child still there, killing those that have not ended: no zombie is left.
  ~ShellProcess();
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  // Starts `shell` in `directory` (if it exists), hanging up a shell still running. False with
  // one sentence in `error`.
  [[nodiscard]] bool Start(const std::string& shell, const std::filesystem::path& directory,
                           std::string& error);
  // Hangs the shell up: closes the pty and sends SIGHUP. Returns at once; Reap collects it.
  void Stop();
  // Collects the shells that have ended (never waits); one still there kShellHangUpGraceMs
  // after Reap first saw it hung up is sent SIGKILL, and collected at a later call.
  void Reap(uint64_t now_ms);
  bool running() const { return pid_ > 0; }
  // Shells hung up and not yet collected.
  size_t ending() const { return ending_.size(); }
  pid_t pid() const { return pid_; }  // -1 when none is running
  // What the shell wrote since the last call (never waits). Sets `exited` once the shell has
  // gone and its output is drained; a shell not yet collected then is left to Reap.
  std::string Read(bool& exited);
  void Write(const std::string& bytes);
  int descriptor() const { return master_; }

 private:
  struct Ending {
    pid_t pid = -1;
    bool seen = false;  // Reap has looked at it once; `seen_ms` is when
    uint64_t seen_ms = 0;
    bool killed = false;
  };
  pid_t pid_ = -1;
  int master_ = -1;
  std::vector<Ending> ending_;
};

}  // namespace demohost
