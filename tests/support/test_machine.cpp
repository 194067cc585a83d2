// Test support: a freshly booted PC on a headless console and the virtual clock, with a
// temporary directory as drive C:. It drives the machine only through its public calls.
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace test_support {

TestPc::TestPc() : TestPc([](pc::Options&) {}) {}

TestPc::TestPc(const std::function<void(pc::Options&)>& configure, TestClock clock) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvw-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
  } else {
    dir = pattern;
  }
  configure(m.options);
  const bool names_c = std::any_of(m.options.drives.begin(), m.options.drives.end(),
                                   [](const auto& d) { return d.first == 'C' || d.first == 'c'; });
  if (!names_c) m.options.drives.emplace_back('C', dir);
  m.clock.is_virtual = clock == TestClock::kVirtual;
  // Two hours of machine time: far more than any test needs, and a test that waits for a key
  // it never typed fails in about a second instead of hanging.
  if (m.clock.is_virtual) m.virtual_limit_clocks = 2 * 3600 * pc::kPitHz;
  m.console = std::make_unique<pc::HeadlessConsole>();
  std::string error;
  if (!pc::Boot(m, error)) {
    ADD_FAILURE() << "the test PC did not boot: " << error;
  } else if (!m.console->Open(m, error)) {
    ADD_FAILURE() << "the headless console did not open: " << error;
  } else {
    booted = true;
  }
}

TestPc::~TestPc() {
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

pc::HeadlessConsole& TestPc::console() {
  return static_cast<pc::HeadlessConsole&>(*m.console);
}

std::string ScreenRow(pc::Machine& m, int row, uint16_t segment) {
  std::string text;
  for (int column = 0; column < 80; ++column) {
    text += char(pc::Peek(m, segment, uint16_t((row * 80 + column) * 2)));
  }
  return text;
}

uint8_t AttrAt(pc::Machine& m, int row, int column, uint16_t segment) {
  return pc::Peek(m, segment, uint16_t((row * 80 + column) * 2 + 1));
}

void Type(pc::Machine& m, const pc::TypedKey& key) {
  std::vector<uint8_t> codes;
  if (!pc::AppendScanCodes(key, codes)) {
    ADD_FAILURE() << "no scan codes for key " << int(key.name) << " '" << key.ch << "'";
    return;
  }
  m.keyboard.pending.insert(m.keyboard.pending.end(), codes.begin(), codes.end());
}

void TypeText(pc::Machine& m, const std::string& text) {
  for (char ch : text) {
    pc::TypedKey key;
    switch (ch) {
      case '\r':
      case '\n':
        key.name = pc::KeyName::kEnter;
        break;
      case '\t':
        key.name = pc::KeyName::kTab;
        break;
      case '\b':
        key.name = pc::KeyName::kBackspace;
        break;
      case 0x1B:
        key.name = pc::KeyName::kEscape;
        break;
      default:
        key.ch = ch;
        break;
    }
    Type(m, key);
  }
}

}  // namespace test_support
