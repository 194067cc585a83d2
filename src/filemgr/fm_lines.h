// The two lines at the top of the file-manager window (the host's drive and directory, this
// machine's) and the marker of the current side.
#pragma once

namespace core {
struct Program;
}

namespace filemgr {

// Row 6 from column 12: this machine's current drive and directory.
void RefreshLocalLine(core::Program& p);
// Row 5: HostDrive at column 12 and the host's current directory of it from column 15, as the
// host answers FmCurDir.
void RefreshHostLine(core::Program& p);
// The "*" in column 10 moves from PreviousSide's row to CurrentSide's.
void MoveMarker(core::Program& p);

}  // namespace filemgr
