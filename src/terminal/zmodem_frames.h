// The Zmodem frame coder: headers (hex, binary with CRC-16, binary with CRC-32) and data
// subpackets, ZDLE escaping both ways, and a decoder that takes received bytes in runs and
// stops at each header, subpacket or cancel it finds. Pure: bytes in, bytes and events out; no
// I/O, no clock and no program state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/zmodem_state.h"

namespace terminal {

namespace zmodem {

constexpr uint8_t kZpad = '*', kZdle = 0x18, kZbin = 'A', kZhex = 'B', kZbin32 = 'C';
constexpr uint8_t kXon = 0x11, kXoff = 0x13, kCan = 0x18, kBs = 0x08;

// Frame types.
enum FrameType : uint8_t {
  kZrqinit = 0,
  kZrinit = 1,
  kZsinit = 2,
  kZack = 3,
  kZfile = 4,
  kZskip = 5,
  kZnak = 6,
  kZabort = 7,
  kZfin = 8,
  kZrpos = 9,
  kZdata = 10,
  kZeof = 11,
  kZferr = 12,
  kZcrc = 13,
  kZchallenge = 14,
  kZcompl = 15,
  kZcan = 16,
  kZfreecnt = 17,
  kZcommand = 18,
  kZstderr = 19,
};

// How a data subpacket ends (the byte after its ZDLE).
enum SubpacketEnd : uint8_t {
  kZcrce = 'h',  // end of frame; a header follows
  kZcrcg = 'i',  // the frame goes on, no answer wanted
  kZcrcq = 'j',  // the frame goes on, ZACK wanted
  kZcrcw = 'k',  // end of frame, ZACK wanted
};

// ZRINIT's capability flags (ZF0).
constexpr uint8_t kCanFdx = 0x01, kCanOvio = 0x02, kCanFc32 = 0x20, kEscCtl = 0x40;
// ZSINIT's flags (ZF0): the sender asks for control characters to be escaped.
constexpr uint8_t kTescCtl = 0x40;
// ZFILE: conversion (ZF0) and management (ZF1) options.
constexpr uint8_t kZcbin = 1, kZcresum = 3;
constexpr uint8_t kZmMask = 0x1F, kZmClob = 4, kZmSkNoLoc = 0x80;

Header PositionHeader(uint8_t type, uint32_t position);
Header FlagsHeader(uint8_t type, uint8_t zf0, uint8_t zf1 = 0, uint8_t zf2 = 0, uint8_t zf3 = 0);

// CRC-32 (the one of Ethernet and zip): 0xCBF43926 over "123456789". `crc` runs from
// 0xFFFFFFFF and is inverted at the end by the caller.
uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count);
uint32_t Crc32(const uint8_t* bytes, size_t count);

// The largest encoding of one header or subpacket byte is two bytes; what the encoders write
// into must hold twice the data and the frame's fixed bytes.
constexpr size_t kHexHeaderBytes = 4 + 14 + 3;  // "**" ZDLE 'B', 14 digits, CR LF XON
constexpr size_t kMaxBinHeaderBytes = 3 + 2 * 9;
constexpr size_t SubpacketBytesFor(size_t data_bytes) {
  return 2 * data_bytes + 2 + 2 * 4;
}

// Writes `byte` at `out`, escaped when it must be (ZDLE, DLE, XON and XOFF with or without
// the parity bit always, CR after '@', and with escape_all every control character and both
// rubouts); returns the bytes written (1 or 2).
size_t PutEscaped(Escaper& escaper, uint8_t byte, uint8_t* out);

// Each encoder writes at `out` and returns the bytes written.
size_t EncodeHexHeader(const Header& h, uint8_t* out);
size_t EncodeBinHeader(const Header& h, bool crc32, Escaper& escaper, uint8_t* out);
size_t EncodeSubpacket(const uint8_t* data, size_t count, uint8_t end, bool crc32,
                       Escaper& escaper, uint8_t* out);

// Takes bytes from `bytes` until an event or the end; returns how many it took (the rest is
// for the next call).
size_t Decode(Decoder& d, const uint8_t* bytes, size_t count, Event& event);

}  // namespace zmodem

}  // namespace terminal
