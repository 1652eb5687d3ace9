// The field codecs on a record buffer: every type's bytes, the edge cases of conversions and
// ranges, nullable fields, read-only slots and memo fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <stdexcept>

#include "dbf_support.h"
#include "external/fcvt/fcvt.h"
#include "tables/fpt_file.h"
#include "values/julian.h"

namespace qzbase {
namespace {

using namespace testing_dbf;
using testing_files::TempDir;

// Fixture with one table of fifteen fields, one for most field types plus a nullable C field and
// an autoincrement integer. Tests address the fields only by their position in the defs list, so
// reordering that list changes every index used below.
class Codecs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<fielddef_st> defs = {
        field("C", FIELDINFO_CHAR, 10),    field("N62", FIELDINFO_NUMERIC, 6, 2), field("N52", FIELDINFO_NUMERIC, 5, 2),
        field("I", FIELDINFO_INTEGER),     field("Y", FIELDINFO_CURRENCY),        field("D", FIELDINFO_DATE),
        field("T", FIELDINFO_DATETIME),    field("L", FIELDINFO_LOGICAL),         field("B", FIELDINFO_DOUBLE, 0, 3),
        field("V", FIELDINFO_VARCHAR, 10), field("Q", FIELDINFO_VARBINARY, 5),    field("M", FIELDINFO_MEMO),
        field("W", FIELDINFO_BLOB),        field("NUL", FIELDINFO_CHAR, 4),       field("AI", FIELDINFO_INTEGER),
    };
    // Index 13 (NUL) is the only field given null support. set_null on other fields throws
    // dbf_error_field_no_null_support, as NullableFields and ReadOnlySlots expect.
    defs[13].null_mode = FIELDINFO_NULL;
    // Index 14 (AI) autoincrements, so its write slot starts read-only. set_integer and
    // set_numeric throw dbf_error_field_readonly until set_autoinc_fields_readwrite is called.
    defs[14].autoinc = 1;
    // dir is declared before dbf, and members are destroyed in reverse order, so the table is
    // closed before its directory goes away.
    dbf = create_table(dir.path / "c.dbf", defs);
    // The helpers below read and write this current_record buffer directly, so each test sees its
    // own writes without any record navigation.
    record = dbf->current_record.get();
  }
  DbfField* f(size_t i) { return dbf->fields[i]; }
  // These are the exact stored bytes, from the field's displacement for its width, so padding,
  // length bytes and zero bytes can be compared literally.
  std::string bytes(size_t i) { return std::string(record + f(i)->displacement, f(i)->width); }
  Variant get(size_t i) {
    Variant v;
    // The decoder is a per-field function that is also passed the field itself, as are the active
    // setters below.
    f(i)->get_variant(dbf.get(), f(i), record, &v);
    return v;
  }
  // Writes go through the field's active slot table, which is the one that read-only state and
  // type conflicts act on.
  void set_int(size_t i, int64_t v) { f(i)->active.set_integer(dbf.get(), f(i), record, integer_type_st{v}); }
  // When a test gives no decimal count, the value is passed with free_decimals.
  void set_num(size_t i, double v, uint64_t d = free_decimals) {
    f(i)->active.set_numeric(dbf.get(), f(i), record, numeric_type_st{v, d});
  }
  // money_type_st holds a raw value scaled by 10000: the tests treat 25000 as 2.5 and 5000 as .5.
  void set_money(size_t i, __int128 raw) {
    money_type_st m;
    m.value = raw;
    f(i)->active.set_money(dbf.get(), f(i), record, m);
  }
  void set_str(size_t i, const String& s) { f(i)->active.set_string(dbf.get(), f(i), record, s); }
  std::string chars(size_t i) {
    char buffer[64];
    const Charset* cs = nullptr;
    // get_chars reports the charset of the text it wrote. The check requires that to be the
    // table's charset for every field read this way.
    size_t n = f(i)->get_chars(dbf.get(), f(i), record, buffer, sizeof buffer, &cs);
    EXPECT_EQ(cs, dbf->charset());
    return std::string(buffer, n);
  }

  TempDir dir;
  std::unique_ptr<DbfFile> dbf;
  char* record = nullptr;
};

// Returns the what() text of a std::overflow_error, or "none" if fn returns normally. Any other
// exception propagates, so a different error fails the test instead of matching a string.
std::string overflow_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::overflow_error& e) {
    return e.what();
  }
  return "none";
}

TEST_F(Codecs, BlankRecord) {
  // blank_record is the template for a new record. Text-like fields hold spaces and binary ones
  // hold zero bytes.
  const char* blank = dbf->blank_record.get();
  EXPECT_EQ(blank[0], ' ');
  auto at = [&](size_t i) { return std::string(blank + f(i)->displacement, f(i)->width); };
  EXPECT_EQ(at(0), std::string(10, ' '));
  EXPECT_EQ(at(1), "      ");
  EXPECT_EQ(at(3), std::string(4, '\0'));
  EXPECT_EQ(at(5), std::string(8, ' '));
  EXPECT_EQ(at(7), " ");  // a blank logical keeps its space
  // V is ten bytes wide: nine spaces, then a zero in the last byte, which holds the length of a
  // short value (see VarcharAndVarbinary).
  EXPECT_EQ(at(9), std::string(9, ' ') + '\0');
  // An empty memo holds four zero bytes, and MemoFields reads it back as an empty string.
  EXPECT_EQ(at(11), std::string(4, '\0'));
  Variant v;
  f(13)->get_variant(dbf.get(), f(13), blank, &v);
  EXPECT_EQ(v.tag, VT_STRING);  // a blank nullable field is not null
  Variant l;
  f(7)->get_variant(dbf.get(), f(7), blank, &l);
  EXPECT_EQ(l.tag, VT_FALSE);
}

TEST_F(Codecs, NumericText) {
  // 123.456 into N(6,2) is rounded to the field's two decimals: "123.46" fills all six bytes.
  set_num(1, 123.456, 3);
  EXPECT_EQ(bytes(1), "123.46");
  // 12345.60 is 3 characters too long, within decimals + 1: cut to whole digits, then rounded.
  set_num(2, 12345.6, 1);
  EXPECT_EQ(bytes(2), "12346");
  // The integer 12345 fits N(5,2) only without decimals, so its digits alone fill the width.
  set_int(2, 12345);
  EXPECT_EQ(bytes(2), "12345");
  // 123456.7 needs six whole digits in a five-byte field. That is refused as RuntimeError code 39,
  // not as std::overflow_error.
  try {
    set_num(2, 123456.7, 1);
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, 39);
  }
  // -42 in N(6,2) is "-42.00", exactly six bytes with two decimals.
  set_int(1, -42);
  EXPECT_EQ(bytes(1), "-42.00");
  set_money(1, 25000);  // 2.5
  EXPECT_EQ(bytes(1), "  2.50");
  // Reading back yields VT_NUMERIC carrying the field's decimal count (2), whatever was written.
  Variant v = get(1);
  EXPECT_EQ(v.tag, VT_NUMERIC);
  EXPECT_DOUBLE_EQ(v.numeric.value, 2.5);
  EXPECT_EQ(v.numeric.decimals, 2u);
  // A numeric field of all spaces reads as 0 rather than failing.
  std::memset(record + f(1)->displacement, ' ', 6);
  EXPECT_DOUBLE_EQ(get(1).numeric.value, 0.0);
}

TEST_F(Codecs, IntegerRangesAndRounding) {
  set_int(3, 2147483647);
  EXPECT_EQ(get(3).integer.value, 2147483647);
  set_int(3, -2147483648LL);
  EXPECT_EQ(get(3).integer.value, -2147483648LL);
  EXPECT_EQ(overflow_text([&] { set_int(3, 2147483648LL); }), "positive overflow");
  EXPECT_EQ(overflow_text([&] { set_int(3, -2147483649LL); }), "negative overflow");
  // Raw 25000 is 2.5, which is stored as 3, and -2.5 as -3: halves round away from zero.
  set_money(3, 25000);
  EXPECT_EQ(get(3).integer.value, 3);
  set_money(3, -25000);
  EXPECT_EQ(get(3).integer.value, -3);
  // The raw value is 21474836479999 + 1 - 5000 = 21474836475000, i.e. 2147483647.5. Rounding away
  // from zero gives 2147483648, one past the maximum.
  EXPECT_EQ(overflow_text([&] { set_money(3, static_cast<__int128>(21474836479999LL) + 1 - 5000); }),
            "positive overflow");
  set_num(3, 2.5, 1);
  EXPECT_EQ(get(3).integer.value, 3);
  // Out-of-range numerics raise the overflow error like the integer path.
  EXPECT_EQ(overflow_text([&] { set_num(3, 3e9); }), "positive overflow");
  EXPECT_EQ(overflow_text([&] { set_num(3, -3e9); }), "negative overflow");
  EXPECT_EQ(overflow_text([&] { set_num(3, 1e300); }), "positive overflow");
  // NaN has no sign to go by and is reported as positive overflow.
  EXPECT_EQ(overflow_text([&] { set_num(3, std::nan("")); }), "positive overflow");
  EXPECT_EQ(get(3).integer.value, 3);  // a refused write leaves the field
}

TEST_F(Codecs, CurrencyAndItsText) {
  // Currency text has four decimals and no leading zero before the point, so zero is ".0000".
  set_money(4, 0);
  EXPECT_EQ(chars(4), ".0000");
  set_money(4, 5000);
  EXPECT_EQ(chars(4), ".5000");
  set_money(4, -25000);
  EXPECT_EQ(chars(4), "-2.5000");
  set_int(4, 12);
  EXPECT_EQ(chars(4), "12.0000");
  // 1.23456 is scaled to four decimals: raw 12345.6 rounds to 12346.
  set_num(4, 1.23456, 5);
  __int128 raw = get(4).money.value;
  EXPECT_TRUE(raw == 12346);
  // INT64_MAX / 1000 scaled by 10000 no longer fits the raw value, so the write throws. A raw
  // value one below INT64_MIN is refused the same way on the negative side.
  EXPECT_EQ(overflow_text([&] { set_int(4, INT64_MAX / 1000); }), "positive overflow");
  EXPECT_EQ(overflow_text([&] { set_money(4, static_cast<__int128>(INT64_MIN) - 1); }), "negative overflow");
  // Currency text needs more than four bytes, and get_chars throws dbf_error_buffer_overflow
  // instead of truncating.
  char small[4];
  const Charset* cs = nullptr;
  EXPECT_THROW(f(4)->get_chars(dbf.get(), f(4), record, small, sizeof small, &cs), dbf_error_buffer_overflow);
}

TEST_F(Codecs, DatesAndDatetimes) {
  date_st day;
  // serial_julian_date returns 0 on success and stores the day number in day.
  ASSERT_EQ(serial_julian_date(2024, 2, 29, &day), 0);
  f(5)->active.set_date(dbf.get(), f(5), record, day);
  EXPECT_EQ(bytes(5), "20240229");
  EXPECT_EQ(get(5).date.day, day.day);
  // Every digit place of year, month and day, at the ends of the four-digit years too.
  const struct {
    int y;
    unsigned m, d;
    const char* text;
  } dates[] = {{1, 1, 1, "00010101"},
               {99, 12, 31, "00991231"},
               {1000, 10, 10, "10001010"},
               {1987, 6, 5, "19870605"},
               {9999, 12, 31, "99991231"}};
  for (const auto& c : dates) {
    date_st d;
    ASSERT_EQ(serial_julian_date(c.y, c.m, c.d, &d), 0);
    f(5)->active.set_date(dbf.get(), f(5), record, d);
    EXPECT_EQ(bytes(5), c.text);
    EXPECT_EQ(get(5).date.day, d.day);
  }
  // Day 0 is the empty date: it is written as eight spaces and read back as 0.
  f(5)->active.set_date(dbf.get(), f(5), record, date_st{0});
  EXPECT_EQ(bytes(5), "        ");
  EXPECT_EQ(get(5).date.day, 0u);
  // Writing a datetime to a D field keeps only its day.
  f(5)->active.set_datetime(dbf.get(), f(5), record, datetime_st{day.day, 5000});
  EXPECT_EQ(get(5).date.day, day.day);
  // A year beyond four digits has no eight-digit form.
  EXPECT_EQ(overflow_text([&] { f(5)->active.set_date(dbf.get(), f(5), record, date_st{0xFFFFFF00u}); }),
            "positive overflow");

  // Each row gives the stored milliseconds, the day carry expected on reading, and the
  // milliseconds read back. Reading rounds to whole seconds with an exact half going down: 1500
  // reads 1000, but 1501 reads 2000, and 86399501 rolls into the next day at 0.
  struct {
    int32_t stored;
    uint32_t day;
    int32_t ms;
  } times[] = {{1500, 0, 1000}, {1501, 0, 2000}, {86399500, 0, 86399000}, {86399501, 1, 0}, {86399999, 1, 0}};
  for (auto& t : times) {
    f(6)->active.set_datetime(dbf.get(), f(6), record, datetime_st{day.day, t.stored});
    Variant v = get(6);
    EXPECT_EQ(v.datetime.day, day.day + t.day) << t.stored;
    EXPECT_EQ(v.datetime.ms, t.ms) << t.stored;
  }
  // A date written to a T field reads back with 0 milliseconds.
  f(6)->active.set_date(dbf.get(), f(6), record, day);
  EXPECT_EQ(get(6).datetime.ms, 0);
  // An integer has no datetime meaning and is refused as a type conflict.
  EXPECT_THROW(f(6)->active.set_integer(dbf.get(), f(6), record, integer_type_st{1}), dbf_error_field_type_conflict);
}

// True is 'T', false 'F'; 'T', 't', 'Y', 'y' read true and everything else false.
// Every day of the years around the ends of the eight-digit range, the Gregorian switch and
// today, and day numbers spread over the whole range: the bytes are the calendar date
// unserial_julian_date gives, and the days before year 1 and after 9999 are refused.
TEST_F(Codecs, DateBytesFollowTheCalendarEverywhere) {
  std::vector<uint32_t> days;
  // Six windows of 1500 consecutive day numbers each, starting at the listed values.
  for (uint32_t start : {1, 1720000, 2298800, 2459500, 5372800, 5373484 - 400}) {
    for (uint32_t d = start; d < start + 1500; ++d) days.push_back(d);
  }
  // d = 3d + 1 grows geometrically (1, 4, 13, 40, …), reaching across the whole 32-bit range in
  // about twenty steps. The uint64_t counter keeps the loop from wrapping.
  for (uint64_t d = 1; d <= 0xFFFFFFFFull; d = d * 3 + 1) days.push_back(static_cast<uint32_t>(d));
  // The geometric sequence skips the largest day number, so it is added by hand.
  days.push_back(0xFFFFFFFFu);
  char expected[16];
  for (uint32_t d : days) {
    int y, m, dd;
    unserial_julian_date(date_st{d}, &y, &m, &dd);
    std::string got = overflow_text([&] { f(5)->active.set_date(dbf.get(), f(5), record, date_st{d}); });
    // Years outside 1..9999 must be refused, with the sign chosen by which side of the range they
    // fall on.
    if (y < 1 || y > 9999) {
      EXPECT_EQ(got, y < 1 ? "negative overflow" : "positive overflow") << d;
      continue;
    }
    // ASSERT stops at the first mismatch, so a systematic error does not report thousands of
    // failures.
    ASSERT_EQ(got, "none") << d;
    // %04d pads small years with zeros, so year 1 is expected as "0001".
    std::snprintf(expected, sizeof expected, "%04d%02d%02d", y, m, dd);
    ASSERT_EQ(bytes(5), expected) << d;
  }
}

TEST_F(Codecs, Logical) {
  f(7)->active.set_logical(dbf.get(), f(7), record, true);
  EXPECT_EQ(bytes(7), "T");
  f(7)->active.set_logical(dbf.get(), f(7), record, false);
  EXPECT_EQ(bytes(7), "F");
  for (char c : std::string("TtYy")) {
    record[f(7)->displacement] = c;
    EXPECT_EQ(get(7).tag, VT_TRUE) << c;
  }
  // The explicit length 8 keeps the embedded zero byte in the list of characters that read false.
  for (char c : std::string("FfNn? \0x", 8)) {
    record[f(7)->displacement] = c;
    EXPECT_EQ(get(7).tag, VT_FALSE) << c;
  }
}

TEST_F(Codecs, DoubleKeepsItsDecimals) {
  // The B field was defined with 3 decimals, and reads report that count whatever value was
  // written.
  set_num(8, 1.5);
  Variant v = get(8);
  EXPECT_DOUBLE_EQ(v.numeric.value, 1.5);
  EXPECT_EQ(v.numeric.decimals, 3u);
  // Raw money -12345 reads back from the double field as -1.2345.
  set_money(8, -12345);
  EXPECT_DOUBLE_EQ(get(8).numeric.value, -1.2345);
  set_int(8, 7);
  // The integer 7 is stored as an eight-byte binary double, not as text.
  EXPECT_EQ(bytes(8), std::string("\0\0\0\0\0\0\x1c\x40", 8));
}

TEST_F(Codecs, CharacterTexts) {
  // Text longer than the field's ten bytes is cut to the width.
  set_str(0, String("abcdefghijkl"));
  EXPECT_EQ(bytes(0), "abcdefghij");
  // é becomes one byte in the table's code page. Reading converts it back to UTF-8 and keeps the
  // space padding.
  set_str(0, String("é"));
  EXPECT_EQ(bytes(0), "\xE9         ");  // converted into code page 1252
  EXPECT_EQ(get(0).string.u8str(), "é         ");
  // Characters with no mapping in the table's code page throw dbf_error_cptrans_char_lost instead
  // of being replaced.
  EXPECT_THROW(set_str(0, String("日本")), dbf_error_cptrans_char_lost);
  set_str(0, String("ab"));
  EXPECT_EQ(chars(0), "ab        ");
  EXPECT_THROW(set_num(0, 1.0), dbf_error_field_type_conflict);
}

TEST_F(Codecs, VarcharAndVarbinary) {
  DbfField* v = f(9);
  // The flag bit at varlen_byte under varlen_mask is set when the stored value is shorter than the
  // field.
  auto varlen = [&](DbfField* x) { return (record[x->varlen_byte] & x->varlen_mask) != 0; };
  set_str(9, String("abc"));
  // A short value is padded with spaces, and its length (3) goes in the field's last byte.
  EXPECT_EQ(bytes(9), std::string("abc      \x03"));
  EXPECT_TRUE(varlen(v));
  EXPECT_EQ(get(9).string.u8str(), "abc");
  // A value filling all ten bytes clears the flag, so the last byte is data, not a length.
  set_str(9, String("0123456789"));
  EXPECT_FALSE(varlen(v));
  EXPECT_EQ(get(9).string.u8str(), "0123456789");
  // An empty string still sets the flag, with a length of 0.
  set_str(9, String(""));
  EXPECT_TRUE(varlen(v));
  EXPECT_EQ(get(9).string.size(), 0u);

  // Varbinary pads with zero bytes and reads back with the binary charset.
  set_str(10, String("ab", 2, Charset::binary));
  EXPECT_EQ(bytes(10), std::string("ab\0\0\x02", 5));
  EXPECT_TRUE(varlen(f(10)));
  Variant q = get(10);
  EXPECT_EQ(q.string.get_charset(), Charset::binary);
  EXPECT_EQ(std::string(q.string.read(), q.string.size()), "ab");
  // Seven bytes into a five-byte field are cut to five, which clears the flag.
  set_str(10, String("abcdefg", 7, Charset::binary));
  EXPECT_EQ(bytes(10), "abcde");
  EXPECT_FALSE(varlen(f(10)));
}

TEST_F(Codecs, NullableFields) {
  DbfField* n = f(13);
  set_str(13, String("abcd"));
  EXPECT_EQ(get(13).tag, VT_STRING);
  // set_null marks the field null but leaves its bytes as they were.
  n->active.set_null(dbf.get(), n, record);
  EXPECT_EQ(get(13).tag, VT_NULL);
  EXPECT_EQ(bytes(13), "abcd");  // the bytes stay
  // Writing a value clears the null mark. The C field reads "x" padded to its width of 4.
  set_str(13, String("x"));
  EXPECT_EQ(get(13).string.u8str(), "x   ");
  n->active.set_null(dbf.get(), n, record);
  // set_blank also clears the null mark, so the field reads as a string again.
  n->set_blank(dbf.get(), n, record);
  EXPECT_EQ(get(13).tag, VT_STRING);
  EXPECT_THROW(f(0)->active.set_null(dbf.get(), f(0), record), dbf_error_field_no_null_support);
}

TEST_F(Codecs, ReadOnlySlots) {
  DbfField* ai = f(14);
  // Integer and numeric writes to the autoincrement field report read-only. A string write reports
  // a type conflict instead, and null is unsupported there.
  EXPECT_THROW(set_int(14, 5), dbf_error_field_readonly);
  EXPECT_THROW(set_num(14, 5), dbf_error_field_readonly);
  EXPECT_THROW(set_str(14, String("x")), dbf_error_field_type_conflict);
  EXPECT_THROW(ai->active.set_null(dbf.get(), ai, record), dbf_error_field_no_null_support);
  dbf->set_autoinc_fields_readwrite();
  set_int(14, 5);
  EXPECT_EQ(get(14).integer.value, 5);
  // A read-only C field refuses string writes with dbf_error_field_type_conflict, not
  // dbf_error_field_readonly.
  dbf->set_field_readonly(size_t{0});
  EXPECT_THROW(set_str(0, String("x")), dbf_error_field_type_conflict);
  dbf->set_fields_readwrite();
  set_str(0, String("x"));
  try {
    set_int(0, 1);
    ADD_FAILURE();
  } catch (const dbf_error_field_type_conflict& e) {
    // The conflict error carries the DbfField it was raised for.
    EXPECT_EQ(e.field, f(0));
  }
  // Valid field numbers run below fields.size(), so that index itself is refused.
  EXPECT_THROW(dbf->set_field_readonly(dbf->fields.size()), dbf_error_invalid_field_number);
}

TEST_F(Codecs, MemoFields) {
  EXPECT_EQ(get(11).string.size(), 0u);
  EXPECT_EQ(f(11)->get_memo_size(dbf.get(), f(11), record), 0u);
  std::string hundred(100, 'x');
  // The record holds block number 8, the first block that store returns in
  // FptFile.StoresAppendOnly. The memo file then ends at next_free times 64 bytes: 10 × 64 = 640.
  set_str(11, String(hundred.c_str()));
  EXPECT_EQ(bytes(11), std::string("\x08\0\0\0", 4));
  EXPECT_EQ(dbf->memo_file()->next_free, 10u);
  EXPECT_EQ(dbf->memo_file()->file()->get_size(), 640u);
  EXPECT_EQ(get(11).string.u8str(), hundred);
  EXPECT_EQ(f(11)->get_memo_size(dbf.get(), f(11), record), 100u);
  // Memo text reads back in the table's charset, while the W (blob) field keeps the binary
  // charset.
  set_str(11, String("é"));
  Variant m = get(11);
  EXPECT_EQ(m.string.get_charset(), dbf->charset());
  EXPECT_EQ(m.string.u8str(), "é");
  set_str(12, String("\x01\x02", 2, Charset::binary));
  Variant w = get(12);
  EXPECT_EQ(w.string.get_charset(), Charset::binary);
  EXPECT_EQ(w.string.size(), 2u);
  // get_memo_size is only valid for memo-type fields; on a C field it throws a type conflict.
  EXPECT_THROW(f(0)->get_memo_size(dbf.get(), f(0), record), dbf_error_field_type_conflict);
}

// Integers into N fields: the digits padded on the left while shorter than the field; a text of
// the field's width, one too long, decimals and values past 2^53 are written or refused as
// numbers are. A refused write leaves the field as it was.
TEST(CodecsIntegerText, DigitsPaddedOnTheLeftAndTheLimits) {
  TempDir dir;
  auto dbf =
      create_table(dir.path / "n.dbf", {field("N4", FIELDINFO_NUMERIC, 4, 0), field("N20", FIELDINFO_NUMERIC, 20, 0),
                                        field("N62", FIELDINFO_NUMERIC, 6, 2)});
  char* r = dbf->current_record.get();
  struct Case {
    size_t field;
    int64_t value;
    const char* text;  // null: refused with error 39
  };
  // 9007199254740993 is 2^53 + 1 and is written as 9007199254740992, the nearest double. The N4
  // limits are 1000 (fits) and -1000 (five characters, refused).
  const Case cases[] = {
      {0, 0, "   0"},
      {0, 7, "   7"},
      {0, -7, "  -7"},
      {0, 99, "  99"},
      {0, 100, " 100"},
      {0, 999, " 999"},
      {0, -99, " -99"},
      {0, 1000, "1000"},
      {0, -999, "-999"},
      {0, 10000, nullptr},
      {0, -1000, nullptr},
      {1, 9007199254740991, "    9007199254740991"},
      {1, -9007199254740991, "   -9007199254740991"},
      {1, 9007199254740993, "    9007199254740992"},
      {1, 1234567890123, "       1234567890123"},
      {2, 5, "  5.00"},
      {2, -42, "-42.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DbfField* f = dbf->fields[c.field];
    // Filling the field with 'x' first lets a refused write be checked for having left the bytes
    // untouched.
    std::memset(r + f->displacement, 'x', f->width);
    try {
      f->active.set_integer(dbf.get(), f, r, integer_type_st{c.value});
      // Reaching this point with a null text means a write that should have been refused was
      // accepted.
      ASSERT_NE(c.text, nullptr);
      EXPECT_EQ(std::string(r + f->displacement, f->width), c.text);
    } catch (const RuntimeError& e) {
      EXPECT_EQ(c.text, nullptr);
      EXPECT_EQ(e.code, 39);
      EXPECT_EQ(std::string(r + f->displacement, f->width), std::string(f->width, 'x'));
    }
  }
}

// Numbers into N fields: across widths, decimals and values on both sides of every limit (the
// field's width, 2^53, four decimals, values not exact at the decimals, -0, infinities) the bytes
// and the refusals are the number formatter's, integers as integers and numerics retried rounded.
TEST(CodecsNumberText, ShortTextsMatchTheFormatter) {
  TempDir dir;
  // Pairs of width and decimals, from N(1,0) up to N(20,4); each becomes one field, named N0, N1,
  // and so on by position.
  const std::pair<size_t, size_t> shapes[] = {{1, 0}, {2, 0}, {3, 0},  {3, 1},  {4, 0},  {4, 2},  {5, 2}, {6, 2},
                                              {6, 3}, {8, 4}, {10, 0}, {10, 5}, {12, 2}, {20, 0}, {20, 4}};
  std::vector<fielddef_st> defs;
  for (const auto& [w, d] : shapes) {
    defs.push_back(field(("N" + std::to_string(defs.size())).c_str(), FIELDINFO_NUMERIC, w, d));
  }
  auto dbf = create_table(dir.path / "n.dbf", defs);
  char* r = dbf->current_record.get();
  // Integers at each digit-count boundary, at the 32-bit and 2^53 limits, and at the ends of
  // int64_t.
  const int64_t integers[] = {0,
                              1,
                              -1,
                              9,
                              -9,
                              10,
                              -10,
                              99,
                              -99,
                              100,
                              -100,
                              999,
                              -999,
                              12345,
                              -12345,
                              2147483648LL,
                              -2147483648LL,
                              9007199254740991LL,
                              -9007199254740991LL,
                              9007199254740992LL,
                              -9007199254740992LL,
                              900719925474099LL,
                              INT64_MAX,
                              INT64_MIN};
  // Doubles include halves not exact in binary (2.675, 1.005), values below four decimals, -0.0,
  // ±1e300, infinities and NaN.
  const double doubles[] = {0.0,
                            -0.0,
                            0.5,
                            -0.5,
                            1.25,
                            -1.25,
                            0.05,
                            0.1,
                            1.0 / 3,
                            99.999,
                            -99.999,
                            123.456,
                            2.675,
                            1.005,
                            0.0001,
                            0.00001,
                            12345.6,
                            -7.0,
                            1e15,
                            9007199254740991.0,
                            9007199254740992.0,
                            900719925474.0991,
                            1e300,
                            -1e300,
                            HUGE_VAL,
                            -HUGE_VAL,
                            std::nan("")};
  // The outcome of one write: the field's bytes, or the code it was refused with.
  auto outcome = [](const std::function<void(char*)>& write, size_t width) {
    // A refusal is recorded as the error code plus whatever bytes were in the buffer, so the field
    // and the formatter must agree on both.
    std::string bytes(width, 'x');
    try {
      write(bytes.data());
    } catch (const RuntimeError& e) {
      return "error " + std::to_string(e.code) + " " + bytes;
    }
    return bytes;
  };
  for (size_t i = 0; i < defs.size(); ++i) {
    DbfField* f = dbf->fields[i];
    SCOPED_TRACE(testing::Message() << "N(" << f->width << "," << f->decimals << ")");
    for (int64_t n : integers) {
      SCOPED_TRACE(n);
      std::string got = outcome(
          [&](char* p) {
            // The field's bytes are copied into p whether the write succeeds or throws. The
            // exception is rethrown so that outcome can record its code.
            std::memset(r + f->displacement, 'x', f->width);
            try {
              f->active.set_integer(dbf.get(), f, r, integer_type_st{n});
            } catch (...) {
              std::memcpy(p, r + f->displacement, f->width);
              throw;
            }
            std::memcpy(p, r + f->displacement, f->width);
          },
          f->width);
      // The expected outcome comes from format_integer_field writing into its own buffer of 'x'
      // bytes.
      EXPECT_EQ(got, outcome([&](char* p) { format_integer_field(p, f->width, f->decimals, n); }, f->width));
    }
    for (double x : doubles) {
      SCOPED_TRACE(x);
      std::string got = outcome(
          [&](char* p) {
            std::memset(r + f->displacement, 'x', f->width);
            try {
              // Each numeric is passed with 2 decimals and compared against format_numeric_field
              // for the field's own width and decimals.
              f->active.set_numeric(dbf.get(), f, r, numeric_type_st{x, 2});
            } catch (...) {
              std::memcpy(p, r + f->displacement, f->width);
              throw;
            }
            std::memcpy(p, r + f->displacement, f->width);
          },
          f->width);
      EXPECT_EQ(got, outcome([&](char* p) { format_numeric_field(true, p, f->width, f->decimals, x); }, f->width));
    }
  }
}

TEST(CodecsUtf8, WholeCharactersOnly) {
  TempDir dir;
  // Code page 65001 stores UTF-8, so the field keeps only whole characters.
  auto dbf = create_table(dir.path / "u.dbf", {field("C", FIELDINFO_CHAR, 2)}, options(65001));
  DbfField* c = dbf->fields[0];
  char* r = dbf->current_record.get();
  c->active.set_string(dbf.get(), c, r, String("ééé"));
  // The field starts one byte into the record. Of "ééé" only two characters are kept, padded with
  // spaces; "日本語" likewise keeps two.
  EXPECT_EQ(std::string(r + 1, 8), "éé    ");
  Variant v;
  c->get_variant(dbf.get(), c, r, &v);
  EXPECT_EQ(v.string.u8str(), "éé");
  c->active.set_string(dbf.get(), c, r, String("日本語"));
  EXPECT_EQ(std::string(r + 1, 8), "日本  ");
}

}  // namespace
}  // namespace qzbase

namespace qzbase {
namespace {

using namespace testing_dbf;
using testing_files::TempDir;

int64_t int_of(DbfFile* d, DbfField* f, const char* r) {
  // Reads the integer member without checking the tag, so it is only meaningful for integer
  // fields.
  Variant v;
  f->get_variant(d, f, r, &v);
  return v.integer.value;
}

TEST(AutoIncrement, AssignAndVerifyKeepTheDescriptorCurrent) {
  TempDir dir;
  fielddef_st id = field("ID", FIELDINFO_INTEGER);
  id.autoinc = 1;
  id.autoinc_step = 10;
  id.autoinc_step_given = 1;
  // OPEN_SHARED lets the second descriptor below open the same file for writing.
  auto dbf = create_table(dir.path / "a.dbf", {id, field("N", FIELDINFO_INTEGER)}, options(), OPEN_SHARED);
  DbfFile* d = dbf.get();
  DbfField* f = d->fields[0];
  char* r = d->current_record.get();
  // blank_current leaves ID at 0, which autoinc_assign treats as "take the next value".
  blank_current(d);
  d->autoinc_assign(r);  // 0 takes the next value
  // The first value is 1, and next advances by the step of 10 to 11.
  EXPECT_EQ(int_of(d, f, r), 1);
  EXPECT_EQ(f->autoinc_next, 11u);
  d->autoinc_assign(r);  // 1 is below the next value: kept
  EXPECT_EQ(int_of(d, f, r), 1);
  EXPECT_EQ(f->autoinc_next, 11u);
  d->set_autoinc_fields_readwrite();
  f->active.set_integer(d, f, r, integer_type_st{50});
  // A written value of 50, above next, moves next to 51: one past that value, not 50 plus the
  // step.
  d->autoinc_assign(r);
  EXPECT_EQ(f->autoinc_next, 51u);
  // Another process's descriptor: what is on disk counts.
  auto other = open_dbf_file(String(dir.path / "a.dbf"), OPEN_WRITE | OPEN_SHARED);
  // The second descriptor reads 51 from disk, so autoinc_assign wrote the field header as well as
  // updating memory.
  EXPECT_EQ(other->fields[0]->autoinc_next, 51u);
  // autoinc_verify is given the record both before and after the change.
  std::vector<char> old(r, r + d->record_length);
  f->active.set_integer(d, f, r, integer_type_st{70});
  d->autoinc_verify(old.data(), r);
  EXPECT_EQ(f->autoinc_next, 71u);
  // The other descriptor only sees 71 after rereading the field header.
  other->read_dbf_field_header(other->fields[0]);
  EXPECT_EQ(other->fields[0]->autoinc_next, 71u);
  // Near the top of the range the value that no longer fits is refused, not wrapped.
  f->autoinc_next = 2147483647;
  // The header is written so that disk and memory agree before the top of the range is tested.
  d->write_dbf_field_header(f);
  blank_current(d);
  // 2147483647 still fits and is assigned. The next assignment would need a value past the 32-bit
  // range and throws std::overflow_error.
  d->autoinc_assign(r);
  EXPECT_EQ(int_of(d, f, r), 2147483647);
  blank_current(d);
  EXPECT_THROW(d->autoinc_assign(r), std::overflow_error);
}

TEST(FptFile, StoresAppendOnly) {
  TempDir dir;
  auto dbf = create_table(dir.path / "m.dbf", {field("M", FIELDINFO_MEMO)});
  FptFile* fpt = dbf->memo_file();
  // store takes the text, the charset and a type; load hands that type back through its last
  // argument.
  uint32_t first = fpt->store(String(""), dbf->charset(), 1);
  EXPECT_EQ(first, 8u);
  EXPECT_EQ(fpt->next_free, 9u);  // an empty value still takes its header's block
  uint32_t second = fpt->store(String("two"), dbf->charset(), 1);
  EXPECT_EQ(second, 9u);
  int type = 0;
  EXPECT_EQ(fpt->load(first, dbf->charset(), &type).size(), 0u);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(fpt->load(second, dbf->charset(), &type).u8str(), "two");
  // A damaged length beyond the end of the file is refused rather than allocated.
  char huge[4] = {'\x7f', '\xff', '\xff', '\xff'};
  // Blocks are 64 bytes, so 9 * 64 + 4 lands four bytes into block 9, the second value's header,
  // and the damaged length is written there.
  fpt->file()->writeex(9 * 64 + 4, huge, 4);
  EXPECT_THROW(fpt->load(second, dbf->charset(), &type), dbf_fpt_file_corrupted);
}

// A table without a lasting name keeps the caller's names in memory, the file the short ones.
TEST(DbfFile, InMemoryTablesKeepTheCallersNames) {
  createopts_st o = options();
  // accept_altered_names lets field names longer than the file's name slot be accepted.
  o.accept_altered_names = 1;
  fielddef_st defs[] = {field("customer_number", FIELDINFO_INTEGER), field("notes", FIELDINFO_MEMO)};
  File* file = create_file(String("memory:///cursor.dbf"), OPEN_UNLINK_ON_CREATE);
  std::unique_ptr<DbfFile> dbf(DbfFile::create(file, &o, defs, 2));
  EXPECT_STREQ(dbf->fields[0]->name, "customer_number");
  char raw[11] = {};
  // Offset 32 is where the first field's stored name is read. raw has 11 zeroed bytes, so the 10
  // bytes read are always terminated for EXPECT_STREQ.
  dbf->file()->readex(32, raw, 10);
  EXPECT_STREQ(raw, "customer_n");
  ASSERT_NE(dbf->memo_file(), nullptr);
  // The memo file created alongside is also a memory file.
  EXPECT_TRUE(is_memory_file_name(dbf->memo_file()->file()->name));
}

}  // namespace
}  // namespace qzbase
