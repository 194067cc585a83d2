// The receiver against lrzsz's senders (sx, sx -k, sb, sb -k) as real processes on the far
// side of the line, on the real clock: every file arrives byte for byte.
#include <gtest/gtest.h>

#include <memory>

#include "app/startup.h"
#include "support/loopback.h"
#include "terminal/transfer_parts.h"
#include "xmodem_fixture.h"

namespace {

// lrzsz is a Debian package the test set-up installs; without it these tests cannot run.
#define REQUIRE_LRZSZ()                                           \
  if (!xmodem_test::OnPath("sx") || !xmodem_test::OnPath("sb")) { \
    GTEST_SKIP() << "lrzsz (sx, sb) is not installed";            \
  }

using xmodem_test::LrzszFixture;
using xmodem_test::Pattern;

// What a sender without block 0 leaves: the file padded with 1Ah to a whole 128-byte unit.
std::string Padded(const std::string& bytes) {
  std::string out = bytes;
  out.resize((bytes.size() + 127) / 128 * 128, char(0x1A));
  return out;
}

TEST(LrzszSend, SingleFilesArrivePadded) {
  REQUIRE_LRZSZ();
  struct Case {
    uint8_t protocol;
    std::vector<std::string> argv;
    size_t size_bytes;
  };
  const Case cases[] = {
      {1, {"sx", "F.BIN"}, 3000},          // Xmodem, checksum
      {2, {"sx", "F.BIN"}, 4097},          // Crc/Xmodem
      {3, {"sx", "-k", "F.BIN"}, 300000},  // 1K blocks, block numbers past 255
  };
  for (const Case& c : cases) {
    LrzszFixture f;
    const std::string data = Pattern(c.size_bytes, c.protocol);
    f.Source("F.BIN", data);
    terminal::SetTransferProtocol(*f.p, c.protocol);
    std::snprintf(f.p->terminal.transfer.TransferName.data(), terminal::kTransferNameBytes,
                  "GOT.BIN");
    ASSERT_TRUE(f.sender.Start(f.source_dir, c.argv));
    EXPECT_TRUE(terminal::ReceiveFiles(*f.p)) << int(c.protocol);
    EXPECT_EQ(f.sender.Finish(), 0) << int(c.protocol);
    const std::string got = f.File("GOT.BIN");
    EXPECT_EQ(got.size(), Padded(data).size()) << int(c.protocol);
    EXPECT_TRUE(got == Padded(data)) << int(c.protocol);
  }
}

TEST(LrzszSend, BatchesArriveWithExactSizesAndNames) {
  REQUIRE_LRZSZ();
  struct Case {
    uint8_t protocol;
    bool long_blocks;
  };
  const Case cases[] = {{4, false}, {4, true}, {6, false}, {6, true}};
  const std::vector<std::pair<std::string, size_t>> files = {
      {"ONE.BIN", 33000}, {"TWO.TXT", 1}, {"EMPTY.DAT", 0}, {"FOUR.DAT", 5000}};
  for (const Case& c : cases) {
    LrzszFixture f;
    std::vector<std::string> argv = {"sb"};
    if (c.long_blocks) argv.push_back("-k");
    for (size_t i = 0; i < files.size(); ++i) {
      f.Source(files[i].first, Pattern(files[i].second, uint32_t(i + 10)));
      argv.push_back(files[i].first);
    }
    terminal::SetTransferProtocol(*f.p, c.protocol);
    ASSERT_TRUE(f.sender.Start(f.source_dir, argv));
    EXPECT_TRUE(terminal::ReceiveFiles(*f.p)) << int(c.protocol) << c.long_blocks;
    EXPECT_EQ(f.sender.Finish(), 0) << int(c.protocol) << c.long_blocks;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string want = Pattern(files[i].second, uint32_t(i + 10));
      const std::string got = f.File(files[i].first);
      EXPECT_EQ(got.size(), want.size()) << files[i].first << " " << int(c.protocol);
      EXPECT_TRUE(got == want) << files[i].first << " " << int(c.protocol);
    }
  }
}

TEST(LrzszSend, FileOfMoreThanEightMebibytes) {
  REQUIRE_LRZSZ();
  // 8 MiB is where the count of 128-byte units no longer fits 16 bits.
  LrzszFixture f;
  const std::string data = Pattern(8388608 + 300, 3);
  f.Source("BIG.DAT", data);
  terminal::SetTransferProtocol(*f.p, 6);
  uint32_t units = 0, size_units = 0;  // as last shown while BIG.DAT came in
  f.p->terminal.transfer.progress = [&](const terminal::TransferState& t, terminal::TransferEvent) {
    if (t.ExpectedBlock == 0) return;
    units = t.BlockUnits;
    size_units = t.SizeUnits;
  };
  ASSERT_TRUE(f.sender.Start(f.source_dir, {"sb", "-k", "BIG.DAT"}));
  EXPECT_TRUE(terminal::ReceiveFiles(*f.p));
  EXPECT_EQ(f.sender.Finish(), 0);
  EXPECT_TRUE(f.File("BIG.DAT") == data);
  EXPECT_EQ(size_units, 65539u);
  EXPECT_EQ(units, 65539u);
}

// No relay: sb at the far end of the program's own wire sends as fast as the wire takes its
// bytes, streaming included, and the receive ring never overflows. The streaming cases use the
// tcp: wire: on a pty, sb flushes the line right after its last block, which throws away
// whatever the reader has not yet read of it.
TEST(LrzszSend, OverTheProgramsOwnWireAtFullSpeed) {
  REQUIRE_LRZSZ();
  struct Case {
    const char* wire;
    uint8_t protocol;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"pty", 4, {"sb", "-k", "A.BIN", "B.BIN"}},  // Batch/Ymodem
      {"tcp", 4, {"sb", "-k", "A.BIN", "B.BIN"}},
      {"tcp", 6, {"sb", "-k", "A.BIN", "B.BIN"}},  // Batch/Ymodem/G: the sender never waits
      {"tcp", 6, {"sb", "A.BIN", "B.BIN"}},        // the same with 128-byte blocks
  };
  for (const Case& c : cases) {
    const std::string what =
        std::string(c.wire) + " " + std::to_string(c.protocol) + " " + c.argv[1];
    uint16_t port = 0;
    const int listener = std::string(c.wire) == "tcp" ? loopback::ListenLocal(port) : -1;
    xmodem_test::RealClockPc pc(listener >= 0 ? "tcp:127.0.0.1:" + std::to_string(port) : "pty");
    std::unique_ptr<core::Program> p_owner = app::NewProgram(pc.m);
    core::Program& p = *p_owner;
    xmodem_test::ProcessSender sender;
    const std::string from = pc.dir + "/from";
    std::filesystem::create_directory(from);
    const std::string a = Pattern(400000, 21), b = Pattern(70001, 22);
    std::ofstream(from + "/A.BIN", std::ios::binary) << a;
    std::ofstream(from + "/B.BIN", std::ios::binary) << b;
    terminal::SetTransferProtocol(p, c.protocol);
    // Opening the port raises DTR: the tcp: wire calls the listener.
    const bool carrier = xmodem_test::OpenWireLine(p, [&] {
      const int line = listener >= 0 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)
                                     : open(pc.pty_link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      return line >= 0 && sender.Start(from, c.argv, line);
    });
    if (listener >= 0) close(listener);
    ASSERT_TRUE(carrier) << what;
    EXPECT_TRUE(terminal::ReceiveFiles(p))
        << what << ": " << terminal::FailureText(p.terminal.transfer.failure);
    for (int i = 0; i < 40; ++i) pc::Idle(pc.m);  // the last answer leaves at a wait
    EXPECT_EQ(sender.Finish(), 0) << what;
    EXPECT_EQ(p.serial.rx_dropped_bytes, 0u) << what;
    EXPECT_TRUE(xmodem_test::ReadHostFile(pc.dir + "/A.BIN") == a) << what;
    EXPECT_TRUE(xmodem_test::ReadHostFile(pc.dir + "/B.BIN") == b) << what;
  }
}

}  // namespace
