// DbfFile: creating every field type, the exact header and descriptor bytes, reopening, limits
// of the create rules, and damaged images.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>

#include "dbf_support.h"
#include "tables/fpt_file.h"

namespace qzbase {
namespace {

using namespace testing_dbf;
using testing_files::TempDir;

// Reads four bytes at the given offset as a little-endian unsigned number, so bytes 64 00 00 00
// give 100; the top byte is widened to uint32_t before its 24-bit shift, so a byte of 0x80 or more
// does not land in the sign bit of the int it would otherwise be promoted to.
uint32_t u32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
// Reads two bytes at the given offset as a little-endian unsigned number, so bytes 28 03 give
// 0x0328, which is 808.
uint16_t u16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Builds one definition for each field type, plus an autoincrement integer with a step of 5 and a
// next value of 100, and a nullable character field; the test below expects the definitions to be
// laid out in exactly this order.
std::vector<fielddef_st> all_types() {
  std::vector<fielddef_st> f;
  f.push_back(field("BLOB", FIELDINFO_BLOB));
  f.push_back(field("NAME", FIELDINFO_CHAR, 10));
  fielddef_st id = field("ID", FIELDINFO_INTEGER);
  id.autoinc = 1;
  id.autoinc_step = 5;
  id.autoinc_step_given = 1;
  id.autoinc_next = 100;
  id.autoinc_next_given = 1;
  f.push_back(id);
  f.push_back(field("PRICE", FIELDINFO_CURRENCY));
  f.push_back(field("BORN", FIELDINFO_DATE));
  f.push_back(field("STAMP", FIELDINFO_DATETIME));
  f.push_back(field("RATIO", FIELDINFO_DOUBLE, 0, 3));
  f.push_back(field("PICTURE", FIELDINFO_GENERAL));
  f.push_back(field("ACTIVE", FIELDINFO_LOGICAL));
  f.push_back(field("NOTES", FIELDINFO_MEMO));
  f.push_back(field("AMOUNT", FIELDINFO_NUMERIC, 8, 2));
  f.push_back(field("FACTOR", FIELDINFO_FLOAT, 10, 3));
  f.push_back(field("RAW", FIELDINFO_VARBINARY, 5));
  f.push_back(field("TITLE", FIELDINFO_VARCHAR, 10));
  fielddef_st note = field("REMARK", FIELDINFO_CHAR, 5);
  note.null_mode = FIELDINFO_NULL;
  f.push_back(note);
  return f;
}

// `before` is read ahead of the create, so the header date that is checked below is the day on
// which the table was made.
TEST(DbfFile, CreatesEveryTypeWithTheExactLayoutAndReopens) {
  TempDir dir;
  auto path = dir.path / "all.dbf";
  time_t before = time(nullptr);
  create_table(path, all_types()).reset();
  std::string b = read_bytes(path);

  struct {
    const char* name;
    char type;
    uint32_t width, decimals;
    uint8_t flags;
  } expected[] = {{"BLOB", 'W', 4, 0, 0},         {"NAME", 'C', 10, 0, 0},   {"ID", 'I', 4, 0, 0x0C},
                  {"PRICE", 'Y', 8, 4, 0},        {"BORN", 'D', 8, 0, 0},    {"STAMP", 'T', 8, 0, 0x04},
                  {"RATIO", 'B', 8, 3, 0x04},     {"PICTURE", 'G', 4, 0, 0}, {"ACTIVE", 'L', 1, 0, 0},
                  {"NOTES", 'M', 4, 0, 0},        {"AMOUNT", 'N', 8, 2, 0},  {"FACTOR", 'F', 10, 3, 0},
                  {"RAW", 'Q', 5, 0, 0},          {"TITLE", 'V', 10, 0, 0},  {"REMARK", 'C', 5, 0, 0x02},
                  {"_NullFlags", '0', 1, 0, 0x05}};
  // n counts the appended _NullFlags descriptor, so n is 16 even though only 15 fields were
  // defined.
  const size_t n = sizeof expected / sizeof expected[0];
  // A table without records is the 32-byte header, one 32-byte descriptor for each of the n
  // fields, the 0x0D terminator and the 263-byte area behind it: 32 * 17 + 1 + 263 = 808 bytes.
  ASSERT_EQ(b.size(), 32 * (n + 1) + 1 + 263);
  EXPECT_EQ(static_cast<uint8_t>(b[0]), 0x32);
  struct tm now {};
  localtime_r(&before, &now);
  // The header stores the year as two digits, so the year 2025 is written as 25.
  EXPECT_EQ(static_cast<uint8_t>(b[1]), (now.tm_year + 1900) % 100);
  EXPECT_EQ(static_cast<uint8_t>(b[2]), now.tm_mon + 1);
  EXPECT_EQ(static_cast<uint8_t>(b[3]), now.tm_mday);
  EXPECT_EQ(u32(b, 4), 0u);
  // With no records, the header length equals the whole file size of 808.
  EXPECT_EQ(u16(b, 8), 32 * (n + 1) + 1 + 263);
  // The record length is the deletion byte plus every width: 1 + 98 = 99.
  uint32_t record_length = 1;
  for (auto& e : expected) record_length += e.width;
  EXPECT_EQ(u16(b, 10), record_length);
  EXPECT_EQ(std::string(b, 12, 16), std::string(16, '\0'));
  // Byte 28 holds the table flags, and byte 29 holds the code page mark of the table.
  EXPECT_EQ(static_cast<uint8_t>(b[28]), 0x02);  // memo file, no structural index
  EXPECT_EQ(static_cast<uint8_t>(b[29]), 0x03);  // code page 1252
  EXPECT_EQ(u16(b, 30), 0);
  uint32_t displacement = 1;
  // Each descriptor starts at 32 * (i + 1) and follows the layout checked here: the name is padded
  // with NUL bytes to 11 bytes, then come the type letter, the displacement, the width, the
  // decimals, the flags, the autoincrement next value and step, and 8 zero bytes.
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(expected[i].name);
    size_t d = 32 * (i + 1);
    // The buffer is zero-initialized, so byte 11 is always NUL, even for "_NullFlags", which fills
    // all 10 name bytes.
    char name[11] = {};
    std::strncpy(name, expected[i].name, 10);
    EXPECT_EQ(std::memcmp(b.data() + d, name, 11), 0);
    EXPECT_EQ(b[d + 11], expected[i].type);
    // Displacements start at 1, behind the deletion byte, and grow by each width in turn; for
    // example NAME is at 5, right behind the 4-byte BLOB field.
    EXPECT_EQ(u32(b, d + 12), displacement);
    EXPECT_EQ(static_cast<uint8_t>(b[d + 16]), expected[i].width);
    EXPECT_EQ(static_cast<uint8_t>(b[d + 17]), expected[i].decimals);
    EXPECT_EQ(static_cast<uint8_t>(b[d + 18]), expected[i].flags);
    // Only the autoincrement field carries a next value and a step; every other type has zero in
    // these bytes.
    EXPECT_EQ(u32(b, d + 19), expected[i].type == 'I' ? 100u : 0u);
    EXPECT_EQ(static_cast<uint8_t>(b[d + 23]), expected[i].type == 'I' ? 5 : 0);
    EXPECT_EQ(std::string(b, d + 24, 8), std::string(8, '\0'));
    displacement += expected[i].width;
  }
  // The terminator sits right behind the last descriptor, at 32 * 17 = 544.
  EXPECT_EQ(b[32 * (n + 1)], 0x0D);
  EXPECT_EQ(std::string(b, 32 * (n + 1) + 1), std::string(263, '\0'));

  // The memo file beside it: 512 bytes, next free block 8, block size 64.
  std::string memo = read_bytes(dir.path / "all.fpt");
  ASSERT_EQ(memo.size(), 512u);
  // The first four bytes give the next free block big-endian (8), and bytes 6 and 7 give the block
  // size (0x40 = 64); 8 blocks of 64 bytes make up the 512-byte file.
  EXPECT_EQ(std::string(memo, 0, 8), std::string("\0\0\0\x08\0\0\0\x40", 8));

  // The reopen must rebuild from the bytes the same picture that the create defined.
  auto dbf = open_dbf_file(String(path), OPEN_WRITE);
  EXPECT_EQ(dbf->version(), 0x32);
  // _NullFlags is counted among the system fields and not among the user fields, so 15 fields are
  // left.
  ASSERT_EQ(dbf->fields.size(), n - 1);
  ASSERT_NE(dbf->null_flags, nullptr);
  EXPECT_EQ(dbf->system_fields.size(), 1u);
  // BLOB, PICTURE and NOTES are the three fields kept in the memo file.
  EXPECT_EQ(dbf->memo_fields.size(), 3u);
  ASSERT_EQ(dbf->autoinc_fields.size(), 1u);
  EXPECT_EQ(dbf->autoinc_fields[0]->autoinc_next, 100u);
  EXPECT_NE(dbf->memo_file(), nullptr);
  EXPECT_FALSE(dbf->is_in_database());
  // fields[12] is RAW, and fields[13] is TITLE. Both variable-length fields and the nullable
  // REMARK take their bits from the _NullFlags byte in declaration order, which gives the masks 1,
  // 2 and 4, matching the three bits that the width-1 _NullFlags field has room for.
  EXPECT_EQ(dbf->fields[12]->varlen_byte, static_cast<int32_t>(dbf->null_flags->displacement));
  EXPECT_EQ(dbf->fields[12]->varlen_mask, 1);
  EXPECT_EQ(dbf->fields[13]->varlen_mask, 2);
  EXPECT_EQ(dbf->fields[14]->null_mask, 4);
  uint32_t y, m, d;
  // Unlike header byte 1, this call gives the full four-digit year.
  dbf->last_modified_yyyymmdd(&y, &m, &d);
  EXPECT_EQ(y, static_cast<uint32_t>(now.tm_year + 1900));
  EXPECT_EQ(m, static_cast<uint32_t>(now.tm_mon + 1));
  EXPECT_EQ(d, static_cast<uint32_t>(now.tm_mday));
}

// Under code page 65001, widths are given in bytes, not characters.
TEST(DbfFile, Utf8WidthsCountBytes) {
  TempDir dir;
  auto dbf = create_table(
      dir.path / "u.dbf",
      {field("C", FIELDINFO_CHAR, 10), field("V", FIELDINFO_VARCHAR, 3), field("Q", FIELDINFO_VARBINARY, 3)},
      options(65001));
  // 0xF1 is the mark the header stores for the UTF-8 code page.
  EXPECT_EQ(dbf->codepage_mark(), 0xF1);
  // A character width is multiplied by 4, so C(10) takes 40 bytes and V(3) takes 12; the varbinary
  // Q(3) stays 3 because it holds bytes, not characters.
  EXPECT_EQ(dbf->fields[0]->width, 40u);
  EXPECT_EQ(dbf->fields[1]->width, 12u);
  EXPECT_EQ(dbf->fields[2]->width, 3u);
}

// The create limits: 1731 (or 39), or the limit itself with the clamp flag.
TEST(DbfFile, CreateLimits) {
  // Builds an autoincrement integer with both its step and its next value marked as given, so the
  // limits on those values are checked.
  auto autoinc = [](size_t step, size_t next) {
    fielddef_st f = field("N", FIELDINFO_INTEGER);
    f.autoinc = 1;
    f.autoinc_step = step;
    f.autoinc_step_given = 1;
    f.autoinc_next = next;
    f.autoinc_next_given = 1;
    return f;
  };
  // Each case lists the error raised without the clamp flag and the width and decimals that result
  // with it. For example C(255) fails with 1731, but with the clamp it is cut to C(254). N(5,5)
  // fails without the clamp, yet it keeps 5,5 with the clamp.
  struct {
    fielddef_st def;
    int error;                 // without clamp
    uint32_t width, decimals;  // with clamp (error 0: the same both ways)
  } cases[] = {
      {field("C", FIELDINFO_CHAR, 254), 0, 254, 0},        {field("C", FIELDINFO_CHAR, 255), 1731, 254, 0},
      {field("C", FIELDINFO_CHAR, 100000), 1731, 254, 0},  {field("N", FIELDINFO_NUMERIC, 20, 19), 0, 20, 19},
      {field("N", FIELDINFO_NUMERIC, 21, 2), 1731, 20, 2}, {field("N", FIELDINFO_NUMERIC, 5, 5), 1731, 5, 5},
      {field("N", FIELDINFO_NUMERIC), 0, 10, 0},           {field("B", FIELDINFO_DOUBLE, 0, 18), 0, 8, 18},
      {field("B", FIELDINFO_DOUBLE, 0, 19), 1731, 8, 18},  {field("B", FIELDINFO_DOUBLE), 0, 8, 2},
      {field("Q", FIELDINFO_VARBINARY, 254), 0, 254, 0},   {field("Q", FIELDINFO_VARBINARY, 255), 1731, 254, 0},
      {field("Q", FIELDINFO_VARBINARY), 0, 1, 0},          {autoinc(255, 2147483647), 0, 4, 0},
  };
  for (auto& c : cases) {
    // Each trace label is the type letter followed by the given length, for example "C255".
    SCOPED_TRACE(std::string(1, fieldinfo_letter(c.def.type)) + std::to_string(c.def.length));
    for (bool clamp : {false, true}) {
      TempDir dir;
      createopts_st o = options();
      o.clamp = clamp;
      // Only a case that has an error and runs without the clamp expects a throw; every other
      // combination must create the table and store the listed width and decimals.
      if (c.error != 0 && !clamp) {
        try {
          create_table(dir.path / "t.dbf", {c.def}, o);
          ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
          EXPECT_EQ(e.code, c.error);
        }
      } else {
        auto dbf = create_table(dir.path / "t.dbf", {c.def}, o);
        EXPECT_EQ(dbf->fields[0]->width, c.width);
        EXPECT_EQ(dbf->fields[0]->decimals, c.decimals);
      }
    }
  }
  // Errors the clamp flag does not change.
  fielddef_st always[] = {field("C", FIELDINFO_CHAR, 0),
                          field("N", FIELDINFO_NUMERIC, 0),
                          field("Q", FIELDINFO_VARBINARY, 0),
                          autoinc(0, 1),
                          autoinc(256, 1),
                          autoinc(1, 2147483648u)};
  for (auto& def : always) {
    TempDir dir;
    createopts_st o = options();
    o.clamp = 1;
    fielddef_st zero = def;
    // Clearing length_omitted makes the zero width count as a given width, so the defaults that an
    // omitted length gets (N becomes 10 and Q becomes 1, as shown above) do not apply. Integers
    // are left alone because their width is fixed.
    if (def.type != FIELDINFO_INTEGER) zero.length_omitted = 0;
    try {
      create_table(dir.path / "t.dbf", {zero}, o);
      ADD_FAILURE() << "no error for " << fieldinfo_letter(def.type);
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code, 1731);
    }
  }
  TempDir dir;
  try {
    // Decimals of 256, one more than a descriptor byte can hold, fail with 39 instead of 1731,
    // even without the clamp flag.
    create_table(dir.path / "t.dbf", {field("N", FIELDINFO_NUMERIC, 10, 256)});
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, 39);
  }
}

TEST(DbfFile, FieldNamesAreUniqueAndShort) {
  TempDir dir;
  // "Amount" and "AMOUNT" collide because names are compared without regard to case, and
  // "TWELVECHARSX" is longer than the 10 bytes a descriptor holds for a name.
  std::vector<fielddef_st> defs = {field("Amount", FIELDINFO_INTEGER), field("AMOUNT", FIELDINFO_INTEGER),
                                   field("TWELVECHARSX", FIELDINFO_INTEGER)};
  EXPECT_THROW(create_table(dir.path / "a.dbf", defs), dbf_error_field_name_dup_or_inv);
  EXPECT_THROW(create_table(dir.path / "b.dbf", {field("TWELVECHARSX", FIELDINFO_INTEGER)}),
               dbf_error_field_name_dup_or_inv);
  EXPECT_THROW(create_table(dir.path / "c.dbf", {field("two words", FIELDINFO_INTEGER)}),
               dbf_error_field_name_dup_or_inv);
  createopts_st o = options();
  o.accept_altered_names = 1;
  // With altered names accepted, the first name keeps its case, the duplicate gets a numeric
  // suffix, and the long name is cut to 10 characters.
  auto dbf = create_table(dir.path / "d.dbf", defs, o);
  EXPECT_STREQ(dbf->fields[0]->name, "Amount");
  EXPECT_STREQ(dbf->fields[1]->name, "AMOUNT2");
  EXPECT_STREQ(dbf->fields[2]->name, "TWELVECHAR");
}

TEST(DbfFile, CreateRefusals) {
  TempDir dir;
  // Code page 1200 is refused when the table is created.
  EXPECT_THROW(create_table(dir.path / "a.dbf", {field("A", FIELDINFO_INTEGER)}, options(1200)),
               dbf_error_codepage_not_supported);
  // A file that is not empty is never overwritten.
  File* file = create_file(String(dir.path / "b.dbf"), 0);
  file->write("x", 1);
  createopts_st o = options();
  fielddef_st f = field("A", FIELDINFO_INTEGER);
  // The single byte written above is enough for the create to refuse the file.
  EXPECT_THROW(DbfFile::create(file, &o, &f, 1), dbf_error_file_exists);
}

// One rule names the memo file at create and at open, whatever the table's extension.
TEST(DbfFile, MemoTablesOfAnyExtensionReopen) {
  // The names cover an unrelated extension, no extension, another dotted extension and an
  // upper-case one, so create and open must both derive the memo name through the same
  // memo_file_name.
  for (const char* name : {"x.txt", "noext", "form.scx", "T.DBF"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    create_table(dir.path / name, {field("M", FIELDINFO_MEMO)}).reset();
    String memo = memo_file_name(String(dir.path / name));
    EXPECT_TRUE(std::filesystem::exists(static_cast<std::filesystem::path>(memo)));
    auto dbf = open_dbf_file(String(dir.path / name), OPEN_WRITE);
    EXPECT_NE(dbf->memo_file(), nullptr);
    dbf.reset();
    std::filesystem::remove(static_cast<std::filesystem::path>(memo));
    // Once the memo file is gone, even an open with flag 0 is refused, so a missing memo file is
    // checked whatever the open mode.
    EXPECT_THROW(open_dbf_file(String(dir.path / name), 0), dbf_fpt_file_missing);
  }
}

// Builds the image of a version 0x03 table with the given descriptors (name, type, width).
std::string basic_table(uint8_t version, std::vector<std::tuple<const char*, char, uint8_t, uint8_t>> fields,
                        uint32_t records = 0) {
  // Writes a 32-byte header with a fixed date of 25/6/1; the header, record length and record
  // count are filled in once the descriptors are appended. Each tuple carries a fourth element,
  // the flags byte that is written at descriptor offset 18.
  std::string b(32, '\0');
  b[0] = static_cast<char>(version);
  b[1] = 25;
  b[2] = 6;
  b[3] = 1;
  uint32_t displacement = 1;
  for (auto& [name, type, width, flags] : fields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), name, std::strlen(name));
    d[11] = type;
    // Writes the running displacement, so these images start out consistent; the tests overwrite
    // it where they need it to be wrong.
    std::memcpy(d.data() + 12, &displacement, 4);
    d[16] = static_cast<char>(width);
    d[18] = static_cast<char>(flags);
    displacement += width;
    b += d;
  }
  // No 263-byte area follows the terminator, so the header length is 32 + 32 * fields + 1. For
  // example, C(4) and N(3) give a header of 97 and a record length of 8.
  b += '\x0D';
  uint16_t header = static_cast<uint16_t>(b.size());
  uint16_t record = static_cast<uint16_t>(displacement);
  std::memcpy(&b[4], &records, 4);
  std::memcpy(&b[8], &header, 2);
  std::memcpy(&b[10], &record, 2);
  b[29] = 0x03;
  // Records are filled with spaces, and a space in the deletion byte leaves a record undeleted.
  b += std::string(static_cast<size_t>(records) * record, ' ');
  return b;
}

TEST(DbfFile, OpensBasicTablesAndIgnoresTheirNullableFlag) {
  TempDir dir;
  auto p = dir.path / "b.dbf";
  write_bytes(p, basic_table(0x03, {}));
  // An image with no fields still has a record length of 1, the deletion byte alone.
  EXPECT_EQ(open_dbf_file(String(p), OPEN_WRITE)->record_length, 1u);
  write_bytes(p, basic_table(0x03, {{"NAME", 'C', 4, kFieldFlagNullable}, {"N", 'N', 3, 0}}, 2));
  auto dbf = open_dbf_file(String(p), OPEN_WRITE);
  // A null_byte of -1 shows that no null bit was assigned to the field, even though its descriptor
  // has the nullable flag set.
  EXPECT_EQ(dbf->fields[0]->null_byte, -1);
  // The basic version has no 263-byte area behind the terminator, so the bytes that follow it are
  // record data.
  EXPECT_FALSE(dbf->is_in_database());  // the first record is no backlink
  Variant v;
  dbf->fields[0]->get_variant(dbf.get(), dbf->fields[0], dbf->blank_record.get(), &v);
  EXPECT_EQ(v.tag, VT_STRING);
  // Setting a null must fail with no-null-support, since the flag in the file was ignored when the
  // table was opened.
  EXPECT_THROW(dbf->fields[0]->active.set_null(dbf.get(), dbf->fields[0], dbf->current_record.get()),
               dbf_error_field_no_null_support);
}

// Bytes 12 to 15 of a basic-version descriptor are whatever its writer left there (zeros, the
// field's end, an address): the widths place the fields. The extended versions keep the check
// (the "displacement" case of DamagedImages), and the widths must still fill the record.
TEST(DbfFile, BasicTablesPlaceFieldsByWidth) {
  TempDir dir;
  auto p = dir.path / "w.dbf";
  // Version 0xF5 holds one record of 8 bytes; the 7 bytes copied here overwrite the first 7 bytes
  // of that record.
  std::string good = basic_table(0xF5, {{"NAME", 'C', 4, 0}, {"QTY", 'N', 3, 0}}, 1);
  std::memcpy(&good[good.size() - 8], " abc 42", 7);  // deletion byte, NAME "abc ", QTY " 42"
  // Byte 12 of each of the two descriptors holds the displacement that each case overwrites.
  const size_t name_at = 32 + 12, qty_at = 64 + 12;
  struct Case {
    const char* what;
    uint32_t name, qty;
  };
  // Every filling must still give displacements of 1 and 5, taken from the widths 4 and 3, and
  // must read the same values.
  for (auto c : {Case{"zeros", 0, 0}, Case{"field ends", 5, 8}, Case{"addresses", 0x1234567, 0x89ABCDEF}}) {
    SCOPED_TRACE(c.what);
    std::string b = good;
    std::memcpy(&b[name_at], &c.name, 4);
    std::memcpy(&b[qty_at], &c.qty, 4);
    write_bytes(p, b);
    auto dbf = open_dbf_file(String(p), OPEN_WRITE);
    EXPECT_EQ(dbf->fields[0]->displacement, 1u);
    EXPECT_EQ(dbf->fields[1]->displacement, 5u);
    dbf->go_top();
    Variant name, qty;
    dbf->get_variant(0, &name);
    EXPECT_EQ(name.string.u8str(), "abc ");
    dbf->get_variant(1, &qty);
    EXPECT_EQ(qty.tag, VT_NUMERIC);
    EXPECT_DOUBLE_EQ(qty.numeric.value, 42.0);
  }
  std::string short_record = good;
  // Raising the header record length to 9, while the widths still add up to 8, must be refused as
  // corruption.
  short_record[10] = static_cast<char>(short_record[10] + 1);
  write_bytes(p, short_record);
  EXPECT_THROW(open_dbf_file(String(p), 0), dbf_error_file_corruption);
}

// An exclusive writer of older builds grew its table ahead of its appends; killed before it
// closed, it left the end-of-file mark and zero bytes behind the last record (or zeros only), and
// perhaps one record the header does not count yet before them. A writing open cuts the tail and
// counts such a record in, as it does a whole record behind the count that any killed writer
// leaves, and cuts a piece of one; a reading one sees no record in the tail; any other tail is
// still refused.
TEST(DbfFile, TailOfAKilledWriter) {
  TempDir dir;
  auto p = dir.path / "t.dbf";
  // Each record of the N(4) field takes 5 bytes, so `unfinished` is exactly one whole record of
  // spaces, and `counted` is that same image after a writing open has taken it in and raised the
  // count to 3.
  const std::string table = basic_table(0x03, {{"N", 'N', 4, 0}}, 2);
  const std::string unfinished(5, ' ');
  const std::string mark = "\x1a";
  std::string counted = table + unfinished;
  counted[4] = 3;
  struct Case {
    const char* what;
    std::string tail;
    bool opens;
    std::string after;
    size_t read;  // records a reading open walks
  };
  for (const Case& c :
       {Case{"zeros", std::string(70000, '\0'), true, table, 2},
        Case{"one record then zeros", unfinished + std::string(4000, '\0'), true, counted, 3},
        Case{"the mark then zeros", mark + std::string(70000, '\0'), true, table, 2},
        Case{"one record, the mark, zeros", unfinished + mark + std::string(4000, '\0'), true, counted, 3},
        Case{"the mark and fewer zeros than a record", mark + std::string(3, '\0'), true, table, 2},
        Case{"one record", unfinished, true, counted, 3}, Case{"a piece of a record", "  ", true, table, 2},
        Case{"an end-of-file mark", mark, true, table + mark, 2},
        Case{"zeros then a byte", std::string(300, '\0') + "x", false, "", 2},
        Case{"the mark, zeros, a byte", mark + std::string(300, '\0') + "x", false, "", 2},
        Case{"two marks", mark + std::string(300, '\0') + mark + std::string(300, '\0'), false, "", 2},
        Case{"two records", unfinished + unfinished, false, "", 4}}) {
    SCOPED_TRACE(c.what);
    // Each case writes the two-record table with its tail onto a fresh file, so no case sees what
    // the writing open of an earlier case left behind.
    write_bytes(p, table + c.tail);
    {
      // The reader is destroyed at the end of this block, before the writing open below changes
      // the file.
      auto reader = open_dbf_file(String(p), 0);
      reader->go_top();
      size_t walked = 0;
      while (!reader->eof) {
        ++walked;
        reader->go_next();
      }
      EXPECT_EQ(walked, c.read);  // the tail's zero records are not read as records
      // A reading open keeps the count from the header, even when it walks a record that the
      // header does not count.
      EXPECT_EQ(reader->reccount(), 2u);
    }
    if (c.opens) {
      EXPECT_NO_THROW(open_dbf_file(String(p), OPEN_WRITE));
      // After the writing open the file must hold exactly `after`: a tail of zeros or a piece of a
      // record is cut off, an extra whole record is counted in, and a lone end-of-file mark is
      // kept.
      EXPECT_EQ(read_bytes(p), c.after);
    } else {
      EXPECT_THROW(open_dbf_file(String(p), OPEN_WRITE), dbf_invalid_reccount_detected);
    }
  }
}

// Damaged images give the named exception kind, never an assertion.
TEST(DbfFile, DamagedImages) {
  TempDir dir;
  auto good = dir.path / "good.dbf";
  // The nullable REMARK adds a _NullFlags descriptor, so the image holds four descriptors, its
  // terminator at 160 = 32 * 5, and a header of 424 bytes.
  fielddef_st remark = field("REMARK", FIELDINFO_CHAR, 4);
  remark.null_mode = FIELDINFO_NULL;
  create_table(good, {field("NAME", FIELDINFO_CHAR, 4), field("BORN", FIELDINFO_DATE), remark}).reset();
  const std::string image = read_bytes(good);
  const size_t nf = 32 * 4;  // the _NullFlags descriptor

  using Edit = std::function<void(std::string&)>;
  // Returns an edit that overwrites the single byte at the given offset.
  auto byte = [](size_t at, uint8_t v) -> Edit { return [=](std::string& b) { b[at] = static_cast<char>(v); }; };
  struct Case {
    const char* what;
    Edit edit;
    std::function<void(const std::filesystem::path&)> expect;
  };
  // The argument only carries the exception type, through decltype; the returned check opens the
  // file for writing and expects that kind to be thrown.
  auto expect = [](auto kind) {
    return [](const std::filesystem::path& p) { EXPECT_THROW(open_dbf_file(String(p), OPEN_WRITE), decltype(kind)); };
  };
  // The cuts fall inside the 32-byte header, inside the second descriptor, 100 bytes into the
  // 263-byte area, and one byte before the header's end.
  Case cases[] = {
      {"short header", [](std::string& b) { b.resize(20); }, expect(dbf_error_buffer_underrun())},
      {"cut descriptors", [](std::string& b) { b.resize(32 + 40); }, expect(dbf_error_buffer_underrun())},
      {"cut behind the terminator", [](std::string& b) { b.resize(32 * 5 + 1 + 100); },
       expect(dbf_error_buffer_underrun())},
      {"cut a byte short of the header", [](std::string& b) { b.resize(32 * 5 + 1 + 263 - 1); },
       expect(dbf_error_buffer_underrun())},
      {"unknown version", byte(0, 0x04), expect(dbf_unsupported_version())},
      {"mark 0", byte(29, 0), expect(dbf_error_codepage_not_supported())},
      {"unknown mark", byte(29, 0x05), expect(dbf_error_codepage_not_supported())},
      {"unknown letter", byte(32 + 11, 'X'), expect(dbf_error_field_name_dup_or_inv())},
      {"varchar letter in 0x30",
       [](std::string& b) {
         b[0] = 0x30;
         b[32 + 11] = 'V';
       },
       expect(dbf_error_field_name_dup_or_inv())},
      {"misnamed 0 field", byte(nf + 9, 'z'), expect(dbf_error_file_corruption())},
      {"header length", byte(8, static_cast<uint8_t>(image[8] + 1)), expect(dbf_error_file_corruption())},
      {"displacement", byte(64 + 12, 6), expect(dbf_error_file_corruption())},
      {"record length", byte(10, static_cast<uint8_t>(image[10] + 1)), expect(dbf_error_file_corruption())},
      {"D(10)",
       [](std::string& b) {
         // Every offset and length is kept consistent here, so only the date width of 10 where 8
         // is needed remains wrong.
         b[64 + 16] = 10;  // BORN 8 -> 10, the fields behind it and the record 2 bytes further
         b[96 + 12] = static_cast<char>(b[96 + 12] + 2);
         b[nf + 12] = static_cast<char>(b[nf + 12] + 2);
         b[10] = static_cast<char>(b[10] + 2);
       },
       expect(dbf_error_file_corruption())},
      {"no terminator before the file ends", byte(32 * 5, 'A'), expect(dbf_error_buffer_underrun())},
      {"record count", byte(4, 1), expect(dbf_invalid_reccount_detected())},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = image;
    c.edit(b);
    auto p = dir.path / "bad.dbf";
    write_bytes(p, b);
    c.expect(p);
  }
  // A header area cut short is refused also when the file is opened for reading only; a header
  // that ends where the file ends opens.
  {
    std::string cut = image;
    // 200 of the 263 area bytes are too few even for an open with flag 0.
    cut.resize(32 * 5 + 1 + 200);
    write_bytes(dir.path / "cut.dbf", cut);
    EXPECT_THROW(open_dbf_file(String(dir.path / "cut.dbf"), 0), dbf_error_buffer_underrun);
    std::string whole = image;
    whole.resize(32 * 5 + 1 + 263);
    // With a count of zero, the file ends exactly where the header ends.
    whole[4] = 0;  // no records
    write_bytes(dir.path / "whole.dbf", whole);
    EXPECT_NO_THROW(open_dbf_file(String(dir.path / "whole.dbf"), OPEN_WRITE));
  }
  // An unsupported version carries its byte.
  {
    std::string other = image;
    other[0] = static_cast<char>(0x83);
    write_bytes(dir.path / "other.dbf", other);
    try {
      open_dbf_file(String(dir.path / "other.dbf"), 0);
      ADD_FAILURE() << "version 0x83 opened";
    } catch (const dbf_unsupported_version& e) {
      // The exception keeps the version byte it was thrown with, 0x83 here, which the error map
      // puts into its detail.
      EXPECT_EQ(e.version, 0x83);
    }
  }
  // A record count the file does not hold is only refused when the file is opened for writing.
  std::string b = image;
  b[4] = 1;
  write_bytes(dir.path / "count.dbf", b);
  // The same count of 1 is accepted when the file is opened for reading only.
  EXPECT_NO_THROW(open_dbf_file(String(dir.path / "count.dbf"), 0));
  // 2.5 records with a count of 2 opens read-write; a count of 3 does not.
  auto p = dir.path / "half.dbf";
  // 2 records of 5 bytes plus 2 more bytes make 12 bytes of data. A count of 2 leaves a piece of a
  // record, which a writing open cuts; a count of 3 needs 15 bytes.
  std::string half = basic_table(0x03, {{"N", 'N', 4, 0}}, 2) + "  ";
  write_bytes(p, half);
  EXPECT_NO_THROW(open_dbf_file(String(p), OPEN_WRITE));
  half[4] = 3;
  write_bytes(p, half);
  EXPECT_THROW(open_dbf_file(String(p), OPEN_WRITE), dbf_invalid_reccount_detected);
  // Widths the codecs rely on.
  for (auto [type, width] : {std::pair{'I', 2}, {'B', 4}, {'Y', 4}, {'T', 9}}) {
    write_bytes(p, basic_table(0x30, {{"F", type, static_cast<uint8_t>(width), 0}}));
    std::string bytes = read_bytes(p);
    // Version 0x30 carries the 263-byte area, so the header length is raised and the zeros are
    // appended, leaving the width as the only fault in the image.
    uint16_t header = static_cast<uint16_t>(bytes.size() + 263);
    std::memcpy(&bytes[8], &header, 2);
    write_bytes(p, bytes + std::string(263, '\0'));
    EXPECT_THROW(open_dbf_file(String(p), 0), dbf_error_file_corruption) << type;
  }
}

}  // namespace
}  // namespace qzbase
