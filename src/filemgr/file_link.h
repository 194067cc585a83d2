// The file manager's conversation with the host: one request out as a coded, acknowledged
// block, one reply back through the host block layer, decoded into the caller's buffer.
#pragma once

#include <array>
#include <cstdint>

namespace core {
struct Program;
}

namespace filemgr {

constexpr int kLargestRequestBytes = 387;

// A request as the file manager builds it: command, parameter word (low byte first), operands.
struct FileRequest {
  std::array<uint8_t, kLargestRequestBytes> bytes{};
  uint16_t length = 0;
};

FileRequest MakeCreate(const char* path, uint16_t time, uint16_t date, uint32_t size);
FileRequest MakeOpen(const char* path);
FileRequest MakeClose(uint8_t minute, uint8_t hundredths);
FileRequest MakeDelete(const char* path);
FileRequest MakeRename(const char* old_path, const char* new_path);
FileRequest MakeRead();
FileRequest MakeCurDir(uint8_t drive_number);  // 1 = A
FileRequest MakeChDir(const char* path);
FileRequest MakeMkDir(const char* path);
FileRequest MakeFindFirst(const char* path);
FileRequest MakeFindNext();
FileRequest MakeHostCopy();
FileRequest MakeWrite(const uint8_t* data, uint16_t count);  // 1-384 bytes
FileRequest MakeEnd();

// Codes, frames and sends one block; returns when it is acknowledged, sent on a reliable link,
// or abandoned after five attempts. Reports nothing.
void SendRequest(core::Program& p, const FileRequest& request);

// Waits for the reply block and decodes it into `buffer`: a 16-bit count (low byte first),
// then the decoded bytes, never more than `capacity` bytes in all. False (buffer untouched)
// when carrier goes, Esc is pressed, the block fails or repeats, or it would not fit.
bool ReceiveReply(core::Program& p, uint8_t* buffer, uint16_t capacity);

// The file manager opens (05h 'C', a 5-tick wait) and closes (FmEnd, sequences back to the
// start) the conversation.
void OpenConversation(core::Program& p);
void CloseConversation(core::Program& p);

}  // namespace filemgr
