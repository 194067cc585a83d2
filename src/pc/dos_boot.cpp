// DOS at power-on: the drive table, the memory arena, the program's environment block and
// program segment prefix with its command tail, and the standard handles. It runs no program.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "pc/dos_host.h"
#include "pc/options.h"

namespace pc {

namespace {

constexpr size_t kPspBytes = 0x100;
constexpr uint16_t kPspParagraphs = kPspBytes / 16;
constexpr size_t kMaxTailChars = 126;  // 81h..FEh, then the CR at FFh at the latest
constexpr size_t kMaxComspecChars = 255;
constexpr size_t kEnvironmentBytes = 0x8000;  // the most DOS gives an environment
constexpr char kProgramName[] = "C:\\KVW.EXE";

bool MapDrive(DosDrive& drive, const std::string& dir, char letter, std::string& error) {
  char real[PATH_MAX];
  struct stat st {};
  if (realpath(dir.c_str(), real) == nullptr || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = std::string("the directory ") + dir + " for drive " + letter + ": does not exist.";
    return false;
  }
  drive.mapped = true;
  drive.root = real;
  drive.current.clear();
  return true;
}

bool MapDrives(Machine& m, std::string& error) {
  bool c_mapped = false;
  for (const auto& [given, dir] : m.options.drives) {
    const char letter = (given >= 'a' && given <= 'z') ? char(given - 'a' + 'A') : given;
    if (letter < 'A' || letter > 'Z') {
      error = std::string("drive ") + given + ": is no drive letter from A to Z.";
      return false;
    }
    if (!MapDrive(m.dos.drives[size_t(letter - 'A')], dir, letter, error)) return false;
    if (letter == 'C') c_mapped = true;
  }
  if (!c_mapped) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      error = "the current directory, drive C:, cannot be read.";
      return false;
    }
    if (!MapDrive(m.dos.drives[2], cwd, 'C', error)) return false;
  }
  return true;
}

// The environment strings, their closing NUL, then the program's own name as DOS 3 adds it.
std::string EnvironmentBlock(const Options& options) {
  std::string comspec = options.comspec;
  if (comspec.empty()) comspec = ChooseComspec(std::getenv("COMSPEC"), std::getenv("SHELL"));
  if (comspec.size() > kMaxComspecChars) comspec.resize(kMaxComspecChars);
  std::string block = "COMSPEC=" + comspec;
  block += '\0';
  block += "PATH=C:\\";
  block += '\0';
  block += '\0';
  block += '\x01';
  block += '\0';
  block += kProgramName;
  block += '\0';
  return block;
}

void WritePsp(Machine& m, uint16_t psp, uint16_t end_segment, const std::string& tail) {
  uint8_t* p = MemoryAt(m, psp, 0, kPspBytes);
  std::memset(p, 0, kPspBytes);
  p[0x00] = 0xCD;  // INT 20h, the old way back to DOS
  p[0x01] = 0x20;
  PokeWord(m, psp, 0x02, end_segment);
  PokeWord(m, psp, 0x16, psp);  // its own parent, as the first program is
  // The handle table: stdin, stdout, stderr, stdaux, stdprn; the rest unused.
  const uint8_t handles[kDosHandleCount] = {1, 1, 1, 0, 2};
  for (int i = 0; i < kDosHandleCount; ++i) p[0x18 + i] = i < 5 ? handles[i] : 0xFF;
  PokeWord(m, psp, 0x2C, m.dos.environment_segment);
  PokeWord(m, psp, 0x32, kDosHandleCount);
  PokeWord(m, psp, 0x34, 0x18);
  PokeWord(m, psp, 0x36, psp);
  p[0x50] = 0xCD;  // INT 21h; RETF
  p[0x51] = 0x21;
  p[0x52] = 0xCB;
  for (uint16_t fcb : {uint16_t(0x5C), uint16_t(0x6C)}) std::memset(p + fcb + 1, ' ', 11);
  std::string text = tail.empty() ? std::string() : " " + tail;
  if (text.size() > kMaxTailChars) text.resize(kMaxTailChars);
  p[0x80] = uint8_t(text.size());
  std::memcpy(p + 0x81, text.data(), text.size());
  p[0x81 + text.size()] = '\r';
}

void OpenStandardHandles(Machine& m) {
  for (DosHandle& h : m.dos.handles) {
    (void)h.file.Close();
    h.kind = DosHandleKind::kClosed;
  }
  for (int i = 0; i < 5; ++i) {
    m.dos.handles[size_t(i)].kind = i < 3 ? DosHandleKind::kConsole : DosHandleKind::kNull;
    m.dos.handles[size_t(i)].access = 2;
  }
}

}  // namespace

bool DosBoot(Machine& m, std::string& error) {
  m.dos = DosState{};
  if (!MapDrives(m, error)) return false;
  m.dos.current_drive = 2;
  OpenStandardHandles(m);

  ResetArena(m);
  std::string environment = EnvironmentBlock(m.options);
  if (environment.size() > kEnvironmentBytes) environment.resize(kEnvironmentBytes);
  const uint16_t environment_paragraphs = uint16_t((environment.size() + 15) / 16);
  uint16_t environment_segment = 0, psp = 0, largest = 0;
  // The environment comes first; its owner is the program, whose PSP follows right behind.
  const uint16_t psp_expected = uint16_t(kArenaFirstSegment + environment_paragraphs + 1);
  if (AllocateBlock(m, environment_paragraphs, psp_expected, environment_segment, largest) != 0 ||
      AllocateBlock(m, largest, psp_expected, psp, largest) != 0 || psp != psp_expected ||
      m.dos.arena[1].paragraphs < kPspParagraphs) {
    error = "the DOS memory arena cannot hold the program.";
    return false;
  }
  uint8_t* environment_memory = MemoryAt(m, environment_segment, 0, uint32_t(environment.size()));
  if (environment_memory == nullptr || MemoryAt(m, psp, 0, kPspBytes) == nullptr) {
    error = "the DOS memory arena lies outside the PC's memory.";
    return false;
  }
  std::memcpy(environment_memory, environment.data(), environment.size());
  m.dos.environment_segment = environment_segment;
  m.dos.psp_segment = psp;
  WritePsp(m, psp, uint16_t(psp + m.dos.arena[1].paragraphs), m.options.command_tail);
  m.dos.dta = nullptr;  // the PSP's 80h
  return true;
}

}  // namespace pc
