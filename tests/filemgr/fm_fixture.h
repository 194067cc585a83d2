// The file manager on the headless PC: the program's windows expanded, files made and read on
// drive C: through DOS (so that their DOS dates are exact), and the output area read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/file_manager_state.h"
#include "core/program.h"
#include "filemgr/fm_output.h"
#include "pc/machine.h"
#include "support/test_machine.h"
#include "ui/screen.h"

namespace filemgr_test {

// DOS packed forms of a date and a time.
constexpr uint16_t DosDate(int year, int month, int day) {
  return uint16_t(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t DosTime(int hour, int minute, int second = 0) {
  return uint16_t((hour << 11) | (minute << 5) | (second / 2));
}

struct FmFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p_owner = app::NewProgram(t.m);
  core::Program& p = *p_owner;

  FmFixture() {
    ui::ExpandAllTemplates(p);
    ui::OpenWindow(p, ui::WindowId::FileTransferWindow);
  }

  // A file of drive C: (a DOS path such as "C:\\DATA\\A.TXT") with these bytes and stamp.
  void MakeFile(const char* dos_path, const std::string& bytes, uint16_t date = DosDate(1991, 3, 5),
                uint16_t time = DosTime(14, 7)) {
    uint16_t handle = 0;
    ASSERT_EQ(pc::DosCreate(t.m, dos_path, 0, handle), 0) << dos_path;
    size_t at = 0;
    do {
      const uint16_t n = uint16_t(std::min<size_t>(bytes.size() - at, 4096));
      uint16_t done = 0;
      ASSERT_EQ(
          pc::DosWrite(t.m, handle, reinterpret_cast<const uint8_t*>(bytes.data() + at), n, done),
          0);
      at += n;
    } while (at < bytes.size());
    ASSERT_EQ(pc::DosSetFileTime(t.m, handle, time, date), 0);
    ASSERT_EQ(pc::DosClose(t.m, handle), 0);
  }
  void MakeDirectory(const char* dos_path) { ASSERT_EQ(pc::DosMakeDirectory(t.m, dos_path), 0); }

  bool Exists(const char* dos_path) {
    uint16_t handle = 0;
    if (pc::DosOpen(t.m, dos_path, 0, handle) != 0) return false;
    (void)pc::DosClose(t.m, handle);
    return true;
  }
  // The bytes of a file, read through DOS; empty when it cannot be opened.
  std::string Contents(const char* dos_path) {
    uint16_t handle = 0;
    if (pc::DosOpen(t.m, dos_path, 0, handle) != 0) return "";
    std::string out;
    uint8_t block[4096];
    uint16_t got = 0;
    while (pc::DosRead(t.m, handle, block, sizeof block, got) == 0 && got > 0) {
      out.append(reinterpret_cast<const char*>(block), got);
    }
    (void)pc::DosClose(t.m, handle);
    return out;
  }
  // {date, time} of a file.
  std::pair<uint16_t, uint16_t> Stamp(const char* dos_path) {
    uint16_t handle = 0, time = 0, date = 0;
    if (pc::DosOpen(t.m, dos_path, 0, handle) != 0) return {0, 0};
    (void)pc::DosGetFileTime(t.m, handle, time, date);
    (void)pc::DosClose(t.m, handle);
    return {date, time};
  }

  // Columns 9-71 of an output row.
  std::string OutputRow(int row) { return test_support::ScreenRow(t.m, row).substr(9, 63); }
  // Every output row, right-trimmed, joined with "|".
  std::string Output() {
    std::string all;
    for (int row = 8; row <= 19; ++row) {
      std::string text = OutputRow(row);
      text.erase(text.find_last_not_of(' ') + 1);
      if (!all.empty()) all += '|';
      all += text;
    }
    return all;
  }
  // Rows that are not blank, right-trimmed.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (int row = 8; row <= 19; ++row) {
      std::string text = OutputRow(row);
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty()) lines.push_back(text);
    }
    return lines;
  }
  // Keys for the command's fields, typed before it runs (the editor takes them in order).
  void Type(const std::string& keys) { test_support::TypeText(t.m, keys); }
  // Lets typed keys reach the BIOS buffer.
  void Settle() {
    for (int i = 0; i < 500 && !t.m.keyboard.pending.empty(); ++i) pc::Idle(t.m);
  }
  // Typed keys not yet read by the program (without waiting for them to arrive).
  bool KeysQueued() {
    return !t.m.keyboard.pending.empty() ||
           pc::PeekWord(t.m, pc::kBiosDataSegment, pc::kBdaKeyHead) !=
               pc::PeekWord(t.m, pc::kBiosDataSegment, pc::kBdaKeyTail);
  }
  bool KeysLeft() {
    Settle();
    return !t.m.keyboard.pending.empty() ||
           pc::PeekWord(t.m, pc::kBiosDataSegment, pc::kBdaKeyHead) !=
               pc::PeekWord(t.m, pc::kBiosDataSegment, pc::kBdaKeyTail);
  }
};

inline std::string Repeated(size_t count, uint32_t seed = 1) {
  std::string s(count, '\0');
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = char(seed >> 16);
  }
  return s;
}

}  // namespace filemgr_test
