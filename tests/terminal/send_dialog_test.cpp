// The File Send dialog (PgUp, "Transmit File(s)") on the virtual clock against the model
// receiver: the window and its names, the batch found through wildcards, the ASCII send, the
// notices of a send that cannot go, and the call log's line for each file sent.
#include <gtest/gtest.h>

#include "aux/call_log.h"
#include "receive_fixture.h"
#include "send_model.h"

namespace {

using pc::KeyName;
using receive_test::Key;
using receive_test::Trim;
using xmodem_test::Pattern;

struct SendDialog : send_test::SendFixture {
  receive_test::Watch watch;
  std::string title;           // row 7 of the dialog window while it was up
  std::string progress_title;  // row 7 while the progress window was up
  bool ascii_window_seen = false;
  SendDialog() {
    receive_test::PrepareTerminal(*p);
    receive_test::InstallWatch(t.m, *p, watch);
    watch.also = [this](pc::Machine& m) {
      if (ui::Window(*p, ui::WindowId::ReceiveWindow).shown()) {
        title = test_support::ScreenRow(m, 7);
      }
      if (ui::Window(*p, ui::WindowId::BlockProgressWindow).shown()) {
        progress_title = test_support::ScreenRow(m, 7);
      }
      if (ui::Window(*p, ui::WindowId::SendAsciiWindow).shown()) ascii_window_seen = true;
    };
    // A send that never waits never idles: the screen is looked at as its bytes go, too.
    receiver.on_byte = [this](pc::Machine& m) { receive_test::Look(m, *p, watch); };
  }
  void Text(const std::string& text) { test_support::TypeText(t.m, text); }
  void Enter() { test_support::Type(t.m, Key(KeyName::kEnter)); }
  uint8_t& Protocol() { return core::ConfigByte(*p, receive_test::cf::kProtocol); }
};

TEST(SendDialog, ABatchFoundByWildcardsGoesWithItsNamesAndIsLogged) {
  SendDialog f;
  f.receiver.batch = true;
  f.Put("OUT/A.TXT", Pattern(2000, 1));
  f.Put("OUT/B.TXT", Pattern(129, 2));
  f.Put("OUT/C.BIN", "not sent");
  f.Put("D.DAT", "");
  f.Protocol() = 4;
  f.p->call_log.LogOpenCalls = 1;  // a logged call is up
  f.Text("OUT\\*.TXT,d.dat");
  f.Enter();  // the names
  f.Enter();  // Go
  EXPECT_TRUE(terminal::TransmitFileDialog(*f.p));
  EXPECT_TRUE(f.watch.notices.empty()) << f.watch.notices.front();
  // The word, its end mark and then the frame: nothing of "Receive" is left behind it.
  EXPECT_NE(f.title.find("File Send \xC6\xCD\xCD"), std::string::npos) << f.title;
  EXPECT_NE(f.progress_title.find("File Send \xC6\xCD\xCD"), std::string::npos)
      << f.progress_title;
  EXPECT_EQ(Trim(f.watch.receive_rows.at(10).substr(29, 37)), "C:\\");
  EXPECT_EQ(Trim(f.watch.receive_rows.at(11).substr(29, 30)), "Batch/Ymodem");
  EXPECT_TRUE(f.receiver.done);
  ASSERT_EQ(f.receiver.files.size(), 3u);
  EXPECT_TRUE(f.receiver.files["a.txt"] == Pattern(2000, 1));
  EXPECT_TRUE(f.receiver.files["b.txt"] == Pattern(129, 2));
  EXPECT_EQ(f.receiver.files["d.dat"], "");
  EXPECT_EQ(Trim(f.watch.progress_rows.at(9).substr(25, 13)), "D.DAT");
  // One line for each file, as the file manager writes them.
  const std::string log = xmodem_test::ReadHostFile(f.Path("KVW.LOG"));
  ASSERT_EQ(log.size(), 3u * aux::kTransferLineBytes) << log;
  for (const char* name : {"A.TXT", "B.TXT", "D.DAT"}) {
    EXPECT_NE(log.find(std::string(name)), std::string::npos) << name;
  }
  EXPECT_EQ(log.substr(0, 3), "\"S\"");
  // The names are offered again the next time.
  EXPECT_STREQ(f.p->terminal.dialog.send_names.data(), "OUT\\*.TXT,d.dat");
  EXPECT_FALSE(f.p->terminal.transfer.sending);
}

TEST(SendDialog, AsciiSendsUpToTheFirstCtrlZ) {
  struct Case {
    std::string file, sent;
  };
  const std::string big = Pattern(5000, 4);
  std::string big_text = big;
  for (char& c : big_text) c = char('a' + uint8_t(c) % 26);
  const Case cases[] = {
      {"hello\r\nworld\x1Arest", "hello\r\nworld"},
      {big_text, big_text},  // three reads of 2,048 bytes or less
      {"", ""},
  };
  for (const Case& c : cases) {
    SendDialog f;
    f.receiver.start = 0;
    f.Put("A.TXT", c.file);
    f.Protocol() = 0;
    f.Text("A.TXT");
    f.Enter();
    f.Enter();
    EXPECT_TRUE(terminal::TransmitFileDialog(*f.p));
    EXPECT_TRUE(f.watch.notices.empty()) << f.watch.notices.front();
    EXPECT_TRUE(f.receiver.from_program == c.sent) << c.sent.size();
    EXPECT_TRUE(f.ascii_window_seen || c.sent.empty());
  }
}

TEST(SendDialog, EscStopsAnAsciiSend) {
  SendDialog f;
  f.receiver.start = 0;
  f.Put("A.TXT", std::string(3000, 'x'));
  f.Protocol() = 0;
  f.Text("A.TXT");
  f.Enter();
  f.Enter();
  f.receiver.on_byte = [&f](pc::Machine& m) {
    if (f.receiver.from_program.size() == 100) test_support::Type(m, Key(KeyName::kEscape));
  };
  EXPECT_TRUE(terminal::TransmitFileDialog(*f.p));
  EXPECT_TRUE(f.watch.notices.empty());
  // Esc is looked for every 256 bytes.
  EXPECT_GE(f.receiver.from_program.size(), 100u);
  EXPECT_LE(f.receiver.from_program.size(), 512u);
}

TEST(SendDialog, ASendThatCannotGoSaysWhy) {
  struct Case {
    uint8_t protocol;
    std::string names;
    std::string notice;
  };
  const Case cases[] = {
      {4, "NOTHERE.*", "File not found"},
      {2, "*.BIN", "Several files need a batch"},
      {0, "*.BIN", "Several files need a batch"},
      {0, "NOTHERE.TXT", "File not found"},
      {2, "", "No file name given"},
  };
  for (const Case& c : cases) {
    SendDialog f;
    f.receiver.silent = true;
    f.Put("A.BIN", "a");
    f.Put("B.BIN", "b");
    f.Protocol() = c.protocol;
    f.Text(c.names);
    f.Enter();
    f.Enter();
    EXPECT_TRUE(terminal::TransmitFileDialog(*f.p));
    EXPECT_EQ(f.watch.notices, std::vector<std::string>{c.notice}) << c.names;
  }
}

TEST(SendDialog, EscAtTheNamesSendsOnlyTheCancel) {
  SendDialog f;
  f.Put("A.BIN", "a");
  f.Text("A.BIN");
  test_support::Type(f.t.m, Key(KeyName::kEscape));
  EXPECT_TRUE(terminal::TransmitFileDialog(*f.p));
  EXPECT_EQ(f.receiver.from_program, std::string(5, char(0x18)) + std::string(5, '\b'));
  EXPECT_TRUE(f.watch.notices.empty());
  EXPECT_FALSE(ui::Window(*f.p, ui::WindowId::ReceiveWindow).shown());
}

}  // namespace
