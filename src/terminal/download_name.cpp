// The sent file's description and the DOS name a received file gets. Pure: bytes in, a name
// out; the caller answers which names are taken.
#include "terminal/download_name.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace terminal {

namespace {

constexpr size_t kBaseBytes = 8, kExtBytes = 3;
constexpr int kMostTries = 9999;

bool IsSeparator(char c) {
  return c == '/' || c == '\\' || c == ':';
}

// A character DOS does not take in a name (besides control characters and the blank).
bool Forbidden(uint8_t c) {
  // strchr also matches the terminating zero, but TakePart drops everything up to the blank before
  // asking.
  return std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr || c >= 0x7F;
}

// The comparison is with capitals, so the base must already have been through TakePart. The
// extension plays no part, since DOS takes CON.TXT for the device as well. "COM10" is not a
// device: the zero must follow the single digit.
bool IsDevice(const char* base) {
  static constexpr const char* kDevices[] = {"CON", "NUL", "AUX", "PRN", "CLOCK$"};
  for (const char* d : kDevices) {
    if (std::strcmp(base, d) == 0) return true;
  }
  const bool numbered = (std::strncmp(base, "COM", 3) == 0 || std::strncmp(base, "LPT", 3) == 0);
  return numbered && base[3] >= '1' && base[3] <= '9' && base[4] == 0;
}

// Appends the DOS form of `from` (up to `to`) to `part`, at most `most` characters; sets
// `changed` when anything had to go or change.
void TakePart(const char* from, const char* to, char* part, size_t most, bool& changed) {
  size_t n = std::strlen(part);
  for (const char* c = from; c < to; ++c) {
    uint8_t b = uint8_t(*c);
    if (b <= 0x20 || b == '.') {
      changed = true;
      continue;
    }
    if (Forbidden(b)) {
      b = '_';
      changed = true;
    } else if (b >= 'a' && b <= 'z') {
      // Upper-casing alone does not count as a change, so "readme.txt" can still be accepted as
      // sent.
      b = uint8_t(b - 'a' + 'A');
    }
    // Reaching the limit only marks the change; the rest of the characters are passed over. `part`
    // needs room for `most` characters and a zero.
    if (n == most) {
      changed = true;
      continue;
    }
    part[n++] = char(b);
    part[n] = 0;
  }
}

}  // namespace

SentFileKind ParseSentFile(const uint8_t* data, size_t count, SentFile& file) {
  file = SentFile{};
  // The count is tested first so that an empty block is never read.
  if (count == 0 || data[0] == 0) return SentFileKind::kEndOfBatch;
  const void* zero = std::memchr(data, 0, count);
  if (zero == nullptr) return SentFileKind::kRefused;
  const size_t length = size_t(static_cast<const uint8_t*>(zero) - data);
  // The copy is cut at 255 characters, but `length` keeps the true length, so the size is still
  // looked for behind the real zero.
  const size_t kept = length < kSentNameBytes - 1 ? length : kSentNameBytes - 1;
  std::memcpy(file.name.data(), data, kept);
  file.name[kept] = 0;
  size_t i = length + 1;
  for (; i < count && data[i] >= '0' && data[i] <= '9'; ++i) {
    file.size_known = true;
    file.size_bytes = file.size_bytes * 10 + uint64_t(data[i] - '0');
    // Capping after each digit also keeps the 64-bit value from overflowing, however many digits
    // are sent.
    if (file.size_bytes > 0xFFFFFFFFu) file.size_bytes = 0xFFFFFFFFu;
  }
  // The time is read only when a blank follows directly. Its digits are octal, so "14" means 12
  // and an 8 or 9 ends the number.
  if (i < count && data[i] == ' ') {
    uint64_t mtime = 0;
    for (++i; i < count && data[i] >= '0' && data[i] <= '7'; ++i) {
      file.mtime_known = true;
      mtime = mtime * 8 + uint64_t(data[i] - '0');
      if (mtime > 0xFFFFFFFFu) mtime = 0xFFFFFFFFu;
    }
    file.mtime = uint32_t(mtime);
  }
  return SentFileKind::kFile;
}

DosNameKind MakeDosName(const char* sent, bool keep_taken, NameTaken taken, void* context,
                        std::array<char, 13>& out) {
  out.fill(0);
  const char* start = sent;
  // Each separator moves the start forward, so "C:\DIR\A.TXT" leaves "A.TXT" and "DIR/" leaves
  // nothing.
  for (const char* c = sent; *c != 0; ++c) {
    if (IsSeparator(*c)) start = c + 1;
  }
  const char* end = start + std::strlen(start);
  // Periods in front (".profile") are no extension, and periods behind mean nothing.
  while (*start == '.' || *start == ' ') ++start;
  while (end > start && (end[-1] == '.' || end[-1] == ' ')) --end;
  if (start == end) return DosNameKind::kRefused;
  // The last period divides the name; with none, `dot` stays at the end and there is no extension.
  // Earlier periods are dropped as a change: "a.tar.gz" becomes ATAR with GZ, and finally
  // ATAR~1.GZ.
  const char* dot = end;
  for (const char* c = start; c < end; ++c) {
    if (*c == '.') dot = c;
  }
  // Parts a little longer than DOS takes, so that a cut shows as a change.
  char base[kBaseBytes + 2] = {}, ext[kExtBytes + 2] = {};
  bool changed = false;
  TakePart(start, dot, base, kBaseBytes + 1, changed);
  if (dot != end) TakePart(dot + 1, end, ext, kExtBytes + 1, changed);
  if (std::strlen(base) > kBaseBytes) {
    changed = true;
    base[kBaseBytes] = 0;
  }
  if (std::strlen(ext) > kExtBytes) {
    changed = true;
    ext[kExtBytes] = 0;
  }
  // A base made up only of dropped characters, such as a control character before ".txt", ends up
  // empty here.
  if (base[0] == 0) return DosNameKind::kRefused;
  if (IsDevice(base)) {
    // The move takes the zero along. The longest device name has six characters, so the added '_'
    // still fits in eight.
    std::memmove(base + 1, base, std::strlen(base) + 1);
    base[0] = '_';
    base[kBaseBytes] = 0;
  }
  auto compose = [&out, &ext](const char* stem) {
    // The largest result is 8 + 1 + 3 characters and a zero, exactly the 13 bytes of `out`.
    std::snprintf(out.data(), out.size(), ext[0] != 0 ? "%s.%s" : "%s", stem, ext);
  };
  compose(base);
  // With `keep_taken` set, an unchanged name is accepted without asking whether it is taken. A
  // changed name always goes on to get a ~N, even when the plain form is free.
  if (!changed && (keep_taken || !taken(context, out.data()))) return DosNameKind::kAsSent;
  for (int n = 1; n <= kMostTries; ++n) {
    char tail[8];
    const int tail_bytes = std::snprintf(tail, sizeof tail, "~%d", n);
    char stem[kBaseBytes + 1] = {};
    // The tail takes its room from the base: LONGNAME gives LONGNA~1, then LONGN~10. Even ~9999
    // leaves three characters, so the subtraction cannot wrap.
    const size_t keep = std::min(std::strlen(base), kBaseBytes - size_t(tail_bytes));
    std::memcpy(stem, base, keep);
    std::memcpy(stem + keep, tail, size_t(tail_bytes) + 1);
    compose(stem);
    if (!taken(context, out.data())) return DosNameKind::kShortened;
  }
  // `out` still holds the last name tried, which is taken.
  out.fill(0);
  return DosNameKind::kRefused;
}

void UnixSecondsToDosTime(uint32_t seconds, uint16_t& time, uint16_t& date) {
  constexpr uint32_t kDosEpoch = 315532800;  // 1980-01-01 00:00:00
  if (seconds < kDosEpoch) {
    time = 0;
    // Year 0, month 1, day 1: DOS has no valid date with a month or day of zero.
    date = uint16_t((1 << 5) | 1);
    return;
  }
  const int64_t days = int64_t(seconds / 86400);
  const uint32_t of_day = seconds % 86400;
  // The civil date of a day count from 1970 (proleptic Gregorian, eras of 400 years).
  const int64_t z = days + 719468;
  // The shift of 719468 makes day 0 fall on 1 March of year 0. Years that begin in March have the
  // leap day last, so it does not disturb the month lengths.
  const int64_t era = z / 146097;
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Five months from March take 153 days, and `mp` counts months from March as 0. For 1 January
  // 1980 the day of year is 306, which gives mp 10, day 1 and month 1.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the year that began the March before, so they need one added:
  // 1979 becomes 1980.
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  if (year > 1980 + 127) {
    time = uint16_t((23 << 11) | (59 << 5) | 29);
    date = uint16_t((127 << 9) | (12 << 5) | 31);
    return;
  }
  // DOS keeps seconds in steps of two, so an odd second is lost. 13:45:30 packs as 13, 45 and 15,
  // which is 6DAFh.
  time = uint16_t((of_day / 3600) << 11 | ((of_day / 60) % 60) << 5 | (of_day % 60) / 2);
  // The year counts from 1980 above four bits of month and five of day: 29 February 2000 is 20, 2
  // and 29, or 285Dh.
  date = uint16_t((year - 1980) << 9 | month << 5 | day);
}

}  // namespace terminal
