// Fuzz target: the codings both ways. The input is a file-manager request (at most 387
// bytes). The remote's run-length encoder must code it exactly when it is longer than two
// bytes and holds a run of three, never more than double it, and the decoder must give it
// back byte for byte. The host's run-length coding and seven-bit packing, alone and together
// as a host sends them, must come back exactly too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filemgr/payload_codings.h"

namespace {

constexpr size_t kMaxRequestBytes = 387;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool HasRunOfThree(const uint8_t* in, size_t count) {
  for (size_t i = 2; i < count; ++i) {
    if (in[i] == in[i - 1] && in[i] == in[i - 2]) return true;
  }
  return false;
}

void CheckBack(uint8_t flags, const std::vector<uint8_t>& coded, const uint8_t* data, size_t size,
               const char* what) {
  std::vector<uint8_t> back(size + 1);
  size_t decoded = 0;
  Check(
      filemgr::DecodePayload(flags, coded.data(), coded.size(), back.data(), back.size(), decoded),
      what);
  Check(decoded == size && std::memcmp(back.data(), data, size) == 0, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxRequestBytes) return 0;

  std::vector<uint8_t> coded(2 * size);  // exactly the bound the sender relies on
  size_t coded_size = 0;
  const bool is_coded =
      filemgr::RunLengthEncode(data, size, coded.data(), coded.size(), coded_size);
  Check(is_coded == (size > 2 && HasRunOfThree(data, size)), "coded exactly when it should be");
  if (is_coded) {
    Check(coded_size <= 2 * size, "never more than double");
    coded.resize(coded_size);
    CheckBack(0x80, coded, data, size, "remote's run-length coding comes back exactly");
  }

  std::vector<uint8_t> host(2 * size + 2);
  host.resize(filemgr::HostRunLengthEncode(data, size, host.data(), host.size()));
  Check(size == 0 || !host.empty(), "host coding fits in double");
  CheckBack(0x80, host, data, size, "host's run-length coding comes back exactly");

  std::vector<uint8_t> packed(2 * size + 2);
  packed.resize(filemgr::SevenBitPack(data, size, packed.data(), packed.size()));
  Check(size == 0 || !packed.empty(), "packing fits in double");
  CheckBack(0x40, packed, data, size, "seven-bit packing comes back exactly");

  std::vector<uint8_t> both(2 * host.size() + 2);
  both.resize(filemgr::SevenBitPack(host.data(), host.size(), both.data(), both.size()));
  CheckBack(0xC0, both, data, size, "packed run-length coding comes back exactly");
  return 0;
}
