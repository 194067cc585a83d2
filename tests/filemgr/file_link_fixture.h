// The file manager's link in tests: the program over a PC with COM1 open and carrier up, and
// a scripted host that takes the remote's blocks apart and answers each with the next entry
// of a script. Bytes can also be put on the line at a chosen tick.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "link/crc16.h"
#include "serial/com_port.h"
#include "support/host_stream.h"
#include "support/test_machine.h"

namespace filemgr_test {

// One thing the remote put on the line: a whole block, or a byte outside any block.
struct Sent {
  bool block = false;
  uint8_t flags = 0;
  std::string payload;  // as sent (coded, if flags bit 7)
  bool crc_right = false;
  uint8_t single = 0;  // the byte, when not a block
  uint64_t tick = 0;   // when its last byte arrived
};

// Takes the remote's bytes apart into blocks and single bytes.
class RemoteStream {
 public:
  // True when `byte` completed a block or was a byte outside a block.
  bool Feed(uint8_t byte, uint64_t tick) {
    if (part_.empty() && byte != 0xF6) {
      Sent s;
      s.single = byte;
      s.tick = tick;
      sent.push_back(s);
      return true;
    }
    part_.push_back(char(byte));
    if (part_.size() < 3) return false;
    const size_t length = uint8_t(part_[1]) | (uint8_t(part_[2]) << 8);
    if (part_.size() < 3 + length + 2) return false;
    Sent s;
    s.block = true;
    s.tick = tick;
    s.flags = uint8_t(part_[3]);
    s.payload = part_.substr(4, length - 1);
    const auto* body = reinterpret_cast<const uint8_t*>(part_.data() + 1);
    const uint16_t crc = hostlink::Crc16Kermit(body, 2 + length);
    s.crc_right =
        uint8_t(part_[3 + length]) == (crc & 0xFF) && uint8_t(part_[4 + length]) == (crc >> 8);
    sent.push_back(s);
    part_.clear();
    return true;
  }
  std::vector<Sent> sent;
  size_t Blocks() const {
    size_t n = 0;
    for (const Sent& s : sent) n += s.block;
    return n;
  }

 private:
  std::string part_;
};

struct LinkFixture {
  test_support::TestPc t;
  std::unique_ptr<core::Program> p_owner = app::NewProgram(t.m);
  core::Program& p = *p_owner;
  test_support::HostPeer host;
  RemoteStream stream;
  // The host's answer to each block, in order; blocks beyond the script get no answer.
  std::vector<std::string> answers;
  size_t answered = 0;
  std::vector<std::pair<uint64_t, std::string>> later;  // {tick, bytes}
  // Called on every turn of Idle, after the bytes due (noise on the line, a key typed...).
  std::function<void(pc::Machine&)> each_idle;

  LinkFixture() {
    core::InstallTickHandler(p);
    core::ConfigByte(p, core::config_field::kPortIndex) = 0;
    serial::OpenPort(p);
    p.serial.line = serial::LineSettings{4, 0, 1, 0};
    serial::ApplyLineSettings(p);
    host.Attach(t.m);  // after the port opened, so that carrier arrives as a change
    for (int i = 0; i < 3; ++i) pc::Idle(t.m);
    host.on_receive = [this](uint8_t byte) {
      if (stream.Feed(byte, t.m.ticks_delivered) && stream.sent.back().block &&
          answered < answers.size()) {
        host.Send(answers[answered++]);
      }
    };
    t.m.idle_hook = [this](pc::Machine& m) {
      for (auto& [tick, bytes] : later) {
        if (!bytes.empty() && m.ticks_delivered >= tick) {
          host.Send(bytes);
          bytes.clear();
        }
      }
      if (each_idle) each_idle(m);
    };
  }
  uint64_t Ticks() const { return t.m.ticks_delivered; }
  void SendAt(uint64_t ticks_from_now, const std::string& bytes) {
    later.emplace_back(Ticks() + ticks_from_now, bytes);
  }
  void RunTicks(uint64_t n) {
    const uint64_t target = Ticks() + n;
    while (Ticks() < target) pc::Idle(t.m);
  }
};

inline std::string Str(const uint8_t* bytes, size_t count) {
  return std::string(reinterpret_cast<const char*>(bytes), count);
}

}  // namespace filemgr_test
