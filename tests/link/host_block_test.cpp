// The block layer: sequence rules, acknowledgements byte for byte, damaged blocks NAKed and
// awaited again with the ring emptied first, blocks that cannot fit, and the reliable link.
#include "link/host_block.h"

#include <gtest/gtest.h>

#include <string>

#include "host_fixture.h"
#include "pc/keys.h"

namespace {

using host_test::HostBlock;
using host_test::HostFixture;
using hostlink::BlockResult;
using namespace std::string_literals;

const char* Name(BlockResult r) {
  return r == BlockResult::kAccepted    ? "accepted"
         : r == BlockResult::kDuplicate ? "duplicate"
                                        : "failed";
}

TEST(HostBlock, SequenceRulesAndAcknowledgements) {
  struct Case {
    const char* name;
    uint8_t last_seq;
    uint8_t sequence;
    bool file_manager_open;
    BlockResult result;
    std::string sent;
    uint8_t last_seq_after;
  };
  const Case cases[] = {
      {"first block 0", 0xFF, 0, false, BlockResult::kAccepted, "\0\x06"s, 0},
      {"first block 7 is a duplicate", 0xFF, 7, false, BlockResult::kDuplicate, "\0\x07"s, 0xFF},
      {"first block 6 is a duplicate", 0xFF, 6, false, BlockResult::kDuplicate, "\0\x06"s, 0xFF},
      {"odd number, odd ACK", 2, 3, false, BlockResult::kAccepted, "\0\x07"s, 3},
      {"wrap from 7 to 0", 7, 0, false, BlockResult::kAccepted, "\0\x06"s, 0},
      {"the same block again", 4, 4, false, BlockResult::kDuplicate, "\0\x06"s, 4},
      {"the block before", 0, 7, false, BlockResult::kDuplicate, "\0\x07"s, 0},
      {"file manager open: no 00h", 4, 5, true, BlockResult::kAccepted, "\x07", 5},
  };
  for (const Case& c : cases) {
    HostFixture f;
    f.p->host.block.LastSeq = c.last_seq;
    f.p->fmlink.FileManagerOpen = c.file_manager_open ? 0xFF : 0;
    f.host.Send(HostBlock(c.sequence, "data", 0xC0));
    EXPECT_EQ(Name(f.NextBlock()), Name(c.result)) << c.name;
    f.RunTicks(2);
    EXPECT_EQ(f.host.received, c.sent) << c.name;
    EXPECT_EQ(f.p->host.block.LastSeq, c.last_seq_after) << c.name;
    EXPECT_EQ(f.p->host.block.BlockFlags, uint8_t(0xC0 | c.sequence << 3)) << c.name;
    EXPECT_EQ(f.p->host.block.BlockLength, 4) << c.name;
  }
}

TEST(HostBlock, ALengthOfOneCarriesOnlyTheSequenceByte) {
  HostFixture f;
  f.host.Send(HostBlock(0, ""));
  EXPECT_EQ(f.NextBlock(), BlockResult::kAccepted);
  EXPECT_EQ(f.p->host.block.BlockLength, 0);
  EXPECT_EQ(f.p->host.block.LastSeq, 0);
}

TEST(HostBlock, TheLargestBlockFillsTheBuffer) {
  HostFixture f;
  std::string data(2048, 'x');
  data.back() = 'z';
  f.host.Send(HostBlock(0, data));
  EXPECT_EQ(f.NextBlock(), BlockResult::kAccepted);
  EXPECT_EQ(f.p->host.block.BlockLength, 2048);
  EXPECT_EQ(f.p->host.block.BlockBuffer[2047], 'z');
}

// Out of sequence: NAKed; the host sends the right block and it is taken.
TEST(HostBlock, AWrongNumberIsNakedAndTheRightBlockTaken) {
  HostFixture f;
  f.host.on_receive = [&](uint8_t byte) {
    if (byte == 0x15) f.host.Send(HostBlock(0, "zero"));
  };
  f.host.Send(HostBlock(1, "one"));
  EXPECT_EQ(f.NextBlock(), BlockResult::kAccepted);
  EXPECT_EQ(f.host.received, "\0\x15\0\x06"s);
  EXPECT_EQ(
      std::string(f.p->host.block.BlockBuffer.begin(), f.p->host.block.BlockBuffer.begin() + 4),
      "zero");
}

// A wrong CRC: the ring (holding the rest of what came) is empty when the NAK goes out, and
// the block sent again under the same number is accepted.
TEST(HostBlock, ACrcFailureEmptiesTheRingNaksAndTakesTheRetransmission) {
  HostFixture f;
  int held_at_nak = -1;
  f.host.on_receive = [&](uint8_t byte) {
    if (byte != 0x15) return;
    held_at_nak = f.p->serial.rx_count;
    f.host.Send("noise"s + HostBlock(0, "good"));
  };
  f.host.Send(HostBlock(0, "gxxd", 0, true) + "trailing bytes of the line");
  EXPECT_EQ(f.NextBlock(), BlockResult::kAccepted);
  EXPECT_EQ(held_at_nak, 0);
  EXPECT_EQ(f.host.received, "\0\x15\0\x06"s);
  EXPECT_EQ(f.p->host.block.LastSeq, 0);
  EXPECT_EQ(f.p->host.block.BlockBuffer[0], 'g');
  EXPECT_EQ(f.p->host.block.BlockBuffer[1], 'o');
}

// A silent host after a damaged block gets one NAK and nine more, each after 180 ticks; then
// the block is given up and LastSeq is as it was.
TEST(HostBlock, ASilentHostGetsTenNaksThenTheBlockIsAbandoned) {
  HostFixture f;
  f.p->host.block.LastSeq = 3;
  std::vector<uint64_t> nak_ticks;
  f.host.on_receive = [&](uint8_t byte) {
    if (byte == 0x15) nak_ticks.push_back(f.Ticks());
  };
  f.host.Send(HostBlock(4, "data", 0, true));
  EXPECT_EQ(f.NextBlock(), BlockResult::kFailed);
  ASSERT_EQ(nak_ticks.size(), 10u);
  for (size_t i = 1; i < nak_ticks.size(); ++i) {
    EXPECT_NEAR(double(nak_ticks[i] - nak_ticks[i - 1]), 180.0, 2.0) << "NAK " << i;
  }
  EXPECT_EQ(f.p->host.block.LastSeq, 3);
  EXPECT_EQ(f.p->host.block.RetryCount, 10);
}

TEST(HostBlock, ATimeoutInTheLengthAbandonsWithoutNak) {
  HostFixture f;
  f.host.Send("\xF6\x05"s);
  const uint64_t start = f.Ticks();
  EXPECT_EQ(f.NextBlock(), BlockResult::kFailed);
  EXPECT_LE(f.Ticks() - start, 20u);
  f.RunTicks(2);
  EXPECT_EQ(f.host.received, "");
}

TEST(HostBlock, ATimeoutInsideTheBlockIsDamage) {
  HostFixture f;
  f.host.on_receive = [&](uint8_t byte) {
    if (byte == 0x15) f.host.Send(HostBlock(0, "whole"));
  };
  f.host.Send(HostBlock(0, "whole").substr(0, 6));  // the CRC never comes
  EXPECT_EQ(f.NextBlock(), BlockResult::kAccepted);
  EXPECT_EQ(f.host.received, "\0\x15\0\x06"s);
}

// A length of 0, or one whose data would not fit BlockBuffer, is a damaged block: NAKed, and
// nothing is stored for it.
TEST(HostBlock, LengthsThatCannotBeABlockAreDamage) {
  for (uint16_t length : {uint16_t(0), uint16_t(2050), uint16_t(0xFFFF)}) {
    HostFixture f;
    f.p->host.block.BlockLength = 7;
    f.p->host.block.BlockBuffer.fill(0xAA);
    std::string block = "\xF6"s + char(length & 0xFF) + char(length >> 8);
    block += std::string(2100, 'q');
    f.host.on_receive = [&](uint8_t byte) {
      if (byte == 0x15) f.host.Send(HostBlock(0, "ok"));
    };
    f.host.Send(block);
    EXPECT_EQ(f.NextBlock(), BlockResult::kAccepted) << length;
    EXPECT_EQ(f.host.received.substr(0, 2), "\0\x15"s) << length;
    EXPECT_EQ(f.p->host.block.BlockLength, 2) << length;
    EXPECT_EQ(f.p->host.block.BlockBuffer[2], 0xAA) << length << ": the long block left no data";
  }
}

// An error-correcting connection: never an acknowledgement; a damaged block is dropped at
// once (no wait), and the host's next whole block is taken even though one number was lost.
TEST(HostBlock, AReliableLinkSendsNothingAndKeepsInStepWithTheHost) {
  HostFixture f;
  f.p->call.ReliableLink = 0xFF;
  f.host.Send(HostBlock(0, "a"));
  EXPECT_EQ(f.NextBlock(), BlockResult::kAccepted);
  f.host.Send(HostBlock(0, "a"));
  EXPECT_EQ(f.NextBlock(), BlockResult::kDuplicate);
  f.host.Send(HostBlock(1, "b", 0, true));
  const uint64_t start = f.Ticks();
  EXPECT_EQ(f.NextBlock(), BlockResult::kFailed);
  EXPECT_LE(f.Ticks() - start, 2u) << "no wait for a retransmission";
  EXPECT_EQ(f.p->host.block.LastSeq, 0);
  f.host.Send(HostBlock(2, "c"));
  EXPECT_EQ(f.NextBlock(), BlockResult::kAccepted);
  EXPECT_EQ(f.p->host.block.LastSeq, 2);
  f.host.Send(HostBlock(3, "d"));
  EXPECT_EQ(f.NextBlock(), BlockResult::kAccepted);
  f.RunTicks(2);
  EXPECT_EQ(f.host.received, "");
}

TEST(HostBlock, CarrierLostWhileAwaitingARetransmissionEndsTheWait) {
  HostFixture f;
  f.host.on_receive = [&](uint8_t byte) {
    if (byte == 0x15) f.host.DropCarrier(f.t.m);
  };
  f.host.Send(HostBlock(0, "data", 0, true));
  const uint64_t start = f.Ticks();
  EXPECT_EQ(f.NextBlock(), BlockResult::kFailed);
  EXPECT_LE(f.Ticks() - start, 5u);
  EXPECT_EQ(f.host.received, "\0\x15"s);
}

// While the file manager holds the line every wait of a block ends: a host whose blocks keep
// arriving damaged is given up once ten waits' worth of ticks (1,800) have passed since the
// first NAK, stray bytes do not hold the wait past them, and an Esc ends any wait within a
// second (the key stays for the file manager). The host hangs up 5,000 ticks after the first
// NAK, so that a wait that would not end still does.
TEST(HostBlock, WhileTheFileManagerHoldsTheLineEveryWaitEnds) {
  struct Case {
    const char* name;
    bool resend_damaged;   // every NAK brings the block again (two ticks later), damaged again
    uint64_t noise_every;  // a stray byte every so many ticks after the first NAK (0: none)
    uint64_t esc_after;    // ticks after the first NAK (0: none)
    size_t least_naks, most_naks;
    uint64_t least_ticks, most_ticks;  // from the first NAK to the end of the block
  };
  const Case cases[] = {
      {"damaged every time", true, 0, 0, 100, 1000, 10 * 180, 10 * 180 + 20},
      {"stray bytes after the NAK", false, 100, 0, 1, 1, 10 * 180, 10 * 180 + 2},
      {"Esc in the wait for a retransmission", false, 0, 30, 1, 1, 30, 30 + 18},
  };
  const std::string data(200, 'd');
  for (const Case& c : cases) {
    HostFixture f;
    f.p->fmlink.FileManagerOpen = 0xFF;
    std::vector<uint64_t> nak_ticks;
    uint64_t resend_at = 0;  // the host sends again two ticks after a NAK (0: not due)
    f.host.on_receive = [&](uint8_t byte) {
      if (byte != 0x15) return;
      nak_ticks.push_back(f.Ticks());
      if (c.resend_damaged) resend_at = f.Ticks() + 2;
    };
    bool hung = false, typed = false;
    uint64_t noise_at = 0;
    f.t.m.idle_hook = [&](pc::Machine& m) {
      if (nak_ticks.empty() || hung) return;
      if (resend_at != 0 && m.ticks_delivered >= resend_at) {
        f.host.Send(HostBlock(0, data, 0, true));
        resend_at = 0;
      }
      const uint64_t since = m.ticks_delivered - nak_ticks.front();
      if (since >= 5000) {
        f.host.DropCarrier(m);
        hung = true;
        return;
      }
      if (c.noise_every != 0 && since >= noise_at) {
        f.host.Send("A");
        noise_at = since + c.noise_every;
      }
      if (c.esc_after != 0 && !typed && since >= c.esc_after) {
        test_support::Type(m, pc::TypedKey{pc::KeyName::kEscape});
        typed = true;
      }
    };
    f.host.Send(HostBlock(0, data, 0, true));
    EXPECT_EQ(f.NextBlock(), BlockResult::kFailed) << c.name;
    ASSERT_FALSE(nak_ticks.empty()) << c.name;
    EXPECT_GE(nak_ticks.size(), c.least_naks) << c.name;
    EXPECT_LE(nak_ticks.size(), c.most_naks) << c.name;
    EXPECT_GE(f.Ticks() - nak_ticks.front(), c.least_ticks) << c.name;
    EXPECT_LE(f.Ticks() - nak_ticks.front(), c.most_ticks) << c.name;
    EXPECT_FALSE(hung) << c.name;
    uint16_t key = 0;
    EXPECT_EQ(pc::KeyTest(f.t.m, key) && (key & 0xFF) == 0x1B, c.esc_after != 0) << c.name;
  }
}

}  // namespace
