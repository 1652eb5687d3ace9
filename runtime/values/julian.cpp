// julian.cpp - Julian dates.
//
// Where plain 32-bit arithmetic goes wrong:
// - serial_julian_date refuses (kErrInvalidDate, 2034) every date whose day number falls outside
//   1 .. 0xFFFFFFFF. The classic test (year >= -4712, or month 12, or day >= 25) lets through any
//   earlier year in December or from the 25th on, and the negative day number would be stored as
//   a huge unsigned one. The test is kept; the range check follows it.
// - unserial_julian_date takes the day number as unsigned and works in 64 bits;
//   signed 32-bit steps overflow from day 536,000,000 on (4 x J + 128179) and read day numbers
//   above 2^31 as negative.
#include "values/julian.h"

namespace qzbase {

int serial_julian_date(int year, unsigned month, unsigned day, date_st* out) {
  QZ_TRACE;
  if (year == 0 && month == 0) {
    if (day != 0) return kErrInvalidDate;
    out->day = 0;
    return 0;
  }
  if (year == 0 || month == 0 || day == 0) return kErrInvalidDate;
  if (!(year >= -4712 || month == 12 || day >= 25)) return kErrInvalidDate;
  const int64_t jd = julian_day_number(year, month, day);
  if (jd < 1 || jd > kMaxJulianDay) return kErrInvalidDate;
  out->day = static_cast<uint32_t>(jd);
  return 0;
}

int serial_julian_date(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                       datetime_st* out) {
  QZ_TRACE;
  date_st d{0};
  if (serial_julian_date(year, month, day, &d) != 0) return kErrInvalidDate;
  out->day = d.day;
  if (hour >= 24 || minute >= 60 || second > 59) return kErrInvalidDate;
  out->ms = static_cast<int32_t>((hour * 3600u + minute * 60u + second) * 1000u);
  return 0;
}

int unserial_julian_date(date_st date, int* year, int* month, int* day) {
  QZ_TRACE;
  const int64_t j = date.day;
  if (j == 0) {
    *year = *month = *day = 0;
    return 0;
  }
  int64_t y, m, d;
  julian_day_calendar<int64_t>(j, &y, &m, &d);
  *day = static_cast<int>(d);
  *month = static_cast<int>(m);
  *year = static_cast<int>(y);
  return 0;
}

int unserial_julian_date(datetime_st datetime, int* year, int* month, int* day, int* hour, int* minute, int* second,
                         int* ms) {
  QZ_TRACE;
  unserial_julian_date(date_st{datetime.day}, year, month, day);
  const int32_t s = datetime.ms / 1000;
  *ms = datetime.ms - 1000 * s;
  *hour = s / 3600;
  *minute = (s - 3600 * *hour) / 60;
  *second = s - 3600 * *hour - 60 * *minute;
  return 0;
}

}  // namespace qzbase
