// The program core's own state: the call, start-up records, tick services, the keyboard
// hook and the settings blocks of KVW.CNF. Plain records; every member starts at its value
// at program start.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace core {

// The program's yes/no bytes hold 00h or 0FFh (OnLine, TerminalMode and their kind).
constexpr uint8_t kFlagOff = 0x00;
constexpr uint8_t kFlagOn = 0xFF;

// ChatState: what has the keyboard during a remote-control call.
constexpr uint8_t kChatNone = 0;  // the remote-control mode: keys go to the host as scan codes
constexpr uint8_t kChatUp = 1;    // the chat window (or the log-in) has the keys
constexpr uint8_t kChatBusy = 2;  // busy in a pull-down opened during the call

// The state of the call: whether one is up, of which kind, and who has the keyboard.
struct CallState {
  uint8_t OnLine = kFlagOff;        // kFlagOn while connected
  uint8_t TerminalMode = kFlagOff;  // kFlagOn for a terminal call
  uint8_t ChatState = kChatNone;
  uint8_t AnsweredCall = 0;
  uint8_t ReliableLink = 0;
  uint8_t CallType = 0;
  uint8_t DirectConnect = 0;
  uint8_t HostCopyOnly = 0;
  uint8_t HostVideoMode = 3;
  uint8_t SendSeq = 0;  // file-manager block sequence, reset by modem initialisation
};

struct StartupState {
  uint16_t PspSegment = 0;
  std::array<char, 128> ShellPath{"c:\\command.com"};
  std::array<char, 45> CommandName{};
  std::array<char, 68> StartDir{};  // "C:\" + up to 64 characters + NUL
  pc::Vector saved_timer, saved_ctrl_break, saved_ctrl_c, saved_critical_error;
};

struct TickServices {
  uint16_t TimeoutTicks = 0;
  uint8_t TimedOut = 0;
  uint8_t ClockRunning = 0;
  uint8_t ClockShown = 0;
  uint8_t ClockRedraw = 0;
  uint16_t ClockTicks = 1092;
  uint8_t ClockMinutes = 0;
  uint8_t ClockHours = 0;
  uint8_t BlinkTicks = 18;
  uint32_t TransferTicks = 0;
  uint8_t TransferTimerOn = 0;
};

struct KeyboardHookState {
  std::array<uint8_t, 16> ScanQueue{};
  uint16_t ScanHead = 0;
  uint16_t ScanTail = 0;
  uint8_t HookInstalled = 0;
  pc::Vector saved_keyboard;
};

constexpr int kConfigBlock1Bytes = 128;
constexpr int kConfigBlock2Bytes = 152;
constexpr int kConfigBytes = kConfigBlock1Bytes + kConfigBlock2Bytes;

// The two settings blocks, byte for byte as KVW.CNF holds them.
struct ConfigBlocks {
  std::array<uint8_t, kConfigBlock1Bytes> block1{};
  std::array<uint8_t, kConfigBlock2Bytes> block2{};
};

}  // namespace core
