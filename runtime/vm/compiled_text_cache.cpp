// compiled_text_cache.cpp - the per-runtime cache of programs compiled from run-time texts.
#include "vm/compiled_text_cache.h"

#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "vm/program.h"

namespace qzbase {

// Two keys match only when every field the compiled code depends on matches. Sizes are compared
// before the text bytes, so memcmp never reads past the shorter text. The layout hash and bytes
// are compared only when a table was bound, so two keys without a table match on their empty
// layouts alone.
bool compiled_text_key_st::operator==(const compiled_text_key_st& other) const {
  QZ_TRACE;
  return kind == other.kind && located == other.located && module_serial == other.module_serial &&
         text->get_charset() == other.text->get_charset() && text->size() == other.text->size() &&
         std::memcmp(&location, &other.location, sizeof location) == 0 &&
         std::memcmp(text->read(), other.text->read(), text->size()) == 0 &&
         table_layout.size() == other.table_layout.size() &&
         (table_layout.empty() ||
          (table_layout_hash == other.table_layout_hash &&
           std::memcmp(table_layout.data(), other.table_layout.data(), table_layout.size()) == 0));
}

size_t compiled_text_key_st::hash() const noexcept {
  QZ_TRACE;
  size_t h = std::hash<std::string_view>()(std::string_view(text->read(), text->size()));
  auto mix = [&h](uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  mix(module_serial);
  // Kind and the located flag share one mixed value: expression (1) with located true gives 1<<1|1
  // = 3, and macro_line (0) without it gives 0.
  mix(static_cast<uint64_t>(kind) << 1 | (located ? 1 : 0));
  mix(location.begin_char);
  mix(location.begin_line);
  if (!table_layout.empty()) mix(table_layout_hash);
  return h;
}

CompiledTextCache::~CompiledTextCache() = default;

// Several entries can share a hash, so each candidate in the hash's range is compared with
// operator== and the first equal one is returned.
CompiledTextCache::lru_list::iterator CompiledTextCache::locate(const compiled_text_key_st& key, size_t hash) {
  auto [first, last] = index_.equal_range(hash);
  for (; first != last; ++first) {
    if (first->second->key == key) return first->second;
  }
  return order_.end();
}

std::shared_ptr<const Program> CompiledTextCache::find(const compiled_text_key_st& key) {
  QZ_TRACE;
  const size_t hash = key.hash();
  std::lock_guard<std::mutex> guard(lock_);
  auto it = locate(key, hash);
  if (it == order_.end()) return nullptr;
  // Moving the hit to the front marks it most recently used; splice keeps the iterator valid, so
  // the program is still read through it.
  if (it != order_.begin()) order_.splice(order_.begin(), order_, it);
  return it->program;
}

void CompiledTextCache::insert(const compiled_text_key_st& key, std::shared_ptr<const Program> program) {
  QZ_TRACE;
  if (!keeps(*key.text) || program == nullptr) return;
  const size_t hash = key.hash();
  // The program dropped here, if any, is released outside the lock.
  std::shared_ptr<const Program> dropped;
  std::lock_guard<std::mutex> guard(lock_);
  // An entry already present for the key stays, and the new program is dropped.
  if (locate(key, hash) != order_.end()) return;
  order_.push_front(entry_st{*key.text, std::string(key.table_layout), key, hash, std::move(program)});
  entry_st& entry = order_.front();
  // The copied key still points at the caller's text and layout; it is repointed at the entry's
  // own copies, which stay put because list nodes never move.
  entry.key.text = &entry.text;
  entry.key.table_layout = entry.table_layout;
  try {
    index_.emplace(hash, order_.begin());
  } catch (...) {
    // A node without an index entry could never be found or evicted, so it is taken back before
    // rethrowing.
    order_.pop_front();
    throw;
  }
  // The 513th entry pushes out the back one, the least recently used; its index entry is the one
  // among same-hash entries whose iterator is that node.
  if (order_.size() > kMaxEntries) {
    auto last = std::prev(order_.end());
    auto [first, end] = index_.equal_range(last->hash);
    for (; first != end; ++first) {
      if (first->second == last) {
        index_.erase(first);
        break;
      }
    }
    dropped = std::move(last->program);
    order_.pop_back();
  }
}

void CompiledTextCache::clear() {
  QZ_TRACE;
  lru_list gone;
  {
    std::lock_guard<std::mutex> guard(lock_);
    index_.clear();
    // The entries are swapped out under the lock and destroyed, with their programs, when gone
    // goes out of scope after the lock is released.
    gone.swap(order_);
  }
}

size_t CompiledTextCache::size() {
  QZ_TRACE;
  std::lock_guard<std::mutex> guard(lock_);
  return order_.size();
}

}  // namespace qzbase
