// index.h - one tag of an index file: its key builders and the codec of its nodes.
//
// The key builder is chosen once per tag from the key's type and flags and kept as a member
// function reference, so building a key is one indirect call. Keys compare with memcmp only.
//
// Nodes are walked one key at a time through a key_iterator_st. Compact leaves decode strictly
// forward from the first key (each key drops the prefix it shares with the one before and its
// trailing pad bytes); inserting or deleting a key re-encodes only the key that follows it.
#pragma once

#include <qzbase.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <memory>
#include <type_traits>
#include <vector>

#include "indexes/index_format.h"
#include "vm/program.h"

namespace qzbase {

class DbfFile;
class IndexFile;
class SortedPairs;  // indexes/key_runs.h

// What analysing a key or FOR expression found out.
struct IndexExpressionInfo {
  std::unique_ptr<const Program> program;
  int key_type = 0;       // IndexKeyType; 0 when the expression's type is not known
  size_t key_length = 0;  // bytes, the null marker included
  bool nullable = false;
  bool binary = false;           // the text is in the binary character set
  bool nocptrans = false;        // the text comes from a field stored without code-page translation
  bool untyped_number = false;   // a number of no static type: integer on one record, numeric on another
  std::vector<uint16_t> fields;  // field numbers the program reads
};

// Answer of a seek: a key whose first n bytes equal the searched ones; the nearest key in the
// search direction that does not match; no key in that direction.
enum SeekResult : int { SEEK_RESULT_FOUND = 0, SEEK_RESULT_NEAR = 1, SEEK_RESULT_NONE = 2 };

// One step of a descent: a copy of a branch node and the iterator on the entry that led down.
struct index_waypoint_st {
  index_node_st node;
  key_iterator_st it;
};
// The waypoints of one descent, root first. The slots are kept from one update to the next, so a
// descent allocates nothing; a root split puts a waypoint in front, and references to the others
// stay valid through it.
class index_path {
 public:
  void clear() { begin_ = end_ = kFront; }
  size_t size() const { return end_ - begin_; }
  index_waypoint_st& operator[](size_t i) { return slots_[begin_ + i]; }
  const index_waypoint_st& operator[](size_t i) const { return slots_[begin_ + i]; }
  // While descending only: the slots may move. The node is a branch, whose iterator needs its
  // current key alone (the other key buffer serves compact leaves): the copy leaves out the
  // buffers' unused bytes, which make most of the iterator.
  void push_back(const index_node_st& node, const key_iterator_st& it) {
    if (end_ == slots_.size()) slots_.resize(end_ + 1);
    index_waypoint_st& w = slots_[end_];
    w.node = node;
    static_assert(std::is_trivially_copyable_v<key_iterator_st> && std::is_standard_layout_v<key_iterator_st>);
    std::memcpy(static_cast<void*>(&w.it), &it, offsetof(key_iterator_st, keys));
    std::memcpy(w.it.key(), it.key(), node.key_length);
    ++end_;
  }
  void push_front(const index_waypoint_st& waypoint);

 private:
  // Room in front for the root splits of one insert (each of its two leaf splits may add one).
  static constexpr size_t kFront = 4;
  std::vector<index_waypoint_st> slots_ = std::vector<index_waypoint_st>(kFront);
  size_t begin_ = kFront;
  size_t end_ = kFront;
};

// Type codes of a key expression (the low four bits of the expression's type code).
enum IndexKeyType : int {
  INDEX_KEY_LOGICAL = 1,
  INDEX_KEY_INTEGER = 5,
  INDEX_KEY_NUMERIC = 6,
  INDEX_KEY_CURRENCY = 7,
  INDEX_KEY_DATE = 8,
  INDEX_KEY_DATETIME = 9,
  INDEX_KEY_CHARACTER = 10,
};

class Index {
 public:
  // file may be null for a tag that only builds keys; charset is then the table's.
  Index(IndexFile* file, std::streampos header_offset, const Charset* charset = nullptr);
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // --- the tag's expressions (the table must be bound to the stack) ---

  // Compiles text as an expression of the table, runs it once on the current record and fills
  // info: the key type and length the value needs (dbf_invalid_index_key_len when the value's
  // type contradicts the static one, dbf_error_type_index_expression for a type no key holds).
  // stored: the text comes from the file, and one that does not compile raises
  // dbf_index_file_corrupted.
  static void analze_expression(VmStack* stack, DbfFile* dbf, const String& text, const Collation* collation,
                                IndexExpressionInfo* info, bool stored = false);
  // Reads the header, takes its collation and analyses the key and FOR texts; then chooses the key
  // builder. kErrInvalidKeyLength for a key that no longer fits its text, kErrFilterNotLogical for
  // a FOR that is not logical. dbf_index_file_corrupted for a tag opened with a stack but without a
  // key text, a collation not known, texts that do not compile, a key of a type no tag holds, or a
  // binary tag over anything but a logical key. Without a stack only the header and collation are
  // taken: such a tag can be walked and sought but builds no keys (has_expressions() is false).
  void open(VmStack* stack, DbfFile* dbf);
  bool has_expressions() const { return key_info.program != nullptr; }
  // A FOR expression as analysed is a condition: logical, or null on the record it ran on with
  // no static type (a null condition counts as false, as eval_filter takes it).
  static bool is_condition(const IndexExpressionInfo& info) {
    return info.key_type == INDEX_KEY_LOGICAL || (info.key_type == 0 && info.nullable);
  }
  bool has_key_builder() const { return builder_ != nullptr; }
  // The key of the current record, padded to the key length; returns the key length.
  // dbf_error_index_cannot_store_null for a null key of a tag without the nullable option.
  size_t eval_key(VmStack* stack, char* buffer, size_t size);
  // The FOR condition on the current record; true without one. kErrInvalidArgument for a value that
  // is neither logical nor null.
  bool eval_filter(VmStack* stack);
  // False when the key expression is one plain field read.
  bool key_is_expression() const;

  IndexExpressionInfo key_info;
  IndexExpressionInfo for_info;
  // The pending change of one record write (key upkeep).
  char new_key[kIndexMaxKeyLength] = {};
  char old_key[kIndexMaxKeyLength] = {};
  bool insert_new = false;
  bool delete_old = false;

  // --- keys ---

  using key_builder = size_t (Index::*)(const Variant* value, bool pad, char* buffer, size_t length) const;

  // The tag's collation; its pad byte becomes the tag's.
  void set_collation(const Collation* collation);
  const Collation* collation() const { return collation_; }
  char pad_byte() const { return pad_; }
  uint32_t key_length() const { return header.key_length; }

  // Chooses the builder for a key of this type and the tag's nullable option (header.options);
  // binary: the text is in the binary character set; nocptrans: it comes from a field stored
  // without code-page translation. dbf_error_type_index_expression for another type.
  void choose_key_builder(int key_type, bool binary, bool nocptrans);
  // Runs the tag's builder with the tag's key length; the buffer must hold it.
  size_t create_key(const Variant* value, char* buffer, size_t length, bool pad) const;

  size_t create_logical_key(const Variant* value, bool pad, char* buffer, size_t length) const;
  size_t create_int4_bigendian_key(const Variant* value, bool pad, char* buffer, size_t length) const;
  size_t create_float8_bigendian_key(const Variant* value, bool pad, char* buffer, size_t length) const;
  size_t create_currency8_bigendian_key(const Variant* value, bool pad, char* buffer, size_t length) const;
  size_t create_date_key(const Variant* value, bool pad, char* buffer, size_t length) const;
  size_t create_datetime_key(const Variant* value, bool pad, char* buffer, size_t length) const;
  size_t create_char_key(const Variant* value, bool pad, char* buffer, size_t length) const;
  size_t create_char_nocptrans_key(const Variant* value, bool pad, char* buffer, size_t length) const;
  size_t create_binary_key(const Variant* value, bool pad, char* buffer, size_t length) const;
  // A marker byte (0 for null, 0x80 otherwise) in front of the inner builder's key.
  size_t create_nullable_key(const Variant* value, bool pad, char* buffer, size_t length) const;

  // --- nodes ---

  // A new empty compact leaf whose bit fields hold these maxima (record maximum non-zero,
  // duplicate and trailing maxima at least the key length).
  void init_compact_node(index_node_st* node, uint32_t key_length, uint64_t max_record, uint32_t max_dup,
                         uint32_t max_trail, bool leaf) const;

  // Stepping inside one node (basic or compact). First on an empty node stands beyond the last
  // key (index = count); last on an empty node stands before the first (-1). Next from beyond
  // the last key raises dbf_error_eof, previous from before the first dbf_error_bof.
  void goto_first_key(const index_node_st& node, key_iterator_st* it) const;
  void goto_next_key(const index_node_st& node, key_iterator_st* it) const;
  void goto_prev_key(const index_node_st& node, key_iterator_st* it) const;
  void goto_last_key(const index_node_st& node, key_iterator_st* it) const;
  // The record of the key after the iterator's (forward) or before it, when the node has one;
  // else 0.
  uint32_t record_beside(const index_node_st& node, const key_iterator_st& it, bool forward) const;
  // Stands on key `index` (0..count; count is beyond the last key).
  void goto_key(const index_node_st& node, key_iterator_st* it, uint32_t index) const;

  void goto_first_compact_key(const index_node_st& node, key_iterator_st* it) const;
  void goto_next_compact_key(const index_node_st& node, key_iterator_st* it) const;
  // The common step of a walk: the next key inside the same compact leaf, and (ahead not null)
  // the record of the one after it (0 at the leaf's end). False, with nothing changed, where that
  // does not apply.
  bool step_in_compact_leaf(const index_node_st& node, key_iterator_st* it, uint32_t* ahead) const;
  void goto_last_compact_key(const index_node_st& node, key_iterator_st* it) const;

  // Inserts the key before the iterator's key (or at the end when it stands beyond the last);
  // the iterator then stands on the new key. False, with the node unchanged, when the leaf lacks
  // the room. A record number above the record mask rebuilds the leaf with wider entries first.
  bool insert_compact_key(index_node_st* node, key_iterator_st* it, const char* key, uint32_t record) const;
  // Removes the iterator's key; the iterator then stands on the key that followed it (or beyond
  // the last key).
  void delete_compact_key(index_node_st* node, key_iterator_st* it) const;
  // Copies the source's keys in order into two fresh leaves of its geometry: into the left while
  // its entries and data stay within 243 bytes (the first key always), the rest into the right.
  // Offsets of the halves are left as the caller set them; both iterators end beyond the last key.
  void split_compact_node(const index_node_st& source, index_node_st* left, key_iterator_st* left_it,
                          index_node_st* right, key_iterator_st* right_it) const;

  // --- B-tree: search and navigation ---
  //
  // Every descent, top and bottom first confirms the header version (check_version). The node
  // and iterator filled in are the caller's cursor; the walk steps never re-read the header.

  // Shared files: re-reads the header unless the lock has been held since it was last confirmed;
  // a changed version drops the file's cached nodes.
  void check_version();
  // The node the header names as root carries the root attribute; dbf_index_file_corrupted
  // otherwise (a root pointer that leads into the middle of a tree, or to no node of it).
  void check_root();
  // The first key whose first n bytes are at least the key's: SeekResult.
  int internal_seek(const char* key, size_t n, index_node_st* node, key_iterator_st* it);
  // dir 1 or 2; rng 2 makes the bound exclusive. n is clamped to the key length.
  int seek(const char* key, size_t n, index_node_st* node, key_iterator_st* it, SeekDir dir, int rng);
  // The first pair at least (key, record) over the whole key: 0 that pair, 1 another, 2 none.
  int seek_record(const char* key, uint32_t record, index_node_st* node, key_iterator_st* it);
  int internal_seek_record_for_update(const char* key, uint32_t record, index_node_st* node, key_iterator_st* it,
                                      index_path* path);
  // Stand on the first or last key of the tag; false when the tag is empty (the iterator then
  // stands beyond the last key, or before the first).
  bool go_top(index_node_st* node, key_iterator_st* it);
  bool go_bottom(index_node_st* node, key_iterator_st* it);
  // One key on or back, crossing to the sibling leaf; false beyond the last key or before the
  // first (the iterator stays there).
  bool go_next(index_node_st* node, key_iterator_st* it);
  // go_next, and the record of the key after the new one (record_beside) for the caller to
  // fetch ahead, unless ahead is null.
  bool go_next(index_node_st* node, key_iterator_st* it, uint32_t* ahead);
  bool go_prev(index_node_st* node, key_iterator_st* it);

  // Node scans: 0 equal, 1 greater, 2 past the end (the iterator then stands beyond the last).
  int seek_first_key(const index_node_st& node, key_iterator_st* it, const char* key, size_t n) const;
  int seek_first_unique_key(const index_node_st& node, key_iterator_st* it, const char* key, uint32_t record) const;
  int seek_bitmap_entry(const index_node_st& node, key_iterator_st* it, uint32_t record) const;

  // --- B-tree: update (the index file must be locked) ---

  bool insert_key(const char* key, size_t record);
  // Fills the empty tag of compact leaves from count pairs in ascending (key, record) order,
  // each the key's bytes followed by the record number (4 bytes, native order): leaves and
  // branches as full as their keys allow, built from the bottom up. With an order, pair i is the
  // order[i]-th of pairs (the pairs themselves need not be sorted then).
  void load_sorted(const char* pairs, size_t count, const uint32_t* order = nullptr);
  // The same from pairs handed out one at a time, in that order.
  void load_sorted(SortedPairs& pairs);
  // False when the pair is not in the tag.
  bool delete_key(const char* key, size_t record);
  // After a writer died in the middle of a change: sets each level's sibling links and each
  // branch entry's pair from what the tree holds, drops a pair a leaf repeats from the leaf
  // before it, and writes the nodes that differ (the header's version raised when any did).
  // Nothing is written when the tree itself is not whole (a cycle, a node of another kind or
  // tag, keys out of order): its reads report that. The file is locked; nothing is deferred or
  // changing.
  void repair_links();
  // The tag directory's reach: the greatest offset among its nodes and the headers of the tags it
  // names. dbf_index_file_corrupted where the tree does not read whole.
  std::streamoff directory_reach();
  // Binary tags: sets the record's bit for a key starting with 'T', clears it otherwise.
  bool replace_bit(size_t record, const char* key);
  // A new block at the file end.
  std::streamoff alloc(size_t size);

  bool insert_leaf_key(index_node_st* node, key_iterator_st* it, const char* key, uint32_t record);
  bool insert_bitmap_entry(index_node_st* node, key_iterator_st* it, const char* key, uint32_t record) const;
  bool insert_basic_key(index_node_st* node, key_iterator_st* it, const char* key, uint32_t child,
                        uint32_t record) const;
  void replace_basic_key(index_node_st* node, key_iterator_st* it, const char* key) const;
  void replace_basic_recno(index_node_st* node, key_iterator_st* it, uint32_t record) const;
  void replace_basic_pointer(index_node_st* node, key_iterator_st* it, uint32_t child) const;
  // Removes the iterator's entry of a compact leaf or basic node.
  void delete_key(index_node_st* node, key_iterator_st* it) const;

  // Empty nodes of this tag: a branch, and a leaf of the tag's kind.
  void init_branch_node(index_node_st* node) const;
  void init_leaf_node(index_node_st* node) const;

  IndexFile* file;
  std::streampos header_offset;
  idx_header_st header;
  const Charset* charset;             // the table's
  uint64_t confirmed_generation = 0;  // lock generation at which the header was last confirmed

 private:
  int descend(const char* key, size_t n, bool by_record, uint32_t record, index_node_st* out, key_iterator_st* it,
              index_path* path);
  // The entry a descent followed into a node: the pair it holds (null at the root), and whether
  // it was the first (last) entry of a node without a left (right) sibling.
  struct edge_st {
    const char* upper = nullptr;  // points into the cached parent, valid for the descent
    uint32_t upper_record = 0;
    bool first_on_left = true;
    bool last_on_right = true;
    bool sought_below = false;  // the sought pair is at most the entry's (descents only)
    // Into the child of entry `index` of a branch.
    void follow(const index_node_st& node, uint32_t index) {
      upper = node.raw + idx_node_at::body + static_cast<size_t>(index) * (node.key_length + 8);
      upper_record = idx_load_be32(upper + node.key_length);
      first_on_left = index == 0 && node.left == kIndexNoNode;
      last_on_right = index + 1 == node.count && node.right == kIndexNoNode;
      sought_below = false;
    }
  };
  // dbf_index_file_corrupted when the node reached contradicts the entry that led to it: a
  // sibling beyond the tree's edge, or a branch whose greatest pair lies above the entry's.
  void check_reached(const index_node_st& node, const edge_st& from) const;
  // The sibling part of it alone: what a descent checks at each level (the keys it meets are
  // checked against the entry as they are scanned).
  void check_edges(const index_node_st& node, const edge_st& from) const {
    if ((from.first_on_left && node.left != kIndexNoNode) || (from.last_on_right && node.right != kIndexNoNode)) {
      throw_corrupted();
    }
  }
  [[noreturn]] static void throw_corrupted();
  // A descent that stopped at a leaf's first key: the last key of the leaf on its left lies below
  // the sought key (over n bytes, or as a pair); dbf_index_file_corrupted otherwise.
  void check_left_below(const index_node_st& node, const char* key, size_t n, bool by_record, uint32_t record) const;
  void require_update() const;
  // Splits a full leaf before (key, record) goes in at the iterator; the parents take the new
  // half's entry (and split in turn).
  void split_node_recursive(index_node_st* node, key_iterator_st* it, index_path* path, const char* key,
                            uint32_t record);
  // Puts the two halves of a split node in its place in the sibling chain and writes them, right
  // half first, then points the old neighbours at them.
  void link_split_halves(const index_node_st& old, index_node_st* left, index_node_st* right);
  // Inserts (key, record, child) before the parent's iterator entry, splitting the parent when it
  // is full; the iterator then follows the entry of the child half that holds the insert point.
  void insert_branch_key(index_waypoint_st* parent, const char* key, uint32_t record, uint32_t child, index_path* path,
                         bool child_goes_right);
  void parent_nodes_fixup(const index_node_st& node, const key_iterator_st& it, index_path* path, size_t level);
  void unlink_child_node_recursive(index_node_st* node, key_iterator_st* it, index_path* path, size_t level);
  void finish_change(uint64_t changes = 1);
  // Backward steps in a compact leaf: the leaf's keys decoded once, then taken by index.
  void step_back_in_leaf(const index_node_st& node, key_iterator_st* it);
  // Reads the sibling leaf at `to` into *node for a walk (dbf_index_file_corrupted when the
  // chain is damaged or loops).
  void step_to_sibling(index_node_st* node, key_iterator_st* it, uint32_t to, bool rightwards);
  // A walk that found no further sibling stands in the tree's last leaf (rightwards) or its
  // first: a sibling chain cut short would end it early (dbf_index_file_corrupted).
  void check_walk_end(const index_node_st& node, bool rightwards);

  struct leaf_keys_entry {
    uint32_t data_pos, stored, dup, trail, record;
  };
  struct leaf_keys_memo {
    std::streamoff offset = -1;
    uint32_t count = 0;
    char raw[kIndexNodeSize];
    std::vector<char> keys;  // count x key length
    std::vector<leaf_keys_entry> entries;
  };
  leaf_keys_memo memo_;
  index_path path_;  // the descent of insert_key and delete_key

  bool insert_compact_fitting(index_node_st* node, key_iterator_st* it, const char* key, uint32_t record) const;
  bool widen_compact_node(index_node_st* node, key_iterator_st* it, const char* key, uint32_t record) const;
  void goto_basic_key(const index_node_st& node, key_iterator_st* it, uint32_t index) const;

  const Collation* collation_ = nullptr;
  char pad_ = ' ';
  key_builder builder_ = nullptr;
  key_builder inner_builder_ = nullptr;
};

}  // namespace qzbase
