// Date and time display formats: patterns, empty pictures, the cache key (whole
// mark, both separators), the cache under several threads, and the Runtime's defaults.
#include <qzbase.h>

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "values/date_format.h"
#include "host/runtime.h"
#include "values/julian.h"
#include "values/value_text.h"

using namespace qzbase;

namespace {

// Copies the String's stored bytes as they are, with no charset conversion, so results can be
// compared with plain narrow literals.
std::string text(const String& s) { return std::string(s.read(), s.size()); }

// Sets ICU's default locale for the life of one test and puts the earlier one back on destruction,
// so a locale chosen here does not carry over into later tests.
struct DefaultLocale {
  std::string saved;
  // The old name is copied into a std::string before uloc_setDefault runs, because uloc_getDefault
  // returns a pointer into ICU's own state.
  explicit DefaultLocale(const char* locale) : saved(uloc_getDefault()) {
    UErrorCode st = U_ZERO_ERROR;
    uloc_setDefault(locale, &st);
  }
  ~DefaultLocale() {
    UErrorCode st = U_ZERO_ERROR;
    uloc_setDefault(saved.c_str(), &st);
  }
};

// Turns a calendar date into the serial day number the formatters take; out is value-initialized
// so nothing in it is left unset.
date_st day(int y, unsigned m, unsigned d) {
  date_st out{};
  serial_julian_date(y, m, d, &out);
  return out;
}

// Each style is checked for its pattern and its empty picture, where digit fields turn into
// underscores (dd.MM.yyyy gives __.__.____). en_US is fixed because DATE_SHORT and DATE_LONG take
// their patterns from the locale.
TEST(DateFormatTest, PatternsAndPictures) {
  DefaultLocale locale("en_US");
  RuntimeState rt(nullptr);
  struct {
    DateTimeFormat style;
    bool century;
    const char* mark;
    const char* pattern;
    const char* picture;
  } cases[] = {
      {DATE_GERMAN, true, ".", "dd.MM.yyyy", "__.__.____"},
      {DATE_AMERICAN, false, "/", "MM/dd/yy", "__/__/__"},
      {DATE_ANSI, true, ".", "yyyy.MM.dd", "____.__.__"},
      {DATE_BRITISH, true, "/", "dd/MM/yyyy", "__/__/____"},
      {DATE_ITALIAN, false, "-", "dd-MM-yy", "__-__-__"},
      {DATE_JAPAN, true, "/", "yyyy/MM/dd", "____/__/__"},
      {DATE_USA, true, "-", "MM-dd-yyyy", "__-__-____"},
      {DATE_MDY, false, "", "MMddyy", "______"},
      {DATE_TAIWAN, true, "/", "yyyy/MM/dd", "____/__/__"},
      {DATE_SHORT, false, "/", "MMM d, y", "__M __, ____"},
      {DATE_LONG, false, "/", "EEEE, MMMM d, y", "________, ________ __, ____"},
  };
  for (const auto& c : cases) {
    // The century flag picks yyyy over yy and the mark is placed between the fields; DATE_MDY with
    // an empty mark gives MMddyy.
    date_format_st f = rt.vm().date_formats.dateFormat(c.style, c.century, c.mark);
    EXPECT_EQ(text(date_format_pattern(f)), c.pattern) << c.style;
    EXPECT_EQ(text(f.empty), c.picture) << c.style;
  }
  // The arguments after the mark are the hour count, whether seconds show, the date-to-time
  // separator and the time separator. Twelve hours adds hh and aa, which the picture shows as AM;
  // 24 hours without seconds gives HH:mm.
  date_format_st f = rt.vm().date_formats.dateTimeFormat(DATE_BRITISH, true, "/", 12, true, " ", ":");
  EXPECT_EQ(text(date_format_pattern(f)), "dd/MM/yyyy hh:mm:ss aa");
  EXPECT_EQ(text(f.empty), "__/__/____ __:__:__ AM");
  f = rt.vm().date_formats.dateTimeFormat(DATE_ANSI, false, ".", 24, false, ", ", ":");
  EXPECT_EQ(text(date_format_pattern(f)), "yy.MM.dd, HH:mm");
  EXPECT_EQ(text(f.empty), "__.__.__, __:__");
}

TEST(DateFormatTest, TaiwanUsesTheRocCalendar) {
  RuntimeState rt(nullptr);
  // The year is counted from 1912, so 2020 is year 109, written with four digits as 0109; with
  // century off, 1912 is year 1 and prints as 01.
  EXPECT_EQ(text(format_date_regional(day(2020, 1, 15), rt.vm().date_formats.dateFormat(DATE_TAIWAN, true, "/"))),
            "0109/01/15");
  EXPECT_EQ(text(format_date_regional(day(1912, 1, 1), rt.vm().date_formats.dateFormat(DATE_TAIWAN, false, "."))),
            "01.01.01");
}

// The text the formatter itself gives for a date (the reference of the digit form).
std::string formatter_text(const date_format_st& f, date_st d) {
  int y, m, dd;
  unserial_julian_date(d, &y, &m, &dd);
  UErrorCode status = U_ZERO_ERROR;
  // The reference builds a Gregorian ICU calendar itself and formats through format_date_calendar,
  // so it does not use the digit form that format_date_regional may take.
  UCalendar* cal = ucal_open(nullptr, -1, nullptr, UCAL_GREGORIAN, &status);
  make_proleptic(cal);
  // Clearing first means no field keeps the current time before the date is set.
  ucal_clear(cal);
  // ICU months start at zero, hence m - 1.
  ucal_setDate(cal, y, m - 1, dd, &status);
  std::u16string u;
  status = format_date_calendar(f, cal, &u);
  ucal_close(cal);
  if (U_FAILURE(status)) return "<failed>";
  // The UTF-16 result is read as UTF-16LE bytes (two per unit) and converted to UTF-8, to match
  // what text() gives for format_date_regional.
  String s(reinterpret_cast<const char*>(u.data()), u.size() * 2, Charset::utf16le);
  s.convert(Charset::utf8, CON_NONE, 0);
  return text(s);
}

// Every style, century and mark gives the formatter's own text, whether the digits are written
// directly (plain marks, years 1 .. 9999) or the formatter is used (letters or quotes in the mark,
// the Taiwan calendar, the named styles, years outside that range).
TEST(DateFormatTest, DigitFormMatchesTheFormatter) {
  DefaultLocale locale("en_US");
  RuntimeState rt(nullptr);
  // Plain marks of one or more characters can use the digit form; the letter, the quote, the
  // non-ASCII character and "~1" send the format to the formatter.
  const char* marks[] = {"/", ".", "-", "", " ", ".-", "--//", "x", "'", "\xC3\xA9", "~1"};
  std::vector<date_st> dates;
  for (int y : {1, 9, 10, 99, 100, 999, 1000, 1582, 1899, 1900, 1999, 2000, 2024, 9998, 9999})
    for (unsigned m : {1u, 2u, 10u, 12u}) dates.push_back(day(y, m, m == 2 ? 28 : 31 - m % 2));
  dates.push_back(day(1582, 10, 4));
  dates.push_back(day(1582, 10, 15));
  dates.push_back(day(2000, 2, 29));
  // Years at or below zero and days past kMaxDateDay test the formatter path for years outside 1
  // .. 9999.
  dates.push_back(day(-4712, 1, 1));
  dates.push_back(day(-1, 6, 15));
  dates.push_back(date_st{1});
  dates.push_back(date_st{static_cast<uint32_t>(kMaxDateDay + 1)});  // 10000-01-01
  dates.push_back(date_st{static_cast<uint32_t>(kMaxDateDay + 400000)});
  // A step of 31991 days samples the whole valid range without testing every day.
  for (int64_t d = 1; d < kMaxDateDay; d += 31991) dates.push_back(date_st{static_cast<uint32_t>(d)});
  int direct = 0;
  for (uint32_t style = DATE_AMERICAN; style <= DATE_YMD; ++style) {
    for (bool century : {false, true}) {
      for (const char* mark : marks) {
        date_format_st f = rt.vm().date_formats.dateFormat(static_cast<DateTimeFormat>(style), century, mark);
        // Day 0 is the empty date and always prints the format's empty picture.
        EXPECT_EQ(text(format_date_regional(date_st{0}, f)), text(f.empty));
        for (date_st d : dates) {
          ASSERT_EQ(text(format_date_regional(d, f)), formatter_text(f, d))
              << "style " << style << " century " << century << " mark [" << mark << "] day " << d.day;
          char out[32];
          int y, m, dd;
          unserial_julian_date(d, &y, &m, &dd);
          // format_date_digits returns the length written, or 0 when the combination needs the
          // formatter; counting the non-zero results shows the digit form was used.
          if (format_date_digits(f, y, m, dd, out) != 0) ++direct;
        }
      }
    }
  }
  // At least one combination must have gone the direct way, or the agreement above tested only one
  // path.
  EXPECT_GT(direct, 0);
  // Which combinations take the digit form.
  char out[32];
  auto digits = [&](DateTimeFormat style, bool century, const char* mark, int y) {
    // Every probe formats the 5th of March, so the month field reads 03 and the day field 05.
    size_t n = format_date_digits(rt.vm().date_formats.dateFormat(style, century, mark), y, 3, 5, out);
    return std::string(out, n);
  };
  EXPECT_EQ(digits(DATE_GERMAN, true, ".", 2024), "05.03.2024");
  EXPECT_EQ(digits(DATE_AMERICAN, false, "/", 2024), "03/05/24");
  // Without century only the last two digits show: year 7 becomes 07.
  EXPECT_EQ(digits(DATE_ANSI, false, "", 7), "070305");
  EXPECT_EQ(digits(DATE_JAPAN, true, "--//", 999), "0999--//03--//05");
  // Each empty result below is a case the digit form refuses: a year outside 1 .. 9999, a letter,
  // quote or non-ASCII mark, the Taiwan calendar and the named styles.
  EXPECT_EQ(digits(DATE_GERMAN, true, ".", 10000), "");
  EXPECT_EQ(digits(DATE_GERMAN, true, ".", 0), "");
  EXPECT_EQ(digits(DATE_GERMAN, true, "x", 2024), "");
  EXPECT_EQ(digits(DATE_GERMAN, true, "'", 2024), "");
  EXPECT_EQ(digits(DATE_GERMAN, true, "\xC3\xA9", 2024), "");
  EXPECT_EQ(digits(DATE_TAIWAN, true, "/", 2024), "");
  EXPECT_EQ(digits(DATE_SHORT, true, "/", 2024), "");
  EXPECT_EQ(digits(DATE_LONG, true, "/", 2024), "");
}

TEST(DateFormatTest, CacheKeys) {
  RuntimeState rt(nullptr);
  date_format_st a = rt.vm().date_formats.dateFormat(DATE_GERMAN, true, ".");
  date_format_st b = rt.vm().date_formats.dateFormat(DATE_GERMAN, true, ".");
  // Equal formatter pointers show that the second call reused the cached entry.
  EXPECT_EQ(a.format, b.format);  // the same combination: the same formatter
  EXPECT_NE(rt.vm().date_formats.dateFormat(DATE_GERMAN, false, ".").format, a.format);
  // The whole mark is the key (a fixed 8-byte key would read past a short mark).
  char mark1[] = {'.', 0, 'x', 'y', 'z', 'w', 'v', 'u'};
  char mark2[] = {'.', 0, 'q', 'q', 'q', 'q', 'q', 'q'};
  EXPECT_EQ(rt.vm().date_formats.dateFormat(DATE_GERMAN, true, mark1).format,
            rt.vm().date_formats.dateFormat(DATE_GERMAN, true, mark2).format);
  EXPECT_NE(rt.vm().date_formats.dateFormat(DATE_GERMAN, true, "..").format, a.format);
  // Both separators are part of the datetime key (else the first formatter would serve them all).
  date_format_st t1 = rt.vm().date_formats.dateTimeFormat(DATE_BRITISH, true, "/", 12, true, " ", ":");
  date_format_st t2 = rt.vm().date_formats.dateTimeFormat(DATE_BRITISH, true, "/", 12, true, " ", ":");
  date_format_st t3 = rt.vm().date_formats.dateTimeFormat(DATE_BRITISH, true, "/", 12, true, ", ", ":");
  date_format_st t4 = rt.vm().date_formats.dateTimeFormat(DATE_BRITISH, true, "/", 12, true, " ", ".");
  EXPECT_EQ(t1.format, t2.format);
  EXPECT_NE(t1.format, t3.format);
  EXPECT_NE(t1.format, t4.format);
  EXPECT_EQ(text(date_format_pattern(t3)), "dd/MM/yyyy, hh:mm:ss aa");
  EXPECT_EQ(text(date_format_pattern(t4)), "dd/MM/yyyy hh.mm.ss aa");
  // t1, t3 and t4 are the only distinct datetime combinations; t2 reused t1's entry, and the date
  // formats above sit in a separate table.
  EXPECT_EQ(rt.vm().date_formats.date_times.entries.size(), 3u);
}

TEST(DateFormatTest, OutOfRangeStyle) {
  RuntimeState rt(nullptr);
  try {
    // Throwing here shows the style is checked before any formatter is built; the code must be
    // 1001 with no detail text.
    rt.vm().date_formats.dateFormat(static_cast<DateTimeFormat>(14), true, ".");
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, 1001);
    EXPECT_EQ(e.detail.size(), 0u);
  }
  EXPECT_THROW(rt.vm().date_formats.dateTimeFormat(static_cast<DateTimeFormat>(99), true, ".", 12, true, " ", ":"),
               RuntimeError);
}

TEST(DateFormatTest, EmptyPictureReplacements) {
  // Surrounding blanks and the zone field are dropped, yyyy and dd become underscores, and a
  // single M stays as it is.
  EXPECT_EQ(empty_date_picture(u" d.M.yyyy z "), u"__.M.____");
  EXPECT_EQ(empty_date_picture(u"y-MM-dd"), u"____-__-__");
  // Quoted text stays without its quotes, the narrow no-break space before aa becomes a plain
  // space, and aa becomes AM; in the second case the single h and a stay.
  EXPECT_EQ(empty_datetime_picture(u"dd/MM/yy 'um' HH:mm:ss\u202Faa"), u"__/__/__ um __:__:__ AM");
  EXPECT_EQ(empty_datetime_picture(u"EEEE, MMMM d, y 'at' h:mm:ss a zzzz"),
            u"________, ________ __, ____ at h:__:__ a");
}

// Several threads build and use formatters of one Runtime at once: the cache is locked and each
// formatter is used under its entry's lock.
TEST(DateFormatTest, SharedCacheUnderThreads) {
  DefaultLocale locale("en_US");
  RuntimeState rt(nullptr);
  // Atomic because all eight threads may count a wrong text at the same moment.
  std::atomic<int> wrong{0};
  auto work = [&](int k) {
    const char* marks[] = {"/", ".", "-", "~"};
    for (int i = 0; i < 400; ++i) {
      const char* mark = marks[(i + k) % 4];
      date_format_st f = rt.vm().date_formats.dateFormat(DATE_ANSI, true, mark);
      std::string expected = std::string("2021") + mark + "03" + mark + "04";
      if (text(format_date_regional(day(2021, 3, 4), f)) != expected) ++wrong;
      date_format_st t = rt.vm().date_formats.dateTimeFormat(DATE_ANSI, true, mark, 24, (i & 1) != 0, " ", ":");
      // 3723000 ms is 3723 s, that is 1 h 2 min 3 s, hence 01:02 and, with seconds on, :03.
      datetime_st dt{day(2021, 3, 4).day, 3723000};
      std::string te = expected + " 01:02" + ((i & 1) ? ":03" : "");
      if (text(format_datetime_regional(dt, t)) != te) ++wrong;
    }
  };
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) threads.emplace_back(work, k);
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Four marks give four date entries; four marks times seconds on or off give eight datetime
  // entries, so threads racing to build one combination must still leave a single entry.
  EXPECT_EQ(rt.vm().date_formats.dates.entries.size(), 4u);
  EXPECT_EQ(rt.vm().date_formats.date_times.entries.size(), 8u);
}

TEST(RuntimeTest, Defaults) {
  RuntimeState rt(nullptr);
  EXPECT_EQ(rt.platform().screen, nullptr);
  EXPECT_EQ(rt.vm().codepage, nullptr);
  EXPECT_FALSE(rt.vm().asserts);
  EXPECT_STREQ(rt.vm().system_formats.point_text, ".");
  EXPECT_EQ(rt.vm().system_formats.point, U'.');
  EXPECT_TRUE(rt.vm().system_formats.point_ascii);
  EXPECT_EQ(rt.vm().system_formats.separator, U',');
  EXPECT_EQ(rt.vm().system_formats.decimals, 2u);
  EXPECT_EQ(rt.vm().system_formats.date_format, DATE_AMERICAN);
  EXPECT_STREQ(rt.vm().system_formats.mark, "/");
  EXPECT_FALSE(rt.vm().system_formats.century);
  EXPECT_EQ(rt.vm().system_formats.hours, 12u);
  EXPECT_TRUE(rt.vm().system_formats.seconds);
  EXPECT_EQ(rt.vm().system_formats.fdow, 1u);
  EXPECT_EQ(rt.vm().fdow, 1u);
  ASSERT_NE(rt.priv, nullptr);
  EXPECT_EQ(rt.priv->argc, 0);
  EXPECT_EQ(rt.priv->argv, nullptr);
  EXPECT_EQ(rt.priv->main_stack, nullptr);
  EXPECT_EQ(rt.priv->vm.next_stack_id.load(), 1u);
  // While the runtime lives, its handle finds its own VM state.
  EXPECT_EQ(find_runtime_vm(&rt), &rt.priv->vm);  // the VM state is attached while it lives
  EXPECT_EQ(rt.priv->next_thread_id, 2u);
  EXPECT_EQ(rt.priv->vm.builtin_library, nullptr);
}

TEST(RuntimeTest, DestructorClosesFormattersAndFreesArguments) {
  // The storage outlives the runtime, so its address stays valid to look up and cannot be reused
  // by another allocation before the registry is checked.
  void* storage = ::operator new (sizeof(RuntimeState), std::align_val_t{alignof(RuntimeState)});
  // Placement new allows the destructor to be run by hand while the memory stays reserved.
  RuntimeState* rt = new (storage) RuntimeState(nullptr);
  rt->vm().date_formats.dateFormat(DATE_GERMAN, true, ".");
  rt->vm().date_formats.dateTimeFormat(DATE_LONG, true, ".", 24, true, " ", ":");
  rt->priv->argc = 2;
  // The arguments are allocated with new[], as the destructor is expected to free both the strings
  // and the array.
  rt->priv->argv = new char* [2] {
    new char[2]{'a', 0}, new char[2] { 'b', 0 }
  };
  const Runtime* handle = rt;
  rt->~RuntimeState();  // the sanitizer build reports anything left behind
  // Once destroyed, the handle no longer finds a VM.
  EXPECT_EQ(find_runtime_vm(handle), nullptr);
  ::operator delete (storage, std::align_val_t{alignof(RuntimeState)});
}

}  // namespace
