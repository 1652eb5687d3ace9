// The key index of "Collection": entries whose hashes share a home slot, and tags, are told apart
// by their hash and order bytes wherever they sit in the run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "objects/collection.h"

namespace qzbase {
namespace {

class KeyIndex {
 public:
  // Appends an entry of those order bytes and hash and enters it; on false (a duplicate) the entry
  // leaves the vector again, as Collection's Add does.
  bool add(const char* order, uint64_t hash) {
    auto e = std::make_unique<collection_entry_st>();
    e->order = order;
    e->hash = hash;
    e->keyed = true;
    e->position = entries.size();
    entries.push_back(e.get());
    if (!index.insert(entries, entries.size() - 1)) {
      entries.pop_back();
      return false;
    }
    owned.push_back(std::move(e));
    return true;
  }
  // The position of the entry found for those bytes, -1 for none.
  long find(const char* order, uint64_t hash) const {
    const collection_entry_st* e = index.find(entries, order, hash);
    return e == nullptr ? -1 : static_cast<long>(e->position);
  }
  void remove(size_t position) {
    index.erase(entries, position);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
    for (size_t i = position; i < entries.size(); ++i) entries[i]->position = i;
  }

  collection_key_index index;
  collection_key_index::entry_vector entries;
  std::vector<std::unique_ptr<collection_entry_st>> owned;
};

TEST(CollectionKeyIndex, DuplicatesAreFoundAnywhereAlongARun) {
  // One tag (the hash's top half), so one home slot: every entry lands in one run.
  const uint64_t h = 0x00000007'00000001ULL;
  KeyIndex k;
  struct {
    const char* order;
    uint64_t hash;
    bool added;
  } steps[] = {
      {"a", h, true},      {"b", h, true},  // same hash, other bytes
      {"c", h + 1, true},                   // same tag, other hash
      {"b", h, false},                      // the second of the run
      {"c", h + 1, false},                  // the last of the run
      {"c", h, true},                       // same bytes, other hash: another key
      {"a", h, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.order);
    EXPECT_EQ(k.add(s.order, s.hash), s.added);
  }
  EXPECT_EQ(k.index.size(), 4u);
  EXPECT_EQ(k.find("b", h), 1);
  EXPECT_EQ(k.find("c", h + 1), 2);
  EXPECT_EQ(k.find("c", h), 3);
  EXPECT_EQ(k.find("d", h), -1);

  // Erasing the head of the run shifts the rest back: the others are still found and still
  // refused again, and the erased key may come back.
  k.remove(0);
  EXPECT_EQ(k.find("a", h), -1);
  EXPECT_EQ(k.find("b", h), 0);
  EXPECT_EQ(k.find("c", h), 2);
  EXPECT_FALSE(k.add("c", h + 1));
  EXPECT_FALSE(k.add("b", h));
  EXPECT_TRUE(k.add("a", h));
  EXPECT_EQ(k.find("a", h), 3);
  EXPECT_EQ(k.index.size(), 4u);
}

TEST(CollectionKeyIndex, DuplicatesAreFoundAcrossGrowth) {
  // Enough keys on a few homes to grow the table several times; every one is refused again.
  KeyIndex k;
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) keys.push_back("k" + std::to_string(i));
  auto hash = [](int i) { return static_cast<uint64_t>(i % 5) << 32 | static_cast<uint64_t>(i); };
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(k.add(keys[i].c_str(), hash(i)));
  for (int i = 0; i < 200; ++i) {
    EXPECT_FALSE(k.add(keys[i].c_str(), hash(i))) << i;
    EXPECT_EQ(k.find(keys[i].c_str(), hash(i)), i);
  }
  EXPECT_EQ(k.index.size(), 200u);
}

}  // namespace
}  // namespace qzbase
