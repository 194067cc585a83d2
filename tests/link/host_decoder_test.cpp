// The screen-stream decoder: host text through the BIOS, escapes across and at the ends of
// blocks, the run-length graphics stream, the chat's remote pane and the host's ESC.
#include "link/host_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "host_fixture.h"
#include "link/host_commands.h"
#include "pc/headless_console.h"
#include "ui/bell.h"

namespace {

using host_test::HostBlock;
using host_test::HostFixture;
using namespace std::string_literals;

struct TextFixture : HostFixture {
  TextFixture() {
    p->host.decoder.HostTextOn = 0xFF;
    pc::VideoSetCursor(t.m, 3, 10);
  }
};

TEST(HostDecoder, TextGoesToTheCursorWithHostAttrAndStopsAtTheRightEdge) {
  TextFixture f;
  f.p->host.decoder.HostAttr = 0x1E;
  f.Feed("Hi\x1B");
  EXPECT_EQ(f.Row(3).substr(10, 3), "Hi\x1B") << "ESC outside a chat is a glyph";
  EXPECT_EQ(f.Attr(3, 11), 0x1E);
  uint8_t row = 0, column = 0;
  f.Cursor(row, column);
  EXPECT_EQ(column, 13);
  pc::VideoSetCursor(f.t.m, 3, 78);
  f.Feed("xyz");
  f.Cursor(row, column);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 79);
  EXPECT_EQ(f.Row(3).substr(78, 2), "xz");
  EXPECT_EQ(f.Row(4)[0], ' ') << "no wrap";
}

TEST(HostDecoder, ControlBytesAndTheCursorStep) {
  TextFixture f;
  f.Feed(
      "ab\r\nc\x01"
      "d");
  EXPECT_EQ(f.Row(3).substr(10, 2), "ab");
  EXPECT_EQ(f.Row(4).substr(0, 3), "c d") << "CR LF through the teletype, 01h skips a cell";
  pc::VideoSetCursor(f.t.m, 5, 79);
  f.Feed("\x01");
  uint8_t row = 0, column = 0;
  f.Cursor(row, column);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(column, 0);
  f.p->config.block2[ui::kBellModeOffset] = 2;
  f.t.console().tones.clear();
  f.Feed("\x07");
  EXPECT_EQ(f.t.console().tones.size(), 1u);
  EXPECT_EQ(f.Row(6)[0], ' ') << "BEL rings and writes nothing";
}

TEST(HostDecoder, TextIsDroppedUntilTextIsOnButCommandsStillWork) {
  HostFixture f;
  pc::VideoSetCursor(f.t.m, 3, 10);
  f.Feed(
      "hidden\x02"
      "G\x4F\x02=\x25\x25");
  EXPECT_EQ(f.Row(3).substr(10, 6), "      ");
  EXPECT_EQ(f.p->host.decoder.HostAttr, 0x4F);
  uint8_t row = 0, column = 0;
  f.Cursor(row, column);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 5);
}

TEST(HostDecoder, AnUnknownOpcodeIsShownAsACharacter) {
  TextFixture f;
  f.p->host.decoder.HostAttr = 0x2F;
  f.Feed("\x02Z\x05\x9Fq");
  EXPECT_EQ(f.Row(3).substr(10, 3), "Z\x90q") << "opcodes of 80h and above are masked";
  EXPECT_EQ(f.Attr(3, 10), 0x2F);
  EXPECT_EQ(f.p->host.decoder.EscState, 0);
}

// 02h 'G' 1Eh whole in one block, or with the 02h ending one block and the rest in the next.
TEST(HostDecoder, A02hCommandContinuesIntoTheNextBlock) {
  for (bool split : {false, true}) {
    TextFixture f;
    if (split) {
      f.Stream("a\x02");
      EXPECT_EQ(f.p->host.decoder.EscState, 0xFF);
      f.Stream(
          "G\x1E"
          "b");
    } else {
      f.Stream(
          "a\x02G\x1E"
          "b");
    }
    EXPECT_EQ(f.p->host.decoder.HostAttr, 0x1E) << split;
    EXPECT_EQ(f.Row(3).substr(10, 2), "ab") << split;
    EXPECT_EQ(f.Attr(3, 11), 0x1E) << split;
    EXPECT_EQ(f.Attr(3, 10), 0x07) << split;
  }
}

// 05h 'B' at the end of a block, its argument missing: the busy window is up at the end of
// that block until the host sends a byte, which is thrown away.
TEST(HostDecoder, A05hCommandCutShortRunsAtTheEndOfItsBlock) {
  TextFixture f;
  bool seen_busy = false;
  f.t.m.idle_hook = [&](pc::Machine& m) {
    if (!f.Shown(ui::WindowId::HostBusyWindow) || seen_busy) return;
    seen_busy = true;
    EXPECT_NE(f.Row(10).find("HOST Terminal is Busy"), std::string::npos);
    EXPECT_EQ(f.Row(3).substr(10, 2), "ok") << "the text before it is already shown";
    (void)m;
    f.host.Send("!");
  };
  f.Stream(
      "ok\x05"
      "B");
  EXPECT_TRUE(seen_busy);
  EXPECT_FALSE(f.Shown(ui::WindowId::HostBusyWindow));
  EXPECT_EQ(f.p->serial.rx_count, 0) << "the byte that ended the wait is thrown away";
  EXPECT_EQ(f.p->host.decoder.EscState, 0);
  EXPECT_EQ(f.Row(10).find("Busy"), std::string::npos);
}

// A bare 05h at the end of a block has no opcode: nothing runs, not even the handler of the
// command before it.
TEST(HostDecoder, ABare05hAtTheEndOfABlockRunsNothing) {
  TextFixture f;
  f.Feed("\x02w");
  f.RunTicks(2);
  ASSERT_EQ(f.host.received, "\rKVW\r");
  f.Feed("\x05");
  f.RunTicks(2);
  EXPECT_EQ(f.host.received, "\rKVW\r");
  EXPECT_EQ(f.p->host.decoder.EscState, 0);
}

TEST(HostDecoder, CarrierLostEndsTheBusyWait) {
  TextFixture f;
  f.t.m.idle_hook = [&](pc::Machine& m) {
    if (f.Shown(ui::WindowId::HostBusyWindow)) f.host.DropCarrier(m);
  };
  f.Feed("\x05V\x01");
  EXPECT_FALSE(f.Shown(ui::WindowId::HostBusyWindow));
}

// The graphics stream: run-length codes into video memory at VideoOffset.
TEST(HostDecoder, GraphicsBytesAreRunLengthDecodedIntoVideoMemory) {
  struct Case {
    std::string in;
    std::string stored;
  };
  const Case cases[] = {
      {"\xC3", "\0\0\0\0"s},
      {"\x82\x55", "\x55\x55\x55"},
      {"\x41", ""},
      {"\x80\x02", "\x02"},
      {"\x80\x05G\x1E", ""},
      {"\xBF\x11", std::string(64, '\x11')},
      {"\xFF", std::string(64, '\0')},
  };
  for (const Case& c : cases) {
    HostFixture f;
    f.p->host.decoder.DirectVideo = 1;
    f.p->host.decoder.VideoOffset = 0x100;
    uint8_t* video = pc::MemoryAt(f.t.m, 0xB800, 0, 0x4000);
    std::fill(video, video + 0x4000, 0xEE);
    f.Feed(c.in);
    EXPECT_EQ(f.p->host.decoder.VideoOffset, 0x100 + c.stored.size()) << c.in.size();
    EXPECT_EQ(std::string(video + 0x100, video + 0x100 + c.stored.size()), c.stored);
    EXPECT_EQ(video[0x100 + c.stored.size()], 0xEE) << "nothing more is stored";
    EXPECT_EQ(video[0xFF], 0xEE);
  }
}

// A pending count survives a 05h command and applies to the next data byte; after a count a
// 02h is data.
TEST(HostDecoder, ACountSurvivesA05hCommand) {
  HostFixture f;
  f.p->host.decoder.DirectVideo = 1;
  f.Feed("\x81\x05G\x1E\x33");
  EXPECT_EQ(f.p->host.decoder.HostAttr, 0x1E);
  EXPECT_EQ(pc::Peek(f.t.m, 0xB800, 0), 0x33);
  EXPECT_EQ(pc::Peek(f.t.m, 0xB800, 1), 0x33);
  EXPECT_EQ(f.p->host.decoder.VideoOffset, 2);
}

// While the chat is up the host's text goes to the remote pane; its ESC ends the chat and
// puts the host's cursor back.
TEST(HostDecoder, ChatTextGoesToTheRemotePaneAndEscEndsTheChat) {
  TextFixture f;
  pc::VideoSetCursor(f.t.m, 7, 33);
  f.Feed("\x02T");
  ASSERT_EQ(f.p->call.ChatState, 1);
  pc::VideoSetCursor(f.t.m, 0, 0);
  const int remote_row = f.p->host.panes.PaneTop + 5;
  f.Feed("hello");
  EXPECT_NE(f.Row(remote_row).find("hello"), std::string::npos);
  f.Feed("\x1B");
  EXPECT_EQ(f.p->call.ChatState, 0);
  EXPECT_FALSE(f.Shown(ui::WindowId::LocalRemoteWindow));
  EXPECT_FALSE(f.Shown(ui::WindowId::MenuBarWindow));
  EXPECT_EQ(f.Row(remote_row).find("hello"), std::string::npos);
  uint8_t row = 0, column = 0;
  f.Cursor(row, column);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(column, 33);
}

// Nothing of a damaged block reaches the screen; a duplicate is not shown twice.
TEST(HostDecoder, OnlyAcceptedBlocksAreDecoded) {
  TextFixture f;
  f.host.on_receive = [&](uint8_t byte) {
    if (byte == 0x15) f.host.Send(HostBlock(0, "A"));
  };
  f.host.Send(HostBlock(0, "B", 0, true));
  f.NextDecoded();
  f.host.Send(HostBlock(0, "A"));
  f.NextDecoded();
  EXPECT_EQ(f.Row(3).substr(10, 3), "A  ");
}

// The host's 'D' ends the call: the rest of its block is not shown on the off-line desktop.
TEST(HostDecoder, NothingAfterTheHostsEndOfCallIsDecoded) {
  TextFixture f;
  f.Stream(
      "\x02"
      "D"
      "\x02=\x20\x20XYZ");
  EXPECT_EQ(f.p->call.OnLine, 0);
  EXPECT_EQ(f.Row(0).find("XYZ"), std::string::npos);
}

}  // namespace
