// The demo host's block size on a noisy line: the size rule as a table, then a session whose
// screen block is NAKed (made again shorter under its own number, nothing of the stream lost
// or sent twice) or goes unacknowledged (sent again as it was, and never cut afterwards).
#include "host/block_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_frames.h"
#include "host/host_session.h"
#include "support/password_hash.h"

namespace {

using demohost::BlockSize;

struct SizeRow {
  const char* what;
  std::vector<int> events;  // > 0: a clean block of that many bytes; < 0: a failed one
  size_t limit;
};

TEST(BlockSize, HalvesOnFailureAndDoublesAfterACleanRun) {
  auto clean = [](int bytes, int times) { return std::vector<int>(size_t(times), bytes); };
  auto join = [](std::vector<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const SizeRow rows[] = {
      {"fresh", {}, 1024},
      {"a full block fails", {-1024}, 512},
      {"failures halve it down to 64", {-1024, -512, -256, -128, -64, -64}, 64},
      {"a failed block of 300 bytes: half of it", {-300}, 150},
      {"a failed short block: no less than 64", {-20}, 64},
      {"eight clean blocks near the size double it", join({{-1024}, clean(512, 8)}), 1024},
      {"seven are not enough", join({{-1024}, clean(512, 7)}), 512},
      {"a failure breaks the run", join({{-1024}, clean(512, 7), {-512}, clean(256, 7)}), 256},
      {"blocks under half the size do not count", join({{-1024}, clean(255, 30)}), 512},
      {"back up from 64, one doubling per run", join({{-64, -64}, clean(64, 16)}), 256},
      {"never past the ceiling", clean(1024, 40), 1024},
  };
  for (const SizeRow& row : rows) {
    BlockSize size(1024);
    for (const int e : row.events) {
      if (e > 0) {
        size.Clean(size_t(e));
      } else {
        size.Failed(size_t(-e));
      }
    }
    EXPECT_EQ(size.limit(), row.limit) << row.what;
  }
}

struct Block {
  uint8_t seq = 0;
  std::vector<uint8_t> data;
};

// A driven session logged in, its 'C' acknowledged and answered, with what it sends taken
// apart into blocks.
struct Session {
  std::vector<uint8_t> sent;
  demohost::HostSession session;
  uint64_t now_ms = 0;

  Session()
      : session(Settings(), true,
                [this](const uint8_t* b, size_t n) { sent.insert(sent.end(), b, b + n); }) {
    session.Connect(now_ms);
    Say("\r\rkestrel\r");
    sent.clear();  // the greeting
    Say(std::string(2, '\0'));
    const std::vector<Block> first = Take();
    EXPECT_EQ(first.size(), 1u);
    Say(std::string("\0\x06", 2));
    Say("\r" + std::string(demohost::kIdentificationBytes - 1, 'i'));
    Take();
  }
  static demohost::HostSettings Settings() {
    demohost::HostSettings s;
    s.password_hash = test_support::PasswordHash("kestrel");
    s.copy_only = false;
    return s;
  }
  void Say(const std::string& bytes) {
    for (const char c : bytes) session.Receive(uint8_t(c), now_ms);
  }
  void Later(uint64_t ms) {
    now_ms += ms;
    session.Poll(now_ms);
  }
  void Ack(const Block& b) { Say(std::string{'\0', char(demohost::AckFor(b.seq))}); }
  // The blocks sent since the last look (each checked whole).
  std::vector<Block> Take() {
    std::vector<Block> blocks;
    size_t i = 0;
    while (i + 4 <= sent.size()) {
      const size_t length = sent[i + 1] | (sent[i + 2] << 8);
      if (sent[i] != demohost::kBlockIntroducer || i + 3 + length + 2 > sent.size()) {
        ADD_FAILURE() << "no whole block at " << i;
        break;
      }
      Block b;
      b.seq = uint8_t((sent[i + 3] >> 3) & 7);
      b.data.assign(sent.begin() + long(i + 4), sent.begin() + long(i + 3 + length));
      blocks.push_back(b);
      i += 3 + length + 2;
    }
    sent.clear();
    return blocks;
  }
  // Every block ACKed as it comes until the host has nothing more to send: their data in order.
  std::vector<uint8_t> AckUntilIdle() {
    std::vector<uint8_t> stream;
    for (int guard = 0; guard < 100 && !session.idle(); ++guard) {
      Later(10);
      for (const Block& b : Take()) {
        stream.insert(stream.end(), b.data.begin(), b.data.end());
        Ack(b);
      }
    }
    EXPECT_TRUE(session.idle());
    return stream;
  }
};

// 24 rows of text in one colour: several blocks of the stream.
void FillScreen(demohost::HostScreen& screen) {
  std::string text = "\x1b[2J\x1b[H\x1b[1;33;44m";
  for (int row = 0; row < 24; ++row) {
    for (int column = 0; column < 80; ++column) text += char('!' + (row * 5 + column) % 90);
  }
  screen.Write(text);
}

TEST(HostBlockSize, ANakedBlockIsMadeAgainShorterUnderItsNumberAndNothingIsLost) {
  Session clean;
  FillScreen(clean.session.screen());
  const std::vector<uint8_t> whole_stream = clean.AckUntilIdle();
  ASSERT_GT(whole_stream.size(), 3 * demohost::kMaxBlockData);

  Session noisy;
  FillScreen(noisy.session.screen());
  noisy.Later(10);
  std::vector<Block> blocks = noisy.Take();
  ASSERT_EQ(blocks.size(), 1u);
  const Block first = blocks[0];
  EXPECT_GT(first.data.size(), demohost::kMaxBlockData - 4);
  noisy.Say(std::string("\0\x15", 2));  // NAK
  blocks = noisy.Take();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].seq, first.seq) << "the same number";
  EXPECT_LE(blocks[0].data.size(), first.data.size() / 2);
  EXPECT_TRUE(std::equal(blocks[0].data.begin(), blocks[0].data.end(), first.data.begin()))
      << "the shorter block is the start of the longer one";
  EXPECT_LE(noisy.session.block_limit(), first.data.size() / 2);
  // It is taken; the rest of the stream follows in blocks of the new size.
  std::vector<uint8_t> stream = blocks[0].data;
  noisy.Ack(blocks[0]);
  size_t longest = 0;
  for (int guard = 0; guard < 100 && !noisy.session.idle(); ++guard) {
    noisy.Later(10);
    for (const Block& b : noisy.Take()) {
      longest = std::max(longest, b.data.size());
      stream.insert(stream.end(), b.data.begin(), b.data.end());
      noisy.Ack(b);
    }
  }
  EXPECT_LE(longest, first.data.size() / 2);
  EXPECT_TRUE(stream == whole_stream)
      << "the stream, cut otherwise, is the same byte for byte (" << stream.size() << " against "
      << whole_stream.size() << " bytes)";
}

TEST(HostBlockSize, ABlockThatWentAgainForWantOfAnAckIsNeverCut) {
  Session s;
  FillScreen(s.session.screen());
  s.Later(10);
  std::vector<Block> blocks = s.Take();
  ASSERT_EQ(blocks.size(), 1u);
  const Block first = blocks[0];
  s.Later(demohost::kAckTimeoutMs);  // no ACK: the same block again
  blocks = s.Take();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].seq, first.seq);
  EXPECT_TRUE(blocks[0].data == first.data);
  // The remote may have taken the first sending whole: a NAK now gets the same block once more.
  s.Say(std::string("\0\x15", 2));
  blocks = s.Take();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0].data == first.data);
  s.Ack(blocks[0]);
  // The blocks after it are shorter.
  s.Later(10);
  blocks = s.Take();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_LE(blocks[0].data.size(), first.data.size() / 2);
}

}  // namespace

// In the file manager a request the host has already answered may come again: the remote never
// saw the reply. The reply goes again, also when a stray byte of the line that read as its ACK
// had made the host take it as delivered.
TEST(HostBlockSize, ARepeatedRequestGetsItsReplyAgainEvenAfterAStrayAck) {
  Session s;
  s.Say("\x05"
        "C");  // the file manager opens
  s.Take();
  const uint8_t request[] = {0x08, 0x00, 0x00};  // the current directory of the default drive
  const std::vector<uint8_t> frame = demohost::FrameBlock(1, 0, request, sizeof request);
  auto say_frame = [&] { s.Say(std::string(frame.begin(), frame.end())); };
  // What the host sends after its ACK of the request: the reply, taken apart.
  auto reply_after_ack = [&]() -> std::vector<Block> {
    EXPECT_FALSE(s.sent.empty());
    if (s.sent.empty()) return {};
    EXPECT_EQ(s.sent[0], demohost::AckFor(1)) << "the request is acknowledged first";
    s.sent.erase(s.sent.begin());
    return s.Take();
  };
  say_frame();
  const std::vector<Block> first = reply_after_ack();
  ASSERT_EQ(first.size(), 1u);

  struct Case {
    const char* what;
    bool stray_ack;
  };
  for (const Case c : {Case{"the reply was lost", false}, Case{"a stray ACK came in", true}}) {
    if (c.stray_ack) s.Say(std::string(1, char(demohost::AckFor(first[0].seq))));
    s.Say("\xCD\xCD");  // the repeat mark before a repeated request
    say_frame();
    const std::vector<Block> again = reply_after_ack();
    ASSERT_EQ(again.size(), 1u) << c.what;
    EXPECT_EQ(again[0].seq, first[0].seq) << c.what;
    EXPECT_EQ(again[0].data, first[0].data) << c.what;
  }
}
