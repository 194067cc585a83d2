// A model X/Ymodem receiver at the far end of COM1, on the virtual clock, for the tests of the
// senders: it asks with NAK, 'C' or 'G', checks every block as a receiver does, answers it,
// and keeps what it took. Switches make it behave as particular receivers do (NAK the first
// EOT), or go wrong on purpose.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "xmodem_fixture.h"

namespace send_test {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;

struct ModelReceiver : pc::Peer {
  // --- How it behaves ---
  uint8_t start = 'C';  // NAK (8-bit sums), 'C' or 'G'; 0 asks for nothing (an ASCII send)
  bool batch = false;
  bool nak_first_eot = false;  // NAK every file's first EOT, as some receivers do
  int nak_every_block = 0;     // NAK every data block instead of taking it (a hopeless line)
  bool silent = false;         // never asks for anything
  bool answer_late = false;    // answers at its next look (a tick on), not at once
  // Called after each data block taken, with the count of blocks taken so far.
  std::function<void(pc::Machine&, int)> on_block;
  std::function<void(pc::Machine&)> on_byte;  // after each byte from the program

  // --- What it saw ---
  std::string from_program;                  // every byte the program sent
  std::string leads;                         // the first byte of every block taken (S/T)
  std::string data;                          // without batch: the data of every block
  std::map<std::string, std::string> files;  // with batch: each file by its name
  std::vector<std::string> block_zeros;      // with batch: the text after each name's zero
  int eots = 0;
  int cans = 0;
  bool done = false;  // the EOT of a single file or the empty block 0 of a batch was taken
  bool sums_seen = false, crcs_seen = false;

  // --- Its state ---
  bool asked = false;
  bool in_file = false;  // batch: block 0 of this file taken
  int eots_this_file = 0;
  uint8_t expected = 1;
  int blocks_taken = 0;
  std::string name;
  size_t size_bytes = 0;
  std::string pending;
  std::string late;  // answers held for the next look

  void Send(pc::Machine& m, uint8_t byte) {
    if (answer_late) {
      late.push_back(char(byte));
    } else {
      pc::PeerSend(m, 0, &byte, 1);
    }
  }
  bool Streaming() const { return start == 'G'; }
  void Ask(pc::Machine& m) {
    if (start != 0 && !silent) Send(m, start);
  }

  void ControlLines(pc::Machine&, bool, bool) override {}
  void Poll(pc::Machine& m) override {
    if (!late.empty()) {
      pc::PeerSend(m, 0, reinterpret_cast<const uint8_t*>(late.data()), late.size());
      late.clear();
    }
    if (asked) return;
    asked = true;
    expected = batch ? 0 : 1;
    Ask(m);
  }

  void Receive(pc::Machine& m, uint8_t byte) override {
    from_program.push_back(char(byte));
    if (on_byte) on_byte(m);
    if (done || start == 0) return;
    if (pending.empty()) {
      if (byte == kSoh || byte == kStx) {
        pending.push_back(char(byte));
      } else if (byte == kEot) {
        TakeEot(m);
      } else if (byte == kCan) {
        ++cans;
      }
      return;
    }
    pending.push_back(char(byte));
    const size_t body = uint8_t(pending[0]) == kStx ? 1024 : 128;
    const size_t check = start == kNak ? 1 : 2;
    if (pending.size() < 3 + body + check) return;
    const std::string block = pending;
    pending.clear();
    TakeBlock(m, block, body);
  }

  void TakeEot(pc::Machine& m) {
    ++eots;
    if (nak_first_eot && ++eots_this_file == 1) {
      Send(m, kNak);
      return;
    }
    eots_this_file = 0;
    Send(m, kAck);
    if (!batch) {
      done = true;
      return;
    }
    in_file = false;
    expected = 0;
    Ask(m);  // the next block 0
  }

  void TakeBlock(pc::Machine& m, const std::string& block, size_t body) {
    const uint8_t number = uint8_t(block[1]);
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data()) + 3;
    bool sound = uint8_t(block[2]) == uint8_t(255 - number);
    if (start == kNak) {
      sums_seen = true;
      uint8_t sum = 0;
      for (size_t i = 0; i < body; ++i) sum = uint8_t(sum + bytes[i]);
      sound = sound && sum == uint8_t(block[3 + body]);
    } else {
      crcs_seen = true;
      const uint16_t crc = terminal::Crc16Xmodem(bytes, body);
      sound = sound && uint8_t(block[3 + body]) == (crc >> 8) &&
              uint8_t(block[4 + body]) == (crc & 0xFF);
    }
    if (!sound) {
      ADD_FAILURE() << "the program sent a block that does not check";
      Send(m, kNak);
      return;
    }
    const std::string payload(reinterpret_cast<const char*>(bytes), body);
    if (batch && !in_file) {
      TakeBlockZero(m, number, payload);
      return;
    }
    if (number == uint8_t(expected - 1)) {  // sent again: its ACK was lost
      if (!Streaming()) Send(m, kAck);
      return;
    }
    if (number != expected || nak_every_block != 0) {
      Send(m, kNak);
      return;
    }
    ++expected;
    leads.push_back(uint8_t(block[0]) == kStx ? 'T' : 'S');
    if (batch) {
      std::string& file = files[name];
      file += payload.substr(0, std::min(payload.size(), size_bytes - file.size()));
    } else {
      data += payload;
    }
    if (!Streaming()) Send(m, kAck);
    ++blocks_taken;
    if (on_block) on_block(m, blocks_taken);
  }

  void TakeBlockZero(pc::Machine& m, uint8_t number, const std::string& payload) {
    if (number != 0) {
      ADD_FAILURE() << "block " << int(number) << " where block 0 was due";
      Send(m, kNak);
      return;
    }
    if (!Streaming()) Send(m, kAck);
    if (payload[0] == 0) {
      done = true;
      return;
    }
    name = payload.c_str();
    const std::string rest = payload.substr(name.size() + 1);
    block_zeros.push_back(rest.c_str());
    size_bytes = std::stoul("0" + rest.substr(0, rest.find(' ')));
    files[name];  // an empty file arrives too
    in_file = true;
    expected = 1;
    Ask(m);
  }
};

// The program on the virtual clock with the model at the far end of COM1, and the files to
// send in drive C: (the test's directory).
struct SendFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p = app::NewProgram(t.m);
  ModelReceiver receiver;

  // The model keeps quiet while the line opens, and asks at its first look afterwards (once
  // the test has set it up).
  SendFixture() {
    receiver.silent = true;
    xmodem_test::OpenLine(*p, receiver);
    receiver.silent = false;
    receiver.asked = false;
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Path(const std::string& name) const { return t.dir + "/" + name; }
};

}  // namespace send_test
