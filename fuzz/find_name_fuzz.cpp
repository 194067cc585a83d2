// Fuzz target: the NAME.EXT that the File Receive dialog proposes, found on a terminal screen of
// random contents (the menu row too) with the terminal's cursor anywhere. The proposal must be
// empty (and the name buffer untouched) or a name of one to eight characters, a period and one
// to three, none of them a character that ends a name, no lower-case letter, terminated inside
// its 13 bytes and nothing written past them; it must stand on the screen inside the terminal
// area, upper-cased, between two cells that end a name, before the cursor; and it must be the
// last such name before the cursor.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "app/startup.h"
#include "core/program.h"
#include "fuzz_machine.h"
#include "terminal/transfer_parts.h"
#include "ui/screen.h"

namespace {

constexpr size_t kScreenCells = 80 * 25;
constexpr int kNameBytes = 13;
constexpr uint8_t kCanary = 0xA5;

bool EndsName(uint8_t ch) {
  return ch < 0x20 || ch > 0x7F || std::strchr(terminal::kNameStops, ch) != nullptr;
}

// The character at a byte offset of the screen as the search sees it: a blank outside rows 1-24.
uint8_t Cell(core::Program& p, int offset) {
  if (offset < terminal::kAreaStart || offset >= terminal::kAreaEnd) return ' ';
  return ui::ScreenCell(p, uint16_t(offset))[0];
}

// The name that a period at `offset` starts, or "" when the cells around it are not one.
std::string NameAt(core::Program& p, int offset) {
  if (Cell(p, offset) != '.') return "";
  int extension = 0;
  while (extension <= 3 && !EndsName(Cell(p, offset + 2 * (extension + 1)))) ++extension;
  int base = 0;
  while (base <= 8 && !EndsName(Cell(p, offset - 2 * (base + 1)))) ++base;
  if (extension < 1 || extension > 3 || base < 1 || base > 8) return "";
  std::string name;
  for (int cell = offset - 2 * base; cell <= offset + 2 * extension; cell += 2) {
    const uint8_t ch = Cell(p, cell);
    name += char(ch >= 'a' && ch <= 'z' ? ch - 0x20 : ch);
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::WorkDirectory work("findname");
  if (size < 2 || size > 2 + kScreenCells) return 0;
  static std::unique_ptr<pc::Machine> m;
  if (m == nullptr) {
    work.Reset();
    m = fuzz::BootOn(work.root);
    fuzz::Check(m != nullptr, "the PC boots");
  }
  std::unique_ptr<core::Program> p_owner = app::NewProgram(*m);
  core::Program& p = *p_owner;
  // The cursor at any even offset of the screen and a little past it: the program keeps it even.
  p.terminal.TermCursor = uint16_t(2 * ((data[0] | data[1] << 8) % 2100));
  for (size_t cell = 0; cell < kScreenCells; ++cell) {
    uint8_t* at = ui::ScreenCell(p, uint16_t(cell * 2));
    at[0] = 2 + cell < size ? data[2 + cell] : ' ';
    at[1] = 0x07;
  }

  uint8_t name[kNameBytes + 8];
  std::memset(name, kCanary, sizeof name);
  const bool found = terminal::FindNameOnScreen(p, reinterpret_cast<char*>(name));
  for (size_t i = kNameBytes; i < sizeof name; ++i)
    fuzz::Check(name[i] == kCanary, "nothing past 13 bytes");
  if (!found) {
    for (size_t i = 0; i < kNameBytes; ++i)
      fuzz::Check(name[i] == kCanary, "no proposal leaves the name");
  }
  // The last name before the cursor, looked for from the cell after it back to row 1, column 2.
  std::string want;
  const int from = std::min<int>(p.terminal.TermCursor + 2, terminal::kAreaEnd - 2);
  for (int at = from; at >= terminal::kAreaStart + 4 && want.empty(); at -= 2) want = NameAt(p, at);
  fuzz::Check(found == !want.empty(), "a name is proposed when the screen shows one");
  if (!found) return 0;

  const void* end = std::memchr(name, 0, kNameBytes);
  fuzz::Check(end != nullptr, "the proposal is terminated inside its 13 bytes");
  const std::string proposal(reinterpret_cast<const char*>(name));
  const size_t period = proposal.find('.');
  fuzz::Check(period != std::string::npos && period >= 1 && period <= 8,
              "one to eight before the period");
  const size_t extension = proposal.size() - period - 1;
  fuzz::Check(extension >= 1 && extension <= 3, "one to three after it");
  for (size_t i = 0; i < proposal.size(); ++i) {
    if (i == period) continue;
    const uint8_t ch = uint8_t(proposal[i]);
    fuzz::Check(!EndsName(ch), "no character that ends a name");
    fuzz::Check(!(ch >= 'a' && ch <= 'z'), "upper case");
  }
  fuzz::Check(proposal == want, "the proposal is the last name before the cursor");
  return 0;
}
