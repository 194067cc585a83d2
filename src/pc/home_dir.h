// The start directory: which Linux directory becomes drive C: when the command line names
// none, and the per-user home made for it on the first run, filled from the files the program
// ships. Linux only; what the program's own files are called is told by the caller.
#pragma once

#include <string>
#include <vector>

#include "pc/machine.h"

namespace pc {

struct HomeRule {
  std::string name;  // the home's folder under $XDG_DATA_HOME, and the shipped share/NAME
  // A current directory holding one of these (in any case) is a home already and stays C:.
  std::vector<std::string> marker_files;
  // Shipped files that are the user's to change: copied only when the home is made. Every
  // other shipped file at the top (help, drivers) is copied again whenever the shipped copy is
  // newer or the home has lost it; shipped folders only when the home is made.
  std::vector<std::string> user_files;
  // The program's own files in a start directory ("*.EXT" for every name with that
  // extension): what a scratch copy of an unwritable start directory holds.
  std::vector<std::string> program_files;
};

struct StartDirectory {
  std::string dir;                 // the directory of drive C:
  std::vector<std::string> notes;  // sentences for the user at start-up (may be empty)
};

// Where the shipped files are: share/NAME beside the program's bin/ (an installed or unpacked
// program), else share/NAME in the program's own folder (a build tree). Empty when neither is.
std::string FindShippedFiles(const std::string& name);

// The per-user home: $XDG_DATA_HOME/NAME when that is an absolute path, else
// $HOME/.local/share/NAME; empty when neither variable helps.
std::string UserHome(const std::string& name);

// Chooses drive C: when `options` maps none: the current directory when it holds a marker
// file, else the per-user home, made and filled from `shipped` (which may be empty: the home
// is then made empty) on the first run, and its program files brought up to date on later
// ones. A home that cannot be made or filled leaves C: in the current directory, with a note
// saying why; a home made empty for want of shipped files gets a note too. With C: mapped in
// `options`, that directory is returned and nothing is made. Returns false (with one sentence in
// `error`) only when not even the current directory can be read.
bool ChooseStartDirectory(const Options& options, const HomeRule& rule, const std::string& shipped,
                          StartDirectory& start, std::string& error);

// Whether a file can be made in `dir` (tried, and removed again).
bool DirectoryWritable(const std::string& dir);

// For a start directory that cannot be written: a new folder under the temporary directory
// with copies of the program files of `dir`, to be drive C: for one run, so that what the
// program must write (the dialing directory above all) can be written and calls can be made.
// Returns the folder, or empty when it cannot be made (nothing is then left behind).
std::string MakeScratchCopy(const std::string& dir, const HomeRule& rule);
// Removes a folder MakeScratchCopy made, with everything in it; an empty path does nothing.
void RemoveScratchCopy(const std::string& scratch);

}  // namespace pc
