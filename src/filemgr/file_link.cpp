#include "filemgr/file_link.h"

#include "core/program.h"

namespace filemgr {

FileRequest MakeCreate(const char*, uint16_t, uint16_t, uint32_t) { return {}; }
FileRequest MakeOpen(const char*) { return {}; }
FileRequest MakeClose(uint8_t, uint8_t) { return {}; }
FileRequest MakeDelete(const char*) { return {}; }
FileRequest MakeRename(const char*, const char*) { return {}; }
FileRequest MakeRead() { return {}; }
FileRequest MakeCurDir(uint8_t) { return {}; }
FileRequest MakeChDir(const char*) { return {}; }
FileRequest MakeMkDir(const char*) { return {}; }
FileRequest MakeFindFirst(const char*) { return {}; }
FileRequest MakeFindNext() { return {}; }
FileRequest MakeHostCopy() { return {}; }
FileRequest MakeWrite(const uint8_t*, uint16_t) { return {}; }
FileRequest MakeEnd() { return {}; }
void SendRequest(core::Program&, const FileRequest&) {}
bool ReceiveReply(core::Program&, uint8_t*, uint16_t) { return false; }
void OpenConversation(core::Program&) {}
void CloseConversation(core::Program&) {}

}  // namespace filemgr
