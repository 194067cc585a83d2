// Zmodem against lrzsz on the real clock: sz's batches taken by the terminal's auto-download
// (plain, escaping every control character, windowed), the rules for names and existing files
// (free name, -y replaces, -r resumes), the program's sender into rz, and both directions
// over a relay that flips bits and drops bytes.
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "app/startup.h"
#include "faulty_relay.h"
#include "receive_fixture.h"
#include "terminal/zmodem.h"

namespace {

#define REQUIRE_ZMODEM_PEERS()                                    \
  if (!xmodem_test::OnPath("sz") || !xmodem_test::OnPath("rz")) { \
    GTEST_SKIP() << "lrzsz (sz, rz) is not installed";            \
  }

using xmodem_test::Pattern;
using xmodem_test::ReadHostFile;

constexpr time_t kSourceTime = 1700000000;  // an even second: DOS keeps two-second steps

time_t ModifiedTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

void SetModifiedTime(const std::string& path, time_t when) {
  utimbuf times{when, when};
  (void)utime(path.c_str(), &times);
}

using xmodem_test::FaultyRelay;

// The program in terminal mode with the line to a peer process, the download directory IN,
// and a watcher that records notices and answers them.
struct ZmodemPeers {
  xmodem_test::RealClockPc pc;
  std::unique_ptr<core::Program> p = app::NewProgram(pc.m);
  FaultyRelay relay;
  receive_test::Watch watch;
  std::string source_dir;
  std::vector<std::string> log_lines;

  ZmodemPeers() {
    relay.flip_one_in = relay.drop_one_in = 0;  // a clean line unless a test asks for damage
    relay.p = p.get();
    xmodem_test::OpenLine(*p, relay);
    receive_test::PrepareTerminal(*p);
    receive_test::InstallWatch(pc.m, *p, watch);
    std::filesystem::create_directory(pc.dir + "/IN");
    receive_test::SetDownloadDir(*p, "C:\\IN");
    source_dir = pc.dir + "/from";
    std::filesystem::create_directory(source_dir);
  }
  void Source(const std::string& name, const std::string& bytes) {
    const std::string path = source_dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    SetModifiedTime(path, kSourceTime);
  }
  std::string In(const std::string& name) const { return pc.dir + "/IN/" + name; }

  // The terminal pass as the main loop runs it, until the auto-download has run (true) or
  // `seconds` have gone by without one.
  bool TerminalUntilDownload(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      uint8_t byte = 0;
      if (!serial::GetByte(*p, byte)) {
        pc::Idle(p->pc);
        continue;
      }
      terminal::TermShowByte(*p, byte);
      if (terminal::SpotZmodemStart(*p, byte)) {
        terminal::ZmodemAutoDownload(*p);
        return true;
      }
    }
    return false;
  }
};

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ZmodemLrzsz, SzBatchArrivesByAutoDownload) {
  REQUIRE_ZMODEM_PEERS();
  const std::vector<std::pair<std::string, size_t>> files = {
      {"ONE.BIN", 70000}, {"TWO.TXT", 1}, {"EMPTY.DAT", 0}, {"FOUR.BIN", 5000}};
  const std::vector<std::vector<std::string>> options = {{}, {"-e"}, {"-w", "4096"}, {"-8"}};
  for (const auto& option : options) {
    ZmodemPeers f;
    std::vector<std::string> argv = {"sz", "-q"};
    argv.insert(argv.end(), option.begin(), option.end());
    for (size_t i = 0; i < files.size(); ++i) {
      // Every byte value, control characters and ZDLE included.
      f.Source(files[i].first, Pattern(files[i].second, uint32_t(i + 70)));
      argv.push_back(files[i].first);
    }
    const std::string what = option.empty() ? "plain" : option[0];
    f.p->call_log.LogOpenCalls = 1;  // a call is logged: each file gets its line
    ASSERT_TRUE(f.relay.Start(f.source_dir, argv));
    ASSERT_TRUE(f.TerminalUntilDownload(20)) << what;
    EXPECT_EQ(f.relay.Finish(), 0) << what;
    EXPECT_TRUE(f.watch.notices.empty()) << what << ": " << f.watch.notices.front();
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string got = ReadHostFile(f.In(files[i].first));
      EXPECT_EQ(got.size(), files[i].second) << what << " " << files[i].first;
      EXPECT_TRUE(got == Pattern(files[i].second, uint32_t(i + 70))) << what << files[i].first;
      EXPECT_EQ(ModifiedTime(f.In(files[i].first)), kSourceTime) << what << files[i].first;
    }
    EXPECT_EQ(receive_test::Trim(f.watch.progress_rows.at(9).substr(25, 13)), "FOUR.BIN") << what;
    const std::string log = ReadHostFile(f.pc.dir + "/KVW.LOG");
    size_t received_lines = 0;
    for (size_t at = 0; (at = log.find("\"R\",", at)) != std::string::npos; ++at) ++received_lines;
    EXPECT_EQ(received_lines, files.size()) << what << "\n" << log;
    for (const auto& file : files) {
      EXPECT_NE(log.find("\"" + file.first), std::string::npos) << what << "\n" << log;
    }
    char current[67] = {};
    (void)ui::CurrentDirectory(*f.p, 0, current);
    EXPECT_STREQ(current, f.p->start.StartDir.data()) << what;
  }
}

// Existing files: without -y the new one goes beside them under a free name; -y replaces;
// -r resumes a partial file from its end. Names that DOS cannot take are made into 8.3 names.
TEST(ZmodemLrzsz, ExistingFilesAndNames) {
  REQUIRE_ZMODEM_PEERS();
  const std::string data = Pattern(30000, 5);
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string sent_name;
    std::string existing;  // the IN file of the same name before the transfer; none if empty
    std::vector<std::string> listing;  // IN afterwards
    std::string received_as;
  };
  const Case cases[] = {
      {"free name beside", {}, "DATA.BIN", "old", {"DATA.BIN", "DATA~1.BIN"}, "DATA~1.BIN"},
      {"-y replaces", {"-y"}, "DATA.BIN", "old", {"DATA.BIN"}, "DATA.BIN"},
      {"-r resumes", {"-r"}, "DATA.BIN", data.substr(0, 12345), {"DATA.BIN"}, "DATA.BIN"},
      {"long name", {}, "A long file name.text", "", {"ALONGF~1.TEX"}, "ALONGF~1.TEX"},
      {"device name", {}, "con.txt", "", {"_CON.TXT"}, "_CON.TXT"},
  };
  for (const Case& c : cases) {
    ZmodemPeers f;
    f.Source(c.sent_name, data);
    if (!c.existing.empty()) std::ofstream(f.In(c.sent_name), std::ios::binary) << c.existing;
    std::vector<std::string> argv = {"sz", "-q"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(c.sent_name);
    ASSERT_TRUE(f.relay.Start(f.source_dir, argv));
    ASSERT_TRUE(f.TerminalUntilDownload(20)) << c.what;
    EXPECT_EQ(f.relay.Finish(), 0) << c.what;
    EXPECT_TRUE(f.watch.notices.empty()) << c.what << ": " << f.watch.notices.front();
    EXPECT_EQ(Listing(f.pc.dir + "/IN"), c.listing) << c.what;
    EXPECT_TRUE(ReadHostFile(f.In(c.received_as)) == data) << c.what;
    if (c.listing.size() == 2) {
      EXPECT_EQ(ReadHostFile(f.In(c.sent_name)), c.existing) << c.what;
    }
  }
}

// Zmodem chosen in the File Receive dialog: kept apart from the seven protocols of KVW.CNF.
TEST(ZmodemLrzsz, ChosenInTheReceiveDialog) {
  REQUIRE_ZMODEM_PEERS();
  using pc::KeyName;
  using receive_test::Char;
  using receive_test::Key;
  ZmodemPeers f;
  f.Source("ONE.BIN", Pattern(3000, 3));
  f.Source("TWO.BIN", Pattern(5, 4));
  // No name on the screen: the prompt, an empty name, then Protocol, Batch, Zmodem, and Go.
  for (const pc::TypedKey& k : {Key(KeyName::kEnter), Char('P'), Char('B'), Key(KeyName::kRight),
                                Key(KeyName::kEnter), Key(KeyName::kEnter)}) {
    test_support::Type(f.pc.m, k);
  }
  ASSERT_TRUE(f.relay.Start(f.source_dir, {"sz", "-q", "ONE.BIN", "TWO.BIN"}));
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_EQ(f.relay.Finish(), 0);
  EXPECT_TRUE(f.watch.notices.empty()) << f.watch.notices.front();
  EXPECT_TRUE(ReadHostFile(f.In("ONE.BIN")) == Pattern(3000, 3));
  EXPECT_TRUE(ReadHostFile(f.In("TWO.BIN")) == Pattern(5, 4));
  EXPECT_EQ(receive_test::Trim(f.watch.receive_rows.at(11).substr(29, 30)), "Zmodem");
  EXPECT_EQ(core::ConfigByte(*f.p, core::config_field::kZmodemChosen), 0xFF);
  EXPECT_EQ(core::ConfigByte(*f.p, core::config_field::kProtocol), 2) << "still one of seven";
}

TEST(ZmodemLrzsz, RzReceivesABatchFromTheProgram) {
  REQUIRE_ZMODEM_PEERS();
  const std::vector<std::pair<std::string, size_t>> files = {
      {"ONE.BIN", 50000}, {"EMPTY.DAT", 0}, {"THREE.TXT", 1025}};
  for (const bool escape_all : {false, true}) {
    ZmodemPeers f;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string path = f.pc.dir + "/" + files[i].first;
      std::ofstream(path, std::ios::binary) << Pattern(files[i].second, uint32_t(i + 90));
      SetModifiedTime(path, kSourceTime);
    }
    std::vector<std::string> argv = {"rz", "-q"};
    if (escape_all) argv.push_back("-e");
    ASSERT_TRUE(f.relay.Start(f.source_dir, argv));
    EXPECT_TRUE(terminal::ZmodemSend(*f.p, "*.BIN EMPTY.DAT,THREE.TXT")) << escape_all;
    EXPECT_EQ(f.relay.Finish(), 0) << escape_all;
    for (size_t i = 0; i < files.size(); ++i) {
      std::string lower = files[i].first;
      for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      const std::string path = f.source_dir + "/" + lower;
      const std::string got = ReadHostFile(path);
      EXPECT_EQ(got.size(), files[i].second) << lower;
      EXPECT_TRUE(got == Pattern(files[i].second, uint32_t(i + 90))) << lower;
      EXPECT_EQ(ModifiedTime(path), kSourceTime) << lower;
    }
  }
}

// Damage both ways: every file is whole, or the transfer fails and says so; a file is never
// left looking complete when it is not.
TEST(ZmodemLrzsz, BothWaysThroughAFaultyRelay) {
  REQUIRE_ZMODEM_PEERS();
  const std::string data = Pattern(60000, 11);
  int damaged = 0, errors = 0, whole = 0;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    {
      ZmodemPeers f;
      f.relay.state = seed * 7919u;
      f.relay.flip_one_in = 3000;
      f.relay.drop_one_in = 9000;
      f.Source("DATA.BIN", data);
      uint16_t most_errors = 0;
      ASSERT_TRUE(f.relay.Start(f.source_dir, {"sz", "-q", "DATA.BIN"}));
      f.watch.also = [&f, &most_errors](pc::Machine&) {
        most_errors = std::max(most_errors, f.p->terminal.transfer.ErrorCount);
      };
      ASSERT_TRUE(f.TerminalUntilDownload(30)) << seed;
      (void)f.relay.Finish(30000);
      const std::string got = ReadHostFile(f.In("DATA.BIN"));
      if (f.watch.notices.empty()) {
        EXPECT_TRUE(got == data) << "receive " << seed;
        ++whole;
      } else {
        // What was kept is what came in order, nothing else.
        EXPECT_TRUE(data.compare(0, got.size(), got) == 0) << "receive " << seed;
      }
      damaged += f.relay.flips + f.relay.drops;
      errors += most_errors;
    }
    {
      ZmodemPeers f;
      f.relay.state = seed * 104729u;
      f.relay.flip_one_in = 3000;
      f.relay.drop_one_in = 9000;
      std::ofstream(f.pc.dir + "/DATA.BIN", std::ios::binary) << data;
      ASSERT_TRUE(f.relay.Start(f.source_dir, {"rz", "-q"}));
      const bool ok = terminal::ZmodemSend(*f.p, "DATA.BIN");
      const int status = f.relay.Finish(30000);
      if (ok && status == 0) {
        EXPECT_TRUE(ReadHostFile(f.source_dir + "/data.bin") == data) << "send " << seed;
        ++whole;
      } else {
        EXPECT_NE(f.p->terminal.transfer.failure, terminal::TransferFailure::kNone) << seed;
      }
      damaged += f.relay.flips + f.relay.drops;
      errors += f.p->terminal.transfer.ErrorCount;
    }
  }
  EXPECT_GT(damaged, 20) << "the relay damaged the line";
  EXPECT_GT(errors, 3) << "and the engines saw it";
  EXPECT_GE(whole, 4) << "most transfers got through";
}

}  // namespace
