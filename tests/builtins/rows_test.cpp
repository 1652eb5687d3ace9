// The rows built so far: ? and ??, QUIT, CANCEL, ASSERT, STORE, DIMENSION, CONCAT, AT,
// TEST_ASSERTS_ON.
#include <gtest/gtest.h>

#include "builtins/entry_points.h"
#include "builtins_support.h"

namespace qzbase {
namespace {

using namespace testing_builtins;

// The decimals count sets how many places are printed, e.g. numeric(1.5, 2) prints "1.50" and
// numeric(12, 0) prints "12".
Variant numeric(double v, uint64_t decimals) {
  Variant x;
  x.set_float(v, decimals);
  return x;
}

TEST(EchoCommands, ExactBytesWithSpaceOnAndOff) {
  RuntimeFixture f;
  Variant t;
  t.set_true();
  // The line-feed form ends with a newline; each value is separated by one blank, so "a " followed
  // by the blank gives two spaces.
  run(f.stack, cmd_echo_linefeed, {integer(1), str("a "), t, null_value()});
  EXPECT_EQ(f.screen.out, "1 a  true null\n");  // no trimming; one blank between values
  f.screen.out.clear();
  // The plain form adds no newline, and a call with no values prints nothing.
  run(f.stack, cmd_echo, {integer(1), integer(2)});
  run(f.stack, cmd_echo, {});
  EXPECT_EQ(f.screen.out, "1 2");
  f.screen.out.clear();
  // With set_space cleared the values are joined without blanks, and a line-feed call with no
  // values still prints its newline.
  f.stack->set_space = 0;
  run(f.stack, cmd_echo_linefeed, {integer(1), integer(2)});
  run(f.stack, cmd_echo_linefeed, {});
  EXPECT_EQ(f.screen.out, "12\n\n");
}

TEST(EchoCommands, NumericWithoutDecimalsHasNoTrailingPoint) {
  RuntimeFixture f;
  run(f.stack, cmd_echo,
      {numeric(12, 0), str("|"), numeric(-3, 0), str("|"), numeric(1.5, 2), str("|"), numeric(0, 0)});
  EXPECT_EQ(f.screen.out, "12 | -3 | 1.50 | 0");
}

TEST(ControlCommands, QuitAndCancel) {
  RuntimeFixture f;
  // Quitting and cancelling are thrown as RuntimeQuit, so FAIL is reached only if no exception
  // comes out.
  try {
    run(f.stack, cmd_quit, {});
    FAIL();
  } catch (const RuntimeQuit& q) {
    EXPECT_EQ(q.kind, QUIT_QUIT);
    EXPECT_EQ(q.type, INTERRUPT_QUIT);
  }
  try {
    run(f.stack, cmd_cancel, {});
    FAIL();
  } catch (const RuntimeQuit& q) {
    EXPECT_EQ(q.kind, QUIT_CANCEL);
  }
}

TEST(ControlCommands, Assert) {
  RuntimeFixture f;
  Variant t;
  t.set_true();
  // Only false fails: null, zero and the empty string all pass without printing.
  for (const Variant& pass : {t, null_value(), integer(0), str("")}) run(f.stack, cmd_assert, {pass, str("x")});
  EXPECT_EQ(f.screen.out, "");
  Variant no;
  no.set_false();
  // A false assertion first prints the message text, then raises 1098 with empty text.
  auto e = error_of([&] { run(f.stack, cmd_assert, {no, str("a = 1")}); });
  EXPECT_EQ(e.first, 1098);
  EXPECT_EQ(e.second, "");
  EXPECT_EQ(f.screen.out, "ASSERT FAILED: a = 1\n");
}

TEST(LanguageFunctions, StoreAndTestAssertsOn) {
  RuntimeFixture f;
  Variant array;
  array.dimension(f.stack, 2, 2);
  // Given an array, store writes the value into every element and returns the array.
  Variant r = call(f.stack, bi_store, {array, integer(5)});
  ASSERT_EQ(r.tag, VT_ARRAY);
  const Array* a = r;
  ASSERT_EQ(a->count(), 4u);
  // Elements are read one-based, 1 to 4 for the 2 by 2 array.
  for (size_t i = 1; i <= 4; ++i) EXPECT_EQ(static_cast<long>(*a->read(i)), 5) << i;
  r.release(f.stack);
  array.release(f.stack);
  // Given a non-array, store simply returns the new value.
  Variant s = call(f.stack, bi_store, {str("old"), str("new")});
  EXPECT_EQ(static_cast<String>(s).u8str(), "new");
  EXPECT_EQ(call(f.stack, bi_test_asserts_on, {}).tag, VT_FALSE);
  SetRuntimeAsserts(f.runtime, true);
  EXPECT_EQ(call(f.stack, bi_test_asserts_on, {}).tag, VT_TRUE);
}

// DIMENSION(rows, columns, @target) with the target passed as a reference, as the compiler does.
Variant dimension(VmStack* stack, Variant* target, Variant rows, Variant cols) {
  // The stack top is saved so every slot pushed here can be popped after the call.
  Memvar* mark = stack->sp;
  // One extra slot goes below the three arguments; after the call the result is taken from the top
  // slot.
  stack->push();
  stack->push()->value.set_variant(&rows);
  stack->push()->value.set_variant(&cols);
  // The target is pushed as a reference, so the function can replace the caller's variable with
  // the new array.
  target->ref(stack, &stack->push()->value, nullptr);
  call_native_function(stack, bi_dimension, 3);
  Variant result = std::move(stack->sp->value);
  stack->release_stack_to(mark);
  return result;
}

TEST(ArrayFunctions, Dimension) {
  RuntimeFixture f;
  Variant target;
  Variant r = dimension(f.stack, &target, integer(3), null_value());
  ASSERT_EQ(target.tag, VT_ARRAY);
  EXPECT_EQ(static_cast<const Array*>(target)->count(), 3u);
  // A null column count gives a one-dimensional array with 0 columns.
  EXPECT_EQ(static_cast<const Array*>(target)->columns(), 0u);
  EXPECT_EQ(static_cast<const Array*>(r)->count(), 3u);
  r.release(f.stack);
  r = dimension(f.stack, &target, integer(2), integer(4));
  // 2 rows of 4 columns make 8 elements.
  EXPECT_EQ(static_cast<const Array*>(target)->count(), 8u);
  EXPECT_EQ(static_cast<const Array*>(target)->columns(), 4u);
  r.release(f.stack);
  // No rows: an empty array. Negative rows or columns: 230, the array as it was.
  r = dimension(f.stack, &target, integer(0), null_value());
  EXPECT_EQ(static_cast<const Array*>(target)->count(), 0u);
  EXPECT_EQ(static_cast<const Array*>(r)->count(), 0u);
  r.release(f.stack);
  EXPECT_EQ(error_of([&] { dimension(f.stack, &target, integer(-1), null_value()); }).first, 230);
  EXPECT_EQ(error_of([&] { dimension(f.stack, &target, integer(2), integer(-1)); }).first, 230);
  // Both failed calls left the empty array from the zero-row call in place.
  EXPECT_EQ(static_cast<const Array*>(target)->count(), 0u);
  target.release(f.stack);
}

TEST(StringFunctions, ConcatAndAt) {
  RuntimeFixture f;
  // The empty string adds nothing, and any null argument makes the whole result null.
  Variant c = call(f.stack, bi_concat, {str("ab"), str(""), str("cd")});
  EXPECT_EQ(static_cast<String>(c).u8str(), "abcd");
  EXPECT_EQ(call(f.stack, bi_concat, {str("ab"), null_value()}).tag, VT_NULL);
  struct Case {
    std::vector<Variant> args;
    long position;
  } cases[] = {
      {{str("a"), str("banana"), integer(2)}, 4},  {{str("a"), str("banana")}, 2},
      {{str("a"), str("banana"), integer(4)}, 0},  {{str("x"), str("abc")}, 0},
      {{str("na"), str("banana"), integer(2)}, 5}, {{str("é"), str("aéé"), integer(2)}, 3},  // characters, not bytes
  };
  // The third argument picks which occurrence: the 2nd "a" in "banana" is at 4, a 4th does not
  // exist and gives 0, and positions count characters, so "é" is found at 3.
  for (auto& k : cases) EXPECT_EQ(static_cast<long>(call(f.stack, bi_at, k.args)), k.position);
  EXPECT_EQ(call(f.stack, bi_at, {null_value(), str("a")}).tag, VT_NULL);
  EXPECT_EQ(call(f.stack, bi_at, {str("a"), str("a"), null_value()}).tag, VT_NULL);
  // Asking for occurrence 0 raises 11, while a null occurrence gives null.
  EXPECT_EQ(error_of([&] { call(f.stack, bi_at, {str("a"), str("a"), integer(0)}); }).first, 11);
}

}  // namespace
}  // namespace qzbase
