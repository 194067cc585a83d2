// The senders against lrzsz's receivers (rx, rx -c, rb) as real processes, on the real clock:
// over the program's own pty and tcp: wires every file arrives byte for byte (the Xmodem
// padding aside) with its name and time, and through the faulty relay a send is reported
// complete only when the file arrived whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "app/startup.h"
#include "faulty_relay.h"
#include "support/loopback.h"
#include "terminal/transfer_parts.h"
#include "terminal/xmodem_send.h"
#include "xmodem_fixture.h"

namespace {

#define REQUIRE_LRZSZ_AND_SOCAT()                                                                  \
  if (!xmodem_test::OnPath("rx") || !xmodem_test::OnPath("rb") || !xmodem_test::OnPath("socat")) { \
    GTEST_SKIP() << "lrzsz (rx, rb) or socat is not installed";                                    \
  }

using xmodem_test::Pattern;
using xmodem_test::ReadHostFile;

using Files = std::vector<std::pair<std::string, size_t>>;

// What rx keeps of a file sent without block 0: the file and the 1Ah fill of its last block.
std::string Padded(const std::string& bytes) {
  std::string out = bytes;
  out.resize((bytes.size() + 127) / 128 * 128, char(0x1A));
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// 2001-02-03 04:05:06 on this machine's clock, which is what DOS shows and block 0 carries.
time_t SourceTime() {
  tm local{};
  local.tm_year = 101, local.tm_mon = 1, local.tm_mday = 3, local.tm_hour = 4;
  local.tm_min = 5, local.tm_sec = 6, local.tm_isdst = -1;
  return mktime(&local);
}

struct WireCase {
  const char* wire;  // "pty" (the receiver behind socat, on a socketpair) or "tcp"
  uint8_t protocol;
  std::vector<std::string> receiver;
  std::string names;
  Files files;
};

TEST(SendLrzsz, EverySenderOverTheProgramsOwnWires) {
  REQUIRE_LRZSZ_AND_SOCAT();
  const Files three = {{"ONE.BIN", 40000}, {"TWO.TXT", 129}, {"EMPTY.DAT", 0}};
  const WireCase cases[] = {
      {"pty", 1, {"rx", "GOT.BIN"}, "F.BIN", {{"F.BIN", 3000}}},         // Xmodem, sums
      {"tcp", 1, {"rx", "GOT.BIN"}, "F.BIN", {{"F.BIN", 3000}}},         //
      {"pty", 2, {"rx", "-c", "GOT.BIN"}, "F.BIN", {{"F.BIN", 4097}}},   // Crc/Xmodem
      {"tcp", 2, {"rx", "-c", "GOT.BIN"}, "F.BIN", {{"F.BIN", 4097}}},   //
      {"pty", 3, {"rx", "-c", "GOT.BIN"}, "F.BIN", {{"F.BIN", 70001}}},  // Xmodem-1K
      {"tcp", 3, {"rx", "-c", "GOT.BIN"}, "F.BIN", {{"F.BIN", 70001}}},  //
      {"pty", 4, {"rb"}, "F.BIN", {{"F.BIN", 33333}}},                   // Ymodem, one file
      {"pty", 4, {"rb"}, "OUT\\*.*", three},                             // a batch of three
      {"tcp", 4, {"rb"}, "out\\one.bin out\\two.txt,OUT\\E*.DAT", three},
      {"tcp", 6, {"rb"}, "OUT\\*.*", three},  // Batch/Ymodem/G: rb asks with C, so no streaming
  };
  for (const WireCase& c : cases) {
    const std::string what = std::string(c.wire) + " " + std::to_string(c.protocol) + " " +
                             c.receiver[0] + " " + c.names;
    const bool batch = c.protocol == 4 || c.protocol == 6;
    uint16_t port = 0;
    const bool tcp = std::string(c.wire) == "tcp";
    const int listener = tcp ? loopback::ListenLocal(port) : -1;
    xmodem_test::RealClockPc pc(tcp ? "tcp:127.0.0.1:" + std::to_string(port) : "pty");
    auto p = app::NewProgram(pc.m);
    const std::string to = pc.dir + "/to";
    std::filesystem::create_directories(to);
    std::filesystem::create_directories(pc.dir + "/OUT");
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string path = pc.dir + (c.files.size() > 1 ? "/OUT/" : "/") + c.files[i].first;
      std::ofstream(path, std::ios::binary) << Pattern(c.files[i].second, uint32_t(i + 30));
      const timeval when[2] = {{SourceTime(), 0}, {SourceTime(), 0}};
      ASSERT_EQ(utimes(path.c_str(), when), 0);
    }
    xmodem_test::ProcessSender receiver;  // here the far end receives
    const bool carrier = xmodem_test::OpenWireLine(*p, [&] {
      if (tcp) {
        const int line = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return line >= 0 && receiver.Start(to, c.receiver, line);
      }
      // On the pty itself lrzsz's closing flush could throw its last answer away.
      std::string command;
      for (const std::string& word : c.receiver) command += word + " ";
      return receiver.Start(to, {"socat", pc.pty_link + ",raw,echo=0", "SYSTEM:" + command});
    });
    if (listener >= 0) close(listener);
    ASSERT_TRUE(carrier) << what;
    EXPECT_TRUE(terminal::SendFiles(*p, c.protocol, c.names.c_str()))
        << what << ": " << terminal::FailureText(p->terminal.transfer.failure);
    // Every answer has come, so nothing of ours is left to go.
    EXPECT_EQ(receiver.Finish(), 0) << what;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string want = Pattern(c.files[i].second, uint32_t(i + 30));
      const std::string name = batch ? Lower(c.files[i].first) : "GOT.BIN";
      const std::string got = ReadHostFile(to + "/" + name);
      EXPECT_EQ(got.size(), batch ? want.size() : Padded(want).size()) << what << " " << name;
      EXPECT_TRUE(got == (batch ? want : Padded(want))) << what << " " << name;
      if (!batch) continue;
      // rb sets the time block 0 gave: the clock DOS shows, read as UTC.
      struct stat st {};
      ASSERT_EQ(stat((to + "/" + name).c_str(), &st), 0) << name;
      tm local{};
      const time_t source = SourceTime();
      localtime_r(&source, &local);
      EXPECT_EQ(st.st_mtime, timegm(&local)) << what << " " << name;
    }
  }
}

// Bits flipped and bytes dropped both ways: every send either ends with the file whole at the
// receiver, or fails with its reason. A send reported complete with anything else is the fault.
TEST(SendLrzsz, AFaultyWireEndsWholeOrWithAReason) {
  REQUIRE_LRZSZ_AND_SOCAT();
  struct Case {
    uint8_t protocol;
    std::vector<std::string> receiver;
    size_t size_bytes;
  };
  const Case cases[] = {
      {1, {"rx", "GOT.BIN"}, 12000},
      {2, {"rx", "-c", "GOT.BIN"}, 12000},
      {3, {"rx", "-c", "GOT.BIN"}, 20000},
      {4, {"rb"}, 12000},
      {4, {"rb"}, 30000},
  };
  int damaged = 0, errors_seen = 0, complete = 0;
  uint32_t seed = 4242;
  for (const Case& c : cases) {
    xmodem_test::RealClockPc pc;
    auto p = app::NewProgram(pc.m);
    xmodem_test::FaultyRelay relay;
    relay.p = p.get();
    relay.state = seed += 977;
    xmodem_test::OpenLine(*p, relay);
    const std::string to = pc.dir + "/to";
    std::filesystem::create_directories(to);
    const std::string data = Pattern(c.size_bytes, c.protocol);
    std::ofstream(pc.dir + "/F.BIN", std::ios::binary) << data;
    uint16_t errors = 0;
    p->terminal.transfer.progress = [&errors](const terminal::TransferState& t,
                                              terminal::TransferEvent) {
      errors = std::max(errors, t.ErrorCount);
    };
    ASSERT_TRUE(relay.Start(to, c.receiver));
    const bool ok = terminal::SendFiles(*p, c.protocol, "F.BIN");
    for (int i = 0; i < 20; ++i) pc::Idle(pc.m);
    (void)relay.Finish(30000);
    const bool batch = c.protocol == 4;
    const std::string got = ReadHostFile(to + "/" + (batch ? "f.bin" : "GOT.BIN"));
    if (ok) {
      ++complete;
      EXPECT_TRUE(got == (batch ? data : Padded(data)))
          << int(c.protocol) << ": reported complete, " << got.size() << " bytes arrived";
    } else {
      EXPECT_NE(p->terminal.transfer.failure, terminal::TransferFailure::kNone);
    }
    damaged += relay.flips + relay.drops;
    errors_seen += errors;
  }
  EXPECT_GT(damaged, 10) << "the relay damaged the line";
  EXPECT_GT(errors_seen, 0) << "and the sender saw it";
  // The senders repeat what was damaged: a damaged wire slows them, it seldom stops them.
  EXPECT_GE(complete, 4);
}

}  // namespace
