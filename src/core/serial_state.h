// State of the serial line: the port driver with its receive ring, the modem command layer,
// and the installed modem driver image.
#pragma once

#include <array>
#include <cstdint>

#include "core/driver_image.h"
#include "pc/machine.h"

namespace serial {

constexpr int kRxRingBytes = 2048;
constexpr uint16_t kRxRingMask = 0x7FF;

struct LineSettings {
  uint8_t BaudIndex = 0;   // 0-4: 300, 1200, 2400, 9600, 19200 bit/s
  uint8_t ParityCode = 0;  // 0 None, 1 Even, 2 Odd, 3 Mark, 4 Space
  uint8_t WordLength = 1;  // 0 seven bits, 1 eight
  uint8_t StopBits = 0;    // 0 one, 1 two
};

struct SerialState {
  uint16_t PortBase = 0;
  uint8_t PortVector = 0;
  pc::Vector previous_vector;
  uint8_t PortOpen = 0;
  uint8_t ModemStatus = 0;
  uint8_t CarrierUp = 0;
  uint8_t CtsLow = 0;
  uint8_t EscAborted = 0;
  uint8_t UndialedCall = 0;
  std::array<uint8_t, kRxRingBytes> RxRing{};
  uint16_t rx_head = 0, rx_tail = 0, rx_count = 0;
  uint32_t rx_dropped_bytes = 0;  // bytes that found the ring full
  uint8_t rts_held = 0;           // RTS is down: the ring is nearly full (com_port.cpp)
  LineSettings line;
};

struct ModemState {
  std::array<char, 51> ResultLine{};
  uint8_t AnswerCount = 0;
};

struct DriverState {
  std::array<uint8_t, kDriverBytes> ModemDriver = BuiltInDriverImage();
};

}  // namespace serial
