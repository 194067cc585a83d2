// The notices of a call that ended by itself, and the host's plain-text lines read into them.
// The lines are those the shipped demo host says; a host that says none of them gets the
// notice of what the line itself did (no answer, lost carrier).
#include "serial/call_notice.h"

#include <cstring>

#include "core/program.h"
#include "core/tick_services.h"
#include "ui/bell.h"
#include "ui/screen.h"
#include "ui/text_helpers.h"

namespace serial {

namespace {

constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
constexpr uint16_t kNoticeTicks = 91;  // 5 seconds
constexpr int kTextRow = 1;            // the window's one inner row

// A host line and what it means, tested in this order (the first whose words it holds).
struct HostLine {
  const char* words;
  CallNotice notice;
};
constexpr HostLine kHostLines[] = {
    {"BUSY", CallNotice::kHostBusy},
    {"TOO MANY TRIES", CallNotice::kPasswordRefused},
    {"WRONG PASSWORD", CallNotice::kPasswordRetry},
    {"NO PASSWORD IS SET", CallNotice::kNoPasswordSet},
    {"NO PASSWORD IN TIME", CallNotice::kLogInTimedOut},
    {"TOO MANY CALLS", CallNotice::kCallRefused},
};

// `words` (upper case) anywhere in the line, in any case.
bool LineHolds(const HostWords& w, const char* words) {
  const size_t count = std::strlen(words);
  for (size_t at = 0; at + count <= w.length_chars; ++at) {
    size_t k = 0;
    while (k < count && ui::UpperChar(uint8_t(w.line[at + k])) == uint8_t(words[k])) ++k;
    if (k == count) return true;
  }
  return false;
}

}  // namespace

const char* NoticeText(CallNotice notice) {
  switch (notice) {
    case CallNotice::kNone:
      return "";
    case CallNotice::kNoAnswer:
      return "No Answer From the Host";
    case CallNotice::kHostBusy:
      return "Host is Busy";
    case CallNotice::kPasswordRefused:
      return "Password Refused";
    case CallNotice::kPasswordRetry:
      return "Password Refused, Try Again";
    case CallNotice::kNoPasswordSet:
      return "Host Has No Password Set";
    case CallNotice::kLogInTimedOut:
      return "Log-in Timed Out";
    case CallNotice::kCallRefused:
      return "Host Refused the Call";
    case CallNotice::kCarrierLost:
      return "Carrier Lost";
  }
  return "";
}

bool EndsTheCall(CallNotice notice) {
  return notice != CallNotice::kNone && notice != CallNotice::kPasswordRetry;
}

CallNotice TakeHostByte(HostWords& words, uint8_t byte) {
  words.any_byte = true;
  if (byte != kCr && byte != kLf) {
    if (byte >= 0x20 && byte < 0x7F && words.length_chars < words.line.size()) {
      words.line[words.length_chars++] = char(byte);
    }
    return CallNotice::kNone;
  }
  CallNotice said = CallNotice::kNone;
  for (const HostLine& known : kHostLines) {
    if (LineHolds(words, known.words)) {
      said = known.notice;
      break;
    }
  }
  words.length_chars = 0;
  if (said != CallNotice::kNone) words.heard = said;
  return said;
}

void ShowCallNotice(core::Program& p, CallNotice notice) {
  if (notice == CallNotice::kNone) return;
  ui::PopupWindow w = ui::Window(p, ui::WindowId::CallNoticeWindow);
  if (w.shown()) return;
  const int inner_chars = w.width() - 2;
  const char* text = NoticeText(notice);
  const int length = int(std::strlen(text));
  const int start = 1 + (inner_chars - length) / 2;
  for (int column = 1; column <= inner_chars; ++column) *w.cell(kTextRow, column) = ' ';
  for (int k = 0; k < length; ++k) *w.cell(kTextRow, start + k) = uint8_t(text[k]);
  ui::OpenWindow(p, ui::WindowId::CallNoticeWindow);
  ui::Tone(p, 1000, 200);
  ui::Tone(p, 300, 300);
  core::ArmTimeout(p, kNoticeTicks);
  uint16_t key = 0;
  while (p.ticks.TimedOut == 0 && !pc::KeyTest(p.pc, key)) pc::Idle(p.pc);
  if (pc::KeyTest(p.pc, key)) (void)pc::KeyRead(p.pc);
  p.ticks.TimeoutTicks = 0;
  ui::CloseWindow(p, ui::WindowId::CallNoticeWindow);
}

}  // namespace serial
