// The demo host's drives: Linux directories shown as DOS shows them (8.3 names, stable short
// aliases, attributes, packed times) and DOS paths resolved against them, by the same name
// and path rules as the stand-in DOS. Reads directories only; a path never resolves outside
// its drive's root.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pc/dos_names.h"

namespace demohost {

namespace dos_code {
constexpr uint8_t kInvalidFunction = 0x01, kFileNotFound = 0x02, kPathNotFound = 0x03,
                  kTooManyOpenFiles = 0x04, kAccessDenied = 0x05, kInvalidHandle = 0x06,
                  kInvalidData = 0x0D, kInvalidDrive = 0x0F, kNotSameDevice = 0x11,
                  kNoMoreFiles = 0x12, kWriteFault = 0x1D, kReadFault = 0x1E,
                  kGeneralFailure = 0x1F, kDiskFull = 0x27;
}  // namespace dos_code

// The DOS code for a failed Linux call's errno.
uint8_t DosCodeOf(int error_number);

// Local time packed as DOS keeps it in a directory entry (1980 to 2107, clamped), and back.
void PackTime(time_t when, uint16_t& time, uint16_t& date);
// False for a date or time that names no moment (month 0, hour 24...).
bool UnpackTime(uint16_t time, uint16_t date, time_t& when);

struct Entry {
  std::string host_name;  // the Linux name
  std::string dos_name;   // NAME.EXT: its own name upper-cased, or a short alias
  bool directory = false;
  uint8_t attributes = 0;  // 01h read-only, 02h hidden, 10h directory, 20h archive
  uint16_t time = 0, date = 0;
  uint32_t size_bytes = 0;
};

// What a DOS path names on a drive. `name` is empty when the path names a directory itself
// (a root, ".", "..", a trailing backslash).
struct Resolved {
  uint8_t error = 0;  // 0, or the DOS code of why the path does not resolve
  char drive = 0;
  std::vector<std::string> dir;  // Linux names below the root of the directory holding `name`
  std::string name;              // DOS form; may hold * and ? for a pattern
  bool exists = false;           // `entry` is the named file or directory
  Entry entry;
  std::string host_path;  // the entry's Linux path, or where a new `name` would go
};

// Linux names the file service keeps for itself (files being created) and never shows.
constexpr const char* kPartPrefix = ".kvw-part-";

class ServedDrives {
 public:
  explicit ServedDrives(const std::map<char, std::filesystem::path>& drives);

  bool Known(char drive) const { return drives_.count(drive) != 0; }
  char DefaultDrive() const { return default_drive_; }

  // A drive's directory as DOS shows it, sorted by Linux name. False when it cannot be read.
  bool List(char drive, const std::vector<std::string>& dir, std::vector<Entry>& entries);

  // `pattern`: the last component may hold wildcards and is not looked up.
  Resolved Resolve(const std::string& dos_path, bool pattern);

  // The current directory of a drive as DOS gives it ("SUB\DEEPER", "" for the root).
  std::string CurrentText(char drive);
  // Makes `dir` (Linux names) the drive's current directory; false when its text would be
  // longer than DOS allows.
  bool SetCurrent(char drive, const std::vector<std::string>& dir);

  std::string HostPath(char drive, const std::vector<std::string>& components) const;

 private:
  struct Drive {
    std::string root;  // canonical, without a trailing slash (except "/")
    std::vector<std::string> current;
  };
  bool Inside(const Drive& drive, const std::string& host_path) const;
  void Name(const std::string& host_dir, std::vector<Entry>& entries);

  std::map<char, Drive> drives_;
  char default_drive_ = 'C';
  // Aliases handed out, by Linux directory, so that a name keeps its alias while it is there.
  pc::AliasMemory aliases_;
};

}  // namespace demohost
