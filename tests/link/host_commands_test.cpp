// The host's commands, each through the decoder as the host sends it, and hostile arguments
// that must never write outside video memory.
#include "link/host_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_fixture.h"
#include "link/host_decoder.h"
#include "pc/headless_console.h"
#include "ui/keyboard_hook.h"

namespace {

using host_test::HostFixture;
using namespace std::string_literals;

// Both constructors end in the body that sets HostTextOn, so a test's bytes go to a decoder with
// host text already on. A test that needs it off clears it afterwards, as the one for 'C' does.
struct CommandFixture : HostFixture {
  CommandFixture() : CommandFixture([](pc::Options&) {}) {}
  explicit CommandFixture(const std::function<void(pc::Options&)>& configure)
      : HostFixture(configure) {
    p->host.decoder.HostTextOn = 0xFF;
  }
  // Lets two ticks pass before reading, so that bytes still on their way to the host are counted.
  // An empty result therefore means nothing was sent, not that it was read too early.
  std::string Sent() {
    RunTicks(2);
    return host.received;
  }
  // The three characters in row 4, columns 12 to 14 of the settings menu. After a 'C' command they
  // read "std" for an argument of 20h and "adv" for 0.
  std::string KeyboardItem() {
    ui::PopupWindow w = ui::Window(*p, ui::WindowId::SettingsMenuWindow);
    return {char(*w.cell(4, 12)), char(*w.cell(4, 13)), char(*w.cell(4, 14))};
  }
};

TEST(HostCommands, TheTableHasFifteenEntriesAndMasksHighOpcodes) {
  const std::string opcodes = "\x80+-=GMTV*BCDL6w";
  // One count for each opcode above, in the same order. The s suffix is needed: without it the
  // string would end at the first zero, which is the count for 'T'.
  const std::string counts = "\2\3\3\2\1\1\0\1\0\1\1\0\0\1\0"s;
  for (size_t i = 0; i < opcodes.size(); ++i) {
    EXPECT_EQ(hostlink::FindHostCommand(uint8_t(opcodes[i])), int(i));
    EXPECT_EQ(hostlink::HostCommandAt(int(i)).arg_count, counts[i]) << opcodes[i];
  }
  EXPECT_EQ(hostlink::FindHostCommand('Z'), -1);
  // The lookup itself is exact, so 81h is not found. The 83h and 87h sent by other tests work
  // because the decoder reduces them to 80h before it looks them up.
  EXPECT_EQ(hostlink::FindHostCommand(0x81), -1) << "the caller masks";
}

// 02h 83h 10h 41h: 'A' 784 times from the cursor with HostAttr; the cursor stays.
TEST(HostCommands, RepeatWritesACountedRunAndLeavesTheCursor) {
  CommandFixture f;
  f.p->host.decoder.HostAttr = 0x1F;
  pc::VideoSetCursor(f.t.m, 2, 5);
  // The count is split over two bytes: the 3 left from 83h without its top bit is the high part
  // and 10h the low part, giving 310h, or 784.
  f.Feed("\x02\x83\x10\x41");
  int count = 0;
  // Looks at all 2000 cells and not only the expected run, so an 'A' written anywhere else also
  // spoils the count.
  for (int cell = 0; cell < 2000; ++cell) {
    const bool a = pc::Peek(f.t.m, 0xB800, uint16_t(cell * 2)) == 'A';
    count += a;
    if (a) {
      EXPECT_EQ(pc::Peek(f.t.m, 0xB800, uint16_t(cell * 2 + 1)), 0x1F);
    }
  }
  EXPECT_EQ(count, 784);
  EXPECT_EQ(f.Row(2)[4], ' ');
  EXPECT_EQ(f.Row(2)[5], 'A');
  // The run wraps across rows: its last cell is 5 + 783 = 788 cells on from the start of row 2,
  // which is 9 rows and 68 columns, so row 11, column 68. Column 69 must still be blank.
  EXPECT_EQ(f.Row(2 + (5 + 783) / 80)[(5 + 783) % 80], 'A');
  EXPECT_EQ(f.Row(2 + (5 + 784) / 80)[(5 + 784) % 80], ' ');
  uint8_t row = 0, column = 0;
  f.Cursor(row, column);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 5);
}

TEST(HostCommands, SetCursorTakesRowAndColumnWith32Added) {
  struct Case {
    std::string args;
    uint8_t row, column;
  };
  // 38h less 20h is 24 and 6Fh less 20h is 79, the bottom right corner of an 80 by 25 screen.
  for (const Case& c :
       {Case{"\x20\x20", 0, 0}, Case{"\x38\x6F", 24, 79}, Case{"\x2A\x40", 10, 32}}) {
    CommandFixture f;
    f.Feed("\x02=" + c.args);
    uint8_t row = 0, column = 0;
    f.Cursor(row, column);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
  }
}

TEST(HostCommands, ScrollUpAndDownAcrossTheWholeWidth) {
  CommandFixture f;
  // Each row gets its own letter, 'a' in row 0 to 'y' in row 24, so a row's letter tells where it
  // came from after a scroll.
  for (int row = 0; row < 25; ++row) {
    pc::VideoSetCursor(f.t.m, uint8_t(row), 0);
    pc::VideoWriteCharAttr(f.t.m, uint8_t('a' + row), 0x07, 80);
  }
  f.p->host.decoder.HostAttr = 0x5C;
  // The arguments are top row, bottom row and count. Rows 'd', 'e' and 'f' move to 4, 5 and 6, 'g'
  // is lost, row 3 is blank in HostAttr, and 'h' in row 7 lies outside the region.
  f.Feed("\x02-\x03\x06\x01");  // rows 3-6 down one
  EXPECT_EQ(f.Row(3), std::string(80, ' '));
  EXPECT_EQ(f.Attr(3, 79), 0x5C);
  EXPECT_EQ(f.Row(4)[0], 'd');
  EXPECT_EQ(f.Row(6)[79], 'f');
  EXPECT_EQ(f.Row(7)[0], 'h');
  // A count of 0 clears the whole region instead of moving it by nothing; 17h is row 23.
  f.Feed("\x02+\x01\x17\x00"s);  // rows 1-23 cleared
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(f.Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(f.Attr(row, 40), 0x5C) << row;
  }
  EXPECT_EQ(f.Row(0)[0], 'a');
  EXPECT_EQ(f.Row(24)[0], 'y');
  // 'G' changes HostAttr to 07h first, so the row that opens at the bottom of the region must show
  // 07h and not the 5Ch left by the clearing.
  f.Feed("\x02G\x07\x02+\x00\x02\x01"s);  // rows 0-2 up one
  EXPECT_EQ(f.Row(0)[0], ' ');
  EXPECT_EQ(f.Attr(2, 0), 0x07);
}

TEST(HostCommands, VideoOffsetAndTheGraphicsSwitches) {
  struct Case {
    uint8_t a1;
    uint16_t offset;
  };
  // The offset is the argument times 40h: 81h gives 2040h. Even FFh gives only 3FC0h, which is
  // below the 4000h bytes of the graphics buffer.
  for (const Case& c :
       {Case{0x81, 0x2040}, Case{0x7F, 0x1FC0}, Case{0x00, 0}, Case{0xFF, 0x3FC0}}) {
    CommandFixture f;
    f.Feed("\x02V"s + char(c.a1));
    EXPECT_EQ(f.p->host.decoder.VideoOffset, c.offset) << int(c.a1);
  }
  CommandFixture f;
  // The literal is split because B is a hex digit: written together, \x02B would be the single
  // byte 2Bh. The commands C, D and 6 are split for the same reason.
  f.Feed(
      "\x02"
      "B\x00"s);
  EXPECT_EQ(f.p->host.decoder.DirectVideo, 1);
  pc::VideoSetMode(f.t.m, 4);
  f.Feed("\x02*");
  EXPECT_EQ(f.p->host.decoder.DirectVideo, 0);
  EXPECT_EQ(pc::VideoGetMode(f.t.m), 3);
}

TEST(HostCommands, ModeOnlyWhatTheAdapterCanShow) {
  struct Case {
    bool mono;
    uint8_t mode;
    uint8_t mode_after;
    uint8_t direct_video;
  };
  // A mode the adapter cannot show leaves both the mode and DirectVideo as they were. DirectVideo
  // becomes 1 only for the graphics modes that were accepted, here 4 and 6 in colour.
  const Case cases[] = {
      {false, 4, 4, 1},    {false, 6, 6, 1}, {false, 3, 3, 0}, {false, 7, 3, 0},
      {false, 0x13, 3, 0}, {true, 7, 7, 0},  {true, 4, 7, 0},  {true, 3, 7, 0},
  };
  for (const Case& c : cases) {
    CommandFixture f([&](pc::Options& o) { o.mono = c.mono; });
    if (!c.mono) pc::VideoSetMode(f.t.m, 3);
    f.p->host.decoder.DirectVideo = 0;
    f.Feed("\x02M"s + char(c.mode));
    EXPECT_EQ(pc::VideoGetMode(f.t.m), c.mode_after) << c.mono << " " << int(c.mode);
    EXPECT_EQ(f.p->host.decoder.DirectVideo, c.direct_video) << c.mono << " " << int(c.mode);
  }
}

// 'w': the short identification, '2' in status column 43, and Copy alone in the file manager.
TEST(HostCommands, IdentifyBriefly) {
  CommandFixture f;
  ui::OpenWindow(*f.p, ui::WindowId::MenuBarWindow);
  f.Feed("\x02w");
  EXPECT_EQ(f.Sent(), "\rKVW\r");
  EXPECT_EQ(f.Row(0)[43], '2');
  EXPECT_EQ(f.p->call.HostCopyOnly, 0xFF);
  ui::CloseWindow(*f.p, ui::WindowId::MenuBarWindow);
  CommandFixture hidden;
  hidden.Feed("\x02w");
  EXPECT_EQ(*ui::Window(*hidden.p, ui::WindowId::MenuBarWindow).cell(0, 43), '2')
      << "into the bar's image while it is hidden";
}

TEST(HostCommands, StartOfScreenOnADialedAndAnAnsweredCall) {
  for (bool answered : {false, true}) {
    CommandFixture f;
    ui::ShowFrame(*f.p, true);
    // The fields set from here on start different from what 'C' must leave, so the checks below
    // cannot pass by the command doing nothing.
    f.p->call.AnsweredCall = answered ? 0xFF : 0;
    f.p->host.decoder.HostTextOn = 0;
    f.p->host.decoder.DirectVideo = 1;
    f.p->menus.KeyboardMode = 0;
    ui::SelectMenu(*f.p, 2);
    f.Feed(
        "\x02"
        "C\x20");
    EXPECT_EQ(f.KeyboardItem(), "std") << answered;
    EXPECT_EQ(f.p->menus.KeyboardMode, 0x20);
    EXPECT_EQ(f.p->host.decoder.HostTextOn, 0xFF);
    EXPECT_EQ(f.p->host.decoder.DirectVideo, 0);
    EXPECT_EQ(f.p->menus.CurrentMenu, 0);
    if (answered) {
      EXPECT_EQ(f.Sent(), "");
      EXPECT_TRUE(f.Shown(ui::WindowId::MenuBarWindow));
      EXPECT_EQ(f.p->menus.OpenMenu, 0) << "the Phone pull-down";
    } else {
      const std::string sent = f.Sent();
      ASSERT_EQ(sent.size(), 39u);
      EXPECT_EQ(sent, std::string(reinterpret_cast<const char*>(hostlink::kIdentification), 39));
      int digits = 0;
      for (char ch : sent) digits += ch >= '0' && ch <= '9';
      EXPECT_EQ(digits, 8);
      // The notice fills bytes 16 to 38 and has no digits, so all eight digits counted above lie
      // in the first 16 bytes.
      EXPECT_EQ(sent.substr(16), "Copyright Kestrel Corp.");
      EXPECT_FALSE(f.Shown(ui::WindowId::MenuBarWindow));
      EXPECT_FALSE(f.Shown(ui::WindowId::MenuFooterWindow));
      EXPECT_EQ(f.p->menus.OpenMenu, 0xFF);
    }
    f.Feed(
        "\x02"
        "C\x00"s);
    EXPECT_EQ(f.KeyboardItem(), "adv");
  }
}

// 'T' twice: the second only records the cursor.
TEST(HostCommands, OpenChatTwice) {
  CommandFixture f;
  pc::VideoSetCursor(f.t.m, 4, 9);
  f.Feed("\x02T");
  EXPECT_EQ(f.p->call.ChatState, 1);
  EXPECT_TRUE(f.Shown(ui::WindowId::LocalRemoteWindow));
  EXPECT_TRUE(f.Shown(ui::WindowId::MenuBarWindow));
  EXPECT_FALSE(f.Shown(ui::WindowId::MenuFooterWindow));
  EXPECT_EQ(f.p->ticks.ClockShown, 0xFF);
  EXPECT_EQ(f.p->host.chat.host_row, 4);
  pc::VideoSetCursor(f.t.m, 11, 2);
  // The top row of the panes is kept to compare, since a second 'T' that drew the chat afresh
  // could change it.
  const std::string before = f.Row(f.p->host.panes.PaneTop);
  f.Feed("\x02T");
  EXPECT_EQ(f.p->host.chat.host_row, 11);
  EXPECT_EQ(f.p->host.chat.host_column, 2);
  EXPECT_EQ(f.Row(f.p->host.panes.PaneTop), before);
  EXPECT_TRUE(f.Shown(ui::WindowId::LocalRemoteWindow));
}

// A chat over a graphics screen keeps the whole screen and gives it back at the host's ESC.
TEST(HostCommands, AChatOverGraphicsSavesAndRestoresTheScreen) {
  CommandFixture f;
  uint16_t largest = 0;
  // 1000h paragraphs are 64 KB. Shrinking the program's own block to that gives DOS free memory,
  // from which 'T' can take room for the 4000h bytes of the screen.
  ASSERT_EQ(pc::DosResize(f.t.m, pc::DosGetPsp(f.t.m), 0x1000, largest), 0);  // as start-up does
  f.Feed("\x02M\x04");
  ASSERT_EQ(f.p->host.decoder.DirectVideo, 1);
  uint8_t* video = pc::MemoryAt(f.t.m, 0xB800, 0, 0x4000);
  // The pattern changes from byte to byte, so a part of the screen that was lost or moved by a few
  // bytes would not compare equal. The copy below is needed because video points at the live
  // screen.
  for (int i = 0; i < 0x4000; ++i) video[i] = uint8_t(i * 7 + 3);
  const std::string picture(video, video + 0x4000);
  f.Feed("\x02T");
  EXPECT_NE(f.p->host.chat.GraphicsSave, 0);
  EXPECT_EQ(f.p->call.HostVideoMode, 4);
  EXPECT_EQ(pc::VideoGetMode(f.t.m), 3);
  EXPECT_EQ(f.p->host.decoder.DirectVideo, 0);
  f.Feed("\x1B");
  EXPECT_EQ(pc::VideoGetMode(f.t.m), 4);
  EXPECT_EQ(std::string(video, video + 0x4000), picture);
  EXPECT_EQ(f.p->host.decoder.DirectVideo, 1);
  EXPECT_EQ(f.p->host.chat.GraphicsSave, 0);
}

TEST(HostCommands, AChatOverGraphicsWithNoMemoryLeavesTheScreen) {
  CommandFixture f;
  f.Feed("\x02M\x05");
  std::vector<uint16_t> taken;
  for (;;) {  // every paragraph DOS has
    uint16_t segment = 0, largest = 0;
    // Asking for FFFFh paragraphs is meant to fail and report the largest free block, which is
    // then taken. This repeats until nothing is left.
    if (pc::DosAllocate(f.t.m, 0xFFFF, segment, largest) == 0) break;
    if (largest == 0 || pc::DosAllocate(f.t.m, largest, segment, largest) != 0) break;
    taken.push_back(segment);
  }
  // Forgets earlier tones, so that the 300 Hz one found below can only come from the failed 'T'.
  f.t.console().tones.clear();
  f.Feed("\x02T");
  EXPECT_EQ(f.p->host.chat.GraphicsSave, 0);
  EXPECT_EQ(f.p->call.HostVideoMode, 3);
  EXPECT_EQ(pc::VideoGetMode(f.t.m), 5) << "left in its graphics mode";
  ASSERT_FALSE(f.t.console().tones.empty());
  EXPECT_EQ(f.t.console().tones.back().frequency_hz, 300u);
  f.Feed("\x1B");
  EXPECT_EQ(pc::VideoGetMode(f.t.m), 5) << "nothing is restored";
  EXPECT_EQ(f.p->call.ChatState, 0);
}

TEST(HostCommands, IdentifyAndChat) {
  CommandFixture f;
  f.Feed("\x02L");
  const std::string sent = f.Sent();
  // Two leading bytes and the 39 of the identification. The size is asserted first because substr
  // throws when its start lies past the end.
  ASSERT_EQ(sent.size(), 41u);
  EXPECT_EQ(sent.substr(0, 2), "\x0B\x40");
  EXPECT_EQ(sent.substr(2),
            std::string(reinterpret_cast<const char*>(hostlink::kIdentification), 39));
  EXPECT_EQ(f.p->menus.files_variant, ui::FilesVariant::kLink);
  EXPECT_NE(f.p->keyboard.HookInstalled, 0);
  EXPECT_EQ(f.p->call.ChatState, 1);
  EXPECT_TRUE(f.Shown(ui::WindowId::LocalRemoteWindow));
}

// '6': the three lock states as the host has them; nothing else of the shift state.
TEST(HostCommands, LockStates) {
  struct Case {
    uint8_t before, a1, after;
  };
  // Only bits 70h, the Scroll, Num and Caps Lock states, are taken from the argument. So 8Fh with
  // 00h stays 8Fh, and 00h with FFh becomes 70h and not FFh.
  for (const Case& c : {Case{0x50, 0x20, 0x20}, Case{0x00, 0x70, 0x70}, Case{0x8F, 0x00, 0x8F},
                        Case{0x00, 0xFF, 0x70}}) {
    CommandFixture f;
    pc::Poke(f.t.m, pc::kBiosDataSegment, pc::kBdaShiftState, c.before);
    f.Feed(
        "\x02"
        "6"s +
        char(c.a1));
    EXPECT_EQ(pc::ShiftState(f.t.m), c.after) << int(c.a1);
  }
}

// Arguments far outside the screen, counts longer than it, offsets past the graphics buffer:
// no byte of memory outside the screen buffer (and the BIOS data area) changes.
TEST(HostCommands, HostileArgumentsNeverWriteOutsideVideoMemory) {
  for (bool mono : {false, true}) {
    CommandFixture f([&](pc::Options& o) { o.mono = mono; });
    const uint16_t segment = f.p->screen.ScreenSegment;
    ASSERT_EQ(segment, mono ? 0xB000 : 0xB800);
    const uint32_t start = uint32_t(segment) * 16;
    const uint32_t end = start + (mono ? 0x1000 : 0x4000);
    // Memory around the screen gets a pattern, since a stray zero written over a zero would go
    // unseen. The screen itself is left out, 1000h bytes in mono and 4000h in colour.
    for (uint32_t i = 0xA0000; i < 0xD0000; ++i) {
      if (i < start || i >= end) f.t.m.memory[i] = uint8_t(i * 13);
    }
    const std::vector<uint8_t> before = f.t.m.memory;
    std::string stream;
    // With 20h taken off, 1Fh falls just before row or column 0 and 70h is column 80, the first
    // past the edge. The run after it asks for 7FFh, or 2047 cells, more than the screen's 2000.
    for (int a : {0x00, 0x1F, 0x51, 0x6F, 0x70, 0xB0, 0xFF}) {
      for (int b : {0x00, 0x1F, 0x70, 0xCF, 0xFF}) {
        stream += "\x02=" + std::string{char(a), char(b)} + "\x02\x87\xFF*";
        stream += "xyz\x01\x01\r\n\x08\t";
        stream += "\x02+" + std::string{char(a), char(b), char(a ^ b)};
        stream += "\x02-" + std::string{char(b), char(a), char(a + b)};
      }
    }
    stream += "\x02M\xFF\x02M\x04\x02M\x06";
    // FFh puts the offset at 3FC0h, only 64 bytes before the end of the buffer, and 400 rounds of
    // three bytes then follow.
    for (int v : {0x7F, 0xFF, 0xC0}) {
      stream +=
          "\x02"
          "B\x00\x02V"s +
          char(v);
      for (int i = 0; i < 400; ++i) stream += "\xFF\xBF\x55";
      stream += "\x02=\x38\x6F\x02\x87\xFF#\x02+\x00\xFF\x05\x02-\xFF\x00\x09"s;
    }
    f.Feed(stream);
    // Goes back to mode 3 and tries a long run from a cursor far outside once more. The literal is
    // split because a, b and c are hex digits and would join the \x01 before them.
    f.Feed(
        "\x02M\x03\x02=\xFF\xFF\x02\x87\xFFQ\x01\x01\x01"
        "abc");
    // Compares the whole memory, not only the patterned part. ASSERT stops at the first changed
    // byte, so a long stray run gives one message with its address.
    for (uint32_t i = 0; i < before.size(); ++i) {
      if (i >= start && i < end) continue;
      if (i >= 0x400 && i < 0x500) continue;  // the BIOS data area: mode, cursor, ticks
      ASSERT_EQ(f.t.m.memory[i], before[i])
          << (mono ? "mono" : "colour") << " byte " << std::hex << i;
    }
  }
}

TEST(HostCommands, EndOfCallByTheHost) {
  CommandFixture f;
  f.Feed(
      "\x02"
      "D");
  EXPECT_EQ(f.p->call.OnLine, 0);
  // Sent lets two more ticks pass after the call has ended, so a request sent late would show up
  // as well.
  EXPECT_EQ(f.Sent(), "") << "no request goes to the host";
}

}  // namespace
