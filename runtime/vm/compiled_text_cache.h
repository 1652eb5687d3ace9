// compiled_text_cache.h - programs compiled from texts met at run time (& macro lines, EVALUATE),
// kept per runtime so that a text that comes round again runs without being compiled again.
//
// A key holds everything the compiled code depends on: the text's bytes and charset, what kind of
// build made it, the module it was compiled and linked against (by serial, never by address), the
// source location its operations carry and the layout of the table bound while it was compiled (a
// name compiled then is that table's field by number, typed as that field). The compilers put in
// only programs whose build read nothing else (no directive, no file, no code run at compile time
// but constant folding, which depends on nothing but the constants). Entries are shared: a program
// taken from the cache stays alive while it runs even if the cache drops it meanwhile. The cache
// holds at most kMaxEntries programs of texts of at most kMaxTextBytes bytes, dropping the least
// recently used; every operation takes the cache's lock, so the language threads of one runtime
// share it safely.
#pragma once

#include <qzbase.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qzbase {

class Program;

enum class CompiledTextKind : uint8_t { macro_line, expression };

// What a program is looked up by; the text is the caller's (the cache keeps a copy of it).
struct compiled_text_key_st {
  const String* text = nullptr;
  CompiledTextKind kind = CompiledTextKind::expression;
  bool located = false;        // location holds the operations' location
  uint64_t module_serial = 0;  // 0: compiled for no module
  document_location_st location{};
  // The fields of the table bound while compiling, as the compiler read them (the caller's bytes,
  // copied by the cache), and the hash of those bytes; empty when no table was bound.
  std::string_view table_layout{};
  size_t table_layout_hash = 0;

  bool operator==(const compiled_text_key_st& other) const;
  size_t hash() const noexcept;
};

class CompiledTextCache {
 public:
  static constexpr size_t kMaxEntries = 512;
  static constexpr size_t kMaxTextBytes = 4096;

  CompiledTextCache() = default;
  ~CompiledTextCache();
  CompiledTextCache(const CompiledTextCache&) = delete;
  CompiledTextCache& operator=(const CompiledTextCache&) = delete;

  // True when a text of this size may be kept.
  static bool keeps(const String& text) { return text.size() <= kMaxTextBytes; }
  // The program compiled for the key; null when there is none.
  std::shared_ptr<const Program> find(const compiled_text_key_st& key);
  // Keeps program for the key (a program already there for it stays), dropping the least recently
  // used entry beyond the bound.
  void insert(const compiled_text_key_st& key, std::shared_ptr<const Program> program);
  // Drops every entry.
  void clear();
  size_t size();

 private:
  struct entry_st {
    String text;
    std::string table_layout;
    compiled_text_key_st key;  // its text and table layout: the entry's own
    size_t hash;
    std::shared_ptr<const Program> program;
  };
  using lru_list = std::list<entry_st>;

  // The entry of the key; order_.end() when there is none.
  lru_list::iterator locate(const compiled_text_key_st& key, size_t hash);

  std::mutex lock_;
  lru_list order_;                                             // most recently used first
  std::unordered_multimap<size_t, lru_list::iterator> index_;  // by the key's hash
};

}  // namespace qzbase
