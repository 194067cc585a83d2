// The shell behind the host's screen: a program in a pty of 80x25, read without blocking.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace demohost {

class ShellProcess {
 public:
  ShellProcess() = default;
  ~ShellProcess() { Stop(); }
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  // Starts `shell` in `directory` (if it exists). False with one sentence in `error`.
  [[nodiscard]] bool Start(const std::string& shell, const std::filesystem::path& directory,
                           std::string& error);
  // Hangs the shell up and waits for it.
  void Stop();
  bool running() const { return pid_ > 0; }
  // What the shell wrote since the last call (never waits). Sets `exited` once the shell has
  // gone and its output is drained.
  std::string Read(bool& exited);
  void Write(const std::string& bytes);
  int descriptor() const { return master_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
};

}  // namespace demohost
