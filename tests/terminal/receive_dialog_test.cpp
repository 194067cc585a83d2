// The File Receive dialog on the virtual clock: the name it proposes from the screen, the
// typed name, the directory, the protocol bars with and without a reliable link, Esc, the
// progress window, the failure notice, and the ASCII receive.
#include <gtest/gtest.h>

#include "receive_fixture.h"
#include "ui/text_helpers.h"

namespace {

using pc::KeyName;
using receive_test::Char;
using receive_test::DialogFixture;
using receive_test::Key;
using xmodem_test::Block;
using xmodem_test::BlockZero;
using xmodem_test::Pattern;
namespace x = xmodem_test;

// Drives the whole dialog from input prepared in advance. ReceiveFileDialog returns only when the
// dialog is over, so the screen text, the keys and the sender's steps must be set before the call.
// The fixture's watch keeps the window rows, bars and notices seen meanwhile, and the tests read
// them afterwards, when the windows are gone. The sender's steps pair what it waits for with what
// it replies, and its `received` string shows what the dialog sent down the line.
const std::string kAck(1, char(x::kAck)), kEot(1, char(x::kEot));
// What the sender gets when the dialog is left with Esc: five CAN bytes, then five backspaces.
const std::string kCancel = std::string(5, char(x::kCan)) + std::string(5, '\b');

TEST(FindNameOnScreen, LastNameBeforeTheCursor) {
  struct Case {
    std::string shown;  // from row 1, column 0; the cursor ends behind it
    const char* name;   // nullptr: none
  };
  // A name needs one to eight characters, a dot and one to three more. LONGNAME9.TXT has nine
  // before the dot and NOTES.TEXT four after it, so the search falls back to the earlier name. In
  // archive.tar.gz the last fitting part is tar.gz.
  const Case cases[] = {
      {"Now sending REPORT.TXT now", "REPORT.TXT"},
      {"get archive.tar.gz", "TAR.GZ"},
      {"OLD.TXT then LONGNAME9.TXT", "OLD.TXT"},
      {"first.c and NOTES.TEXT", "FIRST.C"},
      {"\"quoted.doc\"; rest", "QUOTED.DOC"},
      {"line one A.B\r\nline two, no name.", "A.B"},
      {"path c:\\dir\\x.y", "X.Y"},
      {"name.ext1 .ext x.", nullptr},
      {"nothing here", nullptr},
      {std::string("bin\x01.dat\x80"), nullptr},
  };
  for (const Case& c : cases) {
    DialogFixture f;
    f.Show(c.shown);
    // Filled beforehand to show that a failed search leaves the caller's buffer alone.
    char name[13] = "untouched";
    const bool found = terminal::FindNameOnScreen(*f.p, name);
    EXPECT_EQ(found, c.name != nullptr) << c.shown;
    EXPECT_STREQ(name, c.name != nullptr ? c.name : "untouched") << c.shown;
  }
}

// A Crc/Xmodem sender of one 128-byte block.
std::vector<x::ScriptedSender::Step> OneBlock(const std::string& data) {
  // The receiver's C brings the block, and its ACK for that block brings the EOT.
  return {{'C', Block(1, data, true, false)}, {x::kAck, kEot}};
}

TEST(ReceiveDialog, NameFromTheScreenGoesToTheDownloadDirectory) {
  DialogFixture f([](pc::Options&) {});
  std::filesystem::create_directory(f.Path("IN"));
  receive_test::SetDownloadDir(*f.p, "C:\\IN");
  const std::string a = Pattern(128, 21);
  f.sender.steps = OneBlock(a);
  f.Show("Sending GOT.BIN now");
  f.Keys({Key(KeyName::kEnter)});  // "Go"
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_EQ(f.File("IN/GOT.BIN"), a);
  // C asks for the block; the two ACKs answer the block and the EOT.
  EXPECT_EQ(f.sender.received, "C" + kAck + kAck);
  EXPECT_TRUE(f.watch.notices.empty());
  const auto& rows = f.watch.receive_rows;
  // The full 48 columns are compared, so leftover characters behind the name would show too.
  EXPECT_EQ(rows.at(9).substr(14, 48),
            "Filename:" + std::string(6, ' ') + "GOT.BIN" + std::string(26, ' '));
  EXPECT_EQ(receive_test::Trim(rows.at(10).substr(29, 33)), "C:\\IN");
  EXPECT_EQ(receive_test::Trim(rows.at(11).substr(29, 30)), "Crc/Xmodem");
  const std::string options = std::string(11, ' ') + "Go  Protocol  Filename  Directory";
  EXPECT_TRUE(f.watch.HasBar(options + std::string(54 - options.size(), ' ')));
  // The progress window as the EOT was waited for: the file, 1 unit, no errors.
  const auto& progress = f.watch.progress_rows;
  EXPECT_EQ(progress.at(9).substr(19, 19), "File: GOT.BIN      ");
  EXPECT_EQ(progress.at(13).substr(17, 22), std::string(11, ' ') + "1" + std::string(10, ' '));
  EXPECT_EQ(progress.at(13).substr(46, 11), "0    0     ");
  // Back in the start-up directory, windows gone.
  char current[67] = {};
  (void)ui::CurrentDirectory(*f.p, 0, current);
  // The file went to C:\IN, so this shows that the dialog restores the directory it started from.
  EXPECT_STREQ(current, "C:\\");
  EXPECT_FALSE(ui::Window(*f.p, ui::WindowId::ReceiveWindow).shown());
  EXPECT_FALSE(ui::Window(*f.p, ui::WindowId::BlockProgressWindow).shown());
  EXPECT_EQ(f.p->ticks.TransferTimerOn, 0);
}

TEST(ReceiveDialog, TypedNameAndTypedDirectoryOnAnotherDrive) {
  std::string d_dir;
  // Runs while the fixture is being built, because the drive must be among the options before the
  // PC starts. mkdtemp writes the final name into the string itself; an empty string marks failure
  // for the assertion below.
  DialogFixture f([&d_dir](pc::Options& o) {
    d_dir = (std::filesystem::temp_directory_path() / "kvw-recv-d-XXXXXX").string();
    if (mkdtemp(d_dir.data()) == nullptr) d_dir.clear();
    o.drives.emplace_back('D', d_dir);
  });
  ASSERT_FALSE(d_dir.empty());
  std::filesystem::create_directory(d_dir + "/IN");
  const std::string a = Pattern(128, 22);
  f.sender.steps = OneBlock(a);
  f.Show("no name on this screen");
  f.Text("TYPED.BIN");
  // Enter ends the name prompt, which opened by itself since the screen offers no name. D then
  // picks Directory. Of the two Enters after the path, the first accepts it and the second is
  // "Go".
  f.Keys({Key(KeyName::kEnter), Char('D')});
  f.Text("d:\\in");
  f.Keys({Key(KeyName::kEnter), Key(KeyName::kEnter)});
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_EQ(xmodem_test::ReadHostFile(d_dir + "/IN/TYPED.BIN"), a);
  EXPECT_FALSE(f.Exists("TYPED.BIN"));
  // The setting keeps the path as typed, in lower case, although the file lands in the upper-case
  // host directory.
  EXPECT_STREQ(core::ConfigText(*f.p, receive_test::cf::kDownloadDir), "d:\\in");
  // DOS counts drives from 0 for A:, so 2 means C:.
  EXPECT_EQ(pc::DosGetDrive(f.t.m), 2) << "C: is current again";
  std::error_code ignored;
  std::filesystem::remove_all(d_dir, ignored);
}

TEST(ReceiveDialog, PromptForTheNameWhenTheScreenHasNone) {
  DialogFixture f;
  f.Keys({Key(KeyName::kEscape)});
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  const auto& rows = f.watch.receive_rows;
  EXPECT_TRUE(f.watch.HasBar(std::string(10, ' ') + "Enter Filename, Press ESC to Abort" +
                             std::string(10, ' ')));
  // The directory and protocol rows stay blank until a name has been given.
  EXPECT_EQ(rows.at(10).substr(29, 33), std::string(33, ' '));
  EXPECT_EQ(rows.at(11).substr(29, 33), std::string(33, ' '));
  EXPECT_EQ(f.sender.received, kCancel) << "Esc in the name prompt cancels a sender";
}

TEST(ReceiveDialog, ProtocolBars) {
  using Keys = std::vector<pc::TypedKey>;
  struct Case {
    const char* what;
    bool reliable;
    // As the cases show, 1 is Xmodem, 2 Crc/Xmodem, 3 Ymodem, 4 Batch/Ymodem, 5 Ymodem/G and 6
    // Batch/Ymodem/G.
    uint8_t saved;
    Keys keys;  // after the name is found; the dialog is then left with Esc
    const char* first_shown;
    const char* bar;  // the protocol bar's row 14, trimmed; empty when not opened
    uint8_t chosen;
  };
  // The link adjusts the saved protocol before anything is shown: a normal line turns 5 into 3 and
  // 6 into 4, while a reliable one turns 2 into 5. The bar starts on the current protocol and
  // wraps around. In the last case Left goes from Ymodem/G to Batch at the far end, and Left again
  // to Ymodem.
  const Case cases[] = {
      {"normal line keeps Crc/Xmodem", false, 2, {}, "Crc/Xmodem", "", 2},
      {"normal line drops streaming", false, 6, {}, "Batch/Ymodem", "", 4},
      {"normal line, Ymodem/G to Ymodem", false, 5, {}, "Ymodem", "", 3},
      {"reliable line turns to Ymodem/G", true, 2, {}, "Ymodem/G", "", 5},
      {"reliable line keeps Batch/Ymodem/G", true, 6, {}, "Batch/Ymodem/G", "", 6},
      {"choose Xmodem by its letter",
       false,
       2,
       {Char('P'), Char('X')},
       "Crc/Xmodem",
       "ASCII  Xmodem  Crc/Xmodem  Ymodem  Batch",
       1},
      {"choose with the cursor keys",
       false,
       4,
       {Char('P'), Key(KeyName::kLeft), Key(KeyName::kEnter)},
       "Batch/Ymodem",
       "ASCII  Xmodem  Crc/Xmodem  Ymodem  Batch",
       3},
      {"Esc in the protocol bar keeps it",
       false,
       1,
       {Char('P'), Key(KeyName::kEscape)},
       "Xmodem",
       "ASCII  Xmodem  Crc/Xmodem  Ymodem  Batch",
       1},
      {"reliable: the Batch bar",
       true,
       2,
       {Char('P'), Char('B'), Key(KeyName::kRight), Key(KeyName::kEnter)},
       "Ymodem/G",
       "Batch/Ymodem  Batch/Ymodem/G  Zmodem",
       6},
      {"normal: the Batch bar",
       false,
       2,
       {Char('P'), Char('B'), Key(KeyName::kEnter)},
       "Crc/Xmodem",
       "Batch/Ymodem  Zmodem",
       4},
      {"reliable: plain Ymodem",
       true,
       2,
       {Char('P'), Key(KeyName::kLeft), Key(KeyName::kLeft), Key(KeyName::kEnter)},
       "Ymodem/G",
       "Ymodem/G  ASCII  Xmodem  Crc/Xmodem  Ymodem  Batch",
       3},
  };
  for (const Case& c : cases) {
    DialogFixture f;
    f.p->call.ReliableLink = c.reliable ? 1 : 0;
    f.Protocol() = c.saved;
    f.Show("FILE.DAT");
    std::vector<std::string> names;
    // Notes the protocol row each time its text changes, so the first entry is what the dialog
    // opened with and the last what was chosen. Without the window check, other text in that row
    // would be recorded.
    f.watch.also = [&](pc::Machine& m) {
      if (!ui::Window(*f.p, ui::WindowId::ReceiveWindow).shown()) return;
      const std::string name = receive_test::Trim(test_support::ScreenRow(m, 11).substr(29, 30));
      if (names.empty() || names.back() != name) names.push_back(name);
    };
    f.Keys(c.keys);
    f.Keys({Key(KeyName::kEscape)});
    EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
    ASSERT_FALSE(names.empty()) << c.what;
    EXPECT_EQ(names.front(), c.first_shown) << c.what;
    EXPECT_EQ(names.back(), terminal::ProtocolName(c.chosen)) << c.what;
    if (*c.bar != 0) {
      // The table holds the bars trimmed, so the indent is put back here: 13 columns for the Batch
      // bar, 2 or 3 for the main bar, depending on whether Ymodem/G is in it. The two spaces in
      // the pattern matter, as they mark a bar that begins with the Batch/Ymodem item.
      const bool batch_bar = std::string(c.bar).rfind("Batch/Ymodem  ", 0) == 0;
      const size_t at = batch_bar ? 13 : (c.reliable ? 2 : 3);  // from column 13
      const std::string line = std::string(at, ' ') + c.bar;
      EXPECT_TRUE(f.watch.HasBar(line + std::string(54 - line.size(), ' '))) << c.what;
    }
    // The choice is kept even though the dialog was left with Esc and nothing was received.
    EXPECT_EQ(f.Protocol(), c.chosen) << c.what;
    EXPECT_EQ(f.sender.received, kCancel) << c.what;
  }
}

TEST(ReceiveDialog, FilenameItemAndEscKeepTheName) {
  DialogFixture f;
  const std::string a = Pattern(128, 23);
  f.sender.steps = OneBlock(a);
  f.Show("offer OLD.BIN");
  // "Filename", Esc (the old name stays), "Filename" again with a new name, then "Go".
  f.Keys({Char('F'), Char('Q'), Key(KeyName::kEscape), Char('F')});
  f.Text("NEW.BIN");
  f.Keys({Key(KeyName::kEnter), Key(KeyName::kEnter)});
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_FALSE(f.Exists("OLD.BIN"));
  EXPECT_EQ(f.File("NEW.BIN"), a);
}

TEST(ReceiveDialog, BatchNeedsNoName) {
  DialogFixture f;
  f.Protocol() = 4;
  const std::string a = Pattern(300, 24);
  // Block zero carries name and size, and a second C starts the data. After the EOT, a block zero
  // with an empty name ends the batch.
  f.sender.steps = {{'C', BlockZero("ONE.DAT", "300")},
                    {'C', Block(1, a, true, true)},
                    {x::kAck, kEot},
                    {'C', BlockZero("", "")}};
  f.Show("nothing");
  f.Keys({Key(KeyName::kEnter), Key(KeyName::kEnter)});  // an empty name, then "Go"
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  // The data block is longer than 300 bytes on the line, so the size from block zero has to cut
  // off the padding.
  EXPECT_EQ(f.File("ONE.DAT"), a);
  EXPECT_TRUE(f.watch.notices.empty()) << f.watch.notices.front();
  // Stops here if no progress window was seen, since at() would otherwise throw.
  ASSERT_EQ(f.watch.progress_rows.count(9), 1u);
  EXPECT_EQ(f.watch.progress_rows.at(9).substr(19, 39),
            "File: ONE.DAT" + std::string(11, ' ') + "Size: 300" + std::string(6, ' '));
  // Progress counts 128-byte units, rounded up: 300 bytes make 3.
  EXPECT_EQ(f.watch.progress_rows.at(13).substr(17, 22), "       3 of 3     100%");
}

TEST(ReceiveDialog, AFailedTransferSaysWhy) {
  struct Case {
    const char* what;
    uint8_t protocol;
    std::vector<x::ScriptedSender::Step> steps;
    const char* name;  // typed; empty for none
    const char* notice;
  };
  const std::string a = Pattern(128, 25);
  // With Ymodem/G blocks are not acknowledged, so a sender that repeats block 1 is waiting for an
  // answer and is reported as not streaming. A block zero met by plain Ymodem/G tells of a batch
  // instead.
  const Case cases[] = {
      {"the sender cancels",
       2,
       {{'C', std::string(2, char(x::kCan))}},
       "GOT.BIN",
       "Cancelled by the sender"},
      {"nobody sends", 1, {}, "GOT.BIN", "No answer from the sender"},
      {"no name for a single file", 2, {}, "", "No file name given"},
      {"a batch name with a directory",
       4,
       {{'C', BlockZero("SUB\\X.DAT", "1")}},
       "",
       "Refused the sender's file name"},
      {"a block repeated while streaming",
       5,
       {{'G', Block(1, a, true, false) + Block(1, a, true, false)}},
       "GOT.BIN",
       "Sender does not stream (G)"},
      {"a batch sender met by Ymodem/G",
       5,
       {{'G', BlockZero("ONE.DAT", "100")}},
       "GOT.BIN",
       "A batch: choose Batch/Ymodem/G"},
  };
  for (const Case& c : cases) {
    DialogFixture f;
    f.Protocol() = c.protocol;
    // Protocols 5 and up need the reliable link; on a normal line the dialog would replace them
    // and the case would test another protocol.
    f.p->call.ReliableLink = c.protocol >= 5 ? 1 : 0;
    f.sender.steps = c.steps;
    f.Text(c.name);
    // The first Enter ends the name prompt, even when it is empty, and the second is "Go".
    f.Keys({Key(KeyName::kEnter), Key(KeyName::kEnter)});
    EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
    // The whole list is compared, so a second notice would fail the test too.
    EXPECT_EQ(f.watch.notices, std::vector<std::string>{c.notice}) << c.what;
    // In the repeated-block case a good block had already arrived, so this also shows that no
    // partial file is left behind.
    EXPECT_FALSE(f.Exists("GOT.BIN")) << c.what;
    EXPECT_FALSE(ui::Window(*f.p, ui::WindowId::FileNotFoundWindow).shown()) << c.what;
  }
  // The borrowed window has its own line back.
  DialogFixture g;
  ui::OpenWindow(*g.p, ui::WindowId::FileNotFoundWindow);
  EXPECT_EQ(receive_test::Trim(test_support::ScreenRow(g.t.m, 10).substr(26, 31)),
            "File Not Found");
}

}  // namespace
