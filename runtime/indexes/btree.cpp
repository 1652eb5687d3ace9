// btree.cpp - search, navigation and update of one tag's B-tree.
//
// Branch nodes are basic nodes whose entries hold the greatest (key, record) pair of their child
// and the child's offset; pairs are ordered by key bytes, then record number. A descent reads one
// node per level straight from the file's node cache (no copy per level); only the leaf reached
// is copied into the caller's cursor. Updates work on copies of the path (waypoints) and write
// every node they change.
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "indexes/index.h"
#include "indexes/index_file.h"
#include "indexes/index_trace.h"
#include "indexes/key_runs.h"
#include "platform/file.h"
#include "tables/dbf_exceptions.h"

namespace qzbase {

namespace {

[[noreturn]] void corrupted() { throw dbf_index_file_corrupted(); }

constexpr size_t kBasicBody = idx_node_at::body_size;  // 500 bytes of entries
constexpr uint32_t kBitmapEntries = idx_node_at::bitmap_bits;
constexpr int kMaxDepth = 64;  // deeper than any real tree: a cycle in a damaged file

thread_local index_split_trace_fn split_trace = nullptr;
thread_local void* split_trace_context = nullptr;

inline char* basic_entry(index_node_st* node, uint32_t i) {
  return node->raw + idx_node_at::body + static_cast<size_t>(i) * (node->key_length + 8);
}
inline const char* basic_entry(const index_node_st& node, uint32_t i) {
  return node.raw + idx_node_at::body + static_cast<size_t>(i) * (node.key_length + 8);
}

// (a key, a record) against (b key, b record), keys over the length.
inline int compare_pair(const char* a, uint32_t a_record, const char* b, uint32_t b_record, size_t length) {
  const int c = length != 0 ? std::memcmp(a, b, length) : 0;
  if (c != 0) return c;
  return a_record < b_record ? -1 : (a_record > b_record ? 1 : 0);
}

// A compact leaf is scanned key by key, each key keeping `dup` bytes of the one before. While
// `same` is how many leading bytes the key before shares with the sought one, a key keeping more
// than that sorts below the sought key as its predecessor did and needs no compare; otherwise its
// first `dup` bytes are known equal and the compare starts behind them. Returns the sign of the
// key against the sought one over n bytes and leaves `same` at their shared prefix.
static_assert(std::endian::native == std::endian::little, "keys are compared as little-endian words");
inline int compare_from(const char* a, const char* b, uint32_t from, uint32_t n, uint32_t* same) {
  uint32_t p = from;
  for (; p + 8 <= n; p += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + p, 8);
    std::memcpy(&y, b + p, 8);
    if (x != y) {
      p += static_cast<uint32_t>(std::countr_zero(x ^ y)) / 8;  // little-endian: the first byte that differs
      *same = p;
      return static_cast<uint8_t>(a[p]) < static_cast<uint8_t>(b[p]) ? -1 : 1;
    }
  }
  while (p < n && a[p] == b[p]) ++p;
  *same = p;
  if (p == n) return 0;
  return static_cast<uint8_t>(a[p]) < static_cast<uint8_t>(b[p]) ? -1 : 1;
}

// (a key, a record) above (b key, b record), keys over the length: the checks of a descent, in
// whole words where a call to memcmp would cost more than the compare.
inline bool pair_above(const char* a, uint32_t a_record, const char* b, uint32_t b_record, uint32_t length) {
  uint32_t same;
  const int c = compare_from(a, b, 0, length, &same);
  return c > 0 || (c == 0 && a_record > b_record);
}

// The relative position narrowed to entry `index` of `count`.
inline void narrow(double* position, double* range, int32_t index, uint32_t count) {
  if (count == 0) return;
  *position -= (1.0 - static_cast<double>(index + 1) / count) * *range;
  *range /= count;
}

inline bool bitmap_bit(const index_node_st& node, uint32_t entry) {
  const auto byte = static_cast<uint8_t>(node.raw[idx_node_at::bitmap + entry / 8]);
  return ((byte >> (entry % 8)) & 1) != 0;
}

inline void set_bitmap_bit(index_node_st* node, uint32_t entry, bool on) {
  auto byte = static_cast<uint8_t>(node->raw[idx_node_at::bitmap + entry / 8]);
  const auto bit = static_cast<uint8_t>(1u << (entry % 8));
  byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
  node->raw[idx_node_at::bitmap + entry / 8] = static_cast<char>(byte);
}

}  // namespace

void set_trace_idx_split_after_write_right_left(index_split_trace_fn fn, void* context) {
  QZ_TRACE;
  split_trace = fn;
  split_trace_context = context;
}

void trace_idx_split_after_write_right_left() {
  QZ_TRACE;
  if (split_trace != nullptr) split_trace(split_trace_context);
}

void index_path::push_front(const index_waypoint_st& waypoint) {
  QZ_TRACE;
  if (begin_ == 0) throw_assert_failed();
  slots_[--begin_] = waypoint;
}

// --- Version check ------------------------------------------------------------------------------

void Index::check_version() {
  QZ_TRACE;
  if (!file->shared()) return;
  if (file->is_locked() && confirmed_generation == file->lock_generation()) return;
  // Root and version are all another writer changes: while they stand, the header is as known.
  if (file->header_unchanged(header, header_offset)) {
    confirmed_generation = file->lock_generation();
    return;
  }
  const uint64_t before = header.version;
  file->read_header(&header, header_offset);
  if (header.version != before) file->drop_cache();
  confirmed_generation = file->lock_generation();
}

void Index::check_root() {
  QZ_TRACE;
  check_version();
  if (!file->node(this, header.root).root) corrupted();
}

// --- Node scans -----------------------------------------------------------------------------------

int Index::seek_first_key(const index_node_st& node, key_iterator_st* it, const char* key, size_t n) const {
  QZ_TRACE;
  if (!node.compact) {
    uint32_t lo = 0;
    uint32_t hi = node.count;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (std::memcmp(basic_entry(node, mid), key, n) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    goto_basic_key(node, it, lo);
    if (lo == node.count) return SEEK_RESULT_NONE;
    return std::memcmp(it->key(), key, n) == 0 ? SEEK_RESULT_FOUND : SEEK_RESULT_NEAR;
  }
  if (node.bitmap) throw dbf_error_not_impl();
  goto_first_compact_key(node, it);
  uint32_t same = 0;
  while (it->index < static_cast<int32_t>(node.count)) {
    if (it->dup <= same) {
      const int c = compare_from(it->key(), key, it->dup, static_cast<uint32_t>(n), &same);
      if (c >= 0) return c == 0 ? SEEK_RESULT_FOUND : SEEK_RESULT_NEAR;
    }
    goto_next_compact_key(node, it);
  }
  return SEEK_RESULT_NONE;
}

int Index::seek_first_unique_key(const index_node_st& node, key_iterator_st* it, const char* key,
                                 uint32_t record) const {
  QZ_TRACE;
  const size_t length = node.key_length;
  if (!node.compact) {
    uint32_t lo = 0;
    uint32_t hi = node.count;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const char* e = basic_entry(node, mid);
      if (compare_pair(e, idx_load_be32(e + length), key, record, length) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    goto_basic_key(node, it, lo);
    if (lo == node.count) return SEEK_RESULT_NONE;
    return compare_pair(it->key(), it->record, key, record, length) == 0 ? SEEK_RESULT_FOUND : SEEK_RESULT_NEAR;
  }
  if (node.bitmap) return seek_bitmap_entry(node, it, record);
  goto_first_compact_key(node, it);
  uint32_t same = 0;
  while (it->index < static_cast<int32_t>(node.count)) {
    if (it->dup <= same) {
      int c = compare_from(it->key(), key, it->dup, static_cast<uint32_t>(length), &same);
      if (c == 0) c = it->record < record ? -1 : (it->record > record ? 1 : 0);
      if (c >= 0) return c == 0 ? SEEK_RESULT_FOUND : SEEK_RESULT_NEAR;
    }
    goto_next_compact_key(node, it);
  }
  return SEEK_RESULT_NONE;
}

int Index::seek_bitmap_entry(const index_node_st& node, key_iterator_st* it, uint32_t record) const {
  QZ_TRACE;
  const uint32_t entry = record - node.bitmap_base;  // below the base wraps beyond the count
  if (node.count == 0 || entry >= node.count) {
    it->index = static_cast<int32_t>(node.count);
    return SEEK_RESULT_NONE;
  }
  it->index = static_cast<int32_t>(entry);
  it->record = record;
  it->child = bitmap_bit(node, entry) ? 1 : 0;
  it->keys[it->current][0] = bitmap_bit(node, entry) ? 'T' : 'F';
  return SEEK_RESULT_FOUND;
}

// --- Descent --------------------------------------------------------------------------------------

int Index::descend(const char* key, size_t n, bool by_record, uint32_t record, index_node_st* out, key_iterator_st* it,
                   index_path* path) {
  QZ_TRACE;
  check_version();
  it->run = 0;
  it->version = header.version;
  double position = 1.0;
  double range = 1.0;
  std::streamoff offset = header.root;
  // What the entry that led to a node says of it, checked as each level is read: the node holds
  // no pair above the entry's (its greatest pair), so one at least as great as the sought key
  // when the entry was; and a node reached by the first (last) entry of a node without a left
  // (right) sibling has none either. A count lowered, a separator overwritten or a child pointer
  // into another tree would otherwise send the search past keys that are there.
  edge_st from;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const index_node_st& node = file->node(this, offset);
    check_edges(node, from);
    int result;
    if (by_record) {
      result = seek_first_unique_key(node, it, key, record);
    } else {
      result = seek_first_key(node, it, key, n);
    }
    if (from.upper != nullptr && !node.bitmap) {
      if (result == SEEK_RESULT_NONE) {
        if (from.sought_below) corrupted();
      } else if (node.leaf) {
        // A branch's entries were held to the bound as the node was reached.
        if (pair_above(it->key(), it->record, from.upper, from.upper_record, node.key_length)) corrupted();
        // Stopped at a leaf's first key: every key of the leaf before it lies below the sought
        // one, or a separator that sent the search past it was not that leaf's greatest key.
        // Searches only, so that the descents of key changes pay nothing for it.
        if (it->index == 0 && node.left != kIndexNoNode && path == nullptr) {
          check_left_below(node, key, n, by_record, record);
        }
      }
    }
    if (node.leaf) {
      narrow(&position, &range, it->index, node.count);
      it->position = node.count == 0 ? 0 : position;
      it->step = node.count == 0 ? 0 : range;
      *out = node;
      return result;
    }
    // An empty branch leads nowhere: only a damaged file has one.
    if (node.count == 0) corrupted();
    if (result == SEEK_RESULT_NONE) goto_basic_key(node, it, node.count - 1);
    narrow(&position, &range, it->index, node.count);
    if (path != nullptr) path->push_back(node, *it);
    from.follow(node, static_cast<uint32_t>(it->index));
    from.sought_below = result != SEEK_RESULT_NONE;
    offset = it->child;
  }
  corrupted();
}

void Index::throw_corrupted() {
  QZ_TRACE;
  corrupted();
}

void Index::check_left_below(const index_node_st& node, const char* key, size_t n, bool by_record,
                             uint32_t record) const {
  QZ_TRACE;
  if (!by_record && n == 0) return;  // every key matches none of its bytes
  const index_node_st& left = file->node(this, node.left);
  if (!left.leaf || left.bitmap || left.key_length != node.key_length || left.count == 0) corrupted();
  key_iterator_st last;
  goto_last_key(left, &last);
  const int c =
      by_record ? compare_pair(last.key(), last.record, key, record, left.key_length) : std::memcmp(last.key(), key, n);
  if (c >= 0) corrupted();
}

void Index::check_reached(const index_node_st& node, const edge_st& from) const {
  QZ_TRACE;
  check_edges(node, from);
  if (from.upper == nullptr || node.leaf || node.count == 0) return;
  const char* last = basic_entry(node, node.count - 1);
  if (pair_above(last, idx_load_be32(last + node.key_length), from.upper, from.upper_record, node.key_length)) {
    corrupted();
  }
}

int Index::internal_seek(const char* key, size_t n, index_node_st* node, key_iterator_st* it) {
  QZ_TRACE;
  return descend(key, n, false, 0, node, it, nullptr);
}

int Index::seek_record(const char* key, uint32_t record, index_node_st* node, key_iterator_st* it) {
  QZ_TRACE;
  return descend(key, header.key_length, true, record, node, it, nullptr);
}

int Index::internal_seek_record_for_update(const char* key, uint32_t record, index_node_st* node, key_iterator_st* it,
                                           index_path* path) {
  QZ_TRACE;
  path->clear();
  return descend(key, header.key_length, true, record, node, it, path);
}

int Index::seek(const char* key, size_t n, index_node_st* node, key_iterator_st* it, SeekDir dir, int rng) {
  QZ_TRACE;
  QZ_ASSERT(dir == SEEK_DIR_FORWARD || dir == SEEK_DIR_BACKWARD);
  // A raw key longer than the tag's would overrun the buffer and compare bytes no key has.
  n = std::min<size_t>(n, header.key_length);
  const bool exclusive = rng == SEEK_RNG_OPEN;
  char k[kIndexMaxKeyLength];
  std::memcpy(k, key, n);
  if (dir == SEEK_DIR_FORWARD) {
    if (!exclusive) return internal_seek(k, n, node, it);
    // Nothing lies above a key of all 0xFF bytes: the stepped copy would wrap to the first key.
    if (!IncreaseRawKey(k, n)) {
      if (go_bottom(node, it)) it->index = static_cast<int32_t>(node->count);
      return SEEK_RESULT_NONE;
    }
    return internal_seek(k, n, node, it);
  }
  // Nothing lies below a key of all 0x00 bytes.
  if (exclusive && !ShrinkRawKey(k, n)) {
    go_top(node, it);
    it->index = -1;
    return SEEK_RESULT_NONE;
  }
  char above[kIndexMaxKeyLength];
  std::memcpy(above, k, n);
  if (!IncreaseRawKey(above, n)) {
    // Every key is at most k: the candidate is the last.
    if (!go_bottom(node, it)) return SEEK_RESULT_NONE;
  } else {
    internal_seek(above, n, node, it);
    // Found or not, the key before the position reached is the candidate; from beyond the last
    // key of the rightmost leaf that is the last key.
    if (!go_prev(node, it)) return SEEK_RESULT_NONE;
  }
  const int c = std::memcmp(it->key(), k, n);
  return c == 0 ? SEEK_RESULT_FOUND : (c < 0 ? SEEK_RESULT_NEAR : SEEK_RESULT_NONE);
}

// --- Navigation -----------------------------------------------------------------------------------

bool Index::go_top(index_node_st* node, key_iterator_st* it) {
  QZ_TRACE;
  // Another process may have split the root since the header was read.
  check_version();
  it->run = 0;
  it->version = header.version;
  std::streamoff offset = header.root;
  edge_st from;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const index_node_st& n = file->node(this, offset);
    check_reached(n, from);
    if (n.leaf) {
      *node = n;
      if (node->bitmap) throw dbf_error_not_impl();
      goto_first_key(*node, it);
      it->position = 0;
      it->step = 0;
      const bool any = it->index >= 0 && it->index < static_cast<int32_t>(node->count);
      // Only the root leaf of an empty tag has no key; the first key is the leaf's least, and may
      // not lie above the entry that led here.
      if (from.upper != nullptr &&
          (!any || pair_above(it->key(), it->record, from.upper, from.upper_record, node->key_length))) {
        corrupted();
      }
      return any;
    }
    if (n.count == 0) corrupted();
    from.follow(n, 0);
    offset = idx_load_be32(basic_entry(n, 0) + n.key_length + 4);
  }
  corrupted();
}

bool Index::go_bottom(index_node_st* node, key_iterator_st* it) {
  QZ_TRACE;
  check_version();
  it->run = 0;
  it->version = header.version;
  std::streamoff offset = header.root;
  edge_st from;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const index_node_st& n = file->node(this, offset);
    check_reached(n, from);
    if (n.leaf) {
      *node = n;
      if (node->bitmap) throw dbf_error_not_impl();
      it->index = static_cast<int32_t>(node->count);
      it->position = 0;
      it->step = 0;
      if (node->count == 0) {
        // Only the root leaf of an empty tag has no key.
        if (from.upper != nullptr) corrupted();
        it->index = -1;
        return false;
      }
      step_back_in_leaf(*node, it);
      // The entry that led here holds the leaf's greatest pair.
      if (from.upper != nullptr && pair_above(it->key(), it->record, from.upper, from.upper_record, node->key_length)) {
        corrupted();
      }
      return true;
    }
    if (n.count == 0) corrupted();
    from.follow(n, n.count - 1);
    offset = idx_load_be32(basic_entry(n, n.count - 1) + n.key_length + 4);
  }
  corrupted();
}

// A walk's step to the sibling at `to`: a leaf of this tag, not the node itself, and within the
// number of nodes the file can hold for hops in a row in one direction. Anything else is a damaged
// sibling chain (one that loops would be walked for ever).
void Index::step_to_sibling(index_node_st* node, key_iterator_st* it, uint32_t to, bool rightwards) {
  QZ_TRACE;
  if (static_cast<std::streamoff>(to) == node->offset) corrupted();
  it->run = rightwards ? std::max<int64_t>(it->run, 0) + 1 : std::min<int64_t>(it->run, 0) - 1;
  const auto hops = static_cast<uint64_t>(it->run < 0 ? -it->run : it->run);
  const auto blocks = [](uint64_t bytes) { return bytes / kIndexBlockSize; };
  if (hops > blocks(static_cast<uint64_t>(std::max<std::streamoff>(file->end_offset, 0))) &&
      hops > blocks(file->file->get_size())) {
    corrupted();
  }
  *node = file->node(this, to);
  if (!node->leaf || node->bitmap) corrupted();
}

// Only where a walk ends: the descent along the tree's edge costs one cached node per level. A
// tree another writer changed since the walk began is not judged: the walk's copy of the leaf
// may be older than the tree.
void Index::check_walk_end(const index_node_st& node, bool rightwards) {
  QZ_TRACE;
  const uint64_t version = header.version;
  const uint32_t root = header.root;
  check_version();
  if (header.version != version || header.root != root) return;
  std::streamoff offset = header.root;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const index_node_st& n = file->node(this, offset);
    if (n.leaf) {
      if (n.offset != node.offset) corrupted();
      return;
    }
    if (n.count == 0) corrupted();
    offset = idx_load_be32(basic_entry(n, rightwards ? n.count - 1 : 0) + n.key_length + 4);
  }
  corrupted();
}

bool Index::go_next(index_node_st* node, key_iterator_st* it, uint32_t* ahead) {
  if (step_in_compact_leaf(*node, it, ahead)) {
    it->position += it->step;
    return true;
  }
  if (!go_next(node, it)) return false;
  if (ahead != nullptr) *ahead = record_beside(*node, *it, true);
  return true;
}

bool Index::go_next(index_node_st* node, key_iterator_st* it) {
  if (step_in_compact_leaf(*node, it, nullptr)) {
    it->position += it->step;
    return true;
  }
  if (node->bitmap) throw dbf_error_not_impl();
  // The last key before a hop: the next leaf's keys may not sort below it.
  char last[kIndexMaxKeyLength];
  bool have_last = false;
  if (it->index < static_cast<int32_t>(node->count)) {
    if (it->index >= 0 && it->index + 1 == static_cast<int32_t>(node->count)) {
      std::memcpy(last, it->key(), node->key_length);
      have_last = true;
    }
    goto_next_key(*node, it);
  }
  bool hopped = false;
  while (it->index >= static_cast<int32_t>(node->count)) {
    if (node->right == kIndexNoNode) {
      check_walk_end(*node, true);
      return false;
    }
    const std::streamoff from = node->offset;
    step_to_sibling(node, it, node->right, true);
    // The chain is linked both ways: a link that skips leaves, or leads into another tree, meets
    // a leaf whose way back goes elsewhere.
    if (static_cast<std::streamoff>(node->left) != from) corrupted();
    goto_first_key(*node, it);
    hopped = true;
  }
  if (hopped && have_last && std::memcmp(it->key(), last, node->key_length) < 0) corrupted();
  it->position += it->step;
  return true;
}

bool Index::go_prev(index_node_st* node, key_iterator_st* it) {
  if (node->bitmap) throw dbf_error_not_impl();
  // The first key before a hop: the previous leaf's keys may not sort above it.
  char first[kIndexMaxKeyLength];
  bool have_first = false;
  if (it->index >= 0) {
    if (it->index == 0 && node->count != 0) {
      std::memcpy(first, it->key(), node->key_length);
      have_first = true;
    }
    step_back_in_leaf(*node, it);
  }
  bool hopped = false;
  while (it->index < 0) {
    if (node->left == kIndexNoNode) {
      check_walk_end(*node, false);
      return false;
    }
    const std::streamoff from = node->offset;
    step_to_sibling(node, it, node->left, false);
    if (static_cast<std::streamoff>(node->right) != from) corrupted();
    it->index = static_cast<int32_t>(node->count);
    if (node->count != 0)
      step_back_in_leaf(*node, it);
    else
      it->index = -1;
    hopped = true;
  }
  if (hopped && have_first && std::memcmp(it->key(), first, node->key_length) > 0) corrupted();
  it->position -= it->step;
  return true;
}

void Index::step_back_in_leaf(const index_node_st& node, key_iterator_st* it) {
  QZ_TRACE;
  if (!node.compact) {
    goto_prev_key(node, it);
    return;
  }
  const int32_t target = std::min<int32_t>(it->index, static_cast<int32_t>(node.count)) - 1;
  if (target < 0) {
    it->index = -1;
    return;
  }
  const uint32_t length = node.key_length;
  leaf_keys_memo& m = memo_;
  if (m.offset != node.offset || m.count != node.count || std::memcmp(m.raw, node.raw, sizeof m.raw) != 0) {
    // Compression runs forwards only: decode the leaf once and keep every key of it.
    m.offset = node.offset;
    m.count = node.count;
    std::memcpy(m.raw, node.raw, sizeof m.raw);
    m.keys.resize(static_cast<size_t>(node.count) * length);
    m.entries.resize(node.count);
    key_iterator_st walk;
    goto_first_compact_key(node, &walk);
    for (uint32_t i = 0; i < node.count; ++i) {
      std::memcpy(m.keys.data() + static_cast<size_t>(i) * length, walk.key(), length);
      m.entries[i] = leaf_keys_entry{walk.data_pos, walk.stored, walk.dup, walk.trail, walk.record};
      goto_next_compact_key(node, &walk);
    }
  }
  const auto t = static_cast<uint32_t>(target);
  const leaf_keys_entry& e = m.entries[t];
  std::memcpy(it->key(), m.keys.data() + static_cast<size_t>(t) * length, length);
  if (t > 0) std::memcpy(it->keys[it->current ^ 1], m.keys.data() + static_cast<size_t>(t - 1) * length, length);
  it->index = target;
  it->data_pos = e.data_pos;
  it->stored = e.stored;
  it->dup = e.dup;
  it->trail = e.trail;
  it->record = e.record;
  it->child = 0;
}

// --- Node edits -----------------------------------------------------------------------------------

void Index::init_branch_node(index_node_st* node) const {
  QZ_TRACE;
  const std::streamoff offset = node->offset;
  *node = index_node_st();
  node->offset = offset;
  node->key_length = index_leaf_kind(header.options) == IndexLeafKind::bitmap ? 0 : header.key_length;
}

void Index::init_leaf_node(index_node_st* node) const {
  QZ_TRACE;
  const std::streamoff offset = node->offset;
  if (index_leaf_kind(header.options) == IndexLeafKind::bitmap) {
    *node = index_node_st();
    node->offset = offset;
    node->leaf = true;
    node->compact = true;
    node->bitmap = true;
    return;
  }
  // Record maximum of a new tag's leaf; wider records widen the leaf when they come.
  init_compact_node(node, header.key_length, 255, header.key_length, header.key_length, true);
  node->offset = offset;
}

bool Index::insert_bitmap_entry(index_node_st* node, key_iterator_st* it, const char* key, uint32_t record) const {
  QZ_TRACE;
  QZ_ASSERT(node->bitmap);
  if (node->count == 0) node->bitmap_base = record;
  if (record < node->bitmap_base) corrupted();  // records only ever join at the end
  const uint32_t entry = record - node->bitmap_base;
  if (entry >= kBitmapEntries) return false;
  set_bitmap_bit(node, entry, key[0] == 'T');
  if (entry + 1 > node->count) node->count = entry + 1;
  it->index = static_cast<int32_t>(entry);
  it->record = record;
  return true;
}

bool Index::insert_leaf_key(index_node_st* node, key_iterator_st* it, const char* key, uint32_t record) {
  QZ_TRACE;
  if (node->bitmap) return insert_bitmap_entry(node, it, key, record);
  if (node->compact && node->leaf) return insert_compact_key(node, it, key, record);
  throw_assert_failed();
}

bool Index::insert_basic_key(index_node_st* node, key_iterator_st* it, const char* key, uint32_t child,
                             uint32_t record) const {
  QZ_TRACE;
  QZ_ASSERT(!node->compact && !node->leaf);
  const size_t entry = node->key_length + 8;
  if ((node->count + 1) * entry > kBasicBody) return false;
  const auto i = static_cast<uint32_t>(std::clamp<int32_t>(it->index, 0, static_cast<int32_t>(node->count)));
  char* at = basic_entry(node, i);
  std::memmove(at + entry, at, (node->count - i) * entry);
  if (node->key_length != 0) std::memcpy(at, key, node->key_length);
  idx_store_be32(at + node->key_length, record);
  idx_store_be32(at + node->key_length + 4, child);
  node->count += 1;
  goto_basic_key(*node, it, i);
  return true;
}

void Index::replace_basic_key(index_node_st* node, key_iterator_st* it, const char* key) const {
  QZ_TRACE;
  QZ_ASSERT(it->index >= 0 && it->index < static_cast<int32_t>(node->count));
  if (node->key_length != 0) std::memcpy(basic_entry(node, static_cast<uint32_t>(it->index)), key, node->key_length);
  goto_basic_key(*node, it, static_cast<uint32_t>(it->index));
}

void Index::replace_basic_recno(index_node_st* node, key_iterator_st* it, uint32_t record) const {
  QZ_TRACE;
  QZ_ASSERT(it->index >= 0 && it->index < static_cast<int32_t>(node->count));
  idx_store_be32(basic_entry(node, static_cast<uint32_t>(it->index)) + node->key_length, record);
  goto_basic_key(*node, it, static_cast<uint32_t>(it->index));
}

void Index::replace_basic_pointer(index_node_st* node, key_iterator_st* it, uint32_t child) const {
  QZ_TRACE;
  QZ_ASSERT(it->index >= 0 && it->index < static_cast<int32_t>(node->count));
  idx_store_be32(basic_entry(node, static_cast<uint32_t>(it->index)) + node->key_length + 4, child);
  goto_basic_key(*node, it, static_cast<uint32_t>(it->index));
}

void Index::delete_key(index_node_st* node, key_iterator_st* it) const {
  QZ_TRACE;
  if (node->compact) {
    if (node->bitmap) throw dbf_error_not_impl();
    delete_compact_key(node, it);
    return;
  }
  QZ_ASSERT(it->index >= 0 && it->index < static_cast<int32_t>(node->count));
  const size_t entry = node->key_length + 8;
  const auto i = static_cast<uint32_t>(it->index);
  char* at = basic_entry(node, i);
  std::memmove(at, at + entry, (node->count - i - 1) * entry);
  node->count -= 1;
  std::memset(basic_entry(node, node->count), 0, entry);
  goto_basic_key(*node, it, i);
}

// --- Update ---------------------------------------------------------------------------------------

std::streamoff Index::alloc(size_t size) {
  QZ_TRACE;
  QZ_ASSERT(size != 0 && size % kIndexBlockSize == 0);
  // Two writers appending at one end would overwrite each other's blocks.
  if (file->shared() && !file->is_locked()) throw_assert_failed();
  const auto block = static_cast<std::streamoff>(kIndexBlockSize);
  const std::streamoff at = (file->end_offset + block - 1) / block * block;
  if (at + static_cast<std::streamoff>(size) > 0xFFFFFE00LL) throw dbf_error_not_impl();  // offsets are 32-bit
  file->end_offset = at + static_cast<std::streamoff>(size);
  return at;
}

void Index::require_update() const {
  QZ_TRACE;
  // Leaves of the basic kind are read but never written: refuse before anything changes.
  if (index_leaf_kind(header.options) == IndexLeafKind::basic) {
    throw RuntimeError(kErrNotAvailable, String("Index with basic leaves cannot be updated."));
  }
  if (!file->is_locked()) throw dbf_error_index_file_not_locked();
}

void Index::finish_change(uint64_t changes) {
  QZ_TRACE;
  header.version = (header.version + changes) & 0xFFFFFFFFu;
  file->write_header(&header, header_offset);
}

bool Index::insert_key(const char* key, size_t record) {
  QZ_TRACE;
  require_update();
  if (record > 0xFFFFFFFFu) throw dbf_error_not_impl();
  const auto rec = static_cast<uint32_t>(record);
  char k[kIndexMaxKeyLength];
  std::memcpy(k, key, header.key_length);
  index_path& path = path_;
  index_node_st leaf;
  key_iterator_st it;
  if (internal_seek_record_for_update(k, rec, &leaf, &it, &path) == SEEK_RESULT_FOUND) corrupted();
  for (int splits = 0; !insert_leaf_key(&leaf, &it, k, rec); ++splits) {
    if (splits == 2) corrupted();
    split_node_recursive(&leaf, &it, &path, k, rec);
  }
  file->write_node(&leaf);
  parent_nodes_fixup(leaf, it, &path, path.size());
  finish_change();
  return true;
}

bool Index::delete_key(const char* key, size_t record) {
  QZ_TRACE;
  require_update();
  if (index_leaf_kind(header.options) == IndexLeafKind::bitmap) throw dbf_error_not_impl();
  if (record > 0xFFFFFFFFu) return false;
  const auto rec = static_cast<uint32_t>(record);
  char k[kIndexMaxKeyLength];
  std::memcpy(k, key, header.key_length);
  index_path& path = path_;
  index_node_st leaf;
  key_iterator_st it;
  if (internal_seek_record_for_update(k, rec, &leaf, &it, &path) != SEEK_RESULT_FOUND) return false;
  unlink_child_node_recursive(&leaf, &it, &path, path.size());
  finish_change();
  return true;
}

bool Index::replace_bit(size_t record, const char* key) {
  QZ_TRACE;
  if (!file->is_locked()) throw dbf_error_index_file_not_locked();
  if (index_leaf_kind(header.options) != IndexLeafKind::bitmap) throw_assert_failed();
  index_node_st leaf;
  key_iterator_st it;
  if (record > 0xFFFFFFFFu) corrupted();
  const auto rec = static_cast<uint32_t>(record);
  if (seek_record(nullptr, rec, &leaf, &it) != SEEK_RESULT_FOUND || !leaf.bitmap) corrupted();
  set_bitmap_bit(&leaf, rec - leaf.bitmap_base, key[0] == 'T');
  file->write_node(&leaf);
  finish_change();
  return true;
}

void Index::load_sorted(const char* pairs, size_t count, const uint32_t* order) {
  QZ_TRACE;
  struct array_pairs_st : SortedPairs {
    const char* pairs;
    size_t count;
    const uint32_t* order;
    size_t stride;
    size_t i = 0;
    array_pairs_st(const char* p, size_t n, const uint32_t* o, size_t s) : pairs(p), count(n), order(o), stride(s) {}
    const char* next() override {
      if (i == count) return nullptr;
      const size_t at = order != nullptr ? order[i] : i;
      ++i;
      return pairs + at * stride;
    }
  } source(pairs, count, order, static_cast<size_t>(header.key_length) + 4);
  load_sorted(source);
}

void Index::load_sorted(SortedPairs& pairs) {
  QZ_TRACE;
  require_update();
  if (index_leaf_kind(header.options) != IndexLeafKind::compact) throw_assert_failed();
  const char* key = pairs.next();
  if (key == nullptr) return;
  const uint32_t length = header.key_length;
  // The version ends where one insert per key would have left it: readers compare it with what
  // they cached, and a tag built again must not come back to a value they may still hold.
  size_t count = 0;
  // The tag's empty root leaf is the first leaf; every other leaf takes its geometry.
  const index_node_st first = file->node(this, header.root);
  if (!first.leaf || first.bitmap || first.count != 0) corrupted();
  struct entry_st {
    size_t key;  // in keys
    uint32_t record;
    uint32_t child;
  };
  std::vector<entry_st> above;  // the greatest pair of each node of the level below
  std::vector<char> keys;       // their keys: a pair is gone once the next one is taken

  // Leaves: filled in order, each to the last key it holds.
  index_node_st leaf = first;
  leaf.root = false;
  key_iterator_st it;
  goto_first_compact_key(leaf, &it);
  std::vector<char> last_key(length);
  uint32_t last_record = 0;
  const auto keep = [&](const char* k) {
    const size_t at = keys.size();
    keys.insert(keys.end(), k, k + length);
    return at;
  };
  for (; key != nullptr; key = pairs.next(), ++count) {
    uint32_t record;
    std::memcpy(&record, key + length, sizeof record);
    if (!insert_compact_key(&leaf, &it, key, record)) {
      if (leaf.count == 0) corrupted();  // an empty leaf always has room
      index_node_st next = first;
      next.root = false;
      next.offset = alloc(kIndexNodeSize);
      next.left = static_cast<uint32_t>(leaf.offset);
      leaf.right = static_cast<uint32_t>(next.offset);
      file->write_node(&leaf);
      above.push_back({keep(last_key.data()), last_record, static_cast<uint32_t>(leaf.offset)});
      trace_idx_split_after_write_right_left();
      leaf = next;
      goto_first_compact_key(leaf, &it);
      if (!insert_compact_key(&leaf, &it, key, record)) corrupted();
    }
    goto_next_compact_key(leaf, &it);  // beyond the new last key
    std::memcpy(last_key.data(), key, length);
    last_record = record;
  }
  if (above.empty()) {
    leaf.root = true;
    file->write_node(&leaf);
    finish_change(count);
    return;
  }
  file->write_node(&leaf);
  above.push_back({keep(last_key.data()), last_record, static_cast<uint32_t>(leaf.offset)});

  // Branch levels, each node as full as its entries allow, up to the one root.
  const size_t entry_size = static_cast<size_t>(length) + 8;
  const auto per_node = static_cast<uint32_t>(kBasicBody / entry_size);
  if (per_node < 2) throw_assert_failed();
  while (above.size() > 1) {
    std::vector<entry_st> level;
    index_node_st node;
    node.offset = alloc(kIndexNodeSize);
    init_branch_node(&node);
    node.root = above.size() <= per_node;
    const entry_st* greatest = nullptr;  // the node's last entry so far
    for (const entry_st& e : above) {
      if (node.count == per_node) {
        index_node_st next;
        next.offset = alloc(kIndexNodeSize);
        init_branch_node(&next);
        next.left = static_cast<uint32_t>(node.offset);
        node.right = static_cast<uint32_t>(next.offset);
        file->write_node(&node);
        level.push_back({greatest->key, greatest->record, static_cast<uint32_t>(node.offset)});
        trace_idx_split_after_write_right_left();
        node = next;
      }
      char* at = basic_entry(&node, node.count);
      std::memcpy(at, keys.data() + e.key, length);
      idx_store_be32(at + length, e.record);
      idx_store_be32(at + length + 4, e.child);
      ++node.count;
      greatest = &e;
    }
    file->write_node(&node);
    level.push_back({greatest->key, greatest->record, static_cast<uint32_t>(node.offset)});
    if (node.root) header.root = static_cast<uint32_t>(node.offset);
    above = std::move(level);
  }
  finish_change(count);
}

// The waypoint holding `node`, or path->size() for the leaf kept outside the path.
void Index::link_split_halves(const index_node_st& old, index_node_st* left, index_node_st* right) {
  QZ_TRACE;
  left->left = old.left;
  left->right = static_cast<uint32_t>(right->offset);
  right->left = static_cast<uint32_t>(left->offset);
  right->right = old.right;
  file->write_node(right);
  file->write_node(left);
  trace_idx_split_after_write_right_left();
  if (old.left != kIndexNoNode) {
    index_node_st n = file->node(this, old.left);
    n.right = static_cast<uint32_t>(left->offset);
    file->write_node(&n);
  }
  if (old.right != kIndexNoNode) {
    index_node_st n = file->node(this, old.right);
    n.left = static_cast<uint32_t>(right->offset);
    file->write_node(&n);
  }
}

static size_t level_of(const index_path& path, const index_node_st* node) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (&path[i].node == node) return i;
  }
  return path.size();
}

// Keeps storage rule 6 (docs/storage.md).
void Index::split_node_recursive(index_node_st* node, key_iterator_st* it, index_path* path, const char* key,
                                 uint32_t record) {
  QZ_TRACE;
  const size_t level = level_of(*path, node);
  index_waypoint_st* parent = level > 0 ? &(*path)[level - 1] : nullptr;
  const index_node_st old = *node;
  QZ_ASSERT(old.leaf);              // branches split while an entry goes in (insert_branch_key)
  if (old.count == 0) corrupted();  // an empty node always has room

  // The old node's greatest pair: what the parent's entry for it must hold.
  key_iterator_st last;
  char old_key[kIndexMaxKeyLength];
  uint32_t old_record;
  if (old.bitmap) {
    old_record = old.bitmap_base + old.count - 1;
  } else {
    goto_last_key(old, &last);
    std::memcpy(old_key, last.key(), old.key_length);
    old_record = last.record;
  }
  if (parent != nullptr) {
    const key_iterator_st& p = parent->it;
    if (p.child != static_cast<uint32_t>(old.offset) ||
        compare_pair(p.key(), p.record, old_key, old_record, parent->node.key_length) != 0) {
      corrupted();
    }
  }

  const bool at_end = it->index >= static_cast<int32_t>(old.count) && old.right == kIndexNoNode;
  // A key going in front of a compact leaf: the leaf stays whole as the right half and a new
  // empty node takes the key. Splitting by the byte rule would keep the first key on the left,
  // where a long key leaves no room for another.
  const bool at_start = !at_end && it->index <= 0 && old.compact && !old.bitmap;
  index_node_st left;
  index_node_st right;
  if (at_start) {
    right = old;
    left.offset = alloc(kIndexNodeSize);
    init_leaf_node(&left);
    left.geometry = old.geometry;
    // The old first key comes along when the new key still fits beside it. Otherwise a key put
    // in front and taken out again (a blank record's key, replaced at once) would split off a
    // leaf and unlink it on every record, leaving a dead block behind each time.
    if (old.count > 1) {
      key_iterator_st ri;
      goto_first_compact_key(right, &ri);
      char first[kIndexMaxKeyLength];
      std::memcpy(first, ri.key(), old.key_length);
      const uint32_t first_record = ri.record;
      index_node_st trial = left;
      key_iterator_st ti;
      goto_first_compact_key(trial, &ti);
      if (insert_compact_key(&trial, &ti, first, first_record)) {
        goto_first_compact_key(trial, &ti);
        index_node_st with_new = trial;
        if (insert_compact_key(&with_new, &ti, key, record)) {
          left = trial;
          delete_compact_key(&right, &ri);
        }
      }
    }
  } else if (at_end) {
    // Appending to the rightmost node: it stays whole and a new empty node takes what follows.
    left = old;
    right.offset = alloc(kIndexNodeSize);
    init_leaf_node(&right);
    if (!old.bitmap) right.geometry = old.geometry;
  } else {
    left.offset = alloc(kIndexNodeSize);
    right.offset = alloc(kIndexNodeSize);
    if (old.bitmap) corrupted();  // records join a bitmap only at its end
    key_iterator_st li;
    key_iterator_st ri;
    split_compact_node(old, &left, &li, &right, &ri);
    if (right.count == 0) {
      // Everything fitted the left half (a leaf that failed to widen): its last key moves right,
      // so that neither half is left empty below the root.
      goto_last_key(left, &li);
      char moved[kIndexMaxKeyLength];
      std::memcpy(moved, li.key(), left.key_length);
      const uint32_t moved_record = li.record;
      delete_compact_key(&left, &li);
      goto_first_compact_key(right, &ri);
      if (!insert_compact_key(&right, &ri, moved, moved_record)) corrupted();
    }
  }
  left.root = false;
  right.root = false;
  link_split_halves(old, &left, &right);

  // Greatest pairs of the halves. An empty right half takes the left's for now: the key about to
  // be inserted becomes its last, and the parent fix-up then sets the real one.
  char left_key[kIndexMaxKeyLength] = {};
  uint32_t left_record;
  char right_key[kIndexMaxKeyLength] = {};
  uint32_t right_record;
  // An empty left half likewise takes the right's, set right once the key is in.
  if (left.bitmap) {
    left_record = left.bitmap_base + left.count - 1;
    right_record = right.count != 0 ? right.bitmap_base + right.count - 1 : left_record;
  } else if (left.count == 0) {
    goto_last_key(right, &last);
    std::memcpy(right_key, last.key(), right.key_length);
    right_record = last.record;
    std::memcpy(left_key, right_key, left.key_length);
    left_record = right_record;
  } else {
    goto_last_key(left, &last);
    std::memcpy(left_key, last.key(), left.key_length);
    left_record = last.record;
    if (right.count != 0) {
      goto_last_key(right, &last);
      std::memcpy(right_key, last.key(), right.key_length);
      right_record = last.record;
    } else {
      std::memcpy(right_key, left_key, left.key_length);
      right_record = left_record;
    }
  }

  const uint32_t left_count = left.count;
  const bool goes_right = !at_start && it->index >= static_cast<int32_t>(left_count);
  if (parent == nullptr) {
    index_waypoint_st top;
    top.node.offset = alloc(kIndexNodeSize);
    init_branch_node(&top.node);
    top.node.root = true;
    top.it.index = 0;
    insert_basic_key(&top.node, &top.it, left_key, static_cast<uint32_t>(left.offset), left_record);
    top.it.index = 1;
    insert_basic_key(&top.node, &top.it, right_key, static_cast<uint32_t>(right.offset), right_record);
    goto_basic_key(top.node, &top.it, goes_right ? 1 : 0);
    file->write_node(&top.node);
    header.root = static_cast<uint32_t>(top.node.offset);
    path->push_front(top);
  } else {
    // The entry for the old node now leads to the right half; the left half's goes before it.
    replace_basic_pointer(&parent->node, &parent->it, static_cast<uint32_t>(right.offset));
    insert_branch_key(parent, left_key, left_record, static_cast<uint32_t>(left.offset), path, goes_right);
  }
  // The old node gave its first key to the new left half: it may lose it on the disk only once
  // the parent's entry leads to the new half.
  if (at_start) file->write_after_parents(right.offset);

  const int32_t index = it->index;
  if (goes_right) {
    *node = right;
    if (node->bitmap) {
      it->index = index - static_cast<int32_t>(left_count);
    } else {
      it->index = -1;
      goto_key(*node, it, static_cast<uint32_t>(index - static_cast<int32_t>(left_count)));
    }
  } else {
    *node = left;
    if (!node->bitmap) {
      it->index = -1;
      goto_key(*node, it, at_start ? 0 : static_cast<uint32_t>(index));
    }
  }
}

void Index::insert_branch_key(index_waypoint_st* parent, const char* key, uint32_t record, uint32_t child,
                              index_path* path, bool child_goes_right) {
  QZ_TRACE;
  // The new entry goes before the iterator's; the path then follows the entry that leads to the
  // half of the child holding the insert point.
  index_node_st& node = parent->node;
  const auto at = static_cast<uint32_t>(parent->it.index);
  const uint32_t follow = child_goes_right ? at + 1 : at;
  if (insert_basic_key(&node, &parent->it, key, child, record)) {
    goto_basic_key(node, &parent->it, follow);
    file->write_node(&node);
    return;
  }

  // Full: split the node with the new entry in it. Inserting at the front leaves one entry on the
  // left and appending leaves one on the right, so that runs of ascending or descending keys fill
  // nodes instead of leaving a trail of half-empty ones; otherwise the entries halve.
  const index_node_st old = node;
  const size_t size = old.key_length + 8;
  const uint32_t total = old.count + 1;
  std::vector<char> entries(total * size);
  std::memcpy(entries.data(), basic_entry(old, 0), at * size);
  if (old.key_length != 0) std::memcpy(entries.data() + at * size, key, old.key_length);
  idx_store_be32(entries.data() + at * size + old.key_length, record);
  idx_store_be32(entries.data() + at * size + old.key_length + 4, child);
  std::memcpy(entries.data() + (at + 1) * size, basic_entry(old, at), (old.count - at) * size);
  uint32_t keep;
  if (at == 0) {
    keep = 1;
  } else if (at + 1 >= old.count) {
    keep = old.count;
  } else {
    keep = total / 2;
  }

  const size_t level = level_of(*path, &node);
  index_waypoint_st* grand = level > 0 ? &(*path)[level - 1] : nullptr;
  if (grand != nullptr) {
    // The entry above must hold this node's greatest pair, which the new entry never changes.
    const char* last = basic_entry(old, old.count - 1);
    const key_iterator_st& g = grand->it;
    if (g.child != static_cast<uint32_t>(old.offset) ||
        compare_pair(g.key(), g.record, last, idx_load_be32(last + old.key_length), old.key_length) != 0) {
      corrupted();
    }
  }

  index_node_st left;
  index_node_st right;
  left.offset = alloc(kIndexNodeSize);
  right.offset = alloc(kIndexNodeSize);
  for (index_node_st* half : {&left, &right}) {
    const std::streamoff offset = half->offset;
    init_branch_node(half);
    half->offset = offset;
  }
  std::memcpy(basic_entry(&left, 0), entries.data(), keep * size);
  std::memcpy(basic_entry(&right, 0), entries.data() + keep * size, (total - keep) * size);
  left.count = keep;
  right.count = total - keep;
  link_split_halves(old, &left, &right);

  const char* left_last = basic_entry(left, left.count - 1);
  const char* right_last = basic_entry(right, right.count - 1);
  const bool goes_right = follow >= keep;
  if (grand == nullptr) {
    index_waypoint_st top;
    top.node.offset = alloc(kIndexNodeSize);
    init_branch_node(&top.node);
    top.node.root = true;
    top.it.index = 0;
    insert_basic_key(&top.node, &top.it, left_last, static_cast<uint32_t>(left.offset),
                     idx_load_be32(left_last + old.key_length));
    top.it.index = 1;
    insert_basic_key(&top.node, &top.it, right_last, static_cast<uint32_t>(right.offset),
                     idx_load_be32(right_last + old.key_length));
    goto_basic_key(top.node, &top.it, goes_right ? 1 : 0);
    file->write_node(&top.node);
    header.root = static_cast<uint32_t>(top.node.offset);
    path->push_front(top);
  } else {
    replace_basic_pointer(&grand->node, &grand->it, static_cast<uint32_t>(right.offset));
    char left_key[kIndexMaxKeyLength] = {};
    if (old.key_length != 0) std::memcpy(left_key, left_last, old.key_length);
    insert_branch_key(grand, left_key, idx_load_be32(left_last + old.key_length), static_cast<uint32_t>(left.offset),
                      path, goes_right);
  }
  node = goes_right ? right : left;
  goto_basic_key(node, &parent->it, goes_right ? follow - keep : follow);
}

void Index::parent_nodes_fixup(const index_node_st& node, const key_iterator_st& it, index_path* path, size_t level) {
  QZ_TRACE;
  const index_node_st* child = &node;
  key_iterator_st cit = it;
  while (level-- > 0) {
    index_waypoint_st& p = (*path)[level];
    if (p.it.child != static_cast<uint32_t>(child->offset)) corrupted();
    if (child->count == 0 || cit.index != static_cast<int32_t>(child->count) - 1) return;
    const char* key = cit.key();
    if (compare_pair(p.it.key(), p.it.record, key, cit.record, p.node.key_length) != 0) {
      replace_basic_key(&p.node, &p.it, key);
      replace_basic_recno(&p.node, &p.it, cit.record);
      file->write_node(&p.node);
    }
    child = &p.node;
    cit = p.it;
  }
}

void Index::unlink_child_node_recursive(index_node_st* node, key_iterator_st* it, index_path* path, size_t level) {
  QZ_TRACE;
  if (node->count > 1 || level == 0) {
    const bool was_last = it->index + 1 == static_cast<int32_t>(node->count);
    delete_key(node, it);
    if (level == 0 && !node->leaf && node->count == 0) {
      // A branch root without entries has nothing to descend into: it becomes an empty root leaf.
      init_leaf_node(node);
      node->root = true;
    }
    file->write_node(node);
    if (was_last && node->count > 0) {
      goto_last_key(*node, it);
      parent_nodes_fixup(*node, *it, path, level);
    }
    return;
  }
  // The only key of a node below the root: the node leaves the tree.
  if (node->left != kIndexNoNode) {
    index_node_st n = file->node(this, node->left);
    n.right = node->right;
    file->write_node(&n);
  }
  if (node->right != kIndexNoNode) {
    index_node_st n = file->node(this, node->right);
    n.left = node->left;
    file->write_node(&n);
  }
  index_waypoint_st& parent = (*path)[level - 1];
  if (parent.it.child != static_cast<uint32_t>(node->offset)) corrupted();
  unlink_child_node_recursive(&parent.node, &parent.it, path, level - 1);
}

std::streamoff Index::directory_reach() {
  QZ_TRACE;
  file->read_header(&header, header_offset);
  const uint32_t length = header.key_length;
  std::streamoff furthest = header.root;
  std::unordered_set<std::streamoff> seen;
  const auto visit = [&](auto& self, std::streamoff offset, int depth) -> void {
    if (depth >= kMaxDepth || !seen.insert(offset).second) corrupted();
    const index_node_st node = file->node(this, offset);
    if (node.bitmap || node.root != (depth == 0)) corrupted();
    furthest = std::max(furthest, offset);
    if (node.leaf) {
      key_iterator_st it;
      for (goto_first_key(node, &it); it.index < static_cast<int32_t>(node.count); goto_next_key(node, &it)) {
        furthest = std::max(furthest, static_cast<std::streamoff>(it.record));
      }
      return;
    }
    for (uint32_t i = 0; i < node.count; ++i) self(self, idx_load_be32(basic_entry(node, i) + length + 4), depth + 1);
  };
  visit(visit, header.root, 0);
  return furthest;
}

// Keeps storage rule 8 (docs/storage.md).
void Index::repair_links() {
  QZ_TRACE;
  file->read_header(&header, header_offset);
  const uint32_t length = header.key_length;
  struct pair_st {
    char key[kIndexMaxKeyLength];
    uint32_t record;
  };
  std::vector<std::vector<std::streamoff>> levels;
  std::unordered_map<std::streamoff, index_node_st> changed;  // what is written at the end
  std::unordered_set<std::streamoff> seen;
  const uint64_t blocks = static_cast<uint64_t>(std::max<std::streamoff>(file->end_offset, 0)) / kIndexBlockSize +
                          file->file->get_size() / kIndexBlockSize;
  size_t leaf_depth = 0;
  // Fills in the node's greatest pair; false where the tree is not whole.
  const auto visit = [&](auto& self, std::streamoff offset, size_t depth, pair_st* greatest) -> bool {
    if (depth >= kMaxDepth || !seen.insert(offset).second || seen.size() > blocks) return false;
    index_node_st node = file->node(this, offset);
    if (node.bitmap || node.key_length != length || node.root != (depth == 0)) return false;
    if (levels.size() <= depth) levels.emplace_back();
    levels[depth].push_back(offset);
    if (node.leaf) {
      if (leaf_depth == 0) leaf_depth = depth + 1;
      if (leaf_depth != depth + 1 || node.count == 0) return depth == 0 && node.count == 0;
      key_iterator_st it;
      goto_last_key(node, &it);
      std::memcpy(greatest->key, it.key(), length);
      greatest->record = it.record;
      return true;
    }
    if (node.count == 0) return false;
    bool fixed = false;
    for (uint32_t i = 0; i < node.count; ++i) {
      char* entry = basic_entry(&node, i);
      pair_st below;
      if (!self(self, idx_load_be32(entry + length + 4), depth + 1, &below)) return false;
      if (compare_pair(entry, idx_load_be32(entry + length), below.key, below.record, length) != 0) {
        if (length != 0) std::memcpy(entry, below.key, length);
        idx_store_be32(entry + length, below.record);
        fixed = true;
      }
    }
    const char* last = basic_entry(node, node.count - 1);
    if (length != 0) std::memcpy(greatest->key, last, length);
    greatest->record = idx_load_be32(last + length);
    if (fixed) changed[offset] = node;
    return true;
  };
  pair_st top;
  if (!visit(visit, header.root, 0, &top)) return;
  const auto current = [&](std::streamoff offset) -> index_node_st& {
    auto found = changed.find(offset);
    if (found == changed.end()) found = changed.emplace(offset, file->node(this, offset)).first;
    return found->second;
  };
  std::unordered_set<std::streamoff> touched;  // nodes that really differ from the disk
  for (const auto& [offset, node] : changed) touched.insert(offset);
  // Each level's pairs ascend from node to node. A pair that ends one leaf and starts the next
  // was moved by the change cut short and written twice: the right leaf lets it go.
  const std::vector<std::streamoff>& leaves = levels.back();
  for (size_t i = 1; i < leaves.size(); ++i) {
    key_iterator_st last;
    const index_node_st left = file->node(this, leaves[i - 1]);
    goto_last_key(left, &last);
    pair_st before;
    std::memcpy(before.key, last.key(), length);
    before.record = last.record;
    index_node_st& right = current(leaves[i]);
    key_iterator_st first;
    goto_first_key(right, &first);
    const int c = compare_pair(before.key, before.record, first.key(), first.record, length);
    if (c > 0) return;
    if (c == 0 && right.count > 1) {
      delete_key(&right, &first);
      touched.insert(leaves[i]);
    }
  }
  for (const std::vector<std::streamoff>& level : levels) {
    for (size_t i = 0; i < level.size(); ++i) {
      const uint32_t left = i == 0 ? kIndexNoNode : static_cast<uint32_t>(level[i - 1]);
      const uint32_t right = i + 1 == level.size() ? kIndexNoNode : static_cast<uint32_t>(level[i + 1]);
      const index_node_st& seen_node = file->node(this, level[i]);
      if (seen_node.left == left && seen_node.right == right && touched.count(level[i]) == 0) continue;
      index_node_st& node = current(level[i]);
      node.left = left;
      node.right = right;
      touched.insert(level[i]);
    }
  }
  if (touched.empty()) return;
  for (const std::streamoff offset : touched) file->write_node(&changed.at(offset));
  finish_change();
}

}  // namespace qzbase
