// The receive ring read in bulk: GetBytes takes what is held, in order and across the ring's
// end, never more than asked and never waiting.
#include <gtest/gtest.h>

#include <string>

#include "serial_fixture.h"

namespace {

using serial_test::SerialFixture;

struct RingBulkTest : SerialFixture, ::testing::Test {};

TEST_F(RingBulkTest, TakesWhatIsHeldInOrderAcrossTheRingsEnd) {
  uint8_t bytes[8] = {};
  EXPECT_EQ(serial::GetBytes(p, bytes, sizeof bytes), 0) << "an empty ring gives nothing";

  Open();
  // Start the ring four slots before its end, so that the bytes wrap round slot zero.
  p.serial.rx_head = p.serial.rx_tail = uint16_t(serial::kRxRingBytes - 4);
  modem.SendRaw(t.m, "abcdefghij");
  ASSERT_TRUE(RunUntil([&] { return p.serial.rx_count == 10; }));
  EXPECT_EQ(serial::GetBytes(p, bytes, 0), 0);
  ASSERT_EQ(serial::GetBytes(p, bytes, 6), 6) << "no more than asked";
  EXPECT_EQ(std::string(bytes, bytes + 6), "abcdef");
  EXPECT_EQ(p.serial.rx_count, 4);
  EXPECT_EQ(p.serial.rx_tail, 2);
  ASSERT_EQ(serial::GetBytes(p, bytes, sizeof bytes), 4) << "no more than held";
  EXPECT_EQ(std::string(bytes, bytes + 4), "ghij");
  EXPECT_EQ(p.serial.rx_count, 0);
  EXPECT_EQ(p.serial.rx_tail, p.serial.rx_head);
  EXPECT_TRUE(t.m.interrupts_enabled) << "interrupts are on again after the take";
}

}  // namespace
