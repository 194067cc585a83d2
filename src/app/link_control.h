// The end of a call: the user's disconnect with its question, and the one link reset that
// every end of a call runs through (the user, lost carrier, the host); lost carrier is said.
#pragma once

namespace core {
struct Program;
}

namespace app {

// Asks "Disconnect?"; on 'y' or 'Y' ends the call. Returns true when the call was ended.
bool Disconnect(core::Program& p);
// Ends the call whatever state it is in and returns to the off-line desktop with a freshly
// initialised modem.
void LinkReset(core::Program& p);
// The passes' end of a call whose carrier went: the link reset, then the "Carrier Lost"
// notice over the off-line desktop.
void CarrierLost(core::Program& p);

}  // namespace app
