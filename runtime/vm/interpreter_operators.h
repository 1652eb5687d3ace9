// interpreter_operators.h - the interpreter loop's operators in their general form: arithmetic,
// comparisons, negation, the FOR test, implicit casts and argument checks, with the type errors
// they raise whatever the values, and the integer forms the fused operations use.
//
// The loop's own code (see interpreter_slots.h).
#pragma once

#include <cmath>
#include <stdexcept>

#include "values/arithmetic.h"
#include "values/comparison.h"
#include "values/value_text.h"
#include "vm/interpreter_slots.h"
#include "vm/vm_op.h"

namespace qzbase {
namespace {

// The error BINARY_SUB .. BINARY_POW (or BINARY_MOD, whose first step divides) raises for the
// types of slot 1 and slot 0 whatever their values; 0 when none does (a null operand gives null).
[[maybe_unused]] int binary_arith_type_error(const VmStack* stack, unsigned opcode) {
  const uint8_t right = stack->sp[0].value.tag;
  const uint8_t left = stack->sp[1].value.tag;
  if (left == VT_NULL || right == VT_NULL) return 0;
  ArithOp kind = ArithOp::pow;
  switch (opcode) {
    case OP_BINARY_SUB:
      kind = ArithOp::sub;
      break;
    case OP_BINARY_MUL:
      kind = ArithOp::mul;
      break;
    case OP_BINARY_DIV:
    case OP_BINARY_MOD:
      kind = ArithOp::div;
      break;
    default:
      break;
  }
  return variant_arith_type_error(kind, left, right);
}

// The error a comparison raises for these operand tags whatever their values; 0 when none does.
inline int comparison_type_error(uint8_t left, uint8_t right) {
  return (left | right) < 16 && !variant_tags_comparable(left, right) ? kErrOperandTypeMismatch : 0;
}

// BINARY_SUB .. BINARY_POW on slot 1 (left) and slot 0 (right).
[[maybe_unused]] void binary_arith(VmStack* stack, unsigned opcode) {
  Variant* right = &stack->sp[0].value;
  Variant* left = &stack->sp[1].value;
  if (left->tag == VT_REFERENCE || right->tag == VT_REFERENCE) broken();
  if (right->tag == VT_NULL) {
    left->release(stack);
    left->tag = VT_NULL;
  } else if (left->tag != VT_NULL) {
    switch (opcode) {
      case OP_BINARY_SUB:
        variant_sub(left, right);
        break;
      case OP_BINARY_MUL:
        variant_mul(left, right);
        break;
      case OP_BINARY_DIV:
        variant_div(left, right);
        break;
      default:
        variant_pow(left, right);
        break;
    }
  }
  pop(stack);
}

// BINARY_MOD.
[[maybe_unused]] void binary_mod(VmStack* stack) {
  Variant* right = &stack->sp[0].value;
  Variant* left = &stack->sp[1].value;
  if (right->tag == VT_NULL) {
    left->release(stack);
    left->tag = VT_NULL;
  } else if (left->tag != VT_NULL) {
    Variant temp;
    variant_mod(stack, left, right, &temp);
    left->release(stack);
    move_into(left, &temp);
  }
  pop(stack);
}

// BINARY_EQ .. BINARY_EQ_EQ (the general path).
[[maybe_unused]] void binary_cmp(VmStack* stack, unsigned opcode) {
  Variant* right = &stack->sp[0].value;
  Variant* left = &stack->sp[1].value;
  bool is_null = false;
  int c = variant_cmp(left, right, &is_null, opcode == OP_BINARY_EQ_EQ ? nullptr : stack);
  bool r;
  switch (opcode) {
    case OP_BINARY_EQ:
    case OP_BINARY_EQ_EQ:
      r = cmp_eq(c);
      break;
    case OP_BINARY_LT:
      r = cmp_lt(c);
      break;
    case OP_BINARY_LT_EQ:
      r = cmp_le(c);
      break;
    case OP_BINARY_GT:
      r = cmp_gt(c);
      break;
    case OP_BINARY_GT_EQ:
      r = cmp_ge(c);
      break;
    default:
      r = cmp_ne(c);
      break;
  }
  pop(stack);
  left->release(stack);
  left->tag = is_null ? VT_NULL : (r ? VT_TRUE : VT_FALSE);
}

inline bool int_cmp_result(unsigned opcode, int64_t a, int64_t b) {
  switch (opcode) {
    case OP_BINARY_EQ:
    case OP_BINARY_EQ_EQ:
      return a == b;
    case OP_BINARY_LT:
      return a < b;
    case OP_BINARY_LT_EQ:
      return a <= b;
    case OP_BINARY_GT:
      return a > b;
    case OP_BINARY_GT_EQ:
      return a >= b;
    default:
      return a != b;
  }
}

// The integer a op b of the fused arithmetic (kind 0 .. 3: + - * %) as BINARY_ADD .. BINARY_MOD
// give it for two integers; false where they would not give an integer (an overflow turns to a
// number, a remainder by 0 is an error), which the operations one by one then take.
__attribute__((always_inline)) inline bool int_arith(uint32_t kind, int64_t a, int64_t b, int64_t* r) {
  switch (kind) {
    case 0:
      return !__builtin_add_overflow(a, b, r);
    case 1:
      return !__builtin_sub_overflow(a, b, r);
    case 2:
      return !__builtin_mul_overflow(a, b, r);
    default: {
      if (b == 0) return false;
      int64_t m = b == -1 ? 0 : a % b;  // INT64_MIN % -1 overflows
      if (m != 0 && (m < 0) != (b < 0)) m += b;
      *r = m;
      return true;
    }
  }
}

// BINARY_ADD .. BINARY_MOD (kind 0 .. 3, as int_arith) on two integers on top whose result is an
// integer: slot 1 takes the result and slot 0 is popped; false, with nothing done, otherwise.
__attribute__((always_inline)) inline bool integers_on_top(VmStack* stack, uint32_t kind) {
  Memvar* sp = stack->sp;
  Variant* left = &sp[1].value;
  const Variant* right = &sp[0].value;
  int64_t r;
  if (left->tag == VT_INTEGER && right->tag == VT_INTEGER &&
      int_arith(kind, left->integer.value, right->integer.value, &r)) {
    left->integer.value = r;
    pop_plain(stack);
    return true;
  }
  return false;
}

// BINARY_EQ .. BINARY_EQ_EQ (opcode) on two integers on top: slot 1 takes the logical result and
// slot 0 is popped; false, with nothing done, for other operands.
__attribute__((always_inline)) inline bool compare_integers_on_top(VmStack* stack, unsigned opcode) {
  Memvar* sp = stack->sp;
  Variant* left = &sp[1].value;
  const Variant* right = &sp[0].value;
  if (left->tag == VT_INTEGER && right->tag == VT_INTEGER) {
    left->tag = int_cmp_result(opcode, left->integer.value, right->integer.value) ? VT_TRUE : VT_FALSE;
    pop_plain(stack);
    return true;
  }
  return false;
}

// UNARY_NEG.
[[maybe_unused]] void unary_neg(VmStack* stack) {
  Variant* v = &stack->sp->value;
  if (deref(v)->tag == VT_NULL) return;
  Variant temp;
  variant_val_negative(v, stack, &temp);
  v->release(stack);
  move_into(v, &temp);
}

// Whether a FOR loop with an integer counter a and an integer step st ends at the limit: 1 when
// it ends, 0 when it goes on, -1 when the operations one by one must decide (a limit neither
// integer nor numeric, or a NaN). A numeric limit is common: VAL() and arithmetic give one.
__attribute__((always_inline)) inline int for_ends(int64_t a, int64_t st, const Variant* limit) {
  if (__builtin_expect(limit->tag == VT_INTEGER, 1)) {
    int64_t b = limit->integer.value;
    return st > 0 ? a > b : (st < 0 ? a < b : a == b);
  }
  if (limit->tag == VT_NUMERIC) {
    int c = cmp_double_inline(static_cast<double>(a), limit->numeric.value);
    if (c == kCmpUnordered) return -1;
    return c == (st > 0) - (st < 0);
  }
  return -1;
}

// The sign of a FOR loop's step as its test takes it: 0 for a step within the tolerance of zero,
// kCmpUnordered for a NaN.
[[maybe_unused]] int for_step_sign(const Variant* step) {
  if (step->tag == VT_INTEGER) return (step->integer.value > 0) - (step->integer.value < 0);
  return cmp_double_with_tolerance(variant_to_double(*step), 0);
}

// FOR_COND_FALSE_JUMP: true when the loop goes on.
[[maybe_unused]] bool is_nan_value(const Variant* v) { return v->tag == VT_NUMERIC && std::isnan(v->numeric.value); }

[[maybe_unused]] bool for_continues(VmStack* stack) {
  Variant* var = &stack->sp[0].value;
  Variant* limit = &stack->sp[1].value;
  Variant* step = &stack->sp[2].value;
  if (is_nan_value(var) || is_nan_value(limit) || is_nan_value(step)) {
    // Nothing compares with NaN: the loop would never end.
    pop(stack);
    pop(stack);
    pop(stack);
    return false;
  }
  bool is_null = false;
  int c;
  if (var->tag == VT_NUMERIC && limit->tag == VT_INTEGER &&
      (var->numeric.value >= 9223372036854775808.0 || var->numeric.value < -9223372036854775808.0)) {
    // A counter that passed the 64-bit range (an integer counter turns numeric there) is beyond
    // every integer limit; compared as doubles it would equal the largest and never pass it.
    c = var->numeric.value > 0 ? 1 : -1;
  } else {
    c = inline_variant_cmp(var, limit, &is_null, stack);
  }
  const int s = for_step_sign(step);
  pop(stack);
  pop(stack);
  pop(stack);
  return !is_null && c != s;
}

// The exit of the FOR loop whose step the READ_ADD_WRITE or READ_ADD_WRITE_LOCAL at pc adds: where
// the operation after it jumps back to the loop's test (the reads of step, limit and counter, then
// FOR_COND_FALSE_JUMP), as only the step of a FOR loop does. Null for every other addition.
[[maybe_unused]] code_position for_step_exit(code_position pc) {
  const VmOp* next = pc[1];
  if (next == nullptr || stored_opcode(next) != OP_JUMP) return nullptr;
  const auto test = reinterpret_cast<code_position>(static_cast<const VmOpJump*>(next)->target);
  for (int k = 0; k < 4; ++k) {
    if (test[k] == nullptr) return nullptr;  // the program's end
  }
  if (stored_opcode(test[3]) != OP_FOR_COND_FALSE_JUMP) return nullptr;
  return reinterpret_cast<code_position>(static_cast<const VmOpForCondFalseJump*>(test[3])->target);
}

// Whether after holds the number before held, exactly, in the type of the sum: an integer that
// the sum turned numeric (a numeric step, or one past an end of the 64-bit range) as the double it
// became first (9223372036854775807 + 1 gives that double, 2^63, again).
[[maybe_unused]] bool same_number(const Variant& before, const Variant& after) {
  switch (after.tag) {
    case VT_INTEGER:
      return before.tag == VT_INTEGER && before.integer.value == after.integer.value;
    case VT_NUMERIC:
      if (before.tag == VT_INTEGER) return static_cast<double>(before.integer.value) == after.numeric.value;
      return before.tag == VT_NUMERIC && before.numeric.value == after.numeric.value;
    case VT_MONEY:
      return before.tag == VT_MONEY && before.money.value == after.money.value;
    case VT_DATE:
      return before.tag == VT_DATE && before.date.day == after.date.day;
    case VT_DATETIME:
      return before.tag == VT_DATETIME && before.datetime.day == after.datetime.day &&
             before.datetime.ms == after.datetime.ms;
    default:
      return false;
  }
}

// A FOR loop's step (READ_ADD_WRITE or READ_ADD_WRITE_LOCAL where for_step_exit finds the loop):
// the step added into the counter; true when a step other than 0 left the counter as it was. A
// double takes no step of less than half the gap to its neighbours (2 from 2^53 on, 1024 from 2^62
// on, 2048 from 2^63 on), money keeps four decimals and a date whole days: the round just run is
// then the last, as the next test would find the same counter and the loop would take that round
// for ever. The test itself stays the plain one, so such a counter within its limit runs once. A
// zero step never moves the counter: the body does, and the loop runs while the counter differs
// from the limit.
[[maybe_unused]] bool add_for_step(Variant* counter, const Variant* step) {
  Variant before;  // the words of a number, nothing to release
  const bool number = counter->tag >= VT_INTEGER && counter->tag <= VT_DATETIME;
  if (number) {
    before.tag = counter->tag;
    for (int i = 0; i < 4; ++i) before.raw_[i] = counter->raw_[i];
  }
  inline_variant_add(counter, step);
  if (!number || !same_number(before, *counter)) return false;
  return step->tag == VT_INTEGER ? step->integer.value != 0 : variant_to_double(*step) != 0;
}

// True when the implicit cast of opcode leaves a value of the tag as it is (not a null).
inline bool implicit_cast_keeps(unsigned opcode, uint8_t tag) {
  static constexpr uint8_t target_tag[8] = {VT_FALSE, VT_INTEGER,  VT_NUMERIC, VT_MONEY,
                                            VT_DATE,  VT_DATETIME, VT_STRING,  VT_OBJECT};
  unsigned k = opcode - OP_CAST_TO_BOOLEAN_IMPLICITLY;
  return k == 0 ? (tag == VT_FALSE || tag == VT_TRUE) : tag == target_tag[k];
}

// CAST_TO_BOOLEAN_IMPLICITLY .. CAST_TO_OBJECT_IMPLICITLY.
[[maybe_unused]] void implicit_cast(VmStack* stack, unsigned opcode, bool allow_null) {
  Variant* v = &stack->sp->value;
  uint8_t tag = v->tag;
  if (implicit_cast_keeps(opcode, tag)) return;
  if (tag == VT_NULL) {
    if (allow_null) return;
    raise(kErrInvalidArgument);
  }
  // The number operators would raise their own kErrOperandTypeMismatch on any other tag; a failed
  // cast is kErrInvalidArgument.
  bool number_target = opcode == OP_CAST_TO_INTEGER_IMPLICITLY || opcode == OP_CAST_TO_NUMERIC_IMPLICITLY ||
                       opcode == OP_CAST_TO_MONEY_IMPLICITLY;
  if (number_target && tag != VT_INTEGER && tag != VT_NUMERIC && tag != VT_MONEY) raise(kErrInvalidArgument);
  Variant temp;
  try {
    switch (opcode) {
      case OP_CAST_TO_INTEGER_IMPLICITLY: {
        integer_type_st x;
        variant_cast(*v, &x);
        temp.set(x);
        break;
      }
      case OP_CAST_TO_NUMERIC_IMPLICITLY: {
        numeric_type_st x;
        variant_cast(*v, &x);
        temp.set(x);
        break;
      }
      case OP_CAST_TO_MONEY_IMPLICITLY: {
        money_type_st x;
        variant_cast(*v, &x);
        temp.set(x);
        break;
      }
      case OP_CAST_TO_DATE_IMPLICITLY: {
        date_st x;
        variant_cast(*v, &x);
        temp.set(x);
        break;
      }
      case OP_CAST_TO_DATETIME_IMPLICITLY: {
        datetime_st x;
        variant_cast(*v, &x);
        temp.set(x);
        break;
      }
      case OP_CAST_TO_STRING_IMPLICITLY: {
        String x;
        variant_cast(*v, &x);
        temp.set(x);
        break;
      }
      default:
        raise(kErrInvalidArgument);  // 19 and 26 never convert
    }
  } catch (const std::overflow_error&) {
    raise(opcode == OP_CAST_TO_MONEY_IMPLICITLY ? kErrCurrencyOutOfRange : kErrNumericOverflow);
  }
  v->release(stack);
  move_into(v, &temp);
}

// CHECK_ARGUMENT.
[[maybe_unused]] void check_argument(VmStack* stack, uint8_t expected, int32_t flags) {
  const Variant* v = &stack->sp->value;
  if (v->tag != VT_REFERENCE) {
    if (flags & CHECK_ARG_BY_REFERENCE) raise(kErrInvalidArgument);
  } else {
    if (!(flags & (CHECK_ARG_BY_REFERENCE | CHECK_ARG_MAY_BE_REFERENCE))) raise(kErrInvalidArgument);
    v = v->reference.target;
  }
  if (v->tag == expected) return;
  if (v->tag == VT_NULL && (flags & CHECK_ARG_NULL_ALLOWED)) return;
  raise(kErrInvalidArgument);
}

}  // namespace
}  // namespace qzbase
