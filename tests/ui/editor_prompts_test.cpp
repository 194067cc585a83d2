// The single-key prompts: which keys answer yes, which answer no, and which are passed over.
#include <gtest/gtest.h>

#include <vector>

#include "menu_fixture.h"
#include "ui/prompts.h"

namespace {

using pc::KeyName;
using ui::PromptRule;
using ui_test::Char;
using ui_test::Named;
using ui_test::UiFixture;

// Every row of the table runs the same way: a fresh fixture, all the keys typed in advance, one
// question, then a count of the keys still unread. That count shows which key gave the answer: in
// "others wait", x and F1 are passed over, n answers no, and the y behind it is the 1 key left.
TEST(Prompts, AnswerRules) {
  struct Row {
    const char* what;
    PromptRule rule;
    std::vector<pc::TypedKey> keys;
    bool yes;
    size_t keys_left;  // keys after the answer stay in the buffer
  };
  const Row rows[] = {
      {"(Y/n) Enter", PromptRule::kYesByDefault, {Named(KeyName::kEnter)}, true, 0},
      {"(Y/n) y", PromptRule::kYesByDefault, {Char('y')}, true, 0},
      {"(Y/n) N", PromptRule::kYesByDefault, {Char('N')}, false, 0},
      {"(Y/n) Esc", PromptRule::kYesByDefault, {Named(KeyName::kEscape)}, false, 0},
      {"(Y/n) others wait",
       PromptRule::kYesByDefault,
       {Char('x'), Named(KeyName::kF1), Char('n'), Char('y')},
       false,
       1},
      {"(Y/N) Enter waits", PromptRule::kYesOrNo, {Named(KeyName::kEnter), Char('Y')}, true, 0},
      {"(Y/N) n", PromptRule::kYesOrNo, {Char('n'), Char('y')}, false, 1},
      {"(Y/N) Esc", PromptRule::kYesOrNo, {Named(KeyName::kEscape)}, false, 0},
      {"(y/N) y", PromptRule::kNoByDefault, {Char('y')}, true, 0},
      {"(y/N) Y", PromptRule::kNoByDefault, {Char('Y'), Char('y')}, true, 1},
      {"(y/N) Enter", PromptRule::kNoByDefault, {Named(KeyName::kEnter), Char('y')}, false, 1},
      {"(y/N) any key", PromptRule::kNoByDefault, {Char('x'), Char('y')}, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    UiFixture f;
    // The keys must be in before the question is asked, because the reader waits; with none to
    // answer it, the fixture's watchdog would fail the test.
    for (const pc::TypedKey& key : row.keys) f.Type({key});
    EXPECT_EQ(ui::AskKey(f.p, row.rule), row.yes);
    size_t left = 0;
    // KeyWaiting leaves the key where it is, so the loop has to read it out or it would never end.
    while (f.KeyWaiting()) {
      (void)pc::KeyRead(f.t.m);
      ++left;
    }
    EXPECT_EQ(left, row.keys_left);
  }
}

TEST(Prompts, AskWritesTheQuestionFirst) {
  UiFixture f;
  // A row is 160 bytes and a cell 2, so this is row 22, column 2.
  f.p.screen.OutputOffset = 22 * 160 + 2 * 2;
  f.p.screen.OutputAttr = 0x07;
  f.Type({Char('y')});
  EXPECT_TRUE(ui::Ask(f.p, "Overwrite (Y/N)? _", PromptRule::kYesOrNo));
  // The text is 18 cells long, and it is still on the screen after the answer.
  EXPECT_EQ(f.Text(22, 2, 18), "Overwrite (Y/N)? _");
}

}  // namespace
