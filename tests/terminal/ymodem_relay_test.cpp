// lrzsz's sb sending a Ymodem batch to the File Receive dialog through a relay that damages
// 1 % of the bytes each way (half flipped, half lost; a fixed seed per case). Every file of the
// batch ends one of two ways: in the download directory byte for byte, or not there at all
// with a notice on the screen; nothing else is made, and no partial file is kept. The program
// runs on the virtual clock (its waits for a lost byte pass at once); sb on the real one.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "receive_fixture.h"
#include "support/faulty_line.h"
#include "terminal/transfer_parts.h"

namespace {

namespace fs = std::filesystem;
using pc::KeyName;
using receive_test::Key;
using xmodem_test::Pattern;

// The relay of xmodem_fixture.h with damage in both directions, drawn from a seeded generator.
struct DamagingRelay : xmodem_test::ProcessSender {
  std::mt19937_64 random;
  test_support::LineFaults faults = test_support::kOnePercentDamaged;
  struct Counts {
    uint64_t passed = 0, flipped = 0, dropped = 0;
  } to_sender, to_program;

  explicit DamagingRelay(uint64_t seed) : random(seed) {}
  // False when the byte is lost.
  bool Damage(uint8_t& byte, Counts& counts) {
    const uint64_t roll = random() % 1000000;
    if (roll < faults.drop_per_million) {
      ++counts.dropped;
      return false;
    }
    if (roll < uint64_t(faults.drop_per_million) + faults.flip_per_million) {
      ++counts.flipped;
      byte = uint8_t(byte ^ (1u << (random() % 8)));
      return true;
    }
    ++counts.passed;
    return true;
  }
  void Receive(pc::Machine& m, uint8_t byte) override {
    if (Damage(byte, to_sender)) ProcessSender::Receive(m, byte);
  }
  void Poll(pc::Machine& m) override {
    if (fd < 0 || p == nullptr) return;
    const int room = 1024 - int(p->serial.rx_count);
    if (room <= 0) return;
    // A short wait when nothing is there: the program's clock is virtual, and its waits for a
    // lost byte then pass in a fraction of a second of sb's.
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, p->serial.rx_count == 0 ? 2 : 0) <= 0) return;
    uint8_t bytes[1024];
    const ssize_t n = read(fd, bytes, size_t(room));
    for (ssize_t i = 0; i < n; ++i) {
      uint8_t b = bytes[i];
      if (Damage(b, to_program)) pc::PeerSend(m, 0, &b, 1);
    }
  }
};

// Every file under `root` but those under `skip` (the sender's own directory), by its path.
std::set<std::string> FilesUnder(const fs::path& root, const fs::path& skip) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().string().rfind(skip.string(), 0) == 0) continue;
    files.insert(fs::relative(e.path(), root).string());
  }
  return files;
}

TEST(YmodemRelay, SbThroughOnePercentEachWayEndsWholeOrWithANotice) {
  if (!xmodem_test::OnPath("sb")) GTEST_SKIP() << "lrzsz (sb) is not installed";
  using Files = std::vector<std::pair<std::string, size_t>>;
  const Files one_small = {{"SMALL.TXT", 300}};
  const Files three = {{"SMALL.TXT", 300}, {"TWO.BIN", 1000}, {"THREE.DAT", 2000}};
  // Batch/Ymodem (4) with 128-byte and 1K blocks; Batch/Ymodem/G (6), which the dialog offers
  // only on a line that says it is reliable, streaming into the damage.
  struct Case {
    uint8_t protocol;
    bool reliable;
    std::vector<std::string> argv;
    uint64_t seed;
    const Files& files;
  };
  const Case cases[] = {
      {4, false, {"sb"}, 101, one_small},   {4, false, {"sb"}, 102, one_small},
      {4, false, {"sb"}, 103, three},       {4, false, {"sb"}, 104, three},
      {4, false, {"sb", "-k"}, 105, three}, {6, true, {"sb"}, 106, three},
  };
  int whole = 0, with_notice = 0;
  uint64_t damaged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("protocol " + std::to_string(c.protocol) + ", " + c.argv.back() + ", seed " +
                 std::to_string(c.seed));
    const Files& files = c.files;
    test_support::TestPc t;
    auto p = app::NewProgram(t.m);
    DamagingRelay relay(c.seed);
    relay.p = p.get();
    xmodem_test::OpenLine(*p, relay);
    p->call.ReliableLink = c.reliable ? 1 : 0;
    receive_test::PrepareTerminal(*p);
    receive_test::Watch watch;
    receive_test::InstallWatch(t.m, *p, watch);
    const fs::path dir = t.dir, source_dir = dir / "from";
    fs::create_directory(dir / "IN");
    fs::create_directory(source_dir);
    receive_test::SetDownloadDir(*p, "C:\\IN");
    core::ConfigByte(*p, receive_test::cf::kProtocol) = c.protocol;
    const std::set<std::string> before = FilesUnder(dir, source_dir);
    std::vector<std::string> argv = c.argv;
    for (size_t i = 0; i < files.size(); ++i) {
      std::ofstream(source_dir / files[i].first, std::ios::binary)
          << Pattern(files[i].second, uint32_t(c.seed + i));
      argv.push_back(files[i].first);
    }
    // The prompt, an empty name (a batch names its own files), then "Go".
    for (char ch : std::string("rb waiting\r\n")) terminal::TermShowByte(*p, uint8_t(ch));
    test_support::Type(t.m, Key(KeyName::kEnter));
    test_support::Type(t.m, Key(KeyName::kEnter));
    ASSERT_TRUE(relay.Start(source_dir.string(), argv));
    (void)terminal::ReceiveFileDialog(*p);
    // sb, told to stop by a cancel it may not have heard whole, is not waited for long.
    (void)relay.Finish(1000);
    damaged += relay.to_sender.flipped + relay.to_sender.dropped + relay.to_program.flipped +
               relay.to_program.dropped;

    bool all_whole = true;
    std::set<std::string> expected = before;
    for (size_t i = 0; i < files.size(); ++i) {
      const fs::path got = dir / "IN" / files[i].first;
      if (!fs::exists(got)) {
        all_whole = false;
        continue;
      }
      expected.insert(fs::relative(got, dir).string());
      EXPECT_TRUE(xmodem_test::ReadHostFile(got.string()) ==
                  Pattern(files[i].second, uint32_t(c.seed + i)))
          << files[i].first << ": a partial or damaged file was kept";
    }
    EXPECT_EQ(FilesUnder(dir, source_dir), expected) << "nothing else made or left";
    // A missing file is never silent; and a notice gives the engine's reason. A batch whose
    // files all came may still fail at its end (the closing block 0 lost for good): the files
    // stay, and the notice says what failed.
    if (all_whole) {
      ++whole;
    } else {
      ++with_notice;
      EXPECT_FALSE(watch.notices.empty()) << "a file missing and no notice";
    }
    if (!watch.notices.empty()) {
      EXPECT_NE(p->terminal.transfer.failure, terminal::TransferFailure::kNone);
      EXPECT_EQ(watch.notices.back(), terminal::FailureText(p->terminal.transfer.failure));
    }
  }
  EXPECT_GT(damaged, 100u) << "the relay damaged the line";
  RecordProperty("whole", whole);
  RecordProperty("with_notice", with_notice);
  std::printf("Ymodem through the 1 %% relay: %d batches whole, %d ended with a notice\n", whole,
              with_notice);
}

}  // namespace
