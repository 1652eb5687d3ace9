// numeric_functions.cpp - arithmetic, comparisons over several values, the null and empty tests,
// bit operations, money conversion, the financial formulas and the random numbers.
//
// Everything computes through the value layer's arithmetic and comparison; floating results
// carry free decimals, so that they print under the session's SET DECIMALS. A null argument of
// a nullable entry gives a null result. Beside the plain formulas:
// - ABS of the smallest integer is its positive value as a numeric with 0 decimals (the same
//   overflow rule as integer negation), not the negative integer.
// - FV at a zero rate is its limit, payment x periods (the formula divides 0 by 0), and PAYMENT
//   over 0 periods raises kErrInvalidArgument (11) instead of dividing by zero. A rate too small
//   to change 1 + rate takes the zero-rate form as well, where the formulas would divide by 0.
#include <cmath>
#include <cstdint>

#include "builtins/random_numbers.h"
#include "builtins/text_arguments.h"
#include "builtins/value_functions.h"
#include "values/arithmetic.h"
#include "values/comparison.h"
#include "values/money.h"
#include "values/value_text.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

// Reads argument n as a double from a numeric, integer or money value. Money holds
// ten-thousandths, so 12345 becomes 1.2345. Every other tag raises kErrInvalidArgument (11).
double double_argument(VmStack* stack, size_t n) {
  const Variant* v = argument_value(stack, n);
  switch (v->tag) {
    case VT_NUMERIC:
      return v->numeric.value;
    case VT_INTEGER:
      return static_cast<double>(v->integer.value);
    case VT_MONEY:
      return static_cast<double>(v->money.value) / 10000.0;
    default:
      throw RuntimeError(kErrInvalidArgument);
  }
}

void set_double(Variant* result, double value) { result->set_float(value, free_decimals); }

// f of a "N" argument.
void unary_math(VmStack* stack, Variant* result, double (*f)(double)) {
  // Makes no null test of its own, so EXP, LOG and LOG10 hand their argument straight to
  // double_argument.
  set_double(result, f(double_argument(stack, 1)));
}

// f of a "N?" argument.
void nullable_math(VmStack* stack, size_t argc, Variant* result, double (*f)(double)) {
  // When null_result has already set the result, the function returns at once without reading the
  // argument.
  if (null_result(stack, argc, 1, 1, result)) return;
  unary_math(stack, result, f);
}

// The argument copied into the result, then changed in place by op.
void in_place(VmStack* stack, size_t argc, Variant* result, void (*op)(Variant*)) {
  if (null_result(stack, argc, 1, 1, result)) return;
  // Only the copy in result is changed by op; the argument on the stack is left as it was.
  result->set_variant(argument_value(stack, 1));
  op(result);
}

// MIN and MAX: the first argument wins ties; any null in a comparison gives null.
void extreme(VmStack* stack, size_t argc, Variant* result, bool (*better)(int)) {
  // At least two arguments are required. The loop keeps a pointer to the current choice and
  // replaces it only when better accepts the comparison of the next argument against it. For
  // MIN(3, 1, 1), the second argument replaces 3, and the third, being equal, does not replace it.
  if (argc < 2) throw RuntimeError(kErrInvalidArgument);
  const Variant* choice = argument_value(stack, 1);
  for (size_t i = 2; i <= argc; ++i) {
    const Variant* next = argument_value(stack, i);
    bool null = false;
    // The order (next, choice) matters: cmp_lt for MIN means the next value is smaller than the
    // current choice.
    const int r = variant_cmp(next, choice, &null, stack);
    if (null) {
      result->set_null();
      return;
    }
    if (better(r)) choice = next;
  }
  // The winning argument is stored with its own type, so MIN(2, 1.5) gives the numeric 1.5.
  result->set_variant(choice);
}

// The bit number or shift count of argument n: 0 .. 63, else kErrInvalidArgument (11).
unsigned bit_number(VmStack* stack, size_t n) {
  const int64_t b = integer_argument(stack, n);
  // The range check also keeps every shift below 64, since shifting a 64-bit value by 64 or more
  // is undefined in C++.
  if (b < 0 || b > 63) throw RuntimeError(kErrInvalidArgument);
  return static_cast<unsigned>(b);
}

// The signed integer is taken as its two's-complement bit pattern, so -1 becomes all 64 bits set.
uint64_t bits_of(VmStack* stack, size_t n) { return static_cast<uint64_t>(integer_argument(stack, n)); }

void set_bits(Variant* result, uint64_t bits) { result->set_integer(static_cast<long>(static_cast<int64_t>(bits))); }

// BITAND, BITOR, BITXOR: folded left to right over every argument.
void bit_fold(VmStack* stack, size_t argc, Variant* result, uint64_t (*op)(uint64_t, uint64_t)) {
  // Every argument takes part in the null test. The fold then runs left to right; for BITAND(12,
  // 10, 8), 12 & 10 = 8 and 8 & 8 = 8.
  if (null_result(stack, argc, 2, argc, result)) return;
  uint64_t acc = bits_of(stack, 1);
  for (size_t i = 2; i <= argc; ++i) acc = op(acc, bits_of(stack, i));
  set_bits(result, acc);
}

// The two-argument bit operations: value and bit number (or shift count).
void bit_pair(VmStack* stack, size_t argc, Variant* result, uint64_t (*op)(uint64_t, unsigned)) {
  if (null_result(stack, argc, 2, 2, result)) return;
  // The value is read before the bit number is validated, so a bad value is reported before a bad
  // bit number.
  const uint64_t value = bits_of(stack, 1);
  set_bits(result, op(value, bit_number(stack, 2)));
}

// A rate that leaves 1 + rate at 1: the formulas would divide 0 by 0.
bool vanishing_rate(double rate) { return 1.0 + rate == 1.0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------------------------

void bi_abs(VmStack* stack, size_t argc, Variant* result) {
  // The sign test runs on the raw tag so that only negative values go through negation; zero,
  // positive and NaN values are copied unchanged with their type and decimals. Tags other than
  // integer, numeric and money raise kErrInvalidArgument (11).
  QZ_TRACE;
  if (null_result(stack, argc, 1, 1, result)) return;
  const Variant* v = argument_value(stack, 1);
  bool negative = false;
  switch (v->tag) {
    case VT_INTEGER:
      negative = v->integer.value < 0;
      break;
    case VT_NUMERIC:
      negative = std::signbit(v->numeric.value) && !std::isnan(v->numeric.value);  // -0 becomes 0
      break;
    case VT_MONEY:
      negative = v->money.value < 0;
      break;
    default:
      throw RuntimeError(kErrInvalidArgument);
  }
  // A negative input goes through the value layer's negation, which also covers the
  // smallest-integer case; any other input is copied as is.
  if (negative) {
    variant_val_negative(v, stack, result);
  } else {
    result->set_variant(v);
  }
}

void bi_round(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 2, 2, result)) return;
  // The places argument is read before the result is written, so a bad places argument leaves the
  // result untouched.
  const int64_t places = integer_argument(stack, 2);
  result->set_variant(argument_value(stack, 1));
  // variant_round works in place on the copy, as in_place does for FLOOR, CEILING and SQRT.
  variant_round(result, places);
}

void bi_floor(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  in_place(stack, argc, result, variant_floor);
}

void bi_ceiling(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  in_place(stack, argc, result, variant_ceil);
}

void bi_sqrt(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  in_place(stack, argc, result, variant_sqrt);
}

void bi_int(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 1, 1, result)) return;
  // The conversion to integer is left to integer_argument, and the result always carries the
  // integer tag.
  result->set_integer(static_cast<long>(integer_argument(stack, 1)));
}

void bi_mod(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 2, 2, result)) return;
  variant_mod(stack, argument_value(stack, 1), argument_value(stack, 2), result);
}

// EXP, LOG and LOG10 take a non-nullable argument, so they ignore argc and call unary_math
// directly.
void bi_exp(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  unary_math(stack, result, [](double x) { return std::exp(x); });
}

void bi_log(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  unary_math(stack, result, [](double x) { return std::log(x); });
}

void bi_log10(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  unary_math(stack, result, [](double x) { return std::log10(x); });
}

void bi_sin(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  nullable_math(stack, argc, result, [](double x) { return std::sin(x); });
}

void bi_cos(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  nullable_math(stack, argc, result, [](double x) { return std::cos(x); });
}

void bi_tan(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  nullable_math(stack, argc, result, [](double x) { return std::tan(x); });
}

void bi_asin(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  nullable_math(stack, argc, result, [](double x) { return std::asin(x); });
}

void bi_acos(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  nullable_math(stack, argc, result, [](double x) { return std::acos(x); });
}

void bi_atan(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  nullable_math(stack, argc, result, [](double x) { return std::atan(x); });
}

void bi_atn2(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 2, 2, result)) return;
  // The first argument is passed to atan2 as its first operand and the second as its second.
  set_double(result, std::atan2(double_argument(stack, 1), double_argument(stack, 2)));
}

void bi_pi(VmStack*, size_t, Variant* result) {
  QZ_TRACE;
  set_double(result, 3.141592653589793);
}

void bi_rtod(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  nullable_math(stack, argc, result, [](double x) { return x * 57.29577951308232; });
}

// ---------------------------------------------------------------------------------------------
// Comparisons and tests
// ---------------------------------------------------------------------------------------------

void bi_min(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  extreme(stack, argc, result, cmp_lt);
}

void bi_max(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  extreme(stack, argc, result, cmp_gt);
}

void bi_between(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  // At least three arguments are required. Both comparisons share one null flag, so a null found
  // against either bound gives null.
  if (argc < 3) throw RuntimeError(kErrInvalidArgument);
  const Variant* v = argument_value(stack, 1);
  bool null = false;
  const int low = variant_cmp(v, argument_value(stack, 2), &null, stack);
  const int high = variant_cmp(v, argument_value(stack, 3), &null, stack);
  if (null) {
    result->set_null();
  } else {
    // Both bounds are inclusive: BETWEEN(5, 1, 10) and BETWEEN(1, 1, 10) are both true.
    result->set_bool(cmp_ge(low) && cmp_le(high));
  }
}

void bi_inlist(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  // A match returns true even when earlier comparisons were null. Without a match, any null
  // comparison makes the result null rather than false. So INLIST(3, NULL, 3) is true, and
  // INLIST(3, NULL, 4) is null.
  if (null_result(stack, argc, 2, 1, result)) return;
  const Variant* v = argument_value(stack, 1);
  bool any_null = false;
  for (size_t i = 2; i <= argc; ++i) {
    bool null = false;
    const int r = variant_cmp(v, argument_value(stack, i), &null, stack);
    if (null) {
      any_null = true;
    } else if (cmp_eq(r)) {
      result->set_true();
      return;
    }
  }
  if (any_null) {
    result->set_null();
  } else {
    result->set_false();
  }
}

void bi_evl(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 2, 1, result)) return;
  const Variant* a = argument_value(stack, 1);
  // is_empty decides the result. The second argument is returned as it stands whenever the first
  // is empty, whatever its own value.
  result->set_variant(a->is_empty() ? argument_value(stack, 2) : a);
}

void bi_nvl(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 2) throw RuntimeError(kErrInvalidArgument);
  // There is no null_result call here, because a null first argument must select the second
  // instead of producing null. The second argument is returned even if it is null too.
  result->set_variant(is_null_argument(Param(stack, 1)) ? argument_value(stack, 2) : argument_value(stack, 1));
}

void bi_empty(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 1, 1, result)) return;
  result->set_bool(argument_value(stack, 1)->is_empty());
}

// ---------------------------------------------------------------------------------------------
// Bits
// ---------------------------------------------------------------------------------------------

void bi_bitand(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  bit_fold(stack, argc, result, [](uint64_t a, uint64_t b) { return a & b; });
}

void bi_bitor(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  bit_fold(stack, argc, result, [](uint64_t a, uint64_t b) { return a | b; });
}

void bi_bitxor(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  bit_fold(stack, argc, result, [](uint64_t a, uint64_t b) { return a ^ b; });
}

void bi_bitnot(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 1, 1, result)) return;
  // All 64 bits are inverted, so BITNOT(0) gives -1.
  set_bits(result, ~bits_of(stack, 1));
}

void bi_bitlshift(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  // Bits shifted beyond bit 63 are lost, so BITLSHIFT(1, 63) gives the smallest 64-bit integer.
  bit_pair(stack, argc, result, [](uint64_t v, unsigned n) { return v << n; });
}

void bi_bitrshift(VmStack* stack, size_t argc, Variant* result) {
  // For example, BITRSHIFT(-8, 1) gives -4.
  QZ_TRACE;
  // Arithmetic: the sign is kept.
  bit_pair(stack, argc, result,
           [](uint64_t v, unsigned n) { return static_cast<uint64_t>(static_cast<int64_t>(v) >> n); });
}

void bi_bitset(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  // For example, BITSET(8, 0) gives 9, and BITCLEAR(9, 3) gives 1.
  bit_pair(stack, argc, result, [](uint64_t v, unsigned n) { return v | (uint64_t{1} << n); });
}

void bi_bitclear(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  bit_pair(stack, argc, result, [](uint64_t v, unsigned n) { return v & ~(uint64_t{1} << n); });
}

void bi_bittest(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 2, 2, result)) return;
  const uint64_t value = bits_of(stack, 1);
  // The chosen bit is moved to position 0 and masked: BITTEST(5, 2) shifts 5 right by 2 to get 1,
  // which gives true.
  result->set_bool(((value >> bit_number(stack, 2)) & 1) != 0);
}

// ---------------------------------------------------------------------------------------------
// Money
// ---------------------------------------------------------------------------------------------

void bi_ntom(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 1, 1, result)) return;
  const Variant* v = argument_value(stack, 1);
  // Only the numeric tag is accepted here, so an integer argument raises kErrInvalidArgument (11).
  // The numeric's decimals are passed along with its value.
  if (v->tag != VT_NUMERIC) throw RuntimeError(kErrInvalidArgument);
  store_money(result, numeric_to_money(v->numeric.decimals, v->numeric.value));
}

void bi_mton(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 1, 1, result)) return;
  const Variant* v = argument_value(stack, 1);
  // Only the money tag is accepted here; the conversion itself is left to money_to_numeric.
  if (v->tag != VT_MONEY) throw RuntimeError(kErrInvalidArgument);
  result->set(money_to_numeric(v->money.value));
}

// ---------------------------------------------------------------------------------------------
// Financial formulas
// ---------------------------------------------------------------------------------------------

double payment_per_period(double principal, double rate, double periods) {
  QZ_TRACE;
  // The zero-period check comes first, so it also applies to a zero rate.
  if (periods == 0) throw RuntimeError(kErrInvalidArgument);
  // In the zero-rate form, the principal is rounded up to whole hundredths before the division.
  // For example, 100.001 over 4 periods gives ceil(10000.1) = 10001, then 10001 / 4 = 2500.25,
  // then / 100 = 25.0025.
  if (rate == 0 || vanishing_rate(rate)) return std::ceil(principal * 100) / periods / 100;
  const double growth = std::pow(1 + rate, periods);
  // Example: principal 1000, rate 0.1, 2 periods. Here growth = 1.21 and the numerator is 0.1 ×
  // 1000 × 1.1 × 1.1 = 121, so 121 / 0.21 gives about 576.19. The periods may be fractional, since
  // they arrive as a double.
  return rate * principal * std::pow(1 + rate, periods - 1) * (1 + rate) / (growth - 1);
}

double future_value(double payment, double rate, int64_t periods) {
  QZ_TRACE;
  // At a zero rate, FV(100, 0, 12) gives 1200. At a nonzero rate, FV(100, 0.1, 2) gives 100 / 0.1
  // × (1.21 − 1) = 210.
  if (rate == 0 || vanishing_rate(rate)) return payment * static_cast<double>(periods);
  return payment / rate * (std::pow(1 + rate, static_cast<double>(periods)) - 1);
}

void bi_payment(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  // The arguments are principal, rate and periods. C++ leaves the order in which function
  // arguments are evaluated unspecified, so when several are invalid, which error is raised first
  // is not fixed.
  set_double(result,
             payment_per_period(double_argument(stack, 1), double_argument(stack, 2), double_argument(stack, 3)));
}

void bi_fv(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  // The periods argument goes through integer_argument, whereas PAYMENT reads its periods as a
  // double.
  set_double(result, future_value(double_argument(stack, 1), double_argument(stack, 2), integer_argument(stack, 3)));
}

// ---------------------------------------------------------------------------------------------
// Random numbers
// ---------------------------------------------------------------------------------------------

void bi_rand(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  RandomNumbers& engines = process_random_numbers();
  // With an argument, its double value is passed to next; with none, next() is used. No null test
  // is made on that argument.
  set_double(result, argc >= 1 ? engines.next(double_argument(stack, 1)) : engines.next());
}

void bi_srand(VmStack*, size_t, Variant* result) {
  QZ_TRACE;
  // SRAND ignores its arguments and always draws from next_separate.
  set_double(result, process_random_numbers().next_separate());
}

}  // namespace qzbase
