// The program's side of DOS: its PSP, the interrupt vectors, '$' strings, the multitasker
// check and terminate. Nothing here touches files apart from closing them at the end.
#include "pc/dos_host.h"

namespace pc {

namespace {
constexpr uint8_t kNoMultitasker = 0xFF;
constexpr uint8_t kMultitaskerVersion = 0x02;
constexpr size_t kMaxPrintChars = 0xFFFF;  // a string without '$' stops here at the latest
}  // namespace

uint16_t DosGetPsp(Machine& m) {
  DeliverInterrupts(m);
  return m.dos.psp_segment;
}

Vector DosGetVector(Machine& m, uint8_t n) {
  DeliverInterrupts(m);
  return m.vectors[n];
}

void DosSetVector(Machine& m, uint8_t n, Vector v) {
  DeliverInterrupts(m);
  m.vectors[n] = v;
}

void DosPrintString(Machine& m, const char* dollar_terminated) {
  DeliverInterrupts(m);
  if (dollar_terminated == nullptr) return;
  // A NUL ends the text too: what lies behind it is no part of the string.
  for (size_t i = 0; i < kMaxPrintChars && dollar_terminated[i] != '$' && dollar_terminated[i] != 0;
       ++i) {
    VideoTeletype(m, uint8_t(dollar_terminated[i]));
  }
}

uint8_t DosMultitaskerCheck(Machine& m) {
  DeliverInterrupts(m);
  return m.options.multitasker_shadow != 0 ? kMultitaskerVersion : kNoMultitasker;
}

void DosTerminate(Machine& m, uint8_t code) {
  // DOS closes what the program left open.
  for (DosHandle& h : m.dos.handles) {
    if (h.kind == DosHandleKind::kFile) {
      (void)h.file.Close();
      h.kind = DosHandleKind::kClosed;
    }
  }
  m.exit_code = code;
  throw ProgramExit{code};
}

}  // namespace pc
