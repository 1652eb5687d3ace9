// map.h - "Map": an ordered dictionary whose keys and values are any comparable language values,
// its iterator "Map.ForwardIterator", and "ArrayIterator", the iterator FOR EACH uses over arrays.
//
// Keys order by the value comparison (no stack: strings compare exactly; a binary text against
// another text by the code points each decodes to, so that all texts share one order); a null key
// sorts before every other key, and two null keys are one key. A key the comparison cannot order (a type it
// does not compare, a NaN) raises kErrOperandTypeMismatch and leaves the map unchanged: every operation checks the key
// before it touches the tree, so no such key ever enters it.
//
// The tree is guarded by the object's property lock (shared for reads, exclusive for changes);
// replaced and removed values are released only after the lock is dropped. The map iterator keeps
// a copy of its current key and finds the next one again under the shared lock at every step.
#pragma once

#include <qzbase.h>

#include <map>

#include "base/fast_paths.h"
#include "objects/object.h"

namespace qzbase {

struct map_key_less {
  // 107 for keys the comparison cannot order. Two integers compare by their values right here.
  bool operator()(const Variant& a, const Variant& b) const {
    if (integers_direct && a.tag == VT_INTEGER && b.tag == VT_INTEGER) return a.integer.value < b.integer.value;
    return less(a, b);
  }
  bool less(const Variant& a, const Variant& b) const;
  // Taken from the fast-path switch when the map is made.
  bool integers_direct = fast_paths_on();
};

class Map_Object : public Object {
 public:
  explicit Map_Object(Class* cls);
  // Releases the keys, which stay in the map to its end, and the values left in it, through
  // release_at_deletion.
  ~Map_Object() override;
  // Object::destroy, then the values are released with the stack (outside the lock).
  void destroy(VmStack* stack) override;

  // Inserts copies of key and value; 2062 when the key is present, 107 for a key that cannot be
  // ordered.
  void add(VmStack* stack, const Variant* key, const Variant* value);

  std::map<Variant, Variant, map_key_less> items;
  // How many keys and values of items hold a string, object, array or reference (under the lock):
  // where none does, tearing the map down has nothing to release and skips the walks over it.
  size_t owning_keys = 0;
  size_t owning_values = 0;
};

// FOR EACH over an array: a share of the array's element block taken when the enumeration began
// (later writes to the array copy the block and leave this one as it was).
class Array_Iterator_Object : public Object {
 public:
  explicit Array_Iterator_Object(Class* cls);
  ~Array_Iterator_Object() override;
  void destroy(VmStack* stack) override;  // releases the array with the stack

  Variant array;  // an array value, empty until set
  uint64_t position = 0;
  symbol_id_type movenext = 0;  // the symbol last found to name MoveNext (0: none yet)
};

// object_member_hooks.next_array_element: MoveNext and Value of an Array_Iterator_Object in one.
int array_iterator_next(Object* obj, VmStack* stack, symbol_id_type method, Variant* out);

extern const native_member_def_st map_members[];
extern const native_member_def_st map_iterator_members[];
extern const native_member_def_st array_iterator_members[];
Object* new_map(VmStack* stack, Class* cls);
Object* new_map_iterator(VmStack* stack, Class* cls);
Object* new_array_iterator(VmStack* stack, Class* cls);

}  // namespace qzbase
