// The ASCII receive of the File Receive dialog: bytes until Ctrl-Z or Esc, 2,048 at a time
// into the file; carrier loss and a file that cannot be created are reported.
#include <gtest/gtest.h>

#include "receive_fixture.h"

namespace {

using pc::KeyName;
using receive_test::DialogFixture;
using receive_test::Key;

// Text without Ctrl-Z in it.
std::string Text(size_t size_bytes, uint32_t seed) {
  // Ctrl-Z would end the receive early, so it becomes "z"; the length stays the same.
  std::string s = xmodem_test::Pattern(size_bytes, seed);
  for (char& c : s) {
    if (c == 0x1A) c = 'z';
  }
  return s;
}

// Sends `bytes` in pieces of 300 while the ASCII window is up, then runs `after`.
void SendWhileReceiving(DialogFixture& f, const std::string& bytes,
                        std::function<void(pc::Machine&)> after) {
  // The hook keeps its own copy of the bytes and its place in them, but refers to the fixture,
  // which must outlive it.
  f.watch.also = [&f, bytes, after, sent = size_t(0)](pc::Machine& m) mutable {
    if (!ui::Window(*f.p, ui::WindowId::ReceiveAsciiWindow).shown()) return;
    if (sent < bytes.size()) {
      const size_t n = std::min<size_t>(300, bytes.size() - sent);
      pc::PeerSend(m, 0, reinterpret_cast<const uint8_t*>(bytes.data() + sent), n);
      sent += n;
    } else if (after && m.serial.ports[0].received.empty() && f.p->serial.rx_count == 0) {
      // Runs when both the port and the program's receive buffer are empty, so Esc or a lost
      // carrier cannot overtake text still on its way. Clearing it on the next line makes it run
      // once.
      after(m);
      after = nullptr;
    }
  };
}

// Protocol 0 is the ASCII receive. The dialog takes the file name from the text on the screen, and
// Enter is queued before it opens.
void StartAscii(DialogFixture& f) {
  f.Protocol() = 0;
  f.Show("here comes TEXT.TXT");
  f.Keys({Key(KeyName::kEnter)});
}

TEST(AsciiReceive, EndsAtCtrlZAndKeepsEveryByteBeforeIt) {
  DialogFixture f;
  const std::string data = Text(5000, 31);
  // The bytes after Ctrl-Z must not reach the file. The 5000 before it fill two writes of 2,048
  // and leave 904 for the end.
  SendWhileReceiving(f, data + "\x1A" + "not stored", nullptr);
  StartAscii(f);
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_TRUE(f.watch.ascii_window_seen);
  EXPECT_TRUE(f.watch.notices.empty());
  EXPECT_EQ(f.File("TEXT.TXT").size(), data.size());
  EXPECT_TRUE(f.File("TEXT.TXT") == data);
  EXPECT_FALSE(ui::Window(*f.p, ui::WindowId::ReceiveAsciiWindow).shown());
}

TEST(AsciiReceive, EscEndsIt) {
  DialogFixture f;
  // More than one block of 2,048: the last 452 bytes are still held when Esc comes and must be
  // written.
  const std::string data = Text(2500, 32);
  SendWhileReceiving(f, data, [](pc::Machine& m) { test_support::Type(m, Key(KeyName::kEscape)); });
  StartAscii(f);
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_TRUE(f.File("TEXT.TXT") == data);
  EXPECT_TRUE(f.watch.notices.empty());
}

TEST(AsciiReceive, LostCarrierEndsItAndSaysSo) {
  DialogFixture f;
  // Less than 2,048 bytes, so the whole text is still unwritten when the carrier drops.
  const std::string data = Text(700, 33);
  SendWhileReceiving(f, data,
                     [](pc::Machine& m) { pc::PeerSetStatus(m, 0, false, true, true, false); });
  StartAscii(f);
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_TRUE(f.File("TEXT.TXT") == data) << "what came before stays";
  EXPECT_EQ(f.watch.notices, std::vector<std::string>{"Carrier lost"});
}

TEST(AsciiReceive, AFileThatCannotBeCreatedIsWrittenNowhere) {
  DialogFixture f;
  // A directory under the same name makes the creation fail.
  std::filesystem::create_directory(f.Path("TEXT.TXT"));
  SendWhileReceiving(f, Text(300, 34) + "\x1A", nullptr);
  StartAscii(f);
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_EQ(f.watch.notices, std::vector<std::string>{"Cannot create the file"});
  // The sender waits for this window, so nothing is sent at all.
  EXPECT_FALSE(f.watch.ascii_window_seen);
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(f.t.dir)) {
    entries.push_back(e.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"TEXT.TXT"});
  EXPECT_TRUE(std::filesystem::is_directory(f.Path("TEXT.TXT")));
}

}  // namespace
