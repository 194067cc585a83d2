// The hotkey table. Only keys without an ASCII code can be hotkeys.
#include "app/hotkeys.h"

#include "app/exit.h"
#include "app/link_control.h"
#include "aux/dos_shell.h"
#include "aux/viewer.h"
#include "core/program.h"
#include "directory/directory_dialog.h"
#include "filemgr/file_manager.h"
#include "link/requests.h"
#include "serial/com_port.h"
#include "serial/dialing.h"
#include "terminal/capture.h"
#include "terminal/transfer_dialog.h"
#include "ui/bell.h"
#include "ui/menu.h"

namespace app {

namespace {

constexpr uint8_t kScanF1 = 0x3B, kScanAltD = 0x20, kScanF2 = 0x3C, kScanF5 = 0x3F, kScanF9 = 0x43,
                  kScanF10 = 0x44, kScanAltZ = 0x2C, kScanAltV = 0x2F, kScanAltB = 0x30,
                  kScanAltC = 0x2E, kScanPgDn = 0x51, kScanPgUp = 0x49, kScanAltP = 0x19,
                  kScanAltF = 0x21, kScanAltS = 0x1F, kScanAltH = 0x23;

bool RemoteControlCall(const core::Program& p) {
  return p.call.OnLine != core::kFlagOff && p.call.TerminalMode == core::kFlagOff;
}

}  // namespace

void PullDown(core::Program& p, uint8_t n) {
  ui::SelectMenu(p, n);
  if (p.call.ChatState == core::kChatUp) {
    p.call.ChatState = core::kChatBusy;
    hostlink::RequestBusy(p);
  }
}

void CallFromMenu(core::Program& p, const char* start_name) {
  ui::UnhighlightItem(p);
  ui::MenuTable(p, p.menus.CurrentMenu).selected = 0;
  ui::HighlightItem(p);
  ui::ToggleMenu(p);
  // A call that connected and then failed (ESC at the password, a host that hung up) went
  // through the link reset, which pulls the Phone menu down itself.
  if (!directory::DirectoryDialog(p, start_name) && p.menus.OpenMenu == ui::kNoMenu)
    ui::ToggleMenu(p);
}

bool HotkeyDispatch(core::Program& p, uint16_t& key) {
  if ((key & 0xFF) != 0) return false;
  const uint8_t scan = uint8_t(key >> 8);
  switch (scan) {
    case kScanF1:
    case kScanAltD:
      if (p.call.OnLine == core::kFlagOff) {
        CallFromMenu(p);
      } else if (scan == kScanF1) {
        (void)Disconnect(p);
      } else {
        return false;
      }
      return true;
    case kScanF2:
      // On a remote-control call only; the host hears of the switch before and after it.
      if (!RemoteControlCall(p)) return false;
      hostlink::RequestVoiceData(p);
      (void)serial::SwitchVoiceToData(p);
      hostlink::RequestResume(p);
      return true;
    case kScanF5:
      if (!RemoteControlCall(p)) return false;
      (void)filemgr::OpenFileManager(p);
      return true;
    case kScanF9:
      if (!RemoteControlCall(p)) return false;
      hostlink::RequestR(p);
      return true;
    case kScanF10:
      if (p.call.OnLine == core::kFlagOff) {
        ExitProgram(p);
        return true;
      }
      if (p.call.ChatState == core::kChatNone) return true;
      key = uint16_t((key & 0xFF00) | (p.call.ChatState == core::kChatUp ? 0x1B : 0xFF));
      return false;
    case kScanAltZ:
    case kScanAltV: {
      // The host hears of the shell and the viewer whether or not a call is up, except while a
      // pull-down is open in a chat: it was told then, and hears the resume when the menu goes.
      const bool tell_host = p.call.ChatState != core::kChatBusy;
      if (tell_host) hostlink::RequestBusy(p);
      (void)(scan == kScanAltZ ? aux::DosShell(p) : aux::ViewAFile(p));
      if (tell_host) hostlink::RequestResume(p);
      return true;
    }
    case kScanAltB:
      (void)ui::NextBellMode(p);
      return true;
    case kScanAltC:
      if (p.call.TerminalMode == core::kFlagOff) return false;
      (void)terminal::CaptureFile(p);
      return true;
    case kScanPgDn:
      if (p.call.TerminalMode == core::kFlagOff) return false;
      (void)terminal::ReceiveFileDialog(p);
      return true;
    case kScanPgUp:
      if (p.call.TerminalMode == core::kFlagOff) return false;
      (void)terminal::TransmitFileDialog(p);
      return true;
    case kScanAltP:
      PullDown(p, 0);
      return true;
    case kScanAltF:
      PullDown(p, 1);
      return true;
    case kScanAltS:
      PullDown(p, 2);
      return true;
    case kScanAltH:
      PullDown(p, 3);
      return true;
    default:
      return false;
  }
}

}  // namespace app
