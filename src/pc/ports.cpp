// The I/O port space: routes In and Out to the chip behind each address. Ports nobody models
// read as FFh and ignore writes, as an empty bus does.
#include "pc/devices.h"
#include "pc/serial_devices.h"

namespace pc {

namespace {

constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kKeyboardAcknowledge = 0x80;  // bit 7 of port 61h

}  // namespace

uint8_t InFromBus(Machine& m, uint16_t port) {
  if (!NothingToDeliver(m)) DeliverInterrupts(m);
  // The UARTs first: a serial driver reads them several times for every byte.
  int com_index = 0;
  uint16_t offset = 0;
  if (SerialPortAt(port, com_index, offset)) return SerialRead(m, com_index, offset);
  switch (port) {
    case 0x20:
    case 0x21:
      return PicRead(m, port);
    case kKeyboardData:
      m.keyboard.full = false;  // the byte stays readable until the next one comes
      return m.keyboard.data;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x61:
      return SpeakerRead(m, port);
    default:
      return 0xFF;
  }
}

void OutToBus(Machine& m, uint16_t port, uint8_t value) {
  switch (port) {
    case 0x20:
    case 0x21:
      PicWrite(m, port, value);
      break;
    case 0x61:
      if (value & kKeyboardAcknowledge) m.keyboard.full = false;
      SpeakerWrite(m, port, value);
      break;
    case 0x42:
    case 0x43:
      SpeakerWrite(m, port, value);
      break;
    default: {
      int com_index = 0;
      uint16_t offset = 0;
      if (SerialPortAt(port, com_index, offset)) SerialWrite(m, com_index, offset, value);
      break;
    }
  }
  if (!NothingToDeliver(m)) DeliverInterrupts(m);
}

}  // namespace pc
