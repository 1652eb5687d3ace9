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

#include <map>
#include <string>
#include <vector>

#include "objects/class.h"
#include "objects/object.h"

namespace qzbase {

struct collection_entry_st {
  Variant value;
  uint64_t position;  // 0-based index in the entry vector
  String key;         // empty for an entry added without a key
  bool keyed;         // added with a key (an empty one included)
};

// A key's code points laid out as bytes whose plain byte order is the keys' order: case-sensitive
// code-point order, a proper prefix first. Every key is decoded by its own charset, binary text one
// byte per code point (a byte from 0x80 up as the high value binary text always decodes to), so
// all keys, binary or not, lie in one total order. The text is not copied: a key in the map points
// at its entry's key, a key looked up at the caller's.
struct collection_key {
  explicit collection_key(const String& key);
  const String* text;
  std::string order;  // each code point in a prefix-free, order-keeping variable-length form
};

// Keys compare case-sensitively in code-point order by their order bytes, made once per key
// instead of decoding both at each step. Comparing a binary key's raw bytes with the bytes of a
// text key instead would not be transitive (two texts equal in code points differ in bytes).
struct collection_key_less {
  bool operator()(const collection_key& a, const collection_key& b) const { return a.order < b.order; }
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

  std::map<collection_key, collection_entry_st*, collection_key_less> keys;
  std::vector<collection_entry_st*> entries;
  int32_t keysort = 0;
};

extern const native_member_def_st collection_members[];
extern const native_member_def_st collection_iterator_members[];
Object* new_collection(VmStack* stack, Class* cls);
Object* new_forward_index_iterator(VmStack* stack, Class* cls);
Object* new_reverse_index_iterator(VmStack* stack, Class* cls);
Object* new_forward_key_iterator(VmStack* stack, Class* cls);
Object* new_reverse_key_iterator(VmStack* stack, Class* cls);

}  // namespace qzbase
