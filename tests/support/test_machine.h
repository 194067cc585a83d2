// A freshly booted PC for one test: a headless console, the virtual clock, and a temporary
// directory as drive C: that is removed afterwards.
#pragma once

#include <functional>
#include <string>

#include "pc/headless_console.h"
#include "pc/keys.h"
#include "pc/machine.h"

namespace test_support {

// The virtual clock (every test), or the real one (a benchmark that times a real wire).
enum class TestClock { kVirtual, kReal };

struct TestPc {
  TestPc();  // boots; fails the test (ADD_FAILURE) if the machine cannot boot
  // Lets the test choose machine options (command tail, mono, drives...) before the boot. On
  // the real clock there is no virtual time limit.
  explicit TestPc(const std::function<void(pc::Options&)>& configure,
                  TestClock clock = TestClock::kVirtual);
  ~TestPc();
  TestPc(const TestPc&) = delete;
  TestPc& operator=(const TestPc&) = delete;

  pc::Machine m;
  std::string dir;      // the Linux directory of drive C:
  bool booted = false;  // the machine booted and its console opened (else a failure was added)
  pc::HeadlessConsole& console();
};

// The 80 character bytes of a screen row (code page 437, as video memory holds them).
std::string ScreenRow(pc::Machine& m, int row, uint16_t segment = pc::kColourVideoSegment);
uint8_t AttrAt(pc::Machine& m, int row, int column, uint16_t segment = pc::kColourVideoSegment);
// Queues the scan codes of a key (or of each character of a text) for the keyboard.
void Type(pc::Machine& m, const pc::TypedKey& key);
void TypeText(pc::Machine& m, const std::string& text);

}  // namespace test_support
