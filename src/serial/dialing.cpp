// PLACEHOLDER until dialing is written: CallEntry only rings the bell and reports that no
// connection was made. The dialing work replaces this whole file.
#include "serial/dialing.h"

#include "ui/bell.h"

namespace serial {

bool CallEntry(core::Program& p, const directory::DialEntry&) {
  ui::RingBell(p);
  return false;
}

}  // namespace serial
