// The built-in modem's phone book: Modem.Pbk taken apart line by line, a bad line named in one
// sentence and left out, and a dialed text matched against the entries or taken as a host.
#include "pc/phone_book.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace pc {
namespace {

constexpr size_t kHostNameChars = 253;
constexpr size_t kPhoneBookFileBytes = 1 << 20;  // a larger file is read this far

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The digits of a number or a dialed text: 0-9 and *.
std::string DialDigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (IsDigit(c) || c == '*') digits += c;
  }
  return digits;
}

bool IsPortNumber(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + unsigned(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > kHostNameChars) return false;
  for (const char c : text) {
    if (!IsLetter(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

bool IsIpv6(std::string_view text) {
  if (text.size() < 2 || text.size() > 45) return false;
  for (const char c : text) {
    const char l = Lower(c);
    if (!IsDigit(c) && !(l >= 'a' && l <= 'f') && c != ':' && c != '.') return false;
  }
  return text.find(':') != std::string_view::npos;
}

// A book's NUMBER: digits and *, with - ( ) + between them, at least one digit.
bool IsBookNumber(std::string_view text) {
  bool digit = false;
  for (const char c : text) {
    if (IsDigit(c) || c == '*') {
      digit = true;
    } else if (c != '-' && c != '(' && c != ')' && c != '+') {
      return false;
    }
  }
  return digit;
}

// A book's NUMBER that is a name (DEMO): a letter, then letters and digits, at most 20.
bool IsBookName(std::string_view text) {
  if (text.empty() || text.size() > 20 || !IsLetter(text[0])) return false;
  for (const char c : text) {
    if (!IsLetter(c) && !IsDigit(c)) return false;
  }
  return true;
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = Lower(c);
  return lowered;
}

// Splits `line` at blanks into at most `capacity` words; returns how many there were (which
// may be more than were kept).
size_t Words(std::string_view line, std::string_view* words, size_t capacity) {
  size_t count = 0;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) break;
    const size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    if (count < capacity) words[count] = line.substr(start, at - start);
    ++count;
  }
  return count;
}

std::string LineSentence(size_t number, const char* what) {
  return std::string(kPhoneBookName) + " line " + std::to_string(number) + ": " + what +
         "; the line is not used.";
}

}  // namespace

bool ParseHostPort(std::string_view text, std::string& host, std::string& port) {
  std::string_view host_part = text;
  std::string_view port_part = kTelnetPort;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host_part = text.substr(1, close - 1);
    const std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port_part = after.substr(1);
    }
    if (!IsIpv6(host_part)) return false;
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      host_part = text.substr(0, colon);
      port_part = text.substr(colon + 1);
    }
    if (!IsHostName(host_part)) return false;
  }
  if (!IsPortNumber(port_part)) return false;
  host = std::string(host_part);
  port = std::string(port_part);
  return true;
}

void ParsePhoneBook(std::string_view text, PhoneBook& book, std::vector<std::string>& problems) {
  book = PhoneBook{};
  size_t number = 0;
  bool full_said = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kPhoneBookLineChars) {
      problems.push_back(LineSentence(number, "it is longer than 255 characters"));
      continue;
    }
    const size_t comment = line.find('#');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    std::string_view words[3];
    const size_t count = Words(line, words, 3);
    if (count == 0) continue;
    if (count < 2 || count > 3 ||
        (count == 3 && !(words[2].size() == 3 && Lower(words[2][0]) == 'r' &&
                         Lower(words[2][1]) == 'a' && Lower(words[2][2]) == 'w'))) {
      problems.push_back(
          LineSentence(number, "an entry is NUMBER HOST[:PORT], then raw or nothing"));
      continue;
    }
    PhoneBookEntry entry;
    const bool named = IsBookName(words[0]);
    if (!named && !IsBookNumber(words[0])) {
      problems.push_back(LineSentence(
          number,
          "the number has to be digits, with - ( ) + between them, or a name of letters "
          "and digits"));
      continue;
    }
    if (!ParseHostPort(words[1], entry.host, entry.port)) {
      problems.push_back(LineSentence(
          number, "the host has to be a name or an address, with a port from 1 to 65535 after :"));
      continue;
    }
    if (book.entries.size() >= kPhoneBookEntries) {
      if (!full_said) {
        problems.push_back(LineSentence(number, "the book holds 1000 entries at most"));
        full_said = true;
      }
      continue;
    }
    if (named) {
      entry.name = Lowered(words[0]);
    } else {
      entry.digits = DialDigits(words[0]);
    }
    entry.raw = count == 3;
    book.entries.push_back(std::move(entry));
  }
}

void LoadPhoneBook(const std::string& path, PhoneBook& book, std::vector<std::string>& problems) {
  book = PhoneBook{};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      problems.push_back(path + " cannot be read: " + std::strerror(errno) + ".");
    }
    return;
  }
  std::string text;
  char bytes[4096];
  for (;;) {
    const ssize_t got = read(fd, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problems.push_back(path + " cannot be read: " + std::strerror(errno) + ".");
      break;
    }
    if (got == 0) break;
    text.append(bytes, size_t(got));
    if (text.size() >= kPhoneBookFileBytes) {
      text.resize(kPhoneBookFileBytes);
      problems.push_back(path + " is larger than 1 MB: only its first megabyte is read.");
      break;
    }
  }
  close(fd);
  ParsePhoneBook(text, book, problems);
}

bool FindDialTarget(const PhoneBook& book, std::string_view dial_text, DialTarget& target) {
  target = DialTarget{};
  // A host as it stands: T or P right after D is the tone or pulse modifier, a dial prefix ends
  // at the last comma, and dial modifiers ! @ and blanks may stand around it. A text that names
  // a host has a dot, a colon, a bracket or a letter that is no dial modifier (W T P).
  std::string_view text = dial_text;
  if (!text.empty() && (Lower(text[0]) == 't' || Lower(text[0]) == 'p')) text.remove_prefix(1);
  const size_t comma = text.rfind(',');
  if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '!' || text.front() == '@')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '!' || text.back() == '@')) {
    text.remove_suffix(1);
  }
  // A name in the book, with nothing but digits (a prefix, an area code) dialed before it.
  std::string compact;
  for (const char c : text) {
    if (!IsBlank(c) && c != '-' && c != 'W' && c != 'w' && c != '!' && c != '@') {
      compact += Lower(c);
    }
  }
  for (const PhoneBookEntry& entry : book.entries) {
    if (entry.name.empty() || !compact.ends_with(entry.name)) continue;
    const std::string_view before =
        std::string_view(compact).substr(0, compact.size() - entry.name.size());
    if (before.find_first_not_of("0123456789*") != std::string_view::npos) continue;
    target.host = entry.host;
    target.port = entry.port;
    target.raw = entry.raw;
    target.from_book = true;
    return true;
  }
  bool names_host = false;
  for (const char c : text) {
    const char l = Lower(c);
    if ((IsLetter(c) && l != 'w' && l != 't' && l != 'p') || c == '.' || c == ':' || c == '[') {
      names_host = true;
    }
  }
  if (names_host) return ParseHostPort(text, target.host, target.port);
  // A number: the entry that is the dialed digits or their tail, the longest such.
  const std::string digits = DialDigits(dial_text);
  const PhoneBookEntry* best = nullptr;
  for (const PhoneBookEntry& entry : book.entries) {
    if (entry.digits.empty() || !digits.ends_with(entry.digits)) continue;
    if (best == nullptr || entry.digits.size() > best->digits.size()) best = &entry;
  }
  if (best == nullptr) return false;
  target.host = best->host;
  target.port = best->port;
  target.raw = best->raw;
  target.from_book = true;
  return true;
}

}  // namespace pc
