// The file manager's link: every request byte for byte, the remote's blocks with their flags,
// acknowledgements, repeats and give-ups, the reply taken and decoded, and the conversation's
// opening and closing.
#include "filemgr/file_link.h"

#include <gtest/gtest.h>

#include <string>

#include "file_link_fixture.h"
#include "filemgr/payload_codings.h"
#include "pc/keys.h"

namespace {

using filemgr::FileRequest;
using filemgr_test::LinkFixture;
using filemgr_test::Sent;
using filemgr_test::Str;

// Drives SendRequest, ReceiveReply and the opening and closing of a conversation against the
// scripted host of LinkFixture, with time counted in ticks. A test sets its answers or queues
// bytes with SendAt before it calls the link, because the call returns only once its wait is over;
// queued bytes go out from the idle hook meanwhile. What the remote sent is then read from stream
// or host.received, and the outcome from the link's state and the reply buffer. Play and Wait do
// the same for whole tables of noisy or silent lines.
std::string Bytes(const FileRequest& r) {
  return Str(r.bytes.data(), r.length);
}
std::string Field(const std::string& text, size_t size) {
  std::string f = text;
  f.resize(size, '\0');
  return f;
}
// Low byte first: W(0x1234) gives 34h 12h.
std::string W(uint16_t v) {
  return {char(v & 0xFF), char(v >> 8)};
}

TEST(FileRequests, EveryRequestHasItsExactLayout) {
  const uint8_t data[3] = {0xAA, 0x00, 0x1B};
  std::string long_path(200, 'X');
  struct Row {
    const char* what;
    FileRequest request;
    std::string bytes;
  };
  // Texts with a NUL inside need an explicit length, or they would end at it. The long path keeps
  // 63 characters of its 64-byte field; the nine NULs after them are its terminator and the eight
  // zero bytes of the numeric arguments.
  const Row rows[] = {
      {"FmCreate", filemgr::MakeCreate("C:\\DIR\\A.TXT", 0x70E7, 0x1665, 0x00012345),
       std::string("\x01\x20\x00", 3) + Field("C:\\DIR\\A.TXT", 64) + W(0x70E7) + W(0x1665) +
           W(0x2345) + W(0x0001) + W(0x1234)},
      {"FmCreate cuts a long path to its field", filemgr::MakeCreate(long_path.c_str(), 0, 0, 0),
       std::string("\x01\x20\x00", 3) + std::string(63, 'X') + std::string(9, '\0') + W(0x1234)},
      {"FmOpen", filemgr::MakeOpen("C:\\A.TXT"),
       std::string("\x02\x00\x00", 3) + "C:\\A.TXT" + '\0'},
      {"FmClose with the clock", filemgr::MakeClose(59, 99), "\x03\x3B\x63"},
      {"FmClose with zeros", filemgr::MakeClose(0, 0), std::string("\x03\x00\x00", 3)},
      {"FmDelete", filemgr::MakeDelete("C:\\B"),
       std::string("\x04\x48\x00", 3) + Field("C:\\B", 69)},
      {"FmRename", filemgr::MakeRename("C:\\OLD", "C:\\NEW"),
       std::string("\x05\x48\x00", 3) + Field("C:\\OLD", 64) + Field("C:\\NEW", 64)},
      {"FmRead", filemgr::MakeRead(), std::string("\x06\x80\x00", 3)},
      {"FmCurDir", filemgr::MakeCurDir(3), "\x08\x03:"},
      {"FmChDir", filemgr::MakeChDir("D:\\SUB"), std::string("\x09\x48\x00", 3) + "D:\\SUB" + '\0'},
      {"FmMkDir", filemgr::MakeMkDir("C:\\NEW"),
       std::string("\x0A\x48\x00", 3) + Field("C:\\NEW", 69)},
      {"FmFindFirst", filemgr::MakeFindFirst("C:\\*.*"),
       std::string("\x0B\x3F\x00", 3) + "C:\\*.*" + '\0'},
      {"FmFindNext", filemgr::MakeFindNext(), std::string("\x0C\x00\x00", 3)},
      {"FmHostCopy", filemgr::MakeHostCopy(), std::string("\x0D\x00\x00", 3)},
      {"FmWrite", filemgr::MakeWrite(data, 3), std::string("\x0F\x03\x00", 3) + Str(data, 3)},
      {"FmEnd", filemgr::MakeEnd(), std::string("\x10\x00\x00", 3)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Bytes(r.request), r.bytes);
  }
  // Fixed fields make these lengths independent of the path: 3 + 64 + 5 words = 77, 3 + 69 = 72, 3
  // + 64 + 64 = 131. An open request grows with its path instead, up to 3 + 127 + 1.
  EXPECT_EQ(filemgr::MakeCreate("C:\\X", 0, 0, 0).length, 77);
  EXPECT_EQ(filemgr::MakeDelete("C:\\X").length, 72);
  EXPECT_EQ(filemgr::MakeRename("C:\\X", "C:\\Y").length, 131);
  EXPECT_EQ(filemgr::MakeOpen(long_path.c_str()).length, 127 + 4) << "a DOS path at most";
  std::string big(500, 'd');
  const FileRequest write = filemgr::MakeWrite(reinterpret_cast<const uint8_t*>(big.data()), 500);
  EXPECT_EQ(write.length, 387) << "384 data bytes at most";
  // The count is that of the bytes carried, low byte first: 180h is 384, not the 500 asked for.
  EXPECT_EQ(Bytes(write).substr(0, 3), std::string("\x0F\x80\x01", 3));
}

struct FileLinkTest : LinkFixture, ::testing::Test {
  // The request as the remote's block carried it, decoded by its flags.
  static std::string Carried(const Sent& s) {
    std::string out(4096, '\0');
    size_t decoded = 0;
    EXPECT_TRUE(filemgr::DecodePayload(
        s.flags & 0x80, reinterpret_cast<const uint8_t*>(s.payload.data()), s.payload.size(),
        reinterpret_cast<uint8_t*>(out.data()), out.size(), decoded));
    out.resize(decoded);
    return out;
  }
};

TEST_F(FileLinkTest, BlocksCarryTheSequenceAndWaitForTheAckOfItsParity) {
  // 06h acknowledges an even sequence number and 07h an odd one, so blocks 0, 1 and 2 need them in
  // this order.
  answers = {"\x06", "\x07", "\x06"};
  const FileRequest plain = filemgr::MakeRead();
  const FileRequest coded = filemgr::MakeDelete("C:\\X.TXT");
  const FileRequest third = filemgr::MakeFindNext();  // 0Ch 00h 00h: two zeros only
  EXPECT_TRUE(filemgr::SendRequest(p, plain));
  EXPECT_TRUE(filemgr::SendRequest(p, coded));
  EXPECT_TRUE(filemgr::SendRequest(p, third));
  ASSERT_EQ(stream.sent.size(), 3u);
  struct Row {
    uint8_t flags;
    const FileRequest& request;
  };
  // The sequence number sits from bit 3 up, bit 0 is set in all three, and bit 7 marks a coded
  // payload: block 1 has 1 << 3 | 01h | 80h = 89h. Two zeros are too short a run to be coded, so
  // block 2 stays at 11h.
  const Row rows[] = {{0x01, plain}, {0x89, coded}, {0x11, third}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Sent& s = stream.sent[i];
    EXPECT_TRUE(s.block);
    EXPECT_TRUE(s.crc_right);
    EXPECT_EQ(s.flags, rows[i].flags);
    EXPECT_EQ(Carried(s), Bytes(rows[i].request));
  }
  EXPECT_LT(stream.sent[1].payload.size(), size_t(coded.length)) << "the zeros went as a code";
  EXPECT_EQ(p.call.SendSeq, 3);
  EXPECT_EQ(p.fmlink.staging_length, 0);
}

TEST_F(FileLinkTest, SequenceWrapsFromSevenToZero) {
  answers = {"\x07", "\x06"};
  // 7 << 3 | 1 = 39h. The next number must be 0, as an 8 would spill into bit 6 of the flags.
  p.call.SendSeq = 7;
  filemgr::SendRequest(p, filemgr::MakeRead());
  filemgr::SendRequest(p, filemgr::MakeRead());
  ASSERT_EQ(stream.sent.size(), 2u);
  EXPECT_EQ(stream.sent[0].flags, 0x39);
  EXPECT_EQ(stream.sent[1].flags, 0x01);
  EXPECT_EQ(p.call.SendSeq, 1);
}

TEST_F(FileLinkTest, AckOfTheWrongParityIsIgnoredAndTheWaitStartsAgain) {
  answers = {""};
  const uint64_t start = Ticks();
  SendAt(40, "\x07");  // wrong parity: a 54-tick wait starts again from here
  SendAt(80, "\x06");  // past 54 ticks from the block, inside 54 from the wrong ACK
  filemgr::SendRequest(p, filemgr::MakeRead());
  EXPECT_EQ(stream.Blocks(), 1u) << "never sent again";
  EXPECT_EQ(stream.sent.size(), 1u) << "no 0CDh";
  EXPECT_GE(Ticks() - start, 80u);
  EXPECT_EQ(p.call.SendSeq, 1);
}

TEST_F(FileLinkTest, NakAndSilenceSendCdhThenTheSameBlockAgain) {
  answers = {"\x15", "", "\x06"};
  filemgr::SendRequest(p, filemgr::MakeDelete("C:\\Q"));
  ASSERT_EQ(stream.sent.size(), 5u);
  EXPECT_EQ(stream.sent[1].single, 0xCD);
  EXPECT_EQ(stream.sent[3].single, 0xCD);
  for (size_t i : {0u, 2u, 4u}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(stream.sent[i].block);
    // Sequence 0 each time: a repeat keeps its number, which is how a receiver can tell it from a
    // new block.
    EXPECT_EQ(stream.sent[i].flags, 0x81);
    EXPECT_EQ(stream.sent[i].payload, stream.sent[0].payload);
  }
  // The NAK brings the block back at once; silence only after 54 ticks.
  EXPECT_LT(stream.sent[2].tick - stream.sent[0].tick, 10u);
  EXPECT_GE(stream.sent[4].tick - stream.sent[2].tick, 54u);
  EXPECT_EQ(p.call.SendSeq, 1);
}

TEST_F(FileLinkTest, StaleBytesAreDrainedBeforeTheBlock) {
  answers = {"", "\x06"};
  host.Send("\x06\x06");  // an old acknowledgement still on the line
  // Lets both bytes arrive before the send. The first block then gets an empty answer, so a count
  // of one block would mean that a stale 06h had been taken for its acknowledgement.
  RunTicks(2);
  filemgr::SendRequest(p, filemgr::MakeRead());
  EXPECT_EQ(stream.Blocks(), 2u) << "the stale ACK did not count";
}

TEST_F(FileLinkTest, SilentHostGetsFiveAttemptsThenTheBlockIsDropped) {
  const uint64_t start = Ticks();
  // With no answers set, each attempt waits its 54 ticks, 270 in all, and the upper bound leaves
  // 30 more. CDh goes before a repeat only, hence four for five blocks.
  EXPECT_FALSE(filemgr::SendRequest(p, filemgr::MakeRead()));
  EXPECT_EQ(stream.Blocks(), 5u);
  size_t repeats = 0;
  for (const Sent& s : stream.sent) repeats += !s.block && s.single == 0xCD;
  EXPECT_EQ(repeats, 4u);
  EXPECT_GE(Ticks() - start, 5u * 54);
  EXPECT_LT(Ticks() - start, 5u * 54 + 30);
  EXPECT_EQ(p.call.SendSeq, 1) << "advances even when abandoned";
}

TEST_F(FileLinkTest, ReliableLinkSendsOnceAndWaitsForNothing) {
  // No acknowledgement is awaited now, but the sequence still moves on: the second block's 09h is
  // number 1.
  p.call.ReliableLink = 1;
  const uint64_t start = Ticks();
  filemgr::SendRequest(p, filemgr::MakeFindFirst("C:\\*.*"));
  filemgr::SendRequest(p, filemgr::MakeRead());
  EXPECT_EQ(stream.sent.size(), 2u);
  EXPECT_EQ(stream.sent[1].flags, 0x09);
  EXPECT_LT(Ticks() - start, 10u);
}

TEST_F(FileLinkTest, LostCarrierGivesTheBlockUpAtOnce) {
  host.DropCarrier(t.m);
  RunTicks(2);
  const uint64_t start = Ticks();
  filemgr::SendRequest(p, filemgr::MakeRead());
  EXPECT_EQ(stream.Blocks(), 1u);
  EXPECT_LT(Ticks() - start, 10u);
  EXPECT_EQ(p.call.SendSeq, 1);
}

// The buffer is filled with EEh so that Untouched can show a failed ReceiveReply wrote nothing,
// not even the length. A reply is stored as a length word, low byte first, then the decoded bytes,
// which leaves 62 of the 64 for data.
struct ReplyTest : FileLinkTest {
  uint8_t buffer[64];
  ReplyTest() {
    p.fmlink.FileManagerOpen = 0xFF;
    memset(buffer, 0xEE, sizeof buffer);
  }
  std::string Decoded() const { return Str(buffer + 2, size_t(buffer[0] | (buffer[1] << 8))); }
  bool Untouched() const {
    for (uint8_t b : buffer) {
      if (b != 0xEE) return false;
    }
    return true;
  }
};

TEST_F(ReplyTest, ReplyIsAckedWithASingleByteAndDecodedIntoTheBuffer) {
  struct Row {
    const char* what;
    uint8_t flags;
    std::string payload;
    std::string decoded;
  };
  // The plain row holds 1Bh 40h 02h, which must come through unchanged because bit 7 is clear. In
  // the run-length row 1Bh 60h 03h becomes four spaces: the count is one less than the run, and
  // the space, 20h, is sent with 40h added.
  const Row rows[] = {
      {"plain", 0x00, std::string("\x00OK\x1B\x40\x02", 6), std::string("\x00OK\x1B\x40\x02", 6)},
      {"run-length", 0x80, std::string("\x00\x1B\x60\x03Z", 5), std::string("\x00    Z", 6)},
      {"seven-bit", 0x40, "\xB5\x01\xC1\x42\x43\x44\x45\x46\x47", "ABCDEFG\x40"},
      {"both", 0xC0, std::string("\xB5\x01\x1B\x78\x03\x21\x1B\x30\x2E", 9),
       std::string("!!!!\x1B.\x00", 7)},
  };
  uint8_t sequence = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    host.received.clear();
    // The NUL and the letter ahead of the block have to be skipped without an answer.
    host.Send(std::string("\x00\x41", 2) + test_support::HostBlock(sequence, r.payload, r.flags));
    ASSERT_TRUE(filemgr::ReceiveReply(p, buffer, sizeof buffer));
    EXPECT_EQ(Decoded(), r.decoded);
    EXPECT_EQ(host.received, std::string(1, char(0x06 + (sequence & 1)))) << "no 00h before it";
    ++sequence;
  }
}

TEST_F(ReplyTest, DuplicateBlockIsAckedButFails) {
  // A block numbered like the last one taken is a repeat. It is acknowledged so that the host can
  // move on, but its payload must not be delivered twice.
  p.host.block.LastSeq = 2;
  host.Send(test_support::HostBlock(2, std::string("\x00", 1)));
  EXPECT_FALSE(filemgr::ReceiveReply(p, buffer, sizeof buffer));
  EXPECT_EQ(host.received, "\x06");
  EXPECT_TRUE(Untouched());
}

TEST_F(ReplyTest, ReplyThatWouldNotFitFailsAndLeavesTheBufferAlone) {
  const std::string run("\x00\x1B\x40\x40", 4);  // 66 bytes decoded: more than 62
  host.Send(test_support::HostBlock(0, run, 0x80));
  EXPECT_FALSE(filemgr::ReceiveReply(p, buffer, sizeof buffer));
  EXPECT_TRUE(Untouched());
  // FFh stands for 256 repeats, which would wrap to 0 in a single byte and seem to fit. The block
  // is number 1 so that it can't be refused merely as a repeat of block 0.
  host.Send(test_support::HostBlock(1, std::string("\x00\x1B\x40\xFF", 4), 0x80));
  EXPECT_FALSE(filemgr::ReceiveReply(p, buffer, sizeof buffer)) << "a count of 256";
  EXPECT_TRUE(Untouched());
}

TEST_F(ReplyTest, EscEndsTheWaitAndStaysForTheFileManager) {
  test_support::TypeText(t.m, "x");
  test_support::Type(t.m, pc::TypedKey{pc::KeyName::kEscape});
  // A good reply follows at tick 30, so a wait that ignored the Esc would return true and fail the
  // test.
  SendAt(30, test_support::HostBlock(0, std::string("\x00", 1)));
  const uint64_t start = Ticks();
  EXPECT_FALSE(filemgr::ReceiveReply(p, buffer, sizeof buffer));
  EXPECT_LT(Ticks() - start, 10u);
  uint16_t key = 0;
  ASSERT_TRUE(pc::KeyTest(t.m, key));
  EXPECT_EQ(key & 0xFF, 0x1B) << "the Esc is still there, the key before it is gone";
  EXPECT_TRUE(Untouched());
}

TEST_F(ReplyTest, LostCarrierEndsTheWait) {
  host.Send("\x01\x02");
  // Replaces the fixture's own hook, so SendAt and each_idle have no effect in this test.
  t.m.idle_hook = [this, at = Ticks() + 20](pc::Machine& m) {
    if (m.ticks_delivered >= at) host.DropCarrier(m);
  };
  EXPECT_FALSE(filemgr::ReceiveReply(p, buffer, sizeof buffer));
  EXPECT_TRUE(Untouched());
}

TEST_F(ReplyTest, SilentWaitKeepsLookingUntilTheBlockComes) {
  const uint64_t start = Ticks();
  SendAt(400, test_support::HostBlock(0, std::string("\x00\x05", 2)));
  ASSERT_TRUE(filemgr::ReceiveReply(p, buffer, sizeof buffer));
  EXPECT_GE(Ticks() - start, 400u);
  EXPECT_EQ(Decoded(), std::string("\x00\x05", 2));
}

// The line as a wait finds it: a stray byte every `noise_every` ticks (0: none), an Esc typed
// at `esc_after` ticks (0: none), and the far end hanging up at `hang_up_after`, so that a wait
// that would never end on its own still does and the test can say how long it took.
struct LineScript {
  uint64_t noise_every = 0;
  uint64_t esc_after = 0;
  // Here 0 does not mean none: Play would hang up on the first idle turn.
  uint64_t hang_up_after = 5000;
};

// Runs the script from now on; returns the tick at which the Esc is typed (or would be).
uint64_t Play(LinkFixture& f, const LineScript& s) {
  const uint64_t start = f.Ticks();
  // The lambda keeps its own copy of the script, and noise_at, typed and hung persist in it from
  // one idle turn to the next.
  f.each_idle = [&f, s, start, noise_at = start + s.noise_every, typed = false,
                 hung = false](pc::Machine& m) mutable {
    const uint64_t now = m.ticks_delivered;
    if (hung) return;
    if (now >= start + s.hang_up_after) {
      f.host.DropCarrier(m);
      hung = true;
      return;
    }
    if (s.noise_every != 0 && now >= noise_at) {
      f.host.Send("A");
      // Counted from now rather than from the tick that was due, so a late turn doesn't send a
      // burst to catch up.
      noise_at = now + s.noise_every;
    }
    if (s.esc_after != 0 && !typed && now >= start + s.esc_after) {
      test_support::Type(m, pc::TypedKey{pc::KeyName::kEscape});
      typed = true;
    }
  };
  return start + s.esc_after;
}

enum class Waiter { kSend, kReply };

// Whether the request went through, or the reply came.
bool Wait(LinkFixture& f, Waiter waiter) {
  f.p.fmlink.FileManagerOpen = 0xFF;
  uint8_t buffer[64];
  if (waiter == Waiter::kSend) return filemgr::SendRequest(f.p, filemgr::MakeRead());
  return filemgr::ReceiveReply(f.p, buffer, sizeof buffer);
}

// Esc typed while the file manager waits on the line ends the wait within a second, whatever
// the wait, and stays in the key buffer for the file manager's own check.
TEST(FileLinkWaits, EscEndsEachWaitWithinASecond) {
  struct Row {
    const char* what;
    Waiter waiter;
    std::string first;  // what the host puts on the line as the wait begins
    uint64_t noise_every;
  };
  std::string trickle = "\xF6";
  // 2,000 is 07D0h, low byte first; the flags byte follows. At a byte every 5 ticks the rest would
  // take about 10,000 ticks, so the Esc at tick 30 lands inside the block.
  trickle += std::string("\xD0\x07\x00", 3);  // a block of 2,000 bytes, arriving a byte at a time
  const Row rows[] = {
      {"the acknowledgement of a block", Waiter::kSend, "", 0},
      {"the drain of a line that never falls quiet", Waiter::kSend, "", 1},
      {"the acknowledgement, on a line of stray bytes", Waiter::kSend, "", 10},
      {"a reply to begin", Waiter::kReply, "", 0},
      {"the bytes of a block", Waiter::kReply, trickle, 5},
      {"a retransmission", Waiter::kReply, test_support::HostBlock(0, "x", 0, true), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh fixture for each row, or the Esc left in the key buffer would end the next row's
    // wait too early.
    LinkFixture f;
    f.host.Send(row.first);
    LineScript script;
    script.noise_every = row.noise_every;
    script.esc_after = 30;
    const uint64_t esc_tick = Play(f, script);
    EXPECT_FALSE(Wait(f, row.waiter));
    EXPECT_GE(f.Ticks(), esc_tick);
    // The PC's timer ticks about 18.2 times a second, so 18 ticks are the second allowed.
    EXPECT_LE(f.Ticks() - esc_tick, 18u);
    uint16_t key = 0;
    ASSERT_TRUE(pc::KeyTest(f.t.m, key));
    EXPECT_EQ(key & 0xFF, 0x1B);
  }
}

// A wait that nothing ends early still ends, by its countdown: stray bytes neither hold the
// drain nor start the acknowledgement's wait afresh for ever, and a reply that never begins is
// given up.
TEST(FileLinkWaits, SilenceAndStrayBytesCannotHoldAWaitForEver) {
  // The worst case is every attempt using its full drain and its full acknowledgement wait; 10
  // ticks are slack.
  const uint64_t send_most =
      filemgr::kAttempts * (filemgr::kDrainMostTicks + filemgr::kAckMostTicks) + 10;
  struct Row {
    const char* what;
    Waiter waiter;
    uint64_t noise_every;
    uint64_t least, most;
  };
  // A least of 0 sets no lower bound. The last row has the same upper bound as plain silence,
  // which shows that stray bytes don't restart the reply countdown.
  const Row rows[] = {
      {"a silent host", Waiter::kSend, 0, filemgr::kAttempts * filemgr::kAckWaitTicks, send_most},
      {"a stray byte every 10 ticks", Waiter::kSend, 10, 0, send_most},
      {"a line that never falls quiet", Waiter::kSend, 1, 0, send_most},
      {"no reply at all", Waiter::kReply, 0, filemgr::kReplyWaitTicks,
       filemgr::kReplyWaitTicks + 2},
      {"stray bytes and no reply", Waiter::kReply, 10, filemgr::kReplyWaitTicks - 10,
       filemgr::kReplyWaitTicks + 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LinkFixture f;
    LineScript script;
    script.noise_every = row.noise_every;
    // esc_after is 0 here, so no Esc is typed and the tick returned is the start itself.
    const uint64_t start = Play(f, script);
    EXPECT_FALSE(Wait(f, row.waiter));
    EXPECT_GE(f.Ticks() - start, row.least);
    EXPECT_LE(f.Ticks() - start, row.most);
    if (row.waiter == Waiter::kSend) {
      EXPECT_EQ(f.stream.Blocks(), size_t(filemgr::kAttempts));
    }
  }
}

TEST_F(FileLinkTest, ConversationOpensWithTheRequestAndClosesWithFmEnd) {
  const uint64_t start = Ticks();
  filemgr::OpenConversation(p);
  // Two literals, because in one the C would be read as a further hex digit of the escape.
  EXPECT_EQ(host.received,
            "\x05"
            "C");
  EXPECT_EQ(p.fmlink.FileManagerOpen, 0xFF);
  EXPECT_GE(Ticks() - start, 5u);
  // Closing has to reset these three values. Number 3 is odd, hence the 07h below, and gives FmEnd
  // the flags 3 << 3 | 1 = 19h.
  p.call.SendSeq = 3;
  p.host.block.LastSeq = 5;
  p.ticks.TimedOut = 0xFF;
  answers = {"\x07"};
  filemgr::CloseConversation(p);
  ASSERT_EQ(stream.Blocks(), 1u);
  const Sent& end = stream.sent.back();
  EXPECT_EQ(end.flags, 0x19);
  EXPECT_EQ(end.payload, std::string("\x10\x00\x00", 3));
  EXPECT_EQ(p.call.SendSeq, 0);
  // FFh rather than 0, so that a block 0 in the next conversation is not taken for a repeat.
  EXPECT_EQ(p.host.block.LastSeq, 0xFF);
  EXPECT_EQ(p.fmlink.FileManagerOpen, 0);
  EXPECT_EQ(p.ticks.TimedOut, 0);
}

}  // namespace
