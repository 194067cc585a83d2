/*
 * Parses a key=value file line by line and writes the recognised values straight into the caller's
 * HostSettings. Trim cleans the line and then both halves around the '='; ParseYesNo turns a word
 * into a bool. The first bad line ends the read with its file and line number in `error`, but
 * values from the lines above it are already stored, so on false the caller should drop the
 * settings. A key given twice keeps its last value.
 */
#include "host/host_settings.h"

#include <cstdlib>
#include <fstream>

#include "host/host_password.h"

namespace demohost {
namespace {

// Blanks inside the text stay. '\r' is cut too because getline removes only the '\n', so a file
// with CRLF line ends reads the same.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Matches exact lower-case words: "Yes" is refused. On false `out` keeps its old value.
bool ParseYesNo(const std::string& value, bool& out) {
  if (value == "yes" || value == "true" || value == "on" || value == "1") {
    out = true;
    return true;
  }
  if (value == "no" || value == "false" || value == "off" || value == "0") {
    out = false;
    return true;
  }
  return false;
}

}  // namespace

bool ReadHostSettings(const std::filesystem::path& path, HostSettings& settings,
                      std::string& error) {
  // Set before the existence check, so messages can name the file even when it is missing.
  settings.config_path = path.string();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  std::ifstream in(path);
  if (!in) {
    error = path.string() + ": cannot be read.";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    // Splits at the first '=', so a value may itself hold '='. A '#' further along the line is
    // part of the value, not a comment.
    const size_t equals = text.find('=');
    const std::string where = path.string() + " line " + std::to_string(number);
    if (equals == std::string::npos) {
      error = where + ": expected key=value.";
      return false;
    }
    const std::string key = Trim(text.substr(0, equals));
    const std::string value = Trim(text.substr(equals + 1));
    if (key == "password_hash") {
      if (!IsPasswordHash(value)) {
        error = where +
                ": password_hash takes a SHA-512 crypt hash ($6$salt$...); make the line with "
                "kvw-host --hash-password.";
        return false;
      }
      settings.password_hash = value;
    } else if (key == "password") {
      error = where +
              ": password= keeps the password in the clear and is refused; make a "
              "password_hash= line with `kvw-host --hash-password` (it reads the password and "
              "prints the line) and put it in place of this one.";
      return false;
    } else if (key == "root") {
      std::filesystem::path root(value);
      // In /etc/kvw/host.conf, root=../disk becomes /etc/kvw/../disk and then /etc/disk. The
      // tidying works on the text alone, without looking at the disk.
      if (root.is_relative()) root = path.parent_path() / root;
      settings.root = root.lexically_normal();
    } else if (key == "shell") {
      settings.shell = value;
    } else if (key == "copy_only") {
      if (!ParseYesNo(value, settings.copy_only)) {
        error = where + ": copy_only takes yes or no.";
        return false;
      }
    } else if (key == "idle_minutes") {
      // Up to a week, so that the milliseconds stay far inside their type.
      char* end = nullptr;
      // An empty value becomes -1, and the range test below then stops before reading `end`, which
      // is still null. "10x" leaves `end` at 'x' and is refused; a number too big for long comes
      // back as LONG_MAX or LONG_MIN, out of range as well.
      const long minutes = value.empty() ? -1 : std::strtol(value.c_str(), &end, 10);
      if (minutes < 0 || minutes > 7 * 24 * 60 || *end != '\0') {
        error = where + ": idle_minutes takes a number of minutes from 0 (no limit) to 10080.";
        return false;
      }
      settings.idle_limit_ms = uint64_t(minutes) * 60 * 1000;
    } else {
      error = where + ": unknown key \"" + key +
              "\" (password_hash, root, shell, copy_only, idle_minutes).";
      return false;
    }
  }
  return true;
}

}  // namespace demohost
