// The host read exchange that Type and the copy from the host share.
#include "filemgr/host_read.h"

#include "core/program.h"
#include "filemgr/copy.h"
#include "filemgr/file_link.h"
#include "filemgr/fm_output.h"
#include "filemgr/host_calls.h"
#include "pc/machine.h"

namespace filemgr {

namespace {

constexpr uint8_t kEndOfText = 0x1A;

void CloseHostFile(core::Program& p) {
  if (!AskHost(p, MakeClockClose(p), p.fm.DataBuffer)) return;
  (void)AskHost(p, MakeClose(0, 0), p.fm.DataBuffer);
}

}  // namespace

void ReadHostFile(core::Program& p, const char* path, HostReadMode mode, uint16_t local_handle,
                  uint32_t size_bytes) {
  FileManagerState& fm = p.fm;
  if (!AskHost(p, MakeOpen(path), fm.DataBuffer)) return;
  const uint8_t opened = ReplyStatus(fm.DataBuffer);
  if (opened != 0) {
    ShowHostError(p, opened);
    return;
  }
  if (mode == HostReadMode::kCopy) StartProgress(p, size_bytes);
  for (;;) {
    if (CheckCancel(p)) break;
    if (!AskHost(p, MakeRead(), fm.DataBuffer)) {
      if (fm.ReplyLost != 0) return;
      break;  // Esc during the wait: the normal ending
    }
    const uint16_t count = ReplyBytes(fm.DataBuffer);
    if (count == 0) return;  // not even a status: nothing to go on
    if (count == 1) {
      if (fm.DataBuffer[2] == 0) break;  // end of file
      return;                            // the read failed on the host
    }
    const uint8_t* data = fm.DataBuffer.data() + 3;
    const uint16_t n = uint16_t(count - 1);
    if (mode == HostReadMode::kType) {
      bool ended = false;
      for (uint16_t i = 0; i < n && !ended; ++i) {
        ended = data[i] == kEndOfText;
        if (!ended) FmPut(p, data[i]);
      }
      if (ended) break;
      continue;
    }
    fm.Remaining = n < fm.Remaining ? fm.Remaining - n : 0;
    ShowProgress(p);
    uint16_t written = 0;
    const uint16_t error = pc::DosWrite(p.pc, local_handle, data, n, written);
    if (error != 0 || written != n) {
      // A full or failing disk: the host file is still closed, the partial copy kept.
      ShowLocalError(p, error);
      CloseHostFile(p);
      return;
    }
  }
  if (mode == HostReadMode::kCopy) FmPrint(p, kEndLine);
  CloseHostFile(p);
}

}  // namespace filemgr
