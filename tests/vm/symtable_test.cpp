// Symbol table: fixed ids, case-insensitive names, resolve, Symbol, concurrent symbolize.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "values/charset_registry.h"
#include "vm/symtable.h"

namespace qzbase {
namespace {

// UTF-8 bytes of a String, so resolved names compare with plain literals.
std::string u8(const String& s) { return s.u8str(); }

// Predefined names get their fixed ids in any case spelling, and looking them up leaves the table
// at its predefined size.
TEST(Symtable, PredefinedIds) {
  Symtable t;
  EXPECT_EQ(t.symbolize("this"), 1u);
  EXPECT_EQ(t.symbolize("[]"), 6u);
  EXPECT_EQ(t.symbolize("destroy"), 4u);
  EXPECT_EQ(t.symbolize("Currency"), 100u);
  EXPECT_EQ(t.size(), predefined_symbol_count);
  // The constants the VM and the compiler use name the rows they stand for.
  const std::pair<symbol_id_type, const char*> constants[] = {{symbol_THIS, "THIS"},
                                                              {symbol_INIT, "INIT"},
                                                              {symbol_INDEXER, "[]"},
                                                              {symbol_KEY, "KEY"},
                                                              {symbol_VALUE, "VALUE"}};
  for (const auto& [id, name] : constants) EXPECT_EQ(t.symbolize(name), id) << name;
}

TEST(Symtable, AllPredefinedRowsAreThere) {
  Symtable t;
  size_t rows = 0;
  std::set<symbol_id_type> ids;
  // Walks the predefined table to its null-named end; each row must symbolize to its own id and
  // resolve back to exactly its spelling.
  for (const predefined_symbol_st* row = predefined_symbols; row->name != nullptr; ++row) {
    ++rows;
    ids.insert(row->id);
    EXPECT_EQ(t.symbolize(row->name), row->id) << row->name;
    EXPECT_EQ(u8(t.resolve(row->id)), row->name);
    EXPECT_GE(row->id, 1u);
    EXPECT_LE(row->id, 100u);
  }
  // 97 rows with 97 distinct ids in 1..100 leave three ids unused, and the next line checks that
  // they are 9, 10 and 65.
  EXPECT_EQ(rows, 97u);
  EXPECT_EQ(ids.size(), 97u);
  for (symbol_id_type unassigned : {9u, 10u, 65u}) EXPECT_EQ(ids.count(unassigned), 0u) << unassigned;
  EXPECT_EQ(t.size(), 97u);  // looking them up added nothing
}

// Names outside the predefined table are numbered from 1024 in order of first symbolize. A case
// variant returns the existing id, so size is 97 + 2 = 99.
TEST(Symtable, NewNamesFrom1024) {
  Symtable t;
  EXPECT_EQ(t.symbolize("first"), 1024u);
  EXPECT_EQ(t.symbolize("second"), 1025u);
  EXPECT_EQ(t.symbolize("FIRST"), 1024u);
  EXPECT_EQ(t.size(), 99u);
}

// Resolve gives the upper-cased name whatever spelling came first: Foo resolves as FOO.
TEST(Symtable, CaseInsensitiveAndResolveUpper) {
  Symtable t;
  symbol_id_type foo = t.symbolize("Foo");
  EXPECT_EQ(t.symbolize("FOO"), foo);
  EXPECT_EQ(t.symbolize("foo"), foo);
  EXPECT_EQ(t.symbolize(String("fOo")), foo);
  EXPECT_EQ(u8(t.resolve(foo)), "FOO");
}

TEST(Symtable, StringAndCharFormsAgree) {
  Symtable t;
  symbol_id_type a = t.symbolize(String("myVar"));
  EXPECT_EQ(t.symbolize("MYVAR"), a);
  // The pointer-and-length form, here given the full length 5, must give the same id as the String
  // and C-string forms.
  EXPECT_EQ(t.symbolize("myvar", 5), a);
}

// Folding per character keeps ß as ß, so the name resolves as GRÖßE. The second half checks that
// symbolize agrees with the case-insensitive collation on a pair that collation calls equal.
TEST(Symtable, NamesTheCaseInsensitiveCollationCallsEqual) {
  Symtable t;
  // Non-ASCII letters fold with u_toupper: ä/Ä, and the dotless i upper-cases to I.
  symbol_id_type a = t.symbolize("größe");
  EXPECT_EQ(t.symbolize("GRÖßE"), a);
  EXPECT_EQ(u8(t.resolve(a)), "GRÖßE");
  String x("x\xC4\xB1");  // "xı"
  String y("XI");
  ASSERT_EQ(
      Collation::unicode_machine_ci->compare(x.read(), x.end(), x.get_charset(), y.read(), y.end(), y.get_charset()),
      0);
  EXPECT_EQ(t.symbolize(x), t.symbolize(y));
}

// A UTF-16LE name matches the name stored from UTF-8. find reports the existing id, and it returns
// false for a name never added.
TEST(Symtable, NamesInOtherCharsets) {
  Symtable t;
  symbol_id_type a = t.symbolize("café");
  String utf16 = String("CAFÉ");
  utf16.convert(Charset::utf16le, CON_NONE, 0);
  EXPECT_EQ(t.symbolize(utf16), a);
  symbol_id_type found = 0;
  EXPECT_TRUE(t.find(utf16, &found));
  EXPECT_EQ(found, a);
  EXPECT_FALSE(t.find(String("nothing here"), &found));
}

// ASCII bytes are their own UTF-8 only in charsets that store ASCII so: a UTF-16 name is all
// bytes below 128 too. Alternating charsets keeps the per-thread answer honest.
TEST(Symtable, AsciiNamesMeetTheirUtf8IdsInEveryCharset) {
  Symtable t;
  const Charset* cp1252 = get_charset_by_codepage(1252, false);
  ASSERT_NE(cp1252, nullptr);
  symbol_id_type amount = t.symbolize("amount");
  String wide("AMOUNT");
  wide.convert(Charset::utf16le, CON_NONE, 0);
  String latin("Amount");
  latin.convert(cp1252, CON_NONE, 0);
  // Three rounds alternating UTF-16 and code page 1252 strings, so an answer left over from the
  // previous charset would show up as a wrong id.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(t.symbolize(wide), amount);
    EXPECT_EQ(t.symbolize(latin), amount);
  }
  String accented("étage");
  accented.convert(cp1252, CON_NONE, 0);
  // A non-ASCII letter in code page 1252 is converted before folding, so étage meets the UTF-8
  // ÉTAGE.
  EXPECT_EQ(t.symbolize(accented), t.symbolize("ÉTAGE"));
}

// Ids never handed out fail an assertion: zero, the gaps 9, 10 and 65, the range 101 to 1023, and
// 1024 while no name has taken it; 100 still resolves.
TEST(Symtable, ResolveOfUnknownIdIsBroken) {
  Symtable t;
  for (symbol_id_type id : {0u, 9u, 10u, 65u, 101u, 1023u, 1024u}) {
    EXPECT_THROW(t.resolve(id), assert_failed_exception) << id;
  }
  EXPECT_EQ(u8(t.resolve(100)), "CURRENCY");
}

// The predefined names stand in a table of their own, searched before the others: each is found in
// every spelling another name would be (letters outside ASCII that upper-case to its letters, other
// charsets, find), and a name that merely begins or extends one is a name of its own.
TEST(Symtable, PredefinedNamesInEverySpelling) {
  Symtable t;
  String wide("Session");
  wide.convert(Charset::utf16le, CON_NONE, 0);
  const struct {
    String name;
    symbol_id_type id;  // 0: a new name
  } cases[] = {
      {String("\xC4\xB1n\xC4\xB1t"), symbol_INIT},  // "ınıt": the dotless i upper-cases to I
      {String("th\xC4\xB1s"), symbol_THIS},
      {String("\xC5\xBF"
              "ession"),
       37},  // the long s upper-cases to S
      {wide, 37},
      {String("Key"), symbol_KEY},
      {String("INIT "), 0},
      {String("INI"), 0},
      {String("INITS"), 0},
      {String("[ ]"), 0},
  };
  // A case with id 0 must get a fresh id at or above first_free_symbol_id. Every other case must
  // match its id through both symbolize and find.
  for (const auto& c : cases) {
    const symbol_id_type id = t.symbolize(c.name);
    if (c.id == 0) {
      EXPECT_GE(id, first_free_symbol_id) << c.name.u8str();
      continue;
    }
    EXPECT_EQ(id, c.id) << c.name.u8str();
    symbol_id_type found = 0;
    EXPECT_TRUE(t.find(c.name, &found)) << c.name.u8str();
    EXPECT_EQ(found, c.id) << c.name.u8str();
  }
  EXPECT_EQ(t.size(), predefined_symbol_count + 4);  // the four names of their own
  symbol_id_type found = 0;
  // A name that only begins with a predefined one is not found.
  EXPECT_FALSE(t.find(String("INITIALLY"), &found));
}

// A failed find allocates nothing: the first symbolize afterwards still gets 1024, and find then
// answers for any case.
TEST(Symtable, FindDoesNotAdd) {
  Symtable t;
  symbol_id_type id = 0;
  EXPECT_FALSE(t.find(String("later"), &id));
  EXPECT_EQ(t.symbolize("later"), 1024u);
  EXPECT_TRUE(t.find(String("LATER"), &id));
  EXPECT_EQ(id, 1024u);
}

// Eight threads symbolize the same 2000 names in shuffled orders, odd threads in upper case.
// Threads with k % 3 != 0 use the C-string form and the rest use String, and each thread resolves
// every id at once while the others insert.
TEST(Symtable, EightThreadsGetOneIdPerName) {
  Symtable t;
  constexpr int kThreads = 8;
  constexpr int kNames = 2000;
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back("name_" + std::to_string(i));
  std::vector<std::vector<symbol_id_type>> seen(kThreads, std::vector<symbol_id_type>(kNames));
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      std::vector<int> order(kNames);
      for (int i = 0; i < kNames; ++i) order[i] = i;
      // Seeding with k gives each thread its own repeatable order.
      std::mt19937 rng(k);
      std::shuffle(order.begin(), order.end(), rng);
      for (int i : order) {
        std::string name = names[i];
        if (k % 2) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        seen[k][i] = k % 3 ? t.symbolize(name.c_str()) : t.symbolize(String(name.c_str()));
        String back = t.resolve(seen[k][i]);  // resolve under concurrent inserts
        (void)back;
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<symbol_id_type> distinct;
  for (int i = 0; i < kNames; ++i) {
    // For each name, every thread must have got the same id as thread 0.
    for (int k = 1; k < kThreads; ++k) ASSERT_EQ(seen[k][i], seen[0][i]) << names[i];
    distinct.insert(seen[0][i]);
    std::string upper = names[i];
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(u8(t.resolve(seen[0][i])), upper);
  }
  // 2000 distinct ids whose least is 1024 and greatest 3023 must be exactly 1024..3023, with no id
  // lost to a race.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kNames));
  EXPECT_EQ(*distinct.begin(), 1024u);
  EXPECT_EQ(*distinct.rbegin(), 1024u + kNames - 1);
  EXPECT_EQ(t.size(), 97u + kNames);
}

// A default Symbol has id 0, no table and an empty name.
TEST(Symbol, CarriesNameIdAndTable) {
  Symtable t;
  Symbol none;
  EXPECT_EQ(none.id, 0u);
  EXPECT_EQ(none.table, nullptr);
  EXPECT_EQ(none.name.size(), 0u);

  String latin("Kunde");
  latin.convert(Charset::utf16le, CON_NONE, 0);
  // Building from a String stores the name converted to UTF-8 with its case kept, and takes its id
  // from the table: here the first free id, 1024.
  Symbol s(latin, &t);
  EXPECT_EQ(s.id, 1024u);
  EXPECT_EQ(s.table, &t);
  EXPECT_EQ(s.name.get_charset(), Charset::utf8);
  EXPECT_EQ(u8(s.name), "Kunde");

  std::unique_ptr<Symbol> copy(s.clone());
  EXPECT_EQ(copy->id, s.id);
  EXPECT_EQ(copy->table, &t);
  EXPECT_EQ(u8(copy->name), "Kunde");

  // A heap String spelled in another case gives the same id.
  Symbol owned(new String("KUNDE"), &t);
  EXPECT_EQ(owned.id, s.id);

  const char32_t chars[] = {U'o', U'r', U'd', U'e', U'r', U's'};
  // From six UTF-32 code points the name is stored in UTF-8 as written, and its id is the one
  // symbolize gives for ORDERS.
  std::unique_ptr<Symbol> wide(Symbol::from_utf32(chars, 6, Charset::utf16le, &t));
  EXPECT_EQ(wide->id, t.symbolize("ORDERS"));
  EXPECT_EQ(u8(wide->name), "orders");
  EXPECT_EQ(wide->name.get_charset(), Charset::utf8);
}

}  // namespace
}  // namespace qzbase
