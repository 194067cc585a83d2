// The start directory and the per-user home on real directories: which directory drive C:
// gets, the home made whole from the shipped files on a first run, brought up to date on a
// later one without touching the user's files, and the ways it cannot be made.
#include "pc/home_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A scratch tree: `shipped` as an installed share/kvw, an empty `cwd` to start in, and the
// environment and current directory given back afterwards.
class HomeDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kvw-home-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    shipped = root / "share" / "kvw";
    fs::create_directories(shipped / "hostdisk");
    Write(shipped / "KVW.hlp", "help v1");
    Write(shipped / "HAYES24.MDM", "driver");
    Write(shipped / "kvw-host.conf", "password_hash=shipped\n");
    Write(shipped / "hostdisk" / "README", "the host's disk\n");
    cwd = root / "elsewhere";
    fs::create_directory(cwd);
    saved_cwd = fs::current_path();
    fs::current_path(cwd);
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* value = getenv(name);
      saved_env.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("HOME", (root / "user").c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(saved_cwd);
    for (const auto& [name, value] : saved_env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    fs::remove_all(root);
  }

  // Chooses with no drive named; fails the test when even that fails.
  pc::StartDirectory Choose(const pc::Options& options = {}) {
    pc::StartDirectory start;
    std::string error;
    EXPECT_TRUE(pc::ChooseStartDirectory(options, rule, shipped.string(), start, error)) << error;
    return start;
  }

  const pc::HomeRule rule{"kvw", {"KVW.CNF", "KVW.hlp"}, {"kvw-host.conf"}};
  fs::path root, shipped, cwd, saved_cwd;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env;
};

TEST_F(HomeDir, DriveCNamedOrAHomeAlreadyHereStaysAndNothingIsMade) {
  pc::Options named;
  named.drives.emplace_back('c', "/srv/dos");
  EXPECT_EQ(Choose(named).dir, "/srv/dos");
  EXPECT_FALSE(fs::exists(root / "data"));

  Write(cwd / "kvw.cnf", "");  // settings left by an earlier run, in any case
  const pc::StartDirectory start = Choose();
  EXPECT_EQ(fs::path(start.dir), fs::canonical(cwd));
  EXPECT_TRUE(start.notes.empty());
  EXPECT_FALSE(fs::exists(root / "data"));
}

TEST_F(HomeDir, FirstRunMakesTheHomeWholeWithTheShippedFilesAndTheirTimes) {
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(shipped / "KVW.hlp", old_time);
  const pc::StartDirectory start = Choose();
  const fs::path home = root / "data" / "kvw";
  EXPECT_EQ(fs::path(start.dir), home);
  EXPECT_TRUE(start.notes.empty());
  for (const char* file : {"KVW.hlp", "HAYES24.MDM", "kvw-host.conf", "hostdisk/README"}) {
    EXPECT_EQ(Read(home / file), Read(shipped / file)) << file;
  }
  EXPECT_EQ(fs::last_write_time(home / "KVW.hlp"), old_time);
  // Nothing left of the folder it was filled in.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(root / "data")) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "kvw");
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_TRUE(pc::DirectoryWritable(start.dir));
}

TEST_F(HomeDir, LaterRunsBringTheProgramsFilesUpToDateAndLeaveTheUsersAlone) {
  const fs::path home = root / "data" / "kvw";
  ASSERT_EQ(fs::path(Choose().dir), home);
  // The user's changes: the demo host's settings, a file on its disk, the settings file, a
  // driver removed. Then a newer program ships a new help file and a new driver.
  Write(home / "kvw-host.conf", "password_hash=mine\n");
  Write(home / "hostdisk" / "README", "my notes\n");
  Write(home / "KVW.CNF", "settings");
  fs::remove(home / "HAYES24.MDM");
  Write(shipped / "KVW.hlp", "help v2");
  fs::last_write_time(shipped / "KVW.hlp",
                      fs::last_write_time(home / "KVW.hlp") + std::chrono::seconds(10));
  Write(shipped / "HAYES96.MDM", "new driver");
  Write(shipped / "kvw-host.conf", "password_hash=newly-shipped\n");
  fs::last_write_time(shipped / "kvw-host.conf",
                      fs::last_write_time(home / "kvw-host.conf") + std::chrono::seconds(10));

  EXPECT_EQ(fs::path(Choose().dir), home);
  EXPECT_EQ(Read(home / "KVW.hlp"), "help v2");
  EXPECT_EQ(Read(home / "HAYES24.MDM"), "driver");
  EXPECT_EQ(Read(home / "HAYES96.MDM"), "new driver");
  EXPECT_EQ(Read(home / "kvw-host.conf"), "password_hash=mine\n");
  EXPECT_EQ(Read(home / "hostdisk" / "README"), "my notes\n");
  EXPECT_EQ(Read(home / "KVW.CNF"), "settings");

  // A help file the user's copy is newer than stays.
  Write(home / "KVW.hlp", "help, the user's");
  fs::last_write_time(home / "KVW.hlp",
                      fs::last_write_time(shipped / "KVW.hlp") + std::chrono::seconds(10));
  EXPECT_EQ(fs::path(Choose().dir), home);
  EXPECT_EQ(Read(home / "KVW.hlp"), "help, the user's");
}

TEST_F(HomeDir, WhereTheHomeGoesAndWhenItCannotBeMade) {
  struct Row {
    const char* what;
    const char* xdg;   // nullptr: unset; "" : the test's data folder
    const char* home;  // nullptr: unset; "": the test's user folder
    const char* made;  // where the home is then, relative to root; nullptr: C: stays here
  };
  Write(root / "a-file", "");
  const std::string a_file = (root / "a-file").string();
  const Row rows[] = {
      {"XDG_DATA_HOME", "", "", "data/kvw"},
      {"a relative XDG_DATA_HOME is not used", "relative/dir", "", "user/.local/share/kvw"},
      {"no XDG_DATA_HOME", nullptr, "", "user/.local/share/kvw"},
      {"neither variable", nullptr, nullptr, nullptr},
      {"the home's parent is a file", a_file.c_str(), "", nullptr},
  };
  for (const Row& row : rows) {
    fs::remove_all(root / "data");
    fs::remove_all(root / "user");
    if (row.xdg == nullptr) {
      unsetenv("XDG_DATA_HOME");
    } else {
      setenv("XDG_DATA_HOME", row.xdg[0] ? row.xdg : (root / "data").c_str(), 1);
    }
    if (row.home == nullptr) {
      unsetenv("HOME");
    } else {
      setenv("HOME", (root / "user").c_str(), 1);
    }
    const pc::StartDirectory start = Choose();
    if (row.made != nullptr) {
      EXPECT_EQ(fs::path(start.dir), root / row.made) << row.what;
      EXPECT_EQ(Read(root / row.made / "KVW.hlp"), "help v1") << row.what;
      EXPECT_TRUE(start.notes.empty()) << row.what;
    } else {
      EXPECT_EQ(fs::path(start.dir), fs::canonical(cwd)) << row.what;
      ASSERT_EQ(start.notes.size(), 1u) << row.what;
      EXPECT_NE(start.notes[0].find("current directory"), std::string::npos) << start.notes[0];
    }
  }
  // A home path taken by a file: C: stays here, and the file is left alone.
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  fs::create_directories(root / "data");
  Write(root / "data" / "kvw", "not a folder");
  const pc::StartDirectory start = Choose();
  EXPECT_EQ(fs::path(start.dir), fs::canonical(cwd));
  ASSERT_EQ(start.notes.size(), 1u);
  EXPECT_EQ(Read(root / "data" / "kvw"), "not a folder");
}

TEST_F(HomeDir, NoShippedFilesMakesAnEmptyHomeAndSaysSo) {
  pc::StartDirectory start;
  std::string error;
  ASSERT_TRUE(pc::ChooseStartDirectory({}, rule, "", start, error));
  EXPECT_EQ(fs::path(start.dir), root / "data" / "kvw");
  EXPECT_TRUE(fs::is_empty(start.dir));
  ASSERT_EQ(start.notes.size(), 1u);
  EXPECT_NE(start.notes[0].find("starts empty"), std::string::npos) << start.notes[0];
}

TEST(DirectoryWritable, AMadeFileTellsAndNothingIsLeft) {
  std::string pattern = (fs::temp_directory_path() / "kvw-writable-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  EXPECT_TRUE(pc::DirectoryWritable(pattern));
  EXPECT_TRUE(fs::is_empty(pattern));
  EXPECT_FALSE(pc::DirectoryWritable(pattern + "/missing"));
  EXPECT_FALSE(pc::DirectoryWritable("/proc/self"));  // refused even to root
  fs::remove_all(pattern);
}

}  // namespace

namespace {

TEST(ScratchCopy, HoldsWritableCopiesOfTheProgramFilesOnlyAndGoesWhole) {
  std::string pattern = (fs::temp_directory_path() / "kvw-scratch-src-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  Write(dir / "KVW.CNF", "settings");
  Write(dir / "call.dat", "directory");  // the program's names in any case
  Write(dir / "HAYES24.MDM", "driver");
  Write(dir / "PICTURE.GIF", "the user's");
  fs::create_directory(dir / "hostdisk");
  fs::permissions(dir / "KVW.CNF", fs::perms::owner_read);
  const pc::HomeRule rule{"kvw", {}, {}, {"KVW.CNF", "Call.Dat", "*.MDM"}};
  const std::string scratch = pc::MakeScratchCopy(dir.string(), rule);
  ASSERT_FALSE(scratch.empty());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"HAYES24.MDM", "KVW.CNF", "call.dat"}));
  EXPECT_EQ(Read(fs::path(scratch) / "call.dat"), "directory");
  EXPECT_TRUE(std::ofstream(fs::path(scratch) / "KVW.CNF").good()) << "a copy the run can write";
  EXPECT_TRUE(pc::DirectoryWritable(scratch));
  pc::RemoveScratchCopy(scratch);
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_TRUE(pc::MakeScratchCopy((dir / "missing").string(), rule).empty());
  fs::remove_all(dir);
}

}  // namespace
