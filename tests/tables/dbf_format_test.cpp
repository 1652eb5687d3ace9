// The DBF byte layout: header and descriptor images, header dates, and the static tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tables/dbf_format.h"

namespace qzbase {
namespace {

TEST(DbfFormat, HeaderRoundTripKeepsBytes20To27AndOnlyKnownFlagBits) {
  unsigned char raw[32];
  // Byte i holds 0xA0 + i, so every byte's fate shows in the output; for example, byte 4 holds
  // 0xA4.
  for (int i = 0; i < 32; ++i) raw[i] = static_cast<unsigned char>(0xA0 + i);
  raw[0] = 0x30;
  raw[28] = 0xFF;
  raw[29] = 0x03;
  dbf_header_st h;
  decode_dbf_header(raw, &h);
  EXPECT_EQ(h.version, 0x30);
  // Bytes 4 to 7 (A4 A5 A6 A7) read little-endian give 0xA7A6A5A4. Bytes 8–9 and 10–11 are read
  // the same way for the two lengths below.
  EXPECT_EQ(h.record_count, 0xA7A6A5A4u);
  EXPECT_EQ(h.header_length, 0xA9A8);
  EXPECT_EQ(h.record_length, 0xABAA);
  // Byte 28 holds 0xFF but decodes to 3, so only the two low flag bits are kept.
  EXPECT_EQ(h.flags, 3);
  unsigned char out[32];
  // The image is built from the decoded struct alone, so any byte that comes back unchanged must
  // have been carried in the struct.
  encode_dbf_header(h, out);
  // The first twelve bytes come back whole, including bytes 1 to 3, which travel through the date
  // fields.
  EXPECT_EQ(std::memcmp(out, raw, 12), 0);
  // Bytes 12 to 19 are written as zero whatever the source held.
  for (int i = 12; i < 20; ++i) EXPECT_EQ(out[i], 0) << i;
  // Bytes 20 to 27 are carried through unchanged.
  EXPECT_EQ(std::memcmp(out + 20, raw + 20, 8), 0);
  EXPECT_EQ(out[28], 3);
  EXPECT_EQ(out[29], 3);
  // Bytes 30 and 31 are written as zero, like bytes 12 to 19.
  EXPECT_EQ(out[30], 0);
  EXPECT_EQ(out[31], 0);
}

// Months are stored 1 to 12, so that other readers date the table right.
TEST(DbfFormat, HeaderDatesStoreMonthsFromOne) {
  struct {
    int year, month, day;
    uint8_t y, m, d;
  } cases[] = {{2025, 1, 31, 25, 1, 31}, {2025, 3, 1, 25, 3, 1}, {1999, 12, 31, 99, 12, 31}, {2000, 2, 29, 0, 2, 29}};
  for (auto& c : cases) {
    struct tm tm {};
    tm.tm_year = c.year - 1900;
    // struct tm counts months from 0, while the stored byte counts from 1.
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    // An afternoon hour places the instant inside the day, away from its midnight.
    tm.tm_hour = 13;
    time_t t = mktime(&tm);
    dbf_header_st h;
    dbf_header_date(t, &h);
    EXPECT_EQ(h.year, c.y);
    EXPECT_EQ(h.month, c.m);
    EXPECT_EQ(h.day, c.d);
    // Read back: midnight of that day (within the century window of a 2030 "now").
    struct tm now_tm {};
    // The "now" is January 1st 2030; tm_mon is left at 0.
    now_tm.tm_year = 2030 - 1900;
    now_tm.tm_mday = 1;
    time_t back = dbf_header_time(h, mktime(&now_tm));
    struct tm got {};
    localtime_r(&back, &got);
    // A year after 2030 would fold back a century. None of the cases do, so each should read back
    // as written.
    int expected_year = c.year > 2030 ? c.year - 100 : c.year;
    EXPECT_EQ(got.tm_year + 1900, expected_year);
    EXPECT_EQ(got.tm_mon + 1, c.month);
    EXPECT_EQ(got.tm_mday, c.day);
  }
}

TEST(DbfFormat, HeaderYearsWindowAndYearsSince1900) {
  struct tm now_tm {};
  now_tm.tm_year = 2025 - 1900;
  // The "now" is June 1st 2025, since tm_mon 5 is June.
  now_tm.tm_mon = 5;
  now_tm.tm_mday = 1;
  time_t now = mktime(&now_tm);
  struct {
    uint8_t year;
    int expected;
  } cases[] = {{25, 2025}, {0, 2000}, {26, 1926}, {99, 1999}, {125, 2025}, {100, 2000}};
  for (auto& c : cases) {
    dbf_header_st h;
    h.year = c.year;
    h.month = 6;
    h.day = 1;
    time_t t = dbf_header_time(h, now);
    struct tm got {};
    localtime_r(&t, &got);
    EXPECT_EQ(got.tm_year + 1900, c.expected) << int(c.year);
  }
  dbf_header_st zero;  // month 0 and day 0 are held to January 1st
  zero.year = 24;
  time_t t = dbf_header_time(zero, now);
  struct tm got {};
  localtime_r(&t, &got);
  EXPECT_EQ(got.tm_mon, 0);
  EXPECT_EQ(got.tm_mday, 1);
}

// The header date's local midnight is worked out without mktime (which reloads the time-zone
// settings on every call, from every appending thread): it is the same instant in zones east and
// west of Greenwich, with half-hour offsets and around the changes of summer time; a day past
// the month's end runs on into the next month as before.
TEST(DbfFormat, HeaderTimeIsLocalMidnightInEveryZone) {
  // TZ is process-wide, so it is saved here and put back after the loop for the tests that follow.
  const char* saved = std::getenv("TZ");
  // The value is copied, because setenv may invalidate the pointer getenv returned.
  std::string restore = saved ? saved : "";
  const char* zones[] = {"UTC",          "America/New_York",   "Australia/Lord_Howe",
                         "Asia/Kolkata", "Pacific/Kiritimati", "Pacific/Pago_Pago",
                         "Europe/London"};
  struct {
    uint8_t year, month, day;
  } dates[] = {{25, 1, 1},  {25, 3, 9},  {25, 3, 30}, {25, 4, 6},   {25, 10, 5}, {25, 10, 26},
               {25, 11, 2}, {24, 2, 29}, {25, 2, 31}, {25, 12, 31}, {99, 7, 15}};
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    // tzset makes mktime and the library take up the zone just set.
    tzset();
    struct tm now_tm {};
    now_tm.tm_year = 2026 - 1900;
    now_tm.tm_mday = 1;
    time_t now = mktime(&now_tm);
    for (auto& d : dates) {
      dbf_header_st h;
      h.year = d.year;
      h.month = d.month;
      h.day = d.day;
      struct tm midnight {};
      // The expected century follows a 2026 "now": years above 26 are 19xx, so 99 is 1999 and 25
      // is 2025.
      midnight.tm_year = (d.year > 26 ? 1900 : 2000) + d.year - 1900;
      midnight.tm_mon = d.month - 1;
      midnight.tm_mday = d.day;
      // A value of -1 lets mktime decide whether summer time holds at that midnight.
      midnight.tm_isdst = -1;
      EXPECT_EQ(dbf_header_time(h, now), mktime(&midnight))
          << zone << " " << int(d.year) << "-" << int(d.month) << "-" << int(d.day);
    }
  }
  if (saved) {
    setenv("TZ", restore.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(DbfFormat, DescriptorKeepsByte10HighFlagBitsAndTail) {
  unsigned char raw[32];
  // Byte i holds 0x40 + i, so untouched bytes can be told from written ones.
  for (int i = 0; i < 32; ++i) raw[i] = static_cast<unsigned char>(0x40 + i);
  raw[18] = 0xF0;
  dbf_descriptor_st d;
  std::strcpy(d.name, "TOTAL");
  d.type = 'N';
  d.displacement = 0x01020304;
  d.width = 12;
  d.decimals = 2;
  d.flags = kFieldFlagNullable | kFieldFlagAutoinc;
  d.autoinc_next = 0x0A0B0C0D;
  d.autoinc_step = 7;
  encode_dbf_descriptor(d, raw);
  // The name fills bytes 0 to 9, padded with zeros.
  EXPECT_EQ(std::memcmp(raw, "TOTAL\0\0\0\0\0", 10), 0);
  // Byte 10 keeps its old value, 0x40 + 10.
  EXPECT_EQ(raw[10], 0x4A);
  EXPECT_EQ(raw[11], 'N');
  // The displacement is stored little-endian in bytes 12 to 15.
  EXPECT_EQ(raw[12], 0x04);
  EXPECT_EQ(raw[15], 0x01);
  EXPECT_EQ(raw[16], 12);
  EXPECT_EQ(raw[17], 2);
  // The high nibble 0xF0 already in byte 18 survives, and the two flags fill the low nibble: 0xF0
  // | 0x0A = 0xFA.
  EXPECT_EQ(raw[18], 0xFA);
  // autoinc_next is stored little-endian in bytes 19 to 22, and the step is stored in byte 23.
  EXPECT_EQ(raw[19], 0x0D);
  EXPECT_EQ(raw[22], 0x0A);
  EXPECT_EQ(raw[23], 7);
  // The tail, bytes 24 to 31, is left as it was.
  for (int i = 24; i < 32; ++i) EXPECT_EQ(raw[i], 0x40 + i);
  dbf_descriptor_st back;
  decode_dbf_descriptor(raw, &back);
  EXPECT_EQ(back.displacement, d.displacement);
  EXPECT_EQ(back.autoinc_next, d.autoinc_next);
  // Decoding returns the whole byte 18, high bits included.
  EXPECT_EQ(back.flags, 0xFA);
}

TEST(DbfFormat, VersionsTypesMarksAndMemoExtensions) {
  struct {
    uint8_t version;
    uint64_t max;
    bool backlink;
    const char* yes;
    const char* no;
  } versions[] = {{0x02, 0x40000000, false, "CDFLMN", "IBTYWGQV0"}, {0x03, 0x40000000, false, "CDFLMN", "IBTYWGQV0"},
                  {0xF5, 0x40000000, false, "CDFLMN", "IQV0"},      {0x30, 0x7FFFFFFE, true, "0BCDFGILMNTWY", "QVPX"},
                  {0x31, 0x7FFFFFFE, true, "0BCDFGILMNTWY", "QV"},  {0x32, 0x7FFFFFFE, true, "0BCDFGILMNTWYQV", "PX@"}};
  for (auto& v : versions) {
    const dbf_version_st* row = find_dbf_version(v.version);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->max_size, v.max);
    EXPECT_EQ(row->backlink, v.backlink);
    for (const char* p = v.yes; *p; ++p) EXPECT_TRUE(row->types->has(*p)) << int(v.version) << *p;
    for (const char* p = v.no; *p; ++p) EXPECT_FALSE(row->types->has(*p)) << int(v.version) << *p;
  }
  // Version bytes that are not in the table give no row.
  for (int version : {0x00, 0x01, 0x04, 0x83, 0x8B, 0xFB, 0x33}) EXPECT_EQ(find_dbf_version(version), nullptr);

  const char letters[] = "WCIYDTBGLMNFQV";
  // Codes 1 to 14 map to the letters in this order, both ways; for example, code 1 is 'W' and code
  // 14 is 'V'.
  for (uint8_t code = 1; code <= 14; ++code) {
    EXPECT_EQ(fieldinfo_letter(code), letters[code - 1]);
    EXPECT_EQ(fieldinfo_code(letters[code - 1]), code);
  }
  // A code out of range gives letter 0, and an unknown letter gives code 0.
  EXPECT_EQ(fieldinfo_letter(0), 0);
  EXPECT_EQ(fieldinfo_letter(15), 0);
  EXPECT_EQ(fieldinfo_code('0'), 0);

  EXPECT_EQ(codepage_of_mark(0x03), 1252);
  EXPECT_EQ(codepage_of_mark(0xF1), 65001);
  EXPECT_EQ(codepage_of_mark(0x97), 10029);
  // Unknown marks give codepage 0, and a codepage with no mark gives mark 0.
  EXPECT_EQ(codepage_of_mark(0), 0);
  EXPECT_EQ(codepage_of_mark(0x05), 0);
  EXPECT_EQ(mark_of_codepage(437), 0x01);
  EXPECT_EQ(mark_of_codepage(895), 0x68);
  EXPECT_EQ(mark_of_codepage(1200), 0);

  struct {
    const char* table;
    const char* memo;
  } names[] = {{"/d/orders.dbf", "/d/orders.fpt"}, {"/d/ORDERS.DBF", "/d/ORDERS.fpt"}, {"/d/form.SCX", "/d/form.sct"},
               {"/d/lib.vcx", "/d/lib.vct"},       {"/d/menu.mnx", "/d/menu.mnt"},     {"/d/db.dbc", "/d/db.dct"},
               {"/d/rep.frx", "/d/rep.frt"},       {"/d/x.txt", "/d/x.fpt"},           {"/d/noext", "/d/noext.fpt"}};
  for (auto& n : names) EXPECT_EQ(memo_file_name(String(n.table)).u8str(), n.memo) << n.table;
}

}  // namespace
}  // namespace qzbase
