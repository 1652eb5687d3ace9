// JSON and the web text functions where the language tests cannot reach: the round trip of
// random value trees (with python3's json module accepting every text written), nesting limits,
// objects that hold themselves, header lines reaching the screen, query-string pairs, and texts
// in charsets other than UTF-8.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "builtins/web_functions.h"
#include "builtins_support.h"
#include "objects/class.h"
#include "objects/object.h"
#include "values/charset_registry.h"
#include "values/julian.h"
#include "vm/calls.h"

namespace qzbase {
namespace {

using namespace testing_builtins;

// Encodes one code point as UTF-8: one byte below 0x80, two below 0x800, three below 0x10000, four
// above. For example, 0xE9 gives 0xC0 | (0xE9 >> 6) = 0xC3 and then 0x80 | (0xE9 & 0x3F) = 0xA9.
// The function does not check for surrogates; random_value replaces them before calling.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // The four-byte form keeps only bits 18 to 20 in the lead byte. random_value keeps c at or
    // below 0x10FFFF, so those bits are enough.
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// Wraps raw bytes as a string Variant tagged with the given charset, UTF-8 unless stated. The
// caller releases it.
Variant text(const std::string& bytes, const Charset* cs = Charset::utf8) {
  Variant v;
  v.set_string(String(bytes.data(), bytes.size(), cs));
  return v;
}

// A non-string records a failure and yields an empty text, so comparisons fail without reading the
// string member of another kind of value.
std::string bytes_of(const Variant& v) {
  EXPECT_EQ(v.tag, VT_STRING);
  return v.tag == VT_STRING ? std::string(v.string.read(), v.string.size()) : std::string();
}

// A nonzero status from serial_julian_date is recorded as a failure, but the Variant is still
// returned.
Variant datetime_value(int y, int mo, int d, int h, int mi, int s) {
  datetime_st dt{0, 0};
  EXPECT_EQ(serial_julian_date(y, static_cast<unsigned>(mo), static_cast<unsigned>(d), static_cast<unsigned>(h),
                               static_cast<unsigned>(mi), static_cast<unsigned>(s), &dt),
            0);
  Variant v;
  v.set(dt);
  return v;
}

// Mixing in RuntimeFixture makes its stack a member, so every helper and test below works on that
// one stack.
class WebFunctions : public ::testing::Test, public RuntimeFixture {
 protected:
  // The encoded bytes are copied out before the result is released, so each call leaves no value
  // held on the stack.
  std::string encode(const Variant& v) {
    Variant r = call(stack, bi_json_encode, {v});
    std::string s = bytes_of(r);
    r.release(stack);
    return s;
  }
  // The decoded value belongs to the caller, who must release it.
  Variant decode(const std::string& json) { return call(stack, bi_json_decode, {text(json)}); }

  Variant new_empty() {
    ObjectPointer obj = CreateObject(stack, String("Empty"), nullptr, 0);
    Variant v;
    v.set(obj);
    return v;
  }

  // Pushes an empty slot and then the object, and object_read_property leaves the value at sp. The
  // value is moved out before release_stack_to(mark), so restoring the stack does not release the
  // returned value.
  Variant read_property(Object* obj, symbol_id_type symbol) {
    Memvar* mark = stack->sp;
    stack->push();
    stack->push()->value.set(obj);
    object_read_property(stack, symbol, 0);
    Variant v = std::move(stack->sp->value);
    stack->release_stack_to(mark);
    return v;
  }

  // The property names (as the object reports them) and symbols of an object.
  std::vector<std::pair<std::string, symbol_id_type>> properties(Object* obj) {
    std::vector<std::pair<std::string, symbol_id_type>> out;
    // Keeps only MEMBER_PROPERTY entries, in the order the object enumerates them. The comparison
    // in same depends on this order.
    obj->virtual_enum_properties(
        [](void* ctx, Object*, symbol_id_type symbol, const ClassMember& m) {
          if (m.kind == MEMBER_PROPERTY)
            static_cast<std::vector<std::pair<std::string, symbol_id_type>>*>(ctx)->push_back({m.name.u8str(), symbol});
          return 0;
        },
        &out);
    return out;
  }

  // Structural equality of two values: numerics by value and decimals, objects by their
  // properties in order.
  ::testing::AssertionResult same(const Variant& a, const Variant& b) {
    // Tags must match before anything else is compared, because each case below reads the union
    // member of that tag.
    if (a.tag != b.tag) return ::testing::AssertionFailure() << "tags " << int(a.tag) << " and " << int(b.tag);
    switch (a.tag) {
      case VT_INTEGER:
        if (a.integer.value == b.integer.value) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << a.integer.value << " vs " << b.integer.value;
      case VT_NUMERIC:
        // Decimals count as well, so 1.5 with one decimal and 1.50 with two are different values.
        if (a.numeric.value == b.numeric.value && a.numeric.decimals == b.numeric.decimals)
          return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << a.numeric.value << "/" << a.numeric.decimals << " vs "
                                             << b.numeric.value << "/" << b.numeric.decimals;
      case VT_STRING:
        if (bytes_of(a) == bytes_of(b)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "texts differ";
      case VT_ARRAY: {
        if (a.array.count() != b.array.count()) return ::testing::AssertionFailure() << "array sizes";
        // Array elements are numbered from 1 up to count().
        for (size_t i = 1; i <= a.array.count(); ++i) {
          auto r = same(*a.array.read(i), *b.array.read(i));
          if (!r) return r << " at element " << i;
        }
        return ::testing::AssertionSuccess();
      }
      case VT_OBJECT: {
        Object* x = static_cast<Object*>(a);
        Object* y = static_cast<Object*>(b);
        auto px = properties(x);
        auto py = properties(y);
        if (px.size() != py.size()) return ::testing::AssertionFailure() << "property counts";
        // Names must match position by position. Values are read, compared recursively, and
        // released before any failure is returned.
        for (size_t i = 0; i < px.size(); ++i) {
          if (px[i].first != py[i].first) return ::testing::AssertionFailure() << "property names";
          Variant vx = read_property(x, px[i].second);
          Variant vy = read_property(y, py[i].second);
          auto r = same(vx, vy);
          vx.release(stack);
          vy.release(stack);
          if (!r) return r << " in property " << px[i].first;
        }
        return ::testing::AssertionSuccess();
      }
      // For logicals and null the tag is the whole value, so equal tags mean equal values.
      default:
        return ::testing::AssertionSuccess();
    }
  }

  // A random value tree: strings of random code points (controls and supplementary characters
  // included), integers, numerics with 1 to 6 decimals, logicals, null, arrays and objects.
  Variant random_value(std::mt19937_64& rng, int depth) {
    // Below depth 4 there are nine kinds, 7 for arrays and 8 for objects. From depth 4 on only
    // kinds 0 to 5 are drawn, so containers end there. Kinds 4 and 5 are both strings, which
    // doubles their share.
    int kind = static_cast<int>(rng() % (depth < 4 ? 9 : 6));
    Variant v;
    switch (kind) {
      case 0:
        v.set_true();
        break;
      case 1:
        v.set_null();
        break;
      case 2:
        v.set_integer(static_cast<long>(rng()));
        break;
      case 3: {
        // Draws 1 to 6 decimals and an integer k from -1e9 to 1e9, and stores k / 10^decimals. For
        // example, k = 1234567 with 3 decimals gives 1234.567.
        int decimals = 1 + static_cast<int>(rng() % 6);
        double scale = std::pow(10.0, decimals);
        double k = static_cast<double>(static_cast<int64_t>(rng() % 2000000001) - 1000000000);
        v.set_float(k / scale, static_cast<unsigned long>(decimals));
        break;
      }
      case 4:
      case 5: {
        std::string s;
        // Draws 0 to 11 characters, so the empty string occurs too.
        size_t n = rng() % 12;
        for (size_t i = 0; i < n; ++i) {
          char32_t c;
          // Five ranges: controls, printable ASCII 0x20 to 0x7F, the two-byte range, the
          // three-byte range, and the supplementary planes 0x10000 to 0x10FFFF. Surrogates in the
          // three-byte range become U+FFFD because UTF-8 text cannot hold them.
          switch (rng() % 5) {
            case 0:
              c = static_cast<char32_t>(rng() % 0x20);
              break;
            case 1:
              c = static_cast<char32_t>(0x20 + rng() % 0x60);
              break;
            case 2:
              c = static_cast<char32_t>(0x80 + rng() % 0x780);
              break;
            case 3:
              c = static_cast<char32_t>(0x800 + rng() % (0x10000 - 0x800));
              if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
              break;
            default:
              c = static_cast<char32_t>(0x10000 + rng() % 0x100000);
              break;
          }
          s += utf8(c);
        }
        v.set_string(String(s.data(), s.size(), Charset::utf8));
        break;
      }
      case 6:
        v.set_false();
        break;
      case 7: {
        // Draws 0 to 4 elements, so empty arrays occur. Elements are written with 1-based indexes.
        size_t n = rng() % 5;
        Array a(n);
        for (size_t i = 1; i <= n; ++i) *a.write(stack, i) = random_value(rng, depth + 1);
        v.set_array(a);
        // The local array handle is released once the array has been handed to v.
        a.release(stack);
        break;
      }
      default: {
        v = new_empty();
        Object* obj = static_cast<Object*>(v);
        size_t n = rng() % 5;
        for (size_t i = 0; i < n; ++i) {
          Variant member = random_value(rng, depth + 1);
          // Names run P0, P1 and on, so no two collide. The member is released after addproperty.
          obj->addproperty(stack, String(("P" + std::to_string(i)).c_str()), &member);
          member.release(stack);
        }
        break;
      }
    }
    return v;
  }
};

TEST_F(WebFunctions, RandomTreesRoundTripAndStandardParsersAcceptEveryText) {
  // The seed is fixed, so the case number in a failure message reproduces the same tree.
  std::mt19937_64 rng(20240305);
  // The process id in the directory name keeps concurrent runs from sharing the file.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qz_json_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream lines(dir / "texts.jsonl", std::ios::binary);
  for (int i = 0; i < 10000; ++i) {
    Variant v = random_value(rng, 0);
    std::string json = encode(v);
    // The output is a JSON-lines file where each line is parsed on its own, so an encoded text
    // must not contain a newline.
    ASSERT_EQ(json.find('\n'), std::string::npos);
    lines << json << '\n';
    Variant back = decode(json);
    ASSERT_TRUE(same(v, back)) << "case " << i << ": " << json;
    back.release(stack);
    v.release(stack);
  }
  lines.close();
  // python3 opens the file with strict UTF-8 decoding and calls json.loads on each line. Any
  // invalid byte or invalid JSON ends the script with a nonzero status, which fails the
  // expectation.
  std::string command =
      "/usr/bin/python3 -c \"import json,sys\nfor line in open(sys.argv[1], encoding='utf-8', "
      "errors='strict'): json.loads(line)\" " +
      (dir / "texts.jsonl").string();
  EXPECT_EQ(std::system(command.c_str()), 0);
  // An ASSERT failing in the loop returns before this line, so the directory is left behind in
  // that case.
  std::filesystem::remove_all(dir);
}

TEST_F(WebFunctions, EncodedTexts) {
  Variant nan;
  nan.set_float(std::nan(""), 2);
  Variant inf;
  inf.set_float(HUGE_VAL, 0);
  Variant twelve;
  twelve.set_float(12.0, 0);
  Variant money;
  // The money value 125000 encodes as 12.5000, four places after the point.
  money.set(money_type_st{125000});
  struct case_st {
    Variant value;
    const char* json;
  } cases[] = {
      {text("C:\\temp"), "\"C:\\\\temp\""},
      {text("a\"b"), "\"a\\\"b\""},
      {text(std::string("\b\f\n\r\t\x01\x1f", 7)), "\"\\b\\f\\n\\r\\t\\u0001\\u001f\""},
      {text(std::string("\0", 1)), "\"\\u0000\""},
      {text("\xC3\xA9\xF0\x9F\x98\x80"), "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {text("a\xFF"
            "b"),
       "\"a\xEF\xBF\xBD"
       "b\""},  // not UTF-8: U+FFFD
      {text(std::string("\xE9", 1), get_charset_by_codepage(1252, false)), "\"\xC3\xA9\""},
      {nan, "null"},
      {inf, "null"},
      {twelve, "12"},
      {money, "12.5000"},
      {datetime_value(2024, 3, 5, 6, 7, 8), "\"2024-03-05T06:07:08\""},
      {null_value(), "null"},
      {integer(-9223372036854775807L - 1), "-9223372036854775808"},
  };
  // Every case value is released after encoding, including the value built from null_value().
  for (auto& c : cases) {
    EXPECT_EQ(encode(c.value), c.json);
    c.value.release(stack);
  }
}

TEST_F(WebFunctions, TwoDimensionalArraysAreWrittenRowByRow) {
  Variant v;
  // A 2 by 3 array is filled through linear indexes 1 to 6. The encoded form is one flat list in
  // that order.
  Array* a = v.dimension(stack, 2, 3);
  for (size_t i = 1; i <= 6; ++i) a->write(stack, i)->set_integer(static_cast<int>(i));
  EXPECT_EQ(encode(v), "[1,2,3,4,5,6]");
  v.release(stack);
}

TEST_F(WebFunctions, DecodedValues) {
  // An escaped surrogate pair is joined into a single four-byte character rather than two
  // replacement characters.
  Variant v = decode("\"\\ud83d\\ude00\"");
  EXPECT_EQ(bytes_of(v), "\xF0\x9F\x98\x80");
  v.release(stack);
  struct case_st {
    const char* json;
    const char* utf8;
  } strings[] = {
      {"\"\\ud83d\"", "\xEF\xBF\xBD"},    // lone high surrogate
      {"\"\\ude00x\"", "\xEF\xBF\xBDx"},  // lone low surrogate
      {"\"\\ud83d\\u0041\"",
       "\xEF\xBF\xBD"
       "A"},  // high surrogate before a plain unit
      {"\"a\\/b\\\\c\\\"\"", "a/b\\c\""},
      {"\"\\u00e9\"", "\xC3\xA9"},
  };
  for (const auto& c : strings) {
    Variant s = decode(c.json);
    EXPECT_EQ(bytes_of(s), c.utf8) << c.json;
    s.release(stack);
  }
  // Integers beyond the 64-bit range come back as numerics. Decimals are counted from the fraction
  // digits, so "1.50" gives 2, but exponent forms get 0. Incomplete forms such as "-", "12." and
  // "7e" still yield a number.
  struct number_st {
    const char* json;
    uint8_t tag;
    double value;
    uint64_t decimals;
  } numbers[] = {
      {"42", VT_INTEGER, 42, 0},
      {"-9223372036854775808", VT_INTEGER, -9223372036854775808.0, 0},
      {"12345678901234567890", VT_NUMERIC, 12345678901234567890.0, 0},
      {"-99999999999999999999", VT_NUMERIC, -99999999999999999999.0, 0},
      {"1.50", VT_NUMERIC, 1.5, 2},
      {"1.5e+3", VT_NUMERIC, 1500, 0},
      {"1e5", VT_NUMERIC, 100000, 0},
      {"2.5e-3", VT_NUMERIC, 0.0025, 0},
      {"12.", VT_NUMERIC, 12, 0},
      {"-", VT_NUMERIC, 0, 0},
      {"1e999", VT_NUMERIC, HUGE_VAL, 0},
      {"1e-999", VT_NUMERIC, 0, 0},
      {"7e", VT_INTEGER, 7, 0},
  };
  for (const auto& c : numbers) {
    Variant n = decode(c.json);
    // The tag is asserted first so the union is then read through the matching member.
    ASSERT_EQ(n.tag, c.tag) << c.json;
    if (c.tag == VT_INTEGER) {
      EXPECT_EQ(static_cast<double>(n.integer.value), c.value) << c.json;
    } else {
      EXPECT_EQ(n.numeric.value, c.value) << c.json;
      EXPECT_EQ(n.numeric.decimals, c.decimals) << c.json;
    }
  }
}

TEST_F(WebFunctions, NumbersEndWhereTheTextEnds) {
  // Slices of one buffer: the bytes after a slice are not part of its text.
  String whole("12345.678e9 true");
  struct case_st {
    size_t length;
    uint8_t tag;
    double value;
  } cases[] = {{3, VT_INTEGER, 123}, {6, VT_NUMERIC, 12345}, {8, VT_NUMERIC, 12345.67}, {10, VT_NUMERIC, 12345.678}};
  for (const auto& c : cases) {
    Variant slice;
    slice.set_string(whole.substr(0, c.length));
    Variant v = call(stack, bi_json_decode, {slice});
    ASSERT_EQ(v.tag, c.tag) << c.length;
    EXPECT_EQ(c.tag == VT_INTEGER ? static_cast<double>(v.integer.value) : v.numeric.value, c.value) << c.length;
    slice.release(stack);
  }
  Variant literal;
  // Takes three bytes from offset 12. A truncated literal decodes to null instead of raising.
  literal.set_string(whole.substr(12, 3));  // "tru"
  EXPECT_EQ(call(stack, bi_json_decode, {literal}).tag, VT_NULL);
  literal.release(stack);
}

TEST_F(WebFunctions, BadEscapesRaise1001WithoutReadingPastTheString) {
  // Short, empty, non-hex and unknown escapes all raise 1001 with the same detail, including
  // inside an array.
  for (const char* json : {"\"\\u12\"", "\"\\u\"", "\"\\x\"", "\"\\u12G4\"", "[\"\\q\"]"}) {
    auto [code, detail] = error_of([&] { decode(json).release(stack); });
    EXPECT_EQ(code, 1001) << json;
    EXPECT_EQ(detail, "json_decode escape sequence") << json;
  }
  // The text ends right after the digits: a slice, not a terminated buffer.
  std::string json = "\"\\u00e9\"";
  Variant cut = text(json.substr(0, 6));
  Variant r = call(stack, bi_json_decode, {cut});
  EXPECT_EQ(r.tag, VT_NULL);  // unterminated: quiet failure
  cut.release(stack);
}

TEST_F(WebFunctions, NestingStopsAt512) {
  // Exactly 512 levels decode and encode back unchanged. One more level decodes to null.
  std::string ok = std::string(512, '[') + std::string(512, ']');
  Variant v = decode(ok);
  EXPECT_EQ(v.tag, VT_ARRAY);
  EXPECT_EQ(encode(v), ok);
  v.release(stack);
  Variant deep = decode(std::string(513, '[') + std::string(513, ']'));
  EXPECT_EQ(deep.tag, VT_NULL);
  std::string nested;
  // The nesting limit counts object levels too: 513 objects, each holding the next under key "a".
  for (int i = 0; i < 513; ++i) nested += "{\"a\":";
  nested += "1" + std::string(513, '}');
  EXPECT_EQ(decode(nested).tag, VT_NULL);
  // A million levels: quiet, no native stack exhaustion.
  EXPECT_EQ(decode(std::string(1000000, '[')).tag, VT_NULL);
}

TEST_F(WebFunctions, EncodingTooDeepRaises1001NamingTheDepth) {
  // An object holding itself as a property makes encoding recurse until the limit, which raises
  // 1001 with 512 in the detail. Removing the property before the release breaks the
  // self-reference.
  Variant self = new_empty();
  static_cast<Object*>(self)->addproperty(stack, String("me"), &self);
  auto [code, detail] = error_of([&] { encode(self); });
  EXPECT_EQ(code, 1001);
  EXPECT_NE(detail.find("512"), std::string::npos);
  static_cast<Object*>(self)->removeproperty(stack, String("me"));
  self.release(stack);

  // The 512-level array that decodes fine becomes one level too deep once wrapped in an outer
  // array, so encoding it raises.
  Variant v = decode(std::string(512, '[') + std::string(512, ']'));
  Variant outer;
  Array a(1);
  *a.write(stack, 1) = std::move(v);
  outer.set_array(a);
  a.release(stack);
  EXPECT_EQ(error_of([&] { encode(outer); }).first, 1001);
  outer.release(stack);
}

TEST_F(WebFunctions, ObjectsKeepTheFirstOfEqualNames) {
  // Names equal apart from case keep the first value (1 for "a"), and later ones are dropped.
  // Missing commas between members and elements, and trailing commas, are accepted. Names are
  // encoded in upper case.
  Variant o = decode("{\"a\":1,\"A\":2,\"b\":{},\"a\":3 \"c\":[1 2,3,],}");
  ASSERT_EQ(o.tag, VT_OBJECT);
  EXPECT_EQ(encode(o), "{\"A\":1,\"B\":{},\"C\":[1,2,3]}");
  o.release(stack);
  // Each malformed text decodes quietly to null instead of raising, down to the empty text.
  for (const char* bad : {"{\"a\" 1}", "\"abc\\", "{1:2}", "{\"a\":}", "{\"a\":1,,}", "[1,,2]", "[", "{", "]", ""}) {
    Variant r = decode(bad);
    EXPECT_EQ(r.tag, VT_NULL) << bad;
    r.release(stack);
  }
}

// A screen that keeps every header line it is given.
class HeaderScreen : public CaptureScreen {
 public:
  // Records every header in call order, with its type, text and flag.
  void header(ScrHeaderTypes type, const String& text, bool flag) override {
    headers.push_back({static_cast<int>(type), text.u8str(), flag});
  }
  struct header_st {
    int type;
    std::string text;
    bool replace;
  };
  std::vector<header_st> headers;
};

TEST(WebHeader, ReachesTheScreenWithTheReplaceFlag) {
  HeaderScreen screen;
  // The stack sits in an inner scope so it is destroyed before ReleaseRuntime. The headers are
  // checked afterwards on the screen, which outlives the runtime.
  Runtime* runtime = CreateRuntime(&screen);
  {
    VmStack stack(runtime, 64, 16);
    Variant no;
    no.set_false();
    // An explicit false turns replace off. With no second argument replace is on. Both calls
    // return false.
    Variant r1 = call(&stack, bi_http_header, {str("X-A: 1"), no});
    Variant r2 = call(&stack, bi_http_header, {str("Content-Type: text/plain")});
    EXPECT_EQ(r1.tag, VT_FALSE);
    EXPECT_EQ(r2.tag, VT_FALSE);
  }
  ReleaseRuntime(runtime);
  ASSERT_EQ(screen.headers.size(), 2u);
  EXPECT_EQ(screen.headers[0].type, 0);
  EXPECT_EQ(screen.headers[0].text, "X-A: 1");
  EXPECT_FALSE(screen.headers[0].replace);
  EXPECT_EQ(screen.headers[1].text, "Content-Type: text/plain");
  EXPECT_TRUE(screen.headers[1].replace);
}

TEST_F(WebFunctions, UrlDecodeErrors) {
  struct case_st {
    std::string text;
    int code;
  } cases[] = {
      {"%FF", 9009}, {"%C3", 9009}, {"\xC3\xA9", 11}, {"%", 11}, {"a%4", 11}, {"%G1", 11}, {"%%41", 11},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { call(stack, bi_http_urldecode, {text(c.text)}).release(stack); }).first, c.code) << c.text;
  }
  // Plus becomes a blank, and hex digits are read in either case, as "%4a" shows.
  Variant r = call(stack, bi_http_urldecode, {text("%E2%82%AC+%41%4a")});
  EXPECT_EQ(bytes_of(r), "\xE2\x82\xAC AJ");
  r.release(stack);
}

TEST(WebQuery, PairsInOrderFirstKeyWins) {
  struct case_st {
    const char* query;
    const char* pairs;  // key=value;...
  } cases[] = {
      {"a=1&a=2&b%20c=x", "a=1;b c=x;"},
      {"a=1&b=&c", "a=1;b=;c=;"},
      {"=1&&x==y&", "1=;x=;y=;"},
      {"k=v=w", "k=v;w=;"},
      {"A=1&a=2", "A=1;a=2;"},
      {"p+q=%2B", "p q=+;"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string got;
    // The callback appends key=value; for each pair. Repeated keys keep the first, keys are
    // case-sensitive, and a key with no value gets an empty value.
    http_parse_query(
        String(c.query),
        [](void* ctx, const String& key, const String& value) {
          *static_cast<std::string*>(ctx) += key.u8str() + "=" + value.u8str() + ";";
        },
        &got);
    EXPECT_EQ(got, c.pairs) << c.query;
  }
}

TEST_F(WebFunctions, HtmlEscapeKeepsTheCharset) {
  String s("<a href='x'>\"&\"</a>");
  // Converting the input to UTF-16LE first shows that the escaped result keeps the input's charset
  // instead of being returned as UTF-8.
  s.convert(Charset::utf16le, CON_NONE, 0);
  Variant v;
  v.set_string(s);
  Variant r = call(stack, bi_html_escape, {v});
  ASSERT_EQ(r.tag, VT_STRING);
  EXPECT_EQ(r.string.get_charset(), Charset::utf16le);
  EXPECT_EQ(r.string.u8str(), "&lt;a href=&apos;x&apos;&gt;&quot;&amp;&quot;&lt;/a&gt;");
  r.release(stack);
  v.release(stack);
}

// Splits encoded words and checks each: its frame, its length and that its bytes decode to whole
// characters of the charset.
std::vector<std::string> words_of(const std::string& header) {
  std::vector<std::string> words;
  size_t at = 0;
  for (;;) {
    // Encoded words are separated by CRLF followed by a blank. When find returns npos, the rest of
    // the header is the last word.
    size_t next = header.find("\r\n ", at);
    words.push_back(header.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 3;
  }
  return words;
}

// Undoes Q encoding after the prefix: "_" becomes a blank and "=XX" becomes one byte. The bound i
// + 2 < size stops before the closing "?=".
std::string q_decode(const std::string& word, size_t prefix) {
  std::string out;
  for (size_t i = prefix; i + 2 < word.size(); ++i) {
    if (word[i] == '_') {
      out.push_back(' ');
    } else if (word[i] == '=') {
      out.push_back(static_cast<char>(std::stoi(word.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(word[i]);
    }
  }
  return out;
}

TEST_F(WebFunctions, MimeHeaderWordsNeverSplitACharacter) {
  // There are 80 bytes, each written as "=XX". A word of at most 75 places, minus the 10-place
  // prefix and 2-place suffix, leaves 63 places. That fits 10 two-byte characters (60 places), so
  // 40 characters need 4 words.
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "\xC3\xA9";
  Variant r = call(stack, bi_mime_header, {text(forty)});
  std::vector<std::string> words = words_of(bytes_of(r));
  r.release(stack);
  ASSERT_EQ(words.size(), 4u);
  std::string joined;
  for (const std::string& w : words) {
    EXPECT_LE(w.size(), 75u);
    EXPECT_EQ(w.rfind("=?utf-8?Q?", 0), 0u);
    EXPECT_EQ(w.substr(w.size() - 2), "?=");
    std::string bytes = q_decode(w, 10);
    // An even byte count in every word shows that no two-byte character is split between words.
    EXPECT_EQ(bytes.size() % 2, 0u) << w;
    joined += bytes;
  }
  EXPECT_EQ(joined, forty);

  // Three-byte characters and blanks, where the room is no multiple of a character's places.
  std::string mixed;
  for (int i = 0; i < 30; ++i) mixed += "\xE2\x82\xAC a";
  r = call(stack, bi_mime_header, {text(mixed)});
  joined.clear();
  for (const std::string& w : words_of(bytes_of(r))) {
    EXPECT_LE(w.size(), 75u);
    std::string bytes = q_decode(w, 10);
    size_t valid_bytes = 0, valid_chars = 0, invalid = 0, first = 0;
    // Verifying each word's bytes on their own finds no invalid bytes only if no three-byte
    // character is cut at a word edge.
    Charset::utf8->verify(bytes.data(), bytes.size(), &valid_bytes, &valid_chars, &invalid, &first);
    EXPECT_EQ(invalid, 0u) << w;
    joined += bytes;
  }
  EXPECT_EQ(joined, mixed);
  r.release(stack);

  // Text needing no encoding comes back unchanged, without any encoded-word frame.
  r = call(stack, bi_mime_header, {text("Plain ASCII ~ text")});
  EXPECT_EQ(bytes_of(r), "Plain ASCII ~ text");
  r.release(stack);
}

TEST_F(WebFunctions, MimeDates) {
  // The tests run with TZ=UTC.
  Variant r = call(stack, bi_mime_ttoc, {datetime_value(2000, 2, 29, 23, 59, 59)});
  EXPECT_EQ(bytes_of(r), "Tue, 29 Feb 2000 23:59:59 +0000");
  r.release(stack);
  Variant empty;
  // The all-zero datetime raises 11 instead of producing a date line.
  empty.set(datetime_st{0, 0});
  EXPECT_EQ(error_of([&] { call(stack, bi_mime_ttoc, {empty}); }).first, 11);
}

}  // namespace
}  // namespace qzbase
