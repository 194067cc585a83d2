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

// The reads of the open host file, to its end or a cancel; kFailed when the read failed and
// nothing more is to be sent for it (the host file is closed already where it still can be).
HostReadEnd ReadToEnd(core::Program& p, HostReadMode mode, uint16_t local_handle,
                      uint32_t& written_bytes) {
  FileManagerState& fm = p.fm;
  for (;;) {
    if (CheckCancel(p)) return HostReadEnd::kCancelled;
    if (!AskHost(p, MakeRead(), fm.DataBuffer)) {
      return fm.ReplyLost != 0 ? HostReadEnd::kFailed : HostReadEnd::kCancelled;
    }
    const uint16_t count = ReplyBytes(fm.DataBuffer);
    if (count == 0) return HostReadEnd::kFailed;  // not even a status: nothing to go on
    if (count == 1) {
      // A status alone: 0 is the end of the file, anything else a read the host failed.
      return fm.DataBuffer[2] == 0 ? HostReadEnd::kWhole : HostReadEnd::kFailed;
    }
    const uint8_t* data = fm.DataBuffer.data() + 3;
    const uint16_t n = uint16_t(count - 1);
    if (mode == HostReadMode::kType) {
      for (uint16_t i = 0; i < n; ++i) {
        if (data[i] == kEndOfText) return HostReadEnd::kWhole;
        FmPut(p, data[i]);
      }
      continue;
    }
    fm.Remaining = n < fm.Remaining ? fm.Remaining - n : 0;
    ShowProgress(p);
    uint16_t written = 0;
    const uint16_t error = pc::DosWrite(p.pc, local_handle, data, n, written);
    written_bytes += written;
    if (error != 0 || written != n) {
      // A full or failing disk: the host file is still closed, the partial copy kept.
      ShowLocalError(p, LocalWriteError(error, written, n));
      CloseHostFile(p);
      return HostReadEnd::kFailed;
    }
  }
}

}  // namespace

HostReadEnd ReadHostFile(core::Program& p, const char* path, HostReadMode mode,
                         uint16_t local_handle, uint32_t size_bytes, uint32_t& written_bytes) {
  FileManagerState& fm = p.fm;
  HostReadEnd end = HostReadEnd::kCancelled;
  if (AskHost(p, MakeOpen(path), fm.DataBuffer)) {
    const uint8_t opened = ReplyStatus(fm.DataBuffer);
    if (opened != 0) {
      ShowHostError(p, opened);
      return HostReadEnd::kFailed;
    }
    if (mode == HostReadMode::kCopy) StartProgress(p, size_bytes);
    end = ReadToEnd(p, mode, local_handle, written_bytes);
    if (end == HostReadEnd::kFailed) return end;
  } else if (fm.ReplyLost != 0) {
    return HostReadEnd::kFailed;
  }
  // Whole, or cancelled (an Esc in the wait for the open too: the host may have opened the
  // file all the same).
  if (mode == HostReadMode::kCopy) {
    if (end == HostReadEnd::kWhole) {
      FmPrint(p, kEndLine);
    } else {
      ShowCancelled(p, written_bytes);
    }
  }
  CloseHostFile(p);
  return end;
}

}  // namespace filemgr
