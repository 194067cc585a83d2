// The demo host's password: the SHA-512 crypt hash it makes, the salts it draws, the forms of
// hash it accepts, and the check of a typed password against a stored hash.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/host_password.h"
#include "support/password_hash.h"

namespace {

// Pins demohost's password functions from both ends: the text HashPassword makes, and what
// IsPasswordHash and PasswordMatches do with such text. Salts from FreshSalt are fed through
// HashPassword into PasswordMatches, so the three must agree on one format. Elsewhere the stored
// hashes come from test_support::PasswordHash, which the first test compares with HashPassword for
// one password and salt.
TEST(DemoHostPassword, HashIsGlibcSha512Crypt) {
  // The published check value of SHA-512 crypt.
  EXPECT_EQ(demohost::HashPassword("Hello world!", "saltstring"),
            "$6$saltstring$svn8UoSVapNtMuq1ukKS4tPQd8iKwSMHWjl/O817G3uBnIFNjnQJuesI68u4OTLiBFdcb"
            "YEdFCoEOfaS35inz1");
  EXPECT_EQ(demohost::HashPassword("kestrel", "kvwTestSalt"),
            test_support::PasswordHash("kestrel", "kvwTestSalt"));
  // Salts that are empty, hold a '$' or a space, or run to 17 characters, one over the 16 that
  // FreshSalt draws, must give an empty string instead of a hash.
  for (const char* bad_salt : {"", "has$dollar", "has space", "seventeen_chars_x"}) {
    EXPECT_EQ(demohost::HashPassword("kestrel", bad_salt), "") << bad_salt;
  }
}

TEST(DemoHostPassword, FreshSaltsAreFullLengthAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::string salt, error;
    ASSERT_TRUE(demohost::FreshSalt(salt, error)) << error;
    EXPECT_EQ(salt.size(), 16U);
    EXPECT_EQ(
        salt.find_first_not_of("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
        std::string::npos)
        << salt;
    // The set drops duplicates, so a repeated salt leaves it with fewer than the 8 entries
    // expected after the loop.
    seen.insert(salt);
    const std::string hash = demohost::HashPassword("kestrel", salt);
    // The prefix is 3 + 16 + 1 = 20 characters: "$6$", the salt, and the '$' before the digest.
    EXPECT_EQ(hash.substr(0, 20), "$6$" + salt + "$");
    EXPECT_TRUE(demohost::PasswordMatches("kestrel", hash)) << hash;
  }
  EXPECT_EQ(seen.size(), 8U) << "every salt is drawn afresh";
}

TEST(DemoHostPassword, FormsOfStoredHash) {
  const std::string good = test_support::PasswordHash("kestrel");
  std::string rounds = test_support::PasswordHash("kestrel", "rounds=1000$kvwTestSalt");
  // Stops here if the helper did not keep the rounds field, since the row below would then not
  // test that form.
  ASSERT_EQ(rounds.substr(0, 15), "$6$rounds=1000$");
  // The rows built with rfind('$') + 1 reuse the intact digest of the good hash, so just the salt
  // or rounds part in front of it is at fault.
  const struct {
    std::string hash;
    bool accepted;
  } cases[] = {
      {good, true},
      {rounds, true},
      {"", false},
      {"kestrel", false},
      {"$6$", false},
      {"$6$kvwTestSalt$", false},
      {good.substr(0, good.size() - 1), false},  // the digest cut short
      {good + "x", false},
      {"$5$" + good.substr(3), false},                     // SHA-256
      {"$6$$" + good.substr(good.rfind('$') + 1), false},  // no salt
      {"$6$rounds=$kvwTestSalt$" + good.substr(good.rfind('$') + 1), false},
      {"$6$kvw Test$" + good.substr(good.rfind('$') + 1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(demohost::IsPasswordHash(c.hash), c.accepted) << c.hash;
  }
}

TEST(DemoHostPassword, TypedPasswordAgainstStoredHash) {
  const std::string stored = test_support::PasswordHash("kestrel");
  const std::string rounds = test_support::PasswordHash("kestrel", "rounds=1000$kvwTestSalt");
  std::string flipped = stored;
  // Picks a letter that surely differs from the last one, and leaves the length as it was.
  flipped.back() = flipped.back() == 'a' ? 'b' : 'a';
  const struct {
    std::string typed, stored;
    bool matches;
  } cases[] = {
      {"kestrel", stored, true},
      {"kestrel", rounds, true},
      {"Kestrel", stored, false},
      {"kestre", stored, false},
      {"kestrel ", stored, false},
      {"", stored, false},
      {"kestrel", flipped, false},
      {stored, stored, false},        // the hash itself is not the password
      {"kestrel", "kestrel", false},  // a clear text where the hash belongs matches nothing
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(demohost::PasswordMatches(c.typed, c.stored), c.matches)
        << "typed \"" << c.typed << "\" against " << c.stored;
  }
}

}  // namespace
