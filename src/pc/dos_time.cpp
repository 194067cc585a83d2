// Dates and times as DOS gives them: the clock of functions 2Ah/2Ch and the packed time and
// date words of a file, both in local time. Reads the Linux clock; keeps no state.
#include <sys/time.h>

#include "pc/dos_host.h"

namespace pc {

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = kFirstYear + 127;

tm LocalTime(time_t when) {
  tm local{};
  if (localtime_r(&when, &local) == nullptr) local = tm{};
  return local;
}

}  // namespace

void PackDosTime(time_t when, uint16_t& time, uint16_t& date) {
  const tm t = LocalTime(when);
  const int year = t.tm_year + 1900;
  if (year < kFirstYear) {
    time = 0;
    date = uint16_t((1 << 5) | 1);
    return;
  }
  if (year > kLastYear) {
    time = uint16_t((23 << 11) | (59 << 5) | 29);
    date = uint16_t((127 << 9) | (12 << 5) | 31);
    return;
  }
  time = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  date = uint16_t(((year - kFirstYear) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

time_t UnpackDosTime(uint16_t time, uint16_t date) {
  tm t{};
  t.tm_year = kFirstYear + (date >> 9) - 1900;
  t.tm_mon = ((date >> 5) & 0x0F) - 1;  // out-of-range fields roll over, as mktime does
  t.tm_mday = date & 0x1F;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 0x3F;
  t.tm_sec = (time & 0x1F) * 2;
  t.tm_isdst = -1;
  return mktime(&t);
}

void DosGetDate(Machine& m, uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& weekday) {
  DeliverInterrupts(m);
  const tm t = LocalTime(::time(nullptr));
  year = uint16_t(t.tm_year + 1900);
  month = uint8_t(t.tm_mon + 1);
  day = uint8_t(t.tm_mday);
  weekday = uint8_t(t.tm_wday);  // 0 = Sunday
}

void DosGetTime(Machine& m, uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  DeliverInterrupts(m);
  timeval now{};
  gettimeofday(&now, nullptr);
  const tm t = LocalTime(now.tv_sec);
  hour = uint8_t(t.tm_hour);
  minute = uint8_t(t.tm_min);
  second = uint8_t(t.tm_sec);
  hundredths = uint8_t(now.tv_usec / 10000);
}

}  // namespace pc
