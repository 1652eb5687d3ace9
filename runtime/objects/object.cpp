// object.cpp - the Object base: member lookup, visibility, the member operations, added
// properties, the DESTROY member and object creation.
#include "objects/object.h"

#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <vector>

#include "base/fast_paths.h"
#include "frontend/operands.h"
#include "objects/map.h"
#include "objects/property_items.h"
#include "objects/user_class.h"
#include "values/object_ptr.h"
#include "values/release_nesting.h"
#include "vm/calls.h"
#include "vm/data_session_state.h"
#include "vm/execute.h"
#include "vm/object_members.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

String member_name(VmStack* stack, symbol_id_type symbol) {
  return stack != nullptr && stack->symtable != nullptr ? stack->symtable->resolve(symbol) : String();
}

[[noreturn]] void throw_not_found(VmStack* stack, symbol_id_type symbol) {
  throw RuntimeError(kErrPropertyNotFound, member_name(stack, symbol));
}

// Allowed bits: 1 always, 2 when THIS is the accessed object, 4 when the running member is held by
// the same object of the chain.
bool visible(const VmStack* stack, const Object* accessed, const member_lookup_st& m) {
  uint32_t allowed = VISIBLE_PUBLIC;
  if (stack->method_context.object == accessed) allowed |= VISIBLE_PROTECTED;
  if (stack->method_context.owner == m.owner) allowed |= VISIBLE_HIDDEN;
  return (m.visibility & ~allowed) == 0;
}

// An object made through the language on this stack works in the data session it was made in.
// Keeps calls rule 2 (docs/calls.md).
void switch_to_object_session(VmStack* stack, const Object* obj) {
  if (obj->creating_stack_id == 0 || obj->creating_stack_id != stack->id) return;
  // Numbers are the stack's own: the current session with that number is the one the registry
  // would give, so the usual call on an object made in the current session needs no lookup.
  const DataSessionState* current = stack->session_state;
  const int32_t number = obj->data_session_id.load(std::memory_order_relaxed);
  if (current != nullptr && current->session_id == number) {
    stack->method_context.data_session_id = number;
    return;
  }
  DataSession_Object* session = stack->find_data_session(number);
  if (session == nullptr) return;
  stack->method_context.data_session_id = number;
  if (session != stack->current_data_session) stack->set_current_data_session(session);
}

// THIS, the holder of the running member and its class, the member and its access mode, and
// (for an object made on this stack) the data session: the method context of a member about to
// run, set once its scope (member_scope_st) is open.
// Keeps calls rule 2 (docs/calls.md).
void enter_member(VmStack* stack, Object* obj, Object* owner, symbol_id_type member, uint32_t mode) {
  method_context_st& c = stack->method_context;
  c.object = obj;
  c.owner = owner;
  c.cls = owner->cls;
  c.member = member;
  c.mode = mode;
  switch_to_object_session(stack, obj);
}

// The DESTROY member: run with the object as THIS and its holder as owner, no visibility check.
void run_destroy_member(Object* obj, VmStack* stack) {
  QZ_TRACE;
  // No class of the chain has the member: an added property of that name has no method either.
  if (const chain_table_st* table = obj->cls->chain_table();
      table != nullptr && table->find(symbol_DESTROY) == nullptr) {
    return;
  }
  member_lookup_st m;
  if (!obj->find_member(symbol_DESTROY, &m) || m.method == nullptr) return;
  Memvar* mark = stack->sp;
  ScopedValue result(stack);
  {
    PushedScope pushed(stack);
    stack->push()->value.set(obj);
    MemberScope scope(stack, 0);
    enter_member(stack, obj, m.owner, symbol_DESTROY, ACCESS_CALL);
    m.method(stack, 0, &result.value);
    if (stack->sp != mark - 1) throw_assert_failed();
  }
}

}  // namespace

// Releases a list of values with the stack; every value is released, the first interrupt goes on.
namespace {

void release_each(VmStack* stack, Variant* values, size_t count) {
  std::exception_ptr first;
  for (size_t i = 0; i < count; ++i) {
    try {
      values[i].release(stack);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace

void release_values(VmStack* stack, std::vector<Variant>& values) {
  QZ_TRACE;
  release_each(stack, values.data(), values.size());
}

void release_values(VmStack* stack, Variant* values, size_t count) {
  QZ_TRACE;
  release_each(stack, values, count);
}

void (*Object::destroy_method_runner)(Object* obj, VmStack* stack) = run_destroy_member;

Object::Object(Class* c) : control(nullptr), cls(c), chained(nullptr), data_session_id(0), creating_stack_id(0) {
  QZ_TRACE;
  if (c == nullptr) throw_assert_failed();
}

namespace {

// What the value layer does to an Object (values/object_ptr.h).
object_control_st** control_field(Object* obj) { return &obj->control; }

// Whether the end of obj may run a DESTROY member: not where the object model's own runner would
// find that no class of the chain has one (see run_destroy_member), which the chain's member
// table tells without a call.
bool may_run_destroy(const Object* obj) {
  if (Object::destroy_method_runner != run_destroy_member) return true;
  const chain_table_st* table = obj->cls->chain_table();
  return table == nullptr || table->find(symbol_DESTROY) != nullptr;
}

void tear_down(Object* obj, VmStack* stack, bool run_destroy, bool* destroy_done) {
  if (run_destroy && may_run_destroy(obj)) Object::call_destroy_method(obj, stack);
  *destroy_done = true;
  std::exception_ptr first;
  for (Object* link = obj; link != nullptr; link = link->chained) {
    try {
      link->destroy(stack);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void free_object(Object* obj) {
  object_control_st* control = obj->control;
  if (control != nullptr && control->in_object_block) {
    // The object's memory goes with its control block, once the last reference to that goes.
    obj->~Object();
    object_ptr_base::release_control(control);
    return;
  }
  delete obj;
}

bool hand_over(Object* obj) {
  // A chain made in one block holds links of program classes and of Custom, which never hand over.
  if (obj->chained != nullptr && obj->chained->in_head_block) return false;
  for (Object* link = obj; link != nullptr; link = link->chained) {
    if (link->hand_over_end(obj)) return true;
  }
  return false;
}

// What the VM does to an Object (vm/object_members.h).
void member_call(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result) {
  obj->virtual_call(stack, symbol, nargs, result);
}
void member_access(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result) {
  obj->virtual_access(stack, symbol, nargs, result);
}
void member_access_ref(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result) {
  obj->virtual_access_ref(stack, symbol, nargs, result);
}
void member_assign(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs) {
  obj->virtual_assign(stack, symbol, nargs);
}
// THIS, a counted reference in the object's slot of a method call. The caller's reference holds
// the object for the whole call (nothing can take it away meanwhile), so both counts stay above
// zero: they are raised and dropped as a copy and its release would, without the general
// release's teardown checks, and without atomic operations while no other stack could hold the
// object.
// Keeps calls rule 4 (docs/calls.md).
void hold_in_slot(Object* obj, object_control_st* counts, Variant* slot) {
  if (sole_stack()) {
    counts->strong.store(counts->strong.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    counts->refs.store(counts->refs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    counts->strong.fetch_add(1);
    counts->refs.fetch_add(1);
  }
  slot->object = object_ptr_st{counts, obj};
  slot->tag = VT_OBJECT;
}

// After the call: where the method assigned THIS, the slot's value is its own to release (by the
// caller); a reference to the object again is dropped like the first one.
// Keeps calls rule 4 (docs/calls.md).
void drop_from_slot(Object* obj, object_control_st* counts, Variant* slot) noexcept {
  if (slot->tag == VT_OBJECT && slot->object.object == obj && slot->object.control == counts) {
    if (sole_stack()) {
      counts->strong.store(counts->strong.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
      counts->refs.store(counts->refs.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    } else {
      counts->strong.fetch_sub(1);
      counts->refs.fetch_sub(1);
    }
    slot->tag = VT_FALSE;
  }
}

const Program* enter_inline_method(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs,
                                   inline_method_st* method);
void leave_inline_method(VmStack* stack, inline_method_st* method, Variant* this_slot) noexcept;

bool member_call_held(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result) {
  return obj->call_program_method(stack, symbol, nargs, result, true) ||
         obj->call_without_slot(stack, symbol, nargs, result);
}

}  // namespace

void install_object_hooks() {
  QZ_TRACE;
  object_hooks = object_hooks_st{control_field, tear_down, free_object, hand_over};
  object_member_hooks = object_member_hooks_st{member_call,
                                               member_access,
                                               member_access_ref,
                                               member_assign,
                                               user_object_access_stored,
                                               user_object_assign_stored,
                                               member_call_held,
                                               array_iterator_next,
                                               enter_inline_method,
                                               leave_inline_method};
}

Object::~Object() {
  QZ_TRACE;
  for (added_slot_st& slot : added_) {
    release_at_deletion(slot.value);
    cls->release_added_member(slot.member);
  }
  // The chain is deleted link by link so that a long chain does not recurse deeply.
  Object* next = chained;
  chained = nullptr;
  while (next != nullptr) {
    Object* after = next->chained;
    next->chained = nullptr;
    if (next->in_head_block) {
      next->~Object();
    } else {
      delete next;
    }
    next = after;
  }
}

void Object::destroy(VmStack* stack) {
  QZ_TRACE;
  // Nothing can add a property to an object at its end: one that never had any has none. A link
  // of a class without listed instances (the parts of a chain below its head) was never listed.
  if (!has_added_.load(std::memory_order_acquire)) {
    if (cls->has_listed_instances()) cls->remove_instance(stack, this);
    return;
  }
  // The values of a few properties are taken into the frame, more into a vector.
  constexpr size_t kFew = 8;
  Variant few[kFew];
  std::vector<Variant> many;
  size_t count = 0;
  {
    std::unique_lock<PropertyMutex> lock(property_lock);
    if (added_.size() <= kFew) {
      for (added_slot_st& slot : added_) new (&few[count++]) Variant(std::move(slot.value));
    } else {
      many.reserve(added_.size());
      for (added_slot_st& slot : added_) many.emplace_back(std::move(slot.value));
    }
  }
  struct Leave {
    Object* self;
    VmStack* stack;
    ~Leave() { self->cls->remove_instance(stack, self); }
  } leave{this, stack};
  if (count > 0) {
    release_each(stack, few, count);
  } else {
    release_values(stack, many);
  }
}

bool Object::hand_over_end(Object*) {
  QZ_TRACE;
  return false;
}

void Object::destroy_releasing(VmStack* stack, const std::function<void(std::vector<Variant>*)>& take) {
  QZ_TRACE;
  std::exception_ptr first;
  try {
    Object::destroy(stack);
  } catch (...) {
    first = std::current_exception();
  }
  std::vector<Variant> taken;
  {
    std::unique_lock<PropertyMutex> lock(property_lock);
    take(&taken);
  }
  try {
    release_values(stack, taken);
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  if (first) std::rethrow_exception(first);
}

void Object::call_destroy_method(Object* obj, VmStack* stack) {
  QZ_TRACE;
  if (destroy_method_runner != nullptr) destroy_method_runner(obj, stack);
}

// ---------------------------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------------------------

namespace {

void fill(const ClassMember* member, Object* owner, member_lookup_st* out) {
  out->owner = owner;
  out->visibility = member->visibility;
  out->method = member->method;
  out->getter = member->getter;
  out->ref_getter = member->ref_getter;
  out->setter = member->setter;
}

}  // namespace

bool Object::find_own(symbol_id_type symbol, member_lookup_st* out) {
  QZ_TRACE;
  // A member of the class hides an added property of the same symbol.
  if (const ClassMember* member = cls->member_of(symbol); member != nullptr) {
    fill(member, this, out);
    return true;
  }
  if (!has_added_.load(std::memory_order_acquire)) return false;
  std::shared_lock<PropertyMutex> lock(property_lock);
  const added_slot_st* slot = added_.find(symbol);
  if (slot == nullptr) return false;
  fill(&slot->member->member, this, out);
  return true;
}

bool Object::find_member(symbol_id_type symbol, member_lookup_st* out) {
  QZ_TRACE;
  for (Object* o = this; o != nullptr; o = o->chained) {
    if (o->find_own(symbol, out)) return true;
  }
  return false;
}

bool Object::get_member(symbol_id_type symbol, const ClassMember** member, Object** owner) {
  QZ_TRACE;
  for (Object* o = this; o != nullptr; o = o->chained) {
    if (const ClassMember* m = o->cls->member_of(symbol); m != nullptr) {
      *member = m;
      *owner = o;
      return true;
    }
    if (!o->has_added_.load(std::memory_order_acquire)) continue;
    std::shared_lock<PropertyMutex> lock(o->property_lock);
    if (const added_slot_st* slot = o->added_.find(symbol); slot != nullptr) {
      *member = &slot->member->member;
      *owner = o;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Member operations
// ---------------------------------------------------------------------------------------------

template <MemberOp Op>
void Object::member_operation(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result) {
  QZ_TRACE;
  // The short ways through the chain's member table: a program class's method, and a stored
  // property read without index values or written with one value, where its read or write runs no
  // code. Each does what the general way below does for that member.
  if constexpr (Op == MemberOp::call) {
    if (call_program_method(stack, symbol, nargs, result, false)) return;
  } else if constexpr (Op == MemberOp::access) {
    if (nargs == 0 && user_object_access_stored(this, stack, symbol, result)) return;
  } else if constexpr (Op == MemberOp::assign) {
    Variant* value = &stack->sp[0].value;
    if (nargs == 1 && value->tag != VT_REFERENCE) {
      // The value stays in its slot for the general way when the short one declines.
      Variant copy;
      value->copy(&copy);
      if (user_object_assign_stored(this, stack, symbol, &copy)) return;
      copy.release(stack);
    }
  }
  member_lookup_st m;
  // A member of the first link's class (read-only after compile, no lock, and it hides an added
  // property of the same symbol) is one probe of the class's table; the rest goes along the chain.
  bool found;
  const ClassMember* first = cls->member_of(symbol);
  if (first != nullptr) {
    fill(first, this, &m);
    found = true;
  } else {
    found = find_member(symbol, &m);
  }
  if constexpr (Op == MemberOp::call) {
    // obj.name(i) is compiled as a call, whatever name turns out to be: on a property holding an
    // array (no method of that name in its place) it reads the element, as obj.name[i] does.
    if (found && m.method == nullptr && m.getter != nullptr && nargs != 0 && stores_array(symbol, m)) {
      member_operation<MemberOp::access>(stack, symbol, nargs, result);
      return;
    }
    if (!found || m.method == nullptr) throw_not_found(stack, symbol);
  } else if constexpr (Op == MemberOp::access) {
    if (!found || m.getter == nullptr) throw_not_found(stack, symbol);
  } else if constexpr (Op == MemberOp::access_ref) {
    if (!found || m.ref_getter == nullptr) {
      if (found && m.getter != nullptr) throw RuntimeError(kErrPointerFromProperty);
      throw_not_found(stack, symbol);
    }
  } else {
    if (!found || m.setter == nullptr) throw_not_found(stack, symbol);
  }
  if (!visible(stack, this, m)) {
    if constexpr (Op == MemberOp::access_ref) throw RuntimeError(kErrPropertyReadOnly);
    throw_not_found(stack, symbol);
  }

  MemberScope scope(stack, nargs);
  const method_context_st& saved = scope.saved();
  if constexpr (Op == MemberOp::call) {
    enter_member(stack, this, m.owner, symbol, ACCESS_CALL);
    m.method(stack, nargs, result);
  } else if constexpr (Op == MemberOp::assign) {
    if (saved.mode == ACCESS_WRITE && saved.member == symbol && saved.owner == m.owner) {
      stack->method_context.mode = ACCESS_WRITE_REENTERED;
    } else {
      enter_member(stack, this, m.owner, symbol, ACCESS_WRITE);
    }
    m.setter(stack, nargs);
  } else {
    if (saved.mode == ACCESS_READ && saved.member == symbol && saved.owner == m.owner) {
      stack->method_context.mode = ACCESS_READ_REENTERED;
    } else {
      enter_member(stack, this, m.owner, symbol, ACCESS_READ);
    }
    if constexpr (Op == MemberOp::access) {
      m.getter(stack, nargs, result);
    } else {
      m.ref_getter(stack, nargs, result);
    }
  }
}

bool Object::stores_array(symbol_id_type symbol, const member_lookup_st& m) {
  QZ_TRACE;
  Object* owner = m.owner;
  std::shared_lock<PropertyMutex> lock(owner->property_lock);
  if (m.getter == added_property_access) {
    const added_slot_st* slot = owner->added_.find(symbol);
    return slot != nullptr && slot->value.tag == VT_ARRAY;
  }
  if (m.getter != user_class_generic_read && m.getter != user_class_generic_access) return false;
  auto* user = dynamic_cast<UserObject*>(owner);
  size_t slot = 0;
  if (user == nullptr || !static_cast<const UserClass*>(user->cls)->property_slot(symbol, &slot)) return false;
  return user->values[slot].tag == VT_ARRAY;
}

void Object::virtual_call(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result) {
  QZ_TRACE;
  member_operation<MemberOp::call>(stack, symbol, nargs, result);
}

// Keeps calls rule 3, calls rule 4 and calls rule 9 (docs/calls.md).
bool Object::call_program_method(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result, bool fill_slot) {
  QZ_TRACE;
  const chain_table_st* table = cls->chain_table();
  if (table == nullptr) return false;
  const chain_entry_st* e = table->find(symbol);
  if (e == nullptr || e->method == nullptr) return false;
  Object* owner = chain_link(this, e);
  if (owner == nullptr || !member_visible(stack, this, owner, e->visibility)) return false;
  // The method runs as user_class_run_function runs it, THIS the first local.
  const Program* program = e->method->program();
  if (!fill_slot) {
    MemberScope scope(stack, nargs);
    enter_member(stack, this, owner, symbol, ACCESS_CALL);
    stack->last_call_nargs = nargs;
    execute_program(stack, nargs, true, program, result);
    return true;
  }
  Variant& slot = stack->sp[nargs].value;
  object_control_st* const counts = control;
  if (slot.tag != VT_FALSE || counts == nullptr) throw_assert_failed();
  hold_in_slot(this, counts, &slot);
  {
    MemberScope scope(stack, nargs);
    enter_member(stack, this, owner, symbol, ACCESS_CALL);
    stack->last_call_nargs = nargs;
    execute_program(stack, nargs, true, program, result);
  }
  drop_from_slot(this, counts, &slot);
  return true;
}

namespace {

// Keeps calls rule 3 and calls rule 4 (docs/calls.md).
const Program* enter_inline_method(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs,
                                   inline_method_st* method) {
  // What call_program_method checks before it runs the method, and the scope it opens.
  if (!fast_paths_on()) return nullptr;
  const chain_table_st* table = obj->cls->chain_table();
  if (table == nullptr) return nullptr;
  const chain_entry_st* e = table->find(symbol);
  if (e == nullptr || e->method == nullptr) return nullptr;
  Object* owner = chain_link(obj, e);
  if (owner == nullptr || !member_visible(stack, obj, owner, e->visibility)) return nullptr;
  Variant* slot = &stack->sp[nargs].value;
  object_control_st* const counts = obj->control;
  if (slot->tag != VT_FALSE || counts == nullptr) return nullptr;
  hold_in_slot(obj, counts, slot);
  method->active = true;
  method->object = obj;
  method->counts = counts;
  method->scope.open(stack, nargs);
  enter_member(stack, obj, owner, symbol, ACCESS_CALL);
  return e->method->program();
}

// Keeps calls rule 4 and calls rule 5 (docs/calls.md).
void leave_inline_method(VmStack* stack, inline_method_st* method, Variant* this_slot) noexcept {
  // The scope closed as MemberScope closes it, then what call_program_method does to the slot.
  method->scope.close(stack);
  method->active = false;
  if (this_slot != nullptr) drop_from_slot(method->object, method->counts, this_slot);
}

}  // namespace

bool Object::call_without_slot(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result) {
  QZ_TRACE;
  if (!cls->methods_need_no_slot) return false;
  const ClassMember* member = cls->member_of(symbol);
  if (member == nullptr || member->method == nullptr || !member->native) return false;
  member_lookup_st m;
  fill(member, this, &m);
  if (!visible(stack, this, m)) return false;
  MemberScope scope(stack, nargs);
  enter_member(stack, this, this, symbol, ACCESS_CALL);
  m.method(stack, nargs, result);
  return true;
}

void Object::virtual_access(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result) {
  QZ_TRACE;
  member_operation<MemberOp::access>(stack, symbol, nargs, result);
}

void Object::virtual_access_ref(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result) {
  QZ_TRACE;
  member_operation<MemberOp::access_ref>(stack, symbol, nargs, result);
}

void Object::virtual_assign(VmStack* stack, symbol_id_type symbol, size_t nargs) {
  QZ_TRACE;
  member_operation<MemberOp::assign>(stack, symbol, nargs, nullptr);
}

int Object::enum_properties(EnumMembersCallback callback, void* context) {
  QZ_TRACE;
  std::shared_lock<PropertyMutex> lock(property_lock, std::defer_lock);
  const bool added = has_added_.load(std::memory_order_acquire);
  if (added) lock.lock();
  for (const ClassMember* m : cls->members()) {
    if (int r = callback(context, this, m->symbol, *m); r != 0) return r;
  }
  if (!added) return 0;
  for (const added_slot_st& slot : added_) {
    const ClassMember& m = slot.member->member;
    if (int r = callback(context, this, m.symbol, m); r != 0) return r;
  }
  return 0;
}

int Object::virtual_enum_properties(EnumMembersCallback callback, void* context) {
  QZ_TRACE;
  for (Object* o = this; o != nullptr; o = o->chained) {
    if (int r = o->enum_properties(callback, context); r != 0) return r;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Added properties
// ---------------------------------------------------------------------------------------------

bool Object::read_plain_properties(PlainPropertyReader read, void* context) {
  QZ_TRACE;
  // A derived type may answer its members in its own way.
  if (chained != nullptr || typeid(*this) != typeid(Object)) return false;
  // The class's own properties, if any, are read through their getters.
  for (const ClassMember* m : cls->members()) {
    if (m->kind == MEMBER_PROPERTY) return false;
  }
  if (!has_added_.load(std::memory_order_acquire)) return true;
  std::shared_lock<PropertyMutex> lock(property_lock);
  for (const added_slot_st& slot : added_) {
    // A member of the class may hide an added property of its symbol.
    if (cls->member_of(slot.symbol) != nullptr) return false;
  }
  for (const added_slot_st& slot : added_) read(context, slot.member->member.name, slot.value);
  return true;
}

void Object::add_property_record(VmStack* stack, symbol_id_type symbol, Variant* value) {
  QZ_TRACE;
  String name = member_name(stack, symbol);
  std::unique_lock<PropertyMutex> lock(property_lock);
  if (added_slot_st* known = added_.find(symbol); known != nullptr) {
    // Added before under a member of the class without a setter that hides it (Class, a method):
    // the one slot takes the new value; the old one is let go once the lock is dropped.
    ScopedValue old(stack);
    std::swap(known->value, *value);
    old.value = std::move(*value);
    lock.unlock();
    return;
  }
  added_member_st* member = cls->acquire_added_member(symbol, name, cls->members().size() + added_.size());
  try {
    added_.append(member, value);
  } catch (...) {
    cls->release_added_member(member);
    throw;
  }
  has_added_.store(true, std::memory_order_release);
}

void Object::add_new_properties(VmStack* stack, std::vector<new_property_st>& properties) {
  QZ_TRACE;
  auto one_by_one = [&](size_t from) {
    for (size_t i = from; i < properties.size(); ++i) {
      addproperty(stack, properties[i].symbol, &properties[i].value);
      properties[i].value.release(stack);
    }
  };
  if (chained != nullptr || typeid(*this) != typeid(Object) || !cls->members().empty()) return one_by_one(0);
  std::unique_lock<PropertyMutex> lock(property_lock);
  if (has_added_.load(std::memory_order_relaxed)) {
    lock.unlock();
    return one_by_one(0);
  }
  // Records first, room next: an error before the appends leaves every value with the caller,
  // and after the reserve an append no longer throws.
  constexpr size_t kFew = 16;
  added_member_st* few[kFew];
  std::vector<added_member_st*> many;
  added_member_st** records = few;
  if (properties.size() > kFew) {
    many.resize(properties.size());
    records = many.data();
  }
  cls->acquire_added_members(
      properties.size(), 0, [&](size_t i) { return properties[i].symbol; },
      [&](size_t i) -> const String& { return properties[i].name; }, records);
  try {
    added_.reserve(properties.size());
  } catch (...) {
    for (size_t i = 0; i < properties.size(); ++i) cls->release_added_member(records[i]);
    throw;
  }
  has_added_.store(true, std::memory_order_release);
  for (size_t i = 0; i < properties.size(); ++i) {
    if (added_.find(properties[i].symbol) != nullptr) {  // the symbols must be distinct
      for (size_t k = i; k < properties.size(); ++k) cls->release_added_member(records[k]);
      throw_assert_failed();
    }
    added_.append(records[i], &properties[i].value);
  }
}

void Object::addproperty(VmStack* stack, symbol_id_type symbol, const Variant* value) {
  QZ_TRACE;
  member_lookup_st m;
  if (find_member(symbol, &m) && m.setter != nullptr) {
    PushedScope pushed(stack);
    Memvar* self = stack->push();
    if (control != nullptr) self->value.set(this);
    Memvar* slot = stack->push();
    if (value != nullptr) value->copy(&slot->value);
    virtual_assign(stack, symbol, 1);
    return;
  }
  ScopedValue copy(stack);
  if (value != nullptr) value->copy(&copy.value);
  add_property_record(stack, symbol, &copy.value);
}

void Object::addproperty(VmStack* stack, const String& name, const Variant* value) {
  QZ_TRACE;
  if (stack->symtable == nullptr) throw_assert_failed();
  addproperty(stack, stack->symtable->symbolize(name), value);
}

void Object::addproperty(VmStack* stack, const Operand* operand, const Variant* value) {
  QZ_TRACE;
  if (stack->symtable == nullptr) throw_assert_failed();
  const String* name = nullptr;
  const OperandList* dimensions = nullptr;
  switch (operand != nullptr ? operand->kind : 0) {
    case OPERAND_NAME:
      name = &static_cast<const Name*>(operand)->name;
      break;
    case OPERAND_VARIABLE:
      name = &static_cast<const Variable*>(operand)->name;
      break;
    case OPERAND_VARIABLE_WITH_INDEX: {
      const auto* indexed = static_cast<const VariableWithIndex*>(operand);
      if (indexed->variable == nullptr || indexed->variable->kind != OPERAND_VARIABLE)
        throw RuntimeError(kErrInvalidArgument);
      name = &static_cast<const Variable*>(indexed->variable)->name;
      dimensions = indexed->indexes;
      break;
    }
    case OPERAND_CALL: {
      // name(n) and name(rows, columns) read as a call.
      const auto* call = static_cast<const Call*>(operand);
      name = &call->name;
      dimensions = call->arguments;
      break;
    }
    default:
      throw RuntimeError(kErrInvalidArgument);
  }
  symbol_id_type symbol = stack->symtable->symbolize(*name);
  if (operand->kind != OPERAND_VARIABLE_WITH_INDEX && operand->kind != OPERAND_CALL) {
    addproperty(stack, symbol, value);
    return;
  }
  const std::span<Operand* const> bounds = operands_of(dimensions);
  if (bounds.empty() || bounds.size() > 2) throw RuntimeError(kErrInvalidArgument);
  member_lookup_st m;
  if (find_member(symbol, &m) && m.setter != nullptr) throw RuntimeError(kErrNotAvailable);
  int dims[2] = {0, 0};
  eval_int_array(stack, bounds.data(), bounds.size(), dims, 2);
  if (dims[0] <= 0 || dims[1] < 0 || (bounds.size() == 2 && dims[1] == 0)) throw RuntimeError(kErrInvalidArgument);
  ScopedValue array(stack);
  array.value.dimension(stack, static_cast<size_t>(dims[0]), static_cast<size_t>(dims[1]));
  add_property_record(stack, symbol, &array.value);
}

void Object::removeproperty(VmStack* stack, const String& name) {
  QZ_TRACE;
  symbol_id_type symbol = 0;
  if (stack->symtable == nullptr || !stack->symtable->find(name, &symbol))
    throw RuntimeError(kErrPropertyIsClassMember, name);
  ScopedValue value(stack);
  std::vector<added_member_st*> records;  // the later properties' records for their new positions
  added_member_st* gone = nullptr;
  {
    std::unique_lock<PropertyMutex> lock(property_lock);
    added_slot_st* slot = added_.find(symbol);
    if (slot == nullptr) {
      lock.unlock();
      throw RuntimeError(kErrPropertyIsClassMember, name);
    }
    const size_t position = static_cast<size_t>(slot - added_.begin());
    const size_t first = cls->members().size();
    try {
      records.reserve(added_.size() - position - 1);
      for (size_t i = position + 1; i < added_.size(); ++i) {
        const ClassMember& later = added_[i].member->member;
        records.push_back(cls->acquire_added_member(later.symbol, later.name, first + i - 1));
      }
    } catch (...) {
      for (added_member_st* r : records) cls->release_added_member(r);
      throw;
    }
    value.value = std::move(slot->value);
    gone = slot->member;
    added_.erase(position);
    for (size_t k = 0; k < records.size(); ++k) std::swap(added_[position + k].member, records[k]);
  }
  cls->release_added_member(gone);
  for (added_member_st* r : records) cls->release_added_member(r);
}

namespace {

// The value of the running added property (of the current owner); 1734 when it is gone.
// Called under the owner's property lock.
Variant* running_value(VmStack* stack, AddedProperties& added) {
  added_slot_st* slot = added.find(stack->method_context.member);
  if (slot == nullptr) throw_not_found(stack, stack->method_context.member);  // removed meanwhile
  return &slot->value;
}

}  // namespace

void added_property_access(VmStack* stack, size_t nargs, Variant* result) {
  QZ_TRACE;
  Object* owner = stack->method_context.owner;
  if (nargs == 0) {
    PropertyReadLock lock(owner->property_lock);
    running_value(stack, owner->added_)->copy(result);
    return;
  }
  read_property_item(
      stack, owner, nargs, [stack, owner] { return running_value(stack, owner->added_); }, result);
}

void added_property_access_ref(VmStack*, size_t, Variant*) { QZ_TRACE; }

void added_property_assign(VmStack* stack, size_t nargs) {
  QZ_TRACE;
  Object* owner = stack->method_context.owner;
  ScopedValue old(stack);
  if (nargs < 2) {
    ScopedValue fresh(stack);
    if (nargs == 1) stack->sp[0].value.copy(&fresh.value);
    PropertyWriteLock lock(owner->property_lock);
    Variant& stored = *running_value(stack, owner->added_);
    old.value = std::move(stored);
    stored = std::move(fresh.value);
    return;
  }
  write_property_item(stack, owner, nargs, [stack, owner] { return running_value(stack, owner->added_); });
}

void call_parent_member(VmStack* stack, size_t nargs, Variant* result) {
  QZ_TRACE;
  Object* owner = stack->method_context.owner;
  if (owner == nullptr || owner->chained == nullptr) return;
  symbol_id_type symbol = stack->method_context.member;
  uint32_t mode = stack->method_context.mode;
  member_lookup_st m;
  if (!owner->chained->find_member(symbol, &m) || m.visibility >= VISIBLE_HIDDEN) throw_not_found(stack, symbol);
  if (mode != ACCESS_READ && mode != ACCESS_WRITE && mode != ACCESS_CALL) throw RuntimeError(kErrNotAvailable);
  Object* self = stack->method_context.object;
  MemberScope scope(stack, nargs);
  enter_member(stack, self, m.owner, symbol, mode);
  switch (mode) {
    case ACCESS_WRITE:
      if (m.setter != nullptr) m.setter(stack, nargs);
      break;
    case ACCESS_CALL:
      if (m.method != nullptr) m.method(stack, nargs, result);
      break;
    default:
      if (m.getter != nullptr) m.getter(stack, nargs, result);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Context and creation
// ---------------------------------------------------------------------------------------------

void createobject_internal(VmStack* stack, Class* cls, Variant* slot, int argc, Variant* result) {
  QZ_TRACE;
  Object* obj = nullptr;
  const bool bound = cls->create_bound_instance(stack, result, &obj);
  if (!bound) cls->create_instance(stack, &obj);
  if (obj == nullptr) throw_assert_failed();
  obj->creating_stack_id = stack->id;
  for (const auto& [id, link] : stack->data_sessions) {
    if (link->session.load(std::memory_order_acquire) == stack->current_data_session) {
      obj->data_session_id.store(id, std::memory_order_relaxed);
    }
  }
  if (!bound && obj->control == nullptr) {
    try {
      result->set_new_object(obj);
    } catch (...) {
      delete obj;
      throw;
    }
  } else if (!bound) {
    result->set(obj);
  }
  // The object enters the instance list once INIT has run: another thread's AINSTANCE must not
  // reach an object still being made.
  // A new object has no added property: the chain's member table (where there is one) tells
  // whether a class of the chain has INIT with a method.
  bool has_init;
  if (const chain_table_st* table = obj->cls->chain_table(); table != nullptr) {
    const chain_entry_st* e = table->find(symbol_INIT);
    has_init = e != nullptr && e->member->method != nullptr;
  } else {
    member_lookup_st init;
    has_init = obj->find_member(symbol_INIT, &init) && init.method != nullptr;
  }
  if (has_init) {
    slot->release(stack);
    // INIT's value is dropped as a ScopedValue drops it, without asking for the exceptions under
    // way on the usual path: with the stack, its error going on, or when an error unwinds, with
    // the stack and its own error dropped.
    Variant ignored;
    try {
      // A program class's INIT gets THIS in the slot as a held call does: result keeps the object.
      const size_t nargs = static_cast<size_t>(argc);
      if (slot != &stack->sp[nargs].value || !obj->call_program_method(stack, symbol_INIT, nargs, &ignored, true)) {
        slot->set(obj);
        obj->virtual_call(stack, symbol_INIT, nargs, &ignored);
      }
    } catch (...) {
      try {
        ignored.release(stack);
      } catch (...) {
      }
      throw;
    }
    ignored.release(stack);
  }
  obj->cls->add_instance(obj);
}

// --- PropertyMutex ---------------------------------------------------------------------------

namespace {

// A short spin, then the processor given away between tries: a holder may have been preempted.
class Backoff {
 public:
  void pause() {
    if (spins_ < 64) {
      ++spins_;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      return;
    }
    std::this_thread::yield();
  }

 private:
  int spins_ = 0;
};

}  // namespace

void PropertyMutex::lock_slow() {
  QZ_TRACE;
  Backoff backoff;
  for (;;) {
    uint32_t expected = 0;
    if (state_.load(std::memory_order_relaxed) == 0 &&
        state_.compare_exchange_weak(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed))
      return;
    backoff.pause();
  }
}

void PropertyMutex::lock_shared_slow() {
  QZ_TRACE;
  Backoff backoff;
  for (;;) {
    uint32_t s = state_.load(std::memory_order_relaxed);
    if ((s & kWriter) == 0 &&
        state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
      return;
    backoff.pause();
  }
}

}  // namespace qzbase
