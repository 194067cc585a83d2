// The file manager's conversation with the host: one request out as a coded, acknowledged
// block, one reply back through the host block layer, decoded into the caller's buffer.
#pragma once

#include <array>
#include <cstdint>

#include "filemgr/write_size.h"

namespace core {
struct Program;
}

namespace filemgr {

constexpr int kLargestRequestBytes = 387;

// The countdowns of the file manager's waits on the line, in ticks.
constexpr int kAttempts = 5;                // a block goes at most this often
constexpr uint16_t kDrainMostTicks = 18;    // the drain of a line that never falls quiet
constexpr uint16_t kAckWaitTicks = 54;      // about 3 s for an acknowledgement, afresh after
                                            // each stray byte ...
constexpr uint16_t kAckMostTicks = 2 * 54;  // ... but no longer than this for one attempt
constexpr uint16_t kReplyWaitTicks = 1092;  // a minute for a reply to begin (a host copy of a
                                            // large file takes its time)
// A write the host keeps refusing (NAK) goes again at most this often, besides its attempts
// without an answer: a host that answers is there, and on a noisy line its refusals are many.
constexpr int kWriteRefusals = 30;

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
// The data bytes a write request carries (its parameter word).
uint16_t WriteCount(const FileRequest& write);
FileRequest MakeEnd();

// Every wait below ends by its countdown, within a tick of a lost carrier, or within a tick of
// an Esc waiting in the key buffer, which is left there for the file manager's own check.

// Codes, frames and sends one block. True when it was acknowledged or sent on a reliable link;
// false when it was given up: after five attempts, on a lost carrier, or on Esc (a block given
// up before it first went out is not sent at all). SendSeq advances either way.
bool SendRequest(core::Program& p, const FileRequest& request);

// As SendRequest, for a write request (MakeWrite) of an upload, whose block may be cut on the
// way. Before each repeat the mark CDh goes twice, then the drain: a block that lost bytes on
// the way has the host wait for as many more, and the marks end it. While every sending has
// brought back nothing but NAKs (at once, or in that drain), or nothing at all, the host has
// taken none: the block goes again under the same number with no more data than `size` then
// allows, and `write` is left as it last went (WriteCount: what the host took, when true).
// Once anything else came back the host may have taken it, and the same block goes again
// until the end. Sendings the host answers are counted
// apart, to kWriteRefusals; those without an answer still end at kAttempts. `size` learns
// from every sending.
bool SendWrite(core::Program& p, FileRequest& write, WriteSize& size);

// Waits for the reply block (a minute for it to begin) and decodes it into `buffer`: a 16-bit
// count (low byte first), then the decoded bytes, never more than `capacity` bytes in all.
// False (buffer untouched) when carrier goes, Esc is pressed, the reply does not begin in
// time, the block fails or repeats, or it would not fit. A block that began and was not taken
// whole sets ReplyCut.
bool ReceiveReply(core::Program& p, uint8_t* buffer, uint16_t capacity);

// Asks the host again for a reply that was cut off (ReplyCut): the line is let fall quiet and a
// NAK goes out, as after a damaged block, so that the host sends the block once more.
void AskForReplyAgain(core::Program& p);

// The file manager opens (05h 'C', a 5-tick wait) and closes (FmEnd, sequences back to the
// start) the conversation.
void OpenConversation(core::Program& p);
void CloseConversation(core::Program& p);

}  // namespace filemgr
