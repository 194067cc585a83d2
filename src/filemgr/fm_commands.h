// The command bytes of file-manager requests and the widths of their path fields: the one
// description that the remote's request builders and the demo host's file service both read.
// Constants only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filemgr {

// The first byte of a request; the parameter word and the operands follow it.
enum FmCommand : uint8_t {
  kFmCreate = 0x01,
  kFmOpen = 0x02,
  kFmClose = 0x03,
  kFmDelete = 0x04,
  kFmRename = 0x05,
  kFmRead = 0x06,
  kFmCurDir = 0x08,
  kFmChDir = 0x09,
  kFmMkDir = 0x0A,
  kFmFindFirst = 0x0B,
  kFmFindNext = 0x0C,
  kFmHostCopy = 0x0D,
  kFmWrite = 0x0F,
  kFmEnd = 0x10,  // ends the file manager's framing; never answered
};

constexpr size_t kPathFieldBytes = 64;      // FmCreate's path, each of FmRename's two
constexpr size_t kLongPathFieldBytes = 69;  // FmDelete's and FmMkDir's path

}  // namespace filemgr
