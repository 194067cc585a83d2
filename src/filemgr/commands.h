// The commands of the file-manager bar. Each is a bar operation: it reads its names in the
// output area, does its work on either side and returns the end flag clear, so that the bar
// takes the next command.
#pragma once

namespace core {
struct Program;
}

namespace filemgr {

bool CopyCommand(core::Program& p, const char* text, int argument);
bool DirCommand(core::Program& p, const char* text, int argument);
bool DriveCommand(core::Program& p, const char* text, int argument);
bool ChdirCommand(core::Program& p, const char* text, int argument);
bool TypeCommand(core::Program& p, const char* text, int argument);
bool MkdirCommand(core::Program& p, const char* text, int argument);
bool DeleteCommand(core::Program& p, const char* text, int argument);
bool RenameCommand(core::Program& p, const char* text, int argument);

}  // namespace filemgr
