// The start directory and the per-user home. The home is made whole or not at all: it is
// filled in a fresh folder beside it, which then takes its name in one rename, so a first run
// cut short leaves no half-filled home behind.
#include "pc/home_dir.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pc {

namespace {

namespace fs = std::filesystem;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

bool HoldsMarker(const std::string& dir, const std::vector<std::string>& markers) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = Upper(it->path().filename().string());
    for (const std::string& marker : markers) {
      if (name == Upper(marker) && it->is_regular_file(ec)) return true;
    }
  }
  return false;
}

// Copies one regular file with its modification time, so that a later run can tell whether
// the shipped copy is newer. Leaves no partial file under `to` when it fails.
bool CopyFileWithTime(const fs::path& from, const fs::path& to, std::error_code& ec) {
  const fs::path part = to.string() + ".part";
  if (!fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec)) return false;
  const fs::file_time_type when = fs::last_write_time(from, ec);
  if (!ec) fs::last_write_time(part, when, ec);
  if (!ec) fs::rename(part, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return false;
  }
  return true;
}

// Everything in `shipped` (files and folders; links and devices are not shipped) into `dir`.
bool CopyTree(const fs::path& shipped, const fs::path& dir, std::error_code& ec) {
  for (fs::recursive_directory_iterator it(shipped, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path target = dir / fs::relative(it->path(), shipped, ec);
    if (ec) return false;
    if (it->is_directory(ec)) {
      fs::create_directory(target, ec);
    } else if (it->is_regular_file(ec)) {
      CopyFileWithTime(it->path(), target, ec);
    }
    if (ec) return false;
  }
  return !ec;
}

bool IsUserFile(const std::string& name, const HomeRule& rule) {
  return std::any_of(rule.user_files.begin(), rule.user_files.end(),
                     [&](const std::string& u) { return Upper(u) == Upper(name); });
}

// A later run: the program's own shipped files that the home lacks, or holds in an older
// copy, are copied again. The user's files and folders are left as they are.
void BringUpToDate(const fs::path& home, const fs::path& shipped, const HomeRule& rule) {
  std::error_code ec;
  for (fs::directory_iterator it(shipped, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec)) continue;
    const std::string name = it->path().filename().string();
    if (IsUserFile(name, rule)) continue;
    const fs::path target = home / name;
    const bool missing = !fs::exists(target, file_ec);
    if (!missing && fs::last_write_time(target, file_ec) >= it->last_write_time(file_ec)) continue;
    (void)CopyFileWithTime(it->path(), target, file_ec);
  }
}

// The first run: the home made in a fresh folder beside it and filled, then renamed into
// place. Another kvw that made it first wins, and its home is used. Returns false with the
// reason in `why`.
bool MakeHome(const fs::path& home, const std::string& shipped, std::string& why) {
  std::error_code ec;
  fs::create_directories(home.parent_path(), ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  std::string pattern = home.string() + ".new-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  const fs::path fresh = pattern;
  if (!shipped.empty() && !CopyTree(shipped, fresh, ec)) {
    why = ec.message();
    fs::remove_all(fresh, ec);
    return false;
  }
  fs::rename(fresh, home, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(fresh, ignored);
    if (fs::is_directory(home, ignored)) return true;  // made meanwhile by another kvw
    why = ec.message();
    return false;
  }
  return true;
}

}  // namespace

std::string FindShippedFiles(const std::string& name) {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path bin = program.parent_path();
  for (const fs::path& candidate : {bin.parent_path() / "share" / name, bin / "share" / name}) {
    if (fs::is_directory(candidate, ec)) return candidate.string();
  }
  return {};
}

std::string UserHome(const std::string& name) {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/" + name;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/" + name;
  return {};
}

bool ChooseStartDirectory(const Options& options, const HomeRule& rule, const std::string& shipped,
                          StartDirectory& start, std::string& error) {
  start = StartDirectory{};
  for (const auto& [letter, dir] : options.drives) {
    if (letter == 'C' || letter == 'c') {
      start.dir = dir;
      return true;
    }
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    error = "the current directory cannot be read.";
    return false;
  }
  start.dir = cwd;
  if (HoldsMarker(cwd, rule.marker_files)) return true;
  const std::string home = UserHome(rule.name);
  if (home.empty()) {
    start.notes.push_back(
        "neither XDG_DATA_HOME nor HOME is set, so drive C: is the current "
        "directory.");
    return true;
  }
  std::error_code ec;
  if (fs::exists(home, ec)) {
    if (!fs::is_directory(home, ec)) {
      start.notes.push_back(home + " is not a directory, so drive C: is the current directory.");
      return true;
    }
    if (!shipped.empty()) BringUpToDate(home, shipped, rule);
    start.dir = home;
    return true;
  }
  std::string why;
  if (!MakeHome(home, shipped, why)) {
    start.notes.push_back(home + " cannot be made (" + why +
                          "), so drive C: is the current directory.");
    return true;
  }
  start.dir = home;
  if (shipped.empty()) {
    start.notes.push_back(
        "no shipped files (help, modem drivers) were found beside the "
        "program, so the new " +
        home + " starts empty.");
  }
  return true;
}

std::string MakeScratchCopy(const std::string& dir, const HomeRule& rule) {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "kvw-c-XXXXXX").string();
  if (ec || mkdtemp(pattern.data()) == nullptr) return {};
  auto wanted = [&](const std::string& name) {
    const std::string upper = Upper(name);
    for (const std::string& file : rule.program_files) {
      const std::string want = Upper(file);
      if (want.starts_with("*") ? upper.ends_with(want.substr(1)) : upper == want) return true;
    }
    return false;
  };
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code file_ec;
    const std::string name = it->path().filename().string();
    if (!it->is_regular_file(file_ec) || !wanted(name)) continue;
    if (!CopyFileWithTime(it->path(), fs::path(pattern) / name, file_ec)) ec = file_ec;
    if (!ec)
      fs::permissions(fs::path(pattern) / name, fs::perms::owner_write, fs::perm_options::add, ec);
  }
  if (ec) {
    RemoveScratchCopy(pattern);
    return {};
  }
  return pattern;
}

void RemoveScratchCopy(const std::string& scratch) {
  if (scratch.empty()) return;
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

bool DirectoryWritable(const std::string& dir) {
  std::string pattern = dir + "/.kvw-write-test-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  close(fd);
  unlink(pattern.c_str());
  return true;
}

}  // namespace pc
