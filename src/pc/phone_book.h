// The built-in modem's phone book, Modem.Pbk in the start directory: which TCP host a dialed
// number reaches. One entry a line, `NUMBER HOST[:PORT] [raw]`, `#` starting a comment; a
// NUMBER may also be a name (DEMO, the number of the directory's demo host entry). Also
// what a dialed text is when it is not in the book: a host name or address to dial as it
// stands. Pure but for LoadPhoneBook, which reads the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

constexpr const char* kPhoneBookName = "Modem.Pbk";
constexpr size_t kPhoneBookEntries = 1000;  // entries past these are refused, one sentence
constexpr size_t kPhoneBookLineChars = 255;
constexpr const char* kTelnetPort = "23";

struct PhoneBookEntry {
  std::string digits;  // the number's digits (and *), its separators taken out; or
  std::string name;    // a NUMBER that is a name (DEMO), in lower case
  std::string host;    // a name, an IPv4 address or an IPv6 address (without its brackets)
  std::string port;    // decimal, 1-65535
  bool raw = false;    // no telnet on the call
};

struct PhoneBook {
  std::vector<PhoneBookEntry> entries;
};

// Takes the book's text apart: each good line becomes an entry, each bad line one sentence in
// `problems` naming the line ("Modem.Pbk line 3: ..."), and the rest are kept.
void ParsePhoneBook(std::string_view text, PhoneBook& book, std::vector<std::string>& problems);

// Reads the book at `path` into `book` (empty when there is no such file, which is no problem).
// A file that cannot be read, or whose lines are bad, adds its sentences to `problems`.
void LoadPhoneBook(const std::string& path, PhoneBook& book, std::vector<std::string>& problems);

// Where a dialed text leads.
struct DialTarget {
  std::string host;
  std::string port;
  bool raw = false;
  bool from_book = false;
};

// Where the dialed text (what followed D, with its modifiers and blanks) leads. The text after
// its last comma, blanks and dial modifiers left out, may end in a name of the book with only
// digits (a prefix, an area code) before it: that entry. Else, when that text names a host (a
// dot, a colon, a bracket or a letter that is no dial modifier), the host as it stands with an
// optional :PORT (port 23). Else the book entry whose number equals the dialed digits or is
// their tail (the longest such). False when none is found (nothing to call: NO CARRIER).
[[nodiscard]] bool FindDialTarget(const PhoneBook& book, std::string_view dial_text,
                                  DialTarget& target);

// Whether `text` is HOST or HOST:PORT: a name of letters, digits, '-', '.' and '_' (at most 253
// characters), or [IPv6] with its port after; the port 1-65535. Sets host and port (the
// default port when none is given).
[[nodiscard]] bool ParseHostPort(std::string_view text, std::string& host, std::string& port);

}  // namespace pc
