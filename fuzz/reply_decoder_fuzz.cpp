// Fuzz target: the decoder of file-manager replies. The first input byte gives the coding
// flags, the second the size of the output area, the rest is the payload as a host block
// would carry it. The output area is allocated at exactly its size, so the sanitizer sees any
// write past it. After each run: a success never reports more than the area holds, a refusal
// leaves the area untouched, and a refusal at this size with a success in a larger area must be
// because the result is larger than this area.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filemgr/payload_codings.h"

namespace {

constexpr size_t kMaxPayloadBytes = 2048;      // a host block's data at most
constexpr size_t kLargeBytes = 256 * 256 * 2;  // more than any payload can decode to

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size - 2 > kMaxPayloadBytes) return 0;
  const uint8_t flags = data[0];
  const size_t capacity = size_t(data[1]) * 9;  // 0 to 2295 bytes
  const uint8_t* payload = data + 2;
  const size_t count = size - 2;

  std::vector<uint8_t> out(capacity, 0xA5);
  size_t decoded = 12345;
  const bool ok = filemgr::DecodePayload(flags, payload, count, out.data(), capacity, decoded);

  std::vector<uint8_t> large(kLargeBytes);
  size_t large_decoded = 0;
  const bool large_ok =
      filemgr::DecodePayload(flags, payload, count, large.data(), large.size(), large_decoded);

  if (ok) {
    Check(decoded <= capacity, "decoded within the area");
    Check(large_ok && large_decoded == decoded, "same result in a larger area");
    Check(decoded == 0 || std::memcmp(out.data(), large.data(), decoded) == 0,
          "same bytes in a larger area");
  } else {
    Check(decoded == 0, "nothing reported on a refusal");
    for (size_t i = 0; i < capacity; ++i) Check(out[i] == 0xA5, "refusal leaves the area alone");
    if (large_ok) Check(large_decoded > capacity, "refused only for its size");
  }
  if (large_ok && (flags & 0xC0) == 0) {
    Check(large_decoded == count && (count == 0 || std::memcmp(large.data(), payload, count) == 0),
          "uncoded payload copied as it is");
  }
  return 0;
}
