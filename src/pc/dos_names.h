// DOS file names: the 8.3 form, the short aliases of Linux names that do not fit it, and the
// 11-character patterns of find first and of function 29h. Pure text work: no files, no machine.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

using Eleven = std::array<char, 11>;  // "NAME    EXT", blank-padded

// The upper case DOS gives a letter: ASCII only, every other byte as it is.
constexpr char Upper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
}

// A character this DOS allows in a file name: letters of either case, digits and the
// punctuation DOS accepts. Bytes from 80h up are refused: a Linux name holds them as UTF-8, so
// a name made of them could not be given back under the same DOS name.
bool IsDosNameChar(uint8_t ch);

// Turns one typed path component ("readme.txt", "LongFileName.Text") into its DOS form
// ("README.TXT", "LONGFILE.TEX"), cutting the parts to 8 and 3 characters as DOS does. With
// `wildcards` the characters * and ? are kept. Returns false (and leaves `dos_name` alone) for
// a forbidden character, an empty name part or a second dot.
bool NormaliseComponent(std::string_view text, bool wildcards, std::string& dos_name);

// Whether a Linux name is already a valid DOS name; if so `dos_name` is its upper-case form.
// Names with a leading dot, two dots, a trailing dot, over-long parts or characters DOS
// forbids do not fit.
bool FitsEightThree(std::string_view host_name, std::string& dos_name);

// The short alias number `number` (1, 2, ...) of a Linux name that does not fit 8.3:
// "Long File Name.text" -> "LONGFI~1.TEX".
std::string AliasOf(std::string_view host_name, int number);

// Short aliases handed out, by Linux directory: Linux name -> alias. A name keeps its alias
// while it is there, so that files beside it may come and go.
using AliasMemory = std::map<std::string, std::map<std::string, std::string>>;
// Directories whose aliases are remembered; beyond this the memory starts afresh (the aliases
// handed out then are the same as long as the directories do not change).
constexpr size_t kRememberedDirectories = 4096;

// The DOS names of the entries of the Linux directory `host_dir`, whose Linux names are given
// in listing order; one DOS name for each, in the same order. Names that fit 8.3 keep theirs
// (the first in listing order when two differ only in case); the others keep the alias
// `memory` holds for them while it is still free, or get the lowest free NAME~n.EXT. `memory`
// then holds the aliases of this directory and no others for it.
std::vector<std::string> NameDirectory(AliasMemory& memory, const std::string& host_dir,
                                       const std::vector<std::string>& host_names);

// The 11-character form of a DOS name: "NAME.EXT" -> "NAME    EXT", "." and ".." kept as they
// are in the name field.
Eleven ElevenOf(std::string_view dos_name);

// Whether `name` matches `pattern`, where ? in the pattern matches any character.
bool MatchesEleven(const Eleven& pattern, const Eleven& name);

// Parses a file name into 11 characters by the rules of DOS function 29h: leading blanks and
// tabs skipped, an optional drive "X:", up to 8 name characters, "." and up to 3 extension
// characters; * fills the rest of its field with ?, characters beyond a field are skipped. A
// field that the text does not give is left as it was in `name11`.
struct ParsedEleven {
  size_t consumed = 0;     // characters of `text` taken
  bool wildcards = false;  // the text held * or ?
  bool drive_given = false;
  char drive = 0;  // upper case, when given
};
ParsedEleven ParseEleven(std::string_view text, char name11[11]);

}  // namespace pc
