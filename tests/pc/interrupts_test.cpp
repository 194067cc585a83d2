// The PIC and interrupt delivery: priority, mask, end of interrupt, and delivery only at the
// machine's own calls while the interrupt flag allows it.
#include <gtest/gtest.h>

#include <vector>

#include "support/test_machine.h"

namespace {

using test_support::TestPc;

// Records every hardware interrupt it handles; ends it with EOI unless told not to.
struct Recorder {
  pc::Machine* m = nullptr;
  std::vector<int> order;
  // One bit for each IRQ number: 0x08 stands for IRQ3, 0x10 for IRQ4 and 0x40 for IRQ6.
  uint8_t keep_in_service = 0;  // lines whose handler returns without EOI
  // Handler nesting level at each entry, index for index with `order`.
  std::vector<int> depths;

  static void Handle(void* context, pc::Machine& m, pc::Regs&, int irq) {
    auto& r = *static_cast<Recorder*>(context);
    r.order.push_back(irq);
    r.depths.push_back(m.handler_depth);
    // Writing 0x20 to port 0x20 is the non-specific EOI. Skipping it leaves the line in service,
    // which blocks that line and those of lower priority.
    if (!(r.keep_in_service & (1u << irq))) pc::Out(m, 0x20, 0x20);
  }
  // A handler is not told which line called it, so each line gets its own instantiation with the
  // number built in.
  template <int kIrq>
  static void On(void* context, pc::Machine& m, pc::Regs& regs) {
    Handle(context, m, regs, kIrq);
  }
  void InstallOn(pc::Machine& machine) {
    m = &machine;
    // Line n sits at vector 8 + n, so IRQ3 is 0x0B. The vectors hold a bare pointer to this
    // recorder, which must stay in place for as long as the machine can deliver.
    machine.vectors[0x0B] = pc::Vector{On<3>, this};
    machine.vectors[0x0C] = pc::Vector{On<4>, this};
    machine.vectors[0x0D] = pc::Vector{On<5>, this};
    machine.vectors[0x0E] = pc::Vector{On<6>, this};
    machine.vectors[0x0A] = pc::Vector{On<2>, this};
  }
};

TEST(Pic, DeliversUnmaskedLinesInPriorityOrder) {
  struct Row {
    const char* name;
    uint8_t mask;
    std::vector<int> raised;
    uint8_t keep_in_service;
    std::vector<int> delivered;
  };
  // Masks and in-service bits count from bit 0, so mask 0x08 stops IRQ3 and lets IRQ4 through. In
  // the third row IRQ3 is kept in service and IRQ4 never arrives; in the fourth IRQ4 is kept and
  // IRQ3 still gets in.
  const Row rows[] = {
      {"lowest number first", 0x00, {5, 3, 4}, 0, {3, 4, 5}},
      {"masked line waits", 0x08, {3, 4}, 0, {4}},
      {"line in service holds lower ones back", 0x00, {3, 4}, 0x08, {3}},
      {"line in service lets higher ones in", 0x00, {4, 3}, 0x10, {4, 3}},
      {"same line is not taken again before EOI", 0x00, {6}, 0x40, {6}},
  };
  for (const Row& row : rows) {
    TestPc t;
    Recorder r;
    r.InstallOn(t.m);
    r.keep_in_service = row.keep_in_service;
    pc::Out(t.m, 0x21, row.mask);
    for (int irq : row.raised) {
      pc::RaiseIrq(t.m, irq);
      // The port read is only a chance to deliver. Without it {4, 3} would be pending together and
      // arrive by priority as {3, 4}, never testing a higher line that comes in over one in
      // service.
      if (row.keep_in_service) (void)pc::In(t.m, 0x21);  // deliver one at a time
    }
    (void)pc::In(t.m, 0x21);
    EXPECT_EQ(r.order, row.delivered) << row.name;
    if (row.keep_in_service == 0x40) {  // raised again: waits for the EOI
      pc::RaiseIrq(t.m, 6);
      (void)pc::In(t.m, 0x21);
      EXPECT_EQ(r.order, (std::vector<int>{6})) << row.name;
      // The EOI write is itself a delivery point, so the waiting second request runs before it
      // returns.
      pc::Out(t.m, 0x20, 0x20);
      EXPECT_EQ(r.order, (std::vector<int>{6, 6})) << row.name;
    }
  }
}

TEST(Pic, UnmaskingAndEndOfInterruptReleaseWaitingLines) {
  TestPc t;
  Recorder r;
  r.InstallOn(t.m);
  // IRQ3's handler returns without EOI, so IRQ4 is held back twice: first by the mask, then by
  // IRQ3 in service. Each hold is lifted on its own below.
  r.keep_in_service = 0x08;
  pc::Out(t.m, 0x21, 0x10);  // IRQ4 masked
  pc::RaiseIrq(t.m, 4);
  pc::RaiseIrq(t.m, 3);
  (void)pc::In(t.m, 0x21);
  EXPECT_EQ(r.order, (std::vector<int>{3}));
  pc::Out(t.m, 0x21, 0x00);  // IRQ3 still in service: 4 waits
  EXPECT_EQ(r.order, (std::vector<int>{3}));
  pc::Out(t.m, 0x20, 0x20);
  EXPECT_EQ(r.order, (std::vector<int>{3, 4}));
  EXPECT_EQ(pc::In(t.m, 0x21), 0x00);
}

TEST(Pic, EndOfInterruptClearsOnlyTheHighestPriorityInService) {
  TestPc t;
  t.m.pic.in_service = 0x2A;  // lines 1, 3 and 5
  pc::Out(t.m, 0x20, 0x60);   // a specific EOI: not used here, ignored
  EXPECT_EQ(t.m.pic.in_service, 0x2A);
  pc::Out(t.m, 0x20, 0x20);
  EXPECT_EQ(t.m.pic.in_service, 0x28);
  pc::Out(t.m, 0x20, 0x20);
  EXPECT_EQ(t.m.pic.in_service, 0x20);
}

TEST(Interrupts, ArriveOnlyAtMachineCallsAndWaitWhileDisabled) {
  TestPc t;
  Recorder r;
  r.InstallOn(t.m);
  pc::Out(t.m, 0x21, 0x00);
  pc::RaiseIrq(t.m, 3);
  EXPECT_TRUE(r.order.empty()) << "raising a line does not run its handler";
  // With the flag clear, each of the next three calls is a delivery point that must pass without
  // running anything.
  pc::Cli(t.m);
  (void)pc::In(t.m, 0x21);
  pc::Out(t.m, 0x21, 0x00);
  pc::Idle(t.m);  // even a tick that comes due now waits
  EXPECT_TRUE(r.order.empty());
  EXPECT_EQ(pc::BiosTickCount(t.m), 0u);
  // Enabling interrupts delivers at once, both IRQ3 and the held timer tick. The recorder has no
  // vector for the tick, so that one shows only in the BIOS count.
  pc::Sti(t.m);
  EXPECT_EQ(r.order, (std::vector<int>{3}));
  EXPECT_EQ(r.depths, (std::vector<int>{1}));
  EXPECT_EQ(pc::BiosTickCount(t.m), 1u);
  EXPECT_EQ(t.m.handler_depth, 0);
  EXPECT_TRUE(t.m.interrupts_enabled);
}

// A handler raises a line of higher priority: it runs when the handler returns, not inside it.
TEST(Interrupts, HandlerIsNotInterruptedUnlessItEnablesInterrupts) {
  struct Nest {
    // 4 and -4 mark the start and end of the IRQ4 handler; IRQ3 logs 30 plus its nesting depth.
    std::vector<int> order;
    bool sti = false;
  };
  for (bool sti : {false, true}) {
    TestPc t;
    Nest n;
    n.sti = sti;
    t.m.vectors[0x0C] = pc::Vector{[](void* c, pc::Machine& m, pc::Regs&) {
                                     auto& nest = *static_cast<Nest*>(c);
                                     nest.order.push_back(4);
                                     // IRQ3 outranks the IRQ4 in service, so the PIC would let it
                                     // in here. Only the cleared interrupt flag keeps it waiting.
                                     pc::RaiseIrq(m, 3);
                                     if (nest.sti) pc::Sti(m);
                                     (void)pc::In(m, 0x21);
                                     nest.order.push_back(-4);
                                     pc::Out(m, 0x20, 0x20);
                                   },
                                   &n};
    t.m.vectors[0x0B] =
        pc::Vector{[](void* c, pc::Machine& m, pc::Regs&) {
                     // 32 means it ran inside the IRQ4 handler at depth 2, 31 that it ran at depth
                     // 1 after that handler had returned.
                     static_cast<Nest*>(c)->order.push_back(3 * 10 + m.handler_depth);
                     pc::Out(m, 0x20, 0x20);
                   },
                   &n};
    pc::Out(t.m, 0x21, 0x00);
    pc::RaiseIrq(t.m, 4);
    (void)pc::In(t.m, 0x21);
    const std::vector<int> expected =
        sti ? std::vector<int>{4, 32, -4} : std::vector<int>{4, -4, 31};
    EXPECT_EQ(n.order, expected) << (sti ? "with STI" : "without STI");
  }
}

TEST(Interrupts, LineWithoutHandlerIsEndedAndDefaultSerialVectorsSendEoi) {
  TestPc t;
  pc::Out(t.m, 0x21, 0x00);
  // The order matters: IRQ3 left in service would hold back all the later lines.
  for (int irq : {3, 4, 5, 7}) {  // 0Bh/0Ch: the BIOS's EOI handler; 0Dh/0Fh: no handler
    pc::RaiseIrq(t.m, irq);
    (void)pc::In(t.m, 0x21);
    EXPECT_EQ(t.m.pic.in_service, 0) << "IRQ" << irq;
    // An empty in-service register alone would also fit a line that was never taken; the cleared
    // request bit shows that it was.
    EXPECT_EQ(t.m.pic.request & (1 << irq), 0) << "IRQ" << irq;
  }
}

TEST(Interrupts, SoftwareInterruptClearsTheFlagAndChainedCallKeepsIt) {
  TestPc t;
  struct Seen {
    std::vector<bool> flags;
  } seen;
  // Records the flag as the handler sees it, and sets AH to show that register changes reach the
  // caller.
  const pc::Vector probe{[](void* c, pc::Machine& m, pc::Regs& regs) {
                           static_cast<Seen*>(c)->flags.push_back(m.interrupts_enabled);
                           regs.set_ah(0x42);
                         },
                         &seen};
  t.m.vectors[0x60] = probe;
  pc::Regs regs;
  pc::Interrupt(t.m, 0x60, regs);
  // Called straight through the vector, the probe sees the caller's flag. It is true here because
  // the software interrupt before it restored the flag on return.
  pc::CallVector(t.m, probe, regs);
  pc::Interrupt(t.m, 0x61, regs);  // no handler: nothing happens
  EXPECT_EQ(seen.flags, (std::vector<bool>{false, true}));
  EXPECT_EQ(regs.ah(), 0x42);
  EXPECT_TRUE(t.m.interrupts_enabled);
}

}  // namespace
