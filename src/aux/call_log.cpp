// The call log's lines and their appending. The file is opened and closed around every line,
// so that it is complete on disk even when the program ends during a call.
#include "aux/call_log.h"

#include <algorithm>
#include <cstring>

#include "core/call_log_state.h"
#include "core/program.h"

namespace aux {

namespace {

constexpr uint8_t kWriteOnly = 1;
constexpr uint8_t kSeekStart = 0, kSeekEnd = 2;
constexpr const char kTemplate[] = "\"C\",\"hh:mm:ss\",\"mm/dd/yy\"";
static_assert(sizeof kTemplate - 1 == kFixedPartBytes);
constexpr int kLetterAt = 1, kTimeAt = 5, kDateAt = 16;

class LineWriter {
 public:
  explicit LineWriter(LogLine& line) : line_(line) {}
  void Put(uint8_t byte) {
    if (line_.length_bytes < line_.bytes.size()) line_.bytes[line_.length_bytes++] = byte;
  }
  void Put(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i) Put(uint8_t(text[i]));
  }
  void Put(const char* text) { Put(text, std::strlen(text)); }

 private:
  LogLine& line_;
};

void PutTwoDigits(LogLine& line, int at, unsigned value) {
  value %= 100;
  line.bytes[size_t(at)] = uint8_t('0' + value / 10);
  line.bytes[size_t(at) + 1] = uint8_t('0' + value % 10);
}

// The 25-byte fixed part: event letter, time and date written over the template.
LogLine FixedPart(char letter, const LogClock& when) {
  LogLine line;
  LineWriter(line).Put(kTemplate);
  line.bytes[kLetterAt] = uint8_t(letter);
  PutTwoDigits(line, kTimeAt, when.hour);
  PutTwoDigits(line, kTimeAt + 3, when.minute);
  PutTwoDigits(line, kTimeAt + 6, when.second);
  PutTwoDigits(line, kDateAt, when.month);
  PutTwoDigits(line, kDateAt + 3, when.day);
  PutTwoDigits(line, kDateAt + 6, when.year % 100);
  return line;
}

LogClock Now(core::Program& p) {
  LogClock when;
  uint8_t hundredths = 0, weekday = 0;
  pc::DosGetTime(p.pc, when.hour, when.minute, when.second, hundredths);
  pc::DosGetDate(p.pc, when.year, when.month, when.day, weekday);
  return when;
}

// Opens the log for writing, or creates it, and moves to its end, which `end` receives.
// False when neither works.
bool OpenLog(core::Program& p, uint16_t& handle, uint32_t& end) {
  if (pc::DosOpen(p.pc, kLogFileName, kWriteOnly, handle) != 0 &&
      pc::DosCreate(p.pc, kLogFileName, 0, handle) != 0) {
    return false;
  }
  end = 0;
  (void)pc::DosSeek(p.pc, handle, kSeekEnd, 0, end);
  return true;
}

// Appends the line whole or not at all: on a full disk the part that went in is cut off
// again, so that the next line does not run on from a torn one. True when it went in.
bool WriteLine(core::Program& p, const LogLine& line) {
  uint16_t handle = 0;
  uint32_t end = 0;
  if (!OpenLog(p, handle, end)) return false;
  uint16_t done = 0;
  const bool whole = pc::DosWrite(p.pc, handle, line.bytes.data(), line.length_bytes, done) == 0 &&
                     done == line.length_bytes;
  if (!whole) {
    uint32_t position = 0;
    if (pc::DosSeek(p.pc, handle, kSeekStart, int32_t(end), position) == 0) {
      (void)pc::DosWrite(p.pc, handle, nullptr, 0, done);  // a write of nothing sets the end
    }
  }
  (void)pc::DosClose(p.pc, handle);
  return whole;
}

}  // namespace

LogLine ConnectLine(const LogClock& when, const std::array<char, directory::kNameBytes>& name) {
  LogLine line = FixedPart('C', when);
  LineWriter out(line);
  out.Put(",\"");
  out.Put(name.data(), name.size());
  out.Put("\"\r\n");
  return line;
}

LogLine DisconnectLine(const LogClock& when) {
  LogLine line = FixedPart('D', when);
  LineWriter(line).Put("\r\n");
  return line;
}

LogLine TransferLine(char letter, const LogClock& when, const char* file_name) {
  LogLine line = FixedPart(letter, when);
  LineWriter out(line);
  out.Put(",\"");
  std::array<char, kLogNameBytes> name{};  // the bytes after the terminator stay zero
  std::memcpy(name.data(), file_name, std::min(std::strlen(file_name), name.size() - 1));
  out.Put(name.data(), name.size());
  out.Put("\"\r\n");
  return line;
}

void LogConnect(core::Program& p, const directory::DialEntry& entry) {
  if (p.call_log.LogOpenCalls != 0) return;
  // The name field as stored: a shorter name is padded with blanks.
  std::array<char, directory::kNameBytes> name;
  name.fill(' ');
  std::memcpy(name.data(), entry.name.data(),
              size_t(directory::FieldLength(entry.name.data(), directory::kNameBytes)));
  // A call whose connect line did not go in (no log, or a full disk) gets no disconnect line.
  if (WriteLine(p, ConnectLine(Now(p), name))) ++p.call_log.LogOpenCalls;
}

void LogDisconnect(core::Program& p) {
  if (p.call_log.LogOpenCalls == 0) return;
  // The call is over whether or not its line reached the file.
  (void)WriteLine(p, DisconnectLine(Now(p)));
  --p.call_log.LogOpenCalls;
}

void LogTransfer(core::Program& p, char letter, const char* file_name) {
  if (p.call_log.LogOpenCalls == 0) return;
  (void)WriteLine(p, TransferLine(letter, Now(p), file_name));
}

}  // namespace aux
