// Single-key yes/no questions. The question text is the caller's; these read the answer
// through the BIOS keyboard and never draw a cursor.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace ui {

enum class PromptRule : uint8_t {
  kYesByDefault,  // "(Y/n)": Y or Enter yes, N or Esc no
  kYesOrNo,       // "(Y/N)": only Y yes, N or Esc no; Enter is no answer
  kNoByDefault,   // "(y/N)": y or Y yes, any other key no
};

// Waits for an answer under `rule`; keys that are no answer are ignored. Returns true for yes.
bool AskKey(core::Program& p, PromptRule rule);
// Writes `question` (ending in "? _") with PutText at OutputOffset, then AskKey.
bool Ask(core::Program& p, const char* question, PromptRule rule);
// The confirmation window titled `title` (11 characters: "Exit to DOS", "Disconnect?") with
// "Are you Sure (y/N)?"; true when the answer is y or Y. The screen is as before on return.
bool Confirm(core::Program& p, const char* title);

}  // namespace ui
