// The kinds with nothing at the host's end: none, a line with nobody on it, and demo, whose far
// end the program attaches as an in-process peer after boot. Neither opens anything, so their
// ports have no WireHost and no other operation of theirs is ever called.
#include "pc/wire.h"

namespace pc {

constexpr WireOps kNoWire = {.name = "none"};
constexpr WireOps kDemoWire = {.name = "demo"};

}  // namespace pc
