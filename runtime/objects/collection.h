// collection.h - "Collection": an ordered list of values, numbered from 1, each optionally reached
// by a character key; and its four iterators (by position or by key, forwards or backwards).
//
// The entries, the key map and KeySort are guarded by the object's property lock: shared for
// reads, exclusive for changes. A value replaced or removed under the lock is released only after
// the lock is dropped, so an object's DESTROY never runs while the collection is locked.
//
// Iterators keep a position number (index orders) or a copy of the current key (key orders), never
// a pointer into the collection: each step finds its place again under the shared lock, so entries
// added or removed meanwhile (by the loop's own body or another thread) leave no dangling position.
// Key and Value without a current entry raise 2061.
#pragma once

#include <qzbase.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "objects/class.h"
#include "objects/object.h"

namespace qzbase {

struct collection_entry_st {
  Variant value;
  uint64_t position;  // 0-based index in the entry vector
  String key;         // empty for an entry added without a key
  bool keyed;         // added with a key (an empty one included)
  std::string order;  // a keyed entry's order bytes (collection_key)
  uint64_t hash = 0;  // and their hash (collection_key_index::hash_of)
};

// A key's code points laid out as bytes whose plain byte order is the keys' order: case-sensitive
// code-point order, a proper prefix first. Every key is decoded by its own charset, binary text one
// byte per code point (a byte from 0x80 up as the high value binary text always decodes to), so
// all keys, binary or not, lie in one total order, and two keys are equal exactly when their order
// bytes are. Comparing a binary key's raw bytes with the bytes of a text key instead would not be
// transitive (two texts equal in code points differ in bytes).
struct collection_key {
  explicit collection_key(const String& key);
  std::string order;  // each code point in a prefix-free, order-keeping variable-length form
};

// Keyed entries by their order bytes, hashed: open addressing with linear probing, at most three
// quarters full. A slot holds the entry's position and the top of its hash, 8 bytes: the table stays
// small. The top of the hash also gives the slot's home, so growing and erasing move slots without
// reading the entries.
class collection_key_index {
 public:
  using entry_vector = std::vector<collection_entry_st*>;
  static uint64_t hash_of(std::string_view order);
  // The entry of those order bytes, or null.
  collection_entry_st* find(const entry_vector& entries, std::string_view order, uint64_t hash) const;
  // Enters entries[position] (keyed, its order and hash set); false (nothing entered) when that
  // key is present.
  bool insert(const entry_vector& entries, size_t position);
  // Takes out the keyed entries[position] before it leaves the vector: the later positions move
  // down by one.
  void erase(const entry_vector& entries, size_t position);
  void clear();
  size_t size() const { return count_; }

 private:
  struct slot_st {
    uint32_t tag;       // the hash's top 32 bits
    uint32_t position;  // the entry's position + 1; 0: free
  };
  static uint32_t tag_of(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  void grow();
  std::vector<slot_st> slots_;  // empty or a power of two
  size_t count_ = 0;
};

class Collection_Object : public Object {
 public:
  explicit Collection_Object(Class* cls);
  ~Collection_Object() override;  // frees the entries
  // Object::destroy, then every entry's value is released with the stack (outside the lock).
  void destroy(VmStack* stack) override;

  // Appends an entry without a key / with a key (2062 when the key is present).
  void add(VmStack* stack, const Variant* value);
  void add(VmStack* stack, const String& key, const Variant* value);
  size_t count() const;

  // The keyed entries in key order, under the property lock (shared or exclusive): made again on
  // the first call after a change other than an append of a key above every other, and valid
  // until the next change.
  const std::vector<collection_entry_st*>& sorted_keys() const;
  // Under the exclusive lock, after keys changed: appended is the one entry added, or null for
  // any other change.
  void keys_changed(collection_entry_st* appended);

  // A lookup or an append hashes the key once instead of comparing it along a tree.
  collection_key_index keys;
  std::vector<collection_entry_st*> entries;
  int32_t keysort = 0;

 private:
  mutable std::mutex sorted_lock_;  // readers share the property lock: one of them sorts
  mutable std::vector<collection_entry_st*> sorted_;
  mutable bool sorted_valid_ = true;
};

extern const native_member_def_st collection_members[];
extern const native_member_def_st collection_iterator_members[];
Object* new_collection(VmStack* stack, Class* cls);
Object* new_forward_index_iterator(VmStack* stack, Class* cls);
Object* new_reverse_index_iterator(VmStack* stack, Class* cls);
Object* new_forward_key_iterator(VmStack* stack, Class* cls);
Object* new_reverse_key_iterator(VmStack* stack, Class* cls);

}  // namespace qzbase
