// The file manager's commands on a line that fails them, against the demo host's file service:
// a host that hears nothing, one whose requests all arrive damaged, one that takes a request
// and never answers, one whose replies all arrive damaged. Each command ends with
// "(HOST) Not responding" within the countdowns of its waits; and an Esc ends the wait for a
// reply still owed from an earlier one within a second. The host hangs up after 4,000 ticks, so
// that a command that would wait for ever still ends and the test can say how long it took.
#include <gtest/gtest.h>

#include <string>

#include "filemgr/commands.h"
#include "filemgr/file_link.h"
#include "filemgr/host_calls.h"
#include "host_fixture.h"
#include "pc/keys.h"

namespace {

using filemgr_test::HostFixture;
using filemgr_test::Request;

constexpr uint64_t kHangUpTicks = 4000;
constexpr uint8_t kFindFirst = 0x0B, kRead = 0x06;

struct FailingLine : HostFixture {
  uint64_t start = 0;
  bool hung = false;
  uint64_t esc_at = 0;  // 0: no Esc

  FailingLine() {
    start = t.m.ticks_delivered;
    t.m.idle_hook = [this, resend_tick = uint64_t(0)](pc::Machine& m) mutable {
      if (resend_due && resend_tick == 0) resend_tick = m.ticks_delivered + 2;
      if (resend_tick != 0 && m.ticks_delivered >= resend_tick) {
        ResendDamaged();
        resend_tick = 0;
      }
      if (esc_at != 0 && m.ticks_delivered >= esc_at) {
        test_support::Type(m, pc::TypedKey{pc::KeyName::kEscape});
        esc_at = 0;
      }
      if (!hung && m.ticks_delivered >= start + kHangUpTicks) {
        host.DropCarrier(m);
        hung = true;
      }
    };
  }
  uint64_t Spent() const { return t.m.ticks_delivered - start; }
  void Run(const std::string& from, const std::string& to) {
    start = t.m.ticks_delivered;
    Type(from + "\r" + to + "\r");
    filemgr::CopyCommand(p, "Copy", 0);
  }
};

// The most a request can take that the host never acknowledges: five drains and five waits.
constexpr uint64_t kSendMostTicks =
    filemgr::kAttempts * (filemgr::kDrainMostTicks + filemgr::kAckMostTicks) + 10;

TEST(NotResponding, ARequestTheHostNeverTakesEndsTheCommand) {
  struct Row {
    const char* what;
    bool hears_nothing;
    const char* from;
    const char* to;
    uint64_t least;
  };
  const Row rows[] = {
      {"upload, the host hears nothing", true, "RC:\\UP.TXT", "HC:\\",
       filemgr::kAttempts * filemgr::kAckWaitTicks},
      {"upload, every request arrives damaged", false, "RC:\\UP.TXT", "HC:\\", 0},
      {"download, the host hears nothing", true, "HC:\\DOWN.TXT", "RC:\\",
       filemgr::kAttempts * filemgr::kAckWaitTicks},
      {"download, every request arrives damaged", false, "HC:\\DOWN.TXT", "RC:\\", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FailingLine f;
    f.MakeFile("C:\\UP.TXT", "up");
    f.HostFile("DOWN.TXT", "down");
    f.hears_nothing = row.hears_nothing;
    f.requests_damaged = !row.hears_nothing;
    f.Run(row.from, row.to);
    EXPECT_FALSE(f.hung);
    EXPECT_GE(f.Spent(), row.least);
    EXPECT_LE(f.Spent(), kSendMostTicks);
    EXPECT_EQ(f.Lines().back(), "(HOST) Not responding") << f.Output();
    if (!row.hears_nothing) {
      EXPECT_EQ(f.blocks_bad, filemgr::kAttempts) << "one request only";
    }
  }
}

TEST(NotResponding, AReplyThatNeverComesWholeEndsTheCommand) {
  // Taken, and never answered: the reply's countdown runs out.
  {
    FailingLine f;
    f.HostFile("DOWN.TXT", "down");
    f.answer = [](const Request& r, demohost::CodedReply& reply) {
      if (r[0] != kFindFirst) return false;
      reply.flags = filemgr_test::kSilent;
      return true;
    };
    f.Run("HC:\\DOWN.TXT", "RC:\\");
    EXPECT_FALSE(f.hung);
    EXPECT_GE(f.Spent(), filemgr::kReplyWaitTicks);
    EXPECT_LE(f.Spent(), filemgr::kReplyWaitTicks + kSendMostTicks);
    EXPECT_EQ(f.Lines().back(), "(HOST) Not responding") << f.Output();
    EXPECT_EQ(f.requests.size(), 1u);
  }
  // Every reply damaged, and again after each NAK: the command ends once the block layer's
  // ten waits of 180 ticks have passed.
  {
    FailingLine f;
    f.HostFile("DOWN.TXT", "down");
    f.replies_damaged = true;
    f.Run("HC:\\DOWN.TXT", "RC:\\");
    EXPECT_FALSE(f.hung);
    EXPECT_GT(f.naks_heard, 10);
    EXPECT_GE(f.Spent(), 10u * 180);
    EXPECT_LE(f.Spent(), 10u * 180 + kSendMostTicks);
    EXPECT_EQ(f.Lines().back(), "(HOST) Not responding") << f.Output();
    EXPECT_EQ(f.requests.size(), 1u);
  }
}

// A reply given up by an earlier Esc is waited for before the next request goes out; an Esc
// in that wait ends it too, and sends nothing.
TEST(NotResponding, EscEndsTheWaitForAnOwedReply) {
  FailingLine f;
  f.p.fm.ReplyOwed = 1;
  f.p.fm.FmCancel = 1;  // the command was cancelled once already
  f.esc_at = f.t.m.ticks_delivered + 5;
  const uint64_t esc_tick = f.esc_at;
  EXPECT_FALSE(filemgr::AskHost(f.p, filemgr::MakeRead(), f.p.fm.DataBuffer));
  EXPECT_LE(f.t.m.ticks_delivered - esc_tick, 18u);
  EXPECT_TRUE(f.Sent(kRead).empty());
  EXPECT_EQ(f.p.fm.ReplyLost, 1) << "a second Esc gives the host up for the command";
  EXPECT_FALSE(f.KeysLeft());
}

}  // namespace
