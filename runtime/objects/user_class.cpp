// user_class.cpp - classes defined in source and their instances.
#include "objects/user_class.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_set>

#include "base/fast_paths.h"
#include "frontend/operands.h"
#include "objects/native_classes.h"
#include "objects/property_items.h"
#include "values/release_nesting.h"
#include "values/variant.h"
#include "vm/calls.h"
#include "vm/execute.h"
#include "vm/program.h"
#include "vm/runtime_vm.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

// The property a hook method's name names: the text before a final "_access" or "_assign"
// (compared without regard to case); empty when the name has neither ending or nothing before it.
String hook_property(const String& method, const char* ending) {
  std::string name = method.u8str();
  size_t n = std::char_traits<char>::length(ending);
  if (name.size() <= n) return String();
  for (size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return String();
  }
  return String(name.substr(0, name.size() - n).c_str());
}

void class_name_getter(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  result->set_string(stack->method_context.owner->cls->get_name());
}

Object* user_object_factory(VmStack*, Class* cls) {
  QZ_TRACE;
  auto* c = static_cast<UserClass*>(cls);
  if (!c->inherited.empty()) c->take_inherited_values();
  return UserObject::make(c);
}

// The running member's object and the position of its value.
UserObject* running_owner(VmStack* stack, size_t* slot) {
  auto* owner = static_cast<UserObject*>(stack->method_context.owner);
  if (owner == nullptr ||
      !static_cast<const UserClass*>(owner->cls)->property_slot(stack->method_context.member, slot)) {
    throw_assert_failed();
  }
  return owner;
}

// Frees a half-made chain: each link leaves its instance list, then the head deletes the rest.
void discard_chain(Object* head) {
  for (Object* link = head; link != nullptr; link = link->chained) {
    try {
      link->destroy(nullptr);
    } catch (...) {
    }
  }
  delete head;
}

}  // namespace

UserClass::UserClass(const Symbol& name_in, named_operand_st* parent) : Class(name_in, parent), name(name_in) {
  QZ_TRACE;
  if (parent != nullptr) parent_name = new String(parent->name);
}

UserClass::~UserClass() = default;

Variant* UserClass::define_property(const String& property, uint32_t visibility) {
  QZ_TRACE;
  ClassMember* member = define(property);
  member->kind = MEMBER_PROPERTY;
  if (visibility != 0) member->visibility = visibility;
  return &member->default_value;
}

namespace {

ClassDefinition* new_user_class(const Symbol& name, named_operand_st* parent) { return new UserClass(name, parent); }

}  // namespace

void install_class_factory() {
  QZ_TRACE;
  make_class_definition = new_user_class;
}

void UserClass::compile(Runtime* runtime) {
  QZ_TRACE;
  if (is_compiled()) return;
  RuntimeVmState* vm = find_runtime_vm(runtime);
  if (vm == nullptr) throw_assert_failed();
  Symtable& symtable = vm->symtable;
  // The properties the class declares itself; a hook may make a member of one it inherits.
  std::unordered_set<const ClassMember*> declared;
  for (const ClassMember* member : members()) {
    if (member->kind == MEMBER_PROPERTY) declared.insert(member);
  }
  for (const auto& [symbol, method] : methods) {
    String method_name = symtable.resolve(symbol);
    String property = hook_property(method_name, "_assign");
    if (property.size() != 0) {
      ClassMember* member = define(property);
      member->kind = MEMBER_PROPERTY;
      member->setter = user_class_generic_assign;
      write_hooks[symtable.symbolize(property)] = method.function;
      continue;
    }
    property = hook_property(method_name, "_access");
    if (property.size() != 0) {
      ClassMember* member = define(property);
      member->kind = MEMBER_PROPERTY;
      member->getter = user_class_generic_access;
      member->ref_getter = user_class_generic_access_ref;
      read_hooks[symtable.symbolize(property)] = method.function;
      continue;
    }
    // The method's name as the class spelt it.
    ClassMember* member = define(method.function->program()->name());
    member->kind = MEMBER_METHOD;
    member->visibility = method.visibility;
    member->method = user_class_generic_call;
  }
  ClassMember* class_member = define(String("Class"));
  for (ClassMember* member : members()) {
    if (member->kind != MEMBER_PROPERTY || member == class_member) continue;
    if (member->getter == nullptr) member->getter = user_class_generic_read;
    if (member->ref_getter == nullptr) member->ref_getter = user_class_generic_read_ref;
    if (member->setter == nullptr) member->setter = user_class_generic_write;
  }
  // Read-only: a property of that name written in the class gives way to it.
  class_member->kind = MEMBER_PROPERTY;
  class_member->getter = class_name_getter;
  class_member->ref_getter = nullptr;
  class_member->setter = nullptr;
  factory = user_object_factory;
  Class::compile(runtime);
  for (ClassMember* member : members()) {
    if (member->kind != MEMBER_PROPERTY || member == class_member) continue;
    if (slots.emplace(member->symbol, stored.size()).second) {
      stored.push_back(member);
      if (declared.count(member) == 0) inherited.push_back(member);
    }
  }
  size_t size = 4;
  while (size < 2 * symbols().size()) size *= 2;
  plain_members.assign(size, plain_member_st{});
  for (const auto& [symbol, member] : symbols()) {
    plain_member_st entry{symbol, -1, -1, member->visibility};
    auto slot = slots.find(symbol);
    if (slot != slots.end()) {
      if (member->getter == user_class_generic_read) entry.read_slot = static_cast<int32_t>(slot->second);
      if (member->setter == user_class_generic_write) entry.write_slot = static_cast<int32_t>(slot->second);
    }
    size_t mask = size - 1;
    size_t i = (symbol * 0x9E3779B1u) & mask;
    while (plain_members[i].symbol != 0) i = (i + 1) & mask;
    plain_members[i] = entry;
  }
}

// A hook reads and writes the value stored in this class's link, which hides the declaring
// parent's: so that link starts with the value the parent gives the property, not an empty one.
// The ancestors of a class also hooking it are passed over; a native ancestor ends the search.
void UserClass::take_inherited_values() {
  QZ_TRACE;
  std::call_once(inherited_once, [this] {
    for (ClassMember* member : inherited) {
      for (size_t i = 1; i < ancestors.size(); ++i) {
        const auto* parent = dynamic_cast<const UserClass*>(ancestors[i]);
        if (parent == nullptr) break;
        const ClassMember* source = parent->find_member(member->symbol);
        if (source == nullptr || source->kind != MEMBER_PROPERTY) continue;
        if (std::find(parent->inherited.begin(), parent->inherited.end(), source) != parent->inherited.end()) continue;
        member->default_value.release(nullptr);
        source->default_value.copy(&member->default_value);
        break;
      }
    }
  });
}

void UserClass::make_chain_table() {
  QZ_TRACE;
  if (!fast_paths_on() || ancestors.empty()) return;
  std::lock_guard<std::mutex> lock(chain_table_lock);
  if (chain_table_.load(std::memory_order_relaxed) != nullptr) return;
  for (const Class* link : ancestors) {
    if (!link->is_compiled()) return;  // made with a later instance
  }
  {
    std::vector<chain_entry_st> found;
    std::unordered_set<symbol_id_type> seen;
    for (size_t depth = 0; depth < ancestors.size(); ++depth) {
      const Class* link = ancestors[depth];
      const auto* user = link->factory == user_object_factory ? static_cast<const UserClass*>(link) : nullptr;
      for (const ClassMember* member : link->members()) {
        // The lookup along the chain meets the first link whose class has the symbol.
        if (!seen.insert(member->symbol).second) continue;
        chain_entry_st e;
        e.symbol = member->symbol;
        e.depth = static_cast<uint32_t>(depth);
        e.visibility = member->visibility;
        e.holder = link;
        e.member = member;
        if (user != nullptr) {
          if (member->method == user_class_generic_call) {
            auto it = user->methods.find(member->symbol);
            if (it != user->methods.end()) e.method = it->second.function;
          }
          if (const plain_member_st* plain = user->plain_member(member->symbol); plain != nullptr) {
            e.read_slot = plain->read_slot;
            e.write_slot = plain->write_slot;
          }
        }
        found.push_back(e);
      }
    }
    auto table = std::make_unique<chain_table_st>();
    size_t size = 4;
    while (size < 2 * found.size()) size *= 2;
    table->mask = size - 1;
    table->entries.assign(size, chain_entry_st{});
    for (const chain_entry_st& e : found) {
      size_t i = (e.symbol * 0x9E3779B1u) & table->mask;
      while (table->entries[i].symbol != 0) i = (i + 1) & table->mask;
      table->entries[i] = e;
    }
    chain_table_.store(table.release(), std::memory_order_release);
  }
}

uint8_t UserClass::lay_out_block() {
  QZ_TRACE;
  std::lock_guard<std::mutex> lock(chain_table_lock);
  uint8_t state = block_state_.load(std::memory_order_relaxed);
  if (state != 0) return state;
  // The links follow each other, each at a multiple of the allocator's alignment.
  constexpr size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  const size_t count = ancestors.size();
  bool usable = count != 0 && count <= kMaxBlockLinks && ancestors[0] == this;
  size_t total = 0;
  for (size_t i = 0; usable && i < count; ++i) {
    Class* link = ancestors[i];
    size_t size = 0;
    block_layout_.custom[i] = false;
    if (link->factory == user_object_factory) {
      auto* user = static_cast<UserClass*>(link);
      if (!user->inherited.empty()) user->take_inherited_values();
      size = UserObject::size_with_values(user);
    } else if (link->factory == new_custom) {
      block_layout_.custom[i] = true;
      size = sizeof(Custom_Object);
    } else {
      usable = false;
    }
    block_layout_.offsets[i] = total;
    total += (size + kAlign - 1) & ~(kAlign - 1);
  }
  block_layout_.total = total;
  state = usable ? 1 : 2;
  block_state_.store(state, std::memory_order_release);
  return state;
}

Object* UserClass::create_in_one_block(size_t front) {
  QZ_TRACE;
  uint8_t state = block_state_.load(std::memory_order_acquire);
  if (state == 0) state = lay_out_block();
  if (state != 1) return nullptr;
  const size_t count = ancestors.size();
  char* block = static_cast<char*>(::operator new(front + block_layout_.total));
  Object* links[kMaxBlockLinks];
  size_t made = 0;
  try {
    for (; made < count; ++made) {
      Class* link = ancestors[made];
      void* where = block + front + block_layout_.offsets[made];
      if (block_layout_.custom[made]) {
        links[made] = ::new (where) Custom_Object(link);
      } else {
        links[made] = UserObject::make_at(where, static_cast<UserClass*>(link));
      }
    }
  } catch (...) {
    while (made > 0) links[--made]->~Object();
    ::operator delete(block);
    throw;
  }
  for (size_t i = 1; i < count; ++i) {
    links[i]->in_head_block = true;
    links[i - 1]->chained = links[i];
  }
  // The head is a UserObject: without front bytes, its deletion frees the whole block.
  return links[0];
}

bool UserClass::create_bound_instance(VmStack*, Variant* result, Object** out) {
  QZ_TRACE;
  if (factory == nullptr || !fast_paths_on()) return false;  // create_instance raises, or makes it
  if (chain_table_.load(std::memory_order_acquire) == nullptr) make_chain_table();
  constexpr size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  constexpr size_t kFront = (sizeof(object_control_st) + kAlign - 1) & ~(kAlign - 1);
  Object* head = create_in_one_block(kFront);
  if (head == nullptr) return false;
  // Two control references: the result's, and the object's own until it has ended (Object's
  // free hook lets it go after the destructors).
  auto* control = ::new (reinterpret_cast<char*>(head) - kFront) object_control_st{2, 1, 0, 0, true};
  head->control = control;
  result->object = object_ptr_st{control, head};
  result->tag = VT_OBJECT;
  *out = head;
  return true;
}

void UserClass::create_instance(VmStack* stack, Object** out) {
  QZ_TRACE;
  if (factory == nullptr) throw RuntimeError(kErrAbstractClass, get_name());
  if (chain_table_.load(std::memory_order_acquire) == nullptr) make_chain_table();
  if (fast_paths_on()) {
    if (Object* head = create_in_one_block(); head != nullptr) {
      *out = head;
      return;
    }
  }
  Object* head = factory(stack, this);
  Object* last = head;
  try {
    for (size_t i = 1; i < ancestors.size(); ++i) {
      Class* parent = ancestors[i];
      if (parent->factory == nullptr) throw RuntimeError(kErrAbstractClass, parent->get_name());
      last->chained = parent->factory(stack, parent);
      last = last->chained;
    }
  } catch (...) {
    discard_chain(head);
    throw;
  }
  *out = head;
}

UserObject* UserObject::make(UserClass* c) {
  QZ_TRACE;
  void* block = ::operator new(size_with_values(c));
  try {
    return make_at(block, c);
  } catch (...) {
    ::operator delete(block);
    throw;
  }
}

UserObject::UserObject(UserClass* c) : Object(c) {
  QZ_TRACE;
  auto* first = reinterpret_cast<Variant*>(reinterpret_cast<char*>(this) + values_offset());
  size_t made = 0;
  try {
    for (const ClassMember* member : c->stored) {
      new (first + made) Variant(member->default_value);
      ++made;
    }
  } catch (...) {
    for (size_t i = 0; i < made; ++i) first[i].~Variant();
    throw;
  }
  values = std::span<Variant>(first, made);
}

UserObject::~UserObject() {
  QZ_TRACE;
  for (Variant& v : values) {
    release_at_deletion(v);
    v.~Variant();
  }
}

void UserObject::destroy(VmStack* stack) {
  QZ_TRACE;
  // Values whose release runs no code (plain values and texts) may as well go with the
  // destructor: where the link holds nothing else, only the base part's end is left.
  if (fast_paths_on()) {
    bool code_free = true;
    {
      PropertyReadLock lock(property_lock);
      for (const Variant& v : values) {
        if (v.tag > VT_STRING) {
          code_free = false;
          break;
        }
      }
    }
    if (code_free) {
      Object::destroy(stack);
      return;
    }
  }
  std::exception_ptr first;
  try {
    Object::destroy(stack);
  } catch (...) {
    first = std::current_exception();
  }
  // The values are taken under the lock and released after it (their DESTROY code must not run
  // under it); a few into the frame, more into a vector.
  constexpr size_t kFew = 8;
  Variant few[kFew];
  std::vector<Variant> many;
  size_t count = values.size();
  if (count > kFew) many.reserve(count);
  {
    PropertyWriteLock lock(property_lock);
    if (count > kFew) {
      for (Variant& v : values) many.emplace_back(std::move(v));
    } else {
      for (size_t i = 0; i < count; ++i) new (&few[i]) Variant(std::move(values[i]));
    }
  }
  try {
    release_values(stack, count > kFew ? many.data() : few, count);
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  if (first) std::rethrow_exception(first);
}

// ---------------------------------------------------------------------------------------------
// Generic member functions
// ---------------------------------------------------------------------------------------------

void user_class_run_function(VmStack* stack, const UserFunction* function, size_t nargs, Variant* result) {
  QZ_TRACE;
  if (function == nullptr) throw_assert_failed();
  stack->last_call_nargs = nargs;
  // The object's slot above the arguments is passed as well: THIS, the method's first local.
  execute_program(stack, nargs, true, function->program(), result);
}

void user_class_generic_call(VmStack* stack, size_t nargs, Variant* result) {
  QZ_TRACE;
  const auto* cls = static_cast<const UserClass*>(stack->method_context.owner->cls);
  auto it = cls->methods.find(stack->method_context.member);
  if (it == cls->methods.end()) throw_assert_failed();
  user_class_run_function(stack, it->second.function, nargs, result);
}

void user_class_generic_read(VmStack* stack, size_t nargs, Variant* result) {
  QZ_TRACE;
  size_t slot = 0;
  UserObject* owner = running_owner(stack, &slot);
  if (nargs == 0) {
    PropertyReadLock lock(owner->property_lock);
    owner->values[slot].copy(result);
    return;
  }
  read_property_item(
      stack, owner, nargs, [owner, slot] { return &owner->values[slot]; }, result);
}

namespace {

// The end of a property's box: the copy replaces the stored value under the lock (the replaced
// one is released after it), unless nothing was stored through the references.
void store_property_box(reference_box_st* box, VmStack* stack) {
  if (box_unchanged(box)) return;
  auto* owner = static_cast<UserObject*>(box->holder);
  Variant old;
  {
    std::unique_lock<PropertyMutex> lock(owner->property_lock);
    old = std::move(owner->values[box->slot]);
    owner->values[box->slot] = std::move(box->value);
  }
  old.release(stack);
}

}  // namespace

// A property by reference (@o.Arr, ASORT(o.Arr), ADEL(o.Arr, n)...) refers to a private copy of
// its value, which replaces the stored value when the last reference to it goes. The callee, a
// built-in or program code, may move, release or replace elements or the whole array with no
// lock: other threads meanwhile read and write the stored value, and never a half-changed one.
// No lock is held while the callee runs, whatever it calls.
void user_class_generic_read_ref(VmStack* stack, size_t nargs, Variant* result) {
  QZ_TRACE;
  if (nargs != 0) throw RuntimeError(kErrPointerFromProperty);
  size_t slot = 0;
  UserObject* owner = running_owner(stack, &slot);
  Object* self = stack->method_context.object;
  ScopedValue old(stack);
  old.value = std::move(*result);
  auto box = std::make_unique<reference_box_st>();
  box->store_back = store_property_box;
  box->holder = owner;
  box->slot = slot;
  {
    std::shared_lock<PropertyMutex> lock(owner->property_lock);
    owner->values[slot].copy(&box->value);
    owner->values[slot].copy(&box->taken);
  }
  make_box_reference(stack, box.get(), result, self != nullptr && self->control != nullptr ? self : owner);
  box.release();
}

PropertyInPlace::PropertyInPlace(VmStack* stack, size_t n) : stack_(stack) {
  QZ_TRACE;
  const Variant* slot = Param(stack, n);
  if (slot->tag != VT_REFERENCE || slot->reference.box == nullptr) return;
  reference_box_st* box = slot->reference.box;
  if (box->store_back != store_property_box || !box_unchanged(box)) return;
  auto held = std::make_unique<HeldTeardowns>();
  auto* owner = static_cast<UserObject*>(box->holder);
  owner->property_lock.lock();
  Variant& stored = owner->values[box->slot];
  if (stored.tag != VT_ARRAY) {
    owner->property_lock.unlock();
    return;
  }
  held_ = std::move(held);
  box_ = box;
  owner_ = owner;
  aside_[0] = std::move(box->value);
  aside_[1] = std::move(box->taken);
  // Shares of the stored array only lower its count (the property holds it), so they go at
  // once, leaving the stored array unshared where nothing else holds it.
  if (aside_[0].tag == stored.tag && std::memcmp(aside_[0].raw_, stored.raw_, sizeof stored.raw_) == 0) {
    aside_[0].release(stack);
    aside_[1].release(stack);
  }
  box->value = std::move(stored);
}

void PropertyInPlace::put_back() noexcept {
  Variant& stored = owner_->values[box_->slot];
  stored = std::move(box_->value);
  // The copy holds the value as stored again: nothing is stored back when the reference goes.
  stored.copy(&box_->value);
  stored.copy(&box_->taken);
  owner_->property_lock.unlock();
  box_ = nullptr;
}

void PropertyInPlace::finish() {
  QZ_TRACE;
  if (box_ == nullptr) return;
  put_back();
  for (Variant& v : aside_) v.release(stack_);
  held_->run(stack_);
}

PropertyInPlace::~PropertyInPlace() {
  QZ_TRACE;
  if (box_ != nullptr) put_back();
  for (Variant& v : aside_) {
    try {
      v.release(stack_);
    } catch (...) {
    }
  }
  if (held_ != nullptr) {
    try {
      held_->run(stack_);
    } catch (...) {
    }
  }
}

void user_class_generic_write(VmStack* stack, size_t nargs) {
  QZ_TRACE;
  size_t slot = 0;
  UserObject* owner = running_owner(stack, &slot);
  if (nargs < 2) {
    // Nothing between the copy and the swap can fail, so the two values need no guards.
    Variant fresh, old;
    if (nargs == 1) stack->sp[0].value.copy(&fresh);
    {
      PropertyWriteLock lock(owner->property_lock);
      old = std::move(owner->values[slot]);
      owner->values[slot] = std::move(fresh);
    }
    old.release(stack);  // after the lock is dropped: a DESTROY it triggers must not run under it
    return;
  }
  write_property_item(stack, owner, nargs, [owner, slot] { return &owner->values[slot]; });
}

namespace {

// The entry of a stored property of a program class that obj's chain reads (Write false) or writes
// without running code, visible from here, with the link holding it in *owner; null otherwise.
template <bool Write>
__attribute__((always_inline)) inline const chain_entry_st* stored_member(Object* obj, const VmStack* stack,
                                                                          symbol_id_type symbol, UserObject** owner) {
  const chain_table_st* table = obj->cls->chain_table();
  if (table == nullptr) return nullptr;
  const chain_entry_st* e = table->find(symbol);
  if (e == nullptr || (Write ? e->write_slot : e->read_slot) < 0) return nullptr;
  // The object's own class holds most members: its link needs no check.
  Object* link = e->depth == 0 ? obj : chain_link(obj, e);
  if (link == nullptr || !member_visible(stack, obj, link, e->visibility)) return nullptr;
  *owner = static_cast<UserObject*>(link);
  return e;
}

}  // namespace

bool user_object_access_stored(Object* obj, VmStack* stack, symbol_id_type symbol, Variant* result) {
  UserObject* owner = nullptr;
  const chain_entry_st* e = stored_member<false>(obj, stack, symbol, &owner);
  if (e == nullptr) return false;
  PropertyReadLock lock(owner->property_lock);
  owner->values[static_cast<size_t>(e->read_slot)].copy(result);
  return true;
}

bool user_object_assign_stored(Object* obj, VmStack* stack, symbol_id_type symbol, Variant* value) {
  UserObject* owner = nullptr;
  const chain_entry_st* e = stored_member<true>(obj, stack, symbol, &owner);
  if (e == nullptr) return false;
  Variant old;
  {
    PropertyWriteLock lock(owner->property_lock);
    Variant& stored = owner->values[static_cast<size_t>(e->write_slot)];
    if (stored.tag == VT_OBJECT || stored.tag == VT_ARRAY) return false;
    new (&old) Variant(static_cast<Variant&&>(stored));
    new (&stored) Variant(static_cast<Variant&&>(*value));
  }
  old.release(stack);  // a string at most: nothing runs
  return true;
}

namespace {

const UserFunction* hook_of(VmStack* stack, bool write) {
  const auto* cls = static_cast<const UserClass*>(stack->method_context.owner->cls);
  const auto& hooks = write ? cls->write_hooks : cls->read_hooks;
  auto it = hooks.find(stack->method_context.member);
  if (it == hooks.end()) throw_assert_failed();
  return it->second;
}

}  // namespace

void user_class_generic_access(VmStack* stack, size_t nargs, Variant* result) {
  QZ_TRACE;
  switch (stack->method_context.mode) {
    case ACCESS_READ:
      user_class_run_function(stack, hook_of(stack, false), nargs, result);
      return;
    case ACCESS_READ_REENTERED:
      user_class_generic_read(stack, nargs, result);
      return;
    default:
      throw_assert_failed();
  }
}

void user_class_generic_access_ref(VmStack* stack, size_t nargs, Variant* result) {
  QZ_TRACE;
  switch (stack->method_context.mode) {
    case ACCESS_READ:
      user_class_run_function(stack, hook_of(stack, false), nargs, result);
      return;
    case ACCESS_READ_REENTERED:
      user_class_generic_read_ref(stack, nargs, result);
      return;
    default:
      throw_assert_failed();
  }
}

void user_class_generic_assign(VmStack* stack, size_t nargs) {
  QZ_TRACE;
  switch (stack->method_context.mode) {
    case ACCESS_WRITE: {
      ScopedValue ignored(stack);
      user_class_run_function(stack, hook_of(stack, true), nargs, &ignored.value);
      return;
    }
    case ACCESS_WRITE_REENTERED:
      user_class_generic_write(stack, nargs);
      return;
    default:
      throw_assert_failed();
  }
}

}  // namespace qzbase
