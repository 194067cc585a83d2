// State of the remote-control link: the block being received, the screen-stream decoder that
// runs across blocks, what the chat window remembers of the host's screen, the two chat
// panes, and the watch on an F1 the host has not answered. Plain data; every member starts at its value at program start.
#pragma once

#include <array>
#include <cstdint>

namespace hostlink {

constexpr int kBlockBufferBytes = 2048;

struct BlockState {
  std::array<uint8_t, kBlockBufferBytes> BlockBuffer{};
  uint16_t BlockLength = 0;  // data bytes in BlockBuffer
  uint8_t BlockFlags = 0;    // the sequence byte of the last block, as it arrived
  uint8_t LastSeq = 0xFF;    // sequence number of the last accepted block; FFh at connect
  uint8_t RetryCount = 0;
  uint16_t crc = 0;
};

struct DecoderState {
  uint8_t EscState = 0;  // 0 data, FFh opcode expected, 1-3 argument bytes still expected
  uint8_t EscByte = 0;   // 02h or 05h, the byte that opened the command; 0 after an unknown opcode
  uint8_t CmdOpcodeRaw = 0;
  uint8_t CmdOpcode = 0;
  std::array<uint8_t, 4> CmdArgs{};
  uint8_t CmdArgCount = 0;
  int8_t CmdHandler = -1;  // index into the command table, -1 for none
  uint8_t DirectVideo = 0;
  uint8_t RepeatCount = 0;
  uint16_t VideoOffset = 0;
  uint8_t HostAttr = 0x07;
  uint8_t HostTextOn = 0;
};

// What the chat window keeps of the host's screen while it is open.
struct ChatMemory {
  uint8_t host_row = 0, host_column = 0;  // the host's cursor when the window opened
  uint8_t saved_direct_video = 0;
  uint16_t GraphicsSave = 0;  // segment of the 16 KB copy of a graphics screen, 0 for none
};

struct PaneCursor {
  uint8_t row = 0;     // 0-3 within the pane
  uint8_t column = 1;  // 1-78
};

struct ChatPanes {
  uint8_t PaneTop = 12;  // screen row of the local pane's first text row
  PaneCursor local, remote;
};

// F1 in the remote-control mode goes to the host like every key; when nothing at all comes
// back from the host for a moment after it, the remote asks "Disconnect?" itself, so that a
// host that has stopped cannot keep the call.
struct F1Watch {
  uint8_t pending = 0;       // FFh: F1 went to the host and nothing has come back since
  uint32_t since_ticks = 0;  // the BIOS tick count when it went
};

struct HostLinkState {
  BlockState block;
  DecoderState decoder;
  ChatMemory chat;
  ChatPanes panes;
  F1Watch f1_watch;
};

}  // namespace hostlink
