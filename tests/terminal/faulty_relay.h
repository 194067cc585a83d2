// The faulty relay of the transfer tests: a process at the far end of the line through a
// socketpair, with bits flipped and bytes dropped both ways.
#pragma once

#include "xmodem_fixture.h"

namespace xmodem_test {

// A relay that damages what passes both ways: about one byte in `flip_one_in` has a bit flipped
// and one in `drop_one_in` is lost (0: never). By default one in 2,000 and one in 8,000: a few
// per cent of 128-byte blocks, and many 1K blocks, arrive damaged.
struct FaultyRelay : ProcessSender {
  uint32_t state = 12345;
  uint32_t flip_one_in = 2000, drop_one_in = 8000;
  int flips = 0, drops = 0;
  uint32_t Next() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  }
  // False when the byte is to be dropped.
  bool Damage(uint8_t& byte) {
    if (drop_one_in != 0 && Next() % drop_one_in == 0) {
      ++drops;
      return false;
    }
    if (flip_one_in != 0 && Next() % flip_one_in == 0) {
      ++flips;
      byte = uint8_t(byte ^ (1u << (Next() % 8)));
    }
    return true;
  }
  void Receive(pc::Machine& m, uint8_t byte) override {
    if (Damage(byte)) ProcessSender::Receive(m, byte);
  }
  void Poll(pc::Machine& m) override {
    if (fd < 0 || p == nullptr) return;
    const int room = 1024 - int(p->serial.rx_count);
    if (room <= 0) return;
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, p->serial.rx_count == 0 ? 5 : 0) <= 0) return;
    uint8_t bytes[1024];
    const ssize_t n = read(fd, bytes, size_t(room));
    for (ssize_t i = 0; i < n; ++i) {
      uint8_t b = bytes[i];
      if (Damage(b)) pc::PeerSend(m, 0, &b, 1);
    }
  }
};

}  // namespace xmodem_test
