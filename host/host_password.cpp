/*
 * Makes and checks SHA-512 crypt hashes, with libcrypt doing the hashing. For a new password,
 * FreshSalt supplies the salt that HashPassword places in the setting string; for a log-in,
 * PasswordMatches hashes the typed text under the stored hash's own setting and compares the two.
 * IsPasswordHash guards both paths, so neither a refused result nor a malformed stored string
 * passes as a hash.
 */
#include "host/host_password.h"

#include <crypt.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace demohost {
namespace {

// Exactly 64 characters: FreshSalt picks one with a six-bit mask, so a change in length would
// upset that choice.
constexpr char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr size_t kSaltLength = 16;
constexpr size_t kDigestLength = 86;

bool IsSaltChar(char c) {
  // strchr also finds the terminating zero, hence the separate test for it.
  return c != '\0' && std::strchr(kSaltAlphabet, c) != nullptr;
}

bool AllSaltChars(const std::string& text) {
  for (const char c : text) {
    if (!IsSaltChar(c)) return false;
  }
  return true;
}

// Equal lengths and equal bytes, looking at every byte of the longer text whatever it holds.
bool SameInConstantTime(const std::string& a, const std::string& b) {
  const size_t longer = a.size() > b.size() ? a.size() : b.size();
  // Unequal lengths are marked here because the shorter text is padded with zeros below, and a
  // real zero byte would match the padding.
  unsigned differ = a.size() == b.size() ? 0U : 1U;
  for (size_t i = 0; i < longer; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    differ |= unsigned(x ^ y);
  }
  return differ == 0;
}

// crypt_r with its state on the heap (it is tens of kilobytes). Empty when libcrypt refuses:
// a null result, or one of its failure tokens, which start with '*'.
std::string Crypt(const std::string& password, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();  // zeroed, as crypt_r asks
  const char* result = crypt_r(password.c_str(), setting.c_str(), data.get());
  if (result == nullptr || result[0] == '*') return "";
  return result;
}

}  // namespace

bool IsPasswordHash(const std::string& hash) {
  // A match proves there are at least 3 characters, so the compare at position 3 cannot throw,
  // even for a bare "$6$".
  if (hash.compare(0, 3, "$6$") != 0) return false;
  size_t at = 3;
  if (hash.compare(at, 7, "rounds=") == 0) {
    const size_t end = hash.find('$', at + 7);
    // "rounds=" needs a closing '$' and at least one digit before it.
    if (end == std::string::npos || end == at + 7) return false;
    for (size_t i = at + 7; i < end; ++i) {
      if (hash[i] < '0' || hash[i] > '9') return false;
    }
    at = end + 1;
  }
  const size_t end = hash.find('$', at);
  if (end == std::string::npos || end == at || end - at > kSaltLength) return false;
  const std::string salt = hash.substr(at, end - at);
  const std::string digest = hash.substr(end + 1);
  return AllSaltChars(salt) && digest.size() == kDigestLength && AllSaltChars(digest);
}

std::string HashPassword(const std::string& password, const std::string& salt) {
  if (salt.empty() || salt.size() > kSaltLength || !AllSaltChars(salt)) return "";
  const std::string hash = Crypt(password, "$6$" + salt + "$");
  return IsPasswordHash(hash) ? hash : "";
}

bool FreshSalt(std::string& salt, std::string& error) {
  unsigned char bytes[kSaltLength];
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  size_t got = 0;
  // errno is kept at once, since the close below may overwrite it before the message is built.
  int failure = fd < 0 ? errno : 0;
  // read may deliver fewer bytes than asked for, so the loop goes on until all 16 are there; an
  // interrupted call is simply repeated.
  while (fd >= 0 && got < sizeof bytes) {
    const ssize_t n = read(fd, bytes + got, sizeof bytes - got);
    if (n > 0) {
      got += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      failure = n < 0 ? errno : 0;
      break;
    }
  }
  if (fd >= 0) close(fd);
  if (got < sizeof bytes) {
    error = std::string("/dev/urandom cannot be read: ") +
            (failure != 0 ? std::strerror(failure) : "it ended early") + ".";
    return false;
  }
  // Only reached with all 16 bytes in hand, so a failure leaves the caller's salt as it was.
  salt.clear();
  // 256 is a multiple of 64, so every salt character is equally likely.
  for (const unsigned char b : bytes) salt += kSaltAlphabet[b & 63];
  return true;
}

bool PasswordMatches(const std::string& typed, const std::string& stored) {
  if (!IsPasswordHash(stored)) return false;
  // The whole stored hash serves as the setting: crypt takes the salt and any rounds count from
  // its front and ignores the digest.
  const std::string hash = Crypt(typed, stored);
  return !hash.empty() && SameInConstantTime(hash, stored);
}

}  // namespace demohost
