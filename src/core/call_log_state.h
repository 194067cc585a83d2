// State of the call log: how many logged calls are still open. One byte; the log file itself
// is opened and closed around every line.
#pragma once

#include <cstdint>

namespace aux {

struct CallLogState {
  uint8_t LogOpenCalls = 0;  // connect lines written and not yet matched by a disconnect
};

}  // namespace aux
