// date_format.h - date and time display formats.
//
// cached_date_format and cached_datetime_format turn a SET DATE combination into a cached ICU
// formatter and its empty picture; each runtime keeps one DateFormats, a cache of each kind, in
// its VM state. Guarantees:
// - The cache key holds the whole mark (up to its NUL; a fixed 8-byte key would read past a
//   shorter mark) and, for datetimes, both separators (without them the first formatter of a
//   combination would serve every later separator).
// - The caches are shared by every thread of a runtime: lookups and inserts take the cache's
//   lock, and a formatter is used only under its entry's own mutex (ICU formatters are not safe
//   for concurrent formatting): format through format_date_calendar.
// - Every formatter's calendar has its Gregorian change moved to the earliest date, so dates
//   before 15 October 1582 are shown in the proleptic Gregorian calendar like the stored
//   Julian day numbers (the value-text calendars do the same).
// - A date style whose pattern is only two-digit fields, a two- or four-digit year and a mark that
//   the pattern takes literally (no ASCII letter, no quote, ASCII only) in the Gregorian calendar
//   is also kept as its field order and mark: format_date_digits writes those digits itself for
//   years 1 .. 9999, the same text the formatter gives without its calendar work and lock.
#pragma once

#include <qzbase.h>

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace qzbase {

// One cache entry: the formatter (closed with udat_close when its cache goes), the empty
// picture (UTF-8) and the mutex every use of the formatter holds.
struct date_format_entry_st {
  UDateFormat* format = nullptr;
  String empty;
  std::mutex lock;
  // The digit form of a date style (see format_date_digits); order -1: none.
  int digits_order = -1;
  bool digits_century = false;
  uint8_t digits_mark_size = 0;
  char digits_mark[8] = {};
  ~date_format_entry_st();
};

// What dateFormat and dateTimeFormat return: the cached entry, its formatter and a copy of its
// empty picture.
struct date_format_st {
  date_format_entry_st* entry;
  UDateFormat* format;
  String empty;
};

// A cache: key (style, flags, mark and separators, each whole) -> entry, under one lock.
struct date_format_cache {
  std::shared_mutex lock;
  std::unordered_map<std::string, std::unique_ptr<date_format_entry_st>> entries;
};

// The cached formatter of a SET DATE combination, made on first use. kErrNotAvailable (1001) for a
// style that is not a SET DATE style.
date_format_st cached_date_format(date_format_cache& cache, DateTimeFormat style, bool century, const char* mark);
date_format_st cached_datetime_format(date_format_cache& cache, DateTimeFormat style, bool century, const char* mark,
                                      int hours, bool seconds, const char* date_time_separator,
                                      const char* time_separator);

// The formatter caches of one runtime, shared by its language threads.
class DateFormats {
 public:
  DateFormats() = default;
  DateFormats(const DateFormats&) = delete;
  DateFormats& operator=(const DateFormats&) = delete;

  // The cached formatter and empty picture of a SET DATE combination. The formatter stays owned by
  // the cache; format only through format_date_calendar, which holds the entry's lock.
  date_format_st dateFormat(DateTimeFormat style, bool century, const char* mark);
  date_format_st dateTimeFormat(DateTimeFormat style, bool century, const char* mark, int hours, bool seconds,
                                const char* date_time_separator, const char* time_separator);

  date_format_cache dates;       // dateFormat's entries
  date_format_cache date_times;  // dateTimeFormat's entries
};

// Formats cal with the entry's formatter under the entry's lock into out (UTF-16), sized by
// ICU's preflight. Returns the ICU status (U_FAILURE: nothing usable was written).
UErrorCode format_date_calendar(const date_format_st& format, const UCalendar* cal, std::u16string* out);

// Writes the date year-month-day in the entry's digit form into out (at least 24 bytes) and returns
// the size written; 0 when the entry has no digit form or the year lies outside 1 .. 9999 (format
// through the formatter then).
size_t format_date_digits(const date_format_st& format, int year, int month, int day, char* out);

// The formatter's pattern (udat_toPattern), for tests and diagnostics.
String date_format_pattern(const date_format_st& format);

// The picture of an empty date (dates) or datetime (datetimes) made from a formatter pattern.
std::u16string empty_date_picture(const std::u16string& pattern);
std::u16string empty_datetime_picture(const std::u16string& pattern);

// Moves the Gregorian change of cal to the earliest date (a pure proleptic Gregorian calendar).
void make_proleptic(UCalendar* cal);

}  // namespace qzbase
