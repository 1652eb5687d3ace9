// width_table.cpp - the compile-time result types of the character functions whose width the
// compiler can tell from their arguments.
#include "builtins/tables.h"
#include "vm/library.h"

#include <algorithm>

namespace qzbase {

namespace {

// The type code written by set_result for every result of this table.
constexpr uint32_t kCharacter = 10;
// A bit of the type code; set_result adds it when any argument it is given may be null.
constexpr uint32_t kNullable = 16;

bool nullable(const compiler_type_info_st& t) { return (t.type & kNullable) != 0; }

// The constant integer of a known argument; false when it is not a number.
bool constant_count(const compiler_type_info_st& t, const Variant& v, int64_t* out) {
  // Only a compile-time constant argument gives a count; a number that is computed at run time
  // leaves the width to the fallback.
  if (!t.constant) return false;
  switch (v.tag) {
    case VT_INTEGER:
    case VT_NUMERIC:
    case VT_MONEY:
      *out = static_cast<long>(v);
      return true;
    default:
      return false;
  }
}

void set_result(compiler_type_info_st* out, bool may_be_null, bool known) {
  out->type = kCharacter | (may_be_null ? kNullable : 0);
  out->constant = known;
}

// ALLTRIM, LTRIM, RTRIM, TRIM: as wide as the text.
void trim_width(size_t argc, const compiler_type_info_st* args, const Variant*, compiler_type_info_st* out) {
  QZ_TRACE;
  // With no argument, out is left untouched. The result is constant only when every argument is,
  // but only the text decides nullability and width.
  if (argc == 0) return;
  bool known = true;
  for (size_t i = 0; i < argc; ++i) known = known && args[i].constant;
  set_result(out, nullable(args[0]), known);
  out->width = args[0].width;
}

void left_width(size_t argc, const compiler_type_info_st* args, const Variant* constargs, compiler_type_info_st* out) {
  QZ_TRACE;
  if (argc < 2) return;
  set_result(out, nullable(args[0]) || nullable(args[1]), args[0].constant && args[1].constant);
  int64_t n = 0;
  // A constant count gives the width itself, with negatives clamped: LEFT(x, 5) gives 5 and
  // LEFT(x, -2) gives 0. Otherwise the result is as wide as the text.
  if (constant_count(args[1], constargs[1], &n)) {
    out->width = n < 0 ? 0 : n;
  } else {
    out->width = args[0].width;
  }
}

void substr_width(size_t argc, const compiler_type_info_st* args, const Variant* constargs,
                  compiler_type_info_st* out) {
  QZ_TRACE;
  if (argc < 2) return;
  int64_t w = args[0].width;
  if (argc == 2) {
    set_result(out, nullable(args[0]) || nullable(args[1]), args[0].constant && args[1].constant);
    int64_t start = 0;
    // The width drops by start - 1 and never goes below zero: width 10 with start 4 gives 7, and
    // start 15 gives 10 - min(10, 14) = 0. This happens only when the width is not negative and
    // start is at least 1.
    if (w >= 0 && constant_count(args[1], constargs[1], &start) && start >= 1) {
      out->width = w - std::min(w, start - 1);
    } else {
      out->width = w;
    }
    return;
  }
  set_result(out, nullable(args[0]) || nullable(args[1]) || nullable(args[2]),
             args[0].constant && args[1].constant && args[2].constant);
  int64_t length = 0;
  // A constant length is taken as it is, with no check against the text width: SUBSTR(x, 2, 3)
  // gives 3.
  if (constant_count(args[2], constargs[2], &length)) {
    out->width = length < 0 ? 0 : length;
  } else {
    out->width = w;
  }
}

// BINTOC: the width depends on the kind of its argument and stays unknown.
void bintoc_width(size_t argc, const compiler_type_info_st* args, const Variant*, compiler_type_info_st* out) {
  QZ_TRACE;
  if (argc == 0) return;
  if (argc == 1) {
    // Only the type and constness are set here; out->width is left as the caller had it.
    set_result(out, nullable(args[0]), args[0].constant);
  } else {
    set_result(out, nullable(args[0]) || nullable(args[1]), args[0].constant && args[1].constant);
  }
}

}  // namespace

// Rows end with a null sentinel, which the count below leaves out, so it is 7.
constexpr module_result_width_st builtin_result_widths[] = {
    {"alltrim", trim_width},  {"bintoc", bintoc_width}, {"left", left_width}, {"ltrim", trim_width},
    {"substr", substr_width}, {"rtrim", trim_width},    {"trim", trim_width}, {nullptr, nullptr},
};

const size_t builtin_result_width_count = sizeof(builtin_result_widths) / sizeof(builtin_result_widths[0]) - 1;

namespace {
constexpr auto kResultWidthOrder = row_order(builtin_result_widths);
// A name given twice stops the build here rather than at run time.
static_assert(row_names_distinct(builtin_result_widths, kResultWidthOrder), "a name of the table is given twice");
}  // namespace
const uint32_t* const builtin_result_width_order = kResultWidthOrder.data();

}  // namespace qzbase
