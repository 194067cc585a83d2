// KVW.LOG, the call log: one line when a dialed call connects, one for each file the file
// manager copies during it, one when it ends. Quoted fields separated by commas, appended
// through DOS in the current directory. Knows nothing of the call itself.
#pragma once

#include <array>
#include <cstdint>

#include "core/call_log_state.h"
#include "directory/dial_record.h"

namespace core {
struct Program;
}

namespace aux {

constexpr const char* kLogFileName = "KVW.LOG";
constexpr int kFixedPartBytes = 25;  // "C","hh:mm:ss","mm/dd/yy"
constexpr int kConnectLineBytes = 55;
constexpr int kDisconnectLineBytes = 27;
constexpr int kTransferLineBytes = 43;
constexpr int kLogNameBytes = 13;  // NAME.EXT and its terminator

// The clock as DOS functions 2Ah and 2Ch give it.
struct LogClock {
  uint8_t hour = 0, minute = 0, second = 0;
  uint8_t month = 1, day = 1;
  uint16_t year = 1980;
};

struct LogLine {
  std::array<uint8_t, kConnectLineBytes> bytes{};
  uint16_t length_bytes = 0;
};

// The lines as they go into the file, CR LF included.
LogLine ConnectLine(const LogClock& when, const std::array<char, directory::kNameBytes>& name);
LogLine DisconnectLine(const LogClock& when);
// `letter` 'S' (sent to the host) or 'R' (received); the file name is cut to 12 characters.
LogLine TransferLine(char letter, const LogClock& when, const char* file_name);

// The logging calls. A log that can be neither opened nor created gets no line and no
// message; write errors are not reported either. A line goes in whole or not at all (a full
// disk leaves the file as it was).
// The connect line of a dialed call, unless one is open already.
void LogConnect(core::Program& p, const directory::DialEntry& entry);
// The disconnect line, when a connect line is open.
void LogDisconnect(core::Program& p);
// A transfer line, when a connect line is open.
void LogTransfer(core::Program& p, char letter, const char* file_name);

}  // namespace aux
