// Power-on: the BIOS data area, the BIOS's default vectors and video mode, then DOS; and Run,
// which runs the program until it terminates. It knows nothing of the program it runs.
#include "pc/devices.h"
#include "pc/serial_devices.h"

namespace pc {

namespace {

constexpr uint16_t kEquipmentDiskette = 0x0001;    // one diskette drive (bits 6-7 = 0)
constexpr uint16_t kEquipmentColour80 = 0x0020;    // bits 4-5 = 10b
constexpr uint16_t kEquipmentMono = 0x0030;        // bits 4-5 = 11b
constexpr uint16_t kEquipmentFourSerial = 0x0800;  // bits 9-11: four serial ports
constexpr uint16_t kBdaSerialPorts = 0x00;         // four words: COM1-COM4 base addresses
constexpr uint16_t kBdaMemoryKb = 0x13;

void ReturnAtOnce(void*, Machine&, Regs&) {}
void FailCriticalError(void*, Machine&, Regs& regs) {
  regs.set_al(3);
}
void EndOfInterruptOnly(void*, Machine& m, Regs&) {
  Out(m, 0x20, 0x20);
}

void SetUpBiosData(Machine& m) {
  for (int i = 0; i < 4; ++i) {
    PokeWord(m, kBiosDataSegment, uint16_t(kBdaSerialPorts + 2 * i), kSerialBases[i]);
  }
  const uint16_t video = m.options.mono ? kEquipmentMono : kEquipmentColour80;
  PokeWord(m, kBiosDataSegment, kBdaEquipment,
           uint16_t(kEquipmentDiskette | video | kEquipmentFourSerial));
  PokeWord(m, kBiosDataSegment, kBdaMemoryKb, 640);
  PokeWord(m, kBiosDataSegment, kBdaKeyHead, kBdaKeyBuffer);
  PokeWord(m, kBiosDataSegment, kBdaKeyTail, kBdaKeyBuffer);
}

void SetUpVectors(Machine& m) {
  m.vectors[0x08] = Vector{BiosTimerHandler, nullptr};
  m.vectors[0x09] = Vector{BiosKeyboardHandler, nullptr};
  m.vectors[0x0B] = Vector{EndOfInterruptOnly, nullptr};
  m.vectors[0x0C] = Vector{EndOfInterruptOnly, nullptr};
  m.vectors[0x1B] = Vector{ReturnAtOnce, nullptr};
  m.vectors[0x1C] = Vector{ReturnAtOnce, nullptr};
  m.vectors[0x23] = Vector{ReturnAtOnce, nullptr};
  m.vectors[0x24] = Vector{FailCriticalError, nullptr};
}

}  // namespace

bool Boot(Machine& m, std::string& error) {
  (void)SignalDescriptor();
  if (!m.clock.is_virtual) m.clock.real_origin_ns = RealClockOrigin();
  SetUpBiosData(m);
  SetUpVectors(m);
  VideoSetMode(m, m.options.mono ? 7 : 3);
  return DosBoot(m, error) && OpenSerialWires(m, error);
}

int Run(Machine& m, void (*entry)(void* context), void* context) {
  try {
    entry(context);
    m.exit_code = 0;  // returning from the entry ends the program as "terminate with 0" does
  } catch (const ProgramExit& exit) {
    m.exit_code = exit.code;
  }
  if (m.console) m.console->Close(m);
  return m.exit_code;
}

}  // namespace pc
