// Variant comparison: the pair table, tolerance, exact money, nulls, strings under
// EXACT, and the edges that are easy to get wrong (NaN never asserts; the zero tolerance is
// symmetric).
#include <qzbase.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_object.h"
#include "single_byte_charsets.h"
#include "values/session_settings.h"
#include "values/arithmetic.h"
#include "values/comparison.h"
#include "values/julian.h"
#include "vm/vm_stack.h"

using namespace qzbase;

namespace {

Variant I(int64_t v) {
  Variant x;
  x.set(integer_type_st{v});
  return x;
}
Variant NF(double v) {
  Variant x;
  x.set_float(v, free_decimals);
  return x;
}
Variant Y(int64_t raw) {
  Variant x;
  x.set(money_type_st{raw});
  return x;
}
Variant Dd(uint32_t day) {
  Variant x;
  x.set(date_st{day});
  return x;
}
Variant Tt(uint32_t day, int32_t ms) {
  Variant x;
  x.set(datetime_st{day, ms});
  return x;
}
Variant S(const char* text) {
  Variant x;
  x.set_string(String::fromBytes(text, Charset::utf8));
  return x;
}
Variant Null() {
  Variant x;
  x.set_null();
  return x;
}
Variant Bool(bool b) {
  Variant x;
  x.set_bool(b);
  return x;
}

int cmp(const Variant& a, const Variant& b, const VmStack* stack = nullptr) {
  bool null_flag = false;
  int r = variant_cmp(&a, &b, &null_flag, stack);
  EXPECT_FALSE(null_flag);
  return r;
}

int cmp_error(const Variant& a, const Variant& b) {
  bool null_flag = false;
  try {
    variant_cmp(&a, &b, &null_flag, nullptr);
  } catch (const RuntimeError& e) {
    return e.code;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tolerance
// ---------------------------------------------------------------------------------------------

TEST(Tolerance, TypicalExamples) {
  EXPECT_EQ(cmp_double_with_tolerance(0.1 + 0.2, 0.3), 0);
  EXPECT_EQ(cmp_double_with_tolerance(1e-16, 0), 0);
  EXPECT_EQ(cmp_double_with_tolerance(1e-15, 0), 1);
  EXPECT_EQ(cmp_double_with_tolerance(-1e-15, 0), -1);
  EXPECT_EQ(cmp(I(3), NF(3.0000000000000004)), 0);
  EXPECT_EQ(cmp(NF(3.0000000000000004), I(3)), 0);
  EXPECT_EQ(cmp(NF(1.0), NF(1.000000000000001)), -1);
  EXPECT_EQ(cmp(NF(-2.0), NF(2.0)), -1);
  EXPECT_EQ(cmp_double_with_tolerance(INFINITY, INFINITY), 0);
  EXPECT_EQ(cmp_double_with_tolerance(-INFINITY, DBL_MAX), -1);
  EXPECT_EQ(cmp_double_with_tolerance(INFINITY, DBL_MAX), 1);
}

TEST(Tolerance, ZeroRuleIsSymmetric) {
  // The absolute tolerance around zero holds on either side: 1e-20 = 0 and 0 = 1e-20.
  EXPECT_EQ(cmp_double_with_tolerance(1e-20, 0), 0);
  EXPECT_EQ(cmp_double_with_tolerance(0, 1e-20), 0);
  EXPECT_EQ(cmp_double_with_tolerance(0, -1e-20), 0);
  EXPECT_EQ(cmp_double_with_tolerance(0, 1e-15), -1);
  EXPECT_EQ(cmp_double_with_tolerance(0, -1e-15), 1);
  EXPECT_EQ(cmp_double_with_tolerance(-0.0, 0.0), 0);
  EXPECT_EQ(cmp_double_with_tolerance(0.0, -0.0), 0);
  EXPECT_EQ(cmp(I(0), NF(1e-20)), 0);
  EXPECT_EQ(cmp(NF(1e-20), I(0)), 0);
  EXPECT_EQ(cmp(I(0), NF(-1e-15)), 1);
}

TEST(Tolerance, AntisymmetricForEveryPair) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exp(-330, 330);
  std::uniform_int_distribution<int> ulps(-4, 4);
  for (int i = 0; i < 200000; ++i) {
    double a = std::ldexp(unit(rng), exp(rng) / 1);
    double b;
    switch (i % 4) {
      case 0:  // a few ulps away: right at the tolerance boundary
        b = a;
        for (int k = ulps(rng); k != 0; k += k > 0 ? -1 : 1) b = std::nextafter(b, k > 0 ? INFINITY : -INFINITY);
        break;
      case 1:
        b = a * (1 + unit(rng) * 1e-15);
        break;
      case 2:
        b = 0.0;
        a = unit(rng) * 1e-15;
        break;
      default:
        b = std::ldexp(unit(rng), exp(rng));
    }
    const int ab = cmp_double_with_tolerance(a, b);
    const int ba = cmp_double_with_tolerance(b, a);
    ASSERT_EQ(ab, -ba) << a << " " << b;
    ASSERT_EQ(cmp_double_with_tolerance(a, a), 0);
  }
}

TEST(Tolerance, NaNIsUnorderedAndNeverAsserts) {
  const double nan = std::nan("");
  EXPECT_EQ(cmp_double_with_tolerance(nan, 1.0), kCmpUnordered);
  EXPECT_EQ(cmp_double_with_tolerance(1.0, nan), kCmpUnordered);
  EXPECT_EQ(cmp_double_with_tolerance(nan, 0.0), kCmpUnordered);
  EXPECT_EQ(cmp_double_with_tolerance(0.0, nan), kCmpUnordered);
  EXPECT_EQ(cmp_double_with_tolerance(nan, nan), kCmpUnordered);
  EXPECT_EQ(cmp_double_with_tolerance(nan, INFINITY), kCmpUnordered);

  // NaN is reachable: 0 / 0 of numerics.
  Variant zero_by_zero = NF(0.0);
  Variant z = NF(0.0);
  variant_div(&zero_by_zero, &z);
  ASSERT_EQ(zero_by_zero.tag, VT_NUMERIC);
  for (const Variant& other : {I(1), NF(1.0), Y(10000), I(0), NF(0.0)}) {
    int r = 0;
    EXPECT_NO_THROW(r = cmp(zero_by_zero, other));
    EXPECT_EQ(r, kCmpUnordered);
    EXPECT_FALSE(cmp_eq(r) || cmp_lt(r) || cmp_gt(r) || cmp_le(r) || cmp_ge(r));
    EXPECT_TRUE(cmp_ne(r));
    EXPECT_EQ(cmp(other, zero_by_zero), kCmpUnordered);
  }
  EXPECT_EQ(cmp(zero_by_zero, zero_by_zero), kCmpUnordered);
}

TEST(Tolerance, Predicates) {
  EXPECT_TRUE(cmp_lt(-1) && cmp_le(-1) && cmp_ne(-1) && !cmp_gt(-1) && !cmp_ge(-1) && !cmp_eq(-1));
  EXPECT_TRUE(cmp_eq(0) && cmp_le(0) && cmp_ge(0) && !cmp_ne(0) && !cmp_lt(0) && !cmp_gt(0));
  EXPECT_TRUE(cmp_gt(1) && cmp_ge(1) && cmp_ne(1) && !cmp_lt(1) && !cmp_le(1) && !cmp_eq(1));
}

// ---------------------------------------------------------------------------------------------
// Money against integers and numerics
// ---------------------------------------------------------------------------------------------

TEST(MoneyComparison, ExactAgainstIntegers) {
  EXPECT_EQ(cmp(Y(10000), I(1)), 0);
  EXPECT_EQ(cmp(I(1), Y(10000)), 0);
  EXPECT_EQ(cmp(Y(1), I(0)), 1);
  EXPECT_EQ(cmp(I(0), Y(1)), -1);
  EXPECT_EQ(cmp(Y(-1), I(0)), -1);
  // 461168601842738.7905 against 461168601842738: a double would not tell them apart.
  EXPECT_EQ(cmp(Y((int64_t{1} << 62) + 1), I(461168601842738LL)), 1);
  EXPECT_EQ(cmp(Y(4611686018427380000LL), I(461168601842738LL)), 0);
  // Integers beyond the money range (their x 10000 leaves 64 bits) still compare exactly.
  EXPECT_EQ(cmp(Y(INT64_MAX), I(922337203685478LL)), -1);
  EXPECT_EQ(cmp(Y(INT64_MAX), I(INT64_MAX)), -1);
  EXPECT_EQ(cmp(Y(INT64_MIN), I(INT64_MIN)), 1);
  EXPECT_EQ(cmp(I(INT64_MIN), Y(INT64_MIN)), -1);
  EXPECT_EQ(cmp_money_to_int_exact(money_type_st{INT64_MAX}, 922337203685477LL), 1);
  EXPECT_EQ(cmp_int_to_money_exact(922337203685477LL, money_type_st{9223372036854770000LL}), 0);
}

TEST(MoneyComparison, AgainstNumericsAndMoney) {
  EXPECT_EQ(cmp(Y(15000), NF(1.5)), 0);
  EXPECT_EQ(cmp(NF(1.5), Y(15000)), 0);
  EXPECT_EQ(cmp(NF(1.4999), Y(15000)), -1);
  EXPECT_EQ(cmp(Y(INT64_MIN), Y(INT64_MAX)), -1);
  EXPECT_EQ(cmp(Y(5), Y(5)), 0);
  EXPECT_EQ(cmp(Y(6), Y(5)), 1);
}

// ---------------------------------------------------------------------------------------------
// The pair table
// ---------------------------------------------------------------------------------------------

TEST(PairTable, LogicalsIntegersDates) {
  EXPECT_EQ(cmp(Bool(false), Bool(false)), 0);
  EXPECT_EQ(cmp(Bool(true), Bool(true)), 0);
  EXPECT_EQ(cmp(Bool(false), Bool(true)), -1);
  EXPECT_EQ(cmp(Bool(true), Bool(false)), 1);
  EXPECT_EQ(cmp(I(-5), I(3)), -1);
  EXPECT_EQ(cmp(I(INT64_MAX), I(INT64_MIN)), 1);
  EXPECT_EQ(cmp(Dd(0), Dd(1)), -1);  // the empty date orders first
  EXPECT_EQ(cmp(Dd(0xFFFFFFFFu), Dd(1)), 1);
  EXPECT_EQ(cmp(Dd(7), Dd(7)), 0);
  EXPECT_EQ(cmp(Tt(5, 999), Tt(6, 0)), -1);
  EXPECT_EQ(cmp(Tt(6, 1), Tt(6, 0)), 1);
  EXPECT_EQ(cmp(Tt(6, 1), Tt(6, 1)), 0);
  EXPECT_EQ(cmp(Tt(0x80000000u, 0), Tt(1, 0)), 1);  // day numbers are unsigned
}

TEST(PairTable, MismatchesRaise107) {
  EXPECT_EQ(cmp_error(Dd(2451545), Tt(2451545, 0)), 107);  // a date never meets a datetime
  EXPECT_EQ(cmp_error(Tt(2451545, 0), Dd(2451545)), 107);
  EXPECT_EQ(cmp_error(Bool(false), I(0)), 107);
  EXPECT_EQ(cmp_error(I(0), Bool(true)), 107);
  EXPECT_EQ(cmp_error(S("1"), I(1)), 107);
  EXPECT_EQ(cmp_error(Y(1), Dd(1)), 107);
  Variant arr;
  arr.dimension(nullptr, 1, 0);
  EXPECT_EQ(cmp_error(arr, arr), 107);
  Variant target = I(1), ref;
  target.ref(nullptr, &ref, nullptr);
  EXPECT_EQ(cmp_error(ref, I(1)), 107);  // references are not followed
  EXPECT_EQ(cmp_error(I(1), ref), 107);
  EXPECT_EQ(cmp_error(ref, Null()), 107);
  arr.release(nullptr);
}

TEST(PairTable, NullsSetTheFlagAndKeepIt) {
  Variant target = I(1), ref;
  target.ref(nullptr, &ref, nullptr);
  Variant arr;
  arr.dimension(nullptr, 1, 0);
  const Variant null = Null();
  const Variant others[] = {Bool(false), Bool(true), I(1), NF(1), Y(1), Dd(1), Tt(1, 0), S("a"), Null()};
  for (const Variant& o : others) {
    bool flag = false;
    EXPECT_EQ(variant_cmp(&null, &o, &flag, nullptr), 0);
    EXPECT_TRUE(flag);
    flag = false;
    EXPECT_EQ(variant_cmp(&o, &null, &flag, nullptr), 0);
    EXPECT_TRUE(flag);
  }
  bool flag = false;
  EXPECT_EQ(variant_cmp(&null, &ref, &flag, nullptr), 0);  // a reference on the right meets null
  EXPECT_TRUE(flag);
  flag = false;
  EXPECT_EQ(variant_cmp(&arr, &null, &flag, nullptr), 0);
  EXPECT_TRUE(flag);
  // The flag is never cleared by a later comparison.
  const Variant one = I(1), two = I(2);
  EXPECT_EQ(variant_cmp(&one, &two, &flag, nullptr), -1);
  EXPECT_TRUE(flag);
  EXPECT_EQ(inline_variant_cmp(&one, &two, &flag, nullptr), -1);
  EXPECT_TRUE(flag);
  arr.release(nullptr);
}

TEST(PairTable, InlineMatchesTable) {
  const Variant pairs[][2] = {{I(1), I(2)}, {I(2), I(1)}, {I(3), I(3)}, {I(1), NF(1.0)}, {S("a"), S("b")}};
  for (const auto& p : pairs) {
    bool f1 = false, f2 = false;
    EXPECT_EQ(inline_variant_cmp(&p[0], &p[1], &f1, nullptr), variant_cmp(&p[0], &p[1], &f2, nullptr));
  }
}

TEST(PairTable, BrokenTagsAssert) {
  Variant bad = I(1);
  bad.tag = 20;
  Variant one = I(1);
  bool flag = false;
  EXPECT_THROW(variant_cmp(&bad, &one, &flag, nullptr), assert_failed_exception);
  bad.tag = VT_INTEGER;
}

using ObjectComparison = qzbase::testing_fakes::FakeObjectTest;

TEST_F(ObjectComparison, SameObjectEqualOthersStable) {
  Variant a, b;
  a.set_new_object(new qzbase::testing_fakes::FakeObject(&log, "a"));
  b.set_new_object(new qzbase::testing_fakes::FakeObject(&log, "b"));
  Variant a2 = a;
  EXPECT_EQ(cmp(a, a2), 0);
  const int ab = cmp(a, b);
  EXPECT_NE(ab, 0);
  EXPECT_EQ(cmp(b, a), -ab);
  EXPECT_EQ(cmp(a, b), ab);
  a.release(&stack);
  a2.release(&stack);
  b.release(&stack);
}

// ---------------------------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------------------------

TEST(StringComparison, PlainWithoutStack) {
  EXPECT_EQ(cmp(S("abc"), S("abc")), 0);
  EXPECT_EQ(cmp(S("abc"), S("abd")), -1);
  EXPECT_EQ(cmp(S("abc"), S("abc  ")), -1);  // a proper prefix orders first
  EXPECT_EQ(cmp(S("abcd"), S("abc")), 1);
  EXPECT_EQ(cmp(S("B"), S("a")), -1);        // code points: "B" (66) before "a" (97)
  EXPECT_EQ(cmp(S("\xC3\xA9"), S("z")), 1);  // U+00E9 after "z"
  EXPECT_EQ(cmp(S(""), S("")), 0);
}

TEST(StringComparison, ExactOnAndOffFromTheSession) {
  VmStack stack;  // a fresh stack's session: EXACT OFF
  SessionSettings* const saved = stack.session_settings;
  EXPECT_FALSE(current_settings(&stack).exact);
  EXPECT_EQ(cmp(S("abcd"), S("abc"), &stack), 0);  // equal once the right side is exhausted
  EXPECT_EQ(cmp(S("abc"), S("abcd"), &stack), -1);
  EXPECT_EQ(cmp(S("abc"), S(""), &stack), 0);
  EXPECT_EQ(cmp(S("abd"), S("abc"), &stack), 1);

  SessionSettings settings;
  settings.exact = true;
  stack.session_settings = &settings;
  EXPECT_EQ(cmp(S("abc"), S("abc   "), &stack), 0);  // trailing blanks ignored
  EXPECT_EQ(cmp(S("abc  "), S("abc"), &stack), 0);
  EXPECT_EQ(cmp(S("abcd"), S("abc"), &stack), 1);
  EXPECT_EQ(cmp(S("abc"), S("abcd"), &stack), -1);
  EXPECT_EQ(cmp(S("B"), S("a"), &stack), -1);  // still code points

  settings.exact = false;
  EXPECT_EQ(cmp(S("abcd"), S("abc"), &stack), 0);
  stack.session_settings = nullptr;  // no session record: the defaults (EXACT OFF)
  EXPECT_EQ(cmp(S("abcd"), S("abc"), &stack), 0);
  stack.session_settings = saved;
}

TEST(SessionSettingsDefaults, InitialValues) {
  const SessionSettings& d = current_settings(nullptr);
  EXPECT_STREQ(d.decimal_point, ".");
  EXPECT_EQ(d.decimal_point_code, U'.');
  EXPECT_TRUE(d.point_is_ascii);
  EXPECT_EQ(d.separator, U',');
  EXPECT_EQ(d.decimals, 2u);
  EXPECT_EQ(d.date_format, kSetDateAmerican);
  EXPECT_STREQ(d.mark, "/");
  EXPECT_FALSE(d.century);
  EXPECT_EQ(d.hours, 12u);
  EXPECT_TRUE(d.seconds);
  EXPECT_FALSE(d.exact);
  EXPECT_FALSE(d.near);
  EXPECT_TRUE(d.exclusive);
  EXPECT_FALSE(d.deleted);
  EXPECT_EQ(d.blocksize, 64u);
  EXPECT_EQ(&d, &default_session_settings());
  VmStack stack;
  SessionSettings* const saved = stack.session_settings;
  stack.session_settings = nullptr;
  EXPECT_EQ(&current_settings(&stack), &default_session_settings());
  SessionSettings mine;
  mine.decimals = 5;
  stack.session_settings = &mine;
  EXPECT_EQ(current_settings(&stack).decimals, 5u);
  EXPECT_EQ(&current_settings(&stack), &mine);
  stack.session_settings = saved;
}

// Order keys against the whole-text compare: wherever two texts' keys differ, compare_strings
// must say the same under every SET EXACT mode. Texts share prefixes, differ before, at and after
// the eighth byte, end in blanks and NULs, and hold bytes above 0x7F (malformed UTF-8 too).
TEST(StringOrderKeys, DifferingKeysOrderAsTheTexts) {
  std::vector<const Charset*> sets = qzbase::testing_charsets::single_byte_charsets();
  sets.push_back(Charset::utf8);
  sets.push_back(Charset::binary);
  const unsigned char alphabet[] = {'a', 'b', 'B', ' ', '\t', 0x00, 0x7F, 0x80, 0x9F, 0xA9, 0xC3, 0xE9, 0xFF};
  std::mt19937 rng(2024);
  auto rnd = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(alphabet[rng() % sizeof alphabet]));
    return s;
  };
  size_t decided = 0;
  for (const Charset* cs : sets) {
    const StringOrderKeys keys(cs);
    for (int iter = 0; iter < 400; ++iter) {
      std::string prefix = rnd(rng() % 10);
      std::string a = prefix + rnd(rng() % 6), b = prefix + rnd(rng() % 6);
      String sa(a.data(), a.size(), cs), sb(b.data(), b.size(), cs);
      uint64_t ka = 0, kb = 0;
      if (!keys.key(sa, &ka) || !keys.key(sb, &kb) || ka == kb) continue;
      ++decided;
      const int expected = ka < kb ? -1 : 1;
      for (StringCompare mode : {StringCompare::PLAIN, StringCompare::EXACT_ON, StringCompare::EXACT_OFF}) {
        ASSERT_EQ(compare_strings(sa, sb, mode), expected) << cs->name() << " " << iter;
        ASSERT_EQ(compare_strings(sb, sa, mode), -expected) << cs->name() << " " << iter;
      }
    }
  }
  EXPECT_GT(decided, sets.size() * 50);
}

TEST(StringOrderKeys, WhichTextsHaveKeys) {
  const Charset* cp1252 = get_charset_by_codepage(1252, false);
  struct Case {
    const Charset* keys_for;
    const Charset* text_cs;
    std::string text;
    bool has_key;
  } cases[] = {
      {Charset::utf8, Charset::utf8, "abcdefgh", true},
      {Charset::utf8, Charset::utf8, "abcdefg", false},                // shorter than eight bytes
      {Charset::utf8, Charset::utf8, "abcdefg\xC3\xA9", false},        // a byte above 0x7F in the first eight
      {Charset::utf8, Charset::utf8, "abcdefgh\xC3\xA9", true},        // ... after them
      {Charset::utf8, cp1252, "abcdefgh", false},                      // another charset
      {cp1252, cp1252, std::string("abc\x80\xE9\xFF\x00z", 8), true},  // any byte of a code page
      {Charset::binary, Charset::binary, std::string("\xFF\x00\x80 abcd", 8), true},
      {Charset::utf16le, Charset::utf16le, std::string("a\0b\0c\0d\0", 8), false},  // no key for UTF-16
      {nullptr, Charset::utf8, "abcdefgh", false},
  };
  for (const Case& c : cases) {
    const StringOrderKeys keys(c.keys_for);
    uint64_t k = 0;
    EXPECT_EQ(keys.key(String(c.text.data(), c.text.size(), c.text_cs), &k), c.has_key) << c.text;
  }
  // Code points, not bytes: in windows-1252 0x80 (the euro sign) orders after 0xE9 (e acute).
  const StringOrderKeys keys(cp1252);
  uint64_t euro = 0, e_acute = 0;
  ASSERT_TRUE(keys.key(String("\x80xxxxxxx", 8, cp1252), &euro));
  ASSERT_TRUE(keys.key(String("\xE9xxxxxxx", 8, cp1252), &e_acute));
  EXPECT_GT(euro, e_acute);
}

// The byte tables of a code page are made on first use by whichever thread comes first; many
// searching at once must all see whole tables.
TEST(StringEquals, TablesMadeByManyThreadsAtOnce) {
  const Charset* cs = get_charset_by_codepage(1251, false);  // no search of this file used it before
  ASSERT_NE(cs, nullptr);
  const String text("ab\xA0", 3, cs);
  std::vector<int> answers(8, -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&, i] {
      const StringEquals equals(text, StringCompare::EXACT_ON);
      answers[i] = (equals(String("ab\xA0 ", 4, cs)) ? 1 : 0) + (equals(String("ab\xA0x", 4, cs)) ? 2 : 0);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int a : answers) EXPECT_EQ(a, 1);
}

// The equality of a search against the whole-text compare: for every pair of texts and every
// SET EXACT mode, StringEquals(text) of an item must say what compare_strings(item, text) == 0
// says. The texts are built from pieces that put every kind of byte at the first difference and
// at the end of the shorter text: ASCII letters, blanks (the tab, the space, the no-break space
// and the ideographic space in UTF-8, 0xA0 in the code pages), NULs, bytes that decode alike in
// some code pages, and UTF-8 characters whole, cut and malformed; items of other charsets too.
TEST(StringEquals, AgreesWithTheWholeCompare) {
  std::vector<const Charset*> sets = qzbase::testing_charsets::single_byte_charsets();
  sets.push_back(Charset::utf8);
  sets.push_back(Charset::binary);
  sets.push_back(Charset::utf16le);
  const std::string pieces[] = {"a",
                                "b",
                                "B",
                                " ",
                                "\t",
                                std::string("\0", 1),
                                "\x7F",
                                "\x80",
                                "\x81",
                                "\x8D",
                                "\x8F",
                                "\x90",
                                "\x9D",
                                "\xA0",
                                "\xC2\xA0",
                                "\xC3",
                                "\xA9",
                                "\xC3\xA9",
                                "\xE3\x80\x80",
                                "\xE3\x80",
                                "\xFF",
                                "ab",
                                "  "};
  std::mt19937 rng(77);
  auto rnd = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      s += pieces[rng() % std::size(pieces)];
    }
    return s;
  };
  // Tails that the modes treat differently: blanks that pad, characters that do not.
  const std::string tails[] = {"",  " ",  "  ",   "\t",  std::string("\0", 1), "\xA0", "\xC2\xA0", "\xE3\x80\x80",
                               "x", " x", "\xC3", "\xA9"};
  size_t equal = 0, pairs = 0;
  for (const Charset* cs : sets) {
    for (int iter = 0; iter < 300; ++iter) {
      const std::string stem = rnd(rng() % 12);
      const std::string text = stem + tails[rng() % std::size(tails)];
      std::string item;
      switch (rng() % 4) {
        case 0:
          item = stem + tails[rng() % std::size(tails)];
          break;
        case 1:
          item = stem + rnd(rng() % 3);
          break;
        case 2:
          item = text.substr(0, rng() % (text.size() + 1));
          break;
        default:
          item = rnd(rng() % 12);
          break;
      }
      // Mostly the text's own charset; now and then UTF-8 or a code page against it.
      const Charset* item_cs = cs;
      if (rng() % 8 == 0) item_cs = rng() % 2 ? Charset::utf8 : get_charset_by_codepage(1252, false);
      const String t(text.data(), text.size(), cs);
      const String i(item.data(), item.size(), item_cs);
      for (StringCompare mode : {StringCompare::PLAIN, StringCompare::EXACT_ON, StringCompare::EXACT_OFF}) {
        const bool expected = compare_strings(i, t, mode) == 0;
        ASSERT_EQ(StringEquals(t, mode)(i), expected)
            << cs->name() << " item " << ::testing::PrintToString(item) << " (" << item_cs->name() << ") text "
            << ::testing::PrintToString(text) << " mode " << static_cast<int>(mode);
        ++pairs;
        if (expected) ++equal;
      }
    }
  }
  // Enough of both answers to mean something.
  EXPECT_GT(equal, pairs / 20);
  EXPECT_LT(equal, pairs - pairs / 20);
}

// Cases whose bytes look decisive but are not: the compare decodes, and these must reach it.
TEST(StringEquals, BytesThatDoNotDecideAlone) {
  const Charset* cp1252 = get_charset_by_codepage(1252, false);
  auto u8 = [](const std::string& b) { return String(b.data(), b.size(), Charset::utf8); };
  auto w = [&](const std::string& b) { return String(b.data(), b.size(), cp1252); };
  struct Case {
    String item;
    String text;
    StringCompare mode;
    bool equal;
  } cases[] = {
      // A cut character at the end of the search text is no prefix of the whole one.
      {u8("ab\xC3\xA9"), u8("ab\xC3"), StringCompare::EXACT_OFF, false},
      {u8("ab\xC3\xA9"), u8("ab"), StringCompare::EXACT_OFF, true},
      // Blanks beyond ASCII pad under SET EXACT ON, in UTF-8 and in a code page.
      {u8("ab\xC2\xA0\xE3\x80\x80 "), u8("ab"), StringCompare::EXACT_ON, true},
      {w("ab\xA0\t "), w("ab"), StringCompare::EXACT_ON, true},
      {w("ab\xA0x"), w("ab"), StringCompare::EXACT_ON, false},
      {w(std::string("ab\0", 3)), w("ab"), StringCompare::EXACT_ON, false},
      // Another charset: the code points decide (e acute in UTF-8 and in windows-1252).
      {u8("x\xC3\xA9"), w("x\xE9"), StringCompare::EXACT_ON, true},
      {w("x\xE9y"), u8("x\xC3\xA9"), StringCompare::EXACT_OFF, true},
      // Two malformed bytes both read as the substitute character.
      {u8("a\xFF"), u8("a\xFE"), StringCompare::EXACT_ON, true},
      {u8("a\xFFz"), u8("a\xFEz"), StringCompare::PLAIN, true},
      {u8("a\xFFz"), u8("a\xFEy"), StringCompare::PLAIN, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_strings(c.item, c.text, c.mode) == 0, c.equal) << c.item.u8str() << " / " << c.text.u8str();
    EXPECT_EQ(StringEquals(c.text, c.mode)(c.item), c.equal) << c.item.u8str() << " / " << c.text.u8str();
  }
}
