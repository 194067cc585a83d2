// Walking DOS paths through directories that the caller lists. Pure text work over Linux
// names: this file opens no file and knows no machine.
#include "pc/dos_path_walk.h"

#include "pc/dos_names.h"

namespace pc {

namespace {

bool IsSeparator(char ch) {
  return ch == '\\' || ch == '/';
}

}  // namespace

WalkedPath WalkDosPath(std::string_view text, char default_drive, const CurrentOf& current_of,
                       const FindDirectory& find) {
  WalkedPath out;
  out.drive = default_drive;
  // Each early return leaves `found` false and `dir` empty; the directory is handed over only at
  // the end.
  if (text.size() > kDosMaxPathChars) return out;
  if (text.size() >= 2 && text[1] == ':') {
    const char letter = Upper(text[0]);
    if (letter < 'A' || letter > 'Z') return out;
    out.drive = letter;
    text.remove_prefix(2);
  }
  if (out.drive < 'A' || out.drive > 'Z') return out;
  const HostNames* current = current_of(out.drive);
  if (current == nullptr) return out;

  HostNames dir;
  // "C:\SUB" starts at the root, while "C:SUB" starts from that drive's own current directory,
  // even if another drive is the default.
  if (!text.empty() && IsSeparator(text.front())) {
    text.remove_prefix(1);
  } else {
    dir = *current;
  }
  // Every component but the last is a directory that is there, found by its DOS name.
  for (;;) {
    size_t end = 0;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string_view part = text.substr(0, end);
    if (end == text.size()) {
      out.last = std::string(part);
      break;
    }
    text.remove_prefix(end + 1);
    // Doubled separators produce empty parts, so "A\\B" walks like "A\B".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Only the last name is taken off. After passing through a symbolic link, ".." therefore
      // returns to the directory that holds the link, not to the parent of its target.
      if (!dir.empty()) dir.pop_back();
      continue;
    }
    std::string dos_name, host_name;
    // Wildcards are refused here, so only the last component may hold them. Parts are cut to 8.3
    // before the lookup.
    if (!NormaliseComponent(part, false, dos_name)) return out;
    if (!find(out.drive, dir, dos_name, host_name)) return out;
    dir.push_back(std::move(host_name));
  }
  if (out.last == "..") {
    if (!dir.empty()) dir.pop_back();
    out.last.clear();
  } else if (out.last == ".") {
    out.last.clear();
  }
  out.dir = std::move(dir);
  out.found = true;
  return out;
}

std::string DosDirectoryTextOf(const HostNames& components, const ShownName& shown_in) {
  std::string text;
  HostNames parent;
  for (const std::string& c : components) {
    std::string shown;
    // `parent` collects Linux names, not the shown ones, since the callback has to locate the real
    // directory.
    if (!shown_in(parent, c, shown) || shown.empty()) {
      shown.clear();
      for (char ch : c) shown += Upper(ch);
    }
    if (!text.empty()) text += '\\';
    text += shown;
    parent.push_back(c);
  }
  return text;
}

std::string PathBelowRoot(const std::string& root, const HostNames& components) {
  std::string path = root;
  for (const std::string& c : components) {
    if (path.empty() || path.back() != '/') path += '/';
    path += c;
  }
  return path;
}

bool LiesInsideRoot(const std::string& root, const std::string& real_path) {
  // With root "/" the test below would look for a separator at index 1, where the first name
  // begins.
  if (root == "/") return true;
  if (real_path.compare(0, root.size(), root) != 0) return false;
  // A matching prefix is not enough: for root "/srv/c", "/srv/cd" must fail, and its next
  // character is "d". This expects a root without a trailing slash.
  return real_path.size() == root.size() || real_path[root.size()] == '/';
}

}  // namespace pc
