// The UART register model on its own: the divisor latch, interrupt identification in priority
// order and what clears each cause, the transmitter's empty bits, and modem-status deltas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/uart.h"

namespace {

using pc::Uart;

TEST(UartRegisters, DivisorLatchSharesTheFirstTwoRegisters) {
  Uart u;
  // Bit 7 of LCR opens the divisor latch, so the next two writes form the divisor: low byte 80h
  // and high byte 01h make 0180h, which is 384.
  pc::UartWrite(u, pc::kUartLcr, 0x80 | 0x1E);
  pc::UartWrite(u, pc::kUartData, 0x80);
  pc::UartWrite(u, pc::kUartIer, 0x01);
  EXPECT_EQ(u.divisor, 384);
  EXPECT_EQ(pc::UartRead(u, pc::kUartData), 0x80);
  EXPECT_EQ(pc::UartRead(u, pc::kUartIer), 0x01);
  EXPECT_EQ(u.ier, 0) << "DLM writes must not reach IER";
  EXPECT_FALSE(u.thr_full) << "DLL writes must not reach THR";

  // With bit 7 clear the same two offsets reach THR and IER again. The divisor must survive these
  // writes, so it is checked once more below.
  pc::UartWrite(u, pc::kUartLcr, 0x1E);
  EXPECT_EQ(pc::UartRead(u, pc::kUartLcr), 0x1E);
  pc::UartWrite(u, pc::kUartIer, 0xFF);
  EXPECT_EQ(pc::UartRead(u, pc::kUartIer), 0x0F) << "IER keeps its four enable bits";
  pc::UartWrite(u, pc::kUartData, 0x41);
  EXPECT_TRUE(u.thr_full);
  EXPECT_EQ(u.thr, 0x41);
  EXPECT_EQ(u.divisor, 384);
  pc::UartWrite(u, pc::kUartScratch, 0x5A);
  EXPECT_EQ(pc::UartRead(u, pc::kUartScratch), 0x5A);
  pc::UartWrite(u, pc::kUartMcr, 0xFF);
  EXPECT_EQ(pc::UartRead(u, pc::kUartMcr), 0x1F);
}

// With every cause pending, IIR names them from the highest priority down, and each is cleared
// by its own register access.
TEST(UartRegisters, IdentificationFollowsPriorityAndEachCauseClearsItsOwnWay) {
  Uart u;
  pc::UartWrite(u, pc::kUartIer, 0x0F);  // THR is empty: transmitter-empty at once
  pc::UartReceive(u, 'a');
  pc::UartReceive(u, 'b');  // overruns 'a'
  pc::UartSetModemInputs(u, true, false, false, false);
  ASSERT_TRUE(u.interrupt);

  struct Step {
    const char* action;
    uint16_t offset;
    uint8_t iir_before;
    uint8_t value;  // what the access reads
  };
  // The order of the rows matters, since each access uncovers the cause below it. LSR 63h is both
  // empty bits (60h), overrun (02h) and data ready (01h); MSR 88h is DCD with its delta.
  const Step steps[] = {
      {"LSR read ends line status", pc::kUartLsr, 0x06, 0x63},
      {"RBR read ends received data", pc::kUartData, 0x04, 'b'},
      {"IIR read that shows it ends transmitter empty", pc::kUartIir, 0x02, 0x00},
      {"MSR read ends modem status", pc::kUartMsr, 0x00, 0x88},
  };
  // Each step reads IIR for the cause, then makes its own access. In the third step the first read
  // shows 02h and thereby ends it, so the second already shows 00h, modem status. The earlier
  // reads of 06h and 04h must leave transmitter empty pending.
  for (const Step& step : steps) {
    EXPECT_EQ(pc::UartRead(u, pc::kUartIir), step.iir_before) << step.action;
    EXPECT_EQ(pc::UartRead(u, step.offset), step.value) << step.action;
  }
  EXPECT_EQ(pc::UartRead(u, pc::kUartIir), 0x01);
  EXPECT_FALSE(u.interrupt);
  EXPECT_EQ(pc::UartRead(u, pc::kUartLsr), 0x60) << "error bits clear once read";
}

TEST(UartRegisters, OnlyEnabledCausesInterrupt) {
  struct Row {
    const char* name;
    uint8_t ier;
    uint8_t iir;
  };
  // The causes are raised before IER is written, so enabling one must find a condition that
  // already holds. IIR 00h is a real cause, modem status; 01h means nothing is pending.
  const Row rows[] = {
      {"nothing enabled", 0x00, 0x01},
      {"received data only", 0x01, 0x04},
      {"modem status only", 0x08, 0x00},
      {"line status only", 0x04, 0x06},
      {"received data and modem status", 0x09, 0x04},
  };
  for (const Row& row : rows) {
    Uart u;
    pc::UartReceive(u, 'x');
    pc::UartReceive(u, 'y');
    pc::UartSetModemInputs(u, false, true, false, false);
    pc::UartWrite(u, pc::kUartIer, row.ier);
    EXPECT_EQ(pc::UartRead(u, pc::kUartIir), row.iir) << row.name;
    EXPECT_EQ(u.interrupt, row.iir != 0x01) << row.name;
  }
}

TEST(UartRegisters, TransmitterEmptyFollowsTheHoldingRegister) {
  Uart u;
  EXPECT_EQ(pc::UartRead(u, pc::kUartLsr), 0x60);
  pc::UartWrite(u, pc::kUartIer, 0x02);
  EXPECT_EQ(pc::UartRead(u, pc::kUartIir), 0x02) << "enabling it with THR empty interrupts";
  EXPECT_EQ(pc::UartRead(u, pc::kUartIir), 0x01) << "and the IIR read ended it";

  // IER still enables transmitter empty, but the IIR read ended that cause, so the interrupt seen
  // after the byte is taken must come from THR emptying again.
  pc::UartWrite(u, pc::kUartData, 'Z');
  EXPECT_EQ(pc::UartRead(u, pc::kUartLsr), 0x00);
  uint8_t byte = 0;
  ASSERT_TRUE(pc::UartTakeTransmit(u, byte));
  EXPECT_EQ(byte, 'Z');
  EXPECT_FALSE(pc::UartTakeTransmit(u, byte)) << "one byte is sent once";
  EXPECT_EQ(pc::UartRead(u, pc::kUartLsr), 0x60);
  EXPECT_TRUE(u.interrupt);
  pc::UartWrite(u, pc::kUartData, 'Y');
  EXPECT_FALSE(u.interrupt) << "writing THR ends the transmitter-empty cause";
}

TEST(UartRegisters, ModemStatusDeltasShowChangesUntilRead) {
  struct Lines {
    bool dcd, dsr, cts, ri;
  };
  struct Row {
    const char* name;
    Lines from;
    Lines to;
    uint8_t msr;  // read once after the change
    bool interrupts;
  };
  // The high half of MSR holds the levels (CTS 10h, DSR 20h, RI 40h, DCD 80h), the low half their
  // changes (01h, 02h, 04h, 08h). When DSR alone leaves, DCD and CTS stay and its delta is set:
  // 80h + 10h + 02h = 92h.
  const Row rows[] = {
      {"carrier arrives", {0, 0, 0, 0}, {1, 0, 0, 0}, 0x88, true},
      {"everything arrives", {0, 0, 0, 0}, {1, 1, 1, 0}, 0xBB, true},
      {"everything leaves", {1, 1, 1, 0}, {0, 0, 0, 0}, 0x0B, true},
      {"DSR alone leaves", {1, 1, 1, 0}, {1, 0, 1, 0}, 0x92, true},
      {"CTS alone arrives", {0, 1, 0, 0}, {0, 1, 1, 0}, 0x31, true},
      {"ring starts: no delta", {0, 0, 0, 0}, {0, 0, 0, 1}, 0x40, false},
      {"ring ends: trailing edge", {0, 0, 0, 1}, {0, 0, 0, 0}, 0x04, true},
      {"nothing changes", {1, 1, 0, 0}, {1, 1, 0, 0}, 0xA0, false},
  };
  for (const Row& row : rows) {
    Uart u;
    // Setting the starting lines can make deltas of its own, so MSR is read to drop them before
    // the interrupt is enabled; otherwise they would mix with those of the change under test.
    pc::UartSetModemInputs(u, row.from.dcd, row.from.dsr, row.from.cts, row.from.ri);
    (void)pc::UartRead(u, pc::kUartMsr);
    pc::UartWrite(u, pc::kUartIer, 0x08);
    pc::UartSetModemInputs(u, row.to.dcd, row.to.dsr, row.to.cts, row.to.ri);
    EXPECT_EQ(u.interrupt, row.interrupts) << row.name;
    EXPECT_EQ(pc::UartRead(u, pc::kUartMsr), row.msr) << row.name;
    EXPECT_EQ(pc::UartRead(u, pc::kUartMsr), row.msr & 0xF0) << row.name << ": deltas clear";
    EXPECT_FALSE(u.interrupt) << row.name;
  }
}

}  // namespace
