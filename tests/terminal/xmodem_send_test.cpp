// The X/Ymodem senders on the virtual clock against a model receiver: the blocks each protocol
// sends as the receiver asks, the EOT handshake, and every way a send ends without the file
// arriving (each ends with its reason, and the receiver is told when it may still wait).
#include "terminal/xmodem_send.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>

#include "send_model.h"
#include "xmodem_fixture.h"

namespace {

using send_test::ModelReceiver;
using send_test::SendFixture;
using xmodem_test::Pattern;
using F = terminal::TransferFailure;

const std::string kCancel = std::string(5, char(0x18)) + std::string(5, '\b');

// Rounds the length up to a multiple of 128, so 129 bytes become 256 and 128 stay 128. An empty
// string stays empty, which is why a file without data is expected to arrive as no blocks at all.
std::string Padded(const std::string& bytes) {
  std::string out = bytes;
  out.resize((bytes.size() + 127) / 128 * 128, char(0x1A));
  return out;
}

// Compares whole blocks, header and check bytes included, so an error in the number, the padding
// or the check shows up as a difference in the string.
TEST(XmodemSendBlocks, BlocksAreWhatAReceiverChecks) {
  struct Case {
    uint8_t number;
    size_t count;
    bool long_block, crc;
  };
  // Counts below the block size make the builder pad with the 1Ah it is given: 5 of 128, 0 of 128
  // and 1000 of 1024. Numbers 255 and 0 are the two ends of the one-byte block number, whose
  // complement follows it in the header.
  const Case cases[] = {{1, 128, false, false},
                        {2, 5, false, true},
                        {255, 1024, true, true},
                        {0, 0, false, true},
                        {7, 1000, true, false}};
  for (const Case& c : cases) {
    const std::string data = Pattern(c.count, c.number);
    uint8_t out[terminal::kMaxBlockBytes];
    // The length counts the three header bytes and the check: 3 + 128 + 1 = 132 for a short block
    // with a sum, 3 + 1024 + 2 = 1029 for a long one with a CRC.
    const uint16_t length =
        terminal::BuildBlock(c.number, reinterpret_cast<const uint8_t*>(data.data()),
                             uint16_t(c.count), c.long_block, c.crc, 0x1A, out);
    // The fixture's own builder, as the receive tests' senders use it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length),
              xmodem_test::Block(c.number, data, c.crc, c.long_block))
        << int(c.number) << " " << c.count;
  }
}

TEST(XmodemSendBlocks, BlockZeroAndItsTime) {
  uint8_t data[128];
  // The leading 0 makes 01234567 an octal literal, and block 0 carries the time in octal, so the
  // same digits reappear in the text. The size next to it is decimal.
  terminal::BuildBlockZeroData("ONE.BIN", 40000, 01234567, false, data);
  // The explicit length 8 keeps the NUL after the seven letters of the name; without it the string
  // would end at that NUL.
  const std::string want = std::string("one.bin\0", 8) + "40000 1234567 100644";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), want.size()), want);
  for (size_t i = want.size(); i < 128; ++i) EXPECT_EQ(data[i], 0) << i;
  terminal::BuildBlockZeroData("RO.TXT", 0, 0, true, data);
  // RO.TXT and its NUL take 7 bytes, so the text starts at offset 7. The read-only flag turns mode
  // 100644 into 100444.
  EXPECT_STREQ(reinterpret_cast<char*>(data) + 7, "0 0 100444");

  struct Time {
    int year, month, day, hour, minute, second;
    uint32_t seconds;
  };
  // The first date DOS can store, a leap day in a century year, the end of a leap year, and a time
  // past the signed 32-bit limit of 2147483647. Seconds are even because DOS keeps them in units
  // of two.
  const Time times[] = {{1980, 1, 1, 0, 0, 0, 315532800u},
                        {2000, 2, 29, 12, 34, 56, 951827696u},
                        {2024, 12, 31, 23, 59, 58, 1735689598u},
                        {2099, 12, 31, 23, 59, 58, 4102444798u}};
  for (const Time& t : times) {
    // For 12:34:56 this gives 24576 + 1088 + 28 = 25692; the date below it, 2000-02-29, gives
    // 10240 + 64 + 29 = 10333.
    const uint16_t time = uint16_t((t.hour << 11) | (t.minute << 5) | (t.second / 2));
    const uint16_t date = uint16_t(((t.year - 1980) << 9) | (t.month << 5) | t.day);
    EXPECT_EQ(terminal::DosTimeToUnixSeconds(time, date), t.seconds) << t.year;
  }
}

struct ProtocolCase {
  const char* what;
  uint8_t protocol;
  uint8_t start;
  size_t size_bytes;
  std::string leads;  // S for a 128-byte block, T for 1,024
};

TEST(XmodemSend, EachProtocolSendsAsTheReceiverAsks) {
  // The 4,500 bytes split into four long blocks (4,096) and 404 bytes, which need four short ones.
  // With 897 bytes left, eight short blocks would be needed, the full 1,024 bytes, so one long
  // block carries them and the padded length is the same either way.
  const ProtocolCase cases[] = {
      {"Xmodem asked with NAK: sums", 1, 0x15, 300, "SSS"},
      {"Xmodem asked with C: CRCs", 1, 'C', 300, "SSS"},
      {"Crc/Xmodem asked with NAK", 2, 0x15, 129, "SS"},
      {"Ymodem (1K), the last 896 bytes as short blocks", 3, 'C', 1024 + 896, "TSSSSSSS"},
      {"Ymodem (1K), 897 bytes left go as one long block", 3, 'C', 1024 + 897, "TT"},
      {"Ymodem asked with NAK: short blocks and sums", 3, 0x15, 1024, "SSSSSSSS"},
      {"Ymodem/G streams when asked with G", 5, 'G', 4500, "TTTTSSSS"},
      {"Crc/Xmodem streams too when asked with G", 2, 'G', 256, "SS"},
      {"an empty file: EOT alone", 2, 'C', 0, ""},
  };
  for (const ProtocolCase& c : cases) {
    SendFixture f;
    f.receiver.start = c.start;
    const std::string data = Pattern(c.size_bytes, c.protocol);
    f.Put("F.BIN", data);
    EXPECT_TRUE(terminal::SendFiles(*f.p, c.protocol, "F.BIN"))
        << c.what << ": " << int(f.p->terminal.transfer.failure);
    EXPECT_TRUE(f.receiver.done) << c.what;
    EXPECT_EQ(f.receiver.leads, c.leads) << c.what;
    EXPECT_TRUE(f.receiver.data == Padded(data)) << c.what;
    // The byte the receiver asks with, not the protocol number, decides between sum and CRC. The
    // empty file sends no block, so no sum can be seen there.
    EXPECT_EQ(f.receiver.sums_seen, c.start == 0x15 && c.size_bytes != 0) << c.what;
    EXPECT_EQ(f.receiver.eots, 1) << c.what;
    EXPECT_EQ(f.receiver.cans, 0) << c.what;
  }
}

TEST(XmodemSend, BatchesSendBlockZeroAndEndWithAnEmptyOne) {
  for (const uint8_t start : {uint8_t('C'), uint8_t('G')}) {
    SendFixture f;
    f.receiver.start = start;
    f.receiver.batch = true;
    f.Put("ONE.BIN", Pattern(3000, 1));
    f.Put("SUB/TWO.TXT", Pattern(1, 2));
    f.Put("SUB/EMPTY.DAT", "");
    // Matches neither SUB\*.TXT nor SUB\E*.*, so its arrival would make the file count 4.
    f.Put("SUB/SKIP.BIN", "not named");
    // The time DOS shows for the file, 2 s apart from its neighbours: 2001-02-03 04:05:06.
    const uint16_t time = uint16_t((4 << 11) | (5 << 5) | 3),
                   date = uint16_t((21 << 9) | (2 << 5) | 3);
    // tm counts years from 1900 and months from 0, and -1 lets mktime work out daylight saving.
    // mktime reads the fields in the host's zone, while the expected seconds come straight from
    // the DOS fields, so block 0 must carry the local clock reading as if it were UTC.
    tm local{};
    local.tm_year = 101, local.tm_mon = 1, local.tm_mday = 3, local.tm_hour = 4;
    local.tm_min = 5, local.tm_sec = 6, local.tm_isdst = -1;
    const timeval when[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimes(f.Path("ONE.BIN").c_str(), when), 0);
    const uint8_t protocol = start == 'G' ? 6 : 4;
    EXPECT_TRUE(terminal::SendFiles(*f.p, protocol, "one.bin, SUB\\*.TXT SUB\\E*.*"))
        << int(f.p->terminal.transfer.failure);
    EXPECT_TRUE(f.receiver.done) << int(start);
    // Checked before the lookups by name, which expect lower case and no directory.
    ASSERT_EQ(f.receiver.files.size(), 3u) << int(start);
    EXPECT_TRUE(f.receiver.files["one.bin"] == Pattern(3000, 1));
    EXPECT_EQ(f.receiver.files["two.txt"], Pattern(1, 2));
    EXPECT_EQ(f.receiver.files["empty.dat"], "");
    // One entry for each of the three files; the empty block 0 that closes the batch is not among
    // them. The assertion also guards the index 0 below.
    ASSERT_EQ(f.receiver.block_zeros.size(), 3u);
    char want[64];
    std::snprintf(want, sizeof want, "3000 %o 100644",
                  unsigned(terminal::DosTimeToUnixSeconds(time, date)));
    EXPECT_EQ(f.receiver.block_zeros[0], want);
    EXPECT_EQ(f.receiver.eots, 3);
  }
}

// Some receivers answer the first EOT with NAK to be sure of it: EOT goes again, and the file
// is complete at its ACK.
TEST(XmodemSend, ANakAfterTheFirstEotIsAnsweredWithASecondEot) {
  for (const uint8_t protocol : {uint8_t(2), uint8_t(4)}) {
    SendFixture f;
    f.receiver.nak_first_eot = true;
    f.receiver.batch = protocol == 4;
    f.Put("F.BIN", Pattern(200, 3));
    EXPECT_TRUE(terminal::SendFiles(*f.p, protocol, "F.BIN")) << int(protocol);
    EXPECT_EQ(f.receiver.eots, 2) << int(protocol);
    const std::string& sent = f.receiver.from_program;
    // 200 bytes are 128 + 72, so the last block is number 2, padded and with a CRC.
    const std::string last_block = xmodem_test::Block(2, Pattern(200, 3).substr(128), true, false);
    // The two EOTs must follow the block directly, which shows that the NAK did not make the
    // sender repeat the block. The search covers the whole stream because a batch goes on after
    // the file.
    EXPECT_NE(sent.find(last_block + "\x04\x04"), std::string::npos) << int(protocol);
    EXPECT_TRUE(f.receiver.done) << int(protocol);
  }
}

struct FailureCase {
  const char* what;
  uint8_t protocol;
  std::string names;
  std::function<void(SendFixture&)> arrange;
  F failure;
  bool cancel_sent;  // the receiver was told with five CAN and five BS
};

TEST(XmodemSend, EveryFailureEndsWithItsReason) {
  // Makes an arrange step that runs act once the receiver has taken n blocks. n and act are copied
  // because the returned function outlives this call; f is held by reference, since the hook is
  // stored inside f itself.
  const auto after_block = [](int n, std::function<void(SendFixture&)> act) {
    return [n, act](SendFixture& f) {
      f.receiver.on_block = [n, act, &f](pc::Machine&, int taken) {
        if (taken == n) act(f);
      };
    };
  };
  const FailureCase cases[] = {
      {"the names find nothing", 4, "NONE.*", nullptr, F::kNotFound, true},
      {"a directory that is not there", 4, "NODIR\\F.BIN", nullptr, F::kNotFound, true},
      {"no names at all", 4, " , ", nullptr, F::kNoName, true},
      {"two files without batch", 2, "F.BIN G.BIN", nullptr, F::kOneFileOnly, true},
      {"nobody asks for the file", 2, "F.BIN", [](SendFixture& f) { f.receiver.silent = true; },
       F::kNoReceiver, true},
      {"every block NAKed", 2, "F.BIN", [](SendFixture& f) { f.receiver.nak_every_block = 1; },
       F::kTooManyErrors, true},
      {"the receiver cancels", 2, "F.BIN",
       after_block(2,
                   [](SendFixture& f) {
                     const uint8_t cancel[] = {0x18, 0x18, 0x18, 0x18, 0x18};
                     pc::PeerSend(f.t.m, 0, cancel, sizeof cancel);
                   }),
       F::kReceiverCancelled, false},
      {"the receiver cancels a stream", 5, "F.BIN",
       [](SendFixture& f) {
         f.receiver.start = 'G';
         f.receiver.on_block = [&f](pc::Machine&, int taken) {
           // Two CANs must be enough to stop a stream, where the sender is not waiting for an
           // answer to each block.
           const uint8_t cancel[] = {0x18, 0x18};
           if (taken == 1) pc::PeerSend(f.t.m, 0, cancel, sizeof cancel);
         };
       },
       F::kReceiverCancelled, false},
      {"carrier goes", 2, "F.BIN",
       after_block(3,
                   [](SendFixture& f) { pc::PeerSetStatus(f.t.m, 0, false, true, true, false); }),
       F::kCarrierLost, false},
      {"Esc on the keyboard while an answer is awaited", 2, "F.BIN",
       [](SendFixture& f) {
         f.receiver.answer_late = true;
         f.receiver.on_block = [&f](pc::Machine& m, int taken) {
           if (taken == 3) test_support::Type(m, pc::TypedKey{pc::KeyName::kEscape});
         };
       },
       F::kUserCancelled, true},
      {"Esc on the keyboard while streaming", 5, "F.BIN",
       [](SendFixture& f) {
         f.receiver.start = 'G';
         f.receiver.on_block = [&f](pc::Machine& m, int taken) {
           if (taken == 1) test_support::Type(m, pc::TypedKey{pc::KeyName::kEscape});
         };
       },
       F::kUserCancelled, true},
      {"the file vanishes while it is sent", 2, "F.BIN",
       after_block(1, [](SendFixture& f) { std::filesystem::remove(f.Path("F.BIN")); }),
       F::kFileVanished, true},
      {"the file shrinks while it is sent", 3, "F.BIN",
       after_block(1, [](SendFixture& f) { std::filesystem::resize_file(f.Path("F.BIN"), 1500); }),
       F::kFileShrank, true},
      {"the file shrinks after its last read", 2, "F.BIN",
       after_block(39, [](SendFixture& f) { std::filesystem::resize_file(f.Path("F.BIN"), 4000); }),
       F::kFileShrank, true},
      {"the batch's next file vanishes", 4, "F.BIN G.BIN",
       after_block(1, [](SendFixture& f) { std::filesystem::remove(f.Path("G.BIN")); }),
       F::kFileVanished, true},
  };
  for (const FailureCase& c : cases) {
    SendFixture f;
    f.receiver.batch = c.protocol == 4;
    // In 128-byte blocks this is 40 blocks; block 39 ends at byte 4992, so a change after it comes
    // with 8 bytes left. In the 1K case, a cut to 1,500 after block 1 leaves 476 bytes where 3,976
    // were due.
    f.Put("F.BIN", Pattern(5000, 9));
    f.Put("G.BIN", Pattern(100, 10));
    // Runs after the files exist and before the send, so it can set hooks that change them midway.
    // Cases whose names alone cause the failure have none, and calling an empty std::function
    // would throw.
    if (c.arrange) c.arrange(f);
    const uint64_t ticks_before = f.t.m.ticks_delivered;
    EXPECT_FALSE(terminal::SendFiles(*f.p, c.protocol, c.names.c_str())) << c.what;
    EXPECT_EQ(f.p->terminal.transfer.failure, c.failure) << c.what;
    const std::string& sent = f.receiver.from_program;
    // The cancel counts only as the last thing sent. The size test comes first because a shorter
    // stream would make the subtraction wrap and substr throw.
    const bool cancelled =
        sent.size() >= kCancel.size() && sent.substr(sent.size() - kCancel.size()) == kCancel;
    EXPECT_EQ(cancelled, c.cancel_sent) << c.what;
    EXPECT_FALSE(f.receiver.done) << c.what;
    // Every wait ends by its countdown: none of these takes longer than the 60 s the receiver
    // has to ask, or ten answers of 10 s.
    EXPECT_LE(f.t.m.ticks_delivered - ticks_before, 2000u) << c.what;
    // However the send ended, it must leave no file marked open in the transfer state.
    EXPECT_EQ(f.p->terminal.transfer.open_file, terminal::OpenReceive::kNone) << c.what;
  }
}

}  // namespace
