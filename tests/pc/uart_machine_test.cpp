// The UARTs inside the machine: port addresses, IRQ4/IRQ3 through OUT2 and the PIC mask, the
// transmitter-empty interrupt, modem-status interrupts, and a peer's bytes entering the
// receive register one at a time, also for a program that polls without idling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_machine.h"
#include "uart_fixture.h"

namespace {

using test_support::TestPc;
using uart_test::Catcher;
using uart_test::kBases;
using uart_test::RecordingPeer;

TEST(UartMachine, EachPortInterruptsOnItsOwnLine) {
  for (int com = 0; com < 4; ++com) {
    SCOPED_TRACE("COM" + std::to_string(com + 1));
    TestPc t;
    RecordingPeer peer;
    pc::AttachPeer(t.m, com, &peer);
    Catcher c;
    uart_test::OpenWithCatcher(t.m, com, c);
    // The other line's vector counts anything that arrives there by mistake.
    Catcher stray;
    const uint8_t other_vector = uart_test::kVectors[com] == 0x0C ? 0x0B : 0x0C;
    t.m.vectors[other_vector] = pc::Vector{Catcher::Handle, &stray};
    pc::Out(t.m, 0x21, 0x00);

    const uint8_t text[] = {'h', 'i'};
    pc::PeerSend(t.m, com, text, sizeof text);
    pc::Idle(t.m);
    EXPECT_EQ(std::string(c.bytes.begin(), c.bytes.end()), "hi");
    EXPECT_EQ(stray.calls, 0);
    EXPECT_EQ(peer.control.back(), std::make_pair(true, true)) << "MCR 0Bh raises DTR and RTS";
  }
}

TEST(UartMachine, Out2AndThePicMaskGateTheInterrupt) {
  struct Row {
    const char* name;
    uint8_t mcr;
    uint8_t pic_mask;
    bool delivered;
  };
  const Row rows[] = {
      {"OUT2 on, line unmasked", 0x0B, 0x00, true},
      {"OUT2 off", 0x03, 0x00, false},
      {"IRQ4 masked at the PIC", 0x0B, 0x10, false},
      {"only IRQ3 masked", 0x0B, 0x08, true},
  };
  for (const Row& row : rows) {
    TestPc t;
    RecordingPeer peer;
    pc::AttachPeer(t.m, 0, &peer);
    Catcher c;
    uart_test::OpenWithCatcher(t.m, 0, c);
    pc::Out(t.m, 0x3FC, row.mcr);
    pc::Out(t.m, 0x21, row.pic_mask);
    const uint8_t byte = 'q';
    pc::PeerSend(t.m, 0, &byte, 1);
    pc::Idle(t.m);
    EXPECT_EQ(c.bytes.size(), row.delivered ? 1u : 0u) << row.name;
    EXPECT_EQ(pc::In(t.m, 0x3FD) & 0x01, row.delivered ? 0 : 1) << row.name << ": data ready";
    if (row.delivered) continue;
    // Opening the gate lets the waiting cause through.
    pc::Out(t.m, 0x3FC, 0x0B);
    pc::Out(t.m, 0x21, 0x00);
    pc::Idle(t.m);
    EXPECT_EQ(std::string(c.bytes.begin(), c.bytes.end()), "q") << row.name;
  }
}

TEST(UartMachine, TransmitterEmptyInterruptsAfterEachWrite) {
  TestPc t;
  RecordingPeer peer;
  pc::AttachPeer(t.m, 1, &peer);
  Catcher c;
  uart_test::OpenWithCatcher(t.m, 1, c, 0x02);
  EXPECT_EQ(c.causes, std::vector<uint8_t>{0x02}) << "enabling it with THR empty";
  pc::Out(t.m, 0x2F8, 'A');
  pc::Out(t.m, 0x2F8, 'B');
  EXPECT_EQ(std::string(peer.received.begin(), peer.received.end()), "AB");
  EXPECT_EQ(c.causes, (std::vector<uint8_t>{0x02, 0x02, 0x02}));
  EXPECT_EQ(pc::In(t.m, 0x2FD) & 0x60, 0x60);
}

TEST(UartMachine, StatusLineChangesInterruptWithTheirDeltas) {
  TestPc t;
  RecordingPeer peer;
  pc::AttachPeer(t.m, 0, &peer);
  pc::PeerSetStatus(t.m, 0, true, true, true, false);  // there before the port is opened
  Catcher c;
  uart_test::OpenWithCatcher(t.m, 0, c);
  pc::Idle(t.m);
  EXPECT_TRUE(c.msr_reads.empty()) << "the driver's MSR read at open took the old change";

  pc::PeerSetStatus(t.m, 0, false, true, true, false);
  pc::Idle(t.m);
  pc::PeerSetStatus(t.m, 0, true, true, false, true);
  pc::Idle(t.m);
  pc::PeerSetStatus(t.m, 0, true, true, false, false);
  pc::Idle(t.m);
  EXPECT_EQ(c.msr_reads, (std::vector<uint8_t>{0x38, 0xE9, 0xA4}));
}

TEST(UartMachine, PeerBytesNeverOverrunAndComeAShareAtEachWait) {
  TestPc t;
  RecordingPeer peer;
  pc::AttachPeer(t.m, 0, &peer);
  std::vector<uint8_t> burst(5000);
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = uint8_t(i * 7);

  // Interrupt-driven: the burst in order, no overrun, and no more than one share per wait, so
  // a program that empties its ring between waits never has it overflow. The same whether the
  // handler looks at LSR before each byte or takes RBR alone, and when it also reads another
  // port in between.
  struct Way {
    const char* name;
    bool read_lsr;
    size_t other_port_every;
  };
  for (const Way& way : {Way{"LSR, RBR", true, 0}, Way{"RBR alone", false, 0},
                         Way{"RBR, another port now and then", false, 100}}) {
    SCOPED_TRACE(way.name);
    Catcher c;
    c.read_lsr = way.read_lsr;
    c.other_port_every = way.other_port_every;
    uart_test::OpenWithCatcher(t.m, 0, c);
    pc::PeerSend(t.m, 0, burst.data(), burst.size() / 2);
    pc::PeerSend(t.m, 0, burst.data() + burst.size() / 2, burst.size() - burst.size() / 2);
    size_t waits = 0;
    while (c.bytes.size() < burst.size() && waits < 10) {
      pc::Idle(t.m);
      ++waits;
      EXPECT_LE(c.bytes.size(), waits * pc::kRxBytesPerWait) << "after wait " << waits;
    }
    EXPECT_EQ(waits, (burst.size() + pc::kRxBytesPerWait - 1) / pc::kRxBytesPerWait);
    EXPECT_EQ(c.bytes, burst);
    EXPECT_EQ(c.lsr_seen & 0x02, 0) << "overrun";
    EXPECT_EQ(pc::In(t.m, 0x3FD) & 0x03, 0) << "overrun, or a byte left behind";
  }

  // Polled, interrupts off at the UART: LSR and RBR reads alone bring the bytes in.
  pc::Out(t.m, 0x3F9, 0x00);
  const uint8_t text[] = {'p', 'o', 'l', 'l'};
  pc::PeerSend(t.m, 0, text, sizeof text);
  std::string got;
  for (int reads = 0; reads < 100 && got.size() < sizeof text; ++reads) {
    if (pc::In(t.m, 0x3FD) & 0x01) got += char(pc::In(t.m, 0x3F8));
  }
  EXPECT_EQ(got, "poll");
  EXPECT_EQ(pc::In(t.m, 0x3FD) & 0x03, 0);
}

TEST(UartMachine, PeerSeesControlLinesAndPollsAtIdle) {
  TestPc t;
  RecordingPeer peer;
  int polls = 0;
  peer.on_poll = [&](pc::Machine& m) {
    if (++polls == 2) {
      const uint8_t reply = '!';
      pc::PeerSend(m, 2, &reply, 1);
    }
  };
  pc::AttachPeer(t.m, 2, &peer);
  Catcher c;
  uart_test::OpenWithCatcher(t.m, 2, c);
  pc::Out(t.m, 0x3EC, 0x0A);  // DTR drops, RTS and OUT2 stay
  pc::Out(t.m, 0x3EC, 0x08);  // RTS drops
  pc::Out(t.m, 0x3EC, 0x08);  // no change: no call
  const std::vector<std::pair<bool, bool>> control = {
      {false, false}, {true, true}, {false, true}, {false, false}};
  EXPECT_EQ(peer.control, control);
  pc::Idle(t.m);
  pc::Idle(t.m);
  EXPECT_EQ(std::string(c.bytes.begin(), c.bytes.end()), "!");

  // Detached, the port is a dead line: bytes go nowhere and THR empties at once.
  pc::AttachPeer(t.m, 2, nullptr);
  pc::Out(t.m, 0x3E8, 'x');
  EXPECT_EQ(peer.received.size(), 0u);
  EXPECT_EQ(pc::In(t.m, 0x3ED) & 0x60, 0x60);
}

}  // namespace
