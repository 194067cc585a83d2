// The DOS memory arena: the program's block at start, allocate, free and resize with the
// largest-block answers DOS gives, first fit and the joining of freed neighbours.
#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/test_machine.h"

namespace {

namespace err = pc::dos_error;

TEST(DosMemory, TheProgramStartsWithAllFreeMemory) {
  test_support::TestPc t;
  const uint16_t psp = pc::DosGetPsp(t.m);
  const uint16_t environment = pc::PeekWord(t.m, psp, 0x2C);
  EXPECT_LT(environment, psp);  // the environment's block lies before the program's
  EXPECT_EQ(pc::PeekWord(t.m, psp, 0x02), 0xA000);
  uint16_t segment = 0, largest = 0xEEEE;
  EXPECT_EQ(pc::DosAllocate(t.m, 1, segment, largest), err::kInsufficientMemory);
  EXPECT_EQ(largest, 0);
  EXPECT_EQ(pc::DosResize(t.m, psp, 0xFFFF, largest), err::kInsufficientMemory);
  EXPECT_EQ(largest, 0xA000 - psp);  // all it could grow to is what it has
}

TEST(DosMemory, AllocateFreeResize) {
  test_support::TestPc t;
  const uint16_t psp = pc::DosGetPsp(t.m);
  uint16_t largest = 0, segment = 0;
  ASSERT_EQ(pc::DosResize(t.m, psp, 0x1000, largest), 0);
  const uint16_t free_paragraphs = uint16_t(0xA000 - (psp + 0x1000) - 1);
  EXPECT_EQ(pc::DosAllocate(t.m, 0xFFFF, segment, largest), err::kInsufficientMemory);
  EXPECT_EQ(largest, free_paragraphs);

  // Each block has one paragraph of header in front of it.
  uint16_t first = 0, second = 0, third = 0;
  ASSERT_EQ(pc::DosAllocate(t.m, 256, first, largest), 0);
  EXPECT_EQ(first, psp + 0x1000 + 1);
  ASSERT_EQ(pc::DosAllocate(t.m, 256, second, largest), 0);
  EXPECT_EQ(second, first + 257);

  struct FreeRow {
    uint16_t segment;
    uint16_t error;
  };
  for (const FreeRow& r : {FreeRow{first, 0}, FreeRow{first, err::kInvalidBlock},
                           FreeRow{0x1234, err::kInvalidBlock}, FreeRow{0, err::kInvalidBlock}}) {
    EXPECT_EQ(pc::DosFree(t.m, r.segment), r.error) << std::hex << r.segment;
  }

  // First fit: the hole left by the first block takes what fits in it.
  ASSERT_EQ(pc::DosAllocate(t.m, 100, segment, largest), 0);
  EXPECT_EQ(segment, first);
  ASSERT_EQ(pc::DosAllocate(t.m, 200, third, largest), 0);
  EXPECT_EQ(third, second + 257);
  EXPECT_EQ(largest, free_paragraphs - 2 * 257 - 201);

  // A block grows only into free memory right behind it.
  EXPECT_EQ(pc::DosResize(t.m, second, 300, largest), err::kInsufficientMemory);
  EXPECT_EQ(largest, 256);
  EXPECT_EQ(pc::DosResize(t.m, first, 255, largest), 0);  // leaves a header with nothing behind
  EXPECT_EQ(pc::DosResize(t.m, first, 257, largest), err::kInsufficientMemory);
  EXPECT_EQ(largest, 256);  // its 255 and the header of the empty block behind it
  EXPECT_EQ(pc::DosResize(t.m, first, 256, largest), 0);
  const uint16_t behind_third = uint16_t(free_paragraphs - 2 * 257 - 201);
  ASSERT_EQ(pc::DosResize(t.m, third, uint16_t(200 + 1 + behind_third), largest), 0);
  EXPECT_EQ(pc::DosAllocate(t.m, 1, segment, largest), err::kInsufficientMemory);
  ASSERT_EQ(pc::DosResize(t.m, third, 10, largest), 0);
  EXPECT_EQ(pc::DosResize(t.m, 0x1234, 10, largest), err::kInvalidBlock);

  // Freed neighbours join again into one block.
  for (uint16_t s : {second, first, third}) ASSERT_EQ(pc::DosFree(t.m, s), 0);
  EXPECT_EQ(pc::DosAllocate(t.m, 0xFFFF, segment, largest), err::kInsufficientMemory);
  EXPECT_EQ(largest, free_paragraphs);
  ASSERT_EQ(pc::DosAllocate(t.m, free_paragraphs, segment, largest), 0);
  EXPECT_EQ(segment, first);
  EXPECT_EQ(largest, 0);
}

}  // namespace
