// Calls that fail, from the first key to the off-line desktop: each ends with a notice that
// says why, and only a call that the host let in goes into KVW.LOG. The whole program on the
// virtual clock, against the demo host or a far end that turns the caller away.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host/demo_peer.h"
#include "pc/machine.h"
#include "serial/call_notice.h"
#include "support/password_hash.h"
#include "support/test_machine.h"
#include "support/whole_program.h"

namespace {

using test_support::ScreenRow;

constexpr int kNoticeRow = 10;    // CallNoticeWindow's inner row
constexpr int kPasswordRow = 13;  // PasswordWindow's empty row under the prompt

uint64_t NowMs(const pc::Machine& m) {
  return pc::NowClocks(m.clock) * 1000 / pc::kPitHz;
}

std::string ReadLog(const test_support::TestPc& t) {
  std::ifstream in(t.dir + "/KVW.LOG", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A far end that answers DTR as a host turning callers away does: its lines come up `up_ms`
// after DTR (never when negative), it says `says`, and its lines go `gone_after_ms` later.
class TurnAway : public pc::Peer {
 public:
  TurnAway(long up_ms, uint64_t gone_after_ms, std::string says)
      : up_ms_(up_ms), gone_after_ms_(gone_after_ms), says_(std::move(says)) {}
  void Receive(pc::Machine&, uint8_t) override {}
  void ControlLines(pc::Machine& m, bool dtr, bool) override {
    if (dtr && !dtr_) dtr_at_ms_ = NowMs(m);
    dtr_ = dtr;
  }
  void Poll(pc::Machine& m) override {
    if (!dtr_ || up_ms_ < 0 || gone_) return;
    const uint64_t now_ms = NowMs(m);
    if (!up_ && now_ms >= dtr_at_ms_ + uint64_t(up_ms_)) {
      up_ = true;
      pc::PeerSetStatus(m, 0, true, true, true, false);
      pc::PeerSend(m, 0, reinterpret_cast<const uint8_t*>(says_.data()), says_.size());
    }
    if (up_ && now_ms >= dtr_at_ms_ + uint64_t(up_ms_) + gone_after_ms_) {
      gone_ = true;
      pc::PeerSetStatus(m, 0, false, false, false, false);
    }
  }

 private:
  long up_ms_;
  uint64_t gone_after_ms_;
  std::string says_;
  uint64_t dtr_at_ms_ = 0;
  bool dtr_ = false, up_ = false, gone_ = false;
};

// The whole program calling "KVW Demo Host" (the directory's second entry, a remote-control
// entry on the cable of COM1); the first notice it shows is kept and put away with a key, and
// then the program exits.
struct FailedCall : test_support::WholeProgram {
  std::string notice;  // "" while none has been shown
  bool password_asked = false;

  explicit FailedCall(pc::Peer& far) {
    Attach(far);
    CallRow(1);
    When([this] { return Shown(ui::WindowId::CallNoticeWindow); },
         [this] {
           notice = Trimmed(ScreenRow(t.m, kNoticeRow).substr(23, 33));
           Press(pc::KeyName::kEscape);
         });
    each_idle = [this] { password_asked = password_asked || Shown(ui::WindowId::PasswordWindow); };
    ExitWhen([this] { return !notice.empty(); });
  }
};

demohost::HostSettings HostWithPassword(const std::string& password) {
  demohost::HostSettings s;
  s.password_hash = password.empty() ? "" : test_support::PasswordHash(password);
  s.config_path = "kvw-host.conf";
  return s;
}

TEST(FailedCall, AFarEndThatDoesNotTakeTheCallIsNamedAndNotLogged) {
  // What kvw-host says to a second caller before it drops the line.
  const std::string busy =
      "\r\nBUSY\r\nThe demo host is busy with another caller; try again later.\r\n";
  struct Row {
    const char* what;
    long up_ms;
    uint64_t gone_after_ms;
    std::string says;
    const char* notice;
  };
  const Row rows[] = {
      {"nothing at the far end", -1, 0, "", "No Answer From the Host"},
      // Gone before the remote's first look for carrier: only its words are left in the ring.
      {"a busy line, gone at once", 50, 100, busy, "Host is Busy"},
      {"a busy line without its line end", 50, 100, "BUSY", "Host is Busy"},
      // Seen, then gone while the connection settles; its words were emptied with the ring.
      {"a busy line, gone while the call settles", 50, 2000, busy, "Host is Busy"},
      {"carrier, then gone without a word", 50, 2000, "", "Host is Busy"},
      {"too many calls from here", 50, 100,
       "\r\nToo many calls from your address: try again in a minute.\r\n", "Host Refused the Call"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TurnAway far(r.up_ms, r.gone_after_ms, r.says);
    FailedCall w(far);
    EXPECT_EQ(w.Run(), 0);
    EXPECT_EQ(w.notice, r.notice);
    EXPECT_FALSE(w.password_asked) << "no password is asked of a host that is not there";
    EXPECT_EQ(ReadLog(w.t), "") << "a call that never connected is not logged";
    ASSERT_EQ(w.at_exit.size(), 25u);
    EXPECT_EQ(w.at_exit[0].substr(32, 8), "Off Line");
  }
}

TEST(FailedCall, TheDemoHostsRefusalsAreNamedAndNotLogged) {
  struct Row {
    const char* what;
    std::string password;  // the host's; empty: no password_hash
    const char* typed[3];  // each typed when the host asks (again)
    const char* notice;
    int retries_shown;  // how often "Try Again" was shown under the prompt
  };
  const Row rows[] = {
      {"three wrong passwords",
       "kestrel",
       {"falcon\r", "eagle\r", "hawk\r"},
       "Password Refused",
       2},
      {"a host without a password hash",
       "",
       {"kestrel\r", nullptr, nullptr},
       "Host Has No Password Set",
       0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    demohost::DemoPeer host(0, HostWithPassword(r.password), true);
    FailedCall w(host);
    int typed = 0, retries = 0;
    bool retry_shown = false;
    const auto base_idle = w.each_idle;
    w.each_idle = [&] {
      base_idle();
      if (!w.Shown(ui::WindowId::PasswordWindow)) return;
      const bool retry = ScreenRow(w.t.m, kPasswordRow).find("Try Again") != std::string::npos;
      if (retry && !retry_shown) ++retries;
      retry_shown = retry;
      // The first password at the prompt, each later one once the host has refused the last.
      if (typed < 3 && r.typed[typed] != nullptr && w.InputEmpty() &&
          (typed == 0 || retries == typed)) {
        test_support::TypeText(w.t.m, r.typed[typed++]);
      }
    };
    EXPECT_EQ(w.Run(), 0);
    EXPECT_EQ(w.notice, r.notice);
    EXPECT_EQ(retries, r.retries_shown);
    EXPECT_EQ(ReadLog(w.t), "") << "a call the host did not let in is not logged";
    EXPECT_EQ(w.p->call_log.LogOpenCalls, 0);
  }
}

// The far end goes: during the log-in (no call yet, nothing logged) or during the call (a call
// that connected: its connect line and its disconnect line).
TEST(FailedCall, AFarEndThatVanishesSaysCarrierLost) {
  for (const bool logged_in : {false, true}) {
    SCOPED_TRACE(logged_in ? "during the call" : "during the log-in");
    demohost::DemoPeer host(0, HostWithPassword("kestrel"), true);
    FailedCall w(host);
    w.When([&] { return w.Shown(ui::WindowId::PasswordWindow); },
           [&] { test_support::TypeText(w.t.m, logged_in ? "kestrel\r" : "kest"); });
    uint64_t on_line_at_ticks = 0;
    w.When(
        [&] {
          if (!logged_in) return w.Shown(ui::WindowId::PasswordWindow) && w.InputEmpty();
          if (on_line_at_ticks == 0 && w.p->call.OnLine == 0xFF) on_line_at_ticks = w.Ticks();
          return on_line_at_ticks != 0 && w.Ticks() >= on_line_at_ticks + 36;
        },
        [&] { pc::PeerSetStatus(w.t.m, 0, false, false, false, false); });
    EXPECT_EQ(w.Run(), 0);
    EXPECT_EQ(w.notice, "Carrier Lost");
    const std::string log = ReadLog(w.t);
    if (logged_in) {
      ASSERT_EQ(log.size(), 55u + 27u) << log;
      EXPECT_EQ(log.substr(0, 4), "\"C\",");
      EXPECT_EQ(log.substr(26, 27), "\"KVW Demo Host            \"");
      EXPECT_EQ(log.substr(55, 4), "\"D\",");
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

TEST(FailedCall, EscAtThePasswordEndsTheCallWithoutANotice) {
  demohost::DemoPeer host(0, HostWithPassword("kestrel"), true);
  test_support::WholeProgram w;
  w.Attach(host);
  w.CallRow(1);
  bool noticed = false, escaped = false;
  w.When([&] { return w.Shown(ui::WindowId::PasswordWindow); },
         [&] {
           escaped = true;
           w.Press(pc::KeyName::kEscape);
         });
  w.each_idle = [&] { noticed = noticed || w.Shown(ui::WindowId::CallNoticeWindow); };
  w.ExitWhen([&] { return escaped; });
  EXPECT_EQ(w.Run(), 0);
  EXPECT_TRUE(escaped);
  EXPECT_FALSE(noticed) << "the user ended it and knows";
  EXPECT_EQ(ReadLog(w.t), "");
}

// The host's lines as they come, byte by byte, into the notice they mean.
TEST(FailedCall, HostLinesReadIntoNotices) {
  using serial::CallNotice;
  struct Row {
    std::string bytes;
    CallNotice said;   // what the last byte's line meant
    CallNotice heard;  // what is kept for the end of the call
  };
  const Row rows[] = {
      {"\r\nThe demo host is busy with another caller.\r", CallNotice::kHostBusy,
       CallNotice::kHostBusy},
      {"\r\nBUSY\r\n", CallNotice::kNone, CallNotice::kHostBusy},
      {"\r\nWrong password. Try again.\r", CallNotice::kPasswordRetry, CallNotice::kPasswordRetry},
      {"\r\nWrong password. Too many tries: goodbye.\n", CallNotice::kPasswordRefused,
       CallNotice::kPasswordRefused},
      {"Log-ins are refused: no password is set. Set password_hash=... in "
       "/a/rather/long/path/to/kvw-host.conf.\r",
       CallNotice::kNoPasswordSet, CallNotice::kNoPasswordSet},
      {"\r\nNo password in time: goodbye.\r", CallNotice::kLogInTimedOut,
       CallNotice::kLogInTimedOut},
      // A line counts only once it ends; one that means nothing keeps what was heard before.
      {"Host is BUSY", CallNotice::kNone, CallNotice::kNone},
      {"busy\r\nWelcome to the board\r", CallNotice::kNone, CallNotice::kHostBusy},
      // The greeting and other bytes that are not text are not part of a line.
      {std::string("bu\x00\xCD\x0Bsy\r", 8), CallNotice::kHostBusy, CallNotice::kHostBusy},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    serial::HostWords words;
    CallNotice said = CallNotice::kNone;
    for (const char c : r.bytes) said = serial::TakeHostByte(words, uint8_t(c));
    EXPECT_EQ(int(said), int(r.said));
    EXPECT_EQ(int(words.heard), int(r.heard));
    EXPECT_TRUE(words.any_byte);
  }
  for (CallNotice n = CallNotice::kNoAnswer; n <= CallNotice::kCarrierLost;
       n = CallNotice(int(n) + 1)) {
    EXPECT_GT(std::string(serial::NoticeText(n)).size(), 0u) << int(n);
    EXPECT_LE(std::string(serial::NoticeText(n)).size(), size_t(serial::kNoticeChars)) << int(n);
  }
}

}  // namespace
