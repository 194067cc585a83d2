// The demo host's log-in password, kept only as a crypt(3) SHA-512 hash ("$6$salt$digest"):
// making the hash with a fresh salt, checking its form, and checking a typed password.
#pragma once

#include <string>

namespace demohost {

// The longest password the host's log-in line takes; longer ones could never be typed in.
inline constexpr size_t kMaxPasswordLength = 64;

// True when `hash` has the form crypt(3) gives a SHA-512 hash: "$6$", an optional
// "rounds=N$", a salt of 1 to 16 characters from [./0-9A-Za-z], '$' and the 86-character digest.
[[nodiscard]] bool IsPasswordHash(const std::string& hash);

// The SHA-512 hash of `password` with `salt` (1 to 16 characters from [./0-9A-Za-z]).
// Empty when libcrypt refuses (a bad salt).
[[nodiscard]] std::string HashPassword(const std::string& password, const std::string& salt);

// A salt of 16 characters from /dev/urandom. False with one sentence in `error` when
// /dev/urandom cannot be read.
[[nodiscard]] bool FreshSalt(std::string& salt, std::string& error);

// True only when `typed` hashes to `stored` (a hash IsPasswordHash accepts). The two hashes
// are compared in time that does not depend on where they differ.
[[nodiscard]] bool PasswordMatches(const std::string& typed, const std::string& stored);

}  // namespace demohost
