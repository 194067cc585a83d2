// The two codings of file-manager payloads, as pure functions over buffers: the run-length
// coding (both directions) and the seven-bit packing (host to remote). The host side's
// encoders live here too, so that both ends are built from one description.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filemgr {

// The remote's run-length encoder: true when the payload is to be coded at all (longer than 2
// bytes and holding a run of three); `out` gets the coded bytes. `capacity` of twice the
// input always suffices.
bool RunLengthEncode(const uint8_t* in, size_t count, uint8_t* out, size_t capacity, size_t& coded);

// Undoes the codings named by flags bits 6 (seven-bit) and 7 (run-length). False when the
// result would not fit `capacity` or a count cannot be honoured.
bool DecodePayload(uint8_t flags, const uint8_t* in, size_t count, uint8_t* out, size_t capacity,
                   size_t& decoded);

// Seven-bit packing as a host would do it. Returns the packed size, 0 when it does not fit.
size_t SevenBitPack(const uint8_t* in, size_t count, uint8_t* out, size_t capacity);

// Run-length coding as a host would do it: the short codes for short runs (zeros up to 32,
// blanks up to 16, other values up to 8), the long ones up to 255 bytes. Returns the coded
// size, 0 when it does not fit.
size_t HostRunLengthEncode(const uint8_t* in, size_t count, uint8_t* out, size_t capacity);

}  // namespace filemgr
