// The Zmodem sender on the virtual clock against a model receiver that announces a limited
// buffer, as rz never does: the sender keeps no more than that buffer unacknowledged (segments
// closed by ZCRCW and waited for, or a sliding window of ZCRCQ subpackets), every file arrives
// whole, and a subpacket damaged in the middle of a window is sent again from the receiver's
// ZRPOS.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>

#include "terminal/zmodem.h"
#include "terminal/zmodem_frames.h"
#include "xmodem_fixture.h"

namespace {

namespace z = terminal::zmodem;
using xmodem_test::Pattern;

// A Zmodem receiver at the far end of COM1. It acknowledges ZCRCQ and ZCRCW only some ticks
// later, as a receiver busy writing its buffer would (the line brings more than a window in
// that time), and counts every data byte that arrives beyond its last acknowledgement: that
// must never pass its buffer.
struct ModelReceiver : pc::Peer {
  // --- How it behaves ---
  uint16_t buffer_bytes = 1024;
  uint8_t flags = z::kCanFdx | z::kCanFc32;  // ZRINIT's ZF0
  size_t damage_data_byte = 0;               // flip the Nth byte of data on the line (1-based)
  uint64_t write_ticks = 3;                  // from a ZCRCQ or ZCRCW to its ZACK
  bool began_first = false;  // a ZRINIT unasked at the first byte, as rz started by "rz\r"

  // --- What it saw ---
  std::map<std::string, std::string> files;
  uint32_t most_outstanding = 0;  // data taken beyond the last acknowledgement, at its most
  std::map<uint8_t, int> ends;    // subpackets by how they ended
  int bad_subpackets = 0, zrpos_sent = 0, data_frames = 0, zfiles = 0;
  bool finished = false;  // ZFIN taken

  // --- Its state ---
  z::Decoder d;
  std::string name;
  uint32_t position = 0;  // of the file, taken in order
  uint32_t acked = 0;     // the last position acknowledged (or asked for)
  bool in_file = false, expect_file_info = false;
  size_t data_bytes_seen = 0;
  struct Late {
    uint64_t due_tick;
    std::string bytes;
    uint32_t position;
  };
  std::deque<Late> late;  // acknowledgements not yet sent

  void SendNow(pc::Machine& m, const z::Header& h) {
    uint8_t out[z::kHexHeaderBytes];
    pc::PeerSend(m, 0, out, z::EncodeHexHeader(h, out));
  }
  void AckLater(pc::Machine& m, const z::Header& h) {
    uint8_t out[z::kHexHeaderBytes];
    const std::string bytes(reinterpret_cast<char*>(out), z::EncodeHexHeader(h, out));
    late.push_back({m.ticks_delivered + write_ticks, bytes, h.Position()});
  }
  void Rinit(pc::Machine& m) {
    z::Header h = z::FlagsHeader(z::kZrinit, flags);
    h.bytes[0] = uint8_t(buffer_bytes & 0xFF);
    h.bytes[1] = uint8_t(buffer_bytes >> 8);
    SendNow(m, h);
  }
  void Rpos(pc::Machine& m) {
    late.clear();  // what it had is written; it wants the rest from here
    acked = position;
    ++zrpos_sent;
    SendNow(m, z::PositionHeader(z::kZrpos, position));
  }

  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine& m) override {
    while (!late.empty() && late.front().due_tick <= m.ticks_delivered) {
      const Late& ack = late.front();
      pc::PeerSend(m, 0, reinterpret_cast<const uint8_t*>(ack.bytes.data()), ack.bytes.size());
      acked = ack.position;
      late.pop_front();
    }
  }

  void Receive(pc::Machine& m, uint8_t byte) override {
    if (began_first) {
      began_first = false;
      Rinit(m);
    }
    if (d.state == z::Decoder::State::kData && ++data_bytes_seen == damage_data_byte) {
      byte ^= 0x20;
    }
    z::Event event = z::Event::kNone;
    (void)z::Decode(d, &byte, 1, event);
    if (event == z::Event::kHeader) TakeHeader(m);
    if (event == z::Event::kSubpacket) TakeSubpacket(m);
    if (event == z::Event::kBadData || (event == z::Event::kBadHeader && in_file)) {
      ++bad_subpackets;
      expect_file_info = false;
      if (in_file) Rpos(m);
    }
  }

  void TakeHeader(pc::Machine& m) {
    const z::Header h = d.header;
    switch (h.type) {
      case z::kZrqinit:
        Rinit(m);
        break;
      case z::kZfile:
        ++zfiles;
        expect_file_info = true;
        d.ExpectData();
        break;
      case z::kZdata:
        if (!in_file || h.Position() != position) {
          if (in_file) Rpos(m);
          break;
        }
        ++data_frames;
        d.ExpectData();
        break;
      case z::kZeof:
        if (in_file && h.Position() == position) {
          in_file = false;
          late.clear();
          Rinit(m);
        } else if (in_file) {
          Rpos(m);
        }
        break;
      case z::kZfin:
        finished = true;
        SendNow(m, z::PositionHeader(z::kZfin, 0));
        break;
      default:
        break;
    }
  }

  void TakeSubpacket(pc::Machine& m) {
    const std::string bytes(reinterpret_cast<const char*>(d.data.data()), d.data_bytes);
    if (expect_file_info) {
      expect_file_info = false;
      name = bytes.c_str();
      files[name];
      in_file = true;
      position = 0;
      Rpos(m);
      return;
    }
    files[name] += bytes;
    position += uint32_t(bytes.size());
    ++ends[d.end];
    most_outstanding = std::max(most_outstanding, position - acked);
    if (d.end == z::kZcrcq || d.end == z::kZcrcw)
      AckLater(m, z::PositionHeader(z::kZack, position));
  }
};

struct ZmodemSendFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);
  ModelReceiver receiver;

  ZmodemSendFixture() { xmodem_test::OpenLine(*p, receiver); }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(t.dir + "/" + name, std::ios::binary) << bytes;
  }
};

TEST(ZmodemSendWindows, NeverMoreThanTheBufferOutstanding) {
  struct Case {
    const char* what;
    uint16_t buffer_bytes;
    uint8_t flags;
    uint8_t window_end;  // what closes each window
  };
  const uint8_t fdx = z::kCanFdx, ovio = z::kCanOvio, crc32 = z::kCanFc32;
  const Case cases[] = {
      {"segments of 1024, CRC-32", 1024, uint8_t(fdx | crc32), z::kZcrcw},
      {"segments of 1500 (not a whole subpacket)", 1500, uint8_t(fdx | crc32), z::kZcrcw},
      {"segments of 300, CRC-16", 300, 0, z::kZcrcw},
      {"sliding window of 1024", 1024, uint8_t(fdx | ovio | crc32), z::kZcrcq},
      {"sliding window of 2000, CRC-16", 2000, uint8_t(fdx | ovio), z::kZcrcq},
  };
  for (const Case& c : cases) {
    ZmodemSendFixture f;
    f.receiver.buffer_bytes = c.buffer_bytes;
    f.receiver.flags = c.flags;
    const std::string big = Pattern(20000, 3), odd = Pattern(1025, 4);
    f.Put("BIG.BIN", big);
    f.Put("ODD.BIN", odd);
    f.Put("EMPTY.DAT", "");
    EXPECT_TRUE(terminal::ZmodemSend(*f.p, "BIG.BIN ODD.BIN EMPTY.DAT")) << c.what;
    const ModelReceiver& r = f.receiver;
    EXPECT_TRUE(r.finished) << c.what;
    EXPECT_TRUE(r.files.at("big.bin") == big) << c.what;
    EXPECT_TRUE(r.files.at("odd.bin") == odd) << c.what;
    EXPECT_EQ(r.files.at("empty.dat"), "") << c.what;
    EXPECT_LE(r.most_outstanding, c.buffer_bytes) << c.what;
    EXPECT_GE(r.most_outstanding, c.buffer_bytes / 2) << c.what << ": the window is used";
    EXPECT_GE(r.ends.count(c.window_end) ? r.ends.at(c.window_end) : 0,
              int(big.size() / c.buffer_bytes))
        << c.what;
    EXPECT_EQ(r.bad_subpackets, 0) << c.what;
  }
}

// A byte damaged in the middle of a window: the receiver asks again from what it has (ZRPOS),
// and the sender goes on from there; the window still holds.
TEST(ZmodemSendWindows, DamageMidWindowIsSentAgainFromZrpos) {
  const uint8_t fdx = z::kCanFdx, ovio = z::kCanOvio, crc32 = z::kCanFc32;
  for (const uint8_t flags : {uint8_t(fdx | crc32), uint8_t(fdx | ovio | crc32)}) {
    for (const size_t damaged : {size_t(3000), size_t(4700), size_t(20500)}) {
      ZmodemSendFixture f;
      f.receiver.flags = flags;
      f.receiver.damage_data_byte = damaged;
      const std::string data = Pattern(24000, 9);
      f.Put("DATA.BIN", data);
      const std::string what =
          std::string(flags & ovio ? "sliding" : "segments") + " at " + std::to_string(damaged);
      EXPECT_TRUE(terminal::ZmodemSend(*f.p, "DATA.BIN")) << what;
      const ModelReceiver& r = f.receiver;
      EXPECT_EQ(r.bad_subpackets, 1) << what;
      EXPECT_GE(r.data_frames, 2) << what << ": a new frame from the receiver's position";
      EXPECT_TRUE(r.files.at("data.bin") == data) << what;
      EXPECT_LE(r.most_outstanding, 1024u) << what;
      EXPECT_GE(f.p->terminal.transfer.ErrorCount, 1) << what;
    }
  }
}

// A receiver that began before the sender sends ZRINIT unasked and again for the ZRQINIT. The
// second is an answer already on its way, not a ZFILE lost: the file goes out at once, its
// ZFILE once. Nor is the CR LF XON after the receiver's hex ZRPOS a header to wait for.
TEST(ZmodemSendWindows, AReceiverThatBeganFirstCostsNoWait) {
  for (const bool began_first : {false, true}) {
    ZmodemSendFixture f;
    f.receiver.began_first = began_first;
    const std::string data = Pattern(300, 5);
    f.Put("ONE.BIN", data);
    const uint64_t start = f.t.m.ticks_delivered;
    EXPECT_TRUE(terminal::ZmodemSend(*f.p, "ONE.BIN")) << began_first;
    const uint64_t ticks = f.t.m.ticks_delivered - start;
    const ModelReceiver& r = f.receiver;
    EXPECT_TRUE(r.finished) << began_first;
    EXPECT_TRUE(r.files.at("one.bin") == data) << began_first;
    EXPECT_EQ(r.zfiles, 1) << began_first;
    EXPECT_LE(ticks, 1u) << began_first << ": the session waited for nothing";
  }
}

}  // namespace
