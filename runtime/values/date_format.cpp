// date_format.cpp - the cached date and datetime formatters of SET DATE combinations.
#include "values/date_format.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cfloat>
#include <cstring>

namespace qzbase {

namespace {

// Each pattern style falls into one of three field orders, and the order decides both the pattern
// that date_part builds and the digit form. Any other style, including SHORT and LONG, is
// NOT_A_PATTERN and gets a locale-style formatter.
enum FieldOrder { DAY_FIRST, YEAR_FIRST, MONTH_FIRST, NOT_A_PATTERN };

FieldOrder field_order(DateTimeFormat style) {
  switch (style) {
    case DATE_BRITISH:
    case DATE_DMY:
    case DATE_FRENCH:
    case DATE_GERMAN:
    case DATE_ITALIAN:
      return DAY_FIRST;
    case DATE_ANSI:
    case DATE_JAPAN:
    case DATE_TAIWAN:
    case DATE_YMD:
      return YEAR_FIRST;
    case DATE_AMERICAN:
    case DATE_MDY:
    case DATE_USA:
      return MONTH_FIRST;
    default:
      return NOT_A_PATTERN;
  }
}

// The text is always followed by a NUL, so a null text and an empty one give the same key bytes.
// The NUL also ends each text, so the next field cannot be mistaken for part of it.
void append_text(std::string* key, const char* text) {
  if (text) key->append(text);
  key->push_back('\0');
}

// Appends the four raw bytes of v in host byte order. The width is fixed, so no terminator is
// needed.
void append_u32(std::string* key, uint32_t v) { key->append(reinterpret_cast<const char*>(&v), sizeof v); }

std::u16string utf8_to_utf16(const std::string& s) {
  // Each UTF-8 byte yields at most one UTF-16 unit, so s.size() + 1 units always suffice. Invalid
  // bytes become U+FFFD instead of failing.
  std::u16string out(s.size() + 1, u'\0');
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw RuntimeError(kErrNotAvailable, String("date format"));
  out.resize(static_cast<size_t>(len));
  return out;
}

String utf16_to_utf8(const std::u16string& s) {
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Each UTF-16 unit yields at most three UTF-8 bytes (a surrogate pair, two units, yields four),
  // so this buffer never overflows. Unpaired surrogates become U+FFFD.
  String out(s.size() * 3 + 1, Charset::utf8);
  u_strToUTF8WithSub(out.write(), static_cast<int32_t>(s.size() * 3 + 1), &len,
                     reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), 0xFFFD, nullptr,
                     &status);
  if (U_FAILURE(status)) throw RuntimeError(kErrNotAvailable, String("date format"));
  out.resize(static_cast<size_t>(len));
  return out;
}

// Replaces every non-overlapping occurrence, scanning left to right. Text inserted by `to` is
// never searched again.
void replace_all(std::u16string* s, const std::u16string& from, const std::u16string& to) {
  if (from.empty()) return;
  std::u16string result;
  size_t pos = 0;
  for (;;) {
    size_t hit = s->find(from, pos);
    if (hit == std::u16string::npos) break;
    result.append(*s, pos, hit - pos);
    result.append(to);
    pos = hit + from.size();
  }
  // pos stays 0 only when nothing was found, because a hit always moves pos past it (from is not
  // empty). s is then left as it was.
  if (pos == 0) return;
  result.append(*s, pos, std::u16string::npos);
  *s = std::move(result);
}

void trim(std::u16string* s) {
  // Strips horizontal blanks (u_isblank) from both ends.
  size_t b = 0, e = s->size();
  while (b < e && u_isblank((*s)[b])) ++b;
  while (e > b && u_isblank((*s)[e - 1])) --e;
  *s = s->substr(b, e - b);
}

std::u16string pattern_of(UDateFormat* format) {
  UChar buf[128];
  UErrorCode status = U_ZERO_ERROR;
  // The first call tries a 128-unit buffer. On overflow, len is the size needed, and the second
  // call gets len + 1 units.
  int32_t len = udat_toPattern(format, false, buf, 128, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    std::u16string big(static_cast<size_t>(len) + 1, u'\0');
    status = U_ZERO_ERROR;
    len = udat_toPattern(format, false, reinterpret_cast<UChar*>(big.data()), len + 1, &status);
    if (U_FAILURE(status)) throw RuntimeError(kErrNotAvailable, String("date format"));
    big.resize(static_cast<size_t>(len));
    return big;
  }
  if (U_FAILURE(status)) throw RuntimeError(kErrNotAvailable, String("date format"));
  return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(len));
}

// Gives the formatter's own calendar a proleptic Gregorian change (ignored for calendars that
// are not plain Gregorian, such as the Republic of China calendar).
void make_formatter_proleptic(UDateFormat* format) {
  UErrorCode status = U_ZERO_ERROR;
  // The formatter's calendar is cloned, changed and set back. If the clone fails, the formatter
  // keeps its calendar unchanged and no error is raised.
  UCalendar* cal = ucal_clone(udat_getCalendar(format), &status);
  if (U_FAILURE(status)) return;
  make_proleptic(cal);
  udat_setCalendar(format, cal);
  ucal_close(cal);
}

// Opens the formatter of a pattern style, or the locale style of SHORT and LONG.
UDateFormat* open_formatter(DateTimeFormat style, const std::string& pattern, UDateFormatStyle time_style,
                            UDateFormatStyle date_style, const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  UDateFormat* format;
  // SHORT and LONG use the locale's own styles for the default locale (locale null) or the one
  // given. Pattern styles ignore both styles and use the pattern, with the Republic of China
  // calendar for DATE_TAIWAN and Gregorian otherwise.
  if (field_order(style) == NOT_A_PATTERN) {
    format = udat_open(time_style, date_style, locale, nullptr, -1, nullptr, -1, &status);
  } else {
    std::u16string p = utf8_to_utf16(pattern);
    const char* cal_locale = style == DATE_TAIWAN ? "@calendar=roc" : "@calendar=gregorian";
    format = udat_open(UDAT_PATTERN, UDAT_PATTERN, cal_locale, nullptr, -1, reinterpret_cast<const UChar*>(p.data()),
                       static_cast<int32_t>(p.size()), &status);
  }
  // A failed open raises kErrNotAvailable, so every returned formatter is open and proleptic.
  if (U_FAILURE(status) || format == nullptr) {
    if (format) udat_close(format);
    throw RuntimeError(kErrNotAvailable, String("date format"));
  }
  make_formatter_proleptic(format);
  return format;
}

date_format_st lookup_or_insert(date_format_cache& cache, const std::string& key,
                                std::unique_ptr<date_format_entry_st> (*make)(const void*), const void* ctx) {
  {
    // Hits take only the shared lock, so concurrent lookups of cached entries do not block each
    // other.
    std::shared_lock<std::shared_mutex> read(cache.lock);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end()) {
      date_format_entry_st* e = it->second.get();
      return date_format_st{e, e->format, e->empty};
    }
  }
  // Building outside the lock keeps slow formatter construction from blocking readers. Two threads
  // may both build the same key.
  std::unique_ptr<date_format_entry_st> fresh = make(ctx);  // built outside the lock
  std::unique_lock<std::shared_mutex> write(cache.lock);
  // emplace keeps an existing entry. A losing builder's entry is destroyed here, which closes its
  // formatter. Entries live behind unique_ptr, so the returned pointer stays valid across
  // rehashing.
  auto inserted = cache.entries.emplace(key, std::move(fresh));  // a racing builder's entry wins
  date_format_entry_st* e = inserted.first->second.get();
  return date_format_st{e, e->format, e->empty};
}

struct date_args_st {
  DateTimeFormat style;
  bool century;
  const char* mark;
  int hours;
  bool seconds;
  const char* date_time_separator;
  const char* time_separator;
};

// For example, DAY_FIRST with mark "/" and century gives "dd/MM/yyyy". YEAR_FIRST with "-" and no
// century gives "yy-MM-dd". A null mark joins the fields with nothing between them.
std::string date_part(const date_args_st& a) {
  std::string mark = a.mark ? a.mark : "";
  std::string year = a.century ? "yyyy" : "yy";
  switch (field_order(a.style)) {
    case DAY_FIRST:
      return "dd" + mark + "MM" + mark + year;
    case YEAR_FIRST:
      return year + mark + "MM" + mark + "dd";
    case MONTH_FIRST:
      return "MM" + mark + "dd" + mark + year;
    default:
      return std::string();
  }
}

// A mark the pattern takes as it is: ASCII without letters (pattern fields) or quotes.
bool literal_mark(const char* mark) {
  // A letter would be read as a pattern field and a quote as a literal delimiter, so such marks,
  // like non-ASCII ones, get no digit form.
  for (const char* p = mark; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80 || c == '\'' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

std::unique_ptr<date_format_entry_st> make_date_entry(const void* ctx) {
  const date_args_st& a = *static_cast<const date_args_st*>(ctx);
  auto entry = std::make_unique<date_format_entry_st>();
  // LONG takes the full date style and SHORT the medium one. Pattern styles pass through too, but
  // open_formatter ignores the style for them.
  UDateFormatStyle date_style = a.style == DATE_LONG ? UDAT_FULL : UDAT_MEDIUM;
  entry->format = open_formatter(a.style, date_part(a), UDAT_NONE, date_style, nullptr);
  entry->empty = utf16_to_utf8(empty_date_picture(pattern_of(entry->format)));
  const char* mark = a.mark ? a.mark : "";
  const size_t mark_size = std::strlen(mark);
  // The Taiwan style counts years in its own calendar: always through the formatter.
  if (a.style != DATE_TAIWAN && field_order(a.style) != NOT_A_PATTERN && mark_size < sizeof entry->digits_mark &&
      literal_mark(mark)) {
    entry->digits_order = field_order(a.style);
    entry->digits_century = a.century;
    entry->digits_mark_size = static_cast<uint8_t>(mark_size);
    std::memcpy(entry->digits_mark, mark, mark_size);
  }
  return entry;
}

std::unique_ptr<date_format_entry_st> make_datetime_entry(const void* ctx) {
  const date_args_st& a = *static_cast<const date_args_st*>(ctx);
  auto entry = std::make_unique<date_format_entry_st>();
  std::string pattern;
  if (field_order(a.style) != NOT_A_PATTERN) {
    const char* tsep = a.time_separator ? a.time_separator : "";
    std::string seconds = a.seconds ? std::string(tsep) + "ss" : std::string();
    // For example, AMERICAN with "/", no century, 12 hours, seconds, separators " " and ":" gives
    // "MM/dd/yy hh:mm:ss aa". With 24 hours the last part is "HH:mm:ss" and there is no " aa".
    pattern = date_part(a) + (a.date_time_separator ? a.date_time_separator : "") + (a.hours == 12 ? "hh" : "HH") +
              tsep + "mm" + seconds + (a.hours == 12 ? " aa" : "");
  }
  // LONG datetimes are fixed to the en_US full style, whereas LONG dates use the default locale.
  if (a.style == DATE_LONG) {
    entry->format = open_formatter(a.style, pattern, UDAT_FULL, UDAT_FULL, "en_US");
  } else {
    entry->format = open_formatter(a.style, pattern, UDAT_MEDIUM, UDAT_MEDIUM, nullptr);
  }
  entry->empty = utf16_to_utf8(empty_datetime_picture(pattern_of(entry->format)));
  return entry;
}

void check_style(DateTimeFormat style) {
  // The error carries no text, unlike the formatter failures.
  if (field_order(style) == NOT_A_PATTERN && style != DATE_SHORT && style != DATE_LONG)
    throw RuntimeError(kErrNotAvailable);
}

}  // namespace

date_format_entry_st::~date_format_entry_st() {
  QZ_TRACE;
  if (format) udat_close(format);
}

void make_proleptic(UCalendar* cal) {
  QZ_TRACE;
  UErrorCode status = U_ZERO_ERROR;
  // Passing -DBL_MAX makes every date Gregorian. The status is not checked.
  ucal_setGregorianChange(cal, -DBL_MAX, &status);  // U_DATE_MIN
}

std::u16string empty_date_picture(const std::u16string& pattern) {
  QZ_TRACE;
  std::u16string s = pattern;
  // Time-zone letters are removed and the ends trimmed before the field letters are masked.
  replace_all(&s, u"z", u"");
  trim(&s);
  // Longer runs go first: replacing "yy" before "yyyy" would turn "yyyy" into "____" via two "__".
  // A lone "y", for example, becomes four underscores, and "dd/MM/yyyy" becomes "__/__/____".
  replace_all(&s, u"yyyy", u"____");
  replace_all(&s, u"yy", u"__");
  replace_all(&s, u"y", u"____");
  replace_all(&s, u"MMMM", u"________");
  replace_all(&s, u"MM", u"__");
  replace_all(&s, u"dd", u"__");
  replace_all(&s, u"d", u"__");
  replace_all(&s, u"EEEE", u"________");
  // The narrow no-break space that some locale patterns contain becomes a plain space.
  replace_all(&s, u"\u202F", u" ");
  trim(&s);
  return s;
}

std::u16string empty_datetime_picture(const std::u16string& pattern) {
  QZ_TRACE;
  std::u16string s = pattern;
  replace_all(&s, u"z", u"");
  trim(&s);
  replace_all(&s, u"yyyy", u"____");
  replace_all(&s, u"yy", u"__");
  replace_all(&s, u"y", u"____");
  replace_all(&s, u"EEEE", u"________");
  replace_all(&s, u"MMMM", u"________");
  // Each listed field becomes "__", with "dd" handled before "d". For example, "MM/dd/yy hh:mm:ss
  // aa" becomes "__/__/__ __:__:__ AM" once "aa" is replaced below.
  for (const char16_t* two : {u"MM", u"dd", u"d", u"hh", u"HH", u"mm", u"ss"}) replace_all(&s, two, u"__");
  replace_all(&s, u"aa", u"AM");
  // Pattern quotes are removed so quoted literals show as plain text.
  replace_all(&s, u"'", u"");
  replace_all(&s, u"\u202F", u" ");
  trim(&s);
  return s;
}

UErrorCode format_date_calendar(const date_format_st& format, const UCalendar* cal, std::u16string* out) {
  QZ_TRACE;
  // The lock is held across both formatting calls, so the preflight size still holds for the
  // second call.
  std::lock_guard<std::mutex> guard(format.entry->lock);
  if (out->size() < 64) out->resize(64);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = udat_formatCalendar(format.format, const_cast<UCalendar*>(cal), reinterpret_cast<UChar*>(out->data()),
                                    static_cast<int32_t>(out->size()), nullptr, &status);
  // A second call with len + 1 units replaces the first attempt in the 64-unit buffer. On failure
  // out keeps whatever size it had.
  if (status == U_BUFFER_OVERFLOW_ERROR) {  // preflight: len is the size needed
    out->resize(static_cast<size_t>(len) + 1);
    status = U_ZERO_ERROR;
    len = udat_formatCalendar(format.format, const_cast<UCalendar*>(cal), reinterpret_cast<UChar*>(out->data()),
                              static_cast<int32_t>(out->size()), nullptr, &status);
  }
  if (U_FAILURE(status)) return status;
  out->resize(static_cast<size_t>(len));
  return status;
}

size_t format_date_digits(const date_format_st& format, int year, int month, int day, char* out) {
  QZ_TRACE;
  const date_format_entry_st& e = *format.entry;
  // Years are limited to 1..9999 so that century and year each fit in two digits. Longest output:
  // 4 + 2 + 2 digits plus two 7-byte marks, which is 24 bytes.
  if (e.digits_order < 0 || year < 1 || year > 9999) return 0;
  size_t n = 0;
  auto two = [&](int v) {
    out[n++] = static_cast<char>('0' + v / 10);
    out[n++] = static_cast<char>('0' + v % 10);
  };
  auto mark = [&] {
    std::memcpy(out + n, e.digits_mark, e.digits_mark_size);
    n += e.digits_mark_size;
  };
  auto year_digits = [&] {
    if (e.digits_century) two(year / 100);
    two(year % 100);
  };
  // For example, DAY_FIRST with century and mark "." writes 5 March 2024 as "05.03.2024" and
  // returns 10. Without century it writes "05.03.24". MONTH_FIRST falls to default.
  switch (e.digits_order) {
    case DAY_FIRST:
      two(day);
      mark();
      two(month);
      mark();
      year_digits();
      break;
    case YEAR_FIRST:
      year_digits();
      mark();
      two(month);
      mark();
      two(day);
      break;
    default:
      two(month);
      mark();
      two(day);
      mark();
      year_digits();
      break;
  }
  return n;
}

String date_format_pattern(const date_format_st& format) {
  QZ_TRACE;
  // pattern_of uses the shared formatter, so it takes the same entry lock as formatting.
  std::lock_guard<std::mutex> guard(format.entry->lock);
  return utf16_to_utf8(pattern_of(format.format));
}

date_format_st cached_date_format(date_format_cache& cache, DateTimeFormat style, bool century, const char* mark) {
  QZ_TRACE;
  check_style(style);
  std::string key;
  // The key holds the style as four bytes, then a century byte, then the mark ending in NUL. Null
  // and empty marks share an entry, which is consistent because date_args treats null as "".
  append_u32(&key, style);
  key.push_back(century ? 1 : 0);
  append_text(&key, mark);
  // args lives on this frame. This is sound because make runs, if at all, inside lookup_or_insert
  // before it returns.
  date_args_st args{style, century, mark, 0, false, nullptr, nullptr};
  return lookup_or_insert(cache, key, make_date_entry, &args);
}

date_format_st cached_datetime_format(date_format_cache& cache, DateTimeFormat style, bool century, const char* mark,
                                      int hours, bool seconds, const char* date_time_separator,
                                      const char* time_separator) {
  QZ_TRACE;
  check_style(style);
  std::string key;
  append_u32(&key, style);
  key.push_back(century ? 1 : 0);
  key.push_back(seconds ? 1 : 0);
  // hours is stored as four bytes, and each text keeps its NUL. So "a" + "bc" and "ab" + "c" give
  // different keys.
  append_u32(&key, static_cast<uint32_t>(hours));
  append_text(&key, mark);
  append_text(&key, date_time_separator);
  append_text(&key, time_separator);
  date_args_st args{style, century, mark, hours, seconds, date_time_separator, time_separator};
  return lookup_or_insert(cache, key, make_datetime_entry, &args);
}

date_format_st DateFormats::dateFormat(DateTimeFormat style, bool century, const char* mark) {
  QZ_TRACE;
  // Dates and datetimes use separate caches, so their keys never collide.
  return cached_date_format(dates, style, century, mark);
}

date_format_st DateFormats::dateTimeFormat(DateTimeFormat style, bool century, const char* mark, int hours,
                                           bool seconds, const char* date_time_separator, const char* time_separator) {
  QZ_TRACE;
  return cached_datetime_format(date_times, style, century, mark, hours, seconds, date_time_separator, time_separator);
}

}  // namespace qzbase
