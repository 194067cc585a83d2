// The blocks of an upload on a line that damages them: the write size rule as a table; a write
// cut shorter only when the host has taken none of its sendings (nothing but NAKs, or nothing,
// came back), the repeat mark twice, the host's refusals counted apart from attempts without
// an answer; and an upload whose last reply (the close) never comes reported neither complete
// nor logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filemgr/commands.h"
#include "filemgr/file_link.h"
#include "filemgr/payload_codings.h"
#include "filemgr/write_size.h"
#include "file_link_fixture.h"
#include "host_fixture.h"

namespace {

using filemgr::WriteSize;

TEST(WriteSize, HalvesOnAFailureAndDoublesAfterACleanRun) {
  struct Row {
    const char* what;
    std::string events;  // f: a failed block of the limit, c: a clean one, s: a clean short one
    uint16_t limit;
  };
  const Row rows[] = {
      {"the most a write holds at first", "", 384},
      {"halved at each failure", "ff", 96},
      {"never below the shortest", "ffffff", 64},
      {"seven clean blocks are not a run", "fccccccc", 192},
      {"eight are, and the limit doubles", "fcccccccc", 384},
      {"never above the most", "cccccccc", 384},
      {"a failure starts the run again", "fcccccccfcccccccc", 192},
      {"short blocks say nothing", "fssssssssss", 192},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WriteSize size;
    for (char e : r.events) {
      if (e == 'f') filemgr::WriteFailed(size, size.limit_bytes);
      if (e == 'c') filemgr::WriteClean(size, size.limit_bytes);
      if (e == 's') filemgr::WriteClean(size, uint16_t(size.limit_bytes / 2 - 1));
    }
    EXPECT_EQ(size.limit_bytes, r.limit);
  }
  WriteSize size;
  filemgr::WriteFailed(size, 100);  // a block shorter than the limit failed: half of it
  EXPECT_EQ(size.limit_bytes, 64);
}

struct WriteLink : filemgr_test::LinkFixture {
  std::string data = filemgr_test::Repeated(384, 3);
  filemgr::FileRequest write =
      filemgr::MakeWrite(reinterpret_cast<const uint8_t*>(data.data()), 384);
  WriteSize size;
  int nak_after_marks = 0;  // the host NAKs this many pairs of repeat marks (a block that
                            // lost bytes, ended by them)

  WriteLink() {
    host.on_receive = [this](uint8_t byte) {
      if (!stream.Feed(byte, t.m.ticks_delivered)) return;
      const filemgr_test::Sent& s = stream.sent.back();
      if (s.block && answered < answers.size()) host.Send(answers[answered++]);
      if (!s.block && s.single == 0xCD && stream.sent.size() >= 2 &&
          !stream.sent[stream.sent.size() - 2].block && nak_after_marks > 0) {
        --nak_after_marks;
        host.Send("\x15");
      }
    };
  }
  // The data bytes each block carried, checked against the front of the file's data, and
  // every block under the same number.
  std::vector<size_t> Carried() {
    std::vector<size_t> counts;
    for (const filemgr_test::Sent& s : stream.sent) {
      if (!s.block) continue;
      std::string out(1024, '\0');
      size_t n = 0;
      EXPECT_TRUE(filemgr::DecodePayload(
          s.flags & 0x80, reinterpret_cast<const uint8_t*>(s.payload.data()), s.payload.size(),
          reinterpret_cast<uint8_t*>(out.data()), out.size(), n));
      const size_t count = uint8_t(out[1]) | uint8_t(out[2]) << 8;
      EXPECT_EQ(n, 3 + count);
      EXPECT_EQ(out.substr(3, count), data.substr(0, count));
      EXPECT_EQ(s.flags & 0x38, stream.sent[0].flags & 0x38) << "one number for every sending";
      counts.push_back(count);
    }
    return counts;
  }
  // The bytes the remote sent between blocks, in order.
  std::string Marks() const {
    std::string out;
    for (const filemgr_test::Sent& s : stream.sent)
      if (!s.block) out += char(s.single);
    return out;
  }
};

TEST(WriteLink, ARefusedBlockGoesAgainShorterUnderItsNumber) {
  WriteLink f;
  f.answers = {"\x15", "\x15", "\x06"};
  EXPECT_TRUE(filemgr::SendWrite(f.p, f.write, f.size));
  EXPECT_EQ(f.Carried(), (std::vector<size_t>{384, 192, 96}));
  EXPECT_EQ(filemgr::WriteCount(f.write), 96) << "what the host took";
  EXPECT_EQ(f.Marks(), "\xCD\xCD\xCD\xCD");
  EXPECT_EQ(f.size.limit_bytes, 96);
  EXPECT_EQ(f.p.call.SendSeq, 1);
}

TEST(WriteLink, ABlockThatMayHaveGotThroughIsNeverCut) {
  struct Row {
    const char* what;
    std::vector<std::string> answers;
    std::vector<size_t> carried;
  };
  const Row rows[] = {
      {"a NAK, then the host's ACK and reply: it may have taken it after all",
       {"\x15\x06\xF6\x02\x00", "\x06"},
       {384, 384}},
      {"no ACK, but the host's reply: its ACK was lost", {"\xF6\x02\x00\x00", "\x15", "\x06"},
       {384, 384, 384}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WriteLink f;
    f.answers = r.answers;
    EXPECT_TRUE(filemgr::SendWrite(f.p, f.write, f.size));
    EXPECT_EQ(f.Carried(), r.carried);
    EXPECT_EQ(filemgr::WriteCount(f.write), 384);
    EXPECT_LT(f.size.limit_bytes, 384) << "the next block is shorter";
  }
}

TEST(WriteLink, SilenceOrALateNakMeansTheBlockWasNotTaken) {
  // No answer in the wait; the marks then end a block that lost bytes and bring its NAK, or
  // the line stays silent. Either way the host has not taken it, and it goes shorter.
  for (int naks : {1, 0}) {
    SCOPED_TRACE(naks);
    WriteLink f;
    f.answers = {"", "\x06"};
    f.nak_after_marks = naks;
    EXPECT_TRUE(filemgr::SendWrite(f.p, f.write, f.size));
    EXPECT_EQ(f.Carried(), (std::vector<size_t>{384, 192}));
  }
}

TEST(WriteLink, RefusalsAreCountedApartFromAttemptsWithoutAnAnswer) {
  struct Row {
    const char* what;
    std::vector<std::string> answers;
    int nak_after_marks;
    bool through;
    size_t blocks;
  };
  const std::vector<std::string> refused(filemgr::kWriteRefusals, "\x15");
  std::vector<std::string> refused_then_taken(filemgr::kWriteRefusals - 1, "\x15");
  refused_then_taken.push_back("\x06");
  const Row rows[] = {
      {"a host that refuses often is still heard", refused_then_taken, 0, true,
       size_t(filemgr::kWriteRefusals)},
      {"one that refuses every sending is given up", refused, 0, false,
       size_t(filemgr::kWriteRefusals)},
      {"late NAKs are answers too", {"", "", "", "", "", "", "\x06"}, 6, true, 7},
      {"a silent host: five attempts", {}, 0, false, size_t(filemgr::kAttempts)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WriteLink f;
    f.answers = r.answers;
    f.nak_after_marks = r.nak_after_marks;
    EXPECT_EQ(filemgr::SendWrite(f.p, f.write, f.size), r.through);
    EXPECT_EQ(f.stream.Blocks(), r.blocks);
    EXPECT_EQ(f.size.limit_bytes, filemgr::kShortestWriteBytes);
  }
}

// An upload whose blocks the host refuses at their first sending, then takes: the file arrives
// whole, in blocks that shrink to the shortest; and one whose close is never answered is not
// reported whole.
struct UploadLine : filemgr_test::HostFixture {
  void Copy(const std::string& from, const std::string& to) {
    Type(from + "\r" + to + "\r");
    filemgr::CopyCommand(p, "Copy", 0);
  }
};

TEST(UploadBlocks, RefusedBlocksShrinkAndTheFileArrivesWhole) {
  UploadLine f;
  const std::string up = filemgr_test::Repeated(2000, 9);
  f.MakeFile("C:\\UP.BIN", up);
  f.p.call_log.LogOpenCalls = 1;
  // After the first write, every write's first sending arrives damaged (the host NAKs it), the
  // next whole.
  int bad_seen = 0;
  f.on_request = [&f](const filemgr_test::Request& r) {
    if (r[0] == 0x0F) f.requests_damaged = true;
  };
  f.t.m.idle_hook = [&f, &bad_seen](pc::Machine&) {
    if (f.blocks_bad != bad_seen) {
      bad_seen = f.blocks_bad;
      f.requests_damaged = false;
    }
  };
  f.Copy("RC:\\UP.BIN", "HC:\\");
  EXPECT_EQ(f.HostContents("UP.BIN"), up);
  std::vector<size_t> sizes;
  for (const filemgr_test::Request& r : f.Sent(0x0F)) sizes.push_back(r.size() - 3);
  ASSERT_GE(sizes.size(), 4u);
  // Only the sendings the host took are requests: the first whole, each one after it refused
  // once and cut, the limit following.
  EXPECT_EQ(std::vector<size_t>(sizes.begin(), sizes.begin() + 4),
            (std::vector<size_t>{384, 192, 96, 64}));
  EXPECT_GE(f.blocks_bad, int(sizes.size()) - 1);
  EXPECT_EQ(f.Lines().back(), "100 % Complete") << f.Output();
  EXPECT_EQ(f.Contents("C:\\KVW.LOG").substr(0, 4), "\"S\",");
}

TEST(UploadBlocks, AnUnansweredCloseIsNoWholeCopy) {
  UploadLine f;
  f.MakeFile("C:\\UP.BIN", "all of it");
  f.p.call_log.LogOpenCalls = 1;
  f.answer = [](const filemgr_test::Request& r, demohost::CodedReply& reply) {
    if (r[0] != 0x03) return false;
    reply.flags = filemgr_test::kSilent;
    return true;
  };
  f.Copy("RC:\\UP.BIN", "HC:\\");
  EXPECT_EQ(f.Lines().back(), "(HOST) Not responding") << f.Output();
  EXPECT_EQ(f.Output().find("100 % Complete"), std::string::npos) << f.Output();
  EXPECT_EQ(f.Contents("C:\\KVW.LOG"), "") << "not logged as copied";
  EXPECT_FALSE(f.HostExists("UP.BIN")) << "the host never made it";
}

}  // namespace
