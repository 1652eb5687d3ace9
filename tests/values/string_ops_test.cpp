// String operations, in UTF-8, UTF-16LE and a single-byte charset (Windows-1252).
#include <qzbase.h>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "values/charset_registry.h"
#include "values/collation.h"
#include "single_byte_charsets.h"
#include "values/string_internal.h"

using namespace qzbase;
using qzbase::testing_charsets::single_byte_charsets;
using namespace std::string_literals;

namespace {

const Charset* cp1252() { return get_charset_by_codepage(1252, false); }

String in(const char* utf8, const Charset* cs) {
  String s(utf8);
  s.convert(cs, CON_NONE, 1);
  return s;
}

// The text of s as UTF-8 (for comparisons in the tests).
std::string u8(const String& s) { return s.u8str(); }

const_string_st cs_of(const String& s) { return {s.read(), s.end(), s.get_charset()}; }

class StringOps : public ::testing::TestWithParam<const char*> {
 protected:
  const Charset* cs() const {
    std::string n = GetParam();
    if (n == "utf-8") return Charset::utf8;
    if (n == "utf-16le") return Charset::utf16le;
    return cp1252();
  }
  size_t w() const { return cs()->min_bytes(); }
  String S(const char* t) const { return in(t, cs()); }
};

struct Hit {
  size_t pos, index, chars, byte_begin, byte_end;
  bool operator==(const Hit& o) const {
    return pos == o.pos && index == o.index && chars == o.chars && byte_begin == o.byte_begin && byte_end == o.byte_end;
  }
};

std::vector<Hit> scan_all(const String& s, const std::vector<String>& needles, size_t stop_after = 1000) {
  std::vector<const_string_st> ns;
  for (const String& n : needles) ns.push_back(cs_of(n));
  struct Ctx {
    std::vector<Hit> hits;
    size_t stop_after;
  } c{{}, stop_after};
  size_t pos = 0;
  int n = s.scan(
      ns.data(), ns.size(), pos,
      [](const String& s, const char* hb, const char* he, size_t cp, size_t idx, size_t chars, void* v) {
        auto* c = static_cast<Ctx*>(v);
        c->hits.push_back({cp, idx, chars, static_cast<size_t>(hb - s.read()), static_cast<size_t>(he - s.read())});
        return c->hits.size() < c->stop_after;
      },
      &c);
  EXPECT_EQ(static_cast<size_t>(n), c.hits.size());
  return c.hits;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Charsets, StringOps, ::testing::Values("utf-8", "utf-16le", "windows-1252"));

TEST_P(StringOps, StrstrWithSkip) {
  String s = S("abcb");
  size_t pos = 99, b = 99, e = 99;
  ASSERT_TRUE(s.strstr(S("b"), &pos, &b, &e, 1));
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(b, 3 * w());
  EXPECT_EQ(e, 4 * w());
  pos = b = e = 77;
  EXPECT_FALSE(s.strstr(S("b"), &pos, &b, &e, 2));
  EXPECT_EQ(pos, 77u);
  EXPECT_EQ(b, 77u);
  EXPECT_EQ(e, 77u);
  ASSERT_TRUE(s.strstr(S("b"), &pos, &b, &e, 0));
  EXPECT_EQ(pos, 1u);
  EXPECT_FALSE(s.strstr(S(""), &pos, &b, &e, 0));  // an empty needle never matches
  EXPECT_FALSE(S("").strstr(S("a"), &pos, &b, &e, 0));
  // Character positions, not bytes, after a multi-byte character.
  String t = S("ééxé");
  ASSERT_TRUE(t.strstr(S("x"), &pos, &b, &e, 0));
  EXPECT_EQ(pos, 2u);
  // A needle in another charset (general path).
  ASSERT_TRUE(t.strstr(in("é", Charset::utf32le), &pos, &b, &e, 2));
  EXPECT_EQ(pos, 3u);
}

TEST_P(StringOps, ScanOrderAndPositions) {
  std::vector<Hit> hits = scan_all(S("aab"), {S("ab"), S("a")});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], (Hit{0, 1, 1, 0, w()}));
  EXPECT_EQ(hits[1], (Hit{1, 0, 2, w(), 3 * w()}));
  // The callback's false stops the scan; that hit is counted.
  hits = scan_all(S("a,b,c"), {S(",")}, 1);
  ASSERT_EQ(hits.size(), 1u);
  // Single-needle scan reports needle index 1.
  String s = S("xéx");
  const String needle = S("x");
  const_string_st n = cs_of(needle);
  size_t pos = 0;
  std::vector<size_t> idx, cps;
  struct C {
    std::vector<size_t>* idx;
    std::vector<size_t>* cps;
  } c{&idx, &cps};
  EXPECT_EQ(s.scan(
                n, pos,
                [](const String&, const char*, const char*, size_t cp, size_t i, size_t, void* v) {
                  static_cast<C*>(v)->idx->push_back(i);
                  static_cast<C*>(v)->cps->push_back(cp);
                  return true;
                },
                &c),
            2);
  EXPECT_EQ(idx, (std::vector<size_t>{1, 1}));
  EXPECT_EQ(cps, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(pos, 3u);  // the running position ends at the text's length
}

TEST_P(StringOps, StrtranAndStrmultitran) {
  EXPECT_EQ(u8(S("aaa").strtran(S("aa"), S("b"))), "ba");
  EXPECT_EQ(u8(S("héllo wörld").strtran(S("ö"), S("oe"))), "héllo woerld");
  EXPECT_EQ(u8(S("abc").strtran(S("x"), S("y"))), "abc");
  EXPECT_EQ(u8(S("abcabc").strtran(S("b"), S(""))), "acac");
  EXPECT_EQ(u8(S("").strtran(S("a"), S("b"))), "");
  // The replacement is converted into the text's charset.
  EXPECT_EQ(u8(S("a-b").strtran(S("-"), in("é—", Charset::utf8))), "aé—b");
  EXPECT_EQ(S("abcabc").strtran(S("b"), S("XY")).get_charset(), cs());
  // Several pairs in one pass; the first needle that matches at a position wins.
  String search[] = {S("ab"), S("a"), S("c")};
  String repl[] = {S("1"), S("2"), S("333")};
  const_string_st ss[3], rr[3];
  for (int i = 0; i < 3; ++i) {
    ss[i] = cs_of(search[i]);
    rr[i] = cs_of(repl[i]);
  }
  EXPECT_EQ(u8(S("aabcxa").strmultitran(ss, 3, rr)), "21333x2");
  // More than 16 pairs (the sizes go to the heap).
  std::vector<String> keep;
  std::vector<const_string_st> s20, r20;
  for (int i = 0; i < 20; ++i) {
    std::string from(1, static_cast<char>('a' + i));
    std::string to = std::to_string(i);
    keep.push_back(S(from.c_str()));
    keep.push_back(S(to.c_str()));
  }
  for (int i = 0; i < 20; ++i) {
    s20.push_back(cs_of(keep[2 * i]));
    r20.push_back(cs_of(keep[2 * i + 1]));
  }
  EXPECT_EQ(u8(S("a t b").strmultitran(s20.data(), 20, r20.data())), "0 19 1");
}

TEST_P(StringOps, Explode) {
  const String sep = S(",");
  const_string_st s = cs_of(sep);
  std::list<String> out;
  S(",a,,b,").explode(&s, 1, false, &out);
  std::vector<std::string> got;
  for (const String& p : out) got.push_back(u8(p));
  EXPECT_EQ(got, (std::vector<std::string>{"", "a", "", "b"}));
  out.clear();
  got.clear();
  String src = S(",a,,b,");
  src.explode(&s, 1, true, &out);
  for (const String& p : out) {
    got.push_back(u8(p));
    EXPECT_EQ(p.buffer(), src.buffer());  // slices share the buffer
  }
  EXPECT_EQ(got, (std::vector<std::string>{",", "a,", ",", "b,"}));
  out.clear();
  S("x").explode(&s, 1, false, &out);
  ASSERT_EQ(out.size(), 1u);
  out.clear();
  S("").explode(&s, 1, false, &out);
  EXPECT_TRUE(out.empty());
}

TEST_P(StringOps, Trims) {
  String s = S("  \t ab c \t ");
  const string_buffer_st* buffer = s.buffer();
  s.alltrim();
  EXPECT_EQ(u8(s), "ab c");
  EXPECT_EQ(s.buffer(), buffer);  // no copy
  EXPECT_EQ(u8(S("  x  ").ltrim()), "x  ");
  EXPECT_EQ(u8(S("  x  ").rtrim()), "  x");
  EXPECT_EQ(u8(S("x\n").rtrim()), "x\n");  // LF is not a blank
  EXPECT_EQ(u8(S("     ").alltrim()), "");
  EXPECT_EQ(u8(S("").alltrim()), "");
  EXPECT_EQ(u8(S("x \r\n").rtrim_endl()), "x ");
  EXPECT_EQ(u8(S("x\n\r").rtrim_endl()), "x");
  EXPECT_EQ(u8(S("x\r\r").rtrim_endl()), "x\r");
  EXPECT_EQ(u8(S("x\n  ").rtrim_endl()), "x");
  EXPECT_EQ(u8(S("\n").rtrim_endl()), "");
  EXPECT_EQ(u8(S(" \t x").ltrim_classic_space()), "\t x");
  EXPECT_EQ(u8(S("\t\t x").ltrim_classic_tab()), " x");
  EXPECT_EQ(u8(S(" \t \tx ").ltrim_classic_space_or_tab()), "x ");
  EXPECT_EQ(u8(S("ééxé").ltrim([](char32_t c) { return c == U'é'; })), "xé");
  EXPECT_EQ(u8(S("ééxé").rtrim([](char32_t c) { return c == U'é'; })), "ééx");
  EXPECT_TRUE(S(" \t\r\n ").is_empty());
  EXPECT_TRUE(S("").is_empty());
  EXPECT_FALSE(S("  .  ").is_empty());
  // Repeated prefix.
  EXPECT_EQ(u8(S("ababc").ltrim(S("ab"))), "c");
  EXPECT_EQ(u8(S("ababc").ltrim(in("ab", Charset::utf16le))), "c");
  EXPECT_EQ(u8(S("abab").ltrim(S("ab"))), "");
  EXPECT_EQ(u8(S("abc").ltrim(S(""))), "abc");
  EXPECT_EQ(u8(S("éé!").ltrim(S("é"))), "!");
}

namespace {

struct TrimList {
  std::vector<String> items;
  size_t i = 0;
};
const String* first_item(void* v) {
  auto* l = static_cast<TrimList*>(v);
  l->i = 0;
  return l->items.empty() ? nullptr : &l->items[0];
}
const String* next_item(void* v) {
  auto* l = static_cast<TrimList*>(v);
  return ++l->i < l->items.size() ? &l->items[l->i] : nullptr;
}

}  // namespace

TEST_P(StringOps, TrimSetsUnderACollation) {
  TrimList l{{S(""), S("AB"), S("é")}};
  String s = S("abxABabÉéab");
  s.rtrim(Collation::unicode_machine_ci, first_item, next_item, &l);
  EXPECT_EQ(u8(s), "abx");
  String t = S("ÉabABxab");
  t.ltrim(Collation::unicode_machine_ci, first_item, next_item, &l);
  EXPECT_EQ(u8(t), "xab");
  String u = S("ABxab");
  u.rtrim(Collation::unicode_machine, first_item, next_item, &l);  // case matters here
  EXPECT_EQ(u8(u), "ABxab");
  u = S("abxAB");
  u.rtrim(Collation::unicode_machine, first_item, next_item, &l);
  EXPECT_EQ(u8(u), "abx");
  // A code-page collation cannot compare characters.
  String v = S("xab");
  EXPECT_THROW(v.rtrim(GetCollationByCOLID(2020), first_item, next_item, &l), collation_not_impl);
}

TEST_P(StringOps, CaseMaps) {
  EXPECT_EQ(u8(S("hello wörld é").upper()), "HELLO WÖRLD É");
  EXPECT_EQ(u8(S("HELLO WÖRLD É").lower()), "hello wörld é");
  EXPECT_EQ(S("abc").upper().get_charset(), cs());
  EXPECT_EQ(S("abc").upper().size(), S("abc").size());
  EXPECT_EQ(u8(S("").upper()), "");
  EXPECT_EQ(u8(S("ÿ").upper()), "Ÿ");  // U+0178 exists in 1252 too (0x9F)
  EXPECT_EQ(u8(S("ß").upper()), "ß");  // simple mapping: one code point to one
}

TEST_P(StringOps, CharacterSearch) {
  int index = 5;
  size_t b = 5, e = 5;
  EXPECT_FALSE(S("abc").chrstr(U'x', &index, &b, &e));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(b, 0u);
  EXPECT_EQ(e, 5u);  // untouched
  ASSERT_TRUE(S("aéé").chrstr(U'é', &index, &b, &e));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(b, cs() == Charset::utf8 ? 1u : w());
  ASSERT_TRUE(S("xa").christr(U'A', &index, &b, &e));
  EXPECT_EQ(index, 1);
  ASSERT_TRUE(S("xÉ").christr(U'é', &index, &b, &e));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(S("xa").chrstr(U'A', &index, &b, &e));
}

TEST_P(StringOps, CompareAndConversions) {
  EXPECT_EQ(S("abc").cmp(S("abd"), Collation::unicode_machine), -1);
  EXPECT_EQ(S("ABC").cmp(in("abc", Charset::utf8), Collation::unicode_machine_ci), 0);
  String other = S("b");
  EXPECT_EQ(S("c").cmp(&other, Collation::unicode_machine), 1);
  EXPECT_EQ(S("é€").u8str(), "é€");
  EXPECT_EQ(S("é€").u16str(), u"é€");
}

// UTF-8 maps without the converter: a character may change its byte length, and a malformed
// byte reads as U+FFFD as on the other paths.
TEST(StringOpsFree, CaseMapsInUtf8) {
  auto utf8 = [](const std::string& bytes) { return String::fromBytes(bytes.data(), bytes.size(), Charset::utf8); };
  auto bytes = [](const String& s) { return std::string(s.read(), s.size()); };
  EXPECT_EQ(bytes(utf8("a\xC9\x90z").upper()), "A\xE2\xB1\xAFZ");  // U+0250 -> U+2C6F
  EXPECT_EQ(bytes(utf8("\xE2\xB1\xAF").lower()), "\xC9\x90");
  EXPECT_EQ(bytes(utf8("\xFF"
                       "a\xC3\xA9")
                      .upper()),
            "\xEF\xBF\xBD"
            "A\xC3\x89");
  EXPECT_EQ(utf8("x").upper().get_charset(), Charset::utf8);
}

TEST(StringOpsFree, Symbolify) {
  bool changed = false;
  EXPECT_EQ(String::symbolify(String("9a-b"), &changed, Charset::utf8).u8str(), "_a_b");
  EXPECT_TRUE(changed);
  EXPECT_EQ(String::symbolify(String("ab_1"), &changed, Charset::utf8).u8str(), "ab_1");
  EXPECT_FALSE(changed);
  String empty = String::symbolify(String(""), &changed, Charset::utf16le);
  EXPECT_TRUE(changed);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.get_charset(), Charset::utf16le);
  EXPECT_EQ(String::symbolify(in("éa b", Charset::utf16le), &changed, cp1252()).u8str(), "éa_b");
  std::string longtext(300, 'x');
  EXPECT_EQ(String::symbolify(String(longtext.c_str()), &changed, Charset::utf8).length(), 255u);
}

TEST(StringOpsFree, HexBinary) {
  String h = stringToEncodedHexBinary(String("\x00\x7F\xAB"s.data(), 3, Charset::binary));
  EXPECT_EQ(h.u8str(), "007FAB");
  EXPECT_EQ(h.get_charset(), Charset::utf8);
  EXPECT_EQ(stringToEncodedHexBinary(String()).size(), 0u);
}

// The case maps leave binary text byte for byte: UPPER keeps its size.
TEST(StringOpsFree, BinaryCaseMapsKeepTheSize) {
  std::string bytes = "ab\x00Z\xE9\xFF"s;
  String b(bytes.data(), bytes.size(), Charset::binary);
  String up = b.upper();
  EXPECT_EQ(up.get_charset(), Charset::binary);
  ASSERT_EQ(up.size(), bytes.size());
  EXPECT_EQ(std::string(up.read(), up.size()), "AB\x00Z\xE9\xFF"s);
  String lo = b.lower();
  ASSERT_EQ(lo.size(), bytes.size());
  EXPECT_EQ(std::string(lo.read(), lo.size()), "ab\x00z\xE9\xFF"s);
}

// strmultitran toward or from binary writes the replacement bytes themselves, not through the
// pivot character set.
TEST(StringOpsFree, StrmultitranWithBinarySides) {
  std::string text = "k=\x01\xFE;k=\x02"s;
  String bt(text.data(), text.size(), Charset::binary);
  // Binary text, UTF-8 replacement: its bytes are copied as they are.
  String r = bt.strtran(String("k="), String("é="));
  EXPECT_EQ(r.get_charset(), Charset::binary);
  EXPECT_EQ(std::string(r.read(), r.size()), "\xC3\xA9=\x01\xFE;\xC3\xA9=\x02"s);
  // UTF-8 text, binary replacement.
  String u = String("a-b-c");
  String rb = u.strtran(String("-"), String("\x00\xFF"s.data(), 2, Charset::binary));
  EXPECT_EQ(rb.get_charset(), Charset::utf8);
  EXPECT_EQ(std::string(rb.read(), rb.size()),
            "a\x00\xFF"
            "b\x00\xFF"
            "c"s);
  // Binary text, binary search, binary replacement.
  String rr = bt.strtran(String("\x01\xFE"s.data(), 2, Charset::binary), String("\x00"s.data(), 1, Charset::binary));
  EXPECT_EQ(std::string(rr.read(), rr.size()), "k=\x00;k=\x02"s);
}

// The general scan path: text and needle in different charsets, malformed text.
TEST(StringOpsFree, ScanAcrossCharsetsAndMalformedText) {
  String t = in("aé€b€", Charset::utf16le);
  std::vector<Hit> hits = scan_all(t, {in("€", Charset::utf8)});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].pos, 2u);
  EXPECT_EQ(hits[1].pos, 4u);
  EXPECT_EQ(hits[1].byte_begin, 8u);
  // UTF-8 with a malformed byte before the hit: it counts as one character.
  String bad("\xFFx\xE1\x80y", 5, Charset::utf8);
  hits = scan_all(bad, {String("y")});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].pos, 3u);
  // A needle holding U+FFFD matches a malformed sequence (code points are compared).
  hits = scan_all(bad, {String("\xEF\xBF\xBDx")});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].pos, 0u);
  // UTF-32LE: the fixed-width unit path.
  String t32 = in("xyé€é", Charset::utf32le);
  hits = scan_all(t32, {in("é", Charset::utf32le)});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].pos, 4u);
  EXPECT_EQ(hits[1].byte_begin, 16u);
}

namespace {

std::string bytes_of(const String& s) { return std::string(s.read(), s.size()); }

// The case mapping of one byte done by hand: decoded, mapped by ICU, encoded back with the
// charset's substitute for what it lacks.
std::string mapped_byte(const Charset* cs, unsigned char b, bool upper) {
  char c = static_cast<char>(b);
  const char* p = &c;
  auto cp = static_cast<UChar32>(cs->next(&p, p + 1));
  auto m = static_cast<char32_t>(upper ? u_toupper(cp) : u_tolower(cp));
  String u32(reinterpret_cast<const char*>(&m), 4, Charset::utf32le);
  u32.convert(cs, CON_NONE, 0);
  return std::string(u32.read(), u32.size());
}

}  // namespace

TEST(StringOpsFree, SingleByteCaseMapsOfEveryByteOfEveryCodePage) {
  std::vector<const Charset*> sets = single_byte_charsets();
  ASSERT_GE(sets.size(), 40u);
  for (const Charset* cs : sets) {
    std::string all, upper, lower;
    for (int b = 0; b < 256; ++b) {
      all.push_back(static_cast<char>(b));
      std::string u = mapped_byte(cs, static_cast<unsigned char>(b), true);
      std::string l = mapped_byte(cs, static_cast<unsigned char>(b), false);
      String one(&all.back(), 1, cs);
      ASSERT_EQ(bytes_of(one.upper()), u) << cs->name() << " byte " << b;
      ASSERT_EQ(bytes_of(one.lower()), l) << cs->name() << " byte " << b;
      upper += u;
      lower += l;
    }
    String text(all.data(), all.size(), cs);
    EXPECT_EQ(bytes_of(text.upper()), upper) << cs->name();
    EXPECT_EQ(bytes_of(text.lower()), lower) << cs->name();
    EXPECT_EQ(text.upper().get_charset(), cs);
  }
  // A few known mappings of the Windows-1252 and IBM-437 pages.
  EXPECT_EQ(bytes_of(String("\xE9\xFF\x9A\xB5", 4, cp1252()).upper()),
            "\xC9\x9F\x8A\x1A");  // no capital mu: the substitute
  EXPECT_EQ(bytes_of(String("\x82\x81", 2, get_charset_by_codepage(437, false)).upper()), "\x90\x9A");
}

TEST(StringOpsFree, SingleByteCaseTablesMadeByManyThreadsAtOnce) {
  const Charset* cs = get_charset_by_csid(58 | kCharsetFlaggedBit);  // touched by no other test first
  ASSERT_NE(cs, nullptr);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = bytes_of(String(all.data(), all.size(), cs).upper()); });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, results[0]);
  EXPECT_EQ(results[0].size(), 256u);
}

// Single-byte text searched for needles in other charsets: the bytes of the needle's characters,
// or the decoded compare when a character has no byte or several.
TEST(StringOpsFree, ScanSingleByteTextForNeedlesOfOtherCharsets) {
  String t =
      in("a\xE2\x82\xAC"
         "b\xE2\x82\xAC"
         "cb",
         cp1252());  // a€b€cb
  std::vector<Hit> hits = scan_all(t, {in("\xE2\x82\xAC", Charset::utf8), String("b", 1, Charset::ascii)});
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].pos, 1u);
  EXPECT_EQ(hits[0].index, 0u);
  EXPECT_EQ(hits[1].pos, 2u);
  EXPECT_EQ(hits[1].index, 1u);
  EXPECT_EQ(hits[3].pos, 5u);
  EXPECT_EQ(hits[3].byte_begin, 5u);
  EXPECT_EQ(hits[3].chars, 1u);
  // A character the page lacks never matches.
  EXPECT_TRUE(scan_all(t, {in("\xC5\x91", Charset::utf8)}).empty());
  // ASCII text: every byte above 0x7F decodes to U+FFFD, so the needle U+FFFD matches each.
  String a("x\x80\x81y\xFF", 5, Charset::ascii);
  hits = scan_all(a, {String("\xEF\xBF\xBD")});
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].pos, 1u);
  EXPECT_EQ(hits[2].pos, 4u);
  // Only empty needles: no hit.
  EXPECT_TRUE(scan_all(t, {String("")}).empty());
  // ALINES' separators: ASCII line ends in a Windows-1252 text.
  std::list<String> lines;
  std::string raw = "one\r\ntwo\n\x80\rfour";
  String text(raw.data(), raw.size(), cp1252());
  const_string_st ends[] = {{"\r\n", nullptr, Charset::ascii}, {"\n", nullptr, Charset::ascii}};
  ends[0].end = ends[0].begin + 2;
  ends[1].end = ends[1].begin + 1;
  text.explode(ends, 2, false, &lines);
  std::vector<std::string> got;
  for (const String& l : lines) got.push_back(bytes_of(l));
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "\x80\rfour"}));
}

// The blank trims against the same trims through a predicate (the decoder character by
// character): every byte of every single-byte code page and of binary text at either end, and
// UTF-8 with blanks beside multi-byte and malformed sequences.
TEST(StringOpsFree, BlankTrimsAgreeWithDecodingEveryCharacter) {
  const auto blank = [](char32_t c) { return u_isblank(static_cast<UChar32>(c)) != 0; };
  std::vector<const Charset*> sets = single_byte_charsets();
  sets.push_back(Charset::binary);
  for (const Charset* cs : sets) {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      for (const std::string& text :
           {std::string{c, ' ', c, 'x', c, '\t', c}, std::string{' ', c, c}, std::string(3, c), std::string{c}}) {
        String s(text.data(), text.size(), cs);
        String left = s, right = s, left_ref = s, right_ref = s;
        left.ltrim();
        right.rtrim();
        left_ref.ltrim(blank);
        right_ref.rtrim(blank);
        ASSERT_EQ(left.read(), left_ref.read()) << cs->name() << " byte " << b;
        ASSERT_EQ(left.size(), left_ref.size()) << cs->name() << " byte " << b;
        ASSERT_EQ(right.size(), right_ref.size()) << cs->name() << " byte " << b;
      }
    }
  }
  for (const char* text : {" \t \xC2\xA0x\xC2\xA0 \t", "\xE3\x80\x80 x \xE3\x80\x80", " \x80 ", "\t\xC3", "\xC3 ",
                           "\xA0 y\t", "  ", "", "z", " \xE2\x80\x83"}) {
    String s(text, std::strlen(text), Charset::utf8);
    String left = s, right = s, left_ref = s, right_ref = s;
    left.ltrim();
    right.rtrim();
    left_ref.ltrim(blank);
    right_ref.rtrim(blank);
    EXPECT_EQ(left.read(), left_ref.read()) << text;
    EXPECT_EQ(left.size(), left_ref.size()) << text;
    EXPECT_EQ(right.size(), right_ref.size()) << text;
  }
}

// One needle in text of its own charset: every hit, its character position and the replaced
// text must be what a plain left-to-right search of the characters gives. Texts and needles mix
// bytes that the word-wise search could confuse (NUL, 0x7F, 0x80, 0xFF, needles' first bytes in
// runs) at every offset, in a code page, binary text and UTF-8 (whole characters of one to four
// bytes, so that byte matches are character matches).
TEST(StringOpsFree, OneNeedleScanAgreesWithAPlainSearch) {
  const std::vector<std::string> byte_units = {"a", "b", std::string("\0", 1), "\x7F", "\x80", "\xFF"};
  const std::vector<std::string> utf8_units = {"a", "b", "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  struct Set {
    const Charset* cs;
    const std::vector<std::string>* units;
  } sets[] = {{cp1252(), &byte_units}, {Charset::binary, &byte_units}, {Charset::utf8, &utf8_units}};
  std::mt19937 rng(5);
  size_t hits_seen = 0;
  for (const Set& set : sets) {
    for (int iter = 0; iter < 1500; ++iter) {
      auto units = [&](size_t n) {
        std::vector<std::string> u;
        for (size_t i = 0; i < n; ++i) u.push_back((*set.units)[rng() % (iter % 3 == 0 ? 2 : set.units->size())]);
        return u;
      };
      const std::vector<std::string> text_units = units(rng() % 40);
      const std::vector<std::string> needle_units = units(1 + rng() % 4);
      std::string text, needle;
      for (const std::string& u : text_units) text += u;
      for (const std::string& u : needle_units) needle += u;
      // The plain search, unit by unit: (character position, byte offset) of each hit.
      std::vector<std::pair<size_t, size_t>> expected;
      std::string replaced;
      size_t byte = 0;
      for (size_t k = 0; k < text_units.size();) {
        bool hit = k + needle_units.size() <= text_units.size() &&
                   std::equal(needle_units.begin(), needle_units.end(), text_units.begin() + static_cast<long>(k));
        if (hit) {
          expected.emplace_back(k, byte);
          replaced += "<>";
          for (const std::string& u : needle_units) byte += u.size();
          k += needle_units.size();
        } else {
          replaced += text_units[k];
          byte += text_units[k].size();
          ++k;
        }
      }
      const String s(text.data(), text.size(), set.cs);
      const String n(needle.data(), needle.size(), set.cs);
      std::vector<Hit> hits = scan_all(s, {n});
      ASSERT_EQ(hits.size(), expected.size()) << set.cs->name() << " " << iter;
      for (size_t h = 0; h < hits.size(); ++h) {
        EXPECT_EQ(hits[h].pos, expected[h].first) << set.cs->name() << " " << iter;
        EXPECT_EQ(hits[h].byte_begin, expected[h].second) << set.cs->name() << " " << iter;
        EXPECT_EQ(hits[h].byte_end, expected[h].second + needle.size()) << set.cs->name() << " " << iter;
      }
      hits_seen += hits.size();
      const String r = s.strtran(n, String("<>", 2, set.cs));
      EXPECT_EQ(std::string(r.read(), r.size()), replaced) << set.cs->name() << " " << iter;
      // The running position: the text's length after a whole scan; just past the hit after a
      // scan the callback stopped.
      size_t pos = 0;
      const_string_st ns = cs_of(n);
      s.scan(
          ns, pos, [](const String&, const char*, const char*, size_t, size_t, size_t, void*) { return false; },
          nullptr);
      EXPECT_EQ(pos, expected.empty() ? text_units.size() : expected[0].first + needle_units.size())
          << set.cs->name() << " " << iter;
    }
  }
  EXPECT_GT(hits_seen, 1000u);
}

// A replacement as long as its needle is written in one pass; hits of another length (text
// matched by decoding) and replacements converted into the text's charset must come out as
// they do in two.
TEST(StringOpsFree, ReplacementsOfTheNeedlesSize) {
  auto bytes = [](const String& s) { return std::string(s.read(), s.size()); };
  auto u8 = [](const std::string& b) { return String(b.data(), b.size(), Charset::utf8); };
  // U+FFFD in the needle matches each malformed byte (one byte each), not its own three bytes.
  String r = u8("x\xFF\xFEy\xEF\xBF\xBD").strtran(u8("\xEF\xBF\xBD"), u8("abc"));
  EXPECT_EQ(bytes(r), "xabcabcyabc");
  // A UTF-8 replacement of one windows-1252 byte, and one whose character the code page lacks.
  const String w("aXbX", 4, cp1252());
  r = w.strtran(String("X", 1, cp1252()), u8("\xC3\xA9"));
  EXPECT_EQ(r.get_charset(), cp1252());
  EXPECT_EQ(bytes(r),
            "a\xE9"
            "b\xE9");
  r = w.strtran(String("X", 1, cp1252()), u8("\xE2\x86\x92"));
  EXPECT_EQ(bytes(r), bytes(w.strtran(String("X", 1, cp1252()), u8("\xE2\x86\x92x"))
                                .strtran(String("x", 1, cp1252()), String("", 0, cp1252()))));
  // A needle of another charset, binary sides, no hit, a hit at each end.
  r = w.strtran(u8("X"), u8("Y"));
  EXPECT_EQ(bytes(r), "aYbY");
  r = u8("ab").strtran(String("b", 1, Charset::binary), String("\xFF", 1, Charset::binary));
  EXPECT_EQ(bytes(r), "a\xFF");
  EXPECT_EQ(bytes(u8("abc").strtran(u8("x"), u8("y"))), "abc");
  EXPECT_EQ(bytes(u8("xabx").strtran(u8("x"), u8("y"))), "yaby");
}

// UTF-8 case maps and lengths of text with long ASCII runs: the same as mapping and counting
// character by character, with other characters (and malformed bytes) at every offset around
// them, and every ASCII byte (the letters' neighbours '@', '[', '`' and '{' stay as they are).
TEST(StringOpsFree, Utf8CaseMapsOfLongAsciiRuns) {
  std::string ascii;
  for (int b = 1; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  const std::string others[] = {"\xC3\xA9", "\xC9\x90", "\xE2\xB1\xAF", "\xFF", "\xC3"};
  auto per_char = [](const std::string& text, bool upper) {
    std::string out;
    const char* p = text.data();
    const char* e = p + text.size();
    while (p < e) {
      const char32_t c = Charset::utf8->next(&p, e);
      const UChar32 m = upper ? u_toupper(static_cast<UChar32>(c)) : u_tolower(static_cast<UChar32>(c));
      String one(std::u32string(1, static_cast<char32_t>(m)).c_str());
      one.convert(Charset::utf8, CON_NONE, 0);
      out.append(one.read(), one.size());
    }
    return out;
  };
  for (size_t at = 0; at <= 20; ++at) {
    for (const std::string& other : others) {
      std::string text = ascii.substr(0, at) + other + ascii + other + ascii.substr(at);
      const String s(text.data(), text.size(), Charset::utf8);
      const String up = s.upper(), low = s.lower();
      EXPECT_EQ(std::string(up.read(), up.size()), per_char(text, true)) << at;
      EXPECT_EQ(std::string(low.read(), low.size()), per_char(text, false)) << at;
      size_t chars = 0;
      for (const char* p = text.data(); p < text.data() + text.size(); ++chars)
        Charset::utf8->next(&p, text.data() + text.size());
      EXPECT_EQ(s.length(), chars) << at;
    }
  }
}

namespace {

// Whether the n bytes of text convert from `from` into `to` (recovery 1) as the same bytes.
bool converts_unchanged(const Charset* from, const Charset* to, const char* text, size_t n) {
  char out[512];
  const char* src = text;
  char* dst = out;
  if (from->convert(&src, text + n, &dst, out + sizeof out, to, 1) != 0) return false;
  return src == text + n && static_cast<size_t>(dst - out) == n && std::memcmp(out, text, n) == 0;
}

}  // namespace

// The per-byte tables of every single-byte charset (plain and flagged), which ask the charset's
// own decoder and encoder, say that ASCII keeps its bytes exactly where a conversion of all ASCII
// to UTF-8 and back through the general converter keeps them.
TEST(SingleByteTables, AgreeWithTheGeneralConversions) {
  __init_character_sets();
  char ascii[128];
  for (int b = 0; b < 128; ++b) ascii[b] = static_cast<char>(b);
  int single_byte = 0;
  for (const charset_st& row : charset_table) {
    for (size_t flag : {size_t{0}, kCharsetFlaggedBit}) {
      const Charset* cs = get_charset_by_csid(static_cast<size_t>(row.csid) | flag);
      ASSERT_NE(cs, nullptr) << row.name;
      if (!is_single_byte_charset(cs)) continue;
      ++single_byte;
      const sbcs_tables_st* t = sbcs_tables(cs);
      ASSERT_NE(t, nullptr) << row.name;
      const bool expected = converts_unchanged(cs, Charset::utf8, ascii, sizeof ascii) &&
                            converts_unchanged(Charset::utf8, cs, ascii, sizeof ascii);
      EXPECT_EQ(t->ascii_identity, expected) << row.name << (flag ? " (flagged)" : "");
    }
  }
  EXPECT_GT(single_byte, 20);
}

// The case mappings of every single-byte charset (plain and flagged), whose per-byte tables come
// from the code page's own coders, give what the general mapping gives: each character decoded,
// mapped by ICU's simple case mapping and the UTF-32 text converted back (a character the code page
// lacks becomes its substitute). Byte by byte and as one text of all 256 bytes.
TEST(SingleByteTables, CaseMappingsAreTheGeneralOnes) {
  __init_character_sets();
  auto general = [](const Charset* cs, const std::string& bytes, bool upper) {
    std::u32string mapped;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
      const auto c = static_cast<UChar32>(cs->next(&p, end));
      mapped.push_back(static_cast<char32_t>(upper ? u_toupper(c) : u_tolower(c)));
    }
    String text(reinterpret_cast<const char*>(mapped.data()), mapped.size() * 4, Charset::utf32le);
    text.convert(cs, CON_NONE, 0);
    return std::string(text.read(), text.size());
  };
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const charset_st& row : charset_table) {
    for (size_t flag : {size_t{0}, kCharsetFlaggedBit}) {
      const Charset* cs = get_charset_by_csid(static_cast<size_t>(row.csid) | flag);
      ASSERT_NE(cs, nullptr) << row.name;
      if (!is_single_byte_charset(cs)) continue;
      for (bool upper : {true, false}) {
        const String text(all.data(), all.size(), cs);
        const String mapped = upper ? text.upper() : text.lower();
        EXPECT_EQ(std::string(mapped.read(), mapped.size()), general(cs, all, upper))
            << row.name << (flag ? " (flagged)" : "") << (upper ? " upper" : " lower");
        for (int b = 0; b < 256; ++b) {
          const std::string one(1, static_cast<char>(b));
          const String s(one.data(), 1, cs);
          const String m = upper ? s.upper() : s.lower();
          EXPECT_EQ(std::string(m.read(), m.size()), general(cs, one, upper))
              << row.name << (flag ? " (flagged)" : "") << " byte " << b << (upper ? " upper" : " lower");
        }
      }
    }
  }
}
