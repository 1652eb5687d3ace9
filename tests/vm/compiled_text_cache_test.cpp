// Tests of the per-runtime cache of programs compiled from run-time texts: what tells two keys
// apart, the bound and its order of dropping, programs that outlive their entry, and threads.
#include <gtest/gtest.h>
#include <qzbase.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "assembler.h"
#include "vm/compiled_text_cache.h"

using namespace qzbase;
using qzbase::testing_vm::Assembler;

namespace {

std::shared_ptr<const Program> program(const char* name) {
  Assembler a;
  a.op<VmOpReturn>();
  return std::shared_ptr<const Program>(a.build(String(name)));
}

compiled_text_key_st key_of(const String& text, std::string_view layout = {}) {
  compiled_text_key_st key;
  key.text = &text;
  key.kind = CompiledTextKind::macro_line;
  key.module_serial = 7;
  key.located = true;
  key.location = document_location_st{10, 10, 3, 5, 20, 20, 3, 15};
  key.table_layout = layout;
  key.table_layout_hash = std::hash<std::string_view>()(layout);
  return key;
}

// Each part of the key, changed alone, names another program: the text's bytes, its charset, the
// kind of build, the module, the location and the layout of the bound table; the same key from
// another copy of the text and the layout finds the program.
TEST(CompiledTextCache, EveryPartOfTheKeyCounts) {
  CompiledTextCache cache;
  const String text("t = t + amount", 14, Charset::utf8);
  std::string layout("name C 6|cf C 5");
  auto stored = program("P");
  cache.insert(key_of(text, layout), stored);
  // The entry keeps copies: the caller's buffers may change or go.
  layout.assign("xxxx");
  EXPECT_EQ(cache.find(key_of(String("t = t + amount", 14, Charset::utf8), "name C 6|cf C 5")), stored);

  const String other_text("t = t + amounT", 14, Charset::utf8);
  const String other_charset("t = t + amount", 14, Charset::ascii);
  EXPECT_EQ(cache.find(key_of(other_text)), nullptr);
  EXPECT_EQ(cache.find(key_of(other_charset)), nullptr);
  struct Variation {
    const char* what;
    void (*change)(compiled_text_key_st*);
  };
  const Variation variations[] = {
      {"kind", [](compiled_text_key_st* k) { k->kind = CompiledTextKind::expression; }},
      {"module", [](compiled_text_key_st* k) { k->module_serial = 8; }},
      {"no module", [](compiled_text_key_st* k) { k->module_serial = 0; }},
      {"unlocated", [](compiled_text_key_st* k) { k->located = false; }},
      {"line", [](compiled_text_key_st* k) { k->location.begin_line = 4; }},
      {"column", [](compiled_text_key_st* k) { k->location.begin_column = 6; }},
      {"end", [](compiled_text_key_st* k) { k->location.end_char = 21; }},
      // The hash stays that of the first layout: the bytes decide.
      {"another table layout", [](compiled_text_key_st* k) { k->table_layout = "cf C 5|name C 6"; }},
      {"another width", [](compiled_text_key_st* k) { k->table_layout = "name C 6|cf C 4"; }},
      {"no table bound", [](compiled_text_key_st* k) { k->table_layout = {}; }},
  };
  for (const Variation& v : variations) {
    compiled_text_key_st key = key_of(text, "name C 6|cf C 5");
    v.change(&key);
    EXPECT_EQ(cache.find(key), nullptr) << v.what;
  }
  // A second insert under a key already there keeps the first program; the same text compiled
  // with no table bound is an entry of its own.
  cache.insert(key_of(text, "name C 6|cf C 5"), program("Q"));
  EXPECT_EQ(cache.find(key_of(text, "name C 6|cf C 5")), stored);
  auto unbound = program("U");
  cache.insert(key_of(text), unbound);
  EXPECT_EQ(cache.find(key_of(text)), unbound);
  EXPECT_EQ(cache.find(key_of(text, "name C 6|cf C 5")), stored);
  EXPECT_EQ(cache.size(), 2u);
}

// Past the bound the least recently used entry goes; a find counts as a use. A text longer than
// the cache keeps is never stored. A program handed out stays alive when its entry goes.
TEST(CompiledTextCache, DropsTheLeastRecentlyUsedBeyondItsBound) {
  CompiledTextCache cache;
  std::vector<String> texts;
  for (size_t i = 0; i <= CompiledTextCache::kMaxEntries; ++i) texts.emplace_back(("x = " + std::to_string(i)).c_str());
  std::vector<std::weak_ptr<const Program>> made;
  std::shared_ptr<const Program> first_held;
  for (size_t i = 0; i < CompiledTextCache::kMaxEntries; ++i) {
    auto p = program("P");
    made.push_back(p);
    if (i == 1) first_held = p;
    cache.insert(key_of(texts[i]), p);
  }
  EXPECT_EQ(cache.size(), CompiledTextCache::kMaxEntries);
  ASSERT_NE(cache.find(key_of(texts[0])), nullptr);  // 0 used again: 1 is now the oldest
  cache.insert(key_of(texts.back()), program("LAST"));
  EXPECT_EQ(cache.size(), CompiledTextCache::kMaxEntries);
  EXPECT_NE(cache.find(key_of(texts[0])), nullptr);
  EXPECT_EQ(cache.find(key_of(texts[1])), nullptr);
  EXPECT_NE(cache.find(key_of(texts[2])), nullptr);
  EXPECT_NE(cache.find(key_of(texts.back())), nullptr);
  EXPECT_FALSE(made[1].expired());  // still held here
  first_held.reset();
  EXPECT_TRUE(made[1].expired());

  const std::string long_text(CompiledTextCache::kMaxTextBytes + 1, 'x');
  const String too_long(long_text.data(), long_text.size(), Charset::utf8);
  cache.insert(key_of(too_long), program("LONG"));
  EXPECT_EQ(cache.find(key_of(too_long)), nullptr);

  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.find(key_of(texts[0])), nullptr);
}

// Threads of one runtime look up, insert and drop at once: each finds only its own programs.
TEST(CompiledTextCache, ThreadsShareIt) {
  CompiledTextCache cache;
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, &wrong, t] {
      for (int i = 0; i < 2000; ++i) {
        const String text(("t" + std::to_string(t) + " = " + std::to_string(i % 300)).c_str());
        compiled_text_key_st key = key_of(text);
        std::shared_ptr<const Program> found = cache.find(key);
        const std::string name = "T" + std::to_string(t);
        if (found == nullptr) {
          cache.insert(key, program(name.c_str()));
        } else if (found->name().u8str() != name) {
          ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << t;
  EXPECT_LE(cache.size(), CompiledTextCache::kMaxEntries);
}

}  // namespace
