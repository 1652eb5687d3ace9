// Collations: character and string compares under the three policies, hashing, the
// registry, and the keys of the machine and mapped kinds (the generated weight tables included).
#include <qzbase.h>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "values/charset_registry.h"
#include "values/collation.h"
#include "single_byte_charsets.h"

using namespace qzbase;
using qzbase::testing_charsets::single_byte_charsets;

namespace {

// Looks up the code-page 1252 charset by number with the second argument false;
// MappedKeysFromOtherCharsets sets it against the instance fetched with true.
const Charset* cp1252() { return get_charset_by_codepage(1252, false); }

// Builds a String from UTF-8 source text and converts it into cs, so one literal can be tested in
// several encodings.
String in(const char* utf8, const Charset* cs) {
  String s(utf8);
  s.convert(cs, CON_NONE, 1);
  return s;
}

// Taking a std::string with its size keeps embedded and trailing NULs, as in "ab\0\0"s, which a C
// string would cut off; the result is tagged with the binary charset.
String bin(const std::string& bytes) { return String(bytes.data(), bytes.size(), Charset::binary); }

// Each side passes its own bytes and charset, so the two strings may be in different encodings;
// cmp uses the plain policy, cmp_on EXACT ON and cmp_off EXACT OFF.
int cmp(const Collation* c, const String& a, const String& b) {
  return c->compare(a.read(), a.end(), a.get_charset(), b.read(), b.end(), b.get_charset());
}
int cmp_on(const Collation* c, const String& a, const String& b) {
  return c->compare_exact_on(a.read(), a.end(), a.get_charset(), b.read(), b.end(), b.get_charset());
}
int cmp_off(const Collation* c, const String& a, const String& b) {
  return c->compare_exact_off(a.read(), a.end(), a.get_charset(), b.read(), b.end(), b.get_charset());
}

// A null result is recorded as a test failure with the COLID but is still returned to the caller.
const Mapped_Collation* mapped(int colid) {
  auto* m = dynamic_cast<const Mapped_Collation*>(GetCollationByCOLID(colid));
  EXPECT_NE(m, nullptr) << colid;
  return m;
}

// The buffer is first filled with 0x7E so that bytes the key writer skips can be told apart; only
// the n bytes that create_char_key reports are returned, and len receives n. For example, "abc"
// without pad into 6 bytes gives n = 3.
std::string key_of(const Collation* c, const std::string& bytes, bool pad, size_t keylen, size_t* len = nullptr) {
  std::string k(keylen, '\x7E');
  size_t n = c->create_char_key(bytes.data(), bytes.size(), pad, k.data(), keylen);
  if (len) *len = n;
  return k.substr(0, n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Character compares and the registry
// ---------------------------------------------------------------------------------------------

TEST(Collation, GlobalsAreTheUnicodeRows) {
  // The expected globals are the machine collation (COLID 1) and its case-insensitive form (COLID
  // 1002); the machine one has no charset, a blank pad and width factor 1, and it must survive a
  // second __init_collations.
  ASSERT_NE(Collation::unicode_machine, nullptr);
  ASSERT_NE(Collation::unicode_machine_ci, nullptr);
  EXPECT_EQ(Collation::unicode_machine->colid(), 1u);
  EXPECT_EQ(Collation::unicode_machine_ci->colid(), 1002u);
  EXPECT_EQ(Collation::unicode_machine->charset(), nullptr);
  EXPECT_EQ(Collation::unicode_machine->pad(), ' ');
  EXPECT_EQ(Collation::unicode_machine->width_factor(), 1u);
  __init_collations();  // idempotent
  EXPECT_EQ(Collation::unicode_machine, GetCollationByCOLID(1));
  EXPECT_EQ(Collation::unicode_machine_ci, GetCollationByCOLID(1002));
}

TEST(Collation, CharacterCompares) {
  const Collation* m = Collation::unicode_machine;
  const Collation* ci = Collation::unicode_machine_ci;
  // The machine collation compares raw code points, so 'a' (0x61) is above 'A' (0x41); 0xFFFFFF80
  // is above 'a' only because the values are taken unsigned.
  EXPECT_EQ(m->compare(U'a', U'A'), 1);
  EXPECT_EQ(m->compare(U'A', U'a'), -1);
  EXPECT_EQ(m->compare(U'a', U'a'), 0);
  EXPECT_EQ(m->compare(char32_t(0xFFFFFF80), U'a'), 1);  // unsigned order
  // The case-insensitive collation folds case for Latin, Greek and Cyrillic letters, but other
  // letters still keep their order, so z (U+007A) sorts below é (U+00E9).
  EXPECT_EQ(ci->compare(U'a', U'A'), 0);
  EXPECT_EQ(ci->compare(U'\u007A', U'\u00E9'), -1);  // Z against E-acute
  EXPECT_EQ(ci->compare(U'\u00E9', U'\u00C9'), 0);
  EXPECT_EQ(ci->compare(U'\u03C3', U'\u03A3'), 0);  // sigma
  EXPECT_EQ(ci->compare(U'\u0436', U'\u0416'), 0);  // zhe
}

TEST(Collation, CodePageKindsDoNotCompare) {
  // These COLIDs are code-page collations. They reject character and string compares with
  // collation_not_impl, and the two Unicode rows in turn reject key building.
  for (int colid : {3, 20, 2020, 15020, 2}) {
    const Collation* c = GetCollationByCOLID(colid);
    ASSERT_NE(c, nullptr) << colid;
    EXPECT_THROW(c->compare(U'a', U'b'), collation_not_impl) << colid;
    String a("a"), b("b");
    EXPECT_THROW(cmp(c, a, b), collation_not_impl) << colid;
  }
  char key[8];
  EXPECT_THROW(Collation::unicode_machine->create_char_key("a", 1, true, key, 8), collation_not_impl);
  EXPECT_THROW(Collation::unicode_machine_ci->create_char_key(String("a"), true, key, 8), collation_not_impl);
}

TEST(Collation, RegistryLookups) {
  // COLID 1001, zero and negative ids have no record, and a known code page with a group it lacks
  // gives null.
  EXPECT_EQ(GetCollationByCOLID(1001), nullptr);
  EXPECT_EQ(GetCollationByCOLID(0), nullptr);
  EXPECT_EQ(GetCollationByCOLID(-1), nullptr);
  EXPECT_EQ(GetCollationFromGroup(437, 14), nullptr);
  EXPECT_EQ(GetCollationFromGroup(1252, 11), nullptr);  // no THAI row
  // GetCollationFromGroup takes a code page and a group; its result is the same object that
  // GetCollationByCOLID returns, and repeated lookups give one pointer.
  Collation* es = GetCollationFromGroup(1252, 15);
  ASSERT_NE(es, nullptr);
  EXPECT_EQ(es->colid(), 15020u);
  EXPECT_STREQ(es->name(), "windows_1252_spanish_ci");
  EXPECT_EQ(es, GetCollationByCOLID(15020));
  EXPECT_EQ(GetCollationByCOLID(15020), GetCollationByCOLID(15020));
  EXPECT_EQ(es->pad(), 0);
  EXPECT_EQ(es->width_factor(), 2u);
  EXPECT_EQ(es->charset(), cp1252());
  Collation* u8 = GetCollationFromGroup(65001, 1);
  ASSERT_NE(u8, nullptr);
  EXPECT_EQ(u8->colid(), 2u);
  EXPECT_EQ(u8->charset(), Charset::utf8);
  EXPECT_EQ(GetCollationFromGroup(39, 0), Collation::unicode_machine);  // first unicode row
  EXPECT_EQ(GetCollationFromGroup(1250, 14)->colid(), 14018u);
  EXPECT_EQ(GetCollationFromGroup(895, 13)->colid(), 13013u);
}

TEST(Collation, EveryRecordIsBuiltAndMakesAKey) {
  // Of the 77 records, 48 are mapped and 27 are machine, so the remaining 2 are group-0 rows,
  // which cannot build keys.
  ASSERT_EQ(kCollationTableSize, 77u);
  int mapped_count = 0, machine_count = 0;
  for (const collation_st& rec : collation_table) {
    Collation* c = GetCollationByCOLID(static_cast<int>(rec.colid));
    ASSERT_NE(c, nullptr) << rec.name;
    EXPECT_EQ(c->record(), &rec) << rec.name;
    if (rec.group == 0) {
      char k[16];
      EXPECT_THROW(c->create_char_key(String("Hello"), true, k, 16), collation_not_impl) << rec.name;
      continue;
    }
    ASSERT_NE(c->charset(), nullptr) << rec.name;
    EXPECT_EQ(static_cast<uint32_t>(GetCharsetCPID(c->charset())), rec.codepage) << rec.name;
    // A group-1 COLID stays below 1000; for other groups the thousands part is the group, e.g.
    // 15020 / 1000 = 15 for Spanish.
    EXPECT_EQ(rec.colid / 1000, rec.group == 1 ? 0u : rec.group) << rec.name;
    char k[32];
    // The buffer is 32 bytes but the key is 20, so the 0x55 filler at k[20] reveals any write past
    // the key.
    std::memset(k, 0x55, sizeof k);
    size_t n = c->create_char_key(String("Hello"), true, k, 20);
    EXPECT_EQ(n, 20u) << rec.name;
    EXPECT_EQ(k[20], 0x55) << rec.name;  // nothing past the key
    // Mapped keys are weights padded with zero bytes; machine keys begin with the raw source bytes
    // and are padded with blanks.
    if (dynamic_cast<Mapped_Collation*>(c)) {
      ++mapped_count;
      EXPECT_EQ(c->pad(), 0);
    } else {
      ++machine_count;
      EXPECT_EQ(c->pad(), ' ');
      EXPECT_EQ(std::string(k, 5), "Hello") << rec.name;
    }
  }
  EXPECT_EQ(mapped_count, 48);
  EXPECT_EQ(machine_count, 27);
}

TEST(Collation, ConcurrentFirstLookupsGiveOneObject) {
  // COLIDs not used by the other tests of this process before (each test runs in its own process).
  std::vector<int> colids = {3004, 10011, 6008, 7009};
  // Eight threads look up the same four COLIDs at once; every thread must receive identical
  // pointers, so first-time construction yields one object per COLID.
  std::vector<std::thread> ts;
  std::vector<std::vector<Collation*>> got(8);
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&, t] {
      for (int id : colids) got[t].push_back(GetCollationByCOLID(id));
    });
  for (auto& th : ts) th.join();
  for (int t = 1; t < 8; ++t) EXPECT_EQ(got[t], got[0]);
}

TEST(Collation, CleanupAndInitAgain) {
  // Building 2020 first means cleanup has to tear down a code-page collation as well as the two
  // globals.
  Collation* before = GetCollationByCOLID(2020);
  ASSERT_NE(before, nullptr);
  __cleanup_collations();
  EXPECT_EQ(Collation::unicode_machine, nullptr);
  EXPECT_EQ(Collation::unicode_machine_ci, nullptr);
  __cleanup_collations();  // twice is harmless
  __init_collations();
  ASSERT_NE(Collation::unicode_machine, nullptr);
  EXPECT_EQ(Collation::unicode_machine->colid(), 1u);
  EXPECT_NE(GetCollationByCOLID(2020), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Two-string compares: plain, EXACT ON, EXACT OFF
// ---------------------------------------------------------------------------------------------

struct CompareRow {
  // The expected results for one pair of texts under the plain, EXACT ON and EXACT OFF policies.
  const char* a;
  const char* b;
  int plain, on, off;
};

TEST(Collation, CompareTableUnderThePolicies) {
  const Collation* m = Collation::unicode_machine;
  // Plain treats a longer text as greater, so "ab  " > "ab". EXACT ON ignores trailing blanks,
  // space and tab alike, so that row gives 0, but a trailing newline still counts ("ab\n" gives
  // 1). EXACT OFF gives 0 whenever the right side ends first ("abc" against "ab"), yet "ab"
  // against "ab  " is -1.
  const CompareRow rows[] = {
      {"ab", "abc", -1, -1, -1}, {"abc", "ab", 1, 1, 0},     {"", "", 0, 0, 0},         {"ab  ", "ab", 1, 0, 0},
      {"ab c", "ab", 1, 1, 0},   {"ab", "ab x", -1, -1, -1}, {"ab", "ab  ", -1, 0, -1}, {"ab\t", "ab", 1, 0, 0},
      {"x", "", 1, 1, 0},        {"", "x", -1, -1, -1},      {"abd", "abc", 1, 1, 1},   {"Ab", "ab", -1, -1, -1},
      {"é", "e", 1, 1, 1},       {"ab\n", "ab", 1, 1, 0},    {"b", "abc", 1, 1, 1},
  };
  // Every row runs in four encodings, and then again with the left side in UTF-8 against the right
  // side in the loop's charset.
  for (const Charset* cs : {Charset::utf8, Charset::utf16le, Charset::utf32le, cp1252()}) {
    for (const CompareRow& r : rows) {
      String a = in(r.a, cs), b = in(r.b, cs);
      EXPECT_EQ(cmp(m, a, b), r.plain) << r.a << " | " << r.b << " in " << cs->name();
      EXPECT_EQ(cmp_on(m, a, b), r.on) << r.a << " | " << r.b << " in " << cs->name();
      EXPECT_EQ(cmp_off(m, a, b), r.off) << r.a << " | " << r.b << " in " << cs->name();
      // Across charsets: each side decoded by its own charset.
      String a8 = in(r.a, Charset::utf8);
      EXPECT_EQ(cmp(m, a8, b), r.plain) << r.a << " | " << r.b << " utf-8 against " << cs->name();
      EXPECT_EQ(cmp_on(m, a8, b), r.on);
      EXPECT_EQ(cmp_off(m, a8, b), r.off);
    }
  }
}

TEST(Collation, BinaryStringsAndTrailingNuls) {
  const Collation* m = Collation::unicode_machine;
  using namespace std::string_literals;
  // In binary text only NUL is blank under EXACT ON, so trailing NULs on either side are ignored.
  EXPECT_EQ(cmp_on(m, bin("ab\0\0"s), bin("ab")), 0);
  EXPECT_EQ(cmp_on(m, bin("ab"), bin("ab\0\0"s)), 0);
  EXPECT_EQ(cmp_on(m, bin("ab  "), bin("ab")), 1);  // blanks are not blank in binary text
  EXPECT_EQ(cmp_on(m, bin("ab"), bin("ab  ")), -1);
  // Plain treats a NUL as a character, so the extra byte makes the left greater. EXACT OFF ignores
  // the left's excess but not the right's.
  EXPECT_EQ(cmp(m, bin("ab\0"s), bin("ab")), 1);
  EXPECT_EQ(cmp_off(m, bin("ab\0"s), bin("ab")), 0);
  EXPECT_EQ(cmp_off(m, bin("ab"), bin("ab\0"s)), -1);
  // Bytes order as unsigned bytes (the signed widening keeps their order above 0x7F).
  EXPECT_EQ(cmp(m, bin("\x80"), bin("\xFF")), -1);
  EXPECT_EQ(cmp(m, bin("\x7F"), bin("\x80")), -1);
  // Either side binary: both decoded as binary; UTF-8 text is then its bytes.
  String e8 = in("é", Charset::utf8);
  // é in UTF-8 is the two bytes C3 A9, which equal the binary side byte for byte.
  EXPECT_EQ(cmp(m, e8, bin("\xC3\xA9")), 0);
  EXPECT_EQ(cmp_on(m, bin("ab\0"s), in("ab", Charset::utf8)), 0);
  EXPECT_EQ(cmp_on(m, in("ab  ", Charset::utf8), bin("ab")), 1);  // binary rule: only NUL is blank
}

TEST(Collation, CaseInsensitiveCompareOfNonAsciiLetters) {
  const Collation* ci = Collation::unicode_machine_ci;
  for (const Charset* cs : {Charset::utf8, Charset::utf16le, cp1252()}) {
    EXPECT_EQ(cmp(ci, in("ÉCOLE", cs), in("école", Charset::utf8)), 0) << cs->name();
    EXPECT_EQ(cmp(ci, in("Ärger", cs), in("äRGER", cs)), 0) << cs->name();
    EXPECT_EQ(cmp(ci, in("zebra", cs), in("élan", cs)), -1) << cs->name();  // Z < É
    // EXACT ON under the case-insensitive collation ignores both case and the left side's trailing
    // blanks.
    EXPECT_EQ(cmp_on(ci, in("Ñu  ", cs), in("ñU", cs)), 0) << cs->name();
    // EXACT OFF yields 0 because the right text "öl" is used up, whatever follows on the left.
    EXPECT_EQ(cmp_off(ci, in("ÖLKANNE", cs), in("öl", cs)), 0) << cs->name();
  }
  EXPECT_EQ(cmp(ci, in("ΣΟΦΙΑ", Charset::utf16le), in("σοφια", Charset::utf8)), 0);
  EXPECT_EQ(cmp(ci, in("ЖУК", Charset::utf8), in("жук", Charset::utf32le)), 0);
  // The machine collation keeps the Cyrillic case difference that the case-insensitive one folds
  // away.
  EXPECT_NE(cmp(Collation::unicode_machine, in("ЖУК", Charset::utf8), in("жук", Charset::utf8)), 0);
}

namespace {

// Selects which end-of-text rule reference_compare applies once one side runs out.
enum class Policy { PLAIN, EXACT_ON, EXACT_OFF };

// The compare without the fast paths: decode both sides from the start, one character at a time.
int reference_compare(const Collation* c, const String& a, const String& b, Policy policy = Policy::PLAIN) {
  const Charset* lcs = a.get_charset();
  const Charset* rcs = b.get_charset();
  const char *l = a.read(), *le = a.end(), *r = b.read(), *re = b.end();
  // Walks both sides in step, decoding one character from each with its own charset, and returns
  // the first nonzero character compare.
  while (l < le && r < re) {
    int x = c->compare(lcs->next(&l, le), rcs->next(&r, re));
    if (x) return x;
  }
  bool left_done = l >= le, right_done = r >= re;
  // EXACT OFF depends only on the right side: 0 once it is used up, even if the left has more, and
  // otherwise -1.
  if (policy == Policy::EXACT_OFF) return right_done ? 0 : -1;
  if (left_done && right_done) return 0;
  // EXACT ON scans the rest of the longer side. In binary text only NUL is blank; otherwise ICU's
  // u_isblank decides, so tab is blank and newline is not. Any non-blank character makes the
  // longer side greater.
  if (policy == Policy::EXACT_ON) {
    const char* p = left_done ? r : l;
    const char* e = left_done ? re : le;
    const Charset* cs = left_done ? rcs : lcs;
    while (p < e) {
      char32_t ch = cs->next(&p, e);
      bool blank = cs == Charset::binary ? ch == 0 : u_isblank(static_cast<UChar32>(ch)) != 0;
      if (!blank) return left_done ? -1 : 1;
    }
    return 0;
  }
  // Plain policy: with a common prefix, the longer text is greater.
  return left_done ? -1 : 1;
}

}  // namespace

TEST(Collation, SingleByteCompareAgreesWithDecodingUnderEveryPolicy) {
  // Any bytes (unmapped ones decode alike), with blanks and NULs for the end-of-text policies.
  std::mt19937 rng(777);
  const Collation* m = Collation::unicode_machine;
  std::vector<const Charset*> sets = single_byte_charsets();
  // The check is meaningful only if the helper returns many single-byte charsets, at least 40.
  ASSERT_GE(sets.size(), 40u);
  for (const Charset* cs : sets) {
    auto rnd = [&](size_t n) {
      std::string s;
      // About one byte in four is forced to a blank; the rest are any of the 256 byte values.
      for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(rng() % 4 == 0 ? ' ' : rng() % 256));
      return s;
    };
    for (int iter = 0; iter < 1500; ++iter) {
      // A shared prefix of 0 to 5 bytes followed by tails of 0 to 3 bytes makes many pairs equal
      // or differ only in length, which exercises the end-of-text rules.
      std::string prefix = rnd(rng() % 6);
      std::string a = prefix + rnd(rng() % 4), b = prefix + rnd(rng() % 4);
      String sa(a.data(), a.size(), cs), sb(b.data(), b.size(), cs);
      ASSERT_EQ(cmp(m, sa, sb), reference_compare(m, sa, sb)) << cs->name() << " iteration " << iter;
      ASSERT_EQ(cmp_on(m, sa, sb), reference_compare(m, sa, sb, Policy::EXACT_ON)) << cs->name() << " " << iter;
      ASSERT_EQ(cmp_off(m, sa, sb), reference_compare(m, sa, sb, Policy::EXACT_OFF)) << cs->name() << " " << iter;
    }
    // Every pair of bytes after a common byte.
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        // The fixed leading 'k' puts the differing byte second; the 65,536 pairs per charset are
        // checked against the decoder under the plain policy.
        char a[2] = {'k', static_cast<char>(x)}, b[2] = {'k', static_cast<char>(y)};
        String sa(a, 2, cs), sb(b, 2, cs);
        ASSERT_EQ(cmp(m, sa, sb), reference_compare(m, sa, sb)) << cs->name() << " " << x << " " << y;
      }
    }
  }
}

TEST(Collation, SameCharsetFastPathAgreesWithDecoding) {
  // Random texts with a long common prefix and a random (often malformed) tail, so the memcmp
  // fast path has to find a character boundary before the first difference.
  std::mt19937 rng(12345);
  const unsigned char alphabet[] = {'a',  'b',  0x00, 0x20, 0x7F, 0x80, 0xA9, 0xBF, 0xC3, 0xD8, 0xDC,
                                    0xDB, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0x9F, 0xFF, 0x3D, 0xDE, 0x01};
  // Draws each byte uniformly from the alphabet above.
  auto rnd = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(alphabet[rng() % sizeof alphabet]));
    return s;
  };
  for (const Charset* cs : {Charset::utf8, Charset::utf16le, Charset::utf32le, cp1252(), Charset::binary}) {
    for (const Collation* c : {Collation::unicode_machine, Collation::unicode_machine_ci}) {
      for (int iter = 0; iter < 3000; ++iter) {
        // Prefixes of up to 23 bytes and tails of up to 5 bytes.
        std::string prefix = rnd(rng() % 24);
        std::string a = prefix + rnd(rng() % 6), b = prefix + rnd(rng() % 6);
        if (cs->min_bytes() == 4) {  // whole units, or the decoder's short tail
          // On odd iterations the four-byte-unit charsets get lengths trimmed to a multiple of
          // four, e.g. 27 becomes 24; even iterations keep a partial unit at the end.
          if (iter % 2) {
            a.resize(a.size() / 4 * 4);
            b.resize(b.size() / 4 * 4);
          }
        }
        String sa(a.data(), a.size(), cs), sb(b.data(), b.size(), cs);
        // Both sides use the same charset here, so the same-charset path is checked against the
        // decoding reference for every collation and charset pair.
        ASSERT_EQ(c->compare(sa.read(), sa.end(), cs, sb.read(), sb.end(), cs), reference_compare(c, sa, sb))
            << cs->name() << " iteration " << iter;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Hash
// ---------------------------------------------------------------------------------------------

TEST(Collation, Hash) {
  const char* e = "";
  for (int colid : {1, 1002, 20, 2020}) {
    // An empty text hashes to the basis alone, whichever collation is used.
    EXPECT_EQ(GetCollationByCOLID(colid)->hash(e, e, Charset::utf8), 0x811C9DC5u) << colid;
  }
  // One code point: (basis XOR c) * prime, the whole code point at once.
  uint32_t one = (0x811C9DC5u ^ 0x20ACu) * 16777619u;
  // The euro takes three bytes in UTF-8, two in UTF-16LE and one in cp1252, yet all three give one
  // hash, because hashing works on the decoded code point U+20AC.
  String euro = in("€", Charset::utf8);
  EXPECT_EQ(Collation::unicode_machine->hash(euro.read(), euro.end(), Charset::utf8), one);
  String euro16 = in("€", Charset::utf16le);
  EXPECT_EQ(Collation::unicode_machine->hash(euro16.read(), euro16.end(), Charset::utf16le), one);
  String euro1252 = in("€", cp1252());
  EXPECT_EQ(Collation::unicode_machine->hash(euro1252.read(), euro1252.end(), cp1252()), one);

  const Collation* ci = Collation::unicode_machine_ci;
  // Each pair compares equal under the case-insensitive collation, so its hashes must match too.
  // The machine hash must differ, because the machine collation keeps case.
  const char* pairs[][2] = {{"Straße", "STRAßE"}, {"école", "ÉCOLE"}, {"σοφία", "ΣΟΦΊΑ"}, {"abc", "ABC"}};
  for (auto& p : pairs) {
    String a = in(p[0], Charset::utf8), b = in(p[1], Charset::utf16le);
    ASSERT_EQ(cmp(ci, a, b), 0) << p[0];
    EXPECT_EQ(ci->hash(a.read(), a.end(), a.get_charset()), ci->hash(b.read(), b.end(), b.get_charset())) << p[0];
    EXPECT_NE(Collation::unicode_machine->hash(a.read(), a.end(), a.get_charset()),
              Collation::unicode_machine->hash(b.read(), b.end(), b.get_charset()))
        << p[0];
  }
}

// ---------------------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------------------

TEST(Collation, MachineKeys) {
  // COLID 20 is a machine collation: its key is the raw bytes, filled with blanks to keylen when
  // pad is set, left short without pad, and cut at keylen, e.g. "abcdefgh" into 4 gives "abcd".
  const Collation* c = GetCollationByCOLID(20);
  size_t n;
  EXPECT_EQ(key_of(c, "abc", true, 6, &n), "abc   ");
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(key_of(c, "abc", false, 6, &n), "abc");
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(key_of(c, "abc  ", false, 6), "abc  ");  // trailing blanks stay
  EXPECT_EQ(key_of(c, "abcdefgh", true, 4), "abcd");
  // An empty source with pad gives keylen blanks.
  EXPECT_EQ(key_of(c, "", true, 3), "   ");
  // A Debug_Collation on record 2 with cp1252 pads keys with 0xFF instead of blanks and rejects
  // character compares.
  Debug_Collation dbg(&collation_table[2], cp1252());
  EXPECT_EQ(key_of(&dbg, "ab", true, 4), std::string("ab\xFF\xFF"));
  EXPECT_EQ(dbg.pad(), static_cast<char>(0xFF));
  EXPECT_THROW(dbg.compare(U'a', U'b'), collation_not_impl);
}

TEST(Collation, GivenRowsOfThe1252GeneralTable) {
  // Each entry is indexed by its byte, which c1 repeats. Upper and lower case share w1 (0x41 and
  // 0x61 both have 0x60), and accented forms keep that primary but differ in s1 (1 for 0xC1, 2 for
  // 0xC0). Kind 2 rows also carry w2.
  const Mapped_Collation* g = mapped(2020);
  struct Want {
    uint8_t byte;
    uint32_t kind;
    uint8_t w1, w2, s1;
  } want[] = {
      {0x00, 0, 0x10, 0, 0},    {0x7F, 0, 0x10, 0, 0}, {0x20, 0, 0x11, 0, 0},    {0x41, 1, 0x60, 0, 0},
      {0x61, 1, 0x60, 0, 0},    {0x42, 0, 0x61, 0, 0}, {0x62, 0, 0x61, 0, 0},    {0xC1, 1, 0x60, 0, 1},
      {0xE1, 1, 0x60, 0, 1},    {0xC0, 1, 0x60, 0, 2}, {0xE0, 1, 0x60, 0, 2},    {0xC7, 1, 0x62, 0, 7},
      {0xE7, 1, 0x62, 0, 7},    {0xFF, 1, 0x7D, 0, 4}, {0xC6, 2, 0x41, 0x45, 0}, {0xDF, 2, 0x53, 0x53, 0},
      {0xDE, 2, 0x54, 0x48, 0},
  };
  for (const Want& w : want) {
    const collation_entry_st& e = g->entry(w.byte);
    EXPECT_EQ(e.c1, w.byte);
    EXPECT_EQ(e.kind, w.kind) << std::hex << int(w.byte);
    EXPECT_EQ(e.w1, w.w1) << std::hex << int(w.byte);
    EXPECT_EQ(e.w2, w.w2) << std::hex << int(w.byte);
    EXPECT_EQ(e.s1, w.s1) << std::hex << int(w.byte);
  }
  // Digits take consecutive primaries, and Z and z share 0x7E.
  EXPECT_EQ(g->entry(0x30).w1, 0x56);
  EXPECT_EQ(g->entry(0x31).w1, 0x57);
  EXPECT_EQ(g->entry(0x5A).w1, 0x7E);
  EXPECT_EQ(g->entry(0x7A).w1, 0x7E);
}

TEST(Collation, GivenRowsOfThe1252SpanishTable) {
  const Mapped_Collation* s = mapped(15020);
  // c (0x62), ch (0x63) and d (0x64) are consecutive, as are l (0x6D), ll (0x6E) and m (0x6F), so
  // each digraph sorts between its first letter and the next letter.
  EXPECT_EQ(s->entry('c').w1, 0x62);
  EXPECT_EQ(s->entry('d').w1, 0x64);
  EXPECT_EQ(s->entry('l').w1, 0x6D);
  EXPECT_EQ(s->entry('m').w1, 0x6F);
  int ch = 0, ll = 0;
  for (const collation_entry_st& e : codepage_1252_spanish_ci_table) {
    if (e.kind != COLL_DIGRAPH) continue;
    // OR-ing 0x20 matches the digraph bytes regardless of ASCII case; four entries each are
    // expected.
    if ((e.c1 | 0x20) == 'c' && (e.c2 | 0x20) == 'h') {
      EXPECT_EQ(e.w1, 0x63);
      ++ch;
    }
    if ((e.c1 | 0x20) == 'l' && (e.c2 | 0x20) == 'l') {
      EXPECT_EQ(e.w1, 0x6E);
      ++ll;
    }
  }
  EXPECT_EQ(ch, 4);
  EXPECT_EQ(ll, 4);
  // The flags of the per-character copies.
  EXPECT_EQ(s->entry('c').flags[0], 1);
  EXPECT_EQ(s->entry('C').flags[0], 1);
  EXPECT_EQ(s->entry('d').flags[0], 0);
}

namespace {

struct MultiCount {
  // Counts of kinds 6, 7 and 8, with every other kind counted as a single-character row.
  int k6 = 0, k7 = 0, k8 = 0, singles = 0;
};

MultiCount count(const collation_entry_st* t, size_t n) {
  MultiCount m;
  for (size_t i = 0; i < n; ++i) {
    if (t[i].kind == 6)
      ++m.k6;
    else if (t[i].kind == 7)
      ++m.k7;
    else if (t[i].kind == 8)
      ++m.k8;
    else
      ++m.singles;
  }
  return m;
}

}  // namespace

TEST(Collation, MultiCharacterEntriesOfEveryTable) {
// For each table: the row count is checked at compile time, exactly 256 rows are single
// characters, and the count of multi-character rows by group is Spanish 8 (kind 7 for code page
// 10000, else 6), nordan 4, czech and slovak 4, hungary 32 of kind 6 plus 16 of kind 8, and none
// elsewhere. Multi-character bytes stay below 0x80, and w1 never falls between neighbouring rows
// unless one of them is kind 2.
#define QZ_CHECK_TABLE(cp, group, rows)                                                             \
  {                                                                                                 \
    const collation_entry_st* t = codepage_##cp##_##group##_ci_table;                               \
    static_assert(sizeof(codepage_##cp##_##group##_ci_table) / sizeof(collation_entry_st) == rows); \
    MultiCount m = count(t, rows);                                                                  \
    EXPECT_EQ(m.singles, 256) << #cp " " #group;                                                    \
    std::string g = #group;                                                                         \
    int cpn = cp;                                                                                   \
    if (g == "spanish") {                                                                           \
      EXPECT_EQ(cpn == 10000 ? m.k7 : m.k6, 8) << #cp;                                              \
    } else if (g == "nordan") {                                                                     \
      EXPECT_EQ((cpn == 437 || cpn == 865) ? m.k6 : m.k7, 4) << #cp;                                \
    } else if (g == "czech" || g == "slovak") {                                                     \
      EXPECT_EQ(m.k6, 4) << #cp;                                                                    \
    } else if (g == "hungary") {                                                                    \
      EXPECT_EQ(m.k6, 32);                                                                          \
      EXPECT_EQ(m.k8, 16);                                                                          \
    } else {                                                                                        \
      EXPECT_EQ(m.k6 + m.k7 + m.k8, 0) << #cp " " #group;                                           \
    }                                                                                               \
    for (size_t i = 0; i < rows; ++i) {                                                             \
      if (t[i].kind >= 6) {                                                                         \
        EXPECT_LT(t[i].c1, 0x80);                                                                   \
        EXPECT_LT(t[i].c2, 0x80);                                                                   \
        EXPECT_LT(t[i].c3, 0x80);                                                                   \
      }                                                                                             \
    }                                                                                               \
    for (size_t i = 1; i < rows; ++i) {                                                             \
      if (t[i].kind != 2 && t[i - 1].kind != 2) {                                                   \
        EXPECT_LE(t[i - 1].w1, t[i].w1) << #cp " " #group;                                          \
      }                                                                                             \
    }                                                                                               \
  }
  // Expands the check once for each table that QZ_COLLATION_TABLES lists.
  QZ_COLLATION_TABLES(QZ_CHECK_TABLE)
#undef QZ_CHECK_TABLE
  for (const collation_entry_st& e : codepage_1250_hungary_ci_table) {
    if (e.kind != 8) continue;
    EXPECT_EQ(e.w1, 0x72);
    std::string tri{char(e.c1 | 0x20), char(e.c2 | 0x20), char(e.c3 | 0x20)};
    EXPECT_TRUE(tri == "dzs" || tri == "ozs") << tri;
  }
}

TEST(Collation, GeneratorDecodingMatchesTheRuntimeCharsets) {
  // For each code page, the table generator's per-byte source units must match what the runtime
  // charset decodes. The exceptions are bytes both sides treat as controls, and bytes the
  // generator marks U+FFFD that the runtime maps to C1 code points.
  for (int cp : {437, 620, 737, 850, 852, 857, 861, 865, 866, 895, 1250, 1251, 1252, 1253, 1254, 10000}) {
    const char32_t* units = collation_source_units(cp);
    ASSERT_NE(units, nullptr) << cp;
    const Charset* cs = get_charset_by_codepage(cp, false);
    ASSERT_NE(cs, nullptr) << cp;
    for (int b = 0; b < 256; ++b) {
      char byte = static_cast<char>(b);
      const char* p = &byte;
      // Decodes the single byte by giving next a one-byte range.
      char32_t c = cs->next(&p, p + 1);
      bool both_controls = (c < 0x20 || c == 0x7F) && (units[b] < 0x20 || units[b] == 0x7F);
      bool runtime_c1 = c >= 0x80 && c <= 0x9F && units[b] == 0xFFFD;  // 125x: C1 for undefined bytes
      if (both_controls || runtime_c1) continue;
      EXPECT_EQ(static_cast<uint32_t>(c), static_cast<uint32_t>(units[b])) << cp << " byte " << b;
    }
  }
  // A code page without generator units gives null.
  EXPECT_EQ(collation_source_units(932), nullptr);
}

TEST(Collation, SpanishKeysOrderChBetweenCzAndD) {
  const Collation* es = GetCollationByCOLID(15020);
  auto k = [&](const char* s) { return key_of(es, s, true, 20); };
  // ch sorts after every other c-word and before d, and ll after l and before m, whatever the
  // case.
  EXPECT_LT(k("czar"), k("chico"));
  EXPECT_LT(k("chico"), k("dado"));
  EXPECT_LT(k("cuzco"), k("chico"));
  EXPECT_LT(k("luz"), k("llama"));
  EXPECT_LT(k("llama"), k("mama"));
  EXPECT_LT(k("CZAR"), k("Chico"));
  // One primary weight for the pair.
  std::string ch = key_of(es, "ch", false, 20);
  EXPECT_EQ(ch, std::string("\x63"));
  // Only one byte before m: an l there is mapped alone even though an l follows it.
  std::string all = key_of(es, "all", true, 4);  // half = 2: a, l (not ll)
  ASSERT_EQ(all.size(), 4u);
  // With keylen 4 only 2 source bytes feed the primaries: a gives 0x60 and the lone l gives 0x6D;
  // the second l lies outside that half.
  EXPECT_EQ(static_cast<uint8_t>(all[0]), 0x60);
  EXPECT_EQ(static_cast<uint8_t>(all[1]), 0x6D);
  // Through the collation's General rows: accents order after the plain letter, case is folded.
  const Collation* g = GetCollationByCOLID(2020);
  // Copies only the n bytes the key writer reports from a 16-byte zero-filled buffer.
  auto kg = [&](const String& s) {
    std::string key(16, '\0');
    size_t n = g->create_char_key(s, true, key.data(), 16);
    return key.substr(0, n);
  };
  EXPECT_EQ(kg(in("ABC", cp1252())), kg(in("abc", cp1252())));
  EXPECT_LT(kg(in("abc", cp1252())), kg(in("ábc", cp1252())));
  EXPECT_LT(kg(in("ábc", cp1252())), kg(in("àbc", cp1252())));
  EXPECT_LT(kg(in("àbz", cp1252())), kg(in("acb", cp1252())));  // primary first
  // Æ yields the same first two primary bytes as A followed by E.
  EXPECT_EQ(kg(in("Æsir", cp1252())).substr(0, 2), kg(in("AEsir", cp1252())).substr(0, 2));
}

TEST(Collation, MappedKeysAreFixedLengthAndPadded) {
  const Collation* g = GetCollationByCOLID(2020);
  size_t n1, n2, n3;
  // A mapped key is primary weights followed by secondary weights, zero-filled to keylen when pad
  // is set.
  std::string a = key_of(g, "abc", true, 10, &n1);
  std::string b = key_of(g, "abc   ", true, 10, &n2);
  EXPECT_EQ(n1, 10u);
  EXPECT_EQ(a, b);  // trailing blanks dropped
  // a (kind 1) has a secondary weight, b and c (kind 0) none: primaries 60 61 62, secondary 00, pad 00.
  EXPECT_EQ(a, std::string("\x60\x61\x62\x00\x00\x00\x00\x00\x00\x00", 10));
  // Without pad, a source shorter than half the key gives only its primaries: 3 bytes for "abc".
  std::string p = key_of(g, "abc", false, 10, &n3);
  EXPECT_EQ(n3, 3u);  // only primary weights
  EXPECT_EQ(p, std::string("\x60\x61\x62"));
  // A source of at least half the key: the secondary part follows even without pad.
  std::string full = key_of(g, "abcde", false, 10, &n3);
  EXPECT_EQ(n3, 10u);
  // A long source: half the key from its first bytes, the secondaries cut to the key length.
  std::string lng = key_of(g, "aaaaaaaaaaaaaaaaaaaaaaaa", false, 8, &n3);
  EXPECT_EQ(n3, 8u);
  EXPECT_EQ(lng, std::string("\x60\x60\x60\x60\x00\x00\x00\x00", 8));
  // Empty.
  EXPECT_EQ(key_of(g, "", true, 4), std::string(4, '\0'));
  EXPECT_EQ(key_of(g, "   ", false, 4, &n3), "");
  EXPECT_EQ(n3, 0u);
}

TEST(Collation, MappedKeysFromOtherCharsets) {
  const Collation* g = GetCollationByCOLID(2020);
  char k1[12], k2[12];
  // The source is converted to the collation's code page before weights are applied, so UTF-8 and
  // cp1252 "Müller" give the same 12-byte key.
  String u8 = in("Müller", Charset::utf8);
  String w = in("Müller", cp1252());
  ASSERT_EQ(g->create_char_key(u8, true, k1, 12), 12u);
  ASSERT_EQ(g->create_char_key(w, true, k2, 12), 12u);
  EXPECT_EQ(std::memcmp(k1, k2, 12), 0);
  // The flagged instance of the charset is the same encoding: no conversion needed.
  String flagged(w.read(), w.size(), get_charset_by_codepage(1252, true));
  ASSERT_EQ(g->create_char_key(flagged, true, k1, 12), 12u);
  EXPECT_EQ(std::memcmp(k1, k2, 12), 0);
  // A character the code page lacks.
  EXPECT_THROW(g->create_char_key(in("Ωmega", Charset::utf8), true, k1, 12), collation_not_impl);
  // Binary text: its bytes as they are.
  String raw = bin("M\xFCller");
  ASSERT_EQ(g->create_char_key(raw, true, k1, 12), 12u);
  EXPECT_EQ(std::memcmp(k1, k2, 12), 0);
  // More than 256 bytes after conversion: the key is built from the first 256.
  std::string big(400, 'x');
  char kb[600], kc[600];
  String bigu(big.c_str());
  String big16 = in(big.c_str(), Charset::utf16le);
  size_t n = g->create_char_key(big16, true, kb, 600);
  EXPECT_EQ(n, 600u);
  std::string first256(256, 'x');
  g->create_char_key(first256.data(), 256, true, kc, 600);
  EXPECT_EQ(std::memcmp(kb, kc, 600), 0);
}

TEST(Collation, MappedKeyWritesStayInsideTheKey) {
  // A table where every character expands into two characters of kind 5: each source byte yields
  // four primary and four secondary weights, far more than the key holds.
  std::vector<collation_entry_st> t(256);
  for (int b = 0; b < 256; ++b) {
    t[b] = collation_entry_st{};
    t[b].c1 = static_cast<uint8_t>(b);
    // 'X' expands to two 'Y's. 'Y' is kind TWO_TWO, with primaries 0x40 0x41 and secondaries 1 2,
    // as is every other byte.
    if (b == 'X') {
      t[b].kind = COLL_EXPAND;
      t[b].w1 = 'Y';
      t[b].w2 = 'Y';
    } else {
      t[b].kind = COLL_TWO_TWO;
      t[b].w1 = 0x40;
      t[b].w2 = 0x41;
      t[b].s1 = 1;
      t[b].s2 = 2;
    }
  }
  Mapped_Collation m(&collation_table[4], cp1252(), t.data(), t.size());
  // The lengths include 1, odd sizes and one beyond a 256-byte limit. Sixteen 0x5A guard bytes
  // after each key must stay unchanged, both for a padded 400-byte source and for an unpadded
  // 1-byte source.
  for (size_t keylen : {1u, 2u, 3u, 7u, 8u, 33u, 300u}) {
    std::vector<char> buf(keylen + 16, '\x5A');
    std::string src(400, 'X');
    size_t n = m.create_char_key(src.data(), src.size(), true, buf.data(), keylen);
    EXPECT_EQ(n, keylen);
    for (size_t i = keylen; i < buf.size(); ++i) ASSERT_EQ(buf[i], '\x5A') << keylen;
    n = m.create_char_key(src.data(), 1, false, buf.data(), keylen);
    EXPECT_LE(n, keylen);
    for (size_t i = keylen; i < buf.size(); ++i) ASSERT_EQ(buf[i], '\x5A') << keylen;
  }
  // Kinds 3, 4 and 5 emit their weights in order.
  t['a'].kind = COLL_TWO_PRI;
  t['a'].w1 = 0x50;
  t['a'].w2 = 0x51;
  t['b'].kind = COLL_TWO_PRI_SEC;
  t['b'].w1 = 0x52;
  t['b'].w2 = 0x53;
  t['b'].s1 = 9;
  Mapped_Collation m2(&collation_table[4], cp1252(), t.data(), t.size());
  char key[12];
  ASSERT_EQ(m2.create_char_key("abc", 3, true, key, 12), 12u);
  // The primaries fill the first half: 50 51 from a, 52 53 from b and 40 41 from c. Then come the
  // secondaries: 09 from b, 01 02 from c, and zero padding.
  EXPECT_EQ(std::string(key, 12), std::string("\x50\x51\x52\x53\x40\x41\x09\x01\x02\x00\x00\x00", 12));
}

TEST(Collation, MappedTableInvariants) {
  std::vector<collation_entry_st> t(256);
  for (int b = 0; b < 256; ++b) {
    t[b] = collation_entry_st{};
    t[b].c1 = static_cast<uint8_t>(b);
    t[b].w1 = 0x20;
  }
  // The constructor rejects a table with fewer than 256 rows (0 and 255 both fail). A table where
  // row 7 repeats c1 = 6 is also rejected.
  EXPECT_THROW(Mapped_Collation(&collation_table[4], cp1252(), t.data(), 0), assert_failed_exception);
  EXPECT_THROW(Mapped_Collation(&collation_table[4], cp1252(), t.data(), 255), assert_failed_exception);
  auto dup = t;
  dup[7].c1 = 6;
  EXPECT_THROW(Mapped_Collation(&collation_table[4], cp1252(), dup.data(), dup.size()), assert_failed_exception);
  // A later multi-character entry with the same key replaces the earlier one.
  auto more = t;
  collation_entry_st d1{}, d2{};
  d1.kind = COLL_DIGRAPH;
  d1.c1 = 'q';
  d1.c2 = 'u';
  d1.w1 = 0x30;
  d2 = d1;
  d2.w1 = 0x31;
  more.push_back(d1);
  more.push_back(d2);
  Mapped_Collation m(&collation_table[4], cp1252(), more.data(), more.size());
  char key[4];
  // "qu" fills all 4 bytes without pad because 2 source bytes reach half of 4, so secondaries
  // follow. The first byte is 0x31, from the later digraph.
  ASSERT_EQ(m.create_char_key("qu", 2, false, key, 4), 4u);
  EXPECT_EQ(static_cast<uint8_t>(key[0]), 0x31);
}
