// map.cpp - "Map", "Map.ForwardIterator" and "ArrayIterator".
#include "objects/map.h"

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <typeinfo>
#include <vector>

#include "objects/class.h"
#include "values/comparison.h"
#include "values/release_nesting.h"
#include "values/string_internal.h"
#include "vm/execute.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

// A binary text against another text: each decoded by its own charset (the binary one a byte at a
// time, as binary text always is), in code-point order, a proper prefix first. The value
// comparison would read both as raw bytes here, while two other texts compare by code points, so
// two texts equal to each other could differ from the same binary key and the tree lose its order.
int compare_mixed_texts(const String& a, const String& b) {
  // A binary text's charset is replaced by Charset::binary, so it is decoded one byte to one code
  // point; any other text keeps its own charset and may take several bytes for each code point.
  const Charset* acs = is_binary_charset(a.get_charset()) ? Charset::binary : a.get_charset();
  const Charset* bcs = is_binary_charset(b.get_charset()) ? Charset::binary : b.get_charset();
  const char* p = a.read();
  const char* pe = a.end();
  const char* q = b.read();
  const char* qe = b.end();
  // Each pass decodes one code point from each side and compares them; the first difference
  // decides the order.
  while (p < pe && q < qe) {
    int c = Collation::unicode_machine->compare(acs->next(&p, pe), bcs->next(&q, qe));
    if (c != 0) return c;
  }
  // One text ran out while the other did not: the shorter one, a proper prefix, sorts first. For
  // "ab" against "abc" the loop stops with p at the end and q before it, so the result is -1.
  if (p < pe) return 1;
  return q < qe ? -1 : 0;
}

}  // namespace

// A strict weak order for std::map: null keys are all equivalent and precede everything, and a
// binary text against another kind of text goes through compare_mixed_texts; other pairs go
// through variant_cmp. Any pair it cannot order throws instead of returning.
bool map_key_less::less(const Variant& a, const Variant& b) const {
  QZ_TRACE;
  bool a_null = a.tag == VT_NULL;
  bool b_null = b.tag == VT_NULL;
  // With null a and 5 b this gives true, with 5 a and null b false, and with both null false both
  // ways, so two null keys count as the same key.
  if (a_null || b_null) return a_null && !b_null;
  if (a.tag == VT_STRING && b.tag == VT_STRING &&
      is_binary_charset(a.string.get_charset()) != is_binary_charset(b.string.get_charset())) {
    return compare_mixed_texts(a.string, b.string) < 0;
  }
  bool null_result = false;
  int r = variant_cmp(&a, &b, &null_result, nullptr);
  // A null result from the comparison is not expected once null keys are handled above.
  if (null_result) throw_assert_failed();
  if (r == kCmpUnordered) throw RuntimeError(kErrOperandTypeMismatch);
  return r < 0;
}

namespace {

// The owner is the Map link of the chain, not THIS: when a program class derives from Map, THIS is
// that program object.
Map_Object* self_of(VmStack* stack) { return static_cast<Map_Object*>(stack->method_context.owner); }

// Argument i comes from sp[nargs - i], so argument 1 is sp[nargs - 1] and argument nargs is sp[0].
// A reference is followed one level to the value it points at.
const Variant* argument(VmStack* stack, size_t nargs, size_t i) {
  const Variant* v = &stack->sp[nargs - i].value;
  return v->tag == VT_REFERENCE ? v->reference.target : v;
}

// 107 for a key no comparison can order, before the tree sees it (an empty tree compares nothing).
void check_key(const Variant* key) {
  // Integers always order.
  if (key->tag == VT_NULL || key->tag == VT_INTEGER) return;
  // Comparing the key with itself finds keys the comparison cannot order (a NaN, a type it does
  // not compare) even when the tree is empty and would compare nothing.
  bool null_result = false;
  if (variant_cmp(key, key, &null_result, nullptr) != 0) throw RuntimeError(kErrOperandTypeMismatch);
}

// Whether releasing v has anything to do.
bool owns_payload(const Variant& v) { return v.tag >= VT_STRING; }

// Copies key into an owned Variant (a reference is followed).
void copy_key(const Variant* key, Variant* out) {
  // The check comes first, so an unorderable key is never copied or stored.
  check_key(key);
  key->copy(out);
}

}  // namespace

Map_Object::Map_Object(Class* cls) : Object(cls) { QZ_TRACE; }

Map_Object::~Map_Object() {
  QZ_TRACE;
  // With no owning key or value and the fast paths on there is nothing to release, so the walk
  // over the tree is skipped.
  if (owning_keys == 0 && owning_values == 0 && fast_paths_on()) return;
  for (auto& [key, value] : items) {
    // std::map keys are const; the cast lets the key be released in place while the map is torn
    // down.
    release_at_deletion(const_cast<Variant&>(key));
    release_at_deletion(value);
  }
}

void Map_Object::destroy(VmStack* stack) {
  QZ_TRACE;
  destroy_releasing(stack, [this](std::vector<Variant>* taken) {
    // Only values that hold something need the release with the stack.
    const bool fast = fast_paths_on();
    // Only values are taken; the keys stay in the tree until the destructor releases them.
    if (fast && owning_values == 0) return;
    // With the fast paths on, exactly owning_values values are moved; otherwise every value is.
    taken->reserve(fast ? owning_values : items.size());
    for (auto& [key, value] : items) {
      if (!fast || owns_payload(value)) taken->emplace_back(std::move(value));
    }
    // Every value that owned something has been taken out, so the count returns to zero.
    owning_values = 0;
  });
}

void Map_Object::add(VmStack* stack, const Variant* key, const Variant* value) {
  QZ_TRACE;
  // Both copies are made before the lock. If anything throws, the ScopedValues release them and
  // the map is left unchanged.
  ScopedValue k(stack);
  copy_key(key, &k.value);
  ScopedValue v(stack);
  // A null value pointer stores an empty Variant under the key.
  if (value != nullptr) value->copy(&v.value);
  std::unique_lock<PropertyMutex> lock(property_lock);
  // lower_bound gives the first key not less than k, so that key equals k exactly when k is not
  // less than it either. The same iterator then serves as the insertion hint.
  auto it = items.lower_bound(k.value);
  if (it != items.end() && !items.key_comp()(k.value, it->first)) throw RuntimeError(kErrKeyExists);
  const bool owning_key = owns_payload(k.value);
  const bool owning_value = owns_payload(v.value);
  items.emplace_hint(it, std::move(k.value), std::move(v.value));
  // The counters grow only after emplace_hint succeeded, so a failed insert leaves them matching
  // the tree.
  owning_keys += owning_key;
  owning_values += owning_value;
}

namespace {

// Backs both "[]" reads and the Item method. It takes exactly one key and returns a copy of the
// value; a missing key is kErrNoSuchMember.
void item_access(VmStack* stack, size_t nargs, Variant* result) {
  QZ_TRACE;
  if (nargs != 1) throw RuntimeError(kErrInvalidArgument);
  const Variant* key = argument(stack, nargs, 1);
  check_key(key);
  Map_Object* m = self_of(stack);
  std::shared_lock<PropertyMutex> lock(m->property_lock);
  auto it = m->items.find(*key);
  if (it == m->items.end()) throw RuntimeError(kErrNoSuchMember);
  it->second.copy(result);
}

// The key is read from sp[0] and the new value from sp[1]. An existing key gets its value
// replaced; otherwise the pair is inserted.
void item_assign(VmStack* stack, size_t nargs) {
  QZ_TRACE;
  if (nargs != 2) throw RuntimeError(kErrInvalidArgument);
  Map_Object* m = self_of(stack);
  ScopedValue key(stack);
  copy_key(argument(stack, nargs, 2), &key.value);
  ScopedValue fresh(stack);
  argument(stack, nargs, 1)->copy(&fresh.value);
  // Declared before the lock, so the replaced value is destroyed, and released, only after the
  // lock has been dropped.
  ScopedValue old(stack);  // released after the lock is dropped
  std::unique_lock<PropertyMutex> lock(m->property_lock);
  auto it = m->items.lower_bound(key.value);
  if (it != m->items.end() && !m->items.key_comp()(key.value, it->first)) {
    // The count moves by the new value's ownership minus the old one's. Replacing a string with an
    // integer, for example, lowers owning_values by one.
    m->owning_values += owns_payload(fresh.value);
    m->owning_values -= owns_payload(it->second);
    old.value = std::move(it->second);
    it->second = std::move(fresh.value);
    return;
  }
  const bool owning_key = owns_payload(key.value);
  const bool owning_value = owns_payload(fresh.value);
  m->items.emplace_hint(it, std::move(key.value), std::move(fresh.value));
  m->owning_keys += owning_key;
  m->owning_values += owning_value;
}

void add(VmStack* stack, size_t nargs, Variant*) {
  QZ_TRACE;
  if (nargs < 2) throw RuntimeError(kErrInvalidArgument);
  // Argument 1 is the key and argument 2 the value. Extra arguments are accepted but ignored.
  self_of(stack)->add(stack, argument(stack, nargs, 1), argument(stack, nargs, 2));
}

void remove(VmStack* stack, size_t nargs, Variant*) {
  QZ_TRACE;
  if (nargs != 1) throw RuntimeError(kErrInvalidArgument);
  const Variant* key = argument(stack, nargs, 1);
  check_key(key);
  Map_Object* m = self_of(stack);
  // Both ScopedValues outlive the lock, so the removed key and value are released without it held.
  ScopedValue old_key(stack);
  ScopedValue old_value(stack);
  std::unique_lock<PropertyMutex> lock(m->property_lock);
  auto it = m->items.find(*key);
  if (it == m->items.end()) throw RuntimeError(kErrNoSuchMember);
  // The counters are adjusted while the entry can still be read, before its key and value are
  // moved out and the node erased.
  m->owning_keys -= owns_payload(it->first);
  m->owning_values -= owns_payload(it->second);
  old_key.value = std::move(const_cast<Variant&>(it->first));
  old_value.value = std::move(it->second);
  m->items.erase(it);
  lock.unlock();
}

// ---- Map.ForwardIterator -------------------------------------------------------------------------

class Map_Iterator : public Object {
 public:
  explicit Map_Iterator(Class* cls) : Object(cls) {}
  // Without a stack, the release here has none to run DESTROY code with; destroy normally empties
  // both fields first.
  ~Map_Iterator() override {
    map.release(nullptr);
    key.release(nullptr);
  }
  void destroy(VmStack* stack) override {
    Object::destroy(stack);
    Variant taken;
    Variant taken_key;
    {
      // Both fields are moved out under the iterator's own lock, then released with the stack
      // after the lock is dropped.
      std::unique_lock<PropertyMutex> lock(property_lock);
      taken = std::move(map);
      taken_key = std::move(key);
    }
    taken.release(stack);
    taken_key.release(stack);
  }

  // A counted reference keeps the map object alive while its native link is used.
  Variant map;  // the map enumerated (an object value: THIS, which keeps it alive)
  // Its native link: THIS is an object of a program's class when that class derives from Map.
  Map_Object* native = nullptr;
  Variant key;  // a copy of the current key
  // True until the first MoveNext, which starts at the smallest key.
  bool first = true;
  // Whether key holds a current entry; once false after a step, every later MoveNext stays false.
  bool current = false;
};

Map_Iterator* iterator_of(VmStack* stack) { return static_cast<Map_Iterator*>(stack->method_context.owner); }

Map_Object* map_of(Map_Iterator* it) {
  // An iterator that get_enumerator never linked to a map has no map to read.
  if (it->map.tag != VT_OBJECT || it->native == nullptr) throw RuntimeError(kErrNoSuchMember);
  return it->native;
}

void map_iterator_movenext(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Map_Iterator* it = iterator_of(stack);
  // Declared before the locks, so the previous key is released only after both have been dropped.
  ScopedValue replaced(stack);
  {
    // Locks the iterator first, then the map: the same order map_iterator_read uses.
    std::unique_lock<PropertyMutex> own(it->property_lock);
    Map_Object* m = map_of(it);
    std::shared_lock<PropertyMutex> lock(m->property_lock);
    auto next = m->items.end();
    if (it->first) {
      next = m->items.begin();
    } else if (it->current) {
      // The next key is searched for from a copy of the current one, so removing that key in
      // between does no harm. With keys 1, 3 and 5, and 3 removed, the step from 3 still lands on
      // 5.
      next = m->items.upper_bound(it->key);
    }
    it->first = false;
    it->current = next != m->items.end();
    replaced.value = std::move(it->key);
    if (it->current) next->first.copy(&it->key);
  }
  result->set_bool(it->current);
}

// Value true reads the current entry's value, false its key.
template <bool Value>
void map_iterator_read(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Map_Iterator* it = iterator_of(stack);
  std::shared_lock<PropertyMutex> own(it->property_lock);
  if (!it->current) throw RuntimeError(kErrNoSuchMember);
  Map_Object* m = map_of(it);
  std::shared_lock<PropertyMutex> lock(m->property_lock);
  // The entry is looked up again by its key copy on every read, since the map may have changed
  // since MoveNext.
  auto found = m->items.find(it->key);
  if (found == m->items.end()) throw RuntimeError(kErrNoSuchMember);  // removed meanwhile
  (Value ? found->second : found->first).copy(result);
}

void get_enumerator(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  // The iterator is made by class name through CreateObject, like any other object of that class.
  ObjectPointer iterator = CreateObject(stack, String("Map.ForwardIterator"), nullptr, 0);
  auto* it = static_cast<Map_Iterator*>(iterator.get_object());
  // THIS must have a control block, so that setting it into map takes a counted reference to it.
  Object* self = stack->method_context.object;
  if (self == nullptr || self->control == nullptr) throw_assert_failed();
  {
    std::unique_lock<PropertyMutex> lock(it->property_lock);
    it->map.set(self);
    // native is the Map link, which can differ from THIS when THIS is a program object derived
    // from Map.
    it->native = self_of(stack);
  }
  result->set(iterator);
}

// ---- ArrayIterator --------------------------------------------------------------------------------

Array_Iterator_Object* array_iterator_of(VmStack* stack) {
  return static_cast<Array_Iterator_Object*>(stack->method_context.owner);
}

// A value that is not an array counts as having no elements.
size_t element_count(const Array_Iterator_Object* it) {
  return it->array.tag == VT_ARRAY ? it->array.array.count() : 0;
}

void array_iterator_movenext(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Array_Iterator_Object* it = array_iterator_of(stack);
  size_t n = element_count(it);
  // position 0 is before the first element, and 1 to n are elements. At n + 1 the increment stops,
  // so with n = 2 the calls answer true, true, false, false and so on.
  if (it->position <= n) ++it->position;
  result->set_bool(it->position <= n);
}

void array_iterator_value(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Array_Iterator_Object* it = array_iterator_of(stack);
  // Positions are 1-based, and only 1 to n hold an element.
  if (it->position == 0 || it->position > element_count(it)) throw RuntimeError(kErrNoSuchMember);
  it->array.array.read(it->position)->copy(result);
}

}  // namespace

// MoveNext and Value in one call. It returns 1 with the next element in out, 0 at the end, or -1
// to leave the call to the usual member lookup.
int array_iterator_next(Object* obj, VmStack*, symbol_id_type method, Variant* out) {
  QZ_TRACE;
  // The class itself only: a program's class derived from it may have a MoveNext of its own.
  if (typeid(*obj) != typeid(Array_Iterator_Object)) return -1;
  auto* it = static_cast<Array_Iterator_Object*>(obj);
  // The symbol for MoveNext is cached after a lookup confirms the class's member is
  // array_iterator_movenext, so later calls skip the lookup.
  if (method != it->movenext) {
    const ClassMember* member = obj->get_class()->find_member(method);
    if (member == nullptr || member->method != &array_iterator_movenext) return -1;
    it->movenext = method;
  }
  const size_t n = element_count(it);
  if (it->position <= n) ++it->position;
  // Same stepping as array_iterator_movenext: past the end the position stays at n + 1.
  if (it->position > n) return 0;
  it->array.array.read(it->position)->copy(out);
  return 1;
}

Array_Iterator_Object::Array_Iterator_Object(Class* cls) : Object(cls) { QZ_TRACE; }

Array_Iterator_Object::~Array_Iterator_Object() {
  QZ_TRACE;
  array.release(nullptr);
}

void Array_Iterator_Object::destroy(VmStack* stack) {
  QZ_TRACE;
  Object::destroy(stack);
  array.release(stack);
}

// Null-terminated rows. "[]" has a getter and a setter, while Item, Add, Remove and get_enumerator
// are methods; Item reads the same way "[]" does.
const native_member_def_st map_members[] = {
    {"[]", 1, item_access, item_assign, nullptr},
    {"Add", 1, nullptr, nullptr, add},
    {"Item", 1, nullptr, nullptr, item_access},
    {"Remove", 1, nullptr, nullptr, remove},
    {"get_enumerator", 1, nullptr, nullptr, get_enumerator},
    {nullptr, 0, nullptr, nullptr, nullptr},
};

const native_member_def_st map_iterator_members[] = {
    {"Key", 1, map_iterator_read<false>, nullptr, nullptr},
    {"Value", 1, map_iterator_read<true>, nullptr, nullptr},
    {"MoveNext", 1, nullptr, nullptr, map_iterator_movenext},
    {nullptr, 0, nullptr, nullptr, nullptr},
};

const native_member_def_st array_iterator_members[] = {
    {"Value", 1, array_iterator_value, nullptr, nullptr},
    {"MoveNext", 1, nullptr, nullptr, array_iterator_movenext},
    {nullptr, 0, nullptr, nullptr, nullptr},
};

// The factory only allocates; the new object goes to the caller.
Object* new_map(VmStack*, Class* cls) {
  QZ_TRACE;
  return new Map_Object(cls);
}

Object* new_map_iterator(VmStack*, Class* cls) {
  QZ_TRACE;
  return new Map_Iterator(cls);
}

Object* new_array_iterator(VmStack*, Class* cls) {
  QZ_TRACE;
  return new Array_Iterator_Object(cls);
}

}  // namespace qzbase
