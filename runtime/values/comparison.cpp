// comparison.cpp - Variant comparison. The faults it guards against are listed in comparison.h.
#include "values/comparison.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>

#include <unicode/uchar.h>

#include "values/session_settings.h"
#include "values/string_internal.h"

namespace qzbase {

// Out-of-line entry to cmp_double_inline; every pairing that involves a numeric operand goes
// through it.
int cmp_double_with_tolerance(double a, double b) {
  QZ_TRACE;
  return cmp_double_inline(a, b);
}

// Money is stored scaled by 10000, so the integer is scaled the same way in 128 bits, where an
// int64 times 10000 cannot overflow. For example, raw 25000 (2.5) against i = 2 compares 25000
// with 20000 and gives 1. No double rounding is involved.
int cmp_money_to_int_exact(const money_type_st& m, int64_t i) {
  QZ_TRACE;
  const __int128 raw = m.value;
  const __int128 scaled = static_cast<__int128>(i) * 10000;
  return (raw > scaled) - (raw < scaled);
}

// Negating the mirrored comparison is exact because the result is only -1, 0 or 1.
int cmp_int_to_money_exact(int64_t i, const money_type_st& m) {
  QZ_TRACE;
  return -cmp_money_to_int_exact(m, i);
}

namespace {

using CmpOp = int (*)(const Variant* a, const Variant* b, bool* null_out, const VmStack* stack);

// One handler per ordered pair of tags below 16: 16 × 16 = 256 entries.
struct CmpTable {
  CmpOp f[256];
};

// Row-major index into CmpTable.f; key(3, 5) = 53. Both tags must be below 16, which variant_cmp
// and variant_tags_comparable check.
constexpr int key(int a, int b) { return a * 16 + b; }

template <class T>
inline int three_way(T a, T b) {
  // Returns -1, 0 or 1 without subtraction, so large operands cannot overflow.
  return (a > b) - (a < b);
}

// Marked cold and noinline so the throw stays out of the inlined dispatch path.
[[noreturn]] __attribute__((cold, noinline)) void cmp_mismatch_throw() { throw RuntimeError(kErrOperandTypeMismatch); }

int cmp_mismatch(const Variant*, const Variant*, bool*, const VmStack*) { cmp_mismatch_throw(); }
int cmp_equal(const Variant*, const Variant*, bool*, const VmStack*) { return 0; }
int cmp_less(const Variant*, const Variant*, bool*, const VmStack*) { return -1; }
int cmp_greater(const Variant*, const Variant*, bool*, const VmStack*) { return 1; }
// Only this handler writes null_out. Other handlers leave it untouched, so callers must initialize
// it and check it before using the 0 result.
int cmp_null(const Variant*, const Variant*, bool* null_out, const VmStack*) {
  *null_out = true;
  return 0;
}

int cmp_II(const Variant* a, const Variant* b, bool*, const VmStack*) {
  return three_way(a->integer.value, b->integer.value);
}
// The integer is widened to double so both sides go through the same tolerant comparison as two
// numerics.
int cmp_IN(const Variant* a, const Variant* b, bool*, const VmStack*) {
  return cmp_double_with_tolerance(static_cast<double>(a->integer.value), b->numeric.value);
}
int cmp_NI(const Variant* a, const Variant* b, bool*, const VmStack*) {
  return cmp_double_with_tolerance(a->numeric.value, static_cast<double>(b->integer.value));
}
int cmp_NN(const Variant* a, const Variant* b, bool*, const VmStack*) {
  return cmp_double_with_tolerance(a->numeric.value, b->numeric.value);
}
// Integer and money compare exactly in 128 bits, unlike the numeric and money pairings, which go
// through doubles.
int cmp_IY(const Variant* a, const Variant* b, bool*, const VmStack*) {
  return cmp_int_to_money_exact(a->integer.value, b->money);
}
int cmp_YI(const Variant* a, const Variant* b, bool*, const VmStack*) {
  return cmp_money_to_int_exact(a->money, b->integer.value);
}
// Money as a double: |raw| < 2^127, so the quotient is always finite.
inline double money_as_double(const Variant* v) { return static_cast<double>(v->money.value) / 10000; }
// Money is converted to double here and compared with the same tolerance as other numerics.
int cmp_NY(const Variant* a, const Variant* b, bool*, const VmStack*) {
  return cmp_double_with_tolerance(a->numeric.value, money_as_double(b));
}
int cmp_YN(const Variant* a, const Variant* b, bool*, const VmStack*) {
  return cmp_double_with_tolerance(money_as_double(a), b->numeric.value);
}
// Both money values are compared exactly in 128-bit arithmetic.
int cmp_YY(const Variant* a, const Variant* b, bool*, const VmStack*) {
  return three_way<__int128>(a->money.value, b->money.value);
}
// Dates are ordered by their day count alone.
int cmp_DD(const Variant* a, const Variant* b, bool*, const VmStack*) { return three_way(a->date.day, b->date.day); }
// The day decides first; milliseconds only break a tie between equal days.
int cmp_TT(const Variant* a, const Variant* b, bool*, const VmStack*) {
  if (a->datetime.day != b->datetime.day) return three_way(a->datetime.day, b->datetime.day);
  return three_way(a->datetime.ms, b->datetime.ms);
}
// The comparison mode comes from the session settings on the stack, or PLAIN when no stack is
// given.
int cmp_SS(const Variant* a, const Variant* b, bool*, const VmStack* stack) {
  return compare_strings(a->string, b->string, string_compare_mode(stack));
}
// Objects are ordered by address, so the result is 0 only for the same object, and the ordering
// carries no other meaning.
int cmp_OO(const Variant* a, const Variant* b, bool*, const VmStack*) {
  return three_way(reinterpret_cast<uintptr_t>(a->object.object), reinterpret_cast<uintptr_t>(b->object.object));
}

// Built at compile time. Every pair not assigned below keeps cmp_mismatch and throws; that
// includes boolean against integer and array against array. False sorts before true.
constexpr CmpTable make_cmp_table() {
  CmpTable t{};
  for (CmpOp& f : t.f) f = cmp_mismatch;
  t.f[key(VT_FALSE, VT_FALSE)] = cmp_equal;
  t.f[key(VT_TRUE, VT_TRUE)] = cmp_equal;
  t.f[key(VT_FALSE, VT_TRUE)] = cmp_less;
  t.f[key(VT_TRUE, VT_FALSE)] = cmp_greater;
  // With a NULL on the left, every listed right-hand tag, NULL included, yields a null result.
  for (int b : {VT_FALSE, VT_NULL, VT_TRUE, VT_INTEGER, VT_NUMERIC, VT_MONEY, VT_DATE, VT_DATETIME, VT_STRING,
                VT_OBJECT, VT_ARRAY, VT_REFERENCE}) {
    t.f[key(VT_NULL, b)] = cmp_null;
  }
  // These left-hand tags paired with a NULL on the right yield a null result.
  for (int a :
       {VT_FALSE, VT_TRUE, VT_INTEGER, VT_NUMERIC, VT_MONEY, VT_DATE, VT_DATETIME, VT_STRING, VT_OBJECT, VT_ARRAY}) {
    t.f[key(a, VT_NULL)] = cmp_null;
  }
  t.f[key(VT_INTEGER, VT_INTEGER)] = cmp_II;
  t.f[key(VT_INTEGER, VT_NUMERIC)] = cmp_IN;
  t.f[key(VT_NUMERIC, VT_INTEGER)] = cmp_NI;
  t.f[key(VT_NUMERIC, VT_NUMERIC)] = cmp_NN;
  t.f[key(VT_INTEGER, VT_MONEY)] = cmp_IY;
  t.f[key(VT_MONEY, VT_INTEGER)] = cmp_YI;
  t.f[key(VT_NUMERIC, VT_MONEY)] = cmp_NY;
  t.f[key(VT_MONEY, VT_NUMERIC)] = cmp_YN;
  t.f[key(VT_MONEY, VT_MONEY)] = cmp_YY;
  t.f[key(VT_DATE, VT_DATE)] = cmp_DD;
  t.f[key(VT_DATETIME, VT_DATETIME)] = cmp_TT;
  t.f[key(VT_STRING, VT_STRING)] = cmp_SS;
  t.f[key(VT_OBJECT, VT_OBJECT)] = cmp_OO;
  return t;
}

constexpr CmpTable kCmp = make_cmp_table();

}  // namespace

// A null stack means no session, so PLAIN is used. Otherwise the exact setting chooses between the
// two exact modes.
StringCompare string_compare_mode(const VmStack* stack) {
  QZ_TRACE;
  if (stack == nullptr) return StringCompare::PLAIN;
  return current_settings(stack).exact ? StringCompare::EXACT_ON : StringCompare::EXACT_OFF;
}

// Every mode compares through Collation::unicode_machine whatever the strings' charsets are, so
// this relies on __init_collations having set that global.
int compare_strings(const String& l, const String& r, StringCompare mode) {
  QZ_TRACE;
  const Collation* c = Collation::unicode_machine;
  switch (mode) {
    case StringCompare::PLAIN:
      return c->compare(l.read(), l.end(), l.get_charset(), r.read(), r.end(), r.get_charset());
    case StringCompare::EXACT_ON:
      return c->compare_exact_on(l.read(), l.end(), l.get_charset(), r.read(), r.end(), r.get_charset());
    case StringCompare::EXACT_OFF:
      // EXACT_OFF leaves the switch and is handled by the final return.
      break;
  }
  return c->compare_exact_off(l.read(), l.end(), l.get_charset(), r.read(), r.end(), r.get_charset());
}

StringOrderKeys::StringOrderKeys(const Charset* cs) {
  QZ_TRACE;
  // 0x100 lies above every possible rank (0..255) and marks a byte as unranked. An unsupported
  // charset returns with every byte at 0x100 and charset_ unset.
  for (uint16_t& r : rank_) r = 0x100;
  if (cs == nullptr) return;
  if (is_utf8_charset(cs)) {
    // A byte below 0x80 is a whole character, its own code point, and never part of another.
    for (int b = 0; b < 0x80; ++b) rank_[b] = static_cast<uint16_t>(b);
    charset_ = cs;
    return;
  }
  // Binary text and single-byte code pages decode each byte on its own: a byte ranks by its code
  // point among the distinct code points of all 256 (bytes that decode alike rank alike).
  char32_t decode[256];
  if (is_binary_charset(cs)) {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      const char* p = &c;
      // The charset decodes a single byte as a one-byte input.
      decode[b] = cs->next(&p, p + 1);
    }
  } else if (const sbcs_tables_st* t = sbcs_tables(cs)) {
    std::copy(t->decode, t->decode + 256, decode);
  } else {
    return;
  }
  char32_t points[256];
  std::copy(decode, decode + 256, points);
  // Sorting and then deduplicating gives dense ranks. If two bytes decode to the same code point
  // they share a rank, and with 200 distinct code points the ranks run 0..199.
  std::sort(points, points + 256);
  char32_t* end = std::unique(points, points + 256);
  // lower_bound finds a byte's code point among the distinct points; its offset from the start is
  // the rank.
  for (int b = 0; b < 256; ++b) rank_[b] = static_cast<uint16_t>(std::lower_bound(points, end, decode[b]) - points);
  charset_ = cs;
}

namespace {

// UTF-8: a byte below 0x80 is always a whole character, its own code point.
constexpr StringEquals::Tables make_utf8_equals_tables() {
  StringEquals::Tables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    // A byte of 0x80 or above begins or continues a multi-byte sequence, so its code point is
    // unknown from the byte alone.
    t.code[b] = b < 0x80 ? b : StringEquals::kUnknown;
    t.rest[b] = b >= 0x80 ? StringEquals::kRestUnknown
                          : (b == ' ' || b == '\t' ? StringEquals::kRestBlank : StringEquals::kRestOther);
  }
  return t;
}
constexpr StringEquals::Tables kUtf8Equals = make_utf8_equals_tables();

// A single-byte code page: every byte is a whole character. Made once per charset kind, in the
// slots of its decoding tables, and shared by every thread; never freed.
std::atomic<const StringEquals::Tables*> equals_slots[kSbcsSlots];

// Returns null for a charset with no single-byte decoding tables.
const StringEquals::Tables* single_byte_equals_tables(const Charset* cs) {
  const sbcs_tables_st* t = sbcs_tables(cs);
  if (t == nullptr) return nullptr;
  // Two slots per charset id: the low 16 bits of csid times 2, plus 1 when the charset is flagged.
  // A flagged csid 5 uses slot 11.
  const size_t slot = (cs->csid() & 0xFFFF) * 2 + (cs->is_flagged() ? 1 : 0);
  const StringEquals::Tables* known = equals_slots[slot].load(std::memory_order_acquire);
  if (known != nullptr) return known;
  auto made = std::make_unique<StringEquals::Tables>();
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<uint32_t>(t->decode[b]);
    made->code[b] = c;
    // ASCII is tested directly; other code points fall back to ICU's u_isblank.
    const bool blank = c < 0x80 ? c == U' ' || c == U'\t' : u_isblank(static_cast<UChar32>(c)) != 0;
    made->rest[b] = blank ? StringEquals::kRestBlank : StringEquals::kRestOther;
  }
  // Another thread may have made them meanwhile: the first stored wins, the same either way.
  const StringEquals::Tables* expected = nullptr;
  // If the exchange fails, made is freed by unique_ptr and expected holds the winning tables.
  if (equals_slots[slot].compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
    // Ownership passes to the slot for the rest of the process.
    return made.release();
  }
  return expected;
}

}  // namespace

// tables_ stays null for a charset that is neither UTF-8 nor a single-byte code page with decoding
// tables, and in that case charset_ is not set.
StringEquals::StringEquals(const String& text, StringCompare mode) : text_(text), mode_(mode) {
  QZ_TRACE;
  const Charset* cs = text.get_charset();
  if (is_utf8_charset(cs)) {
    tables_ = &kUtf8Equals;
  } else {
    tables_ = single_byte_equals_tables(cs);
  }
  if (tables_ != nullptr) charset_ = cs;
}

int variant_cmp(const Variant* a, const Variant* b, bool* null_out, const VmStack* stack) {
  QZ_TRACE;
  // The OR is 16 or more exactly when either tag is, which keeps key() inside the 256-entry table;
  // 3 | 17 = 19, for instance.
  if ((a->tag | b->tag) >= 16) throw_assert_failed();
  return kCmp.f[key(a->tag, b->tag)](a, b, null_out, stack);
}

bool variant_tags_comparable(uint8_t a, uint8_t b) {
  QZ_TRACE;
  if ((a | b) >= 16) return false;
  // A pair is comparable when its handler is anything other than cmp_mismatch, so pairs that yield
  // NULL count as comparable.
  return kCmp.f[key(a, b)] != cmp_mismatch;
}

}  // namespace qzbase
