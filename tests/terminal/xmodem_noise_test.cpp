// The receiver against the damage a noisy line does to the sender's blocks, on the virtual
// clock: an EOT is taken only when it can be nothing else, a repeated block only when it is
// sound, and streaming stops at the first bad block instead of leaving a hole in the file.
#include <gtest/gtest.h>

#include "xmodem_fixture.h"

namespace {

using xmodem_test::Block;
using xmodem_test::BlockZero;
using xmodem_test::Pattern;
using xmodem_test::ScriptedFixture;
namespace x = xmodem_test;

const std::string kAck(1, char(x::kAck)), kNak(1, char(x::kNak)), kEot(1, char(x::kEot));
const std::string kCancel = std::string(5, char(x::kCan)) + std::string(5, '\b');

struct NoiseCase {
  const char* what;
  uint8_t protocol;
  std::vector<x::ScriptedSender::Step> steps;
  bool ok;
  std::string file;      // under GOT.BIN, or the batch's X.DAT
  std::string received;  // every byte the receiver sent
  terminal::TransferFailure failure;
};

TEST(XmodemNoise, DamagedBlocksAndFalseEnds) {
  const std::string a = Pattern(128, 61), b = Pattern(128, 62), c = Pattern(128, 63),
                    d = Pattern(128, 64);
  std::string bad_copy_of_a = Block(1, a, true, false);
  bad_copy_of_a[40] = char(bad_copy_of_a[40] ^ 0x10);
  std::string bad_block_2 = Block(2, b, true, false);
  bad_block_2[70] = char(bad_block_2[70] ^ 0x01);
  // Block 4 with its SOH lost: its number, 04h, looks like an EOT with the block behind it.
  const std::string headless_4 = Block(4, d, true, false).substr(1);
  const uint8_t C = 'C', ack = x::kAck, nak = x::kNak;
  using F = terminal::TransferFailure;
  const NoiseCase cases[] = {
      {"an EOT after noise is refused, the EOT sent again taken",
       2,
       {{C, Block(1, a, true, false)}, {ack, "\x81" + kEot}, {nak, kEot}},
       true,
       a,
       "C" + kAck + kNak + kAck,
       F::kNone},
      {"a lost SOH before block number 4 is no end of file",
       2,
       {{C, Block(1, a, true, false)},
        {ack, Block(2, b, true, false)},
        {ack, Block(3, c, true, false)},
        {ack, headless_4},
        {nak, Block(4, d, true, false)},
        {ack, kEot}},
       true,
       a + b + c + d,
       "C" + kAck + kAck + kAck + kNak + kAck + kAck,
       F::kNone},
      {"a damaged copy of the last block is not acknowledged",
       2,
       {{C, Block(1, a, true, false)},
        {ack, bad_copy_of_a},
        {nak, Block(2, b, true, false)},
        {ack, kEot}},
       true,
       a + b,
       "C" + kAck + kNak + kAck + kAck,
       F::kNone},
      {"Ymodem/G stops at a bad block",
       5,
       {{'G', Block(1, a, true, false) + bad_block_2 + kEot}},
       false,
       "",
       "G" + kCancel,
       F::kStreamError},
  };
  for (const NoiseCase& k : cases) {
    ScriptedFixture f(k.protocol);
    f.sender.steps = k.steps;
    EXPECT_EQ(terminal::ReceiveFiles(*f.p), k.ok) << k.what;
    EXPECT_EQ(f.sender.received, k.received) << k.what;
    EXPECT_EQ(f.p->terminal.transfer.failure, k.failure) << k.what;
    if (k.ok) {
      EXPECT_EQ(f.File("GOT.BIN"), k.file) << k.what;
    } else {
      EXPECT_FALSE(f.Exists("GOT.BIN")) << k.what;
    }
  }
}

TEST(XmodemNoise, AnEotBeforeTheAnnouncedSizeIsRefused) {
  const std::string data = Pattern(200, 65);
  ScriptedFixture f(4);
  f.sender.steps = {{'C', BlockZero("X.DAT", "200")},
                    {'C', Block(1, data, true, false)},
                    {x::kAck, kEot},  // 72 bytes short: taken for noise
                    {x::kNak, Block(2, data.substr(128), true, false)},
                    {x::kAck, kEot},
                    {'C', BlockZero("", "")}};
  EXPECT_TRUE(terminal::ReceiveFiles(*f.p));
  EXPECT_EQ(f.File("X.DAT"), data);
  EXPECT_EQ(f.sender.received, "C" + kAck + "C" + kAck + kNak + kAck + kAck + "C" + kAck);
}

}  // namespace
