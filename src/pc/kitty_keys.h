// The keys of a terminal that speaks the kitty keyboard protocol, with every key reported as an
// escape code and with its press, repeat and release (flags 1, 2 and 8): turned into the set 1
// make and break codes of the PC key in the same place, modifiers alone included, Right Shift
// apart from Left Shift. Also the two answers the console asks for when it opens, to learn
// whether the terminal speaks the protocol at all. Pure: this file reads and writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

// What the console writes: the query (the protocol's flags, then the primary device
// attributes, which every terminal answers, so the end of the answers is known), the mode it
// asks for, and the mode taken back.
inline constexpr char kKittyQuery[] = "\x1b[?u\x1b[c";
inline constexpr char kKittyOn[] = "\x1b[>11u";
inline constexpr char kKittyOff[] = "\x1b[<u";

// A report cut off at the end of one read, kept for the next; and what the answers to the
// query have said so far.
struct KittyReader {
  static constexpr size_t kHeldMax = 48;  // longer than any report; longer ones are dropped
  uint8_t held[kHeldMax] = {};
  size_t held_bytes = 0;
  bool overlong = false;         // inside a sequence too long to hold: dropped to its end
  bool in_string = false;        // inside an OSC, DCS or APC string: dropped to BEL or ST
  bool flags_answered = false;   // the terminal answered the protocol's query
  bool attributes_seen = false;  // the device attributes came: nothing more will answer
};

// Reads `count` bytes from the terminal: each complete report of a key appends its scan codes
// to `codes` (E0 first for a grey key; a repeat is the make code again, as the PC keyboard's
// typematic repeat sends it), an answer to the query is noted in `reader`, and anything else
// (a report of a key the PC lacks, a sequence of another kind) is dropped. A plain byte outside
// any sequence (a terminal that sends text as it is) becomes the key that types it, pressed and
// released, with Shift around it when needed.
void ReadKittyBytes(KittyReader& reader, const uint8_t* bytes, size_t count,
                    std::vector<uint8_t>& codes);

}  // namespace pc
