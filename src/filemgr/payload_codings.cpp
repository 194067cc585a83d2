// The payload codings as pure functions: no machine, no state beyond the call. The decoder
// runs the seven-bit unpacking and the run-length decoding as two small state machines, one
// feeding the other byte by byte, so no intermediate copy of a payload is made.
#include "filemgr/payload_codings.h"

namespace filemgr {

namespace {

constexpr uint8_t kRunEscape = 0x1B;
constexpr uint8_t kLiteralEscape = 0x30;  // 1Bh 30h: one 1Bh
constexpr uint8_t kZeroRun = 0x40;        // 1Bh 40h n: n + 1 zeros
constexpr uint8_t kBlankRun = 0x60;       // 1Bh 60h n: n + 1 blanks
constexpr uint8_t kValueRun = 0x78;       // 1Bh 78h n v: n + 1 bytes v
constexpr size_t kLongestRunCode = 240;   // n = EFh
constexpr uint8_t kPackEscape = 0xB5;
constexpr size_t kGroupBytes = 7;  // seven bytes on the line, eight decoded
constexpr size_t kMostGroups = 255;

// Output that is either counted only (a dry run) or written, never past `capacity`.
struct Sink {
  uint8_t* out = nullptr;
  size_t capacity = 0;
  size_t count = 0;
  bool Put(uint8_t byte, size_t repeat = 1) {
    if (repeat > capacity - count) return false;
    if (out != nullptr) {
      for (size_t i = 0; i < repeat; ++i) out[count + i] = byte;
    }
    count += repeat;
    return true;
  }
};

// The run-length decoder, fed one byte at a time. A code cut off by the end of the payload,
// or a count of FFh (256 bytes, beyond the 8-bit count of the codes), refuses the payload.
class RunLengthDecoder {
 public:
  explicit RunLengthDecoder(Sink& sink) : sink_(sink) {}

  bool Feed(uint8_t b) {
    switch (state_) {
      case State::kPlain:
        if (b == kRunEscape) {
          state_ = State::kCode;
          return true;
        }
        return sink_.Put(b);
      case State::kCode:
        return TakeCode(b);
      case State::kCount:
        if (b == 0xFF) return false;
        state_ = State::kPlain;
        if (code_ == kValueRun) {
          count_ = size_t(b) + 1;
          state_ = State::kValue;
          return true;
        }
        return sink_.Put(code_ == kZeroRun ? 0x00 : 0x20, size_t(b) + 1);
      case State::kValue:
        state_ = State::kPlain;
        return sink_.Put(b, count_);
    }
    return false;
  }

  bool Finished() const { return state_ == State::kPlain; }

 private:
  enum class State : uint8_t { kPlain, kCode, kCount, kValue };

  bool TakeCode(uint8_t c) {
    state_ = State::kPlain;
    if (c == kLiteralEscape) return sink_.Put(kRunEscape);
    if (c == kZeroRun || c == kBlankRun || c == kValueRun) {
      code_ = c;
      state_ = State::kCount;
      return true;
    }
    if (c >= 0x02 && c <= 0x1F) return sink_.Put(0x00, size_t(c) + 1);
    if (c >= 0x22 && c <= 0x2F) return sink_.Put(0x20, size_t(c) - 0x1F);
    if (c >= 0x3A && c <= 0x3F) {
      count_ = size_t(c) - 0x37;
      state_ = State::kValue;
      return true;
    }
    return sink_.Put(c);
  }

  Sink& sink_;
  State state_ = State::kPlain;
  uint8_t code_ = 0;
  size_t count_ = 0;
};

// Where the bytes of the seven-bit stage go: straight to the output, or through the
// run-length decoder.
struct Stage {
  Sink& sink;
  RunLengthDecoder* run_length;
  bool Feed(uint8_t b) { return run_length ? run_length->Feed(b) : sink.Put(b); }
};

// The seven-bit unpacking: B5h 00h is one B5h; B5h N introduces N groups of seven bytes, each
// giving its bytes with bit 7 cleared and an eighth byte made of their top bits.
bool Unpack(const uint8_t* in, size_t count, Stage& next) {
  size_t i = 0;
  while (i < count) {
    const uint8_t b = in[i++];
    if (b != kPackEscape) {
      if (!next.Feed(b)) return false;
      continue;
    }
    if (i == count) return false;
    const size_t groups = in[i++];
    if (groups == 0) {
      if (!next.Feed(kPackEscape)) return false;
      continue;
    }
    if (groups * kGroupBytes > count - i) return false;
    for (size_t g = 0; g < groups; ++g) {
      uint8_t top_bits = 0;
      for (size_t k = 0; k < kGroupBytes; ++k) {
        const uint8_t v = in[i++];
        top_bits = uint8_t((top_bits << 1) | (v >> 7));
        if (!next.Feed(uint8_t(v & 0x7F))) return false;
      }
      if (!next.Feed(top_bits)) return false;
    }
  }
  return true;
}

bool Decode(uint8_t flags, const uint8_t* in, size_t count, Sink& sink) {
  RunLengthDecoder run_length(sink);
  Stage stage{sink, (flags & 0x80) ? &run_length : nullptr};
  if (flags & 0x40) {
    if (!Unpack(in, count, stage)) return false;
  } else {
    for (size_t i = 0; i < count; ++i) {
      if (!stage.Feed(in[i])) return false;
    }
  }
  return run_length.Finished();
}

bool HasRunOfThree(const uint8_t* in, size_t count) {
  for (size_t i = 2; i < count; ++i) {
    if (in[i] == in[i - 1] && in[i] == in[i - 2]) return true;
  }
  return false;
}

}  // namespace

bool RunLengthEncode(const uint8_t* in, size_t count, uint8_t* out, size_t capacity,
                     size_t& coded) {
  coded = 0;
  if (count <= 2 || !HasRunOfThree(in, count)) return false;
  size_t n = 0;
  auto put = [&](uint8_t b) {
    if (n == capacity) return false;
    out[n++] = b;
    return true;
  };
  size_t i = 0;
  while (i < count) {
    const uint8_t v = in[i];
    size_t run = 1;
    while (i + run < count && in[i + run] == v) ++run;
    i += run;
    while (run >= 3) {
      const size_t piece = run > kLongestRunCode ? kLongestRunCode : run;
      run -= piece;
      const uint8_t counted = uint8_t(piece - 1);
      bool ok = put(kRunEscape);
      if (v == 0x00) {
        ok = ok && put(kZeroRun) && put(counted);
      } else if (v == 0x20) {
        ok = ok && put(kBlankRun) && put(counted);
      } else {
        ok = ok && put(kValueRun) && put(counted) && put(v);
      }
      if (!ok) return false;
    }
    for (; run > 0; --run) {
      const bool ok = v == kRunEscape ? put(kRunEscape) && put(kLiteralEscape) : put(v);
      if (!ok) return false;
    }
  }
  coded = n;
  return true;
}

bool DecodePayload(uint8_t flags, const uint8_t* in, size_t count, uint8_t* out, size_t capacity,
                   size_t& decoded) {
  decoded = 0;
  // A dry run first, so that a refused payload leaves `out` as it was.
  Sink counting{nullptr, capacity, 0};
  if (!Decode(flags, in, count, counting)) return false;
  Sink writing{out, capacity, 0};
  if (!Decode(flags, in, count, writing)) return false;
  decoded = writing.count;
  return true;
}

size_t SevenBitPack(const uint8_t* in, size_t count, uint8_t* out, size_t capacity) {
  size_t n = 0;
  size_t i = 0;
  while (i < count) {
    // Whole groups of eight seven-bit bytes from here, at most 255 behind one B5h N.
    size_t groups = 0;
    while (groups < kMostGroups && i + (groups + 1) * 8 <= count) {
      bool seven_bit = true;
      for (size_t k = 0; k < 8; ++k) seven_bit = seven_bit && in[i + groups * 8 + k] < 0x80;
      if (!seven_bit) break;
      ++groups;
    }
    if (groups > 0) {
      if (2 + groups * kGroupBytes > capacity - n) return 0;
      out[n++] = kPackEscape;
      out[n++] = uint8_t(groups);
      for (size_t g = 0; g < groups; ++g, i += 8) {
        const uint8_t top_bits = in[i + 7];
        for (size_t k = 0; k < kGroupBytes; ++k) {
          out[n++] = uint8_t(in[i + k] | (((top_bits >> (6 - k)) & 1) << 7));
        }
      }
      continue;
    }
    const size_t needed = in[i] == kPackEscape ? 2 : 1;
    if (needed > capacity - n) return 0;
    out[n++] = in[i];
    if (in[i] == kPackEscape) out[n++] = 0x00;
    ++i;
  }
  return n;
}

size_t HostRunLengthEncode(const uint8_t* in, size_t count, uint8_t* out, size_t capacity) {
  constexpr size_t kLongestHostRun = 255;  // n = FEh; FFh would not fit the count
  size_t n = 0;
  bool fits = true;
  auto put = [&](uint8_t b) {
    if (n == capacity) fits = false;
    if (fits) out[n++] = b;
  };
  size_t i = 0;
  while (i < count && fits) {
    const uint8_t v = in[i];
    size_t run = 1;
    while (i + run < count && in[i + run] == v) ++run;
    i += run;
    while (run >= 3 && fits) {
      const size_t piece = run > kLongestHostRun ? kLongestHostRun : run;
      run -= piece;
      put(kRunEscape);
      if (v == 0x00 && piece <= 32) {
        put(uint8_t(piece - 1));
      } else if (v == 0x20 && piece <= 16) {
        put(uint8_t(piece + 0x1F));
      } else if (v != 0x00 && v != 0x20 && piece <= 8) {
        put(uint8_t(piece + 0x37));
        put(v);
      } else {
        put(v == 0x00 ? kZeroRun : v == 0x20 ? kBlankRun : kValueRun);
        put(uint8_t(piece - 1));
        if (v != 0x00 && v != 0x20) put(v);
      }
    }
    for (; run > 0 && fits; --run) {
      put(v);
      if (v == kRunEscape) put(kLiteralEscape);
    }
  }
  return fits ? n : 0;
}

}  // namespace filemgr
