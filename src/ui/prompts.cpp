// The single-key answer rules.
#include "ui/prompts.h"

#include "core/program.h"
#include "ui/bell.h"
#include "ui/screen.h"
#include "ui/text_helpers.h"

namespace ui {

namespace {

constexpr uint8_t kEnter = 0x0D, kEscape = 0x1B;

}  // namespace

bool AskKey(core::Program& p, PromptRule rule) {
  for (;;) {
    // Only the low byte, the ASCII code, is compared, and upper-casing it lets y count as Y.
    const uint8_t answer = UpperChar(uint8_t(pc::KeyRead(p.pc) & 0xFF));
    switch (rule) {
      case PromptRule::kYesByDefault:
        if (answer == 'Y' || answer == kEnter) return true;
        if (answer == 'N' || answer == kEscape) return false;
        // Leaves only the switch, so the loop waits for another key.
        break;
      case PromptRule::kYesOrNo:
        if (answer == 'Y') return true;
        if (answer == 'N' || answer == kEscape) return false;
        break;
      case PromptRule::kNoByDefault:
        return answer == 'Y';
    }
  }
}

bool Ask(core::Program& p, const char* question, PromptRule rule) {
  PutText(p, question);
  return AskKey(p, rule);
}

bool Confirm(core::Program& p, const char* title) {
  // The title goes in before the window opens: while it is shown, its record holds the screen
  // cells saved from underneath, and a title written then would land on the screen at closing.
  SetWindowTitle(p, WindowId::ConfirmWindow, title);
  OpenWindow(p, WindowId::ConfirmWindow);
  const bool yes = AskKey(p, PromptRule::kNoByDefault);
  CloseWindow(p, WindowId::ConfirmWindow);
  return yes;
}

}  // namespace ui
