// Disks that cannot take what the program writes, for the tests of the directory, the log and
// whole calls: a full disk (a limit on the size any file of this process may reach, with the
// signal for passing it ignored, so that a write stops short as on a full disk) and a
// write-protected directory (its write permission taken away; a test run as root also gives
// up, for the while, the right to pass over permissions). Both put everything back when they
// go out of scope.
#pragma once

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace directory_test {

class FullDisk {
 public:
  // No file may grow past `bytes` while this lives.
  explicit FullDisk(uint64_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_signal_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  void (*saved_signal_)(int) = SIG_DFL;
  bool active_ = false;
};

class WriteProtected {
 public:
  // `dir` and every file in it but those named in `writable` lose their write permission.
  explicit WriteProtected(const std::string& dir, const std::vector<std::string>& writable = {})
      : dir_(dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() &&
          std::find(writable.begin(), writable.end(), name) == writable.end()) {
        chmod(entry.path().c_str(), 0444);
      }
    }
    chmod(dir_.c_str(), 0555);
    if (geteuid() == 0) dropped_ = SetOverride(false);
    // Whether it holds: a file cannot be made there.
    const std::string probe = dir_ + "/PROBE.TMP";
    active_ = !std::ofstream(probe).good();
    if (!active_) std::filesystem::remove(probe);
  }
  ~WriteProtected() {
    if (dropped_) SetOverride(true);
    chmod(dir_.c_str(), 0755);
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.is_regular_file()) chmod(entry.path().c_str(), 0644);
    }
  }
  WriteProtected(const WriteProtected&) = delete;
  WriteProtected& operator=(const WriteProtected&) = delete;
  bool active() const { return active_; }

 private:
  // Raises or lowers CAP_DAC_OVERRIDE in this thread's effective set (the permitted set keeps
  // it, so it can be raised again).
  static bool SetOverride(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const uint32_t bit = 1u << CAP_DAC_OVERRIDE;
    if (on) {
      data[0].effective |= bit;
    } else {
      data[0].effective &= ~bit;
    }
    return syscall(SYS_capset, &header, data) == 0;
  }

  std::string dir_;
  bool dropped_ = false;
  bool active_ = false;
};

}  // namespace directory_test
