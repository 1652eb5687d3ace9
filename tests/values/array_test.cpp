// Array: the read side, copy on write, writing, dimensioning with
// carry-over, storing into every element, and the block's release.
#include <qzbase.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_object.h"
#include "values/array.h"
#include "values/release_nesting.h"
#include "vm/vm_stack.h"
#include "runtime_errors.h"

using namespace qzbase;
using qzbase::testing_fakes::FakeObject;
using qzbase::testing_fakes::FakeObjectTest;

namespace {

using testing_errors::error_code;

// A one-dimensional array 1..n (or rows x cols when cols > 0) holding the integers 1, 2, 3...
void make_numbered(Variant* v, size_t rows, size_t cols) {
  Array* a = v->dimension(nullptr, rows, cols);
  for (size_t i = 1; i <= a->count(); ++i) a->write(nullptr, i)->set_integer(static_cast<int>(i));
}

// The elements as integers, 0 for an empty (false) element.
std::vector<long> contents(const Variant& v) {
  std::vector<long> out;
  const Array& a = v.array;
  for (size_t i = 1; i <= a.count(); ++i) {
    const Variant* e = a.read(i);
    out.push_back(e->tag == VT_FALSE ? 0 : e->integer.value);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Read side
// ---------------------------------------------------------------------------------------------

TEST(ArrayRead, Bounds) {
  Variant v;
  make_numbered(&v, 4, 0);
  const Array& a = v.array;
  EXPECT_EQ(a.count(), 4u);
  EXPECT_EQ(a.rows(), 4u);
  EXPECT_EQ(a.columns(), 0u);
  EXPECT_EQ(a.read(1)->integer.value, 1);
  EXPECT_EQ(a.read(4)->integer.value, 4);
  EXPECT_EQ(error_code([&] { a.read(0); }), 1234);
  EXPECT_EQ(error_code([&] { a.read(5); }), 1234);
  EXPECT_EQ(a.read(3, 0)->integer.value, 3);  // col 0: element row
  EXPECT_EQ(a.read(2, 2)->integer.value, 3);  // one-dimensional: row + col - 1
  EXPECT_EQ(error_code([&] { a.read(0, 1); }), 11);
  EXPECT_EQ(error_code([&] { a.read(SIZE_MAX, 2); }), 1234);
}

TEST(ArrayRead, TwoDimensional) {
  Variant v;
  make_numbered(&v, 2, 3);
  const Array& a = v.array;
  EXPECT_EQ(a.count(), 6u);
  EXPECT_EQ(a.rows(), 2u);
  EXPECT_EQ(a.columns(), 3u);
  EXPECT_EQ(a.read(2, 1)->integer.value, 4);
  EXPECT_EQ(a.read(2, 3)->integer.value, 6);
  // A column beyond the columns is out of range, as it is for writes: a[1,4] is not a[2,1].
  EXPECT_EQ(error_code([&] { a.read(1, 4); }), 1234);
  EXPECT_EQ(a.element_number(2, 2), 5u);
  EXPECT_EQ(error_code([&] { a.element_number(0, 1); }), 1234);
  EXPECT_EQ(error_code([&] { a.element_number(1, 0); }), 1234);
  EXPECT_EQ(error_code([&] { a.element_number(1, 4); }), 1234);
  EXPECT_EQ(error_code([&] { a.element_number(3, 1); }), 1234);
  EXPECT_EQ(a.check_row(2), 2u);
  EXPECT_EQ(error_code([&] { a.check_row(3); }), 1234);
  EXPECT_EQ(error_code([&] { a.check_row(0); }), 1234);
  EXPECT_EQ(a.asubscript_row(4), 2u);
  EXPECT_EQ(a.asubscript_column(4), 1u);
  EXPECT_EQ(a.asubscript_column(6), 3u);
  EXPECT_EQ(error_code([&] { a.asubscript_row(7); }), 1234);
  EXPECT_EQ(error_code([&] { a.asubscript_column(0); }), 1234);
}

TEST(ArrayRead, OneDimensionalSubscripts) {
  Variant v;
  make_numbered(&v, 5, 0);
  const Array& a = v.array;
  EXPECT_EQ(error_code([&] { a.element_number(1, 1); }), 230);
  EXPECT_EQ(error_code([&] { a.asubscript_column(2); }), 230);
  EXPECT_EQ(a.asubscript_row(5), 5u);
  EXPECT_EQ(a.check_row(5), 5u);
  EXPECT_EQ(error_code([&] { a.check_row(6); }), 1234);
}

TEST(ArrayRead, OperatorArrayChecksTheTag) {
  Variant v;
  v.set_integer(1);
  EXPECT_EQ(error_code([&] { (void)static_cast<Array*>(v); }), 232);
  const Variant& cv = v;
  EXPECT_EQ(error_code([&] { (void)static_cast<const Array*>(cv); }), 232);
  Variant w;
  w.dimension(nullptr, 1, 0);
  EXPECT_EQ(static_cast<Array*>(w), &w.array);
}

TEST(ArrayLifecycle, DestructorRequiresRelease) {
  Array a(3);
  EXPECT_THROW(a.~Array(), assert_failed_exception);
  a.release(nullptr);
  EXPECT_EQ(a.block(), nullptr);
}

TEST(ArrayLifecycle, SharedBlockReleasesElementsOnlyAtTheLast) {
  String s("element");
  Variant v;
  v.dimension(nullptr, 2, 0);
  v.array.write(nullptr, 1)->set_string(s);
  EXPECT_EQ(s.buffer()->count.load(), 2u);
  Variant w(v);
  v.release(nullptr);
  EXPECT_EQ(s.buffer()->count.load(), 2u);
  w.release(nullptr);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Copy on write
// ---------------------------------------------------------------------------------------------

TEST(ArrayCopyOnWrite, CopiesOncePerWriteAfterAShare) {
  Variant a;
  make_numbered(&a, 3, 0);
  const array_block_st* original = a.array.block();
  Variant b(a);
  EXPECT_EQ(b.array.block(), original);
  EXPECT_EQ(original->refcount, 2u);

  b.array.write(nullptr, 1)->set_integer(100);
  const array_block_st* copied = b.array.block();
  EXPECT_NE(copied, original);
  EXPECT_EQ(original->refcount, 1u);
  EXPECT_EQ(copied->refcount, 1u);
  EXPECT_EQ(contents(a), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(contents(b), (std::vector<long>{100, 2, 3}));

  b.array.write(nullptr, 2)->set_integer(200);  // private now: no second copy
  EXPECT_EQ(b.array.block(), copied);

  // A new share means one new copy on the next write, and again only one.
  Variant c(b);
  c.array.write(nullptr, 3)->set_integer(300);
  EXPECT_NE(c.array.block(), copied);
  const array_block_st* third = c.array.block();
  c.array.write(nullptr, 1)->set_integer(0);
  EXPECT_EQ(c.array.block(), third);
  EXPECT_EQ(contents(b), (std::vector<long>{100, 200, 3}));
}

TEST(ArrayCopyOnWrite, CopiedElementsGainAReference) {
  String s("shared");
  Variant a;
  a.dimension(nullptr, 2, 0);
  a.array.write(nullptr, 1)->set_string(s);
  Variant inner;
  inner.dimension(nullptr, 1, 0);
  a.array.write(nullptr, 2)->set_variant(&inner);
  const array_block_st* inner_block = inner.array.block();
  Variant b(a);
  b.array.shm_cow_on_demand(nullptr);
  EXPECT_EQ(s.buffer()->count.load(), 3u);
  EXPECT_EQ(b.array.read(2)->array.block(), inner_block);  // nested arrays keep sharing
  EXPECT_EQ(inner_block->refcount, 3u);
}

TEST(ArrayCopyOnWrite, InvalidWriteOnASharedArrayStillCopies) {
  Variant a;
  make_numbered(&a, 2, 0);
  Variant b(a);
  EXPECT_EQ(error_code([&] { b.array.write(nullptr, 0); }), 1234);
  EXPECT_NE(b.array.block(), a.array.block());
  EXPECT_EQ(b.array.block()->refcount, 1u);
  EXPECT_EQ(error_code([&] { b.array.write(nullptr, 3); }), 1234);
}

// ---------------------------------------------------------------------------------------------
// Writing by row and column
// ---------------------------------------------------------------------------------------------

TEST(ArrayWrite, ByRowAndColumn) {
  Variant v;
  make_numbered(&v, 3, 3);
  Array& a = v.array;
  a.write(nullptr, 2, 3)->set_integer(60);
  EXPECT_EQ(a.read(6)->integer.value, 60);
  a.write(nullptr, 4, 0)->set_integer(40);  // col 0: element row
  EXPECT_EQ(a.read(4)->integer.value, 40);
  EXPECT_EQ(error_code([&] { a.write(nullptr, 0, 1); }), 11);
  EXPECT_EQ(error_code([&] { a.write(nullptr, 4, 1); }), 1234);
  Variant one;
  make_numbered(&one, 4, 0);
  one.array.write(nullptr, 2, 2)->set_integer(33);  // one-dimensional: row + col - 1
  EXPECT_EQ(one.array.read(3)->integer.value, 33);
}

// A column beyond the columns is out of range (1234, as AELEMENT says for the same subscripts),
// never an element of a later row: a[2,5] of a 3 x 3 array is not a[3,2].
TEST(ArrayWrite, ColumnBeyondTheColumnsIsOutOfRange) {
  Variant v;
  make_numbered(&v, 3, 3);
  Array& a = v.array;
  EXPECT_EQ(error_code([&] { a.write(nullptr, 2, 5); }), 1234);
  EXPECT_EQ(error_code([&] { a.element_number(2, 5); }), 1234);
  EXPECT_EQ(a.read(8)->integer.value, 8);  // a[3,2] untouched
  EXPECT_EQ(error_code([&] { a.write(nullptr, 2, 4); }), 1234);
  EXPECT_EQ(error_code([&] { a.write(nullptr, SIZE_MAX, 3); }), 1234);
}

TEST(ArrayWrite, WriteReleasesTheOldElementWithTheStack) {
  String s("old");
  Variant v;
  v.dimension(nullptr, 1, 0);
  v.array.write(nullptr, 1)->set_string(s);
  Variant* e = v.array.write(nullptr, 1);
  EXPECT_EQ(e->tag, VT_FALSE);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
}

// A write into an array other threads reach under a lock releases nothing: the old element and,
// after a copy on write, the old share of the block come back to the caller.
TEST(ArrayWrite, DeferredWriteHandsBackWhatItReplaces) {
  String s("old");
  Variant v;
  make_numbered(&v, 2, 3);
  v.array.write(nullptr, 2, 1)->set_string(s);
  const array_block_st* own = v.array.block();

  Variant replaced, dropped;
  v.array.write_deferred(2, 1, &replaced, &dropped)->set_integer(41);  // private block: in place
  EXPECT_EQ(v.array.block(), own);
  EXPECT_EQ(replaced.tag, VT_STRING);
  EXPECT_EQ(dropped.tag, VT_FALSE);
  EXPECT_EQ(s.buffer()->count.load(), 2u);  // still held by replaced
  replaced.release(nullptr);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
  EXPECT_EQ(v.array.read(4)->integer.value, 41);

  Variant reader(v);  // a share another thread holds: the write copies, the reader keeps its value
  v.array.write_deferred(1, &replaced, &dropped)->set_integer(10);
  EXPECT_NE(v.array.block(), own);
  EXPECT_EQ(reader.array.block(), own);
  EXPECT_EQ(dropped.tag, VT_ARRAY);
  EXPECT_EQ(dropped.array.block(), own);
  EXPECT_EQ(own->refcount.load(), 2u);  // the reader's share and the one handed back
  dropped.release(nullptr);
  EXPECT_EQ(own->refcount.load(), 1u);
  EXPECT_EQ(contents(reader), (std::vector<long>{1, 2, 3, 41, 5, 6}));
  EXPECT_EQ(contents(v), (std::vector<long>{10, 2, 3, 41, 5, 6}));
  EXPECT_EQ(replaced.integer.value, 1);
  replaced.release(nullptr);

  struct Case {
    size_t row, col;
    int code;
  } cases[] = {{0, 0, 1234}, {7, 0, 1234}, {0, 1, 11}, {3, 1, 1234}, {1, 4, 1234}, {SIZE_MAX, 3, 1234}};
  for (const Case& c : cases) {
    int code = error_code([&] {
      if (c.col == 0) {
        v.array.write_deferred(c.row, &replaced, &dropped);
      } else {
        v.array.write_deferred(c.row, c.col, &replaced, &dropped);
      }
    });
    EXPECT_EQ(code, c.code) << c.row << "," << c.col;
    EXPECT_EQ(replaced.tag, VT_FALSE);
    EXPECT_EQ(dropped.tag, VT_FALSE);
  }
  reader.release(nullptr);
  v.release(nullptr);
}

// Threads that share one block, each taking and dropping copies of the array, leave its count
// exact: the block is freed once, by the last holder.
TEST(ArrayThreads, SharesTakenAndDroppedOnEightThreadsKeepTheCountExact) {
  String s("element");
  Variant v;
  v.dimension(nullptr, 4, 0);
  v.array.write(nullptr, 2)->set_string(s);
  const array_block_st* block = v.array.block();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&v] {
      for (int i = 0; i < 20000; ++i) {
        Variant copy(v);
        if (copy.array.read(2)->tag != VT_STRING) std::abort();
        copy.release(nullptr);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(block->refcount.load(), 1u);
  EXPECT_EQ(s.buffer()->count.load(), 2u);
  v.release(nullptr);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Dimensioning
// ---------------------------------------------------------------------------------------------

struct CarryCase {
  const char* name;
  size_t old_rows, old_cols, new_rows, new_cols;
  std::vector<long> expected;
};

TEST(ArrayDimension, CarryOverTable) {
  const CarryCase cases[] = {
      {"1-D 5 to 5x2", 5, 0, 5, 2, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0}},
      {"3x2 to 2x3", 3, 2, 2, 3, {1, 2, 0, 3, 4, 0}},
      {"3x2 to 1-D 6", 3, 2, 6, 0, {1, 3, 5, 0, 0, 0}},
      {"1-D 4 shrink to 2", 4, 0, 2, 0, {1, 2}},
      {"1-D 2 grow to 4", 2, 0, 4, 0, {1, 2, 0, 0}},
      {"2x2 grow to 3x3", 2, 2, 3, 3, {1, 2, 0, 3, 4, 0, 0, 0, 0}},
      {"3x3 shrink to 2x2", 3, 3, 2, 2, {1, 2, 4, 5}},
      {"2x3 to 3x1", 2, 3, 3, 1, {1, 4, 0}},
      {"1-D 3 to 0", 3, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    Variant v;
    make_numbered(&v, c.old_rows, c.old_cols);
    Array* a = v.dimension(nullptr, c.new_rows, c.new_cols);
    EXPECT_EQ(a, &v.array) << c.name;
    EXPECT_EQ(a->columns(), c.new_cols) << c.name;
    EXPECT_EQ(a->block()->refcount, 1u) << c.name;
    EXPECT_EQ(contents(v), c.expected) << c.name;
  }
}

// Blocks of 16 MiB or more take their storage another way than smaller ones (straight from the
// system): every element still starts empty, a shared one is copied on write, and re-sizing
// across that size carries the elements over and gives their references back.
TEST(ArrayDimension, BlocksAcrossTheLargeStorageSize) {
  const size_t large = (size_t{16} << 20) / sizeof(Variant) + 1;
  String s("kept");
  Variant a;
  a.dimension(nullptr, large, 0);
  size_t empty = 0;
  for (size_t i = 1; i <= large; ++i) empty += a.array.read(i)->tag == VT_FALSE;
  EXPECT_EQ(empty, large);
  a.array.write(nullptr, 1)->set_string(s);
  a.array.write(nullptr, large)->set_string(s);
  Variant b(a);
  b.array.write(nullptr, large)->set_integer(7);  // copies the whole block
  EXPECT_NE(b.array.block(), a.array.block());
  EXPECT_EQ(s.buffer()->count.load(), 4u);
  EXPECT_EQ(b.array.read(large)->integer.value, 7);
  EXPECT_EQ(a.array.read(large)->string.buffer(), s.buffer());
  b.dimension(nullptr, 2, 0);  // to a small block: the first element stays
  EXPECT_EQ(s.buffer()->count.load(), 4u);
  EXPECT_EQ(b.array.read(1)->string.buffer(), s.buffer());
  b.dimension(nullptr, 2 * large, 0);  // and back to a large one
  EXPECT_EQ(b.array.read(1)->string.buffer(), s.buffer());
  EXPECT_EQ(b.array.read(2 * large)->tag, VT_FALSE);
  b.release(nullptr);
  a.release(nullptr);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
}

// The element a store may go to directly: only in an unshared block, within range, over a plain
// value; otherwise the full write (copy on write, release of the old element) must run.
TEST(ArrayWrite, PlainItemForWriteOnlyWhereTheFullWriteWouldDoNothingMore) {
  String s("text");
  Variant a;
  make_numbered(&a, 3, 0);
  a.array.write(nullptr, 2)->set_string(s);
  EXPECT_EQ(array_plain_item_for_write(a.array, 1), a.array.read(1));
  EXPECT_EQ(array_plain_item_for_write(a.array, 3), a.array.read(3));
  EXPECT_EQ(array_plain_item_for_write(a.array, 2), nullptr);  // owns a string
  for (size_t n : {size_t{0}, size_t{4}, SIZE_MAX}) EXPECT_EQ(array_plain_item_for_write(a.array, n), nullptr) << n;
  Variant b(a);
  EXPECT_EQ(array_plain_item_for_write(a.array, 1), nullptr);  // shared
  b.release(nullptr);
  EXPECT_NE(array_plain_item_for_write(a.array, 1), nullptr);
  Variant empty;
  empty.dimension(nullptr, 0, 0);
  EXPECT_EQ(array_plain_item_for_write(empty.array, 1), nullptr);
}

TEST(ArrayDimension, SharedOldArrayKeepsItsElements) {
  Variant a;
  make_numbered(&a, 3, 0);
  Variant b(a);
  b.dimension(nullptr, 2, 0);
  EXPECT_EQ(contents(a), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(contents(b), (std::vector<long>{1, 2}));
  EXPECT_EQ(a.array.block()->refcount, 1u);
}

TEST(ArrayDimension, ToZeroRowsReleasesTheOldElements) {
  String s("gone");
  Variant v;
  v.dimension(nullptr, 2, 0);
  v.array.write(nullptr, 2)->set_string(s);
  v.dimension(nullptr, 0, 0);
  EXPECT_EQ(v.tag, VT_ARRAY);
  EXPECT_EQ(v.array.count(), 0u);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
}

TEST(ArrayDimension, AStringBecomesAnArrayOfEmptyElements) {
  String s("text");
  Variant v;
  v.set_string(s);
  v.dimension(nullptr, 3, 0);
  EXPECT_EQ(v.tag, VT_ARRAY);
  EXPECT_EQ(contents(v), (std::vector<long>{0, 0, 0}));
  EXPECT_EQ(v.array.read(1)->tag, VT_FALSE);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
}

TEST(ArrayDimension, ThroughAReference) {
  Variant target;
  target.set_integer(1);
  Variant r;
  target.ref(nullptr, &r, nullptr);
  Array* a = r.dimension(nullptr, 2, 2);
  EXPECT_EQ(a, &target.array);
  EXPECT_EQ(r.tag, VT_REFERENCE);
  EXPECT_EQ(target.array.count(), 4u);
}

// A huge DIMENSION raises 230 before rows x cols can overflow or an allocation fail; the value is
// unchanged.
TEST(ArrayDimension, HugeDimensionRaises230) {
  Variant v;
  make_numbered(&v, 3, 0);
  const array_block_st* block = v.array.block();
  const size_t huge = size_t{1} << 33;
  EXPECT_EQ(error_code([&] { v.dimension(nullptr, huge, huge); }), 230);          // rows x cols wraps
  EXPECT_EQ(error_code([&] { v.dimension(nullptr, SIZE_MAX, 0); }), 230);         // bytes wrap
  EXPECT_EQ(error_code([&] { v.dimension(nullptr, size_t{1} << 40, 0); }), 230);  // 40 TiB
  EXPECT_EQ(error_code([&] { v.dimension(nullptr, array_max_elements() + 1, 0); }), 230);
  EXPECT_EQ(v.array.block(), block);
  EXPECT_EQ(contents(v), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(error_code([&] { Array a(huge, huge); }), 230);
  EXPECT_EQ(error_code([&] { Array a(SIZE_MAX); }), 230);
}

// The allocator itself refusing: with the address space limited to 2 GiB, 100 million elements
// (4 GB) cannot be had. Sanitizers abort on a failed allocation instead of failing it, so this
// runs only in builds without them (the Release build).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Runs in the death test's child: exits 0 when the DIMENSION raised 230 and left the value.
[[noreturn]] void dimension_with_limited_address_space() {
  struct rlimit limit = {size_t{2} << 30, size_t{2} << 30};
  setrlimit(RLIMIT_AS, &limit);
  Variant v;
  v.set_integer(5);
  int code = error_code([&] { v.dimension(nullptr, 100000000, 0); });
  std::exit(code == 230 && v.tag == VT_INTEGER ? 0 : 1);
}

TEST(ArrayDimensionDeathTest, AllocationFailureRaises230) {
  if (sanitized) GTEST_SKIP() << "sanitizers abort on a failed allocation";
  EXPECT_EXIT(dimension_with_limited_address_space(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// Storing into every element
// ---------------------------------------------------------------------------------------------

TEST(ArrayStore, NumberIntoEveryElement) {
  Variant v;
  make_numbered(&v, 3, 0);
  Variant seven;
  seven.set_integer(7);
  v.store_recursive(nullptr, &seven);
  EXPECT_EQ(contents(v), (std::vector<long>{7, 7, 7}));
}

TEST(ArrayStore, ArrayValueIsSharedNotDuplicated) {
  Variant v;
  v.dimension(nullptr, 2, 0);
  Variant inner;
  inner.dimension(nullptr, 1, 0);
  v.store_recursive(nullptr, &inner);
  EXPECT_EQ(v.array.read(1)->array.block(), inner.array.block());
  EXPECT_EQ(inner.array.block()->refcount, 3u);
}

TEST(ArrayStore, ThroughAReferenceAndIntoAPlainVariable) {
  String s("old");
  Variant target;
  target.set_string(s);
  Variant r;
  target.ref(nullptr, &r, nullptr);
  Variant five;
  five.set_integer(5);
  r.store_recursive(nullptr, &five);
  EXPECT_EQ(target.tag, VT_INTEGER);
  EXPECT_EQ(target.integer.value, 5);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
  EXPECT_EQ(r.tag, VT_REFERENCE);
  // Storing a reference stores its value.
  Variant plain;
  plain.store_recursive(nullptr, &r);
  EXPECT_EQ(plain.tag, VT_INTEGER);
}

TEST(ArrayStore, StoringAnArrayIntoItself) {
  Variant v;
  make_numbered(&v, 2, 0);
  v.store_recursive(nullptr, &v);
  ASSERT_EQ(v.tag, VT_ARRAY);
  EXPECT_EQ(v.array.read(1)->tag, VT_ARRAY);
  EXPECT_EQ(contents(*v.array.read(1)), (std::vector<long>{1, 2}));
}

// ---------------------------------------------------------------------------------------------
// Growing and shrinking where the block stands
// ---------------------------------------------------------------------------------------------

// Grown one element at a time, an array moves to new storage a logarithmic number of times, and
// every element it had stays.
TEST(ArrayGrowth, OneElementAtATimeMovesRarelyAndKeepsEveryElement) {
  String s("kept");
  Variant v;
  v.dimension(nullptr, 1, 0);
  v.array.write(nullptr, 1)->set_string(s);
  const Variant* storage = v.array.read(1);
  size_t moves = 0;
  constexpr size_t n = 100000;
  for (size_t i = 2; i <= n; ++i) {
    v.dimension(nullptr, i, 0);
    ASSERT_EQ(v.array.read(i)->tag, VT_FALSE) << i;
    v.array.write(nullptr, i)->set_integer(static_cast<long>(i));
    if (v.array.read(1) != storage) {
      ++moves;
      storage = v.array.read(1);
    }
  }
  EXPECT_LT(moves, 40u);
  EXPECT_EQ(v.array.count(), n);
  EXPECT_EQ(v.array.read(1)->string.buffer(), s.buffer());
  EXPECT_EQ(s.buffer()->count.load(), 2u);
  long sum = 0;
  for (size_t i = 2; i <= n; ++i) sum += v.array.read(i)->integer.value;
  EXPECT_EQ(sum, static_cast<long>(n * (n + 1) / 2 - 1));
  v.release(nullptr);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
}

// The way DIMENSION runs in a program: the variable holds the array, the call a copy of it that
// grows and then replaces the variable's.
TEST(ArrayGrowth, ACopyGrowsInThePlaceTheOriginalStillReads) {
  Variant var;
  make_numbered(&var, 3, 0);
  Variant arg(var);
  arg.dimension(nullptr, 4, 0);  // no room yet: a copy, with room to grow
  EXPECT_NE(arg.array.block(), var.array.block());
  var = std::move(arg);
  arg = var;
  arg.dimension(nullptr, 5, 0);
  EXPECT_EQ(arg.array.block(), var.array.block());  // in the spare room, no copy
  EXPECT_EQ(contents(var), (std::vector<long>{1, 2, 3, 0}));
  EXPECT_EQ(contents(arg), (std::vector<long>{1, 2, 3, 0, 0}));
  var = std::move(arg);
  var.array.write(nullptr, 5)->set_integer(5);
  EXPECT_EQ(contents(var), (std::vector<long>{1, 2, 3, 0, 5}));
  EXPECT_EQ(var.array.block()->refcount, 1u);
}

// Growing an array that shares its block, with the elements past its count already claimed by
// another copy, copies it.
TEST(ArrayGrowth, ACopyBehindTheBlocksCountIsCopiedToGrow) {
  Variant var;
  make_numbered(&var, 3, 0);
  Variant arg(var);
  arg.dimension(nullptr, 4, 0);
  var = std::move(arg);
  Variant first(var);
  first.dimension(nullptr, 5, 0);  // claims element 5 of the block
  Variant second(var);
  second.dimension(nullptr, 5, 0);
  EXPECT_EQ(first.array.block(), var.array.block());
  EXPECT_NE(second.array.block(), var.array.block());
  EXPECT_EQ(contents(var), (std::vector<long>{1, 2, 3, 0}));
  first.release(nullptr);
  second.release(nullptr);
  var.release(nullptr);
}

// Two copies of one array that both grow: the first takes the spare room, the second gets a copy;
// neither sees what the other writes into its new elements.
TEST(ArrayGrowth, TwoCopiesGrowingEachGetTheirOwnNewElements) {
  Variant a;
  make_numbered(&a, 3, 0);
  a.dimension(nullptr, 4, 0);  // leaves spare room
  a.dimension(nullptr, 3, 0);
  Variant b(a);
  b.dimension(nullptr, 5, 0);
  a.dimension(nullptr, 5, 0);
  EXPECT_NE(a.array.block(), b.array.block());
  a.array.write(nullptr, 4)->set_integer(40);
  b.array.write(nullptr, 5)->set_integer(50);
  EXPECT_EQ(contents(a), (std::vector<long>{1, 2, 3, 40, 0}));
  EXPECT_EQ(contents(b), (std::vector<long>{1, 2, 3, 0, 50}));
  a.release(nullptr);
  b.release(nullptr);
}

// An array left alone on a block another copy grew: its own later growth finds empty elements,
// and a shrink gives back what it no longer counts.
TEST(ArrayGrowth, AnArrayLeftOnAGrownBlockGrowsIntoEmptyElements) {
  String s("grown");
  Variant a;
  make_numbered(&a, 6, 0);
  a.dimension(nullptr, 3, 0);  // room for 6
  Variant b(a);
  b.dimension(nullptr, 5, 0);  // grows the shared block in place
  EXPECT_EQ(b.array.block(), a.array.block());
  b.array.write(nullptr, 5)->set_string(s);  // a still shares it: b copies
  EXPECT_NE(b.array.block(), a.array.block());
  a.dimension(nullptr, 5, 0);
  EXPECT_EQ(contents(a), (std::vector<long>{1, 2, 3, 0, 0}));
  a.dimension(nullptr, 2, 0);
  a.dimension(nullptr, 6, 0);
  EXPECT_EQ(contents(a), (std::vector<long>{1, 2, 0, 0, 0, 0}));
  EXPECT_EQ(b.array.read(5)->string.buffer(), s.buffer());
  a.release(nullptr);
  b.release(nullptr);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
}

// Rows of a two-dimensional array grow and shrink like elements: every kept row stays in place.
TEST(ArrayGrowth, RowsOfTheSameWidth) {
  Variant m;
  make_numbered(&m, 2, 3);
  m.dimension(nullptr, 3, 3);
  m.dimension(nullptr, 2, 3);
  EXPECT_EQ(contents(m), (std::vector<long>{1, 2, 3, 4, 5, 6}));
  m.dimension(nullptr, 6, 1);  // one column: the elements by number
  EXPECT_EQ(m.array.columns(), 1u);
  EXPECT_EQ(contents(m), (std::vector<long>{1, 4, 0, 0, 0, 0}));
  m.release(nullptr);
}

// Shrinking releases the elements past the new count at once; shrinking far gives the storage
// back, and growing again starts from empty elements.
TEST(ArrayGrowth, ShrinkReleasesAtOnceAndGrowsBackEmpty) {
  String s("tail");
  Variant v;
  v.dimension(nullptr, 1000, 0);
  for (size_t i = 1; i <= 1000; ++i) v.array.write(nullptr, i)->set_string(s);
  EXPECT_EQ(s.buffer()->count.load(), 1001u);
  v.dimension(nullptr, 600, 0);
  EXPECT_EQ(s.buffer()->count.load(), 601u);
  v.dimension(nullptr, 10, 0);
  EXPECT_EQ(s.buffer()->count.load(), 11u);
  EXPECT_LT(array_block_capacity(v.array.block()), 100u);
  v.dimension(nullptr, 0, 0);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
  EXPECT_EQ(v.array.count(), 0u);
  v.dimension(nullptr, 3, 0);
  EXPECT_EQ(contents(v), (std::vector<long>{0, 0, 0}));
  v.release(nullptr);
}

// Copies of one array on eight threads, each growing its copy one element at a time and writing
// its own mark into its new elements: every copy ends with only its own marks, and the original
// keeps its size.
TEST(ArrayThreads, CopiesGrowingOnEightThreadsKeepTheirOwnElements) {
  Variant v;
  make_numbered(&v, 16, 0);
  v.dimension(nullptr, 64, 0);  // spare room for the first to claim
  v.dimension(nullptr, 16, 0);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&v, &wrong, t] {
      for (int round = 0; round < 200; ++round) {
        Variant mine(v);
        for (size_t i = 17; i <= 80; ++i) {
          Variant arg(mine);
          arg.dimension(nullptr, i, 0);
          mine = std::move(arg);
          if (mine.array.read(i)->tag != VT_FALSE) ++wrong;
          mine.array.write(nullptr, i)->set_integer(t);
        }
        for (size_t i = 1; i <= 80; ++i) {
          const Variant* e = mine.array.read(i);
          if (e->tag != VT_INTEGER || e->integer.value != (i <= 16 ? static_cast<long>(i) : t)) ++wrong;
        }
        mine.release(nullptr);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(v.array.count(), 16u);
  EXPECT_EQ(v.array.block()->refcount.load(), 1u);
  v.release(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Removing and copying elements in bulk
// ---------------------------------------------------------------------------------------------

TEST(ArrayBulk, RemoveItemsMovesTheRestUpAndReleasesTheRemoved) {
  String s("gone");
  struct Case {
    size_t rows, cols, first, width;
    std::vector<long> expected;
  } const cases[] = {
      {5, 0, 1, 1, {2, 3, 4, 5, 0}},    {5, 0, 5, 1, {1, 2, 3, 4, 0}},    {3, 2, 1, 2, {3, 4, 5, 6, 0, 0}},
      {3, 2, 3, 2, {1, 2, 5, 6, 0, 0}}, {3, 2, 5, 2, {1, 2, 3, 4, 0, 0}},
  };
  for (const Case& c : cases) {
    Variant v;
    make_numbered(&v, c.rows, c.cols);
    v.array.write(nullptr, c.first)->set_string(s);
    Variant before(v);
    array_remove_items(nullptr, &v.array, c.first, c.width);
    EXPECT_EQ(contents(v), c.expected) << c.first;
    EXPECT_NE(v.array.block(), before.array.block());  // the shared block was copied first
    EXPECT_EQ(before.array.read(c.first)->tag, VT_STRING);
    before.release(nullptr);
    EXPECT_EQ(s.buffer()->count.load(), 1u);
    v.release(nullptr);
  }
}

TEST(ArrayBulk, CopyItemsReplacesAndReleasesTheOldValues) {
  String s("old");
  String t("new");
  Variant src;
  make_numbered(&src, 5, 0);
  src.array.write(nullptr, 2)->set_string(t);
  Variant dst;
  dst.dimension(nullptr, 4, 0);
  for (size_t i = 1; i <= 4; ++i) dst.array.write(nullptr, i)->set_string(s);
  array_copy_items(nullptr, src.array, 2, &dst.array, 2, 3);
  EXPECT_EQ(dst.array.read(1)->string.buffer(), s.buffer());
  EXPECT_EQ(dst.array.read(2)->string.buffer(), t.buffer());
  EXPECT_EQ(dst.array.read(3)->integer.value, 3);
  EXPECT_EQ(dst.array.read(4)->integer.value, 4);
  EXPECT_EQ(s.buffer()->count.load(), 2u);
  EXPECT_EQ(t.buffer()->count.load(), 3u);
  // An array into itself, the ranges overlapping either way: the elements as they were.
  Variant a;
  make_numbered(&a, 5, 0);
  array_copy_items(nullptr, a.array, 1, &a.array, 2, 4);
  EXPECT_EQ(contents(a), (std::vector<long>{1, 1, 2, 3, 4}));
  array_copy_items(nullptr, a.array, 2, &a.array, 1, 4);
  EXPECT_EQ(contents(a), (std::vector<long>{1, 2, 3, 4, 4}));
  a.release(nullptr);
  src.release(nullptr);
  dst.release(nullptr);
  EXPECT_EQ(s.buffer()->count.load(), 1u);
  EXPECT_EQ(t.buffer()->count.load(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Objects in arrays: releases run DESTROY on the given stack
// ---------------------------------------------------------------------------------------------

class ArrayObjects : public FakeObjectTest {};

TEST_F(ArrayObjects, ElementReleasesUseTheStack) {
  VmStack* seen = nullptr;
  auto* obj = new FakeObject(&log, "element");
  obj->destroy_member = [&](FakeObject*, VmStack* s) { seen = s; };
  Variant v;
  v.dimension(&stack, 2, 0);
  v.array.write(&stack, 1)->set_new_object(obj);
  v.dimension(&stack, 0, 0);
  EXPECT_EQ(seen, &stack);
  EXPECT_EQ(log.count("delete element"), 1u);
}

TEST_F(ArrayObjects, AThrowingDestroyStillReleasesTheOtherElements) {
  String s("survivor");
  auto* bad = new FakeObject(&log, "bad");
  bad->destroy_member = [](FakeObject*, VmStack*) { throw RuntimeError(1098, String("x")); };
  Variant v;
  v.dimension(&stack, 3, 0);
  v.array.write(&stack, 1)->set_new_object(bad);
  object_control_st* c = bad->control;
  c->refs.fetch_add(1);
  v.array.write(&stack, 2)->set_string(s);
  EXPECT_EQ(error_code([&] { v.release(&stack); }), 1098);
  EXPECT_EQ(v.tag, VT_FALSE);
  EXPECT_EQ(s.buffer()->count.load(), 1u);  // released all the same
  EXPECT_EQ(c->destroyed.load(), 1);
  EXPECT_EQ(log.count("delete bad"), 1u);  // nothing held it: ended without a second DESTROY
  object_ptr_base::release_control(c);
}

TEST_F(ArrayObjects, DimensionKeepsTheNewArrayWhenReleasingTheOldThrows) {
  auto* bad = new FakeObject(&log, "old");
  bad->destroy_member = [](FakeObject*, VmStack*) { throw RuntimeError(1098, String("x")); };
  Variant v;
  v.set_new_object(bad);
  object_control_st* c = bad->control;
  c->refs.fetch_add(1);
  EXPECT_EQ(error_code([&] { v.dimension(&stack, 2, 0); }), 1098);
  EXPECT_EQ(v.tag, VT_ARRAY);
  EXPECT_EQ(v.array.count(), 2u);
  EXPECT_EQ(log.count("delete old"), 1u);
  object_ptr_base::release_control(c);
}

// The elements a shrink or a removal lets go of are released after the array has its new shape:
// their DESTROY sees it complete.
TEST_F(ArrayObjects, ReleasesAfterShrinkAndRemovalSeeTheArrayComplete) {
  Variant v;
  std::vector<std::string> seen;
  auto watch = [&](const char* name) {
    auto* obj = new FakeObject(&log, name);
    obj->destroy_member = [&v, &seen, name](FakeObject*, VmStack*) {
      std::string what = name;
      what += " sees " + std::to_string(v.array.count());
      for (size_t i = 1; i <= v.array.count(); ++i) {
        const Variant* e = v.array.read(i);
        what += e->tag == VT_INTEGER ? " " + std::to_string(e->integer.value) : " -";
      }
      seen.push_back(what);
    };
    return obj;
  };
  make_numbered(&v, 4, 0);
  v.array.write(&stack, 4)->set_new_object(watch("fourth"));
  v.dimension(&stack, 2, 0);
  v.dimension(&stack, 3, 0);
  v.array.write(&stack, 1)->set_new_object(watch("first"));
  array_remove_items(&stack, &v.array, 1, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"fourth sees 2 1 2", "first sees 3 2 - -"}));
  v.release(&stack);
}

// A chain of arrays and objects, each holding the next, far deeper than the native stack would// A chain of arrays and
// objects, each holding the next, far deeper than the native stack would take if each level released the next one
// recursively.
TEST_F(ArrayObjects, ValuesNestedBeyondTheNativeStackAreReleased) {
  constexpr int kLevels = 200000;
  Variant chain;
  for (int i = 0; i < kLevels; ++i) {
    Variant next;
    if (i % 2 == 0) {
      next.dimension(&stack, 1, 0);
      *next.array.write(&stack, 1) = std::move(chain);
    } else {
      auto* held = new Variant(std::move(chain));
      auto* obj = new FakeObject(&log, "link");
      obj->on_destroy = [held](FakeObject*, VmStack* s) {
        std::unique_ptr<Variant> owned(held);
        owned->release(s);
      };
      next.set_new_object(obj);
    }
    chain = std::move(next);
  }
  chain.release(&stack);
  EXPECT_EQ(chain.tag, VT_FALSE);
  EXPECT_EQ(log.count("delete link"), static_cast<size_t>(kLevels / 2));
  EXPECT_FALSE(release_nesting_exceeded());
}

}  // namespace
