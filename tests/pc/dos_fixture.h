// Test support for the DOS of the stand-in PC: Linux files made beside a booted PC, and the
// DOS results read back in a form a table can hold.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/machine.h"
#include "support/test_machine.h"

namespace dos_test {

// Writes a Linux file below `root`, making the directories on the way.
inline void MakeFile(const std::string& root, const std::string& relative,
                     const std::string& content = "") {
  const std::filesystem::path path = std::filesystem::path(root) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline void MakeDir(const std::string& root, const std::string& relative) {
  std::filesystem::create_directories(std::filesystem::path(root) / relative);
}

inline std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

inline bool HostExists(const std::string& root, const std::string& relative) {
  struct stat st {};
  return lstat((std::filesystem::path(root) / relative).c_str(), &st) == 0;
}

inline std::string HostContent(const std::string& root, const std::string& relative) {
  std::ifstream in(std::filesystem::path(root) / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A second temporary directory, for a drive beside C:; removed with the fixture.
struct TempDir {
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvw-drive-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// The current directory of a drive as function 47h gives it, or "error N".
inline std::string CurrentDirectory(pc::Machine& m, uint8_t drive = 0) {
  char buffer[64] = {};
  const uint16_t error = pc::DosGetCurrentDirectory(m, drive, buffer);
  return error != 0 ? "error " + std::to_string(error) : std::string(buffer);
}

}  // namespace dos_test
