// The hotkeys in each mode where the keyboard is local: which keys are taken, what the host
// hears, and what a declined key comes back as.
#include "app/hotkeys.h"

#include <gtest/gtest.h>

#include <string>

#include "app/main_loop.h"
#include "link/chat_fixture.h"
#include "ui/menu.h"

namespace {

using link_test::CallFixture;

enum class Mode { kOffLine, kChat, kTerminal };

const char* Name(Mode mode) {
  switch (mode) {
    case Mode::kOffLine:
      return "off line";
    case Mode::kChat:
      return "chat";
    case Mode::kTerminal:
      return "terminal";
  }
  return "?";
}

void Enter(CallFixture& f, Mode mode) {
  switch (mode) {
    case Mode::kOffLine:
      f.p->call.OnLine = 0;
      break;
    case Mode::kChat:
      f.OpenChat();
      break;
    case Mode::kTerminal:
      f.p->call.TerminalMode = 0xFF;
      break;
  }
}

void EmptyBiosBuffer(pc::Machine& m) {
  uint16_t key = 0;
  while (pc::KeyTest(m, key)) (void)pc::KeyRead(m);
}

TEST(Hotkeys, EachKeyInEachMode) {
  constexpr uint16_t kF2 = 0x3C00, kF5 = 0x3F00, kF9 = 0x4300, kAltC = 0x2E00, kPgUp = 0x4900,
                     kPgDn = 0x5100, kAltD = 0x2000;
  struct Case {
    uint16_t key;
    Mode mode;
    bool consumed;
    const char* sent;  // what the host hears; nullptr where the dialog a key opens decides
  };
  const Case cases[] = {
      {kF2, Mode::kOffLine, false, ""},        {kF2, Mode::kTerminal, false, ""},
      {kF2, Mode::kChat, true, "\x05V "},  // the cable has no voice switch: a tone between
      {kF5, Mode::kOffLine, false, ""},        {kF5, Mode::kTerminal, false, ""},
      {kF9, Mode::kOffLine, false, ""},        {kF9, Mode::kTerminal, false, ""},
      {kF9, Mode::kChat, true, "\x05R"},       {kAltC, Mode::kOffLine, false, ""},
      {kAltC, Mode::kChat, false, ""},         {kAltC, Mode::kTerminal, true, nullptr},
      {kPgUp, Mode::kOffLine, false, ""},      {kPgUp, Mode::kChat, false, ""},
      {kPgUp, Mode::kTerminal, true, nullptr}, {kPgDn, Mode::kOffLine, false, ""},
      {kPgDn, Mode::kChat, false, ""},         {kPgDn, Mode::kTerminal, true, nullptr},
      {kAltD, Mode::kChat, false, ""},         {kAltD, Mode::kTerminal, false, ""},
  };
  for (const Case& c : cases) {
    CallFixture f;
    Enter(f, c.mode);
    // A dialog that a taken key opens finds ESC waiting and goes away again.
    test_support::Type(f.t.m, {pc::KeyName::kEscape});
    for (int i = 0; i < 4; ++i) pc::Idle(f.t.m);
    uint16_t key = c.key;
    const std::string what = std::string(Name(c.mode)) + ", scan " + std::to_string(c.key >> 8);
    EXPECT_EQ(app::HotkeyDispatch(*f.p, key), c.consumed) << what;
    EXPECT_EQ(key, c.key) << what << ": the key comes back as it was";
    if (c.sent != nullptr) {
      EXPECT_EQ(f.host.received, c.sent) << what;
    }
    EXPECT_EQ(f.p->call.ChatState, c.mode == Mode::kChat ? 1 : 0) << what;
    EmptyBiosBuffer(f.t.m);
  }
}

TEST(Hotkeys, DeclinedKeysOffLineGoToTheMenu) {
  CallFixture f;
  f.p->call.OnLine = 0;
  for (pc::KeyName name : {pc::KeyName::kF2, pc::KeyName::kF5, pc::KeyName::kF9}) {
    const size_t tones = f.t.console().tones.size();
    test_support::Type(f.t.m, {name});
    for (int i = 0; i < 20 && !app::OffLineTurn(*f.p); ++i) pc::Idle(f.t.m);
    for (int i = 0; i < 20; ++i) pc::Idle(f.t.m);
    EXPECT_EQ(f.t.console().tones.size(), tones + 1) << int(name);
  }
  EXPECT_EQ(f.host.received, "");
  // PgDn and PgUp there pick the last and the first item of the pull-down.
  ui::SelectMenu(*f.p, 0);
  const ui::MenuItemTable& phone = ui::MenuTable(*f.p, 0);
  for (pc::KeyName name : {pc::KeyName::kPageDown, pc::KeyName::kPageUp}) {
    test_support::Type(f.t.m, {name});
    for (int i = 0; i < 20 && !app::OffLineTurn(*f.p); ++i) pc::Idle(f.t.m);
    EXPECT_EQ(phone.selected, name == pc::KeyName::kPageDown ? phone.count - 1 : 0) << int(name);
  }
}

TEST(Hotkeys, F10OnLineDependsOnTheChat) {
  struct Case {
    uint8_t chat_state;
    bool consumed;
    uint8_t ascii;  // of the key that comes back
  };
  const Case cases[] = {{0, true, 0x00}, {1, false, 0x1B}, {2, false, 0xFF}};
  for (const Case& c : cases) {
    CallFixture f;
    f.p->call.ChatState = c.chat_state;
    uint16_t key = 0x4400;
    EXPECT_EQ(app::HotkeyDispatch(*f.p, key), c.consumed) << int(c.chat_state);
    EXPECT_EQ(key, 0x4400 | c.ascii) << int(c.chat_state);
    EXPECT_EQ(f.p->call.OnLine, 0xFF);
    EXPECT_EQ(f.host.received, "") << int(c.chat_state);
  }
}

TEST(Hotkeys, MenusInAChatTellTheHostOnceThatTheUserIsBusy) {
  CallFixture f;
  f.OpenChat();
  uint16_t alt_p = 0x1900, alt_f = 0x2100;
  EXPECT_TRUE(app::HotkeyDispatch(*f.p, alt_p));
  EXPECT_EQ(f.p->call.ChatState, 2);
  EXPECT_EQ(f.p->menus.OpenMenu, 0);
  EXPECT_EQ(f.host.received, std::string("\x05") + "B");
  EXPECT_TRUE(app::HotkeyDispatch(*f.p, alt_f));
  EXPECT_EQ(f.p->menus.OpenMenu, 1) << "the menus switch";
  EXPECT_EQ(f.host.received, std::string("\x05") + "B") << "without telling the host again";
  // ESC leaves the menu: the host hears that the user is back.
  hostlink::ChatKey(*f.p, 0x011B);
  EXPECT_EQ(f.host.received, std::string("\x05") + "B ");
  EXPECT_EQ(f.p->call.ChatState, 1);
  EXPECT_EQ(f.p->menus.OpenMenu, 0xFF);

  // Off line the same keys only pull the menus down.
  CallFixture off;
  off.p->call.OnLine = 0;
  uint16_t alt_s = 0x1F00;
  EXPECT_TRUE(app::HotkeyDispatch(*off.p, alt_s));
  EXPECT_EQ(off.p->menus.OpenMenu, 2);
  EXPECT_EQ(off.p->call.ChatState, 0);
  EXPECT_EQ(off.host.received, "");
}

}  // namespace
