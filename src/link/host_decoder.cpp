// The screen-stream decoder. Its state lives in p.host.decoder and runs on across blocks: a
// command opened by 02h may finish in the next block, one opened by 05h ends with its block.
#include "link/host_decoder.h"

#include <algorithm>

#include "core/program.h"
#include "link/chat_window.h"
#include "link/host_block.h"
#include "link/host_commands.h"
#include "link/host_screen.h"
#include "serial/com_port.h"
#include "ui/bell.h"
#include "ui/desktop.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace hostlink {

namespace {

constexpr uint8_t kOpcodeExpected = 0xFF;
constexpr uint8_t kEscape02 = 0x02, kEscape05 = 0x05;
constexpr uint8_t kCursorRight = 0x01;
constexpr uint8_t kBel = 0x07, kBs = 0x08, kTab = 0x09, kLf = 0x0A, kCr = 0x0D, kEsc = 0x1B;
constexpr uint16_t kGraphicsSaveBytes = 0x4000;

void RunHandler(core::Program& p) {
  const DecoderState& d = p.host.decoder;
  if (d.CmdHandler < 0) return;
  const HostCommand& command = HostCommandAt(d.CmdHandler);
  if (command.handler != nullptr) command.handler(p);
}

// The opcode after an escape byte: a command of the table, or a character to show.
void TakeOpcode(core::Program& p, uint8_t byte) {
  DecoderState& d = p.host.decoder;
  d.CmdOpcodeRaw = byte;
  const uint8_t opcode = byte >= 0x80 ? uint8_t(byte & 0xF0) : byte;
  const int index = FindHostCommand(opcode);
  if (index < 0) {
    d.EscState = 0;
    d.EscByte = 0;
    WriteHostChar(p, opcode);
    return;
  }
  d.CmdOpcode = opcode;
  d.EscState = HostCommandAt(index).arg_count;
  d.CmdHandler = int8_t(index);
  d.CmdArgCount = 0;
  d.CmdArgs.fill(0);  // a command cut short by the end of its block reads 0 for what is missing
  if (d.EscState == 0) RunHandler(p);
}

void TakeArgument(core::Program& p, uint8_t byte) {
  DecoderState& d = p.host.decoder;
  if (d.CmdArgCount < d.CmdArgs.size()) d.CmdArgs[d.CmdArgCount++] = byte;
  if (--d.EscState == 0) RunHandler(p);
}

// Graphics: a pending count repeats this byte; otherwise 11xxxxxx is a run of zero bytes,
// 10xxxxxx the count for the next byte, and 00xxxxxx and 01xxxxxx mean nothing.
void TakeGraphicsByte(core::Program& p, uint8_t byte) {
  DecoderState& d = p.host.decoder;
  if (d.RepeatCount != 0) {
    StoreVideoBytes(p, byte, d.RepeatCount);
    d.RepeatCount = 0;
    return;
  }
  switch (byte & 0xC0) {
    case 0xC0:
      StoreVideoBytes(p, 0x00, uint8_t((byte & 0x3F) + 1));
      break;
    case 0x80:
      d.RepeatCount = uint8_t((byte & 0x3F) + 1);
      break;
    default:
      break;
  }
}

void TakeTextByte(core::Program& p, uint8_t byte) {
  const DecoderState& d = p.host.decoder;
  if (byte == kCursorRight) {
    CursorRightWrapping(p);
    return;
  }
  if (d.HostTextOn == 0) return;
  if (p.call.ChatState != core::kChatNone) {
    if (byte == kEsc) {
      EndChatByHost(p);
    } else {
      PaneOutput(p, byte, Pane::kRemote);
    }
    return;
  }
  switch (byte) {
    case kCr:
    case kLf:
    case kTab:
    case kBs:
      pc::VideoTeletype(p.pc, byte);
      break;
    case kBel:
      ui::RingBell(p);
      break;
    default:
      WriteHostChar(p, byte);
      break;
  }
}

}  // namespace

void DecodeHostBlock(core::Program& p) {
  if (ReceiveHostBlock(p) != BlockResult::kAccepted) return;
  const bool on_line = p.call.OnLine != core::kFlagOff;
  const BlockState& b = p.host.block;
  for (uint16_t i = 0; i < b.BlockLength && i < b.BlockBuffer.size(); ++i) {
    DecodeHostByte(p, b.BlockBuffer[i]);
    // The host ended the call ('D'): what follows in the block has no screen left to go to.
    if (on_line && p.call.OnLine == core::kFlagOff) {
      p.host.decoder.EscState = 0;
      return;
    }
  }
  EndOfHostBlock(p);
}

void DecodeHostByte(core::Program& p, uint8_t byte) {
  DecoderState& d = p.host.decoder;
  if (d.EscState == kOpcodeExpected) {
    TakeOpcode(p, byte);
  } else if (d.EscState >= 1 && d.EscState <= 3) {
    TakeArgument(p, byte);
  } else {
    d.EscState = 0;  // plain data (no other value is ever stored)
    if ((byte == kEscape02 && d.RepeatCount == 0) || byte == kEscape05) {
      d.EscState = kOpcodeExpected;
      d.EscByte = byte;
    } else if (d.DirectVideo) {
      TakeGraphicsByte(p, byte);
    } else {
      TakeTextByte(p, byte);
    }
  }
}

void EndOfHostBlock(core::Program& p) {
  DecoderState& d = p.host.decoder;
  if (d.EscState == 0 || d.EscByte == kEscape02) return;
  // A 05h command does not reach into the next block: it runs with what it has. A bare 05h
  // at the very end has no opcode, so nothing runs.
  const bool has_opcode = d.EscState != kOpcodeExpected;
  d.EscState = 0;
  if (has_opcode) RunHandler(p);
}

void EndChatByHost(core::Program& p) {
  ChatMemory& chat = p.host.chat;
  if (p.menus.OpenMenu != ui::kNoMenu) ui::ToggleMenu(p);
  if (p.call.TerminalMode == core::kFlagOff) {
    p.ticks.ClockShown = 0;
    ui::HideFrame(p);
  }
  p.call.ChatState = core::kChatNone;
  const uint8_t mode = p.call.HostVideoMode;
  if (mode != 2 && mode != 3 && mode != 7) {
    pc::VideoSetMode(p.pc, mode);
    if (chat.GraphicsSave != 0) {
      const uint32_t count = std::min<uint32_t>(kGraphicsSaveBytes, ScreenBufferBytes(p));
      const uint8_t* from = pc::MemoryAt(p.pc, chat.GraphicsSave, 0, count);
      uint8_t* to = pc::MemoryAt(p.pc, p.screen.ScreenSegment, 0, count);
      if (from != nullptr && to != nullptr) std::copy(from, from + count, to);
      (void)pc::DosFree(p.pc, chat.GraphicsSave);
    }
  }
  if (p.call.TerminalMode != core::kFlagOff) {
    p.terminal.ShownCursor = 0;
  } else {
    pc::VideoSetCursor(p.pc, chat.host_row, chat.host_column);
  }
  p.host.decoder.DirectVideo = chat.saved_direct_video;
  chat.GraphicsSave = 0;
}

void HostBusyWait(core::Program& p) {
  ui::OpenWindow(p, ui::WindowId::HostBusyWindow);
  for (;;) {
    uint8_t byte = 0;
    if (serial::GetByte(p, byte)) break;  // the host is back; the byte itself means nothing
    if (!serial::CarrierPresent(p)) break;
    // A host that stays busy is not waited for past F1 or Esc, left for the pass.
    if (WayOutWaiting(p) != WayOut::kNone) break;
    pc::Idle(p.pc);
  }
  ui::CloseWindow(p, ui::WindowId::HostBusyWindow);
}

}  // namespace hostlink
