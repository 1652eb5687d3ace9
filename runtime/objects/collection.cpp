// collection.cpp - "Collection" and its iterators.
#include "objects/collection.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "values/release_nesting.h"
#include "values/string_internal.h"
#include "vm/execute.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

// Writes c as 1 to 7 bytes at out and returns their end: UTF-8's layout extended to every 32-bit
// value (lead bytes 0xF8..0xFE for the longer forms). A longer form has a higher lead byte and
// stands for higher values, and within one length the bytes are the value's bits from the top: so
// byte order is code-point order, and no form is the start of another, so whole texts compare as
// their code points do.
char* put_order(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
    return out;
  }
  int extra;
  unsigned char lead;
  if (c < 0x800) {
    extra = 1, lead = static_cast<unsigned char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    extra = 2, lead = static_cast<unsigned char>(0xE0 | (c >> 12));
  } else if (c < 0x200000) {
    extra = 3, lead = static_cast<unsigned char>(0xF0 | (c >> 18));
  } else if (c < 0x4000000) {
    extra = 4, lead = static_cast<unsigned char>(0xF8 | (c >> 24));
  } else if (c < 0x80000000) {
    extra = 5, lead = static_cast<unsigned char>(0xFC | (c >> 30));
  } else {
    extra = 6, lead = 0xFE;
  }
  *out++ = static_cast<char>(lead);
  for (int i = extra - 1; i >= 0; --i) *out++ = static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
  return out;
}

// Order bytes gathered on the stack and appended to the key's string in pieces: one append for a
// short key instead of a growth check per character.
class OrderWriter {
 public:
  explicit OrderWriter(std::string& out) : out_(out) {}
  void put(char32_t c) {
    if (at_ > buffer_ + sizeof buffer_ - 7) flush();
    at_ = put_order(at_, c);
  }
  void flush() {
    out_.append(buffer_, static_cast<size_t>(at_ - buffer_));
    at_ = buffer_;
  }

 private:
  std::string& out_;
  char buffer_[256];
  char* at_ = buffer_;
};

}  // namespace

// Each key is decoded by its own charset, binary text by Charset::binary.
collection_key::collection_key(const String& key) {
  const Charset* cs = key.get_charset();
  const bool binary = is_binary_charset(cs);
  if (binary) cs = Charset::binary;
  const char* p = key.read();
  const char* e = key.end();
  const sbcs_tables_st* t = binary ? nullptr : sbcs_tables(cs);
  if (!binary && (is_utf8_charset(cs) || (t != nullptr && t->ascii_identity))) {
    // ASCII (the usual key) in UTF-8 or a code page that keeps it is its own order form.
    const char* q = p;
    while (q < e && static_cast<unsigned char>(*q) < 0x80) ++q;
    if (q == e) {
      order.assign(p, e);
      return;
    }
  }
  OrderWriter w(order);
  if (t != nullptr) {
    for (; p < e; ++p) w.put(t->decode[static_cast<unsigned char>(*p)]);
  } else {
    bool u8 = is_utf8_charset(cs);
    while (p < e) {
      if (u8 && static_cast<unsigned char>(*p) < 0x80)
        w.put(static_cast<unsigned char>(*p++));
      else
        w.put(cs->next(&p, e));
    }
  }
  w.flush();
}

uint64_t collection_key_index::hash_of(std::string_view order) {
  QZ_TRACE;
  return std::hash<std::string_view>{}(order);
}

collection_entry_st* collection_key_index::find(const entry_vector& entries, std::string_view order,
                                                uint64_t hash) const {
  QZ_TRACE;
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = tag_of(hash);
  for (size_t i = tag & mask;; i = (i + 1) & mask) {
    const slot_st& s = slots_[i];
    if (s.position == 0) return nullptr;
    if (s.tag == tag) {
      collection_entry_st* e = entries[s.position - 1];
      if (e->hash == hash && e->order == order) return e;
    }
  }
}

void collection_key_index::grow() {
  QZ_TRACE;
  // A slot's home comes from its tag alone: the old slots are moved without reading the entries.
  std::vector<slot_st> bigger(slots_.empty() ? 16 : slots_.size() * 2, slot_st{0, 0});
  const size_t mask = bigger.size() - 1;
  for (const slot_st& s : slots_) {
    if (s.position == 0) continue;
    size_t i = s.tag & mask;
    while (bigger[i].position != 0) i = (i + 1) & mask;
    bigger[i] = s;
  }
  slots_.swap(bigger);
}

bool collection_key_index::insert(const entry_vector& entries, size_t position) {
  QZ_TRACE;
  // Positions are kept in 32 bits.
  if (position >= UINT32_MAX - 1) throw std::bad_alloc();
  const collection_entry_st* e = entries[position];
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  // One walk along the run from the key's home: an equal key in it is a duplicate, else the free
  // slot that ends it takes the entry (erasing shifts slots back, so a run has no holes).
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = tag_of(e->hash);
  size_t i = tag & mask;
  for (; slots_[i].position != 0; i = (i + 1) & mask) {
    if (slots_[i].tag != tag) continue;
    const collection_entry_st* other = entries[slots_[i].position - 1];
    if (other->hash == e->hash && other->order == e->order) return false;
  }
  slots_[i] = slot_st{tag, static_cast<uint32_t>(position + 1)};
  ++count_;
  return true;
}

void collection_key_index::erase(const entry_vector& entries, size_t position) {
  QZ_TRACE;
  if (slots_.empty()) return;
  const size_t mask = slots_.size() - 1;
  size_t hole = tag_of(entries[position]->hash) & mask;
  for (; slots_[hole].position != position + 1; hole = (hole + 1) & mask) {
    if (slots_[hole].position == 0) return;
  }
  // Backward shift: each later slot of the run whose home is not between the hole and itself
  // moves into the hole, so that no search stops early at a free slot.
  for (size_t j = (hole + 1) & mask; slots_[j].position != 0; j = (j + 1) & mask) {
    const size_t home = slots_[j].tag & mask;
    const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = slot_st{0, 0};
  --count_;
  for (slot_st& s : slots_) {
    if (s.position > position + 1) --s.position;
  }
}

void collection_key_index::clear() {
  QZ_TRACE;
  slots_.clear();
  count_ = 0;
}

namespace {

// The entry of a key, or null.
collection_entry_st* find_key(const Collection_Object* c, const String& key) {
  const std::string order = std::move(collection_key(key).order);
  return c->keys.find(c->entries, order, collection_key_index::hash_of(order));
}

Collection_Object* self_of(VmStack* stack) { return static_cast<Collection_Object*>(stack->method_context.owner); }

// Argument i (1-based) of a member call with nargs arguments: argument 1 is the deepest slot.
const Variant* argument(VmStack* stack, size_t nargs, size_t i) {
  const Variant* v = &stack->sp[nargs - i].value;
  return v->tag == VT_REFERENCE ? v->reference.target : v;
}

bool is_number(const Variant* v) { return v->tag == VT_INTEGER || v->tag == VT_NUMERIC || v->tag == VT_MONEY; }

// The key GetKey and an iterator's Key give for no key: empty text in the runtime's character set,
// not the binary empty string, which would make binary text of whatever it is joined to.
String no_key(VmStack* stack) { return String(static_cast<size_t>(0), runtime_codepage(stack)); }

// The key of an entry as the language sees it.
String key_of(VmStack* stack, const collection_entry_st* e) { return e->keyed ? e->key : no_key(stack); }

// The entry a selector names (the lock held): a position 1..count or a key; 2061 when there is
// none, 11 for a selector of another type.
collection_entry_st* select(Collection_Object* c, const Variant* selector) {
  if (is_number(selector)) {
    long k = static_cast<long>(*selector);
    if (k < 1 || static_cast<size_t>(k) > c->entries.size()) throw RuntimeError(kErrNoSuchMember);
    return c->entries[static_cast<size_t>(k - 1)];
  }
  if (selector->tag == VT_STRING) {
    collection_entry_st* e = find_key(c, selector->string);
    if (e == nullptr) throw RuntimeError(kErrNoSuchMember);
    return e;
  }
  throw RuntimeError(kErrInvalidArgument);
}

bool order_less(const collection_entry_st* a, const collection_entry_st* b) { return a->order < b->order; }

}  // namespace

Collection_Object::Collection_Object(Class* cls) : Object(cls) { QZ_TRACE; }

Collection_Object::~Collection_Object() {
  QZ_TRACE;
  for (collection_entry_st* e : entries) {
    release_at_deletion(e->value);
    delete e;
  }
}

void Collection_Object::destroy(VmStack* stack) {
  QZ_TRACE;
  destroy_releasing(stack, [this](std::vector<Variant>* taken) {
    taken->reserve(entries.size());
    for (collection_entry_st* e : entries) taken->emplace_back(std::move(e->value));
  });
}

size_t Collection_Object::count() const {
  QZ_TRACE;
  std::shared_lock<PropertyMutex> lock(property_lock);
  return entries.size();
}

void Collection_Object::add(VmStack* stack, const Variant* value) {
  QZ_TRACE;
  auto entry = std::make_unique<collection_entry_st>();
  if (value != nullptr) value->copy(&entry->value);
  entry->keyed = false;
  try {
    std::unique_lock<PropertyMutex> lock(property_lock);
    entry->position = entries.size();
    entries.push_back(entry.get());
  } catch (...) {
    entry->value.release(stack);
    throw;
  }
  entry.release();
}

void Collection_Object::add(VmStack* stack, const String& key, const Variant* value) {
  QZ_TRACE;
  auto entry = std::make_unique<collection_entry_st>();
  entry->key = key;
  entry->keyed = true;
  if (value != nullptr) value->copy(&entry->value);
  try {
    entry->order = std::move(collection_key(key).order);
    entry->hash = collection_key_index::hash_of(entry->order);
    std::unique_lock<PropertyMutex> lock(property_lock);
    entries.push_back(entry.get());
    bool added;
    try {
      added = keys.insert(entries, entries.size() - 1);
    } catch (...) {
      entries.pop_back();
      throw;
    }
    if (!added) {
      entries.pop_back();
      throw RuntimeError(kErrKeyExists);
    }
    entry->position = entries.size() - 1;
    keys_changed(entry.get());
  } catch (...) {
    entry->value.release(stack);
    throw;
  }
  entry.release();
}

const std::vector<collection_entry_st*>& Collection_Object::sorted_keys() const {
  QZ_TRACE;
  std::lock_guard<std::mutex> guard(sorted_lock_);
  if (!sorted_valid_) {
    sorted_.clear();
    sorted_.reserve(keys.size());
    for (collection_entry_st* e : entries) {
      if (e->keyed) sorted_.push_back(e);
    }
    std::sort(sorted_.begin(), sorted_.end(), order_less);
    sorted_valid_ = true;
  }
  return sorted_;
}

void Collection_Object::keys_changed(collection_entry_st* appended) {
  QZ_TRACE;
  // No reader holds the property lock: the sorted list is this thread's alone.
  if (!sorted_valid_) return;
  if (appended != nullptr && (sorted_.empty() || sorted_.back()->order < appended->order)) {
    try {
      sorted_.push_back(appended);
      return;
    } catch (...) {
    }
  }
  sorted_valid_ = false;
  sorted_.clear();
}

namespace {

// ---- members of "Collection" ------------------------------------------------------------------

void item_access(VmStack* stack, size_t nargs, Variant* result) {
  QZ_TRACE;
  if (nargs != 1) throw RuntimeError(kErrInvalidArgument);
  Collection_Object* c = self_of(stack);
  std::shared_lock<PropertyMutex> lock(c->property_lock);
  select(c, argument(stack, nargs, 1))->value.copy(result);
}

void item_assign(VmStack* stack, size_t nargs) {
  QZ_TRACE;
  if (nargs != 2) throw RuntimeError(kErrInvalidArgument);
  Collection_Object* c = self_of(stack);
  ScopedValue fresh(stack);
  argument(stack, nargs, 1)->copy(&fresh.value);
  ScopedValue old(stack);  // released after the lock is dropped
  std::unique_lock<PropertyMutex> lock(c->property_lock);
  collection_entry_st* e = select(c, argument(stack, nargs, 2));
  old.value = std::move(e->value);
  e->value = std::move(fresh.value);
}

void count(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  result->set_integer(static_cast<unsigned long>(self_of(stack)->count()));
}

void keysort_access(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Collection_Object* c = self_of(stack);
  std::shared_lock<PropertyMutex> lock(c->property_lock);
  result->set_integer(c->keysort);
}

void keysort_assign(VmStack* stack, size_t nargs) {
  QZ_TRACE;
  if (nargs != 1) throw RuntimeError(kErrInvalidArgument);
  long value = static_cast<long>(*argument(stack, nargs, 1));
  if (static_cast<unsigned long>(value) > 3) throw RuntimeError(kErrInvalidArgument);
  Collection_Object* c = self_of(stack);
  std::unique_lock<PropertyMutex> lock(c->property_lock);
  c->keysort = static_cast<int32_t>(value);
}

void add(VmStack* stack, size_t nargs, Variant*) {
  QZ_TRACE;
  if (nargs == 0) throw RuntimeError(kErrInvalidArgument);
  Collection_Object* c = self_of(stack);
  const Variant* value = argument(stack, nargs, 1);
  if (nargs == 1) {
    c->add(stack, value);
    return;
  }
  // A key must be a character value: any other would be unreachable by Item and GetKey.
  const Variant* key = argument(stack, nargs, 2);
  if (key->tag != VT_STRING) throw RuntimeError(kErrInvalidArgument);
  c->add(stack, key->string, value);
}

void getkey(VmStack* stack, size_t nargs, Variant* result) {
  QZ_TRACE;
  if (nargs != 1) throw RuntimeError(kErrInvalidArgument);
  Collection_Object* c = self_of(stack);
  const Variant* selector = argument(stack, nargs, 1);
  std::shared_lock<PropertyMutex> lock(c->property_lock);
  if (is_number(selector)) {
    long k = static_cast<long>(*selector);
    if (k < 1 || static_cast<size_t>(k) > c->entries.size()) {
      lock.unlock();
      result->set_string(no_key(stack));
      return;
    }
    result->set_string(key_of(stack, c->entries[static_cast<size_t>(k - 1)]));
    return;
  }
  if (selector->tag == VT_STRING) {
    const collection_entry_st* e = find_key(c, selector->string);
    result->set_integer(e == nullptr ? 0UL : static_cast<unsigned long>(e->position + 1));
    return;
  }
  throw RuntimeError(kErrInvalidArgument);
}

void remove(VmStack* stack, size_t nargs, Variant*) {
  QZ_TRACE;
  if (nargs != 1) throw RuntimeError(kErrInvalidArgument);
  Collection_Object* c = self_of(stack);
  const Variant* selector = argument(stack, nargs, 1);
  if (selector->tag == VT_INTEGER && static_cast<long>(*selector) == -1) {
    std::vector<collection_entry_st*> taken;
    {
      std::unique_lock<PropertyMutex> lock(c->property_lock);
      taken.swap(c->entries);
      c->keys.clear();
      c->keys_changed(nullptr);
    }
    std::vector<Variant> values;
    values.reserve(taken.size());
    for (collection_entry_st* e : taken) {
      values.emplace_back(std::move(e->value));
      delete e;
    }
    release_values(stack, values);
    return;
  }
  std::unique_ptr<collection_entry_st> removed;
  {
    std::unique_lock<PropertyMutex> lock(c->property_lock);
    collection_entry_st* e = select(c, selector);
    if (e->keyed) {
      c->keys.erase(c->entries, e->position);
      c->keys_changed(nullptr);
    }
    c->entries.erase(c->entries.begin() + static_cast<std::ptrdiff_t>(e->position));
    for (size_t i = e->position; i < c->entries.size(); ++i) c->entries[i]->position = i;
    removed.reset(e);
  }
  removed->value.release(stack);
}

const char* const iterator_class_names[4] = {
    "Collection.ForwardIndexIterator",
    "Collection.ReverseIndexIterator",
    "Collection.ForwardKeyIterator",
    "Collection.ReverseKeyIterator",
};

// ---- iterators ----------------------------------------------------------------------------------

enum IteratorOrder { FORWARD_INDEX = 0, REVERSE_INDEX = 1, FORWARD_KEY = 2, REVERSE_KEY = 3 };

class Collection_Iterator : public Object {
 public:
  Collection_Iterator(Class* cls, int order) : Object(cls), order(order) {}
  ~Collection_Iterator() override { collection.release(nullptr); }
  // The collection is let go with the stack: it may hold the last reference to objects with
  // DESTROY code.
  void destroy(VmStack* stack) override {
    Object::destroy(stack);
    Variant taken;
    {
      std::unique_lock<PropertyMutex> lock(property_lock);
      taken = std::move(collection);
    }
    taken.release(stack);
  }

  Variant collection;  // the collection enumerated (an object value: THIS, which keeps it alive)
  // Its native link: THIS is an object of a program's class when that class derives from Collection.
  Collection_Object* native = nullptr;
  const int order;
  bool first = true;
  bool current = false;        // a current entry was reached and is still expected
  size_t position = 0;         // index orders: the entry's 0-based position
  String key;                  // key orders: the current key
  const void* seen = nullptr;  // forward index: the entry last reached (compared, never read)
};

Collection_Iterator* iterator_of(VmStack* stack) {
  return static_cast<Collection_Iterator*>(stack->method_context.owner);
}

Collection_Object* collection_of(Collection_Iterator* it) {
  std::shared_lock<PropertyMutex> lock(it->property_lock);
  if (it->collection.tag != VT_OBJECT || it->native == nullptr) throw RuntimeError(kErrNoSuchMember);
  return it->native;
}

void iterator_movenext(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Collection_Iterator* it = iterator_of(stack);
  Collection_Object* c = collection_of(it);
  std::lock_guard<PropertyMutex> own(it->property_lock);
  std::shared_lock<PropertyMutex> lock(c->property_lock);
  bool first = it->first;
  it->first = false;
  switch (it->order) {
    case FORWARD_INDEX:
      if (first) {
        it->position = 0;
      } else if (it->current) {
        // When the current entry was removed meanwhile, its successor already took its place.
        if (it->position < c->entries.size() && c->entries[it->position] == it->seen) ++it->position;
      }
      it->current = it->position < c->entries.size();
      it->seen = it->current ? c->entries[it->position] : nullptr;
      break;
    case REVERSE_INDEX:
      // An entry removed meanwhile may leave the position past the end: the last entry is next.
      if (first || it->position > c->entries.size()) {
        it->position = c->entries.size();
      } else if (it->current) {
        --it->position;
      }
      it->current = it->position > 0;
      break;
    case FORWARD_KEY: {
      const auto& sorted = c->sorted_keys();
      auto next = sorted.begin();
      if (!first) {
        const std::string probe = std::move(collection_key(it->key).order);
        next = it->current
                   ? std::upper_bound(sorted.begin(), sorted.end(), probe,
                                      [](const std::string& k, const collection_entry_st* e) { return k < e->order; })
                   : sorted.end();
      }
      it->current = next != sorted.end();
      if (it->current) it->key = (*next)->key;
      break;
    }
    default: {
      const auto& sorted = c->sorted_keys();
      auto after = sorted.end();
      if (!first) {
        const std::string probe = std::move(collection_key(it->key).order);
        after = std::lower_bound(sorted.begin(), sorted.end(), probe,
                                 [](const collection_entry_st* e, const std::string& k) { return e->order < k; });
      }
      it->current = (first || it->current) && after != sorted.begin();
      if (it->current) it->key = (*std::prev(after))->key;
      break;
    }
  }
  result->set_bool(it->current);
}

// The current entry under the collection's shared lock; 2061 when there is none (before the first
// step, after the last, or removed meanwhile).
template <class F>
void with_current(VmStack* stack, F&& read) {
  Collection_Iterator* it = iterator_of(stack);
  Collection_Object* c = collection_of(it);
  std::shared_lock<PropertyMutex> own(it->property_lock);
  std::shared_lock<PropertyMutex> lock(c->property_lock);
  if (!it->current) throw RuntimeError(kErrNoSuchMember);
  const collection_entry_st* e = nullptr;
  switch (it->order) {
    case FORWARD_INDEX:
      // The entry reached last, unless it was removed meanwhile.
      if (it->position < c->entries.size() && c->entries[it->position] == it->seen) e = c->entries[it->position];
      break;
    case REVERSE_INDEX:
      if (it->position > 0 && it->position <= c->entries.size()) e = c->entries[it->position - 1];
      break;
    default: {
      e = find_key(c, it->key);
      break;
    }
  }
  if (e == nullptr) throw RuntimeError(kErrNoSuchMember);
  read(e);
}

void iterator_key(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  with_current(stack, [&](const collection_entry_st* e) { result->set_string(key_of(stack, e)); });
}

void iterator_value(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  with_current(stack, [&](const collection_entry_st* e) { e->value.copy(result); });
}

void get_enumerator(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Collection_Object* c = self_of(stack);
  int32_t order;
  {
    std::shared_lock<PropertyMutex> lock(c->property_lock);
    order = c->keysort;
  }
  if (order < 0 || order > 3) throw_assert_failed();
  ObjectPointer iterator = CreateObject(stack, String(iterator_class_names[order]), nullptr, 0);
  auto* it = static_cast<Collection_Iterator*>(iterator.get_object());
  if (it->order != order) throw_assert_failed();
  // THIS is the collection (the slot above the arguments, none here).
  Object* self = stack->method_context.object;
  if (self == nullptr || self->control == nullptr) throw_assert_failed();
  {
    std::unique_lock<PropertyMutex> lock(it->property_lock);
    it->collection.set(self);
    it->native = c;
  }
  result->set(iterator);
}

template <int Order>
Object* new_iterator(VmStack*, Class* cls) {
  QZ_TRACE;
  return new Collection_Iterator(cls, Order);
}

}  // namespace

const native_member_def_st collection_members[] = {
    {"[]", 1, item_access, item_assign, nullptr},
    {"Count", 1, count, nullptr, nullptr},
    {"KeySort", 1, keysort_access, keysort_assign, nullptr},
    {"Add", 1, nullptr, nullptr, add},
    {"GetKey", 1, nullptr, nullptr, getkey},
    {"Item", 1, nullptr, nullptr, item_access},
    {"Remove", 1, nullptr, nullptr, remove},
    {"get_enumerator", 1, nullptr, nullptr, get_enumerator},
    {nullptr, 0, nullptr, nullptr, nullptr},
};

const native_member_def_st collection_iterator_members[] = {
    {"Key", 1, iterator_key, nullptr, nullptr},
    {"Value", 1, iterator_value, nullptr, nullptr},
    {"MoveNext", 1, nullptr, nullptr, iterator_movenext},
    {nullptr, 0, nullptr, nullptr, nullptr},
};

Object* new_collection(VmStack*, Class* cls) {
  QZ_TRACE;
  return new Collection_Object(cls);
}

Object* new_forward_index_iterator(VmStack* stack, Class* cls) {
  QZ_TRACE;
  return new_iterator<FORWARD_INDEX>(stack, cls);
}
Object* new_reverse_index_iterator(VmStack* stack, Class* cls) {
  QZ_TRACE;
  return new_iterator<REVERSE_INDEX>(stack, cls);
}
Object* new_forward_key_iterator(VmStack* stack, Class* cls) {
  QZ_TRACE;
  return new_iterator<FORWARD_KEY>(stack, cls);
}
Object* new_reverse_key_iterator(VmStack* stack, Class* cls) {
  QZ_TRACE;
  return new_iterator<REVERSE_KEY>(stack, cls);
}

}  // namespace qzbase
