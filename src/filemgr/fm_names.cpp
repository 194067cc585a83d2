// File-manager names and patterns. The only machine calls are the current drive and the DOS
// file-name parser, whose rules the patterns follow.
#include "filemgr/fm_names.h"

#include <cstring>

#include "core/file_manager_state.h"
#include "core/program.h"
#include "pc/dos_names.h"
#include "pc/machine.h"

namespace filemgr {

namespace {

// Turns typed names into the forms that commands work with. A spec first gets its side and drive,
// then its last component is split off and parsed by DOS into a blank-padded or "?"-filled pattern
// of 8 + 3 characters, and patterns are merged and turned back into names. A separate part builds
// absolute paths, so that two spellings of one local file can be compared.
constexpr int kNameChars = 8;
constexpr int kExtensionChars = 3;

// Inserts `count` characters in front of a terminated text, within `capacity` bytes; the
// tail that no longer fits is cut off.
void InsertFront(char* text, size_t capacity, const char* front, size_t count) {
  if (capacity == 0) return;
  size_t length = strnlen(text, capacity - 1);
  if (count >= capacity) count = capacity - 1;
  // The front text wins over the tail: with capacity 8, three characters before "ABCDEF" leave
  // room for 8 - 1 - 3 = 4, so "EF" is lost.
  if (length + count >= capacity) length = capacity - 1 - count;
  // The ranges overlap, so this must be memmove, and it must run before the front is copied over
  // the old start.
  std::memmove(text + count, text, length);
  std::memcpy(text, front, count);
  text[length + count] = '\0';
}

bool IsNameChar(char ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
    return true;
  }
  // strchr also finds the terminator, so '\0' is ruled out first; otherwise the scans in
  // IsPlainFileName would run past the end of the name.
  return ch != '\0' && std::strchr("!#$%&'()-@^_`{}~", ch) != nullptr;
}

}  // namespace

bool NormaliseSpecWith(char* text, size_t capacity, uint8_t side, uint8_t local_drive,
                       uint8_t host_drive) {
  if (capacity == 0) return false;
  text[capacity - 1] = '\0';
  size_t blanks = 0;
  while (text[blanks] == ' ') ++blanks;
  std::memmove(text, text + blanks, std::strlen(text + blanks) + 1);
  for (char* c = text; *c != '\0'; ++c) *c = pc::Upper(*c);

  const size_t length = std::strlen(text);
  // The colon's place tells what was typed. On side R, "C:\DOS" becomes "RC:\DOS"; "HC:\DOS"
  // stays; on side H with host drive C, "DOS" becomes "HC:DOS".
  if (length >= 2 && text[1] == ':') {
    const char front[1] = {char(side)};
    InsertFront(text, capacity, front, 1);
  } else if (length >= 3 && text[2] == ':') {
    // side and drive given
  } else {
    const char drive = char(side == 'H' ? host_drive : local_drive);
    const char front[3] = {char(side), drive, ':'};
    InsertFront(text, capacity, front, 3);
  }
  return text[0] == 'H' || text[0] == 'L' || text[0] == 'R';
}

bool NormaliseSpec(core::Program& p, char* text) {
  const uint8_t local_drive = uint8_t('A' + pc::DosGetDrive(p.pc));
  return NormaliseSpecWith(text, kSpecBytes, p.fm.CurrentSide, local_drive, p.fm.HostDrive);
}

size_t ComponentStart(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  // "C:\DOS\A.TXT" gives 7 and "C:A.TXT" gives 2. The colon counts only when there is no
  // backslash.
  if (slash != nullptr) return size_t(slash - path) + 1;
  const char* colon = std::strrchr(path, ':');
  if (colon != nullptr) return size_t(colon - path) + 1;
  return 0;
}

void CutToDirectory(char* path) {
  // The separator stays, so JoinPath can append a name without adding one. A path with neither
  // backslash nor colon becomes empty.
  path[ComponentStart(path)] = '\0';
}

void ParseIntoPattern(core::Program& p, const char* component, char pattern[11]) {
  uint8_t eleven[kPatternChars];
  std::memcpy(eleven, pattern, kPatternChars);
  (void)pc::DosParseFileName(p.pc, component, eleven, nullptr);
  std::memcpy(pattern, eleven, kPatternChars);
}

void NormalisePattern(core::Program& p, const char* component, char pattern[11]) {
  std::memset(pattern, '?', kPatternChars);
  ParseIntoPattern(p, component, pattern);
  bool name_all_any = true;
  for (int i = 0; i < kNameChars; ++i) name_all_any = name_all_any && pattern[i] == '?';
  if (name_all_any || std::strchr(component, '.') != nullptr) return;
  char with_dot[kSpecBytes + 1];
  const size_t length = strnlen(component, kSpecBytes - 1);
  std::memcpy(with_dot, component, length);
  with_dot[length] = '.';
  with_dot[length + 1] = '\0';
  std::memset(pattern, '?', kPatternChars);
  ParseIntoPattern(p, with_dot, pattern);
}

void PatternToName(const char pattern[11], char* out) {
  size_t n = 0;
  for (int i = 0; i < kNameChars; ++i) {
    if (pattern[i] != ' ') out[n++] = pattern[i];
  }
  out[n++] = '.';
  // Remembers where the dot went, so that it can be taken back if no extension character follows.
  // The longest result is 8 + 1 + 3 characters and the terminator, 13 bytes.
  const size_t dot = n - 1;
  for (int i = kNameChars; i < kNameChars + kExtensionChars; ++i) {
    if (pattern[i] != ' ') out[n++] = pattern[i];
  }
  if (n == dot + 1) n = dot;  // empty extension: no "."
  out[n] = '\0';
}

void DeriveName(core::Program& p, const char* source_name, const char target_pattern[11],
                char* out) {
  char source[kPatternChars];
  std::memset(source, ' ', kPatternChars);
  ParseIntoPattern(p, source_name, source);
  char derived[kPatternChars];
  for (int i = 0; i < kPatternChars; ++i) {
    derived[i] = target_pattern[i] == '?' ? source[i] : target_pattern[i];
  }
  PatternToName(derived, out);
}

bool IsPlainFileName(const char* name) {
  int name_chars = 0;
  while (IsNameChar(name[name_chars])) ++name_chars;
  if (name_chars < 1 || name_chars > kNameChars) return false;
  const char* rest = name + name_chars;
  if (*rest == '\0') return true;
  if (*rest != '.') return false;
  ++rest;
  int extension_chars = 0;
  while (IsNameChar(rest[extension_chars])) ++extension_chars;
  // The scan stops at a second dot, a colon or a backslash, so "A.B.C" fails here for not having
  // ended. "A." fails too, as a dot needs at least one character after it.
  return extension_chars >= 1 && extension_chars <= kExtensionChars &&
         rest[extension_chars] == '\0';
}

}  // namespace filemgr

namespace filemgr {

bool JoinPath(const char* directory, const char* name, char* out, size_t field_bytes) {
  const size_t a = std::strlen(directory), b = std::strlen(name);
  if (field_bytes == 0) return false;
  // The terminator counts: a 64-byte field takes at most 63 characters.
  if (a + b + 1 > field_bytes) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, directory, a);
  std::memcpy(out + a, name, b + 1);
  return true;
}

}  // namespace filemgr

namespace filemgr {

namespace {

constexpr size_t kAbsoluteBytes = 160;

// A fixed buffer that an absolute path is built in; what would overflow it is dropped.
struct AbsolutePath {
  char text[kAbsoluteBytes] = {};
  size_t length = 0;
  void Add(char ch) {
    // The last byte is never written, so the text stays terminated.
    if (length + 1 < kAbsoluteBytes) text[length++] = ch;
  }
};

size_t Span(const char* text, size_t count, char stop) {
  size_t n = 0;
  while (n < count && text[n] != stop) ++n;
  return n;
}

// Appends one component (cut to 8.3, upper case) to an absolute path, or climbs for "..".
void AddComponent(AbsolutePath& path, const char* component, size_t count) {
  // Empty components come from a leading, trailing or doubled backslash and add nothing, just as
  // "." does.
  if (count == 0 || (count == 1 && component[0] == '.')) return;
  if (count == 2 && component[0] == '.' && component[1] == '.') {
    // Never above the root: the drive and its colon stay.
    while (path.length > 2 && path.text[path.length - 1] != '\\') --path.length;
    // From "C:\A\B", ".." first drops "B" and then this backslash, leaving "C:\A". At "C:" both
    // steps do nothing.
    if (path.length > 2) --path.length;  // the backslash itself
    return;
  }
  const size_t name = Span(component, count, '.');
  path.Add('\\');
  for (size_t i = 0; i < name && i < size_t(kNameChars); ++i) path.Add(pc::Upper(component[i]));
  // False for a trailing dot as well, so "README." and "README" come out the same.
  if (name + 1 < count) {
    path.Add('.');
    const char* extension = component + name + 1;
    const size_t extension_chars = Span(extension, count - name - 1, '.');
    for (size_t i = 0; i < extension_chars && i < size_t(kExtensionChars); ++i) {
      path.Add(pc::Upper(extension[i]));
    }
  }
}

void AddComponents(AbsolutePath& path, const char* text) {
  for (;;) {
    const size_t count = std::strcspn(text, "\\");
    AddComponent(path, text, count);
    if (text[count] == '\0') return;
    text += count + 1;
  }
}

void MakeAbsolute(core::Program& p, const char* text, AbsolutePath& out) {
  // DosGetDrive counts from 0 for A, but the directory call takes 1 for A and 0 for the current
  // drive.
  uint8_t drive = uint8_t(pc::DosGetDrive(p.pc) + 1);
  if (text[0] != '\0' && text[1] == ':') {
    drive = uint8_t(pc::Upper(text[0]) - 'A' + 1);
    text += 2;
  }
  out.Add(char('A' + drive - 1));
  out.Add(':');
  // A relative path hangs on its own drive's directory: "C:X" with \DOS current there gives
  // "C:\DOS\X". If DOS can't tell the directory, the path is built from the root.
  if (text[0] != '\\') {
    char current[64] = {};
    if (pc::DosGetCurrentDirectory(p.pc, drive, current) == 0) {
      current[63] = '\0';
      AddComponents(out, current);
    }
  }
  AddComponents(out, text);
}

}  // namespace

bool SameLocalFile(core::Program& p, const char* a, const char* b) {
  AbsolutePath first, second;
  MakeAbsolute(p, a, first);
  MakeAbsolute(p, b, second);
  // A plain byte comparison is enough, since both texts were put in upper case and cut to 8.3
  // while being built.
  return first.length == second.length && std::memcmp(first.text, second.text, first.length) == 0;
}

}  // namespace filemgr
