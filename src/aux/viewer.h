// The help viewer and the file viewer: one full-screen window that pages text, carrying out
// the ANSI sequences in it.
#pragma once

#include <cstdint>

#include "core/menu_state.h"

namespace core {
struct Program;
}

namespace aux {

// At start-up, before the window templates are expanded: opens KVW.hlp and rewrites the Help
// pull-down's template and item table from its index. Without a readable help file the
// pull-down keeps "No Help Available". An index that ends early keeps the topics read in full;
// topics beyond the twelfth are not shown.
void LoadHelpIndex(core::Program& p);
// At exit: closes the help file if it is open.
void CloseHelpFile(core::Program& p);
// The operation of Help item `index` (0-11): shows that topic. Any other index gives the
// operation of item 0.
ui::MenuOp HelpTopicItem(int index);

// Shows help topic `index` in HelpWindow until ESC; does nothing while no help file is open or
// for an index past the topics. Returns the reopen flag (set).
bool ShowHelpTopic(core::Program& p, int index);
// "View a File" (Alt-V): asks for a name and shows the file; a file that cannot be opened gets
// the "File Not Found" window. Returns the reopen flag (set).
bool ViewFile(core::Program& p);
// The name the menus and the hotkey table use for ViewFile.
inline bool ViewAFile(core::Program& p) {
  return ViewFile(p);
}

// The paging loop both share: draws from ReadPos and moves with PgDn, PgUp, Down and Up until
// ESC, which clears the text area. ViewHandle, TextStart and ReadPos are set by the caller.
void ViewText(core::Program& p);

// The byte at ReadPos of ViewHandle without advancing, through TransferBuffer. False at the end
// of the file, at a Ctrl-Z and when the file cannot be read there.
bool ReadTextByte(core::Program& p, uint8_t& byte);

}  // namespace aux
