// Fuzz target: random bytes as the built-in modem's Modem.Pbk, and the tail of the input as a
// dialed text looked up in it. Every entry taken is of the promised form (a number's digits or
// a name, a host name or address, a port from 1 to 65535), the book stays within its bound,
// each bad line is one sentence naming its line, and a dialed text leads to a host of the same
// form or to nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pc/phone_book.h"

namespace {

constexpr size_t kMaxInputBytes = 8192;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

bool GoodPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool GoodHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (const unsigned char c : host) {
    if (c <= ' ' || c >= 0x7F || c == '#' || c == '[' || c == ']') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The last line of the input is dialed; all of it is the book.
  const size_t last_line = input.rfind('\n');
  const std::string_view dialed =
      last_line == std::string_view::npos ? input : input.substr(last_line + 1);

  pc::PhoneBook book;
  std::vector<std::string> problems;
  pc::ParsePhoneBook(input, book, problems);
  Check(book.entries.size() <= pc::kPhoneBookEntries, "the book passed its bound");
  size_t lines = 1;
  for (const char c : input) lines += c == '\n';
  Check(book.entries.size() + problems.size() <= lines, "more entries and problems than lines");
  for (const pc::PhoneBookEntry& entry : book.entries) {
    Check(entry.digits.empty() != entry.name.empty(), "an entry with no number or two");
    Check(entry.digits.find_first_not_of("0123456789*") == std::string::npos, "odd digits");
    Check(GoodHost(entry.host), "an entry's host is not of the promised form");
    Check(GoodPort(entry.port), "an entry's port is out of range");
  }
  for (const std::string& problem : problems) {
    Check(problem.starts_with("Modem.Pbk line "), "a problem that names no line");
    Check(problem.find('\n') == std::string::npos && problem.find('\r') == std::string::npos,
          "a problem of more than one line");
    Check(problem.size() < 200, "a problem sentence that quotes the line");
  }
  pc::DialTarget target;
  if (pc::FindDialTarget(book, dialed, target)) {
    Check(GoodHost(target.host), "a dialed host is not of the promised form");
    Check(GoodPort(target.port), "a dialed port is out of range");
  } else {
    Check(target.host.empty(), "nothing found, yet a host");
  }
  return 0;
}
