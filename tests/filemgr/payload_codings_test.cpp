// The payload codings as pure functions: the remote's run-length encoder byte for byte, every
// form the decoder takes, the seven-bit packing both ways, and the bounds of the decoder.
#include "filemgr/payload_codings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Tests build long runs with this so that a row shows the run's length rather than its bytes.
Bytes Repeat(uint8_t v, size_t n) {
  // Round brackets matter here: with braces, n and v would become a list of two bytes instead of n
  // copies of v.
  return Bytes(n, v);
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
  return all;
}
// Comparisons go through hex text so that a failed row prints readable bytes.
std::string Hex(const Bytes& b) {
  std::string s;
  // Two digits, the blank and the terminating zero fill the four characters exactly.
  char cell[4];
  for (uint8_t v : b) {
    snprintf(cell, sizeof cell, "%02X ", v);
    s += cell;
  }
  return s;
}

// Encodes; an empty result for "not coded".
Bytes Encode(const Bytes& in) {
  // An escaped 1Bh takes two bytes, so twice the input leaves room even when each byte needs the
  // escape. A refusal can then be read as "not coded" rather than as lack of space, since both
  // come back as an empty result.
  Bytes out(in.size() * 2 + 4);
  size_t coded = 0;
  if (!filemgr::RunLengthEncode(in.data(), in.size(), out.data(), out.size(), coded)) return {};
  out.resize(coded);
  return out;
}

// On success out is cut to the decoded length. On a refusal it keeps its full capacity, so callers
// check the result before they look at out.
bool Decode(uint8_t flags, const Bytes& in, Bytes& out, size_t capacity = 4096) {
  out.assign(capacity, 0xEE);
  size_t decoded = 0;
  const bool ok =
      filemgr::DecodePayload(flags, in.data(), in.size(), out.data(), capacity, decoded);
  if (ok) out.resize(decoded);
  return ok;
}

TEST(RunLengthEncode, CodesByteForByte) {
  struct Row {
    const char* what;
    Bytes in;
    Bytes coded;  // empty: sent uncoded
  };
  // The count byte holds the run length less one, and this encoder stops a run at EFh, which is
  // 240 bytes. 300 zeros become 240 (EFh) and 60 (3Bh, or 59). What is left over is coded again
  // from three bytes up, so 243 zeros end in a coded run but 242 in two plain zeros. A run of
  // three decides whether anything is coded, not the size gained: 1Bh 07h 07h 07h grows from four
  // bytes to six and is still coded.
  const Row rows[] = {
      {"one byte", {0x00}, {}},
      {"two equal bytes", {0x41, 0x41}, {}},
      {"three bytes without a run", {0x01, 0x02, 0x01}, {}},
      {"no run of three", {1, 1, 2, 2, 3, 3, 0x1B}, {}},
      {"300 zeros", Repeat(0, 300), {0x1B, 0x40, 0xEF, 0x1B, 0x40, 0x3B}},
      {"240 blanks", Repeat(0x20, 240), {0x1B, 0x60, 0xEF}},
      {"241 of a value: remainder single", Cat({Repeat('A', 241)}), {0x1B, 0x78, 0xEF, 'A', 'A'}},
      {"242 zeros: remainder of two singles", Repeat(0, 242), {0x1B, 0x40, 0xEF, 0, 0}},
      {"243 zeros: remainder coded", Repeat(0, 243), {0x1B, 0x40, 0xEF, 0x1B, 0x40, 0x02}},
      {"lone 1Bh beside a run", {0x1B, 7, 7, 7}, {0x1B, 0x30, 0x1B, 0x78, 0x02, 7}},
      {"two 1Bh", {0x1B, 0x1B, 9, 9, 9}, {0x1B, 0x30, 0x1B, 0x30, 0x1B, 0x78, 0x02, 9}},
      {"three 1Bh", {0x1B, 0x1B, 0x1B}, {0x1B, 0x78, 0x02, 0x1B}},
      {"1Bh then six digit zeros",
       {0x1B, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30},
       {0x1B, 0x30, 0x1B, 0x78, 0x05, 0x30}},
      {"a request: command, word, zero-padded field",
       Cat({{0x04, 0x48, 0x00, 'C', ':', '\\', 'X'}, Repeat(0, 66)}),
       {0x04, 0x48, 0x00, 'C', ':', '\\', 'X', 0x1B, 0x40, 0x41}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Bytes coded = Encode(r.in);
    EXPECT_EQ(Hex(coded), Hex(r.coded));
    // An uncoded row has nothing to decode, and an empty payload would not give the input back.
    if (coded.empty()) continue;
    Bytes back;
    ASSERT_TRUE(Decode(0x80, coded, back));
    EXPECT_EQ(Hex(back), Hex(r.in));
  }
}

TEST(RunLengthEncode, RefusesAnOutputAreaTooSmall) {
  // Coded, this is eight bytes: two escapes of two bytes each and a four-byte run. The escapes
  // alone fill the four-byte area, so the run is what no longer fits.
  const Bytes in = {0x1B, 0x1B, 0x05, 0x05, 0x05};
  uint8_t out[4];
  // Starts away from zero so that the check below proves the encoder clears the count when it
  // refuses.
  size_t coded = 99;
  EXPECT_FALSE(filemgr::RunLengthEncode(in.data(), in.size(), out, sizeof out, coded));
  EXPECT_EQ(coded, 0u);
}

TEST(DecodePayload, TakesEveryRunLengthForm) {
  struct Row {
    const char* what;
    Bytes in;
    Bytes out;
  };
  // The short codes carry the length in the code itself. Zeros: code plus one, so 1Fh gives 32.
  // Blanks: code less 1Fh, so 2Fh gives 16. Other values: code less 37h, so 3Ah gives three and
  // 3Fh eight, with the value behind it. Long counts go up to FEh here, 255 bytes, further than
  // the remote's encoder goes.
  const Row rows[] = {
      {"1Bh 30h", {0x1B, 0x30}, {0x1B}},
      {"1Bh 40h n", {0x1B, 0x40, 0x04}, Repeat(0, 5)},
      {"1Bh 60h n", {'x', 0x1B, 0x60, 0x02, 'y'}, Cat({{'x'}, Repeat(0x20, 3), {'y'}})},
      {"1Bh 78h n v", {0x1B, 0x78, 0xEF, 0xAA}, Repeat(0xAA, 240)},
      {"1Bh 78h FEh v: 255 bytes", {0x1B, 0x78, 0xFE, 0x01}, Repeat(0x01, 255)},
      {"1Bh 02h: three zeros", {0x1B, 0x02}, Repeat(0, 3)},
      {"1Bh 1Fh: 32 zeros", {0x1B, 0x1F}, Repeat(0, 32)},
      {"1Bh 1Bh: 28 zeros", {0x1B, 0x1B}, Repeat(0, 28)},
      {"1Bh 22h: three blanks", {0x1B, 0x22}, Repeat(0x20, 3)},
      {"1Bh 2Fh: 16 blanks", {0x1B, 0x2F}, Repeat(0x20, 16)},
      {"1Bh 3Ah v: three", {0x1B, 0x3A, 'q'}, Repeat('q', 3)},
      {"1Bh 3Fh v: eight", {0x1B, 0x3F, 0x1B}, Repeat(0x1B, 8)},
      {"other codes stand alone",
       {0x1B, 0x00, 0x1B, 0x01, 0x1B, 0x20, 0x1B, 0x21, 0x1B, 0x31, 0x1B, 0x39,
        0x1B, 0x41, 0x1B, 0x5F, 0x1B, 0x61, 0x1B, 0x77, 0x1B, 0x79, 0x1B, 0xFF},
       {0x00, 0x01, 0x20, 0x21, 0x31, 0x39, 0x41, 0x5F, 0x61, 0x77, 0x79, 0xFF}},
      {"plain bytes", {0x00, 0xB5, 0x7F, 0xF6}, {0x00, 0xB5, 0x7F, 0xF6}},
      {"empty", {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bytes out;
    ASSERT_TRUE(Decode(0x80, r.in, out));
    EXPECT_EQ(Hex(out), Hex(r.out));
  }
}

TEST(DecodePayload, SevenBitGroupsAndTheirOrderWithRunLength) {
  struct Row {
    const char* what;
    uint8_t flags;
    Bytes in;
    Bytes out;
  };
  // Behind B5h and a group count, seven bytes carry eight. The top bits of the seven form the
  // eighth, the first byte's in bit 6 and the seventh's in bit 0: C1h is 41h with its top bit set,
  // which makes the eighth byte 40h. With both flags set, the unpacked bytes are read as
  // run-length codes, so 1Bh 78h 03h 21h from inside a group becomes four 21h.
  const Row rows[] = {
      {"the letters A to G and 40h",
       0x40,
       {0xB5, 0x01, 0xC1, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47},
       {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x40}},
      {"eighth byte from every top bit",
       0x40,
       {0xB5, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81},
       {0, 0, 0, 0, 0, 0, 1, 0x7F}},
      {"B5h 00h is one B5h", 0x40, {'a', 0xB5, 0x00, 'b'}, {'a', 0xB5, 'b'}},
      {"a group's bytes are not escapes",
       0x40,
       {0xB5, 0x01, 0xB5, 0x1B, 0x30, 0x30, 0x30, 0x30, 0x30},
       {0x35, 0x1B, 0x30, 0x30, 0x30, 0x30, 0x30, 0x40}},
      {"unpacked first, run-length second",
       0xC0,
       {0xB5, 0x01, 0x1B, 0x78, 0x03, 0x21, 0x1B, 0x30, 0x2E},
       {0x21, 0x21, 0x21, 0x21, 0x1B, 0x2E, 0x00}},
      {"run-length codes outside the groups",
       0xC0,
       {0x1B, 0x40, 0x02, 0xB5, 0x00},
       {0, 0, 0, 0xB5}},
      {"without bit 6 B5h is itself", 0x80, {0xB5, 0x01}, {0xB5, 0x01}},
      {"without bit 7 1Bh is itself", 0x40, {0x1B, 0x40, 0x02}, {0x1B, 0x40, 0x02}},
      {"bits 0-5 mean nothing here", 0x3F, {0x1B, 0xB5}, {0x1B, 0xB5}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bytes out;
    ASSERT_TRUE(Decode(r.flags, r.in, out));
    EXPECT_EQ(Hex(out), Hex(r.out));
  }
}

TEST(DecodePayload, RefusesWhatCannotBeHonouredAndLeavesTheBufferAlone) {
  struct Row {
    const char* what;
    uint8_t flags;
    Bytes in;
    size_t capacity;
  };
  // The capacity rows miss by a single byte: 'a' and ten zeros need 11 bytes where 10 are allowed.
  // In the last row the count promises two groups, 14 bytes, but eight follow.
  const Row rows[] = {
      {"zero run of 256", 0x80, {0x1B, 0x40, 0xFF}, 4096},
      {"blank run of 256", 0x80, {0x1B, 0x60, 0xFF}, 4096},
      {"value run of 256", 0x80, {0x1B, 0x78, 0xFF, 0x41}, 4096},
      {"run one past the end", 0x80, {'a', 0x1B, 0x40, 0x09}, 10},
      {"plain bytes one past the end", 0x00, {1, 2, 3}, 2},
      {"short code 1Fh one past the end", 0x80, {0x1B, 0x1F}, 31},
      {"seven-bit group one past the end", 0x40, {0xB5, 0x01, 1, 2, 3, 4, 5, 6, 7}, 7},
      {"1Bh at the end", 0x80, {'a', 0x1B}, 4096},
      {"count missing", 0x80, {0x1B, 0x78}, 4096},
      {"value missing", 0x80, {0x1B, 0x78, 0x05}, 4096},
      {"value of a short code missing", 0x80, {0x1B, 0x3C}, 4096},
      {"B5h at the end", 0x40, {'a', 0xB5}, 4096},
      {"group cut short", 0x40, {0xB5, 0x02, 1, 2, 3, 4, 5, 6, 7, 8}, 4096},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Eight bytes beyond the stated capacity show up a write past the end. The whole buffer is
    // compared, so even a valid 'a' ahead of the bad code must not have been stored.
    Bytes out(r.capacity + 8, 0xEE);
    // A nonzero start shows that a refusal sets the count to zero.
    size_t decoded = 77;
    EXPECT_FALSE(
        filemgr::DecodePayload(r.flags, r.in.data(), r.in.size(), out.data(), r.capacity, decoded));
    EXPECT_EQ(decoded, 0u);
    EXPECT_EQ(Hex(out), Hex(Bytes(r.capacity + 8, 0xEE))) << "nothing written";
  }
  Bytes out;
  // 'a' and nine zeros make exactly ten bytes.
  EXPECT_TRUE(Decode(0x80, {'a', 0x1B, 0x40, 0x08}, out, 10)) << "exactly full is fine";
  EXPECT_EQ(out.size(), 10u);
}

TEST(HostRunLengthEncode, UsesTheShortCodesForShortRuns) {
  struct Row {
    const char* what;
    Bytes in;
    Bytes coded;
  };
  // Each pair of rows sits on either side of a limit: 32 zeros, 16 blanks or 8 of another value
  // still fit a short code, and one more needs the form with a count byte. A long run stops at 255
  // bytes (FEh), so 257 zeros leave two plain ones.
  const Row rows[] = {
      {"3 zeros", Repeat(0, 3), {0x1B, 0x02}},
      {"32 zeros", Repeat(0, 32), {0x1B, 0x1F}},
      {"33 zeros", Repeat(0, 33), {0x1B, 0x40, 0x20}},
      {"16 blanks", Repeat(0x20, 16), {0x1B, 0x2F}},
      {"17 blanks", Repeat(0x20, 17), {0x1B, 0x60, 0x10}},
      {"8 of a value", Repeat(0x1B, 8), {0x1B, 0x3F, 0x1B}},
      {"9 of a value", Repeat(0x41, 9), {0x1B, 0x78, 0x08, 0x41}},
      {"257 zeros", Repeat(0, 257), {0x1B, 0x40, 0xFE, 0, 0}},
      {"singles", {0x1B, 0x1B, 'x'}, {0x1B, 0x30, 0x1B, 0x30, 'x'}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bytes out(r.in.size() * 2 + 2);
    // The return value is the coded length. Input without a run is still written out, with each
    // 1Bh escaped, where the other encoder reports it as not coded.
    out.resize(filemgr::HostRunLengthEncode(r.in.data(), r.in.size(), out.data(), out.size()));
    EXPECT_EQ(Hex(out), Hex(r.coded));
    Bytes back;
    ASSERT_TRUE(Decode(0x80, out, back));
    EXPECT_EQ(back, r.in);
  }
}

TEST(SevenBitPack, PacksSevenBitStretchesAndGivesThemBack) {
  struct Row {
    const char* what;
    Bytes in;
    Bytes packed;
  };
  // A group needs eight bytes in a row below 80h. The seven letters between 80h and 90h are one
  // short, so they stay plain. A lone group is packed even though it takes nine bytes for eight.
  const Row rows[] = {
      {"A to G and 40h",
       {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x40},
       {0xB5, 0x01, 0xC1, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}},
      {"short text stays", {'a', 'b', 'c'}, {'a', 'b', 'c'}},
      {"B5h escaped", {0xB5}, {0xB5, 0x00}},
      {"high bytes break the groups",
       {0x80, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x90},
       {0x80, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x90}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bytes out(r.in.size() * 2 + 4);
    out.resize(filemgr::SevenBitPack(r.in.data(), r.in.size(), out.data(), out.size()));
    EXPECT_EQ(Hex(out), Hex(r.packed));
  }
  // 300 groups of text need two introducers (at most 255 groups behind each), and mixed data
  // comes back exactly.
  Bytes text;
  // The remainder by 128 keeps each byte below 80h, so the 2400 bytes form 300 unbroken groups.
  for (int i = 0; i < 2400; ++i) text.push_back(uint8_t(i % 128));
  // The high bytes end the packed stretch, and the 13 letters after them hold one group and five
  // bytes over.
  Bytes mixed = Cat({text, {0xB5, 0xFF, 0x00, 0xB5}, Repeat('z', 13)});
  Bytes packed(mixed.size() * 2);
  packed.resize(filemgr::SevenBitPack(mixed.data(), mixed.size(), packed.data(), packed.size()));
  EXPECT_EQ(packed[0], 0xB5);
  EXPECT_EQ(packed[1], 0xFF);
  // The first introducer and its count take two bytes and its 255 groups 1785, so the second
  // introducer stands at 1787 with the remaining 45 groups in its count.
  EXPECT_EQ(packed[2 + 255 * 7], 0xB5);
  EXPECT_EQ(packed[3 + 255 * 7], 300 - 255);
  EXPECT_LT(packed.size(), mixed.size());
  Bytes back;
  ASSERT_TRUE(Decode(0x40, packed, back));
  EXPECT_EQ(back, mixed);
  uint8_t small[5];
  // Sixteen bytes pack into two groups, 2 + 14 = 16 bytes, against five available. For input that
  // is not empty, a result of 0 therefore means it did not fit.
  EXPECT_EQ(filemgr::SevenBitPack(text.data(), 16, small, sizeof small), 0u) << "does not fit";
}

}  // namespace
