// What the remote tells the host besides acknowledgements: the raw scan codes of the
// remote-control mode and the short requests (05h and a letter, or the resume byte).
#pragma once

namespace core {
struct Program;
}

namespace hostlink {

// Every queued scan code, in order, while on line.
void SendScanCodes(core::Program& p);

void RequestBusy(core::Program& p);         // 05h 'B'
void RequestResume(core::Program& p);       // ' '
void RequestVoiceData(core::Program& p);    // 05h 'V'
void RequestR(core::Program& p);            // 05h 'R'
void RequestDisconnect(core::Program& p);   // 05h 'D'
void RequestFileManager(core::Program& p);  // 05h 'C'

// Settings "Keyboard": standard and advanced keyboard modes in turn; during a call the host
// is told the new mode (05h 'I', the mode byte, the resume byte). Returns the reopen flag (set).
bool KeyboardModeToggle(core::Program& p);

}  // namespace hostlink
