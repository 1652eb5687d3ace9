// Variant: copy and release per tag, objects with their control blocks, references,
// type letters, EMPTY(), and the counts under two threads.
#include <qzbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fake_object.h"
#include "objects/object.h"
#include "values/object_ptr.h"
#include "values/release_nesting.h"
#include "values/variant.h"
#include "vm/vm_stack.h"
#include "runtime_errors.h"

using namespace qzbase;
using qzbase::testing_fakes::FakeObject;
using qzbase::testing_fakes::FakeObjectTest;

namespace {

// Reads the buffer's count atomically. Each String or Variant sharing the buffer adds one, so the
// tests use it to count holders: a String alone reads 1.
size_t buffer_count(const String& s) { return s.buffer()->count.load(); }

// Builds the std::string from the pointer and the size, so it never depends on a terminator after
// the text.
std::string text(const String& s) { return std::string(s.read(), s.size()); }

// vartype() answers with a String, which is turned into a std::string so it can be compared with
// literals such as "N".
std::string letter(const Variant& v) { return text(v.vartype()); }

using testing_errors::error_code;

// ---------------------------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------------------------

TEST(VariantLayout, FitsAStackSlotWithItsFlag) {
  // Models a stack entry, a Variant followed by one flag byte. The check below keeps that pair,
  // padding included, within 64 bytes.
  struct Slot {
    Variant value;
    uint8_t flag;
  };
  // Pins the size of Variant, so any change to the width of its tag or payload shows up here
  // first.
  EXPECT_EQ(sizeof(Variant), 40u);
  EXPECT_LE(sizeof(Slot), 64u);
  // A default-built Variant holds VT_FALSE and counts as empty. That is why every test below can
  // call a setter on a fresh Variant without releasing it first.
  Variant v;
  EXPECT_EQ(v.tag, VT_FALSE);
  EXPECT_TRUE(v.empty());
}

TEST(VariantLayout, MemberTablesHaveEntriesOnlyForTheirTags) {
  // Walks all 16 table slots. Tags 10 to 13 are the only ones with acquire and release entries.
  // Tags 0 to 7 have only a val entry. Tags 8, 9, 14 and 15 have no entry in any table.
  for (int t = 0; t < 16; ++t) {
    bool heap = t >= 10 && t <= 13;
    EXPECT_EQ(Variant::release_functions[t] != nullptr, heap) << t;
    EXPECT_EQ(Variant::acquire_functions[t] != nullptr, heap) << t;
    bool valued = t <= 7 || heap;
    EXPECT_EQ(Variant::val_functions[t] != nullptr, valued) << t;
  }
}

// ---------------------------------------------------------------------------------------------
// Copy and release of the plain tags
// ---------------------------------------------------------------------------------------------

struct PlainCase {
  // Used only to label failure messages.
  const char* name;
  // Fills a fresh Variant, which holds VT_FALSE, with this case's value.
  void (*make)(Variant*);
  // The letter that vartype() must answer for this value.
  const char* letter;
};

// One row for each of the eight plain tags, 0 to 7. Note that false and true both answer "L", and
// integer and numeric both answer "N".
const PlainCase plain_cases[] = {
    {"false", [](Variant* v) { v->set_false(); }, "L"},
    {"null", [](Variant* v) { v->set_null(); }, "X"},
    {"true", [](Variant* v) { v->set_true(); }, "L"},
    {"integer", [](Variant* v) { v->set(integer_type_st{-42}); }, "N"},
    {"numeric",
     [](Variant* v) {
       v->set(numeric_type_st{2.5, 1});
     },
     "N"},
    {"money", [](Variant* v) { v->set(money_type_st{123456789}); }, "Y"},
    {"date", [](Variant* v) { v->set(date_st{2451545}); }, "D"},
    {"datetime",
     [](Variant* v) {
       v->set(datetime_st{2451545, 3600000});
     },
     "T"},
};

// The copy is compared byte for byte over raw_, so a plain tag is copied whole and its payload is
// never read. A release then resets the tag to VT_FALSE. A null stack is accepted because no plain
// tag has a release function.
TEST(VariantPlainTags, CopyCopiesTagAndPayload) {
  for (const auto& c : plain_cases) {
    Variant v;
    c.make(&v);
    Variant w;
    v.copy(&w);
    EXPECT_EQ(w.tag, v.tag) << c.name;
    EXPECT_EQ(std::memcmp(w.raw_, v.raw_, sizeof(v.raw_)), 0) << c.name;
    EXPECT_EQ(letter(w), c.letter) << c.name;
    w.release(nullptr);
    EXPECT_EQ(w.tag, VT_FALSE) << c.name;
    v.release(nullptr);
  }
}

// The payload words of a plain value are data, never followed: pointers planted in them must
// not be touched by copy or release (ASan would report it; a wild address would crash).
TEST(VariantPlainTags, CopyAndReleaseTouchNothingBeyondTheVariant) {
  // Runs through every plain tag with payload words that look like pointers. The only outcome
  // checked is that the tag and the first word come across unchanged and that release clears the
  // tag.
  for (uint8_t t = 0; t <= 7; ++t) {
    Variant v;
    v.raw_[0] = 0xdead0000beefull;
    v.raw_[1] = 0x1;
    v.raw_[2] = 0xffffffffffffull;
    v.raw_[3] = 0x8;
    v.tag = t;
    Variant w;
    v.copy(&w);
    EXPECT_EQ(w.tag, t);
    EXPECT_EQ(w.raw_[0], v.raw_[0]);
    w.release(nullptr);
    v.release(nullptr);
    // Release resets the tag whatever payload it carried.
    EXPECT_EQ(v.tag, VT_FALSE);
  }
}

TEST(VariantPlainTags, UnusedTagsAreBrokenInvariants) {
  // Tag 200 lies outside the 16-entry tables, so the check must happen before any table is
  // indexed.
  for (uint8_t t : {8, 9, 14, 15, 200}) {
    Variant v;
    v.tag = t;
    Variant w;
    EXPECT_THROW(v.copy(&w), assert_failed_exception) << int(t);
    // A copy that fails its assertion has not yet written to the destination, which still holds
    // VT_FALSE.
    EXPECT_EQ(w.tag, VT_FALSE);
    EXPECT_THROW(v.release(nullptr), assert_failed_exception) << int(t);
    // The tag is set again so that the vartype check does not depend on what the failed release
    // left behind.
    v.tag = t;
    EXPECT_THROW(v.vartype(), assert_failed_exception);
    // Restored so that the Variant leaves scope holding a valid tag.
    v.tag = VT_FALSE;
  }
}

// val_functions holds member-function pointers indexed by tag. Each one, called through .* with a
// destination, writes the value there. For a plain tag the destination takes the same tag.
TEST(VariantPlainTags, ValFunctionsWriteTheValue) {
  for (const auto& c : plain_cases) {
    Variant v;
    c.make(&v);
    Variant w;
    (v.*Variant::val_functions[v.tag])(&w);
    EXPECT_EQ(w.tag, v.tag) << c.name;
    EXPECT_EQ(letter(w), c.letter);
  }
}

// ---------------------------------------------------------------------------------------------
// Strings and arrays
// ---------------------------------------------------------------------------------------------

TEST(VariantString, CopyAndReleaseCountTheBuffer) {
  // The String's own share gives the starting count of 1.
  String s("hello");
  ASSERT_EQ(buffer_count(s), 1u);
  Variant v;
  // Storing the string takes a share, so the count goes 1 to 2. Each copy, and each val call
  // below, takes one more, reaching 4.
  v.set_string(s);
  EXPECT_EQ(v.tag, VT_STRING);
  EXPECT_EQ(buffer_count(s), 2u);
  Variant w;
  v.copy(&w);
  EXPECT_EQ(buffer_count(s), 3u);
  Variant x;
  (v.*Variant::val_functions[VT_STRING])(&x);
  EXPECT_EQ(buffer_count(s), 4u);
  x.release(nullptr);
  w.release(nullptr);
  // Releasing x and w returns their two shares, leaving v and s. The String made by the cast below
  // takes a share and gives it back within the statement.
  EXPECT_EQ(buffer_count(s), 2u);
  EXPECT_EQ(text(static_cast<String>(v)), "hello");
  v.release(nullptr);
  // Back to s's own share. v is empty again.
  EXPECT_EQ(buffer_count(s), 1u);
  EXPECT_EQ(v.tag, VT_FALSE);
}

TEST(VariantString, LastReleaseFreesTheBuffer) {
  Variant v;
  // The temporary String dies at the end of this statement, so the Variant is left as the buffer's
  // only holder.
  v.set_string(String("only here"));  // the temporary's share is gone again
  EXPECT_EQ(buffer_count(v.string), 1u);
  v.release(nullptr);  // ASan reports a leak if the buffer stays
}

// The letter follows the string's charset. A plain String answers "C", while bytes built with
// Charset::binary answer "Q".
TEST(VariantString, BinaryStringsAreQ) {
  Variant c;
  c.set_string(String("abc"));
  EXPECT_EQ(letter(c), "C");
  Variant q;
  q.set_string(String::fromBytes("\x01\x02", 2, Charset::binary));
  EXPECT_EQ(letter(q), "Q");
}

TEST(VariantArray, CopyAndReleaseCountTheBlock) {
  // dimension creates an array block with a refcount of 1. Copying shares that block rather than
  // duplicating it, as the identical block pointer below shows.
  Variant v;
  v.dimension(nullptr, 3, 0);
  const array_block_st* block = v.array.block();
  EXPECT_EQ(block->refcount, 1u);
  Variant w;
  v.copy(&w);
  EXPECT_EQ(w.array.block(), block);
  EXPECT_EQ(block->refcount, 2u);
  w.release(nullptr);
  // Each release drops the refcount by one. The last one, from v, ends the block.
  EXPECT_EQ(block->refcount, 1u);
  EXPECT_EQ(letter(v), "A");
  v.release(nullptr);
  EXPECT_EQ(v.tag, VT_FALSE);
}

// ---------------------------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------------------------

TEST(VariantSetters, RequireAnEmptyVariant) {
  // Every setter asserts that its destination is empty. copy() keeps the same rule for its
  // destination, and a refused write leaves the old VT_TRUE in place.
  Variant v;
  v.set_true();
  EXPECT_THROW(v.set_true(), assert_failed_exception);
  EXPECT_THROW(v.set_false(), assert_failed_exception);
  EXPECT_THROW(v.set_null(), assert_failed_exception);
  EXPECT_THROW(v.set_bool(false), assert_failed_exception);
  EXPECT_THROW(v.set_integer(1), assert_failed_exception);
  EXPECT_THROW(v.set_float(1.0, 0), assert_failed_exception);
  EXPECT_THROW(v.set(money_type_st{1}), assert_failed_exception);
  EXPECT_THROW(v.set(date_st{1}), assert_failed_exception);
  EXPECT_THROW(v.set(datetime_st{1, 0}), assert_failed_exception);
  EXPECT_THROW(v.set_string(String("x")), assert_failed_exception);
  Variant src;
  src.set_integer(5);
  EXPECT_THROW(src.copy(&v), assert_failed_exception);
  EXPECT_EQ(v.tag, VT_TRUE);
  // A false value is empty and needs no release.
  Variant f;
  // set_false on a fresh Variant is itself a write into an empty Variant. Because the result still
  // counts as empty, the integer can then be set over it.
  f.set_false();
  f.set_integer(7);
  EXPECT_EQ(f.integer.value, 7);
}

// Each width goes through its own overload into the same 64-bit value. A short is sign-extended,
// and a 32-bit unsigned maximum stays positive.
TEST(VariantSetters, IntegerWidths) {
  Variant a, b, c, d;
  a.set_integer(static_cast<short>(-3));
  EXPECT_EQ(a.integer.value, -3);
  b.set_integer(4294967295u);
  EXPECT_EQ(b.integer.value, 4294967295);
  unsigned long all = 18446744073709551615ul;
  // The all-ones 64-bit unsigned value keeps its bit pattern, so it reads back as -1.
  c.set_integer(all);
  EXPECT_EQ(c.integer.value, -1);
  long l = -9;
  d.set_integer(l);
  EXPECT_EQ(d.tag, VT_INTEGER);
  EXPECT_EQ(d.integer.value, -9);
}

// s holds 1 share and a takes a 2nd. Assigning a to b releases b's integer and takes a 3rd.
TEST(VariantSetters, AssignmentAndMoves) {
  String s("shared");
  Variant a;
  a.set_string(s);
  Variant b;
  b.set_integer(1);
  b = a;
  EXPECT_EQ(b.tag, VT_STRING);
  EXPECT_EQ(buffer_count(s), 3u);
  // Self-assignment leaves the count at 3: the Variant does not let go of its own share before
  // copying it.
  b = b;  // self-assignment keeps the value
  EXPECT_EQ(buffer_count(s), 3u);
  // A move hands the share over without counting and leaves the source as VT_FALSE.
  Variant c(std::move(b));
  EXPECT_EQ(b.tag, VT_FALSE);
  EXPECT_EQ(buffer_count(s), 3u);
  // Assigning an empty Variant releases c's share, leaving s and a.
  c = Variant();
  EXPECT_EQ(buffer_count(s), 2u);
}

// ---------------------------------------------------------------------------------------------
// Type letters and EMPTY()
// ---------------------------------------------------------------------------------------------

TEST(VariantVartype, Letters) {
  for (const auto& c : plain_cases) {
    Variant v;
    c.make(&v);
    EXPECT_EQ(letter(v), c.letter) << c.name;
  }
}

// ref(stack, destination, owner) makes the destination a VT_REFERENCE to this variable. vartype()
// follows the reference and answers the target's letter.
TEST(VariantVartype, ReferenceAnswersItsTargetsLetter) {
  Variant date;
  date.set(date_st{2451545});
  Variant r;
  date.ref(nullptr, &r, nullptr);
  EXPECT_EQ(r.tag, VT_REFERENCE);
  EXPECT_EQ(letter(r), "D");
  Variant i;
  i.set_integer(3);
  Variant ri;
  i.ref(nullptr, &ri, nullptr);
  EXPECT_EQ(letter(ri), "N");  // an integer is N, also through a reference
}

TEST(VariantIsEmpty, Table) {
  // Builds a Variant with make and returns its is_empty() answer. The Variant is dropped at the
  // end of the lambda.
  auto empty_of = [](auto make) {
    Variant v;
    make(&v);
    return v.is_empty();
  };
  EXPECT_TRUE(empty_of([](Variant* v) { v->set_false(); }));
  EXPECT_FALSE(empty_of([](Variant* v) { v->set_null(); }));
  EXPECT_FALSE(empty_of([](Variant* v) { v->set_true(); }));
  EXPECT_TRUE(empty_of([](Variant* v) { v->set_integer(0); }));
  EXPECT_FALSE(empty_of([](Variant* v) { v->set_integer(1); }));
  // With two decimals, magnitudes of 1e-16 and about 4.44e-16 both count as empty, while 1e-15
  // does not.
  EXPECT_TRUE(empty_of([](Variant* v) { v->set_float(1e-16, 2); }));
  EXPECT_TRUE(empty_of([](Variant* v) { v->set_float(-4.440892098500626e-16, 2); }));
  EXPECT_FALSE(empty_of([](Variant* v) { v->set_float(1e-15, 2); }));
  EXPECT_TRUE(empty_of([](Variant* v) { v->set(money_type_st{0}); }));
  EXPECT_FALSE(empty_of([](Variant* v) { v->set(money_type_st{1}); }));
  EXPECT_TRUE(empty_of([](Variant* v) { v->set(date_st{0}); }));
  EXPECT_FALSE(empty_of([](Variant* v) { v->set(date_st{1}); }));
  // A datetime is empty only when both of its fields are zero: {0, 1} is not empty.
  EXPECT_TRUE(empty_of([](Variant* v) { v->set(datetime_st{0, 0}); }));
  EXPECT_FALSE(empty_of([](Variant* v) { v->set(datetime_st{0, 1}); }));
  EXPECT_TRUE(empty_of([](Variant* v) { v->set_string(String("")); }));
  // A string of only spaces, tabs, carriage returns and line feeds counts as empty. A single x
  // among the spaces makes it non-empty.
  EXPECT_TRUE(empty_of([](Variant* v) { v->set_string(String(" \t\r\n")); }));
  EXPECT_FALSE(empty_of([](Variant* v) { v->set_string(String("  x ")); }));
  EXPECT_TRUE(empty_of([](Variant* v) { v->dimension(nullptr, 0, 0); }));
  // Elements are written through array.write with indexes starting at 1. The answer follows
  // element 1 alone: a 5 in element 2 still leaves the array empty, while a 5 in element 1 does
  // not, as the next case shows.
  EXPECT_TRUE(empty_of([](Variant* v) {
    v->dimension(nullptr, 2, 0);
    v->array.write(nullptr, 1)->set_string(String(""));
    v->array.write(nullptr, 2)->set_integer(5);
  }));
  EXPECT_FALSE(empty_of([](Variant* v) {
    v->dimension(nullptr, 2, 0);
    v->array.write(nullptr, 1)->set_integer(5);
  }));
  Variant i;
  i.set_integer(0);
  Variant r;
  i.ref(nullptr, &r, nullptr);
  // error_code runs the lambda and returns the code of the runtime error it raises. is_empty on a
  // reference raises 11 instead of following the reference, and so does an unused tag.
  EXPECT_EQ(error_code([&] { r.is_empty(); }), 11);
  Variant eight;
  eight.tag = 8;
  EXPECT_EQ(error_code([&] { eight.is_empty(); }), 11);
  eight.tag = VT_FALSE;
}

// ---------------------------------------------------------------------------------------------
// References
// ---------------------------------------------------------------------------------------------

TEST(VariantReference, CopyYieldsTheReferencedValue) {
  // s holds 1 share and target takes a 2nd. A reference points at the target variable without
  // taking a share of its string.
  String s("target");
  Variant target;
  target.set_string(s);
  Variant r;
  target.ref(nullptr, &r, nullptr);
  EXPECT_EQ(buffer_count(s), 2u);  // a reference holds no share of the value
  Variant copy;
  // Copying a reference yields the target's value, a VT_STRING that takes its own share (count 3).
  // The val function does the same below (count 4).
  r.copy(&copy);
  EXPECT_EQ(copy.tag, VT_STRING);
  EXPECT_EQ(buffer_count(s), 3u);
  Variant val;
  (r.*Variant::val_functions[VT_REFERENCE])(&val);
  EXPECT_EQ(val.tag, VT_STRING);
  EXPECT_EQ(buffer_count(s), 4u);
  // A reference with no owner releases without touching any control block.
  r.release(nullptr);
  // copy and val still hold their shares, so the count stays at 4.
  EXPECT_EQ(r.tag, VT_FALSE);
  EXPECT_EQ(buffer_count(s), 4u);
}

// A reference of a reference points straight at the first target, so reference chains are never
// more than one step long.
TEST(VariantReference, RefOfARefTakesItsTarget) {
  Variant target;
  target.set_integer(9);
  Variant r1, r2;
  target.ref(nullptr, &r1, nullptr);
  r1.ref(nullptr, &r2, nullptr);
  EXPECT_EQ(r2.reference.target, &target);
  // A variable may not be made a reference to itself; this is asserted.
  EXPECT_THROW(target.ref(nullptr, &target, nullptr), assert_failed_exception);
}

// Unlike the setters, ref releases whatever the destination holds before writing the reference.
// That is why the old string's count drops back to s's own share.
TEST(VariantReference, RefReleasesTheDestinationFirst) {
  String s("old");
  Variant dst;
  dst.set_string(s);
  Variant target;
  target.set_integer(1);
  target.ref(nullptr, &dst, nullptr);
  EXPECT_EQ(dst.tag, VT_REFERENCE);
  EXPECT_EQ(buffer_count(s), 1u);
}

// The fixture supplies the event log and the VmStack used by the tests below.
class VariantObjects : public FakeObjectTest {};

// Every tag in one table: the copy's tag, and the count that a copy raises and a release drops.
TEST_F(VariantObjects, CopyReleaseTableForEveryTag) {
  String s("text");
  // set_new_object binds the object to a control block with strong and refs both at 1. The table
  // rows copy from this Variant.
  auto* obj = new FakeObject(&log, "table");
  Variant object_value;
  object_value.set_new_object(obj);
  object_control_st* c = obj->control;
  Variant array_value;
  array_value.dimension(&stack, 2, 0);
  Variant string_target;
  string_target.set_string(s);

  struct Row {
    const char* name;
    std::function<void(Variant*)> make;
    uint8_t copy_tag;
    std::function<uint64_t()> count;  // the shared count a copy raises by 1, or null
  };
  // The reference row copies to VT_STRING because the copy yields the target's value, so its count
  // is the string buffer's.
  const Row rows[] = {
      {"false", [](Variant* v) { v->set_false(); }, VT_FALSE, nullptr},
      {"null", [](Variant* v) { v->set_null(); }, VT_NULL, nullptr},
      {"true", [](Variant* v) { v->set_true(); }, VT_TRUE, nullptr},
      {"integer", [](Variant* v) { v->set_integer(1); }, VT_INTEGER, nullptr},
      {"numeric", [](Variant* v) { v->set_float(1.5, 1); }, VT_NUMERIC, nullptr},
      {"money", [](Variant* v) { v->set(money_type_st{10000}); }, VT_MONEY, nullptr},
      {"date", [](Variant* v) { v->set(date_st{1}); }, VT_DATE, nullptr},
      {"datetime",
       [](Variant* v) {
         v->set(datetime_st{1, 2});
       },
       VT_DATETIME, nullptr},
      {"string", [&](Variant* v) { v->set_string(s); }, VT_STRING, [&] { return uint64_t{s.buffer()->count.load()}; }},
      {"object", [&](Variant* v) { object_value.copy(v); }, VT_OBJECT,
       [&] { return c->strong.load() + c->refs.load() * 1000; }},
      {"array", [&](Variant* v) { array_value.copy(v); }, VT_ARRAY,
       [&] { return uint64_t{array_value.array.block()->refcount}; }},
      {"reference", [&](Variant* v) { string_target.ref(&stack, v, nullptr); }, VT_STRING,
       [&] { return uint64_t{s.buffer()->count.load()}; }},
  };
  for (const auto& row : rows) {
    Variant v;
    row.make(&v);
    // Measured after make, so the share held by v itself is part of the baseline.
    uint64_t before = row.count ? row.count() : 0;
    Variant copy;
    v.copy(&copy);
    EXPECT_EQ(copy.tag, row.copy_tag) << row.name;
    if (row.count) {
      uint64_t step = std::string(row.name) == "object" ? 1001 : 1;
      EXPECT_EQ(row.count(), before + step) << row.name;
    }
    copy.release(&stack);
    EXPECT_EQ(copy.tag, VT_FALSE) << row.name;
    if (row.count) {
      // Release must bring the count back exactly to its value before the copy.
      EXPECT_EQ(row.count(), before) << row.name;
    }
    v.release(&stack);
    EXPECT_EQ(v.tag, VT_FALSE) << row.name;
  }
  // By now this is the object's last holder, so the object is deleted once.
  object_value.release(&stack);
  EXPECT_EQ(log.count("delete table"), 1u);
}

TEST_F(VariantObjects, ReferencesWithOwnersHoldTheOwner) {
  auto* obj = new FakeObject(&log, "owner");
  Variant o;
  o.set_new_object(obj);
  object_control_st* c = obj->control;
  Variant property;  // stands for a property value of obj
  property.set_integer(5);
  Variant r;
  // A reference with an owner takes a share of the owner, raising strong and refs from 1 to 2
  // each, so the owner cannot end while the reference exists.
  property.ref(&stack, &r, obj);
  EXPECT_EQ(c->strong.load(), 2u);
  EXPECT_EQ(c->refs.load(), 2u);
  Variant r2;
  r.ref(&stack, &r2, nullptr);  // a reference of a reference takes its owner too
  EXPECT_EQ(r2.reference.owner.control, c);
  EXPECT_EQ(c->strong.load(), 3u);
  Variant value;
  r.copy(&value);  // the copy is the value, not a reference: no owner share
  EXPECT_EQ(value.tag, VT_INTEGER);
  EXPECT_EQ(c->strong.load(), 3u);
  // The owner outlives the variable that held it while references exist.
  o.release(&stack);
  // o's release drops strong from 3 to 2. The two references still hold the owner, so no delete is
  // logged until both are released.
  EXPECT_EQ(log.count("delete owner"), 0u);
  EXPECT_EQ(c->strong.load(), 2u);
  r2.release(&stack);
  r.release(&stack);
  EXPECT_EQ(log.count("delete owner"), 1u);
}

TEST_F(VariantObjects, OwnerWithoutControlBlockIsNoOwner) {
  // This object was never passed to set_new_object, so it has no control block. The reference then
  // records a null owner and its release touches no counts.
  FakeObject obj(&log, "unbound");
  Variant property;
  property.set_integer(1);
  Variant r;
  property.ref(&stack, &r, &obj);
  EXPECT_EQ(r.reference.owner.control, nullptr);
  r.release(&stack);
}

// ---------------------------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------------------------

TEST_F(VariantObjects, BindingCountsAndLetters) {
  // Binding starts both counts at 1. The plain set(Object*) below, a copy, and set with the object
  // field each add one to both counts, reaching 4.
  auto* obj = new FakeObject(&log, "a");
  Variant v;
  v.set_new_object(obj);
  object_control_st* c = obj->control;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->refs.load(), 1u);
  EXPECT_EQ(c->strong.load(), 1u);
  EXPECT_EQ(letter(v), "O");
  EXPECT_EQ(static_cast<Object*>(v), obj);
  Variant w;
  w.set(static_cast<Object*>(obj));
  Variant x;
  v.copy(&x);
  Variant y;
  y.set(v.object);
  EXPECT_EQ(c->strong.load(), 4u);
  EXPECT_EQ(c->refs.load(), 4u);
  Object* out = nullptr;
  y.val_object(&out);
  EXPECT_EQ(out, obj);
  // Broken invariants: binding an unbound object by set(Object*), a bound one by set_new_object.
  FakeObject unbound(&log, "unbound");
  Variant z;
  // set(Object*) asserts that the object is already bound, and set_new_object asserts that it is
  // not, so each refuses the other's case.
  EXPECT_THROW(z.set(static_cast<Object*>(&unbound)), assert_failed_exception);
  EXPECT_THROW(z.set_new_object(obj), assert_failed_exception);
  x.release(&stack);
  y.release(&stack);
  w.release(&stack);
  // Three of the four holders are gone; only v's release deletes the object.
  EXPECT_EQ(log.count("delete a"), 0u);
  v.release(&stack);
  EXPECT_EQ(log.count("delete a"), 1u);
}

TEST_F(VariantObjects, NotAnObject) {
  Variant i;
  i.set_integer(1);
  // Both the cast to Object* and val_object raise 1924 when the Variant is not an object.
  EXPECT_EQ(error_code([&] { (void)static_cast<Object*>(i); }), 1924);
  Object* out = nullptr;
  EXPECT_EQ(error_code([&] { i.val_object(&out); }), 1924);
}

// Each object in the chain is a link. The chain is head, middle, tail.
TEST_F(VariantObjects, LastReleaseRunsDestroyOnceThenDestroyDownTheChainThenDeletes) {
  auto* obj = new FakeObject(&log, "head");
  obj->chained = new FakeObject(&log, "middle");
  obj->chained->chained = new FakeObject(&log, "tail");
  obj->destroy_member = [](FakeObject*, VmStack*) {};
  Variant v;
  v.set_new_object(obj);
  Variant w;
  v.copy(&w);
  // w still holds the object, so releasing v logs nothing.
  v.release(&stack);
  EXPECT_TRUE(log.events.empty());
  w.release(&stack);
  // The last release runs DESTROY on head once. It then runs destroy on every link in chain order,
  // and finally deletes them in the same order.
  std::vector<std::string> expected = {"DESTROY head", "destroy head",  "destroy middle", "destroy tail",
                                       "delete head",  "delete middle", "delete tail"};
  EXPECT_EQ(log.events, expected);
}

TEST_F(VariantObjects, ReleaseWithoutStackSkipsDestroyMember) {
  auto* obj = new FakeObject(&log, "quiet");
  obj->destroy_member = [](FakeObject*, VmStack*) {};
  Variant v;
  v.set_new_object(obj);
  // A null stack skips DESTROY but still runs destroy and delete.
  v.release(nullptr);
  std::vector<std::string> expected = {"destroy quiet", "delete quiet"};
  EXPECT_EQ(log.events, expected);
}

TEST_F(VariantObjects, TheObjectIsUsableDuringItsDestroy) {
  auto* obj = new FakeObject(&log, "busy");
  object_control_st* seen_control = nullptr;
  uint64_t strong_inside = 0;
  uint8_t destroying_inside = 0;
  // Inside DESTROY the control block is still attached. strong is still 1 and the destroying flag
  // is set. Taking the object into a local and releasing it again must not start a second
  // teardown, as the single DESTROY and delete counts show.
  obj->destroy_member = [&](FakeObject* self, VmStack*) {
    seen_control = self->control;
    strong_inside = self->control->strong.load();
    destroying_inside = self->control->destroying.load();
    Variant local;
    local.set(static_cast<Object*>(self));  // THIS taken into a LOCAL and released again
    EXPECT_EQ(letter(local), "O");
    local.release(nullptr);
  };
  Variant v;
  v.set_new_object(obj);
  v.release(&stack);
  EXPECT_NE(seen_control, nullptr);
  EXPECT_EQ(strong_inside, 1u);
  EXPECT_EQ(destroying_inside, 1);
  EXPECT_EQ(log.count("DESTROY busy"), 1u);
  EXPECT_EQ(log.count("delete busy"), 1u);
}

// A value taken on the object during its DESTROY (kept in a PUBLIC) outlives the object's end: it
// reads as an empty object reference, and member access through it raises 1924. Its holders keep
// the ended object's memory, and the last of them deletes it without a second DESTROY.
TEST_F(VariantObjects, ValueTakenDuringDestroyOutlivesTheObjectSafely) {
  Variant public_var;
  auto* obj = new FakeObject(&log, "escaping");
  obj->destroy_member = [&](FakeObject* self, VmStack*) { public_var.set(static_cast<Object*>(self)); };
  Variant v;
  v.set_new_object(obj);
  object_control_st* c = obj->control;
  v.release(&stack);
  // Only DESTROY and destroy have run; the delete waits for public_var, which still holds the
  // object.
  EXPECT_EQ(log.events, (std::vector<std::string>{"DESTROY escaping", "destroy escaping"}));
  ASSERT_EQ(public_var.tag, VT_OBJECT);
  EXPECT_EQ(public_var.object.control, c);  // the control block lives on
  EXPECT_FALSE(control_is_live(c));
  // strong_holders extracts the holder count from the strong word. Here it is 1, public_var's
  // share.
  EXPECT_EQ(strong_holders(c->strong.load()), 1u);
  EXPECT_EQ(c->refs.load(), 1u);
  EXPECT_TRUE(public_var.is_empty_object_reference());
  EXPECT_EQ(letter(public_var), "X");
  EXPECT_EQ(error_code([&] { (void)static_cast<Object*>(public_var); }), 1924);
  Object* out = nullptr;
  EXPECT_EQ(error_code([&] { public_var.val_object(&out); }), 1924);
  // Copies of it are empty references too; the ended object is never live again.
  Variant copy(public_var);
  EXPECT_FALSE(control_is_live(c));
  // The copy adds to refs, giving 2, but cannot bring the object back to life.
  EXPECT_EQ(c->refs.load(), 2u);
  EXPECT_EQ(letter(copy), "X");
  public_var.release(&stack);
  EXPECT_EQ(log.count("delete escaping"), 0u);
  copy.release(&stack);  // the last holder: deletes the object and frees the control block
  EXPECT_EQ(log.events, (std::vector<std::string>{"DESTROY escaping", "destroy escaping", "delete escaping"}));
}

TEST_F(VariantObjects, EmptyObjectReferenceWithoutControlBlock) {
  Variant v;
  // With a zero payload there is no control block. The tag alone makes this an empty object
  // reference, not an empty Variant.
  v.tag = VT_OBJECT;  // tag 11, payload zero: no control block
  EXPECT_TRUE(v.is_empty_object_reference());
  EXPECT_EQ(letter(v), "X");
  EXPECT_FALSE(v.is_empty());
  EXPECT_EQ(error_code([&] { (void)static_cast<Object*>(v); }), 1924);
  Variant w;
  v.copy(&w);
  EXPECT_EQ(w.tag, VT_OBJECT);
  EXPECT_TRUE(w.is_empty_object_reference());
  Variant x;
  // An object_ptr_st with two null members gives the same empty reference. Releasing any of these
  // touches no counts.
  x.set(object_ptr_st{nullptr, nullptr});
  EXPECT_TRUE(x.is_empty_object_reference());
  x.release(&stack);
  w.release(&stack);
  v.release(&stack);
  EXPECT_EQ(v.tag, VT_FALSE);
}

TEST_F(VariantObjects, DestroyMemberThatThrowsLeavesTheFlags) {
  auto* obj = new FakeObject(&log, "failing");
  obj->destroy_member = [](FakeObject*, VmStack*) { throw RuntimeError(1098, String("no")); };
  Variant v;
  v.set_new_object(obj);
  object_control_st* c = obj->control;
  // The test takes a share of refs of its own to keep the block. The release_control at the end
  // gives that share back.
  c->refs.fetch_add(1);  // the test keeps the control block to look at it afterwards
  // The error from DESTROY passes through release only after the teardown has finished. v is
  // cleared, destroying is reset, destroyed is set, and strong has dropped to 0.
  EXPECT_EQ(error_code([&] { v.release(&stack); }), 1098);
  EXPECT_EQ(v.tag, VT_FALSE);  // the releasing Variant is empty all the same
  EXPECT_EQ(c->destroying.load(), 0);
  EXPECT_EQ(c->destroyed.load(), 1);
  EXPECT_EQ(c->strong.load(), 0u);  // nothing holds it any more
  // Nothing could release it again: the rest of the teardown ran at once, without DESTROY.
  EXPECT_EQ(log.count("destroy failing"), 1u);
  EXPECT_EQ(log.count("delete failing"), 1u);
  object_ptr_base::release_control(c);
}

TEST_F(VariantObjects, AfterAFailedDestroyTheLastHolderEndsTheObjectWithoutDestroyAgain) {
  Variant public_var;
  auto* obj = new FakeObject(&log, "retry");
  obj->destroy_member = [&](FakeObject* self, VmStack*) {
    // The object escapes into public_var before DESTROY throws. It therefore stays bound with
    // strong at 1 and still answers "O", unlike an object whose DESTROY succeeded.
    public_var.set(static_cast<Object*>(self));
    throw RuntimeError(1098, String("fail"));
  };
  Variant v;
  v.set_new_object(obj);
  object_control_st* c = obj->control;
  EXPECT_EQ(error_code([&] { v.release(&stack); }), 1098);
  EXPECT_EQ(c->destroying.load(), 0);
  EXPECT_EQ(c->destroyed.load(), 1);
  EXPECT_EQ(c->strong.load(), 1u);  // the PUBLIC's
  EXPECT_EQ(letter(public_var), "O");
  // With destroyed already set, the last holder skips DESTROY and runs only destroy and delete.
  public_var.release(&stack);
  EXPECT_EQ(log.count("DESTROY retry"), 1u);  // not run again
  EXPECT_EQ(log.count("destroy retry"), 1u);
  EXPECT_EQ(log.count("delete retry"), 1u);
}

TEST_F(VariantObjects, DestroyThatThrowsSetsTheFlagsToo) {
  auto* obj = new FakeObject(&log, "d");
  // on_destroy throws from a link's destroy, not from DESTROY, and throws something that is not a
  // RuntimeError.
  obj->on_destroy = [](FakeObject*, VmStack*) { throw RuntimeQuit(); };
  Variant v;
  v.set_new_object(obj);
  Variant keep(v);
  object_control_st* c = obj->control;
  c->refs.fetch_add(1);  // kept to look at it afterwards
  // keep goes first so that v is the last holder whose release must end the object.
  keep.release(&stack);
  EXPECT_THROW(v.release(&stack), RuntimeQuit);
  EXPECT_EQ(c->destroying.load(), 0);
  EXPECT_EQ(c->destroyed.load(), 1);
  EXPECT_EQ(log.count("delete d"), 1u);  // ended all the same, its first error the one raised
  object_ptr_base::release_control(c);
}

// A link whose destroy raises leaves the others to theirs: each link's runs once, the first error
// goes on, and the object ends and is deleted once.
TEST_F(VariantObjects, EveryLinkIsDestroyedOnceWhenOneRaises) {
  auto* head = new FakeObject(&log, "head");
  head->chained = new FakeObject(&log, "middle");
  head->chained->chained = new FakeObject(&log, "tail");
  // Both head's and middle's destroy throw. Every link's destroy still runs once, and the first
  // error, 1098, is the one that escapes from release.
  head->on_destroy = [](FakeObject*, VmStack*) { throw RuntimeError(1098, String("head")); };
  static_cast<FakeObject*>(head->chained)->on_destroy = [](FakeObject*, VmStack*) {
    throw RuntimeError(1099, String("middle"));
  };
  head->destroy_member = [](FakeObject*, VmStack*) {};
  Variant v;
  v.set_new_object(head);
  EXPECT_EQ(error_code([&] { v.release(&stack); }), 1098);
  EXPECT_EQ(log.events, (std::vector<std::string>{"DESTROY head", "destroy head", "destroy middle", "destroy tail",
                                                  "delete head", "delete middle", "delete tail"}));
}

// An object that still holds a value when it is deleted: one stored into it after its teardown let
// its values go.
class Holder : public FakeObject {
 public:
  using FakeObject::FakeObject;
  // Passes left to release_at_deletion, which decides, as the test below shows, whether its value
  // goes now or after the current release level.
  ~Holder() override { release_at_deletion(left); }
  Variant left;
};

// The value left in a deleted object waits for the outermost release level, which lets it go with
// its own stack after the deletion: its DESTROY runs there, once. A release without a stack, and a
// deletion outside any release, let it go at once without DESTROY.
TEST_F(VariantObjects, AValueLeftInADeletedObjectGoesWithTheStackOfTheRelease) {
  // Three ways the holder ends. The first two are a release with a stack and a release with a null
  // stack. In the third, outside_release, the holder is deleted directly, so no destroy of the
  // holder runs, and late's teardown comes before the base-class destructor logs "delete holder".
  enum class How { with_stack, without_stack, outside_release };
  const struct {
    How how;
    std::vector<std::string> events;
  } cases[] = {
      {How::with_stack, {"destroy holder", "delete holder", "DESTROY late", "destroy late", "delete late"}},
      {How::without_stack, {"destroy holder", "delete holder", "destroy late", "delete late"}},
      {How::outside_release, {"destroy late", "delete late", "delete holder"}},
  };
  for (const auto& c : cases) {
    // Every case starts from an empty log and its own pair of objects.
    log.events.clear();
    VmStack* seen = nullptr;
    auto* late = new FakeObject(&log, "late");
    late->destroy_member = [&](FakeObject*, VmStack* s) { seen = s; };
    auto* holder = new Holder(&log, "holder");
    holder->left.set_new_object(late);
    if (c.how == How::outside_release) {
      delete holder;
    } else {
      Variant v;
      v.set_new_object(holder);
      v.release(c.how == How::with_stack ? &stack : nullptr);
    }
    EXPECT_EQ(log.events, c.events) << static_cast<int>(c.how);
    // late's destroy_member sees the releasing stack only in the with_stack case. Otherwise it is
    // called with a null stack.
    EXPECT_EQ(seen, c.how == How::with_stack ? &stack : nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Concurrency
// ---------------------------------------------------------------------------------------------

TEST_F(VariantObjects, TwoThreadsCopyAndReleaseSharedValuesCountsStayExact) {
  Variant str;
  str.set_string(String("shared between threads"));
  const string_buffer_st* buffer = str.string.buffer();
  auto* obj = new FakeObject(&log, "shared");
  Variant o;
  o.set_new_object(obj);
  object_control_st* c = obj->control;

  // A million rounds per thread makes a lost update in a non-atomic count likely to show in the
  // totals.
  constexpr int rounds = 1000000;
  // Each thread holds a stack of its own, as language threads do (with one stack alive the object
  // counts are plain stores).
  auto work = [&] {
    VmStack own;
    Variant held[4];
    for (int i = 0; i < rounds; ++i) {
      // Rotates four slots, so each thread keeps up to four string shares alive while it releases
      // the oldest.
      Variant& h = held[i & 3];
      // Released before copying because copy() asserts that its destination is empty.
      h.release(nullptr);
      str.copy(&h);
      Variant ob;
      o.copy(&ob);
      // Copy construction takes one more object share. Both shares are released within the same
      // round.
      Variant ob2(ob);
      ob.release(nullptr);
      ob2.release(nullptr);
    }
    for (auto& h : held) h.release(nullptr);
  };
  std::thread t1(work);
  std::thread t2(work);
  t1.join();
  t2.join();
  // After both threads finish, every count must be back to the one share held by str or o.
  EXPECT_EQ(buffer->count.load(), 1u);
  EXPECT_EQ(c->strong.load(), 1u);
  EXPECT_EQ(c->refs.load(), 1u);
  EXPECT_EQ(log.count("delete shared"), 0u);
  o.release(&stack);
  EXPECT_EQ(log.count("delete shared"), 1u);
}

// ---------------------------------------------------------------------------------------------
// Conversions used by the exported interface
// ---------------------------------------------------------------------------------------------

TEST(VariantConversions, IntegerAndString) {
  Variant i;
  // The cast to int keeps the low 32 bits (5); the cast to long keeps all 64.
  i.set_integer(static_cast<long>(0x100000005));
  EXPECT_EQ(static_cast<int>(i), 5);
  EXPECT_EQ(static_cast<long>(i), 0x100000005);
  Variant n;
  n.set_float(-2.9, free_decimals);
  // A numeric converts to long with its fraction dropped toward zero, so -2.9 gives -2. The money
  // value -25000 likewise gives -2.
  EXPECT_EQ(static_cast<long>(n), -2);
  Variant y;
  y.set(money_type_st{-25000});
  EXPECT_EQ(static_cast<long>(y), -2);
  Variant s;
  s.set_string(String("x"));
  // Converting between string and integer is not allowed in either direction; both raise 107.
  EXPECT_EQ(error_code([&] { (void)static_cast<long>(s); }), 107);
  EXPECT_EQ(text(static_cast<String>(s)), "x");
  EXPECT_EQ(error_code([&] { (void)static_cast<String>(i); }), 107);
}

}  // namespace
