// The host's commands. Each handler reads its arguments from the decoder state; arguments go
// to the BIOS as the host sent them, and the BIOS keeps every write inside the screen.
#include "link/host_commands.h"

#include <algorithm>

#include "core/program.h"
#include "link/chat_window.h"
#include "link/host_decoder.h"
#include "link/host_screen.h"
#include "serial/com_port.h"
#include "ui/bell.h"
#include "ui/desktop.h"
#include "ui/keyboard_hook.h"
#include "ui/menu.h"

namespace hostlink {

namespace {

constexpr uint8_t kEscape05 = 0x05;
constexpr uint8_t kLastColumn = 79;
constexpr uint8_t kPositionBias = 32;               // '=' sends row and column with 32 added
constexpr uint16_t kGraphicsSaveParagraphs = 1024;  // 16 KB
constexpr uint16_t kGraphicsSaveBytes = 0x4000;
constexpr uint8_t kLockBits = 0x70;  // Scroll, Num and Caps Lock in the shift-state byte
constexpr uint8_t kKeepBits = 0x8F;

const uint8_t* Args(const core::Program& p) {
  return p.host.decoder.CmdArgs.data();
}

void SendIdentification(core::Program& p) {
  for (uint8_t byte : kIdentification) serial::SendByte(p, byte);
}

// 80h-87h: a character written a counted number of times from the cursor, which stays.
void RepeatChar(core::Program& p) {
  const uint16_t count = uint16_t((p.host.decoder.CmdOpcodeRaw & 7) * 256 + Args(p)[0]);
  pc::VideoWriteCharAttr(p.pc, Args(p)[1], p.host.decoder.HostAttr, count);
}

void ScrollBandUp(core::Program& p) {
  const uint8_t* a = Args(p);
  pc::VideoScrollUp(p.pc, a[2], p.host.decoder.HostAttr, a[0], 0, a[1], kLastColumn);
}

void ScrollBandDown(core::Program& p) {
  const uint8_t* a = Args(p);
  pc::VideoScrollDown(p.pc, a[2], p.host.decoder.HostAttr, a[0], 0, a[1], kLastColumn);
}

void SetCursor(core::Program& p) {
  const uint8_t* a = Args(p);
  pc::VideoSetCursor(p.pc, uint8_t(a[0] - kPositionBias), uint8_t(a[1] - kPositionBias));
}

void SetHostAttr(core::Program& p) {
  p.host.decoder.HostAttr = Args(p)[0];
}

// A mode the adapter cannot show is ignored: the colour adapter shows 0-6 (4-6 graphics),
// the monochrome adapter and a multitasker's buffer only 7.
void SetVideoMode(core::Program& p) {
  const uint8_t mode = Args(p)[0];
  if (p.screen.ScreenSegment == pc::kColourVideoSegment) {
    if (mode > 6) return;
    pc::VideoSetMode(p.pc, mode);
    p.host.decoder.DirectVideo = mode > 3 ? 1 : 0;
  } else if (mode == 7) {
    pc::VideoSetMode(p.pc, mode);
    p.host.decoder.DirectVideo = 0;
  }
}

void SetVideoOffset(core::Program& p) {
  if (p.host.decoder.EscByte == kEscape05) {
    HostBusyWait(p);
    return;
  }
  const uint8_t a1 = Args(p)[0];
  p.host.decoder.VideoOffset = uint16_t((a1 & 0x7F) * 64 + ((a1 & 0x80) ? 0x2000 : 0));
}

void TextModeThree(core::Program& p) {
  p.host.decoder.DirectVideo = 0;
  pc::VideoSetMode(p.pc, 3);
}

void GraphicsOn(core::Program& p) {
  if (p.host.decoder.EscByte == kEscape05) {
    HostBusyWait(p);
    return;
  }
  p.host.decoder.DirectVideo = 1;
  p.host.decoder.RepeatCount = 0;
}

// The start of the remote-control screen.
void StartScreen(core::Program& p) {
  if (p.call.AnsweredCall == 0) ui::HideFrame(p);
  p.menus.KeyboardMode = uint8_t(Args(p)[0] & 0x20);
  ui::ShowKeyboardMode(p);
  p.host.decoder.DirectVideo = 0;
  if (p.menus.OpenMenu != ui::kNoMenu) {
    ui::SelectMenu(p, 0);  // a pull-down on screen (an answered call keeps its frame)
  } else {
    p.menus.CurrentMenu = 0;
  }
  p.host.decoder.HostTextOn = 0xFF;
  if (p.call.AnsweredCall == 0) SendIdentification(p);
}

void EndCall(core::Program& p) {
  p.hooks.link_reset(p);
}

void IdentifyAndChat(core::Program& p) {
  ui::HideFrame(p);
  serial::SendByte(p, 0x0B);
  serial::SendByte(p, 0x40);
  SendIdentification(p);
  ui::SetFilesVariant(p, ui::FilesVariant::kLink);
  ui::InstallKeyboardHook(p);
  p.call.ChatState = core::kChatNone;
  OpenChat(p);
}

// Only the three lock bits come from the host: a damaged argument must not leave Shift, Ctrl
// or Alt held down, nor Insert on.
void SetLockStates(core::Program& p) {
  const uint8_t state = pc::Peek(p.pc, pc::kBiosDataSegment, pc::kBdaShiftState);
  pc::Poke(p.pc, pc::kBiosDataSegment, pc::kBdaShiftState,
           uint8_t((state & kKeepBits) | (Args(p)[0] & kLockBits)));
}

void IdentifyBriefly(core::Program& p) {
  p.call.HostCopyOnly = 0xFF;
  ui::SetStatusChar(p, ui::kConnectColumn, '2');
  serial::SendString(p, "\rKVW\r");
}

constexpr HostCommand kCommands[] = {
    {0x80, 2, RepeatChar},     {'+', 3, ScrollBandUp},   {'-', 3, ScrollBandDown},
    {'=', 2, SetCursor},       {'G', 1, SetHostAttr},    {'M', 1, SetVideoMode},
    {'T', 0, OpenChat},        {'V', 1, SetVideoOffset}, {'*', 0, TextModeThree},
    {'B', 1, GraphicsOn},      {'C', 1, StartScreen},    {'D', 0, EndCall},
    {'L', 0, IdentifyAndChat}, {'6', 1, SetLockStates},  {'w', 0, IdentifyBriefly},
};
constexpr int kCommandCount = int(sizeof kCommands / sizeof kCommands[0]);
static_assert(kCommandCount == 15);

bool TextMode(uint8_t mode) {
  return mode == 2 || mode == 3 || mode == 7;
}

}  // namespace

// Who is calling (8 bytes), a serial number of eight digits, and a 23-character notice.
const uint8_t kIdentification[39] = {'\r', 'K', 'V', 'W', ' ', 'I', 'D', ':',  //
                                     '1',  '9', '9', '2', '0', '6', '1', '5',  //
                                     'C',  'o', 'p', 'y', 'r', 'i', 'g', 'h', 't',
                                     ' ',  'K', 'e', 's', 't', 'r', 'e', 'l',  //
                                     ' ',  'C', 'o', 'r', 'p', '.'};

int FindHostCommand(uint8_t opcode) {
  for (int i = 0; i < kCommandCount; ++i) {
    if (kCommands[i].opcode == opcode) return i;
  }
  return -1;
}

const HostCommand& HostCommandAt(int index) {
  static constexpr HostCommand kNone{0, 0, nullptr};
  if (index < 0 || index >= kCommandCount) return kNone;
  return kCommands[index];
}

void OpenChat(core::Program& p) {
  ChatMemory& chat = p.host.chat;
  pc::VideoGetCursor(p.pc, chat.host_row, chat.host_column);
  if (p.call.ChatState != core::kChatNone) return;
  chat.saved_direct_video = p.host.decoder.DirectVideo;
  p.host.decoder.DirectVideo = 0;
  p.call.HostVideoMode = pc::VideoGetMode(p.pc);
  if (!TextMode(p.call.HostVideoMode)) {
    // A graphics screen has no window records beneath the chat: it is kept whole instead.
    uint16_t segment = 0, largest = 0;
    (void)pc::DosAllocate(p.pc, 0xFFFF, segment, largest);
    if (pc::DosAllocate(p.pc, kGraphicsSaveParagraphs, segment, largest) == 0) {
      chat.GraphicsSave = segment;
      const uint32_t count = std::min<uint32_t>(kGraphicsSaveBytes, ScreenBufferBytes(p));
      const uint8_t* from = pc::MemoryAt(p.pc, p.screen.ScreenSegment, 0, count);
      uint8_t* to = pc::MemoryAt(p.pc, segment, 0, count);
      if (from != nullptr && to != nullptr) std::copy(from, from + count, to);
      ui::ClearDesktop(p);
    } else {
      ui::ErrorTone(p, 300, 100);
      p.call.HostVideoMode = 3;  // nothing to restore when the chat ends
    }
  }
  p.ticks.ClockRedraw = 0xFF;
  p.ticks.ClockShown = 0xFF;
  p.call.ChatState = core::kChatUp;
  ui::ShowFrame(p, false);
  for (Pane pane : {Pane::kLocal, Pane::kRemote}) {
    const PaneCursor& cursor = pane == Pane::kLocal ? p.host.panes.local : p.host.panes.remote;
    if (cursor.column != 1) PaneOutput(p, 0x0D, pane);
    PaneOutput(p, 0x0B, pane);
  }
}

}  // namespace hostlink
