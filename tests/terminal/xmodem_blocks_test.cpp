// The receiver against a scripted sender on the virtual clock: block checks and their answers,
// block sizes, block 0 of a batch, and what is left on disk after a failure.
#include <gtest/gtest.h>

#include <vector>

#include "xmodem_fixture.h"

namespace {

using xmodem_test::Block;
using xmodem_test::BlockZero;
using xmodem_test::Pattern;
using xmodem_test::ScriptedFixture;
namespace x = xmodem_test;

// Runs the X/Ymodem receiver against scripted senders and checks the bytes it answered, the files
// it left and the units it counted. A ScriptedSender step is released only by the receiver byte it
// waits for, so a wrong answer stalls the script and the test fails. ReceiveFiles returns when the
// whole transfer is over, so scripts, typed keys and hooks are set up before the call. The CRC and
// the parsing of block 0 are tested first, without a line. These one-byte strings let expected
// answers be built by concatenation.
const std::string kAck(1, char(x::kAck)), kNak(1, char(x::kNak)), kEot(1, char(x::kEot));
// Five CANs, then five backspaces: the exact bytes expected when the receiver itself gives up a
// batch.
const std::string kCancel = std::string(5, char(x::kCan)) + std::string(5, '\b');

TEST(XmodemCheck, CrcKnownAnswerAndRegisterForm) {
  const std::string text = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_EQ(terminal::Crc16Xmodem(bytes, text.size()), 0x31C3);
  // The receiver's form: data and then the two CRC bytes through the register leave 0.
  uint16_t crc = 0;
  for (uint8_t b : text) crc = terminal::CrcUpdate(crc, b);
  // The high byte has to go in first, as it does on the line; a single wrong bit in the second
  // byte leaves a remainder other than 0.
  crc = terminal::CrcUpdate(crc, 0x31);
  EXPECT_EQ(terminal::CrcUpdate(crc, 0xC3), 0);
  EXPECT_NE(terminal::CrcUpdate(crc, 0xC4), 0);
}

// A run goes through the register as its bytes would one at a time, whatever its length and
// wherever the register stood, and whatever the bytes.
TEST(XmodemCheck, CrcOfARunIsTheBytesOneAtATime) {
  // 1029 bytes is a whole 1K block with CRC: 3 of header, 1024 of data and 2 of check.
  std::vector<uint8_t> bytes(1029);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) {
    // A fixed seed makes the bytes the same on every run, so a failure can be repeated.
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  for (const uint16_t start : {0x0000, 0xFFFF, 0x8000, 0x1D0F}) {
    // Lengths on and beside 8, 16, 64 and 80 exercise the change from whole chunks to a remainder,
    // should the run be processed in chunks. Length 0 must return the start value unchanged.
    for (const size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 79, 80, 81, 128, 1024,
                                1029}) {
      uint16_t expected = start;
      for (size_t i = 0; i < length; ++i) expected = terminal::CrcUpdate(expected, bytes[i]);
      EXPECT_EQ(terminal::CrcUpdateRun(start, bytes.data(), length), expected)
          << "start " << start << ", " << length << " bytes";
    }
  }
}

TEST(XmodemCheck, BlockZeroNamesAndSizes) {
  struct Case {
    std::string data;
    terminal::BlockZero kind;
    const char* name;
    bool size_known;
    uint64_t size_bytes;
  };
  using K = terminal::BlockZero;
  const std::string z(1, '\0');
  // The size ends at the first space, so "1000 14012345 100644" gives 1000, and a size beyond 32
  // bits is held at 0xFFFFFFFF. 8388608 bytes are 65536 units of 128, one more than 16 bits can
  // count. The parser refuses a name longer than 8.3, although ReceiveFiles takes long names under
  // shortened ones, as a batch test below shows.
  const Case cases[] = {
      {z + "junk", K::kEndOfBatch, "", false, 0},
      {"DATA.TXT" + z + "1000 14012345 100644", K::kFile, "DATA.TXT", true, 1000},
      {"a.b" + z, K::kFile, "a.b", false, 0},
      {"BIG.DAT" + z + "8388608", K::kFile, "BIG.DAT", true, 8388608},
      {"HUGE.DAT" + z + "99999999999", K::kFile, "HUGE.DAT", true, 0xFFFFFFFFu},
      {"TWELVE45.TXT" + z + "1", K::kFile, "TWELVE45.TXT", true, 1},
      {"THIRTEEN.TEXT" + z + "1", K::kRefused, "", false, 0},
      {"C:DATA.TXT" + z, K::kRefused, "", false, 0},
      {"SUB\\DATA.TXT" + z, K::kRefused, "", false, 0},
      {"sub/data.txt" + z, K::kRefused, "", false, 0},
      {".." + z, K::kRefused, "", false, 0},
      {"A..B" + z, K::kRefused, "", false, 0},
      {"BELL\a.TXT" + z, K::kRefused, "", false, 0},
      {std::string(128, 'A'), K::kRefused, "", false, 0},  // no terminating zero
  };
  for (const Case& c : cases) {
    terminal::BlockZeroFile file;
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.data.data());
    // The data is not padded to 128 bytes here, so a size such as "1" ends at the given length and
    // not at a zero.
    EXPECT_EQ(terminal::ParseBlockZero(bytes, c.data.size(), file), c.kind) << c.data;
    // Name and size are compared only for a file; the values listed for the other kinds are never
    // looked at.
    if (c.kind != K::kFile) continue;
    EXPECT_STREQ(file.name.data(), c.name);
    EXPECT_EQ(file.size_known, c.size_known) << c.name;
    EXPECT_EQ(file.size_bytes, c.size_bytes) << c.name;
  }
}

// One file under Crc/Xmodem (or another index) with a script of the sender's answers.
struct SingleCase {
  const char* what;
  // Index 1 opens with NAK and uses 8-bit sums, 2 opens with 'C' and uses CRCs, and 5 opens with
  // 'G'.
  uint8_t protocol;
  std::vector<x::ScriptedSender::Step> steps;
  bool ok;
  std::string file;      // expected contents; unused when the file must be gone
  std::string received;  // every byte the receiver sent
  // Counted in 128-byte units, so a short block and a 1K block make 1 + 8 = 9.
  uint32_t units;
};

TEST(XmodemReceive, BlockChecksAndAnswers) {
  const std::string a = Pattern(128, 1), b = Pattern(128, 2), big = Pattern(1024, 3);
  std::string bad_crc = Block(1, a, true, false);
  // Flips one bit of the CRC's low byte; header and data stay valid.
  bad_crc.back() = char(bad_crc.back() ^ 1);
  std::string bad_complement = Block(1, a, true, false);
  // The right complement of block 1 is 0xFE. The CRC covers the data only, so it still matches and
  // the complement alone must cause the refusal.
  bad_complement[2] = 0x00;
  std::string bad_sum = Block(1, a, false, false);
  bad_sum.back() = char(bad_sum.back() + 1);
  // Only 60 of the block's 133 bytes come, so the receiver has to stop waiting for the rest by
  // itself.
  const std::string short_block = Block(1, a, true, false).substr(0, 60);
  const uint8_t c = 'C', nak = x::kNak, ack = x::kAck, can = x::kCan;
  std::vector<x::ScriptedSender::Step> ten_bad = {{c, bad_crc}};
  // The start character releases the first bad block and nine NAKs the others. The tenth NAK finds
  // no step left, which is why ten NAKs are expected.
  for (int i = 0; i < 9; ++i) ten_bad.push_back({nak, bad_crc});
  // Each answer releases the next step, so the EOT waits for the last block's ACK. The repeated
  // block draws an ACK but adds no unit: four ACKs, two units. The ZMODEM text holds a single CAN,
  // which must not count as a cancel, while two in a row after a block do. Its literal is split
  // after \x18 because the B would otherwise be read as a further hex digit.
  const SingleCase cases[] = {
      {"two good blocks",
       2,
       {{c, Block(1, a, true, false)}, {ack, Block(2, b, true, false)}, {ack, kEot}},
       true,
       a + b,
       "C" + kAck + kAck + kAck,
       2},
      {"bad CRC is refused, then the resent block taken",
       2,
       {{c, bad_crc}, {nak, Block(1, a, true, false)}, {ack, kEot}},
       true,
       a,
       "C" + kNak + kAck + kAck,
       1},
      {"wrong complement",
       2,
       {{c, bad_complement}, {nak, Block(1, a, true, false)}, {ack, kEot}},
       true,
       a,
       "C" + kNak + kAck + kAck,
       1},
      {"wrong block number",
       2,
       {{c, Block(3, a, true, false)}, {nak, Block(1, a, true, false)}, {ack, kEot}},
       true,
       a,
       "C" + kNak + kAck + kAck,
       1},
      {"block cut short",
       2,
       {{c, short_block}, {nak, Block(1, a, true, false)}, {ack, kEot}},
       true,
       a,
       "C" + kNak + kAck + kAck,
       1},
      {"repeated block acknowledged, not written twice",
       2,
       {{c, Block(1, a, true, false)},
        {ack, Block(1, a, true, false)},
        {ack, Block(2, b, true, false)},
        {ack, kEot}},
       true,
       a + b,
       "C" + kAck + kAck + kAck + kAck,
       2},
      {"checksum protocol, bad sum, and a 1K block",
       1,
       {{nak, bad_sum},
        {nak, Block(1, a, false, false)},
        {ack, Block(2, big, false, true)},
        {ack, kEot}},
       true,
       a + big,
       kNak + kNak + kAck + kAck + kAck,
       9},
      {"noise before a block is skipped",
       2,
       {{c, "xyz" + Block(1, a, true, false)}, {ack, kEot}},
       true,
       a,
       "C" + kAck + kAck,
       1},
      {"a ZMODEM announcement before the first block is skipped",
       2,
       {{c,
         "rz\r**\x18"
         "B00000000000000\r\x8a\x11" +
             Block(1, a, true, false)},
        {ack, kEot}},
       true,
       a,
       "C" + kAck + kAck,
       1},
      {"Ymodem/G streams without ACKs but acknowledges EOT",
       5,
       {{'G', Block(1, a, true, false) + Block(2, big, true, true) + kEot}},
       true,
       a + big,
       "G" + kAck,
       9},
      {"the sender cancels",
       2,
       {{c, Block(1, a, true, false)}, {ack, std::string(2, char(can))}},
       false,
       "",
       "C" + kAck,
       1},
      {"ten bad blocks in a row end it without a cancel", 2, ten_bad, false, "",
       "C" + std::string(10, char(nak)), 0},
  };
  for (const SingleCase& k : cases) {
    ScriptedFixture f(k.protocol);
    f.sender.steps = k.steps;
    EXPECT_EQ(terminal::ReceiveFiles(*f.p), k.ok) << k.what;
    EXPECT_EQ(f.sender.received, k.received) << k.what;
    EXPECT_EQ(f.p->terminal.transfer.BlockUnits, k.units) << k.what;
    if (k.ok) {
      EXPECT_EQ(f.File("GOT.BIN"), k.file) << k.what;
    } else {
      // A failed transfer must leave no partial file, even when a block had been taken, as in the
      // cancel case.
      EXPECT_FALSE(f.Exists("GOT.BIN")) << k.what;
    }
  }
}

TEST(XmodemReceive, NakComesAfterTheLineIsQuiet) {
  ScriptedFixture f(2);
  std::string bad = Block(1, Pattern(128, 4), true, false);
  bad[2] = 0;
  // The NAK waits until the line has been quiet for 9 ticks after the bad block.
  f.sender.steps = {{'C', bad}, {x::kNak, Block(1, Pattern(128, 4), true, false)}, {x::kAck, kEot}};
  EXPECT_TRUE(terminal::ReceiveFiles(*f.p));
  // Stops the test here if no second byte came, since the next lines index it.
  ASSERT_GE(f.sender.received_ticks.size(), 2u);
  EXPECT_GE(f.sender.received_ticks[1] - f.sender.received_ticks[0], 9u);
  // The block's 133 bytes take about 12 ms at 115200 bit/s, less than one tick, so the gap is
  // nearly all quiet time; 3 ticks are left as slack.
  EXPECT_LE(f.sender.received_ticks[1] - f.sender.received_ticks[0], 12u);
}

TEST(XmodemReceive, StartCharacterRepeatsTenTimes) {
  ScriptedFixture quiet(2);
  const uint64_t start = quiet.t.m.ticks_delivered;
  EXPECT_FALSE(terminal::ReceiveFiles(*quiet.p));
  EXPECT_EQ(quiet.sender.received, std::string(10, 'C'));
  // 1820 ticks are ten waits of 182, about 10 seconds each at 18.2 ticks a second.
  EXPECT_GE(quiet.t.m.ticks_delivered - start, 1820u);
  EXPECT_FALSE(quiet.Exists("GOT.BIN"));

  // A sender that answers the third "C".
  ScriptedFixture late(2);
  const std::string a = Pattern(128, 5);
  late.t.m.idle_hook = [&late, a, sent = 0](pc::Machine& m) mutable {
    // The received text stays "CCC" over many idle calls, so without the flag the block would be
    // sent again at each of them.
    if (sent == 0 && late.sender.received == "CCC") {
      sent = 1;
      const std::string bytes = Block(1, a, true, false);
      pc::PeerSend(m, 0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      late.sender.steps = {{x::kAck, kEot}};
    }
  };
  EXPECT_TRUE(terminal::ReceiveFiles(*late.p));
  EXPECT_EQ(late.sender.received, "CCC" + kAck + kAck);
  EXPECT_EQ(late.File("GOT.BIN"), a);
}

TEST(XmodemReceive, EscEndsAStartWaitAsAnUnansweredAttempt) {
  ScriptedFixture f(2);
  const std::string a = Pattern(128, 11);
  // The empty first step uses up the first 'C' without an answer, so only the second one brings
  // the block.
  f.sender.steps = {{'C', ""}, {'C', Block(1, a, true, false)}, {x::kAck, kEot}};
  test_support::TypeText(f.t.m, "x");  // thrown away
  test_support::Type(f.t.m, pc::TypedKey{pc::KeyName::kEscape});
  EXPECT_TRUE(terminal::ReceiveFiles(*f.p));
  EXPECT_EQ(f.sender.received, "CC" + kAck + kAck);
  // An unanswered wait lasts about 182 ticks; fewer than 20 shows that Esc cut it short.
  EXPECT_LT(f.sender.received_ticks[1] - f.sender.received_ticks[0], 20u);
  EXPECT_EQ(f.File("GOT.BIN"), a);
}

TEST(YmodemReceive, BatchKeepsExactSizesAndRefusesBadNames) {
  const std::string data = Pattern(1024, 6);
  std::vector<x::ScriptedSender::Step> steps = {{'C', BlockZero("DATA.TXT", "1000 0 100644")}};
  // Sends nothing, but makes the script insist on block 0's ACK before the 'C' that releases block
  // 1; a byte that no step waits for is simply ignored.
  steps.push_back({x::kAck, ""});
  // Eight blocks carry 1024 bytes for an announced 1000, so the last 24 must not reach the file.
  for (int n = 1; n <= 8; ++n) {
    steps.push_back({n == 1 ? uint8_t('C') : x::kAck,
                     Block(uint8_t(n), data.substr(size_t(n - 1) * 128, 128), true, false)});
  }
  // Past the announced size: the extra block is taken and dropped.
  steps.push_back({x::kAck, Block(9, Pattern(128, 7), true, false)});
  steps.push_back({x::kAck, kEot});
  // An empty name ends the batch; it is released by the 'C' that follows the ACK of the EOT.
  steps.push_back({'C', BlockZero("", "")});
  ScriptedFixture f(4);
  f.sender.steps = steps;
  struct Shown {
    uint32_t units, size_units;
    uint16_t fill_bytes;
  };
  std::vector<Shown> shown;  // at each wait for a block
  f.p->terminal.transfer.progress = [&shown](const terminal::TransferState& t,
                                             terminal::TransferEvent e) {
    if (e == terminal::TransferEvent::kBlockWait) {
      shown.push_back({t.BlockUnits, t.SizeUnits, t.BufferFill});
    }
  };
  EXPECT_TRUE(terminal::ReceiveFiles(*f.p));
  EXPECT_EQ(f.File("DATA.TXT"), data.substr(0, 1000));
  ASSERT_FALSE(shown.empty());
  // The wait for the EOT: 8 of 8 units, and the extra block added nothing to the buffer.
  EXPECT_EQ(shown.back().units, 8u);
  // 1000 / 128 is 7.8, rounded up to 8 units.
  EXPECT_EQ(shown.back().size_units, 8u);
  EXPECT_EQ(shown.back().fill_bytes, 1000);

  for (const char* name : {"C:\\DATA.TXT", "SUB\\DATA.TXT", "../DATA.TXT", "BELL\a.TXT"}) {
    ScriptedFixture g(4);
    g.sender.steps = {{'C', BlockZero(name, "10")}};
    EXPECT_FALSE(terminal::ReceiveFiles(*g.p)) << name;
    // The block itself is sound, so it is acknowledged first; the name then cancels the whole
    // batch.
    EXPECT_EQ(g.sender.received, "C" + kAck + kCancel) << name;
    EXPECT_TRUE(std::filesystem::is_empty(g.t.dir)) << name;
  }
}

// Long names are shortened as DOS shortens them, each to a name of its own, and the batch
// goes on.
TEST(YmodemReceive, LongNamesAreShortened) {
  const std::string a = Pattern(100, 31), b = Pattern(50, 32);
  ScriptedFixture f(4);
  // Both names shorten to the same LONGFI stem, so the second must take ~2 and not overwrite the
  // first. The sizes 100 and 50 also cut off the 1Ah padding of each block.
  f.sender.steps = {{'C', BlockZero("longfilename1.txt", "100")},
                    {'C', Block(1, a, true, false)},
                    {x::kAck, kEot},
                    {'C', BlockZero("longfilename2.txt", "50")},
                    {'C', Block(1, b, true, false)},
                    {x::kAck, kEot},
                    {'C', BlockZero("", "")}};
  EXPECT_TRUE(terminal::ReceiveFiles(*f.p));
  EXPECT_EQ(f.File("LONGFI~1.TXT"), a);
  EXPECT_EQ(f.File("LONGFI~2.TXT"), b);
}

TEST(YmodemReceive, LostCarrierKeepsCompleteFilesOnly) {
  const std::string one = Pattern(200, 8), two = Pattern(300, 9);
  ScriptedFixture f(4);
  // ONE.DAT needs two blocks, 128 + 72 bytes, and is closed by its EOT. TWO.DAT needs three, but
  // carrier drops at the ACK of its first.
  f.sender.steps = {
      {'C', BlockZero("ONE.DAT", "200")},
      {'C', Block(1, one, true, false)},
      {x::kAck, Block(2, one.substr(128), true, false)},
      {x::kAck, kEot},
      {'C', BlockZero("TWO.DAT", "300")},
      {'C', Block(1, two, true, false)},
      {x::kAck, "", true},
  };
  EXPECT_FALSE(terminal::ReceiveFiles(*f.p));
  EXPECT_EQ(f.File("ONE.DAT"), one);
  EXPECT_FALSE(f.Exists("TWO.DAT"));
  // Only the tail is compared: the cancel must be the last thing sent, even after carrier is lost.
  EXPECT_EQ(f.sender.received.substr(f.sender.received.size() - kCancel.size()), kCancel);
}

}  // namespace
