// julian.h - Julian day numbers of the proleptic Gregorian calendar.
//
// date_st and datetime_st store a Julian Day Number (1 .. 0xFFFFFFFF; 0 is the empty value).
// Every computation here is done in 64 bits: no day number the records can hold overflows it, and
// a calendar date whose day number falls outside 1 .. 0xFFFFFFFF is refused with kErrInvalidDate
// (2034) instead of being stored wrapped.
#pragma once

#include <qzbase.h>

namespace qzbase {

// The largest day number a date_st can hold.
inline constexpr int64_t kMaxJulianDay = 0xFFFFFFFFll;

// The day number of a calendar date in 64 bits (no range check); the month is taken as a plain
// signed number, so months above 12 run on into the following years.
inline constexpr int64_t julian_day_number(int64_t year, int64_t month, int64_t day) {
  const int64_t a = (14 - month) / 12;
  const int64_t y = year + 4800 - a;
  const int64_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// The last day dates of the language reach, 9999-12-31: arithmetic and literals beyond it are
// kErrInvalidDate (day numbers up to kMaxJulianDay can still be held, as read from stored values).
inline constexpr int64_t kMaxDateDay = julian_day_number(9999, 12, 31);

// 0 and the day in *out, or kErrInvalidDate (out untouched). Year 0, month 0, day 0 is the empty
// date.
int serial_julian_date(int year, unsigned month, unsigned day, date_st* out);
// 0, or kErrInvalidDate (only out->day may have been written). ms := (h x 3600 + m x 60 + s) x
// 1000.
int serial_julian_date(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                       datetime_st* out);
// The calendar date of day number j >= 1 in the integer type T: the published inverse of
// julian_day_number, whose every intermediate is non-negative for j >= 1 (truncating and flooring
// division agree). 64 bits hold every day number; 32 unsigned bits hold those of years 1 to 9999
// (no intermediate reaches 2^25 there).
template <class T>
inline constexpr void julian_day_calendar(T j, T* year, T* month, T* day) {
  const T b = (4 * j + 128179) / 146097;
  const T c = j - (146097 * b) / 4 + 32044;
  const T d = (4 * c + 3) / 1461;
  const T e = c - (1461 * d) / 4;
  const T m = (5 * e + 2) / 153;
  const T turn = (5 * e + 2) / 1530;
  *day = e - (153 * m + 2) / 5 + 1;
  *month = m + 3 - 12 * turn;
  *year = 100 * b + d + turn - 4800;
}

// Calendar fields of a day number (all 0 for the empty date). Returns 0.
int unserial_julian_date(date_st date, int* year, int* month, int* day);
int unserial_julian_date(datetime_st datetime, int* year, int* month, int* day, int* hour, int* minute, int* second,
                         int* ms);

}  // namespace qzbase
