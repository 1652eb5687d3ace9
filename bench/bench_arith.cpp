// Variant arithmetic and comparison: integer, numeric (2 decimals) and
// money addition and multiplication per operation, integer comparison, and string comparison
// plain, under EXACT ON and under EXACT OFF.
//
// Each arithmetic iteration copies the left operand into a fresh Variant (a plain 40-byte copy
// for these tags) and applies the operation, so every iteration does the same work.
#include <benchmark/benchmark.h>
#include <qzbase.h>

#include "values/session_settings.h"
#include "values/arithmetic.h"
#include "values/comparison.h"
#include "vm/vm_stack.h"

using namespace qzbase;

namespace {

// Builds a Variant that holds the integer tag. It is returned by value, so each benchmark owns its
// operands for the whole run.
Variant integer(int64_t v) {
  Variant x;
  x.set(integer_type_st{v});
  return x;
}
// Stores a double together with a decimals count. numeric(1234.56, 2) and numeric(78.9, 2) share
// the scale 2, so the Numeric2 cases add and multiply at equal scale.
Variant numeric(double v, uint64_t decimals) {
  Variant x;
  x.set_float(v, decimals);
  return x;
}
// Takes the raw stored integer and places it straight into money_type_st. money(12345678) is not
// rescaled here.
Variant money(int64_t raw) {
  Variant x;
  x.set(money_type_st{raw});
  return x;
}
// Reads the C string as UTF-8 bytes into a String.
Variant text(const char* s) {
  Variant x;
  x.set_string(String::fromBytes(s, Charset::utf8));
  return x;
}

// Op must accept a mutable left Variant pointer and a const right one. It leaves its result in the
// left Variant. inline_variant_add, variant_mul and variant_div all fit that shape.
template <class Op>
void binary(benchmark::State& state, const Variant& left, const Variant& right, Op op) {
  for (auto _ : state) {
    Variant l;
    // The op overwrites l with its result. Without this copy, the next pass would start from the
    // previous result instead of from left.
    left.copy(&l);
    op(&l, &right);
    benchmark::DoNotOptimize(l);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Add_Integer(benchmark::State& s) { binary(s, integer(123456), integer(789), inline_variant_add); }
// INT64_MAX + 1 does not fit in int64_t, so this case times the add's overflow handling rather
// than its plain path.
void BM_Add_IntegerOverflow(benchmark::State& s) { binary(s, integer(INT64_MAX), integer(1), inline_variant_add); }
void BM_Mul_Integer(benchmark::State& s) { binary(s, integer(123456), integer(789), variant_mul); }
void BM_Add_Numeric2(benchmark::State& s) { binary(s, numeric(1234.56, 2), numeric(78.9, 2), inline_variant_add); }
void BM_Mul_Numeric2(benchmark::State& s) { binary(s, numeric(1234.56, 2), numeric(78.91, 2), variant_mul); }
void BM_Add_Money(benchmark::State& s) { binary(s, money(12345678), money(7890000), inline_variant_add); }
void BM_Mul_Money(benchmark::State& s) { binary(s, money(12345678), money(7891234), variant_mul); }
// Mixed tags, money on the left and integer on the right, test the cross-type multiply.
void BM_Mul_MoneyInteger(benchmark::State& s) { binary(s, money(12345678), integer(37), variant_mul); }
void BM_Div_Money(benchmark::State& s) { binary(s, money(12345678), money(7891234), variant_div); }
void BM_Add_NumericMoney(benchmark::State& s) { binary(s, numeric(1234.56, 2), money(7890000), inline_variant_add); }

BENCHMARK(BM_Add_Integer);
BENCHMARK(BM_Add_IntegerOverflow);
BENCHMARK(BM_Mul_Integer);
BENCHMARK(BM_Add_Numeric2);
BENCHMARK(BM_Mul_Numeric2);
BENCHMARK(BM_Add_Money);
BENCHMARK(BM_Mul_Money);
BENCHMARK(BM_Mul_MoneyInteger);
BENCHMARK(BM_Div_Money);
BENCHMARK(BM_Add_NumericMoney);

// The stack is passed through to inline_variant_cmp unchanged. The plain cases pass nullptr.
void compare(benchmark::State& state, const Variant& a, const Variant& b, const VmStack* stack) {
  for (auto _ : state) {
    // Reset on every pass so that a null result from one compare never carries into the next.
    bool null_flag = false;
    int r = inline_variant_cmp(&a, &b, &null_flag, stack);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Cmp_Integer(benchmark::State& s) { compare(s, integer(5), integer(7), nullptr); }
// As doubles, 0.1 + 0.2 and 0.3 are not bit-equal. Both still carry one decimal.
void BM_Cmp_Numeric(benchmark::State& s) { compare(s, numeric(0.1 + 0.2, 1), numeric(0.3, 1), nullptr); }
void BM_Cmp_MoneyInteger(benchmark::State& s) { compare(s, money(10000), integer(1), nullptr); }

// Two 24-character strings that differ in the last character.
const char kLeft[] = "customer_name_0000000001";
const char kRight[] = "customer_name_0000000002";

void BM_Cmp_String_Plain(benchmark::State& s) { compare(s, text(kLeft), text(kRight), nullptr); }
// Points the stack at a local settings object with exact set, then restores the saved pointer.
// settings is declared after stack, so it is destroyed first. The restore keeps the stack from
// holding a pointer to it past that point.
void BM_Cmp_String_ExactOn(benchmark::State& s) {
  VmStack stack;
  SessionSettings settings;
  settings.exact = true;
  SessionSettings* const saved = stack.session_settings;
  stack.session_settings = &settings;
  // The left text is kLeft followed by five blanks, so the two texts differ only in trailing
  // blanks.
  compare(s, text("customer_name_0000000001     "), text(kLeft), &stack);
  stack.session_settings = saved;
}
void BM_Cmp_String_ExactOff(benchmark::State& s) {
  // The only difference from BM_Cmp_String_Plain is that a stack is passed instead of nullptr.
  VmStack stack;  // defaults: EXACT OFF
  compare(s, text(kLeft), text(kRight), &stack);
}
// Both texts contain multibyte UTF-8 sequences and differ only in their final character.
void BM_Cmp_String_NonAscii(benchmark::State& s) {
  compare(s,
          text("gr\xC3\xBC\xC3\x9F"
               "e_aus_k\xC3\xB6ln_001"),
          text("gr\xC3\xBC\xC3\x9F"
               "e_aus_k\xC3\xB6ln_002"),
          nullptr);
}

BENCHMARK(BM_Cmp_Integer);
BENCHMARK(BM_Cmp_Numeric);
BENCHMARK(BM_Cmp_MoneyInteger);
BENCHMARK(BM_Cmp_String_Plain);
BENCHMARK(BM_Cmp_String_ExactOn);
BENCHMARK(BM_Cmp_String_ExactOff);
BENCHMARK(BM_Cmp_String_NonAscii);

}  // namespace
