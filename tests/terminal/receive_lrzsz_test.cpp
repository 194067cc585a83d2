// The File Receive dialog against lrzsz's senders on the real clock: a Ymodem batch end to
// end, a sender that does not stream when asked for 'G', and files that still arrive whole
// over a wire that flips bits and drops bytes.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "faulty_relay.h"
#include "receive_fixture.h"
#include "ui/text_helpers.h"

namespace {

#define REQUIRE_LRZSZ()                                           \
  if (!xmodem_test::OnPath("sx") || !xmodem_test::OnPath("sb")) { \
    GTEST_SKIP() << "lrzsz (sx, sb) is not installed";            \
  }

using pc::KeyName;
using receive_test::Key;
using xmodem_test::LrzszFixture;
using xmodem_test::Pattern;

struct LrzszDialog : LrzszFixture {
  receive_test::Watch watch;
  LrzszDialog() {
    receive_test::PrepareTerminal(*p);
    receive_test::InstallWatch(pc.m, *p, watch);
    std::filesystem::create_directory(pc.dir + "/IN");
    receive_test::SetDownloadDir(*p, "C:\\IN");
  }
};

TEST(ReceiveDialogLrzsz, YmodemBatchEndToEnd) {
  REQUIRE_LRZSZ();
  struct Case {
    bool reliable;
    uint8_t protocol;
    std::vector<std::string> argv;
  };
  const Case cases[] = {{false, 4, {"sb"}}, {false, 4, {"sb", "-k"}}, {true, 6, {"sb", "-k"}}};
  const std::vector<std::pair<std::string, size_t>> files = {
      {"ONE.BIN", 40000}, {"TWO.TXT", 129}, {"THREE.DAT", 0}};
  for (const Case& c : cases) {
    LrzszDialog f;
    f.p->call.ReliableLink = c.reliable ? 1 : 0;
    core::ConfigByte(*f.p, receive_test::cf::kProtocol) = c.protocol;
    std::vector<std::string> argv = c.argv;
    for (size_t i = 0; i < files.size(); ++i) {
      f.Source(files[i].first, Pattern(files[i].second, uint32_t(i + 50)));
      argv.push_back(files[i].first);
    }
    // The sender's announcement leaves no name of the NAME.EXT form: the prompt, an empty
    // name (a batch names its own files), then "Go".
    for (char ch : std::string("rb waiting\r\n")) terminal::TermShowByte(*f.p, uint8_t(ch));
    test_support::Type(f.pc.m, Key(KeyName::kEnter));
    test_support::Type(f.pc.m, Key(KeyName::kEnter));
    ASSERT_TRUE(f.sender.Start(f.source_dir, argv));
    EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
    EXPECT_EQ(f.sender.Finish(), 0) << int(c.protocol);
    EXPECT_TRUE(f.watch.notices.empty()) << f.watch.notices.front();
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string got = f.File("IN/" + files[i].first);
      EXPECT_EQ(got.size(), files[i].second) << files[i].first << " " << int(c.protocol);
      EXPECT_TRUE(got == Pattern(files[i].second, uint32_t(i + 50))) << files[i].first;
    }
    // The progress window showed the last file and its size.
    EXPECT_EQ(receive_test::Trim(f.watch.progress_rows.at(9).substr(25, 13)), "THREE.DAT");
    char current[67] = {};
    (void)ui::CurrentDirectory(*f.p, 0, current);
    EXPECT_STREQ(current, f.p->start.StartDir.data());
  }
}

// lrzsz's sx takes 'G' as a start character but still waits for an ACK after every block: it
// sends block 1 again a minute later (so this test takes a minute). The receiver must end there,
// not take the next bytes for a file (it once found an EOT among the data of the repeated block and
// reported success for a file of one block).
TEST(ReceiveDialogLrzsz, SxDoesNotStreamOnG) {
  REQUIRE_LRZSZ();
  LrzszFixture f;
  const std::string data = Pattern(5000, 1);
  f.Source("F.BIN", data);
  terminal::SetTransferProtocol(*f.p, 5);
  std::snprintf(f.p->terminal.transfer.TransferName.data(), terminal::kTransferNameBytes,
                "GOT.BIN");
  ASSERT_TRUE(f.sender.Start(f.source_dir, {"sx", "F.BIN"}));
  EXPECT_FALSE(terminal::ReceiveFiles(*f.p));
  EXPECT_EQ(f.p->terminal.transfer.failure, terminal::TransferFailure::kNotStreamed);
  EXPECT_NE(f.sender.Finish(3000), 0) << "the sender was cancelled";
  EXPECT_FALSE(std::filesystem::exists(f.pc.dir + "/GOT.BIN"));
}

using xmodem_test::FaultyRelay;

TEST(ReceiveDialogLrzsz, NonStreamingProtocolsSurviveAFaultyWire) {
  REQUIRE_LRZSZ();
  struct Case {
    uint8_t protocol;
    std::vector<std::string> argv;
    size_t size_bytes;
    bool padded;  // no block 0: the file keeps the fill of its last block
  };
  const Case cases[] = {
      {1, {"sx", "F.BIN"}, 9000, true},         {2, {"sx", "F.BIN"}, 9000, true},
      {3, {"sx", "-k", "F.BIN"}, 12000, true},  {4, {"sb", "F.BIN"}, 9000, false},
      {4, {"sb", "-k", "F.BIN"}, 12000, false},
  };
  int damaged = 0, errors_seen = 0;
  for (const Case& c : cases) {
    xmodem_test::RealClockPc pc;
    auto p = app::NewProgram(pc.m);
    FaultyRelay relay;
    relay.p = p.get();
    relay.state = 777u + c.protocol * 31u + uint32_t(c.argv.size());
    xmodem_test::OpenLine(*p, relay);
    const std::string source_dir = pc.dir + "/from";
    std::filesystem::create_directory(source_dir);
    const std::string data = Pattern(c.size_bytes, c.protocol);
    std::ofstream(source_dir + "/F.BIN", std::ios::binary) << data;
    terminal::SetTransferProtocol(*p, c.protocol);
    std::snprintf(p->terminal.transfer.TransferName.data(), terminal::kTransferNameBytes, "F.BIN");
    uint16_t errors = 0;
    p->terminal.transfer.progress = [&errors](const terminal::TransferState& t,
                                              terminal::TransferEvent) {
      errors = std::max(errors, t.ErrorCount);
    };
    ASSERT_TRUE(relay.Start(source_dir, c.argv));
    EXPECT_TRUE(terminal::ReceiveFiles(*p)) << int(c.protocol) << " " << c.argv.size();
    (void)relay.Finish(30000);
    std::string want = data;
    if (c.padded) want.resize((data.size() + 127) / 128 * 128, char(0x1A));
    const std::string got = xmodem_test::ReadHostFile(pc.dir + "/F.BIN");
    EXPECT_EQ(got.size(), want.size()) << int(c.protocol);
    EXPECT_TRUE(got == want) << int(c.protocol);
    damaged += relay.flips + relay.drops;
    errors_seen += errors;
  }
  EXPECT_GT(damaged, 10) << "the relay damaged the line";
  EXPECT_GT(errors_seen, 3) << "and the receiver saw it";
}

}  // namespace
