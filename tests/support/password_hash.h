// Test support for the demo host's log-in: the SHA-512 crypt(3) hash of a password, made
// straight with libcrypt (not through the host's own code) for settings and kvw-host.conf.
#pragma once

#include <crypt.h>

#include <memory>
#include <string>

namespace test_support {

// "$6$<salt>$<digest>" for `password`; empty if libcrypt refuses.
inline std::string PasswordHash(const std::string& password,
                                const std::string& salt = "kvwTestSalt") {
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), ("$6$" + salt + "$").c_str(), data.get());
  return hash != nullptr && hash[0] == '$' ? hash : "";
}

}  // namespace test_support
