#include "filemgr/payload_codings.h"

namespace filemgr {

bool RunLengthEncode(const uint8_t*, size_t, uint8_t*, size_t, size_t& coded) {
  coded = 0;
  return false;
}
bool DecodePayload(uint8_t, const uint8_t*, size_t, uint8_t*, size_t, size_t& decoded) {
  decoded = 0;
  return false;
}
size_t SevenBitPack(const uint8_t*, size_t, uint8_t*, size_t) { return 0; }

}  // namespace filemgr
