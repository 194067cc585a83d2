// The demo host's settings: kvw-host.conf, lines of key=value (password_hash, root, shell,
// copy_only, idle_minutes); '#' starts a comment line. The password is never built in, and is kept
// only as a crypt(3) SHA-512 hash (made by `kvw-host --hash-password`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace demohost {

constexpr uint64_t kLoginLimitMs = 60 * 1000;  // for each password, from the prompt on

struct HostSettings {
  std::string password_hash;      // "$6$salt$digest"; empty: every log-in is refused
  std::filesystem::path root;     // served as drive C: (empty: the start directory)
  std::string shell = "/bin/sh";  // run in a pty for each session
  bool copy_only = true;          // answer the greeting with 00h 'f' (Copy alone)
  std::string config_path;        // where the settings came from, named in messages
  // A logged-in caller heard nothing from for this long is dropped (idle_minutes; 0: never).
  uint64_t idle_limit_ms = 0;
  uint64_t login_limit_ms = kLoginLimitMs;  // not in the file (kvw-host --login-seconds)
};

// Reads `path` into `settings` (keys not in the file keep their values; `root` is taken
// relative to the file's directory). A missing file is not an error: it returns true and
// leaves the settings as they were. False with one sentence in `error` when the file cannot be
// read or holds a line that is not key=value, an unknown key, a password_hash that is not a
// SHA-512 crypt hash, or a password= line (a password in the clear is refused, with how to
// make the hash line instead).
[[nodiscard]] bool ReadHostSettings(const std::filesystem::path& path, HostSettings& settings,
                                    std::string& error);

}  // namespace demohost
