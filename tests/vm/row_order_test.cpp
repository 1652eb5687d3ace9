// The order of a library table's rows by name: names compare with ASCII case folded, byte by byte,
// a name before the longer names it begins; rows of one name keep their table order. The built-in
// tables take this order at compile time, and a library looks rows up by binary search over it.
#include <gtest/gtest.h>

#include <qzbase.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "vm/library.h"

namespace qzbase {
namespace {

struct named_st {
  const char* name;
};

// Names where folding, '_' (between 'Z' and 'a' unfolded), '.', prefixes and bytes above ASCII
// decide the order; "At" and "AT" share a name with "at" and stay in table order.
constexpr named_st kRows[] = {
    {"substr"}, {"Json.Encode"},       {"at_c"}, {"AT"}, {"ataginfo"}, {"json.decode"}, {"at"}, {"SUBS"},  {"_unix"},
    {"Z"},      {"\xC3\xA9t\xC3\xA9"}, {"a"},    {"At"}, {"subst"},    {"__init"},      {"b"},  {nullptr},
};

constexpr auto kOrder = row_order(kRows);
static_assert(!row_names_distinct(kRows, kOrder), "at, AT and At share a name");

TEST(RowOrder, SortsByFoldedBytesAndKeepsTableOrderWithinAName) {
  std::vector<std::string> sorted;
  for (uint32_t row : kOrder) sorted.emplace_back(kRows[row].name);
  const std::vector<std::string> expected = {
      "__init", "_unix",       "a",           "AT",   "at",    "At",     "at_c", "ataginfo",
      "b",      "json.decode", "Json.Encode", "SUBS", "subst", "substr", "Z",    "\xC3\xA9t\xC3\xA9",
  };
  EXPECT_EQ(sorted, expected);
}

TEST(RowOrder, CompilesToWhatAStableSortGives) {
  // Every rotation of a table, so the merge passes meet runs of every length and offset.
  std::vector<const char*> names;
  for (const named_st& row : kRows) {
    if (row.name != nullptr) names.push_back(row.name);
  }
  for (size_t shift = 0; shift < names.size(); ++shift) {
    std::vector<named_st> rows;
    for (size_t i = 0; i < names.size(); ++i) rows.push_back({names[(i + shift) % names.size()]});
    std::vector<uint32_t> expected(rows.size());
    std::iota(expected.begin(), expected.end(), 0u);
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
      std::string x(rows[a].name), y(rows[b].name);
      for (std::string* s : {&x, &y}) {
        for (char& c : *s) c = static_cast<char>(fold_name_byte(c));
      }
      return x < y;  // std::string compares bytes unsigned
    });
    named_st table[17] = {};
    ASSERT_EQ(rows.size() + 1, std::size(table));
    std::copy(rows.begin(), rows.end(), table);
    const auto order = row_order(table);
    EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.end()), expected) << shift;
  }
}

TEST(RowOrder, CompareRowNames) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0}, {"ab", "abc", -1}, {"abd", "ABC", 1},  {"_", "a", -1},       {"Z", "_", 1},
      {"", "", 0},       {"", "a", -1},     {"a.b", "a_b", -1}, {"\xC3\xA9", "z", 1},
  };
  for (const Case& c : cases) {
    const int r = compare_row_names(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    const int back = compare_row_names(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace qzbase
