// The detail page of the installation dialog: the installed driver's name, comment, the
// commands the user may want to check, and the picture of the DIP switch settings. Draws only
// into the cells of ModemDetailWindow; reads the driver image, never changes it.
#pragma once

namespace core {
struct Program;
}

namespace serial {

// Fills the shown ModemDetailWindow from the driver in force. A switch block that would not
// fit the window (an unknown label style, too many switches, or bytes past the image) leaves
// the switch area blank. Every value is written over its whole width, so nothing of an earlier
// driver is left standing.
void DrawDriverDetails(core::Program& p);

}  // namespace serial
