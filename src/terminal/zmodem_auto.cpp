// Zmodem in terminal mode: the far end's ZRQINIT spotted among the bytes shown, the download
// it starts without the dialog, and the progress window around either engine.
#include "core/program.h"
#include "terminal/capture.h"
#include "terminal/transfer_dialog.h"
#include "terminal/transfer_parts.h"
#include "terminal/zmodem.h"
#include "ui/screen.h"

namespace terminal {

namespace {

// "**", ZDLE, 'B' (a hex header), then type 00: ZRQINIT.
constexpr uint8_t kZrqinitOpening[] = {'*', '*', 0x18, 'B', '0', '0'};
constexpr uint8_t kProgressAttr = 0x70;
constexpr int kFileRow = 9, kCountsRow = 13;

void Blank(core::Program& p, int row, int column, int cells) {
  ui::FillBlank(p, uint16_t(row * 160 + column * 2), cells);
}

template <typename Engine>
bool WithProgress(core::Program& p, Engine engine) {
  p.screen.OutputAttr = kProgressAttr;
  ui::OpenWindow(p, ui::WindowId::BlockProgressWindow);
  Blank(p, kFileRow, 24, 30);
  Blank(p, kCountsRow, 17, 22);
  Blank(p, kCountsRow, 40, 18);
  TransferState& x = p.terminal.transfer;
  x.progress = [&p](const TransferState& state, TransferEvent event) {
    DrawTransferProgress(p, state, event);
  };
  const bool ok = engine();
  x.progress = nullptr;
  if (!ok) {
    ShowNotice(p, FailureText(x.failure));
  } else if (p.terminal.zmodem.skipped != 0) {
    ShowNotice(p, "Skipped a file it cannot name");
  }
  ui::CloseWindow(p, ui::WindowId::BlockProgressWindow);
  return ok;
}

}  // namespace

bool SpotZmodemStart(core::Program& p, uint8_t byte) {
  uint8_t& seen = p.terminal.zmodem_spotted;
  if (seen < sizeof kZrqinitOpening && byte == kZrqinitOpening[seen]) {
    if (++seen < sizeof kZrqinitOpening) return false;
    seen = 0;
    return true;
  }
  // "***" still ends in the two pads the opening starts with.
  seen = byte != '*' ? 0 : (seen == 2 ? 2 : 1);
  return false;
}

bool ZmodemReceiveWithProgress(core::Program& p) {
  p.terminal.zmodem.skipped = 0;
  return WithProgress(p, [&p] { return ZmodemReceive(p); });
}

bool ZmodemSendWithProgress(core::Program& p, const char* names) {
  p.terminal.zmodem.skipped = 0;
  return WithProgress(p, [&p, names] { return ZmodemSend(p, names); });
}

void ZmodemAutoDownload(core::Program& p) {
  const uint16_t saved_offset = p.screen.OutputOffset;
  const uint8_t saved_attr = p.screen.OutputAttr;
  TransferState& x = p.terminal.transfer;
  FlushCapture(p);
  SetTransferTitles(p, "Receive");
  // The sender waits for our answer: a directory just made is not worth a notice first.
  if (EnterDownloadDir(p) == DownloadDirEntry::kCannotEnter) {
    SendZmodemCancel(p);
    ShowNotice(p, "Cannot enter download directory");
  } else {
    x.receiving = true;
    (void)ZmodemReceiveWithProgress(p);
    x.receiving = false;
  }
  ReturnToStartDir(p);
  p.screen.OutputOffset = saved_offset;
  p.screen.OutputAttr = saved_attr;
}

}  // namespace terminal
