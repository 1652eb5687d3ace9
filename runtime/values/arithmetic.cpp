// arithmetic.cpp - Variant arithmetic. The faults it guards against are listed in arithmetic.h.
#include "values/arithmetic.h"

#include <cfloat>
#include <cmath>

#include "values/comparison.h"
#include "values/julian.h"

namespace qzbase {

// ---------------------------------------------------------------------------------------------
// Numeric steps
// ---------------------------------------------------------------------------------------------

namespace {

// numeric_scaled with p = value x 10^d already formed and |p| < 2^52.
inline double scaled_in_reach(double value, uint64_t decimals, uint64_t d, double p) {
  // A value with free decimals, or with fewer known decimals than requested, has no finer exact
  // scale to start from, so the product is simply rounded. Otherwise rounding happens in two
  // steps. For a value 2.675 with 3 decimals scaled to 2, value x 100 can land just under 267.5
  // and round to 267. value x 1000 rounds to 2675, and 2675 / 10 rounded half away from zero gives
  // 268.
  if (decimals == free_decimals || decimals < d) return std::round(p);
  const double q = decimals == d ? p : value * pow10_double(decimals);
  // The negated comparison also sends a NaN q to the one-step rounding.
  if (!(std::fabs(q) <= kNumericExactLimit)) return std::round(p);  // the exact step is out of reach
  const int64_t i = static_cast<int64_t>(std::round(q));
  const uint64_t k = decimals - d;
  if (k == 0) return static_cast<double>(i);
  if (k > 18) return 0.0;  // |i| < 2^52 < 10^16 / 2: the quotient rounds to 0
  // Integer division by 10^k, with halves rounded away from zero, takes the value from its own
  // decimal scale down to d decimals.
  return static_cast<double>(div_round_half_away_i64(i, kPow10Int[k]));
}

}  // namespace

// Returns value x 10^d rounded to a whole number, using decimals (the value's known scale) to
// round exactly where it can. The result stays a double, so it can be NaN, infinite or beyond
// int64.
double numeric_scaled(double value, uint64_t decimals, uint64_t d) {
  QZ_TRACE;
  const double p = value * pow10_double(d);
  if (!(std::fabs(p) < kTwo52)) return p;  // integral already, or NaN / infinite
  return scaled_in_reach(value, decimals, d, p);
}

// Only the value changes; decimals keep the old scale, so the caller must read the result as
// scaled by 10^d.
void numeric_scale(numeric_type_st* n, uint64_t d) {
  QZ_TRACE;
  n->value = numeric_scaled(n->value, n->decimals, d);
}

// Scales, rounds as numeric_scaled does, then divides back. The quotient is a double again, so it
// need not print with exactly d digits. Values whose product reaches 2^52 keep their value, but
// decimals become d in every case.
void numeric_round(numeric_type_st* n, uint64_t d) {
  QZ_TRACE;
  const double scale = pow10_double(d);
  const double p = n->value * scale;
  if (std::fabs(p) < kTwo52) n->value = scaled_in_reach(n->value, n->decimals, d, p) / scale;
  n->decimals = d;
}

// Folds a millisecond offset of any sign into whole days with floored division, so ms ends in [0,
// 86400000). For day 10 and ms -1, q = 0 and r = -1, which becomes r = 86399999 and day 9. On
// false, out is left unwritten.
bool datetime_normalize(int64_t day, int64_t ms, datetime_st* out) {
  QZ_TRACE;
  int64_t q = ms / 86400000;
  int64_t r = ms % 86400000;
  if (r < 0) {
    r += 86400000;
    q -= 1;
  }
  day += q;
  if (day < 1 || day > kMaxDateDay) return false;
  out->day = static_cast<uint32_t>(day);
  out->ms = static_cast<int32_t>(r);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Helpers of the operations
// ---------------------------------------------------------------------------------------------

namespace {

// Every arithmetic fault leaves through this one throwing function. The attributes keep the throw
// out of the callers' inlined fast paths.
[[noreturn]] __attribute__((cold, noinline)) void arith_error(int code) { throw RuntimeError(code); }

using BinaryOp = void (*)(Variant* left, const Variant* right);

// One handler per (left tag, right tag) pair, for tags 0 to 15, indexed by key().
struct OpTable {
  BinaryOp f[256];
};

constexpr int key(int left, int right) { return left * 16 + right; }

inline void check_tags(const Variant* left, const Variant* right) {
  // Tags are unsigned bytes, so the OR is 16 or more exactly when either tag is. This keeps key()
  // below 256, inside OpTable.
  if ((left->tag | right->tag) >= 16) throw_assert_failed();
}

// Overwrites the payload and tag without releasing what v held before.
inline void set_numeric(Variant* v, double value, uint64_t decimals) {
  v->numeric.value = value;
  v->numeric.decimals = decimals;
  v->tag = VT_NUMERIC;
}

inline void set_integer(Variant* v, int64_t value) {
  v->integer.value = value;
  v->tag = VT_INTEGER;
}

// 2^63 as a double: the first magnitude that leaves int64.
constexpr double kTwo63 = 9223372036854775808.0;

// An integer when the integral double fits int64; a numeric with 0 decimals otherwise (also for
// a NaN or an infinity).
inline void set_integral(Variant* v, double integral) {
  // Both bounds are exact in a double. A NaN fails both comparisons and becomes a numeric.
  if (integral >= -kTwo63 && integral < kTwo63) {
    set_integer(v, static_cast<int64_t>(integral));
  } else {
    set_numeric(v, integral, 0);
  }
}

inline money_wide money_of_numeric(const Variant* v) {
  money_wide raw;
  // A numeric that cannot be represented as money raises the money range error.
  if (!numeric_to_money_checked(v->numeric.decimals, v->numeric.value, &raw)) throw_money_range();
  return raw;
}

// The raw value of an integer, numeric or money operand of a money operation.
inline money_wide money_operand(const Variant* v) {
  switch (v->tag) {
    case VT_INTEGER:
      // Raw money carries four decimals, so an integer is widened first and then multiplied by
      // 10000, where int64 could wrap.
      return static_cast<money_wide>(v->integer.value) * 10000;
    case VT_NUMERIC:
      return money_of_numeric(v);
    default:
      // Reached only for VT_MONEY, since callers pass integer, numeric or money operands.
      return v->money.value;
  }
}

inline void store_date(Variant* v, int64_t day) {
  // Day 0 is the empty date, so a result must be a real day from 1 up to kMaxDateDay.
  if (day < 1 || day > kMaxDateDay) arith_error(kErrInvalidDate);
  v->date.day = static_cast<uint32_t>(day);
}

// A numeric day or second count as a 64-bit integer (truncated or rounded by the caller);
// kErrInvalidDate (2034) when it cannot move any date within range.
inline int64_t bounded_count(double v) {
  // The bound keeps the cast in range and makes later day additions unable to overflow int64.
  if (!(std::fabs(v) < 1e15)) arith_error(kErrInvalidDate);  // also NaN
  return static_cast<int64_t>(v);
}

// The datetime moved by a signed number of seconds; an empty datetime stays.
void datetime_add_seconds(Variant* v, int64_t seconds, bool subtract) {
  // Day 0 marks an empty datetime. It is returned untouched, whatever the offset.
  if (v->datetime.day == 0) return;
  // q truncates toward zero and rem_ms keeps the sign of seconds. For -90000 seconds, q = -1 and
  // rem_ms = -3600000. datetime_normalize then carries any ms outside one day into the day count.
  const int64_t q = seconds / 86400;
  const int64_t rem_ms = (seconds - q * 86400) * 1000;
  int64_t day = v->datetime.day;
  int64_t ms = v->datetime.ms;
  if (subtract) {
    day -= q;
    ms -= rem_ms;
  } else {
    day += q;
    ms += rem_ms;
  }
  if (!datetime_normalize(day, ms, &v->datetime)) arith_error(kErrInvalidDate);
}

// A fractional second count is rounded to the nearest second, halves away from zero, before the
// range check.
inline int64_t round_seconds(double v) { return bounded_count(std::round(v)); }

void release_to_null(Variant* v) {
  // Frees the string's contents before the tag change, because a plain retag would leave them
  // unowned.
  v->release(nullptr);
  v->tag = VT_NULL;
}

// ---------------------------------------------------------------------------------------------
// Addition
// ---------------------------------------------------------------------------------------------

void add_mismatch(Variant*, const Variant*) { arith_error(kErrOperandTypeMismatch); }
// NULL on the left absorbs any listed right operand and stays NULL.
void keep_left(Variant*, const Variant*) {}
// A non-string left owns nothing, so it is just retagged.
void left_to_null(Variant* l, const Variant*) { l->tag = VT_NULL; }
void string_to_null(Variant* l, const Variant*) { release_to_null(l); }

void add_II(Variant* l, const Variant* r) {
  const int64_t a = l->integer.value, b = r->integer.value;
  int64_t s;
  // On int64 overflow the sum is redone in doubles and becomes a numeric with 0 decimals.
  if (__builtin_add_overflow(a, b, &s)) {
    set_numeric(l, static_cast<double>(a) + static_cast<double>(b), 0);
  } else {
    l->integer.value = s;
  }
}
void add_IN(Variant* l, const Variant* r) {
  // The result adopts the numeric's decimals.
  set_numeric(l, static_cast<double>(l->integer.value) + r->numeric.value, r->numeric.decimals);
}
void add_NI(Variant* l, const Variant* r) { l->numeric.value += static_cast<double>(r->integer.value); }
void add_NN(Variant* l, const Variant* r) {
  // r is read into b before l changes, so a self-addition (r == l) sees the original operand.
  const numeric_type_st b = r->numeric;
  l->numeric.value += b.value;
  // The sum keeps the larger of the two decimal counts. For example, 1.5 (1 decimal) plus 0.25 (2
  // decimals) gives 2 decimals, and the result is then normalized.
  if (b.decimals > l->numeric.decimals) l->numeric.decimals = b.decimals;
  numeric_normalize(&l->numeric);
}
// Every integer, numeric and money combination goes through raw four-decimal values, so the sum is
// an exact integer addition. The left raw value is read before the left variant is overwritten.
void add_money(Variant* l, const Variant* r) { store_money(l, money_operand(l) + money_operand(r)); }
void add_DI(Variant* l, const Variant* r) {
  // An empty date stays empty.
  if (l->date.day == 0) return;
  int64_t day;
  // Overflow in the day sum is reported as an invalid date, not as wrapped arithmetic.
  if (__builtin_add_overflow(static_cast<int64_t>(l->date.day), r->integer.value, &day)) arith_error(kErrInvalidDate);
  store_date(l, day);
}
void add_DN(Variant* l, const Variant* r) {
  if (l->date.day == 0) return;
  // A numeric day count is truncated toward zero, so 2.9 adds 2 days and -2.9 subtracts 2.
  store_date(l, static_cast<int64_t>(l->date.day) + bounded_count(std::trunc(r->numeric.value)));
}
// An integer added to a datetime counts seconds.
void add_TI(Variant* l, const Variant* r) { datetime_add_seconds(l, r->integer.value, false); }
void add_TN(Variant* l, const Variant* r) {
  // The empty check comes before rounding, so a NaN or huge count on an empty datetime raises
  // nothing.
  if (l->datetime.day == 0) return;
  datetime_add_seconds(l, round_seconds(r->numeric.value), false);
}
void add_SS(Variant* l, const Variant* r) {
  try {
    l->string.add(&r->string);
  } catch (const cstran_chars_lost&) {
    // A lost-character translation failure becomes a runtime error that names the left string's
    // charset.
    throw RuntimeError(kErrCharsetTranslation, String(l->string.get_charset()->name()));
  }
}
// The operation is applied to the reference's target, which receives the result; the reference
// itself is unchanged.
void add_P(Variant* l, const Variant* r) { variant_add(l->reference.target, r); }

constexpr OpTable make_add_table() {
  OpTable t{};
  // Any pair not set below raises a type mismatch. variant_arith_type_error recognizes that
  // default by comparing against this pointer.
  for (BinaryOp& f : t.f) f = add_mismatch;
  t.f[key(VT_INTEGER, VT_INTEGER)] = add_II;
  t.f[key(VT_INTEGER, VT_NUMERIC)] = add_IN;
  t.f[key(VT_INTEGER, VT_MONEY)] = add_money;
  t.f[key(VT_NUMERIC, VT_INTEGER)] = add_NI;
  t.f[key(VT_NUMERIC, VT_NUMERIC)] = add_NN;
  t.f[key(VT_NUMERIC, VT_MONEY)] = add_money;
  t.f[key(VT_MONEY, VT_INTEGER)] = add_money;
  t.f[key(VT_MONEY, VT_NUMERIC)] = add_money;
  t.f[key(VT_MONEY, VT_MONEY)] = add_money;
  t.f[key(VT_DATE, VT_INTEGER)] = add_DI;
  t.f[key(VT_DATE, VT_NUMERIC)] = add_DN;
  t.f[key(VT_DATETIME, VT_INTEGER)] = add_TI;
  t.f[key(VT_DATETIME, VT_NUMERIC)] = add_TN;
  t.f[key(VT_STRING, VT_STRING)] = add_SS;
  // NULL plus a null, number, date, datetime or string stays NULL.
  for (int r : {VT_INTEGER, VT_NUMERIC, VT_MONEY, VT_DATE, VT_DATETIME, VT_STRING, VT_NULL}) {
    t.f[key(VT_NULL, r)] = keep_left;
  }
  for (int l : {VT_INTEGER, VT_NUMERIC, VT_MONEY, VT_DATE, VT_DATETIME}) t.f[key(l, VT_NULL)] = left_to_null;
  t.f[key(VT_STRING, VT_NULL)] = string_to_null;
  for (int r = 0; r < 16; ++r) {
    // A reference on the left forwards every right tag except VT_TRUE and VT_REFERENCE, which keep
    // the mismatch handler.
    if (r != VT_TRUE && r != VT_REFERENCE) t.f[key(VT_REFERENCE, r)] = add_P;
  }
  return t;
}

// The table is built at compile time, so dispatch is a single indexed call.
constexpr OpTable kAdd = make_add_table();

// ---------------------------------------------------------------------------------------------
// Subtraction
// ---------------------------------------------------------------------------------------------

void sub_II(Variant* l, const Variant* r) {
  const int64_t a = l->integer.value, b = r->integer.value;
  int64_t s;
  // As in addition, an int64 overflow falls back to a double difference with 0 decimals.
  if (__builtin_sub_overflow(a, b, &s)) {
    set_numeric(l, static_cast<double>(a) - static_cast<double>(b), 0);
  } else {
    l->integer.value = s;
  }
}
void sub_IN(Variant* l, const Variant* r) {
  set_numeric(l, static_cast<double>(l->integer.value) - r->numeric.value, r->numeric.decimals);
}
void sub_NI(Variant* l, const Variant* r) { l->numeric.value -= static_cast<double>(r->integer.value); }
void sub_NN(Variant* l, const Variant* r) {
  const numeric_type_st b = r->numeric;
  l->numeric.value -= b.value;
  if (b.decimals > l->numeric.decimals) l->numeric.decimals = b.decimals;
  numeric_normalize(&l->numeric);
}
void sub_money(Variant* l, const Variant* r) { store_money(l, money_operand(l) - money_operand(r)); }
void sub_DI(Variant* l, const Variant* r) {
  if (l->date.day == 0) return;
  int64_t day;
  if (__builtin_sub_overflow(static_cast<int64_t>(l->date.day), r->integer.value, &day)) arith_error(kErrInvalidDate);
  store_date(l, day);
}
void sub_DN(Variant* l, const Variant* r) {
  if (l->date.day == 0) return;
  store_date(l, static_cast<int64_t>(l->date.day) - bounded_count(std::trunc(r->numeric.value)));
}
// Day difference as an integer, turning the left date into an integer. If either date is empty,
// the result is 0.
void sub_DD(Variant* l, const Variant* r) {
  const uint32_t a = l->date.day, b = r->date.day;
  set_integer(l, (a == 0 || b == 0) ? 0 : static_cast<int64_t>(a) - static_cast<int64_t>(b));
}
void sub_TI(Variant* l, const Variant* r) { datetime_add_seconds(l, r->integer.value, true); }
void sub_TN(Variant* l, const Variant* r) {
  if (l->datetime.day == 0) return;
  datetime_add_seconds(l, round_seconds(r->numeric.value), true);
}
void sub_SS(Variant* l, const Variant* r) {
  const String right = r->string;  // r may be l itself, whose text the trim shortens
  // String subtraction trims the left string's trailing blanks and then appends the right string.
  l->string.rtrim();
  try {
    l->string.add(right);
  } catch (const cstran_chars_lost&) {
    throw RuntimeError(kErrCharsetTranslation, String(l->string.get_charset()->name()));
  }
}
void sub_P(Variant* l, const Variant* r) { variant_sub(l->reference.target, r); }

constexpr OpTable make_sub_table() {
  OpTable t{};
  // The mismatch default reuses add_mismatch so the type-error query can test both tables alike.
  for (BinaryOp& f : t.f) f = add_mismatch;
  t.f[key(VT_INTEGER, VT_INTEGER)] = sub_II;
  t.f[key(VT_INTEGER, VT_NUMERIC)] = sub_IN;
  t.f[key(VT_INTEGER, VT_MONEY)] = sub_money;
  t.f[key(VT_NUMERIC, VT_INTEGER)] = sub_NI;
  t.f[key(VT_NUMERIC, VT_NUMERIC)] = sub_NN;
  t.f[key(VT_NUMERIC, VT_MONEY)] = sub_money;
  t.f[key(VT_MONEY, VT_INTEGER)] = sub_money;
  t.f[key(VT_MONEY, VT_NUMERIC)] = sub_money;
  t.f[key(VT_MONEY, VT_MONEY)] = sub_money;
  t.f[key(VT_DATE, VT_INTEGER)] = sub_DI;
  t.f[key(VT_DATE, VT_NUMERIC)] = sub_DN;
  t.f[key(VT_DATE, VT_DATE)] = sub_DD;
  t.f[key(VT_DATETIME, VT_INTEGER)] = sub_TI;
  t.f[key(VT_DATETIME, VT_NUMERIC)] = sub_TN;
  t.f[key(VT_STRING, VT_STRING)] = sub_SS;
  // Here every right tag, references included, is forwarded to the target.
  for (int r = 0; r < 16; ++r) t.f[key(VT_REFERENCE, r)] = sub_P;
  return t;
}

constexpr OpTable kSub = make_sub_table();

// ---------------------------------------------------------------------------------------------
// Multiplication
// ---------------------------------------------------------------------------------------------

void type_error(Variant*, const Variant*) { arith_error(kErrInvalidArgument); }

void mul_II(Variant* l, const Variant* r) {
  const int64_t a = l->integer.value, b = r->integer.value;
  int64_t p;
  // An int64 overflow falls back to a double product with 0 decimals.
  if (__builtin_mul_overflow(a, b, &p)) {
    set_numeric(l, static_cast<double>(a) * static_cast<double>(b), 0);
  } else {
    l->integer.value = p;
  }
}
void mul_IN(Variant* l, const Variant* r) {
  set_numeric(l, static_cast<double>(l->integer.value) * r->numeric.value, r->numeric.decimals);
}
void mul_NI(Variant* l, const Variant* r) { l->numeric.value *= static_cast<double>(r->integer.value); }
void mul_NN(Variant* l, const Variant* r) {
  const uint64_t a = l->numeric.decimals, b = r->numeric.decimals;
  l->numeric.value *= r->numeric.value;
  uint64_t d = free_decimals;
  // Fixed decimal counts add, so 1.25 (2 decimals) x 0.5 (1 decimal) gives 3. Free decimals, or a
  // sum above 15, leave the product's decimals free. Testing each count against 15 first keeps a +
  // b from wrapping.
  if (a != free_decimals && b != free_decimals && a <= 15 && b <= 15 && a + b <= 15) d = a + b;
  l->numeric.decimals = d;
}
void mul_IY(Variant* l, const Variant* r) {
  money_wide p;
  // A plain integer times a raw money value already has four decimals, so no rescaling is needed.
  if (!money_mul_checked(l->integer.value, r->money.value, &p)) throw_money_range();
  store_money(l, p);
}
void mul_YI(Variant* l, const Variant* r) {
  money_wide p;
  if (!money_mul_int_checked(l->money.value, r->integer.value, &p)) throw_money_range();
  store_money(l, p);
}
// N x Y, Y x N, Y x Y: the product of the raw values carries 8 decimals; back to 4, rounded.
void mul_money(Variant* l, const Variant* r) {
  money_wide p;
  if (!money_mul_checked(money_operand(l), money_operand(r), &p)) throw_money_range();
  // Adding or subtracting the half unit before the truncating division rounds half away from zero.
  // For $1.5 x $2, 15000 x 20000 = 300000000, which becomes 30000, i.e. $3.0000.
  store_money(l, (p >= 0 ? p + 5000 : p - 5000) / 10000);
}

constexpr OpTable make_mul_table() {
  OpTable t{};
  // Pairs not listed, NULL included, raise an invalid-argument error rather than propagating NULL.
  for (BinaryOp& f : t.f) f = type_error;
  t.f[key(VT_INTEGER, VT_INTEGER)] = mul_II;
  t.f[key(VT_INTEGER, VT_NUMERIC)] = mul_IN;
  t.f[key(VT_INTEGER, VT_MONEY)] = mul_IY;
  t.f[key(VT_NUMERIC, VT_INTEGER)] = mul_NI;
  t.f[key(VT_NUMERIC, VT_NUMERIC)] = mul_NN;
  t.f[key(VT_NUMERIC, VT_MONEY)] = mul_money;
  t.f[key(VT_MONEY, VT_INTEGER)] = mul_YI;
  t.f[key(VT_MONEY, VT_NUMERIC)] = mul_money;
  t.f[key(VT_MONEY, VT_MONEY)] = mul_money;
  return t;
}

constexpr OpTable kMul = make_mul_table();

// ---------------------------------------------------------------------------------------------
// Division
// ---------------------------------------------------------------------------------------------

// A double quotient: an integer when it is integral within the tolerance (and not a tiny
// non-zero value rounding to 0), a numeric with free decimals otherwise.
void set_quotient(Variant* l, double q) {
  const double rq = std::round(q);
  // A tiny non-zero quotient that rounds to 0 stays numeric. A quotient such as 0.3 / 0.1, which
  // comes out as 2.9999999999999996, becomes the integer 3 when the tolerance treats it as equal
  // to 3. Infinities and NaN fail the range tests and stay numeric.
  if ((rq != 0 || q == 0) && rq >= -kTwo63 && rq < kTwo63 && cmp_double_with_tolerance(q, rq) == 0) {
    set_integer(l, static_cast<int64_t>(rq));
  } else {
    set_numeric(l, q, free_decimals);
  }
}

void div_II(Variant* l, const Variant* r) {
  const int64_t a = l->integer.value, b = r->integer.value;
  // An exact quotient stays an integer. INT64_MIN / -1 would overflow and is kept out. A zero
  // divisor takes the double path, yielding an infinity or NaN numeric.
  if (b != 0 && !(b == -1 && a == INT64_MIN) && a % b == 0) {
    l->integer.value = a / b;
  } else {
    set_numeric(l, static_cast<double>(a) / static_cast<double>(b), free_decimals);
  }
}
void div_IN(Variant* l, const Variant* r) { set_quotient(l, static_cast<double>(l->integer.value) / r->numeric.value); }
void div_NI(Variant* l, const Variant* r) { set_quotient(l, l->numeric.value / static_cast<double>(r->integer.value)); }
void div_NN(Variant* l, const Variant* r) { set_quotient(l, l->numeric.value / r->numeric.value); }
void div_IY(Variant* l, const Variant* r) {
  const money_wide d = r->money.value;
  if (d == 0) throw_money_range();
  // The integer is scaled by 10^4 to money units and by another 10^4 so the quotient of raw values
  // keeps four decimals. For 3 / $2, 300000000 / 20000 gives 15000, i.e. $1.5000.
  store_money(l, div_round_half_away(static_cast<money_wide>(l->integer.value) * 100000000, d));
}
void div_YI(Variant* l, const Variant* r) {
  const int64_t d = r->integer.value;
  if (d == 0) throw_money_range();
  // Raw divided by a plain integer keeps four decimals. For $1 / 3, 10000 / 3 rounds to 3333.
  store_money(l, div_round_half_away(l->money.value, static_cast<money_wide>(d)));
}
void div_money(Variant* l, const Variant* r) {
  const money_wide a = money_operand(l);
  const money_wide d = money_operand(r);
  if (d == 0) throw_money_range();
  money_wide n;
  // The ratio of two raw values has no scale, so the dividend is scaled by 10000 first. For $1 /
  // $3, 100000000 / 30000 rounds to 3333, i.e. $0.3333.
  if (!money_mul_checked(a, 10000, &n)) throw_money_range();
  store_money(l, div_round_half_away(n, d));
}

constexpr OpTable make_div_table() {
  OpTable t{};
  for (BinaryOp& f : t.f) f = type_error;
  t.f[key(VT_INTEGER, VT_INTEGER)] = div_II;
  t.f[key(VT_INTEGER, VT_NUMERIC)] = div_IN;
  t.f[key(VT_INTEGER, VT_MONEY)] = div_IY;
  t.f[key(VT_NUMERIC, VT_INTEGER)] = div_NI;
  t.f[key(VT_NUMERIC, VT_NUMERIC)] = div_NN;
  t.f[key(VT_NUMERIC, VT_MONEY)] = div_money;
  t.f[key(VT_MONEY, VT_INTEGER)] = div_YI;
  t.f[key(VT_MONEY, VT_NUMERIC)] = div_money;
  t.f[key(VT_MONEY, VT_MONEY)] = div_money;
  return t;
}

constexpr OpTable kDiv = make_div_table();

// ---------------------------------------------------------------------------------------------
// Power
// ---------------------------------------------------------------------------------------------

inline double power_operand(const Variant* v) {
  switch (v->tag) {
    case VT_INTEGER:
      return static_cast<double>(v->integer.value);
    case VT_NUMERIC:
      return v->numeric.value;
    default:
      // A money operand enters the power as its decimal value.
      return static_cast<double>(v->money.value) / 10000.0;  // |raw| < 2^95: always finite
  }
}

void pow_numbers(Variant* l, const Variant* r) {
  const double p = std::pow(power_operand(l), power_operand(r));
  // Only NaN results are rejected, as in (-8)^0.5; infinities pass through. Every result, even
  // 2^3, is a numeric with free decimals.
  if (p != p) arith_error(kErrPowerDomain);
  set_numeric(l, p, free_decimals);
}

constexpr OpTable make_pow_table() {
  OpTable t{};
  for (BinaryOp& f : t.f) f = type_error;
  for (int a : {VT_INTEGER, VT_NUMERIC, VT_MONEY}) {
    for (int b : {VT_INTEGER, VT_NUMERIC, VT_MONEY}) t.f[key(a, b)] = pow_numbers;
  }
  return t;
}

constexpr OpTable kPow = make_pow_table();

// An integer's or a numeric's value.
bool plain_number(const Variant* v, double* out) {
  if (v->tag == VT_INTEGER) {
    *out = static_cast<double>(v->integer.value);
    return true;
  }
  if (v->tag == VT_NUMERIC) {
    *out = v->numeric.value;
    return true;
  }
  return false;
}

// An integer, numeric or money operand (what money_operand reads).
inline bool money_number(const Variant* v) {
  return v->tag == VT_INTEGER || v->tag == VT_NUMERIC || v->tag == VT_MONEY;
}

// Releases a temporary with the given stack when it goes out of scope.
class StackTemp {
 public:
  explicit StackTemp(VmStack* stack) : stack_(stack) {}
  ~StackTemp() {
    try {
      // Runs even when an operation throws, so the temporaries of variant_mod are always released.
      value.release(stack_);
    } catch (...) {
      // Only a string can be here (arithmetic makes no object); its release does not throw.
    }
  }
  StackTemp(const StackTemp&) = delete;
  StackTemp& operator=(const StackTemp&) = delete;
  Variant value;

 private:
  VmStack* stack_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------------

void variant_add(Variant* left, const Variant* right) {
  QZ_TRACE;
  check_tags(left, right);
  // The result replaces left in place; right is only read.
  kAdd.f[key(left->tag, right->tag)](left, right);
}

void variant_sub(Variant* left, const Variant* right) {
  QZ_TRACE;
  check_tags(left, right);
  kSub.f[key(left->tag, right->tag)](left, right);
}

void variant_mul(Variant* left, const Variant* right) {
  QZ_TRACE;
  check_tags(left, right);
  kMul.f[key(left->tag, right->tag)](left, right);
}

void variant_div(Variant* left, const Variant* right) {
  QZ_TRACE;
  check_tags(left, right);
  kDiv.f[key(left->tag, right->tag)](left, right);
}

void variant_pow(Variant* left, const Variant* right) {
  QZ_TRACE;
  check_tags(left, right);
  kPow.f[key(left->tag, right->tag)](left, right);
}

int variant_arith_type_error(ArithOp op, uint8_t left, uint8_t right) {
  QZ_TRACE;
  // Reports the type error an operation would raise for a tag pair without running it. A
  // reference's outcome depends on its target, so it reports 0, as it does for out-of-range tags.
  // Range and domain failures are not predicted.
  if ((left | right) >= 16 || left == VT_REFERENCE || right == VT_REFERENCE) return 0;
  const int k = key(left, right);
  switch (op) {
    case ArithOp::add:
      return kAdd.f[k] == add_mismatch ? kErrOperandTypeMismatch : 0;
    case ArithOp::sub:
      return kSub.f[k] == add_mismatch ? kErrOperandTypeMismatch : 0;
    case ArithOp::mul:
      return kMul.f[k] == type_error ? kErrInvalidArgument : 0;
    case ArithOp::div:
      return kDiv.f[k] == type_error ? kErrInvalidArgument : 0;
    case ArithOp::pow:
      return kPow.f[k] == type_error ? kErrInvalidArgument : 0;
  }
  return 0;
}

void variant_mod(VmStack* stack, const Variant* a, const Variant* b, Variant* result) {
  QZ_TRACE;
  // The result must arrive empty.
  if (!result->empty()) throw_assert_failed();
  // Two integers: the floored remainder is taken exactly. The general steps go through a double
  // quotient, which beyond 2^53 rounds to a neighbouring integer and gave remainders larger than
  // the divisor or of the wrong sign.
  if (a->tag == VT_INTEGER && b->tag == VT_INTEGER && b->integer.value != 0) {
    const int64_t x = a->integer.value, y = b->integer.value;
    int64_t r = y == -1 ? 0 : x % y;  // INT64_MIN % -1 overflows
    // The remainder takes the sign of the divisor (floored modulo). For -7 MOD 3, % gives -1,
    // which becomes 2; for 7 MOD -3, 1 becomes -2.
    if (r != 0 && (r < 0) != (y < 0)) r += y;
    set_integer(result, r);
    return;
  }
  // The general path computes a - b x floor(a / b) with the typed operations, so each operand pair
  // gets the result type of those steps.
  StackTemp t(stack), u(stack);
  a->copy(&t.value);
  variant_div(&t.value, b);
  variant_floor(&t.value);
  b->copy(&u.value);
  variant_mul(&u.value, &t.value);
  // The quotient is released so t can take a fresh copy of a.
  t.value.release(stack);
  a->copy(&t.value);
  variant_sub(&t.value, &u.value);
  result->set_variant(&t.value);
  // A money quotient is rounded to four places before it is floored, so one just below a whole
  // number (5.9999 / 2 = 2.99995) would floor as the next one and leave a remainder of the wrong
  // sign (MOD($5.9999, 2) = -0.0001). The steps use the operands' raw money values throughout,
  // so the floored remainder of those raw values is the exact result.
  if (result->tag == VT_MONEY && money_number(a) && money_number(b)) {
    // y != 0 here: a zero divisor has already raised kErrCurrencyOutOfRange in the division.
    const money_wide x = money_operand(a), y = money_operand(b);
    // For example, raw 59999 % 20000 = 19999, i.e. $1.9999.
    money_wide r = x % y;
    if (r != 0 && (r < 0) != (y < 0)) r += y;
    result->money.value = r;
    return;
  }
  // Of two whole numbers the remainder is a whole number below the divisor, but the steps above
  // round: the quotient to an integer within the comparison tolerance, and b x floor beyond 2^53,
  // which would give remainders of the wrong sign or wrong within range (MOD(2^53, 7) = -4,
  // MOD(2^60, 7) = 0). So does any quotient of 2^52 or more, which has no fraction left to
  // floor. There the two doubles' remainder is taken exactly and floored alike (elsewhere the
  // steps give it too); the result keeps the type and decimals the steps gave it.
  double x, y;
  // Corrects plain integer and numeric operands only, and only when both are whole numbers or the
  // quotient is too large to have a fraction. For MOD(2^53, 7), fmod gives the exact 4.
  if (plain_number(a, &x) && plain_number(b, &y) && y != 0 && std::isfinite(x) && std::isfinite(y) &&
      ((x == std::trunc(x) && y == std::trunc(y)) || std::fabs(x / y) >= kTwo52)) {
    double r = std::fmod(x, y);
    if (r != 0 && (r < 0) != (y < 0)) r += y;
    if (r == 0) r = 0;  // no negative zero: a - b x floor gives +0
    // A numeric result keeps its decimals. An integer result is replaced only by a whole
    // remainder, which set_integral turns back into an integer or a wide numeric.
    if (result->tag == VT_NUMERIC) {
      result->numeric.value = r;
    } else if (result->tag == VT_INTEGER && r == std::trunc(r)) {
      set_integral(result, r);
    }
  }
}

void variant_round(Variant* v, int64_t places) {
  QZ_TRACE;
  switch (v->tag) {
    case VT_NUMERIC: {
      const double value = v->numeric.value;
      // Positive places round to that many decimals, and decimals become places.
      if (places > 0) {
        numeric_round(&v->numeric, static_cast<uint64_t>(places));
      } else if (places == 0) {
        // std::round takes halves away from zero, and the result becomes an integer when it fits
        // int64.
        set_integral(v, std::round(value));
      } else {
        // To a multiple of 10^-places. A unit beyond the double range rounds every value to 0.
        const double unit = pow10_double(static_cast<uint64_t>(-(places + 1)) + 1);
        const double r = std::isinf(unit) ? 0.0 : std::round(value / unit) * unit;
        // A finite value whose rounded multiple overflows raises; an infinite value passes through
        // unchanged.
        if (std::isinf(r) && std::isfinite(value)) arith_error(kErrNumericOverflow);
        set_integral(v, r);
      }
      return;
    }
    case VT_MONEY: {
      money_wide raw = v->money.value;
      // Money is rounded on its raw value, and a failure raises the money range error.
      if (!money_round_checked(&raw, places)) throw_money_range();
      store_money(v, raw);
      return;
    }
    case VT_INTEGER: {
      // Integers have no fractional places, so places of 0 or more change nothing.
      if (places >= 0) return;
      // |value| < 2^63 < 10^20 / 2: every unit from 10^20 on rounds to 0.
      if (places <= -20) {
        v->integer.value = 0;
        return;
      }
      const money_wide unit = pow10_wide(static_cast<int>(-places));
      // For 1250 with places -2, 1250 / 100 = 12.5 rounds half away to 13, which gives 1300.
      const money_wide r = div_round_half_away(static_cast<money_wide>(v->integer.value), unit) * unit;
      // Rounding near the int64 edge can leave the range: INT64_MAX with places -19 rounds to
      // 10^19. Such a result becomes a numeric with 0 decimals.
      if (r >= INT64_MIN && r <= INT64_MAX) {
        v->integer.value = static_cast<int64_t>(r);
      } else {
        set_numeric(v, static_cast<double>(r), 0);
      }
      return;
    }
    // NULL, dates, strings and other non-numbers cannot be rounded.
    default:
      arith_error(kErrOperandTypeMismatch);
  }
}

void variant_floor(Variant* v) {
  QZ_TRACE;
  switch (v->tag) {
    case VT_NUMERIC: {
      numeric_type_st n = v->numeric;
      // The floor is taken of a normalized copy, so it follows numeric_normalize's view of the
      // stored value.
      numeric_normalize(&n);
      set_integral(v, std::floor(n.value));
      return;
    }
    case VT_MONEY: {
      const money_wide raw = v->money.value;
      // Division truncates toward zero, so a negative non-whole amount steps down one unit. For
      // raw -15000 ($-1.5), -10000 becomes -20000 ($-2).
      money_wide r = raw / 10000 * 10000;
      if (raw < 0 && r != raw) r -= 10000;
      store_money(v, r);
      return;
    }
    case VT_INTEGER:
      return;
    default:
      arith_error(kErrOperandTypeMismatch);
  }
}

void variant_ceil(Variant* v) {
  QZ_TRACE;
  switch (v->tag) {
    case VT_NUMERIC:
      set_integral(v, std::ceil(v->numeric.value));
      return;
    case VT_MONEY: {
      const money_wide raw = v->money.value;
      money_wide r = raw / 10000 * 10000;
      // A positive non-whole amount steps up one unit, so raw 15000 becomes 20000.
      if (raw > 0 && r != raw) r += 10000;
      store_money(v, r);
      return;
    }
    case VT_INTEGER:
      return;
    default:
      arith_error(kErrOperandTypeMismatch);
  }
}

void variant_sqrt(Variant* v) {
  QZ_TRACE;
  while (v->tag == VT_REFERENCE) v = v->reference.target;
  switch (v->tag) {
    case VT_INTEGER: {
      if (v->integer.value < 0) arith_error(kErrSqrtNegative);
      const double r = std::sqrt(static_cast<double>(v->integer.value));
      const double rr = std::round(r);
      // A whole root stays an integer, so sqrt(16) gives 4, while sqrt(2) gives a numeric with
      // free decimals.
      if (cmp_double_with_tolerance(r, rr) == 0) {
        v->integer.value = static_cast<int64_t>(rr);  // r <= 2^31.5: always in range
      } else {
        set_numeric(v, r, free_decimals);
      }
      return;
    }
    case VT_NUMERIC:
      if (v->numeric.value < 0) arith_error(kErrSqrtNegative);
      set_numeric(v, std::sqrt(v->numeric.value), free_decimals);
      return;
    case VT_MONEY:
      if (v->money.value < 0) arith_error(kErrSqrtNegative);
      // Money yields a numeric root of its decimal value, not money.
      set_numeric(v, std::sqrt(static_cast<double>(v->money.value) / 10000.0), free_decimals);
      return;
    default:
      arith_error(kErrInvalidArgument);
  }
}

void variant_val_negative(const Variant* v, VmStack*, Variant* dst) {
  QZ_TRACE;
  // dst must arrive empty; the operand v itself is left unchanged.
  if (!dst->empty()) throw_assert_failed();
  switch (v->tag) {
    case VT_NUMERIC:
      // The negation keeps the operand's decimals.
      set_numeric(dst, -v->numeric.value, v->numeric.decimals);
      return;
    case VT_MONEY:
      store_money(dst, -v->money.value);
      return;
    case VT_INTEGER:
      // -INT64_MIN has no int64 value, so it becomes the numeric 2^63.
      if (v->integer.value == INT64_MIN) {
        set_numeric(dst, kTwo63, 0);
      } else {
        set_integer(dst, -v->integer.value);
      }
      return;
    default:
      arith_error(kErrInvalidArgument);
  }
}

}  // namespace qzbase
