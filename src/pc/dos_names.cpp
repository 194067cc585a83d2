// DOS file names: 8.3 forms, short aliases and 11-character patterns. Pure text work: this
// file touches no file and no machine state.
#include "pc/dos_names.h"

#include <cstring>
#include <set>

namespace pc {

namespace {

constexpr size_t kNameChars = 8;
constexpr size_t kExtensionChars = 3;

bool IsWildcard(char ch) {
  return ch == '*' || ch == '?';
}

// The characters that end a name field for function 29h.
bool EndsField(uint8_t ch) {
  // Blanks and control characters end a field. NUL is caught here too; strchr below would also
  // match it, as the string's own terminator.
  if (ch <= 0x20) return true;
  return std::strchr(".\"/\\[]:|<>+=;,", ch) != nullptr;
}

// Copies one field of a typed name into `field` (blank-padded to `width`), cutting it at
// `width` characters. Returns false for a forbidden character.
bool TakeField(std::string_view text, bool wildcards, size_t width, std::string& field) {
  field.clear();
  for (char ch : text) {
    const bool ok = IsDosNameChar(uint8_t(ch)) || (wildcards && IsWildcard(ch));
    // Characters beyond `width` are checked as well, so a forbidden one makes the name fail even
    // where the cut would have dropped it.
    if (!ok) return false;
    if (field.size() < width) field += Upper(ch);
  }
  return true;
}

// Filters a part of a Linux name to the characters DOS keeps, upper case.
std::string DosCharsOf(std::string_view text, size_t limit) {
  std::string out;
  for (char ch : text) {
    // The limit counts characters kept, not characters read: with a limit of 6, "a b c d e f g"
    // still gives "ABCDEF".
    if (out.size() >= limit) break;
    if (IsDosNameChar(uint8_t(ch))) out += Upper(ch);
  }
  return out;
}

// Parses one field (name or extension) at `text[at]` into `out`; returns the position after it.
size_t ParseField(std::string_view text, size_t at, size_t width, char* out, bool& given,
                  bool& wildcards) {
  size_t filled = 0;
  bool star = false;
  while (at < text.size() && !EndsField(uint8_t(text[at]))) {
    const char ch = text[at++];
    // The field is blanked only when its first character arrives, which is how a field absent from
    // the text keeps its old contents. ParseEleven blanks the extension itself and passes `given`
    // as true, since a dot alone counts as giving it.
    if (!given) {
      given = true;
      std::memset(out, ' ', width);
    }
    if (star) continue;  // what follows * in its field is skipped, as DOS does
    if (ch == '*') {
      wildcards = true;
      star = true;
      while (filled < width) out[filled++] = '?';
      continue;
    }
    if (ch == '?') wildcards = true;
    if (filled < width) out[filled++] = Upper(ch);
  }
  return at;
}

}  // namespace

bool IsDosNameChar(uint8_t ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
    return true;
  }
  // strchr also finds the terminating NUL of its string, so without the test for 0 a NUL byte
  // would count as a valid name character.
  return ch != 0 && std::strchr("!#$%&'()-@^_`{}~", ch) != nullptr;
}

bool NormaliseComponent(std::string_view text, bool wildcards, std::string& dos_name) {
  const size_t dot = text.find('.');
  // Without a dot, `dot` is npos and substr takes the whole text as the name.
  const std::string_view name = text.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (extension.find('.') != std::string_view::npos) return false;
  std::string name_part, extension_part;
  // "." and ".." fail here or at the second-dot test, so callers must deal with them first.
  // `dos_name` is written only after both parts have passed, and "NAME." comes out as "NAME".
  if (!TakeField(name, wildcards, kNameChars, name_part) || name_part.empty()) return false;
  if (!TakeField(extension, wildcards, kExtensionChars, extension_part)) return false;
  dos_name = extension_part.empty() ? name_part : name_part + "." + extension_part;
  return true;
}

bool FitsEightThree(std::string_view host_name, std::string& dos_name) {
  const size_t dot = host_name.find('.');
  const std::string_view name = host_name.substr(0, dot);
  // A leading dot gives an empty name part, so ".profile" is turned away here and ends up with an
  // alias.
  if (name.empty() || name.size() > kNameChars) return false;
  if (dot != std::string_view::npos) {
    const std::string_view extension = host_name.substr(dot + 1);
    if (extension.empty() || extension.size() > kExtensionChars) return false;
    if (extension.find('.') != std::string_view::npos) return false;
  }
  for (char ch : host_name) {
    if (ch != '.' && !IsDosNameChar(uint8_t(ch))) return false;
  }
  dos_name.clear();
  for (char ch : host_name) dos_name += Upper(ch);
  return true;
}

std::string AliasOf(std::string_view host_name, int number) {
  std::string_view rest = host_name;
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);  // dot-files
  // The last dot separates the extension here, unlike in FitsEightThree. For "archive.tar.gz" the
  // name is "archive.tar"; DosCharsOf drops its dot and cuts it to six characters, giving
  // "ARCHIV~1.GZ".
  const size_t dot = rest.rfind('.');
  const std::string_view name = rest.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  std::string tail = std::to_string(number);
  tail.insert(tail.begin(), '~');
  // The base gives way as the number grows, to keep the name part within eight characters: "~1"
  // leaves six for it, "~10" leaves five.
  std::string base = DosCharsOf(name, kNameChars > tail.size() ? kNameChars - tail.size() : 1);
  // A name with no character DOS keeps, such as one wholly in non-ASCII letters, still needs a
  // base and becomes "_~1".
  if (base.empty()) base.push_back('_');
  const std::string ext = DosCharsOf(extension, kExtensionChars);
  return ext.empty() ? base + tail : base + tail + "." + ext;
}

std::vector<std::string> NameDirectory(AliasMemory& memory, const std::string& host_dir,
                                       const std::vector<std::string>& host_names) {
  std::vector<std::string> dos_names(host_names.size());
  std::set<std::string> taken;
  std::vector<size_t> unnamed;
  for (size_t i = 0; i < host_names.size(); ++i) {
    std::string dos_name;
    // Names that fit are claimed before any alias, so a real file called "LONGFI~1.TEX" keeps its
    // name and a long one beside it moves on to ~2. When two names differ only in case, the second
    // insert fails and that entry joins the unnamed.
    if (FitsEightThree(host_names[i], dos_name) && taken.insert(dos_name).second) {
      dos_names[i] = std::move(dos_name);
    } else {
      unnamed.push_back(i);
    }
  }
  if (unnamed.empty()) {
    memory.erase(host_dir);
    return dos_names;
  }
  // The whole memory is dropped only when a directory not yet in it would exceed the limit;
  // listing a remembered one again does not trigger this.
  if (memory.size() >= kRememberedDirectories && memory.count(host_dir) == 0) memory.clear();
  const std::map<std::string, std::string> remembered = memory[host_dir];
  std::map<std::string, std::string> kept;
  std::vector<size_t> fresh;
  for (size_t i : unnamed) {
    const auto known = remembered.find(host_names[i]);
    // All remembered aliases are claimed before new ones are made. In a single pass, a new file
    // sorting earlier could take the ~1 that an older file already goes by. A remembered alias now
    // used by a real name is given up and replaced below.
    if (known != remembered.end() && taken.insert(known->second).second) {
      dos_names[i] = known->second;
      kept[host_names[i]] = known->second;
    } else {
      fresh.push_back(i);
    }
  }
  for (size_t i : fresh) {
    // The loop ends because each number yields a different alias and `taken` is finite.
    for (int number = 1;; ++number) {
      std::string alias = AliasOf(host_names[i], number);
      if (taken.insert(alias).second) {
        dos_names[i] = alias;
        kept[host_names[i]] = std::move(alias);
        break;
      }
    }
  }
  // Replacing the map, not adding to it, forgets the aliases of files that have gone and frees
  // them for reuse.
  memory[host_dir] = std::move(kept);
  return dos_names;
}

Eleven ElevenOf(std::string_view dos_name) {
  Eleven out;
  out.fill(' ');
  if (dos_name == "." || dos_name == "..") {
    // The dots are copied directly because the split below would take the first one for the start
    // of an extension.
    for (size_t i = 0; i < dos_name.size(); ++i) out[i] = '.';
    return out;
  }
  const size_t dot = dos_name.find('.');
  const std::string_view name = dos_name.substr(0, dot);
  for (size_t i = 0; i < name.size() && i < kNameChars; ++i) out[i] = name[i];
  if (dot != std::string_view::npos) {
    const std::string_view extension = dos_name.substr(dot + 1);
    for (size_t i = 0; i < extension.size() && i < kExtensionChars; ++i) {
      out[kNameChars + i] = extension[i];
    }
  }
  return out;
}

bool MatchesEleven(const Eleven& pattern, const Eleven& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A ? also matches the blank padding, so eleven of them match names of any length. Both sides
    // are put through Upper, because ElevenOf copies letters in the case it is given.
    if (pattern[i] != '?' && Upper(pattern[i]) != Upper(name[i])) return false;
  }
  return true;
}

ParsedEleven ParseEleven(std::string_view text, char name11[11]) {
  ParsedEleven result;
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  // Whatever character stands before the colon is taken as the drive, even a digit. Whether such a
  // drive exists is for the caller to check, as DosParseFileName does.
  if (at + 1 < text.size() && text[at + 1] == ':') {
    result.drive_given = true;
    result.drive = Upper(text[at]);
    at += 2;
  }
  bool name_given = false;
  at = ParseField(text, at, kNameChars, name11, name_given, result.wildcards);
  if (at < text.size() && text[at] == '.') {
    bool extension_given = true;  // "NAME." gives an empty extension
    std::memset(name11 + kNameChars, ' ', kExtensionChars);
    at = ParseField(text, at + 1, kExtensionChars, name11 + kNameChars, extension_given,
                    result.wildcards);
  }
  // Counted from the start of `text`, so skipped blanks and the drive prefix are included: "
  // A:X.C" gives 7.
  result.consumed = at;
  return result;
}

}  // namespace pc
