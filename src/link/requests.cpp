// The requests travel as single bytes through the port driver, with no flow control beyond
// the transmitter's own wait.
#include "link/requests.h"

#include "core/keyboard_hook.h"
#include "core/program.h"
#include "serial/com_port.h"

namespace hostlink {

namespace {

void Request(core::Program& p, uint8_t letter) {
  serial::SendByte(p, 0x05);
  serial::SendByte(p, letter);
}

}  // namespace

void SendScanCodes(core::Program& p) {
  if (p.link.OnLine == 0) return;
  uint8_t code = 0;
  while (core::TakeScanCode(p, code)) serial::SendByte(p, code);
}

void RequestBusy(core::Program& p) { Request(p, 'B'); }
void RequestResume(core::Program& p) { serial::SendByte(p, ' '); }
void RequestVoiceData(core::Program& p) { Request(p, 'V'); }
void RequestR(core::Program& p) { Request(p, 'R'); }
void RequestDisconnect(core::Program& p) { Request(p, 'D'); }
void RequestFileManager(core::Program& p) { Request(p, 'C'); }

}  // namespace hostlink
