// The demo host on its own: block framing, log-in, acknowledgements and retransmission, the
// screen stream checked by a small decoder kept here, the keyboard, chat, the graphics picture
// and the file manager's framing. The whole program against the demo host comes after.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/program.h"
#include "host/demo_peer.h"
#include "host/host_frames.h"
#include "host/host_session.h"
#include "host/scan_keys.h"
#include "host/test_picture.h"
#include "link/crc16.h"
#include "link/host_commands.h"
#include "pc/keys.h"
#include "pc/options.h"
#include "pc/wire.h"
#include "support/password_hash.h"
#include "support/test_machine.h"
#include "support/whole_program.h"
#include "ui/screen.h"

namespace {

using demohost::Cell;
using demohost::HostSession;
using demohost::ScreenCells;

struct Block {
  uint8_t seq = 0;
  uint8_t flags = 0;
  std::vector<uint8_t> data;
};

// Takes the host's output apart: blocks (CRC checked) and the bytes between them.
struct Wire {
  std::vector<Block> blocks;
  std::string loose;
  bool damaged = false;
};
Wire Split(const std::vector<uint8_t>& bytes) {
  Wire w;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != 0xF6 || i + 3 >= bytes.size()) {
      w.loose += char(bytes[i++]);
      continue;
    }
    const size_t length = bytes[i + 1] | (bytes[i + 2] << 8);
    if (i + 3 + length + 2 > bytes.size()) {
      w.damaged = true;
      break;
    }
    const uint16_t crc = hostlink::Crc16Kermit(&bytes[i + 1], length + 2);
    const uint16_t sent = uint16_t(bytes[i + 3 + length] | (bytes[i + 4 + length] << 8));
    if (crc != sent) w.damaged = true;
    Block b;
    b.flags = bytes[i + 3];
    b.seq = (b.flags >> 3) & 7;
    b.data.assign(bytes.begin() + long(i + 4), bytes.begin() + long(i + 3 + length));
    w.blocks.push_back(b);
    i += 3 + length + 2;
  }
  return w;
}

// Just enough of the remote's decoder to check what the host sends: text, 01h, the counted
// write, cursor, attribute, scrolls, the graphics stream and the chat's text.
struct Model {
  ScreenCells screen;
  uint8_t attr = 0x07;
  int esc = 0;  // 0 data, -1 opcode expected, n arguments expected
  uint8_t opcode = 0, raw = 0;
  std::vector<uint8_t> args;
  bool direct = false;
  int repeat = 0;
  size_t offset = 0;
  std::array<uint8_t, 0x4000> video{};
  int mode = 3;
  bool chat = false;
  std::string chat_text;
  std::string commands;  // every opcode seen, in order

  static int ArgCount(uint8_t op) {
    switch (op) {
      case 0x80:
      case '=':
        return 2;
      case '+':
      case '-':
        return 3;
      case 'G':
      case 'M':
      case 'V':
      case 'B':
      case 'C':
      case '6':
        return 1;
      case 'T':
      case '*':
      case 'D':
      case 'L':
      case 'w':
        return 0;
      default:
        return -1;
    }
  }
  void Put(uint8_t ch) {
    screen.at(screen.row, screen.column) = Cell{ch, attr};
    if (screen.column < 79) ++screen.column;
  }
  void Run() {
    commands += char(opcode);
    switch (opcode) {
      case 0x80: {
        const int count = (raw & 7) * 256 + args[0];
        int pos = screen.row * 80 + screen.column;
        for (int i = 0; i < count && pos < 2000; ++i, ++pos)
          screen.cells[size_t(pos)] = Cell{args[1], attr};
        break;
      }
      case '=':
        screen.row = args[0] - 32;
        screen.column = args[1] - 32;
        break;
      case 'G':
        attr = args[0];
        break;
      case '+':
        for (int r = args[0]; r <= args[1]; ++r) {
          for (int c = 0; c < 80; ++c) {
            const int from = r + args[2];
            screen.at(r, c) =
                args[2] != 0 && from <= args[1] ? screen.at(from, c) : Cell{' ', attr};
          }
        }
        break;
      case 'M':
        mode = args[0];
        direct = args[0] > 3;
        video.fill(0);
        break;
      case 'B':
        direct = true;
        repeat = 0;
        break;
      case 'V':
        offset = size_t(args[0] & 0x7F) * 64 + ((args[0] & 0x80) ? 0x2000 : 0);
        break;
      case '*':
        direct = false;
        mode = 3;
        break;
      case 'T':
      case 'L':
        chat = true;
        break;
      default:
        break;
    }
  }
  void Byte(uint8_t b) {
    if (esc == -1) {
      raw = b;
      opcode = b >= 0x80 ? uint8_t(b & 0xF0) : b;
      esc = ArgCount(opcode);
      args.clear();
      if (esc < 0) {
        esc = 0;
        Put(opcode);
      } else if (esc == 0) {
        Run();
      }
      return;
    }
    if (esc > 0) {
      args.push_back(b);
      if (--esc == 0) Run();
      return;
    }
    if ((b == 0x02 && repeat == 0) || b == 0x05) {
      esc = -1;
      return;
    }
    if (direct) {
      if (repeat) {
        for (int i = 0; i < repeat; ++i) video[offset++ & 0x3FFF] = b;
        repeat = 0;
      } else if ((b & 0xC0) == 0xC0) {
        for (int i = 0; i <= (b & 0x3F); ++i) video[offset++ & 0x3FFF] = 0;
      } else if ((b & 0xC0) == 0x80) {
        repeat = (b & 0x3F) + 1;
      }
      return;
    }
    if (b == 0x01) {
      if (++screen.column == 80) {
        screen.column = 0;
        ++screen.row;
      }
      return;
    }
    if (chat) {
      if (b == 0x1B) {
        chat = false;
      } else {
        chat_text += char(b);
      }
      return;
    }
    Put(b);
  }
  void Apply(const Block& block) {
    for (const uint8_t b : block.data) Byte(b);
  }
};

demohost::HostSettings Settings(const std::string& password = "kestrel", bool copy_only = true) {
  demohost::HostSettings s;
  s.password_hash = password.empty() ? "" : test_support::PasswordHash(password);
  s.copy_only = copy_only;
  s.config_path = "/somewhere/kvw-host.conf";
  return s;
}

// A session on a pretend line with its own clock; the remote's part is played by the test.
struct Line {
  explicit Line(demohost::HostSettings settings = Settings())
      : session(std::move(settings), true,
                [this](const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); }) {}
  std::vector<uint8_t> out;
  uint64_t now_ms = 0;
  HostSession session;
  Model model;

  void Send(const std::vector<uint8_t>& bytes) {
    for (const uint8_t b : bytes) session.Receive(b, now_ms);
  }
  void Send(const std::string& text) { Send(std::vector<uint8_t>(text.begin(), text.end())); }
  void Tick(uint64_t ms = 55) {
    now_ms += ms;
    session.Poll(now_ms);
  }
  Wire Take() {
    Wire w = Split(out);
    out.clear();
    return w;
  }
  void LogIn() {
    session.Connect(now_ms);
    Send("\r\rkestrel\r");
    Send(std::vector<uint8_t>{0, 0});
  }
  // Plays a remote that acknowledges every block at once, until the host has nothing to send.
  // Returns the blocks seen.
  std::vector<Block> Drain(int max_turns = 400) {
    std::vector<Block> all;
    for (int turn = 0; turn < max_turns; ++turn) {
      Tick();
      Wire w = Take();
      EXPECT_FALSE(w.damaged);
      if (w.blocks.empty()) {
        if (session.idle()) break;
        continue;
      }
      for (const Block& b : w.blocks) {
        model.Apply(b);
        all.push_back(b);
        Send(std::vector<uint8_t>{0, demohost::AckFor(b.seq)});
        // As the remote does on a dialed call: its answers to 'C', 'L' and 'w' follow the ACK.
        const std::vector<uint8_t> id(std::begin(hostlink::kIdentification),
                                      std::end(hostlink::kIdentification));
        const uint8_t op = b.data.size() >= 2 && b.data[0] == 0x02 ? b.data[1] : 0;
        if (op == 'C') Send(id);
        if (op == 'L') {
          Send(std::vector<uint8_t>{0x0B, 0x40});
          Send(id);
        }
        if (op == 'w') Send("\rKVW\r");
      }
    }
    return all;
  }
  void Keys(const pc::TypedKey& key) {
    std::vector<uint8_t> codes;
    ASSERT_TRUE(pc::AppendScanCodes(key, codes));
    Send(codes);
  }
};

pc::TypedKey Named(pc::KeyName name) {
  pc::TypedKey k;
  k.name = name;
  return k;
}
pc::TypedKey Char(char ch, bool ctrl = false, bool alt = false) {
  pc::TypedKey k;
  k.ch = ch;
  k.ctrl = ctrl;
  k.alt = alt;
  return k;
}

std::string RowText(const ScreenCells& s, int row) {
  std::string text;
  for (int c = 0; c < 80; ++c) text += char(s.at(row, c).ch);
  return text;
}

void ExpectSameScreen(const ScreenCells& want, const ScreenCells& got) {
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      ASSERT_EQ(want.at(r, c), got.at(r, c))
          << "row " << r << " column " << c << ": want '" << char(want.at(r, c).ch) << "' attr "
          << int(want.at(r, c).attr) << ", got '" << char(got.at(r, c).ch) << "' attr "
          << int(got.at(r, c).attr);
    }
  }
  EXPECT_EQ(want.row, got.row);
  EXPECT_EQ(want.column, got.column);
}

TEST(DemoHostFrames, CrcCheckValueAndBlockLayout) {
  const char* digits = "123456789";
  EXPECT_EQ(hostlink::Crc16Kermit(reinterpret_cast<const uint8_t*>(digits), 9), 0x2189);
  const uint8_t data[] = {'A', 'B'};
  const std::vector<uint8_t> frame = demohost::FrameBlock(5, 0xC0, data, 2);
  ASSERT_EQ(frame.size(), 8u);
  EXPECT_EQ(frame[0], 0xF6);
  EXPECT_EQ(frame[1], 3);  // sequence byte and two data bytes
  EXPECT_EQ(frame[2], 0);
  EXPECT_EQ(frame[3], (5 << 3) | 0xC0);
  const uint16_t crc = hostlink::Crc16Kermit(frame.data() + 1, 5);
  EXPECT_EQ(frame[6], crc & 0xFF);
  EXPECT_EQ(frame[7], crc >> 8);
}

TEST(DemoHostFrames, RemoteBlocksAreReadCheckedAndBoundedInLength) {
  demohost::RemoteBlockReader reader;
  const uint8_t request[] = {0x08, 0x03, 0x3A};
  std::vector<uint8_t> frame = demohost::FrameBlock(1, 0, request, 3);
  frame[3] |= 1;  // the remote's flags byte has bit 0 set
  frame.back() = 0;
  frame[frame.size() - 2] = 0;
  const uint16_t crc = hostlink::Crc16Kermit(frame.data() + 1, frame.size() - 3);
  frame[frame.size() - 2] = uint8_t(crc);
  frame.back() = uint8_t(crc >> 8);
  EXPECT_EQ(reader.Take(0x06), demohost::RemoteBlockReader::Event::kOutside);
  demohost::RemoteBlockReader::Event last{};
  for (const uint8_t b : frame) last = reader.Take(b);
  EXPECT_EQ(last, demohost::RemoteBlockReader::Event::kBlock);
  EXPECT_EQ(reader.flags(), 0x09);
  EXPECT_EQ(reader.payload(), std::vector<uint8_t>(request, request + 3));
  frame[5] ^= 0x10;  // damage
  for (const uint8_t b : frame) last = reader.Take(b);
  EXPECT_EQ(last, demohost::RemoteBlockReader::Event::kDamaged);
  // A length of 0, or beyond what the remote can stage, is damage at once.
  for (const uint16_t length : {uint16_t(0), uint16_t(demohost::kMaxRemotePayload + 2)}) {
    reader.Take(0xF6);
    reader.Take(uint8_t(length));
    EXPECT_EQ(reader.Take(uint8_t(length >> 8)), demohost::RemoteBlockReader::Event::kDamaged);
    EXPECT_FALSE(reader.inside());
  }
}

TEST(DemoHostSettings, TheFileAndTheDemoWire) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kvw-host-conf-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path conf = dir / "kvw-host.conf";
  demohost::HostSettings s;
  std::string error;
  EXPECT_TRUE(demohost::ReadHostSettings(conf, s, error)) << "a missing file is no error";
  EXPECT_TRUE(s.password_hash.empty()) << "no password is built in";
  EXPECT_TRUE(s.copy_only);
  const std::string hash = test_support::PasswordHash("kestrel");
  std::ofstream(conf) << "# comment\npassword_hash = " << hash
                      << "\nroot=hostdisk\nshell=/bin/bash\ncopy_only=no\n";
  ASSERT_TRUE(demohost::ReadHostSettings(conf, s, error)) << error;
  EXPECT_EQ(s.password_hash, hash);
  EXPECT_EQ(s.root, dir / "hostdisk") << "the root is relative to the file";
  EXPECT_EQ(s.shell, "/bin/bash");
  EXPECT_FALSE(s.copy_only);
  EXPECT_EQ(s.config_path, conf.string());
  struct Bad {
    std::string line, said;
  };
  const Bad bads[] = {
      {"passwort=x\n", "unknown key"},
      {"just words\n", "key=value"},
      {"copy_only=maybe\n", "yes or no"},
      {"password=kestrel\n", "kvw-host --hash-password"},  // the clear text is never taken
      {"password_hash=kestrel\n", "SHA-512"},
      {"password_hash=" + test_support::PasswordHash("kestrel").substr(0, 40) + "\n", "SHA-512"},
      {"password_hash=$1$salt$qJH7.N4xYta3aEG/dfqo/0\n", "SHA-512"},  // MD5 crypt
  };
  for (const Bad& bad : bads) {
    std::ofstream(conf) << bad.line;
    demohost::HostSettings t;
    EXPECT_FALSE(demohost::ReadHostSettings(conf, t, error)) << bad.line;
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    EXPECT_NE(error.find(bad.said), std::string::npos) << error;
    EXPECT_TRUE(t.password_hash.empty()) << bad.line;
  }
  std::filesystem::remove_all(dir);
  // --com1 demo parses; it opens no wire of its own.
  pc::Options options;
  const char* argv[] = {"kvw", "--com1", "demo"};
  const pc::ParseResult parsed = pc::ParseCommandLine(3, argv, options);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(options.com_wires[0], "demo");
  pc::WireChoice choice;
  ASSERT_TRUE(pc::ParseWireChoice("demo", choice, error));
  EXPECT_EQ(choice.kind, &pc::kDemoWire);
}

TEST(DemoHostLogIn, PasswordTriesGreetingAndRefusal) {
  {
    Line line;
    line.session.Connect(0);
    line.Send("\r\rwrong\r");
    EXPECT_EQ(line.Take().loose, "\r\nWrong password. Try again.\r\n");
    line.Send("kestrex\bl\r");  // the remote's Backspace is honoured
    EXPECT_EQ(line.Take().loose, std::string("\0\xCD\x0B\0f", 5));
    EXPECT_EQ(line.session.phase(), demohost::Phase::kGreeted);
    line.Send(std::vector<uint8_t>{0, 0});
    EXPECT_EQ(line.session.phase(), demohost::Phase::kScreen);
  }
  {
    Line line(Settings("kestrel", false));
    line.session.Connect(0);
    line.Send("\r\rkestrel\r");
    EXPECT_EQ(line.Take().loose, std::string("\0\xCD\x0B\0\0", 5));
    line.Tick(demohost::kGreetingZerosMs);  // the remote's 00h 00h never came: go on anyway
    EXPECT_EQ(line.session.phase(), demohost::Phase::kScreen);
  }
  {
    Line line;
    line.session.Connect(0);
    for (int i = 0; i < demohost::kMaxPasswordTries; ++i) line.Send("guess\r");
    EXPECT_TRUE(line.session.hang_up());
    EXPECT_NE(line.Take().loose.find("Too many tries"), std::string::npos);
  }
  {
    Line line(Settings(""));
    line.session.Connect(0);
    line.Send("\r\r\r\r");
    EXPECT_TRUE(line.Take().loose.empty()) << "empty lines are not attempts";
    line.Send("anything\r");
    const std::string said = line.Take().loose;
    EXPECT_NE(said.find("no password is set"), std::string::npos) << said;
    EXPECT_NE(said.find("/somewhere/kvw-host.conf"), std::string::npos) << said;
    EXPECT_EQ(line.session.phase(), demohost::Phase::kLogin);
  }
}

TEST(DemoHostStream, FirstBlockStartsTheScreenThenAckNakAndTimeout) {
  Line line;
  line.LogIn();
  Wire w = line.Take();
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.blocks[0].seq, 0);
  EXPECT_EQ(w.blocks[0].data, (std::vector<uint8_t>{0x02, 'C', 0x20}));
  line.Tick();
  EXPECT_TRUE(line.Take().blocks.empty()) << "one block outstanding at most";
  line.Send(std::vector<uint8_t>{0x00, 0x07});  // the wrong parity is not this block's ACK
  line.Tick();
  EXPECT_TRUE(line.Take().blocks.empty());
  line.Send(std::vector<uint8_t>{0x00, 0x06});
  // The identification the remote sends after 'C' is not taken for keys.
  line.Send(std::vector<uint8_t>(std::begin(hostlink::kIdentification),
                                 std::end(hostlink::kIdentification)));
  line.Tick();
  w = line.Take();
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.blocks[0].seq, 1);
  const std::vector<uint8_t> first = w.blocks[0].data;
  line.Send(std::vector<uint8_t>{0x00, 0x15});  // NAK: the same block again at once
  w = line.Take();
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.blocks[0].seq, 1);
  EXPECT_EQ(w.blocks[0].data, first);
  line.Tick(demohost::kAckTimeoutMs);  // silence: again after the timeout
  w = line.Take();
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.blocks[0].data, first);
  EXPECT_TRUE(line.session.typed().empty()) << line.session.typed();
  // Sequence numbers wrap from 7 to 0.
  line.Send(std::vector<uint8_t>{0x00, 0x07});
  std::vector<Block> blocks;
  for (int screen = 0; screen < 6; ++screen) {
    line.session.screen().Write("\x1b[2J\x1b[H");
    for (int i = 0; i < 24; ++i) {
      line.session.screen().Write("\x1b[3" + std::to_string(i % 8) + "m" + std::to_string(screen));
      for (int k = 0; k < 70; ++k)
        line.session.screen().Write(std::string(1, char('a' + (i * 7 + k * 3 + screen) % 26)));
      line.session.screen().Write("\r\n");
    }
    for (const Block& b : line.Drain()) blocks.push_back(b);
  }
  ASSERT_GE(blocks.size(), 9u);
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].seq, (blocks[i - 1].seq + 1) & 7);
}

TEST(DemoHostStream, TheDecodedStreamIsTheHostScreenCellForCell) {
  Line line;
  line.LogIn();
  HostSession& s = line.session;
  s.screen().Write("\x1b[1;37;44mwhite on blue\x1b[0m plain \x1b[31mred\x1b[0m");
  s.screen().Write("\x1b[10;20H\x1b[7mreversed\x1b[0m \x1b[1mbright\x1b[0m");
  s.screen().Write("\x1b[12;1H\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90");  // a box corner and line
  s.screen().Write("\x1b[13;1H----------------------------------------");
  line.Drain();
  ExpectSameScreen(s.screen().Snapshot(), line.model.screen);
  EXPECT_EQ(line.model.screen.at(0, 0).attr, 0x1F);
  EXPECT_EQ(line.model.screen.at(11, 0).ch, 0xDA);  // CP437 box glyphs
  EXPECT_EQ(line.model.screen.at(11, 1).ch, 0xC4);
  EXPECT_EQ(line.model.screen.at(9, 19).attr, 0x70);
  // Text scrolled up by the shell: one '+' and the new lines, still cell for cell.
  s.screen().Write("\x1b[14;1H");
  for (int i = 14; i < 25; ++i)
    s.screen().Write("\r\n" + std::string(size_t(40 + i), char('A' + i)));
  line.Drain();
  for (int i = 0; i < 3; ++i) s.screen().Write("\r\nmore text " + std::to_string(i));
  const std::vector<Block> blocks = line.Drain();
  std::string commands;
  for (const Block& b : blocks) commands += std::string(b.data.begin(), b.data.end());
  EXPECT_NE(commands.find("\x02+\x00\x18\x03", 0, 5), std::string::npos) << commands.size();
  ExpectSameScreen(s.screen().Snapshot(), line.model.screen);
  // Glyphs that are control bytes in the stream (a smiley is 01h, the note is 0Dh).
  s.screen().Write("\x1b[5;5H\xe2\x98\xba\xe2\x99\xaa!");
  line.Drain();
  ExpectSameScreen(s.screen().Snapshot(), line.model.screen);
  EXPECT_EQ(line.model.screen.at(4, 4).ch, 0x01);
  EXPECT_EQ(line.model.screen.at(4, 5).ch, 0x0D);
}

TEST(DemoHostKeys, ScanCodesBecomeShellBytes) {
  struct Case {
    pc::TypedKey key;
    std::string bytes;
  };
  const Case cases[] = {
      {Char('a'), "a"},
      {Char('A'), "A"},
      {Char('!'), "!"},
      {Char('7'), "7"},
      {Char(' '), " "},
      {Named(pc::KeyName::kEnter), "\r"},
      {Named(pc::KeyName::kBackspace), "\x7f"},
      {Named(pc::KeyName::kTab), "\t"},
      {Named(pc::KeyName::kEscape), "\x1b"},
      {Named(pc::KeyName::kUp), "\x1b[A"},
      {Named(pc::KeyName::kDown), "\x1b[B"},
      {Named(pc::KeyName::kRight), "\x1b[C"},
      {Named(pc::KeyName::kLeft), "\x1b[D"},
      {Named(pc::KeyName::kHome), "\x1b[H"},
      {Named(pc::KeyName::kDelete), "\x1b[3~"},
      {Char('c', true), "\x03"},
      {Char('x', false, true), "\x1bx"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> codes;
    ASSERT_TRUE(pc::AppendScanCodes(c.key, codes));
    demohost::KeyTranslator keys;
    std::string out;
    for (const uint8_t code : codes) keys.Take(code, out);
    EXPECT_EQ(out, c.bytes) << "key '" << c.key.ch << "' name " << int(c.key.name);
    EXPECT_FALSE(keys.shift() || keys.ctrl() || keys.alt()) << "every modifier was released";
  }
  // Caps Lock turns letters, and only letters, to capitals.
  demohost::KeyTranslator keys;
  std::string out;
  for (const uint8_t code : {0x3A, 0xBA, 0x1E, 0x9E, 0x02, 0x82}) keys.Take(uint8_t(code), out);
  EXPECT_EQ(out, "A1");
}

TEST(DemoHostStream, KeysGoToTheShellAndBusyPausesTheScreen) {
  Line line;
  line.LogIn();
  line.Drain();
  line.Keys(Char('l'));
  line.Keys(Char('s'));
  line.Keys(Named(pc::KeyName::kEnter));
  EXPECT_EQ(line.session.typed(), "ls\r");
  line.Send(std::vector<uint8_t>{0x05, 'B'});  // busy: nothing new is drawn
  EXPECT_TRUE(line.session.paused());
  line.session.screen().Write("changed while busy");
  for (int i = 0; i < 5; ++i) line.Tick();
  EXPECT_TRUE(line.Take().blocks.empty());
  line.Send(" ");  // resume
  EXPECT_FALSE(line.session.paused());
  line.Drain();
  EXPECT_EQ(RowText(line.model.screen, 0).substr(0, 18), "changed while busy");
  // The keyboard type request: 05h 'I', the type byte, resume.
  line.Send(std::vector<uint8_t>{0x05, 'I', 0xC0, ' '});
  EXPECT_FALSE(line.session.keyboard_std());
  EXPECT_FALSE(line.session.paused());
  EXPECT_EQ(line.session.typed(), "ls\r") << "no request byte was taken for a key";
}

TEST(DemoHostStream, F10OpensAChatThatEchoesAndEscEnds) {
  Line line;
  line.LogIn();
  line.session.screen().Write("the screen");
  line.Drain();
  line.Keys(Named(pc::KeyName::kF10));
  line.Drain();
  EXPECT_TRUE(line.model.chat);
  EXPECT_NE(line.model.commands.find('T'), std::string::npos);
  line.model.chat_text.clear();
  line.Send("hi\r");
  line.Send(std::vector<uint8_t>{0x00, 0x00});  // a key without ASCII code and an ACK prefix
  line.Send(std::vector<uint8_t>{0x06});
  line.Drain();
  EXPECT_EQ(line.model.chat_text, "hi\r");
  line.Send(std::vector<uint8_t>{0x1B});
  line.Drain();
  EXPECT_FALSE(line.model.chat);
  ExpectSameScreen(line.session.screen().Snapshot(), line.model.screen);
  EXPECT_TRUE(line.session.typed().empty());
}

// F9's scan code and 05h 'R' open the chat with 'L': the remote identifies itself first, and
// none of that (nor F9's break code) is echoed into the chat or typed. Copy alone ('w',
// answered "\rKVW\r") follows 'C' on a copy-only host, in a block of its own; without
// copy_only there is no 'w'.
TEST(DemoHostStream, RequestROpensTheChatWithLAndCopyOnlySendsW) {
  const std::string greeting = "Demo host here. Type away; ESC ends the chat.\r";
  for (const bool copy_only : {true, false}) {
    SCOPED_TRACE(copy_only ? "copy_only=yes" : "copy_only=no");
    Line line(Settings("kestrel", copy_only));
    line.LogIn();
    const std::vector<Block> start = line.Drain();
    ASSERT_GE(start.size(), 2u);
    EXPECT_EQ(start[0].data, (std::vector<uint8_t>{0x02, 'C', 0x20}));
    if (copy_only) {
      EXPECT_EQ(start[1].data, (std::vector<uint8_t>{0x02, 'w'}));
    }
    EXPECT_EQ(line.model.commands.find('w') != std::string::npos, copy_only);
    if (copy_only) {
      line.Send(std::vector<uint8_t>{0x05, 'R'});
    } else {
      line.Keys(Named(pc::KeyName::kF9));
    }
    const std::vector<Block> chat = line.Drain();
    ASSERT_FALSE(chat.empty());
    EXPECT_EQ(chat[0].data, (std::vector<uint8_t>{0x02, 'L'})) << "'L' stands alone in its block";
    EXPECT_TRUE(line.session.chat_open());
    EXPECT_EQ(line.model.commands.find('T'), std::string::npos);
    EXPECT_EQ(line.model.chat_text, greeting) << "nothing of the identification was echoed";
    line.Send("ok\r");
    line.Drain();
    EXPECT_EQ(line.model.chat_text, greeting + "ok\r");
    line.Send(std::vector<uint8_t>{0x1B});
    line.Drain();
    EXPECT_FALSE(line.model.chat);
    ExpectSameScreen(line.session.screen().Snapshot(), line.model.screen);
    EXPECT_TRUE(line.session.typed().empty()) << line.session.typed();
  }
  // '=' is scan code 0Dh, a CR. An answer that never comes stops being waited for: after
  // kAnswerMs the key is a key again. An answer behind an ACK lost on the line is dropped all
  // the same, and the ACK of the block sent again brings no second one.
  for (const bool ack_lost : {false, true}) {
    SCOPED_TRACE(ack_lost ? "the ACK of 'w' lost" : "no answer to 'w'");
    Line line;
    line.LogIn();
    line.Take();  // the 'C' block
    line.Send(std::vector<uint8_t>{0x00, 0x06});
    line.Send(std::vector<uint8_t>(std::begin(hostlink::kIdentification),
                                   std::end(hostlink::kIdentification)));
    line.Tick();
    Wire w = line.Take();
    ASSERT_EQ(w.blocks.size(), 1u);
    ASSERT_EQ(w.blocks[0].data, (std::vector<uint8_t>{0x02, 'w'}));
    if (ack_lost) {
      line.Send("\rKVW\r");
      line.Tick(demohost::kAckTimeoutMs);
      EXPECT_EQ(line.Take().blocks.size(), 1u) << "sent again";
      line.Send(std::vector<uint8_t>{0x00, 0x07});
    } else {
      line.Send(std::vector<uint8_t>{0x00, 0x07});
      line.Tick(demohost::kAnswerMs);
    }
    line.Keys(Char('='));
    EXPECT_EQ(line.session.typed(), "=");
  }
}

TEST(DemoHostStream, F8ShowsTheGraphicsPictureAndAKeyEndsIt) {
  Line line;
  line.LogIn();
  line.Drain();
  line.Keys(Named(pc::KeyName::kF8));
  line.Drain();
  EXPECT_EQ(line.model.mode, 4);
  EXPECT_TRUE(line.model.direct);
  EXPECT_TRUE(line.model.video == demohost::TestPictureMemory());
  line.Keys(Char('q'));
  line.Drain();
  EXPECT_EQ(line.model.mode, 3);
  EXPECT_FALSE(line.model.direct);
  EXPECT_TRUE(line.session.typed().empty()) << "the key that ends the picture is not typed";
}

TEST(DemoHostStream, TheShellsEndSendsDAndHangsUp) {
  Line line;
  line.LogIn();
  line.Drain();
  line.session.EndShell();
  line.Drain();
  EXPECT_EQ(line.model.commands.back(), 'D');
  EXPECT_FALSE(line.session.hang_up()) << "the remote drops the line itself";
  line.Tick(demohost::kEndGraceMs);
  EXPECT_TRUE(line.session.hang_up()) << "a remote that keeps the line is hung up on";
}

// The file manager: RemoteBlocks with single-byte ACKs, replies in HostBlocks, FmEnd.
std::vector<uint8_t> RemoteBlock(uint8_t seq, const std::vector<uint8_t>& request) {
  std::vector<uint8_t> frame = demohost::FrameBlock(seq, 0, request.data(), request.size());
  frame[3] |= 1;
  const uint16_t crc = hostlink::Crc16Kermit(frame.data() + 1, frame.size() - 3);
  frame[frame.size() - 2] = uint8_t(crc);
  frame.back() = uint8_t(crc >> 8);
  return frame;
}

TEST(DemoHostFileManager, RequestsAreAcknowledgedAnsweredAndEndWithFmEnd) {
  Line line;
  line.LogIn();
  line.Drain();
  line.Keys(Named(pc::KeyName::kF10));  // the file manager is opened from a chat
  line.Drain();
  uint8_t screen_seq = line.model.commands.empty() ? 0 : 0;
  (void)screen_seq;
  line.Send(std::vector<uint8_t>{0x05, 'C'});
  EXPECT_EQ(line.session.phase(), demohost::Phase::kFileManager);
  const std::vector<uint8_t> cur_dir = {0x08, 0x03, 0x3A};
  line.Send(RemoteBlock(0, cur_dir));
  Wire w = line.Take();
  ASSERT_EQ(w.loose, "\x06");
  ASSERT_EQ(w.blocks.size(), 1u);
  const Block reply = w.blocks[0];
  ASSERT_FALSE(reply.data.empty());
  // The ACK was lost: the remote sends the block again after CDh; ACK and reply come again.
  line.Send(std::vector<uint8_t>{0xCD});
  line.Send(RemoteBlock(0, cur_dir));
  w = line.Take();
  EXPECT_EQ(w.loose, "\x06");
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.blocks[0].seq, reply.seq);
  EXPECT_EQ(w.blocks[0].data, reply.data);
  line.Send(std::vector<uint8_t>{0x15});  // the reply was damaged: NAK, and it comes again
  w = line.Take();
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.blocks[0].data, reply.data);
  line.Send(std::vector<uint8_t>{demohost::AckFor(reply.seq)});
  // A damaged request is NAKed.
  std::vector<uint8_t> damaged = RemoteBlock(1, cur_dir);
  damaged[4] ^= 1;
  line.Send(damaged);
  EXPECT_EQ(line.Take().loose, "\x15");
  line.Send(RemoteBlock(1, cur_dir));
  w = line.Take();
  EXPECT_EQ(w.loose, "\x07");
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.blocks[0].seq, (reply.seq + 1) & 7) << "replies go on with the screen's numbers";
  line.Send(std::vector<uint8_t>{demohost::AckFor(w.blocks[0].seq)});
  // FmEnd: acknowledged, never answered; numbering starts again at 0.
  line.Send(RemoteBlock(2, {0x10, 0x00, 0x00}));
  w = line.Take();
  EXPECT_EQ(w.loose, "\x06");
  EXPECT_TRUE(w.blocks.empty());
  EXPECT_EQ(line.session.phase(), demohost::Phase::kScreen);
  EXPECT_TRUE(line.session.chat_open()) << "the chat it was opened from is still up";
  line.Send(std::vector<uint8_t>{0x1B});  // the chat ends: the screen comes back from block 0
  line.Tick();
  w = line.Take();
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.blocks[0].seq, 0);
  line.model.Apply(w.blocks[0]);
  line.Send(std::vector<uint8_t>{0x00, 0x06});
  line.Drain();
  ExpectSameScreen(line.session.screen().Snapshot(), line.model.screen);
}

// A real shell in a pty: what is typed runs, and its output reaches the screen.
TEST(DemoHostShell, TypedCommandsRunInTheShell) {
  demohost::HostSettings settings = Settings();
  settings.shell = "/bin/sh";
  std::vector<uint8_t> out;
  HostSession session(settings, false,
                      [&](const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); });
  uint64_t now_ms = 0;
  session.Connect(now_ms);
  for (const char c : std::string("\r\rkestrel\r")) session.Receive(uint8_t(c), now_ms);
  session.Receive(0, now_ms);
  session.Receive(0, now_ms);
  ASSERT_GE(session.shell_descriptor(), 0);
  std::vector<uint8_t> codes;
  for (const char c : std::string("echo $((6*7))")) {
    pc::TypedKey k;
    k.ch = c;
    ASSERT_TRUE(pc::AppendScanCodes(k, codes));
  }
  ASSERT_TRUE(pc::AppendScanCodes(Named(pc::KeyName::kEnter), codes));
  for (const uint8_t code : codes) session.Receive(code, now_ms);
  bool found = false;
  for (int i = 0; i < 1000 && !found; ++i) {
    pollfd fd{session.shell_descriptor(), POLLIN, 0};
    poll(&fd, 1, 10);
    now_ms += 10;
    session.Poll(now_ms);
    const ScreenCells cells = session.screen().Snapshot();
    for (int r = 0; r < 25 && !found; ++r)
      found = RowText(cells, r).find("42 ") != std::string::npos;
  }
  EXPECT_TRUE(found) << "the shell's answer never reached the host's screen";
  if (!found) {
    const ScreenCells cells = session.screen().Snapshot();
    for (int r = 0; r < 5; ++r) ADD_FAILURE() << RowText(cells, r);
  }
  session.Disconnect();
  EXPECT_LT(session.shell_descriptor(), 0);
}

// --- the whole program against the demo host ---------------------------------------------

// The whole program (test_support::WholeProgram) with the demo host, its screen driven by the
// test, on COM1.
struct CallTheDemoHost : test_support::WholeProgram {
  demohost::DemoPeer host;

  explicit CallTheDemoHost(demohost::HostSettings settings = Settings())
      : host(0, std::move(settings), true) {
    Attach(host);
    describe = [this] { return " host phase " + std::to_string(int(host.session().phase())); };
  }

  // F1, the second entry of the new directory ("KVW Demo Host"), and the password.
  void Call(const std::string& typed_password) {
    CallRow(1);
    When([this] { return Shown(ui::WindowId::PasswordWindow); },
         [this, typed_password] { test_support::TypeText(t.m, typed_password); });
  }
  // The host has drawn everything and the remote has taken it.
  int settled_idles = 0;
  bool Settled() {
    settled_idles =
        host.session().idle() && t.m.serial.ports[0].received.empty() ? settled_idles + 1 : 0;
    return settled_idles >= 40;
  }
  ScreenCells RemoteScreen() {
    ScreenCells cells;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        cells.at(r, c) = Cell{pc::Peek(t.m, pc::kColourVideoSegment, uint16_t((r * 80 + c) * 2)),
                              test_support::AttrAt(t.m, r, c)};
      }
    }
    uint8_t row = 0, column = 0;
    pc::VideoGetCursor(t.m, row, column);
    cells.row = row;
    cells.column = column;
    return cells;
  }
  // Once `ready` holds and the line is settled: both screens are kept and the host ends the
  // call with 'D'; once off line, F10.
  void CompareThenHangUp(std::function<bool()> ready, ScreenCells& host_cells,
                         ScreenCells& remote_cells, bool& compared) {
    When([this, ready = std::move(ready)] { return ready() && Settled(); },
         [this, &host_cells, &remote_cells, &compared] {
           host_cells = host.session().screen().Snapshot();
           remote_cells = RemoteScreen();
           compared = true;
           host.session().EndShell();
         });
    ExitWhen([&compared] { return compared; });
  }
};

bool ScreenHas(pc::Machine& m, const std::string& text) {
  for (int row = 0; row < 25; ++row) {
    if (test_support::ScreenRow(m, row).find(text) != std::string::npos) return true;
  }
  return false;
}

void DrawTestScreen(demohost::HostScreen& screen) {
  screen.Write("\x1b[2J\x1b[H\x1b[1;33;44m Demo host \x1b[0m plain text, \x1b[32mgreen\x1b[0m\r\n");
  screen.Write("\x1b[5;10H\x1b[7m reversed \x1b[0m and \x1b[1;31mbright red\x1b[0m");
  screen.Write("\x1b[7;1H\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90");
  for (int i = 0; i < 14; ++i) {
    screen.Write("\x1b[" + std::to_string(9 + i) + ";1H" +
                 std::string(size_t(30 + i), char('a' + i)));
  }
  screen.Write("\x1b[20;40H");
}

TEST(DemoHostCall, LogInThenTheRemoteShowsTheHostScreenCellForCell) {
  CallTheDemoHost w;
  DrawTestScreen(w.host.session().screen());
  w.Call("kestrel\r");
  bool compared = false, scrolled = false;
  ScreenCells host_cells, remote_cells;
  w.When([&] { return w.host.session().phase() == demohost::Phase::kScreen && w.Settled(); },
         [&] {
           host_cells = w.host.session().screen().Snapshot();
           remote_cells = w.RemoteScreen();
           compared = true;
           // Now a scroll: the shell's text runs off the bottom.
           w.host.session().screen().Write("\x1b[25;1H\r\nscrolled one\r\nscrolled two");
         });
  ScreenCells host_after, remote_after;
  w.When([&] { return compared && w.Settled(); },
         [&] {
           host_after = w.host.session().screen().Snapshot();
           remote_after = w.RemoteScreen();
           scrolled = true;
           w.host.session().EndShell();  // the host ends the call with 'D'
         });
  w.ExitWhen([&] { return scrolled; });
  EXPECT_EQ(w.Run(), 0);
  ASSERT_TRUE(compared);
  ASSERT_TRUE(scrolled);
  EXPECT_EQ(RowText(remote_cells, 0).substr(0, 11), " Demo host ");
  EXPECT_EQ(remote_cells.at(0, 1).attr, 0x1E);
  ExpectSameScreen(host_cells, remote_cells);
  EXPECT_EQ(RowText(remote_after, 24).substr(0, 12), "scrolled two");
  ExpectSameScreen(host_after, remote_after);
  EXPECT_EQ(w.host.session().phase(), demohost::Phase::kIdle) << "the call ended";
  ASSERT_EQ(w.at_exit.size(), 25u);
  EXPECT_EQ(w.at_exit[0].substr(32, 8), "Off Line");
}

// Between the two, a line that flips bits, drops bytes and loses acknowledgements at a few per
// cent: the remote's screen still ends as the host's.
TEST(DemoHostCall, AFaultyLineStillEndsWithTheHostScreen) {
  CallTheDemoHost w;
  DrawTestScreen(w.host.session().screen());
  uint32_t random = 12345;
  auto chance = [&random](uint32_t per_thousand) {
    random = random * 1103515245u + 12345u;
    return (random >> 16) % 1000 < per_thousand;
  };
  bool faults = false;
  size_t damaged = 0;
  // What the host puts on the line at once (a block, an ACK) is hit as a whole: a bit flipped
  // somewhere in it, or a byte of it lost, each a few times in a hundred.
  w.host.line_to_remote = [&](std::vector<uint8_t>& bytes) {
    if (!faults || bytes.empty()) return;
    if (chance(50)) {
      ++damaged;
      bytes[random % bytes.size()] ^= uint8_t(1u << ((random >> 8) % 8));
    }
    if (chance(40)) {
      ++damaged;
      bytes.erase(bytes.begin() + long(random % bytes.size()));
    }
  };
  w.Call("kestrel\r");
  // The remote's acknowledgements are lost on their way too: a wrapper around the host.
  struct LossyAcks : pc::Peer {
    demohost::DemoPeer& inner;
    std::function<bool()> lose;
    explicit LossyAcks(demohost::DemoPeer& i) : inner(i) {}
    void Receive(pc::Machine& m, uint8_t byte) override {
      if (!lose()) inner.Receive(m, byte);
    }
    void ControlLines(pc::Machine& m, bool dtr, bool rts) override {
      inner.ControlLines(m, dtr, rts);
    }
    void Poll(pc::Machine& m) override { inner.Poll(m); }
  } lossy(w.host);
  lossy.lose = [&] { return faults && chance(40); };
  w.Attach(lossy);
  int rounds = 0;
  uint64_t next_round_tick = 0;
  bool done = false;
  ScreenCells host_cells, remote_cells;
  w.When([&] { return w.host.session().phase() == demohost::Phase::kScreen; },
         [&] { faults = true; });
  w.each_idle = [&] {
    if (!faults || done) return;
    // Every so often the shell writes more; after some rounds the line is mended.
    if (w.t.m.ticks_delivered >= next_round_tick && rounds < 60) {
      next_round_tick = w.t.m.ticks_delivered + 20;
      ++rounds;
      w.host.session().screen().Write("\r\n\x1b[3" + std::to_string(rounds % 8) + "mround " +
                                      std::to_string(rounds) +
                                      std::string(size_t(rounds % 70), '*'));
    }
  };
  w.When([&] { return rounds >= 60; }, [&] { faults = false; });
  w.When([&] { return rounds >= 60 && !faults && w.Settled(); },
         [&] {
           host_cells = w.host.session().screen().Snapshot();
           remote_cells = w.RemoteScreen();
           done = true;
           w.host.session().EndShell();
         });
  w.ExitWhen([&] { return done; });
  EXPECT_EQ(w.Run(), 0);
  ASSERT_TRUE(done);
  EXPECT_GT(damaged, 0u);
  EXPECT_GT(w.host.session().blocks_resent(), 0u);
  RecordProperty("damaged_writes", int(damaged));
  RecordProperty("blocks_sent", int(w.host.session().blocks_sent()));
  RecordProperty("blocks_resent", int(w.host.session().blocks_resent()));
  ExpectSameScreen(host_cells, remote_cells);
}

// The file manager through the whole program: opened from the chat, a listing of the host's
// drive, closed again; the chat ends and the screen comes back whole.
TEST(DemoHostCall, TheFileManagerListsTheHostsDrive) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kvw-hostdisk-" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  std::ofstream(root / "HELLO.TXT") << "hello from the host\n";
  demohost::HostSettings settings = Settings("kestrel", false);
  settings.root = root;
  CallTheDemoHost w(settings);
  DrawTestScreen(w.host.session().screen());
  w.Call("kestrel\r");
  auto bar_waiting = [&] {
    return w.Shown(ui::WindowId::FileTransferWindow) && ScreenHas(w.t.m, "Copy  Dir") &&
           w.InputEmpty();
  };
  w.When([&] { return w.host.session().phase() == demohost::Phase::kScreen && w.Settled(); },
         [&] { w.Press(pc::KeyName::kF10); });
  w.When([&] { return w.p->call.ChatState == 1 && w.Settled(); },
         [&] { w.Press(pc::KeyName::kF5); });
  w.When([&] { return bar_waiting(); }, [&] { test_support::TypeText(w.t.m, "d"); });
  w.When([&] { return ScreenHas(w.t.m, "Directory of:") && w.InputEmpty(); },
         [&] { test_support::TypeText(w.t.m, "HC:\\*.*\r"); });
  bool listed = false;
  w.When([&] { return ScreenHas(w.t.m, "HELLO    TXT       20") && bar_waiting(); },
         [&] {
           listed = true;
           w.Press(pc::KeyName::kEscape);  // the file manager closes
         });
  w.When([&] { return listed && !w.Shown(ui::WindowId::FileTransferWindow) && w.InputEmpty(); },
         [&] { w.Press(pc::KeyName::kEscape); });  // the chat ends
  bool compared = false;
  ScreenCells host_cells, remote_cells;
  w.CompareThenHangUp(
      [&] { return listed && w.p->call.ChatState == 0 && !w.host.session().chat_open(); },
      host_cells, remote_cells, compared);
  EXPECT_EQ(w.Run(), 0);
  std::filesystem::remove_all(root);
  ASSERT_TRUE(listed) << "the host's file never showed in the listing";
  ASSERT_TRUE(compared);
  ExpectSameScreen(host_cells, remote_cells);
}

// F9 on the remote's remote-control screen (its scan code): the host answers with 'L', the
// remote identifies itself and opens its chat; the identification is neither echoed into the
// chat nor typed into the shell.
TEST(DemoHostCall, F9OpensTheChatWithLAndTheIdentificationIsSkipped) {
  CallTheDemoHost w(Settings("kestrel", false));
  DrawTestScreen(w.host.session().screen());
  w.Call("kestrel\r");
  w.When([&] { return w.host.session().phase() == demohost::Phase::kScreen && w.Settled(); },
         [&] { w.Press(pc::KeyName::kF9); });
  bool chatted = false, seen_greeting = false, seen_identification = false;
  w.When([&] { return w.p->call.ChatState == 1 && w.host.session().chat_open() && w.Settled(); },
         [&] {
           seen_greeting = ScreenHas(w.t.m, "Demo host here.");
           seen_identification = ScreenHas(w.t.m, "Kestrel") || ScreenHas(w.t.m, "KVW ID");
           chatted = true;
           w.Press(pc::KeyName::kEscape);  // the chat ends
         });
  bool compared = false;
  ScreenCells host_cells, remote_cells;
  w.CompareThenHangUp(
      [&] { return chatted && w.p->call.ChatState == 0 && !w.host.session().chat_open(); },
      host_cells, remote_cells, compared);
  EXPECT_EQ(w.Run(), 0);
  ASSERT_TRUE(chatted) << "the chat never opened";
  EXPECT_TRUE(seen_greeting);
  EXPECT_FALSE(seen_identification) << "the remote's identification was echoed into the chat";
  EXPECT_TRUE(w.host.session().typed().empty()) << w.host.session().typed();
  ASSERT_TRUE(compared);
  ExpectSameScreen(host_cells, remote_cells);
}

// A copy-only host sends 'w' after 'C': the remote marks the call copy-only (0FFh, where the
// log-in's 00h 'f' leaves 1), shows '2' in column 43 and offers Copy alone in the file manager;
// its "\rKVW\r" answer is not typed into the shell.
TEST(DemoHostCall, ACopyOnlyHostLeavesTheFileManagerWithCopyAlone) {
  CallTheDemoHost w;
  DrawTestScreen(w.host.session().screen());
  w.Call("kestrel\r");
  uint8_t copy_only = 0;
  w.When([&] { return w.host.session().phase() == demohost::Phase::kScreen && w.Settled(); },
         [&] {
           copy_only = w.p->call.HostCopyOnly;
           w.Press(pc::KeyName::kF10);
         });
  w.When([&] { return w.p->call.ChatState == 1 && w.Settled(); },
         [&] { w.Press(pc::KeyName::kF5); });
  bool bar_seen = false, copy_alone = false;
  w.When(
      [&] {
        return w.Shown(ui::WindowId::FileTransferWindow) && ScreenHas(w.t.m, "Copy") &&
               w.InputEmpty();
      },
      [&] {
        bar_seen = true;
        copy_alone = !ScreenHas(w.t.m, "Dir") && !ScreenHas(w.t.m, "Mkdir");
        w.Press(pc::KeyName::kEscape);  // the file manager closes
      });
  w.When([&] { return bar_seen && !w.Shown(ui::WindowId::FileTransferWindow) && w.InputEmpty(); },
         [&] { w.Press(pc::KeyName::kEscape); });  // the chat ends
  bool ended = false;
  w.When(
      [&] {
        return bar_seen && w.p->call.ChatState == 0 && !w.host.session().chat_open() && w.Settled();
      },
      [&] {
        ended = true;
        w.host.session().EndShell();
      });
  w.ExitWhen([&] { return ended; });
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(copy_only, 0xFF) << "'w' never reached the remote";
  ASSERT_TRUE(bar_seen) << "the file manager never showed its bar";
  EXPECT_TRUE(copy_alone) << "the bar offers more than Copy";
  EXPECT_TRUE(w.host.session().typed().empty()) << w.host.session().typed();
  EXPECT_TRUE(ended);
}

}  // namespace
