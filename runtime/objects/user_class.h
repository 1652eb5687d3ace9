// user_class.h - a class defined in source: its name, parent clause, defining module, compiled
// methods and, once linked, its chain of ancestors; and UserObject, one link of an instance.
//
// The class compiler fills the method map and the members' defaults; the linker links the
// methods, calls compile() once and stores the ancestor chain. compile() turns the methods and
// properties into run-time members: a method named <property>_access or <property>_assign becomes
// that property's read or write hook instead of a member, every other method a member with its
// visibility, and every property reads and writes a value stored in the instance. An instance of a
// class with parents is a chain of objects, one per class of the hierarchy.
#pragma once

#include <qzbase.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "objects/object.h"
#include "values/held_teardowns.h"
#include "vm/class_definition.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"

namespace qzbase {

// The compile-time part (parent name, methods, initialisers, ancestors) is the ClassDefinition the
// compiler and the module see.
class UserClass : public Class, public ClassDefinition {
 public:
  // Takes ownership of parent (the DEFINE CLASS statement's AS clause, null when none: the class's
  // definition record); its name becomes the parent class name.
  UserClass(const Symbol& name, named_operand_st* parent);
  ~UserClass() override;

  // Makes the methods run-time members or hooks, binds every property to the generic functions,
  // adds the read-only "Class" member, sets the factory and gives every member its symbol id. Runs
  // once, after the methods are linked; a compiled class returns at once.
  void compile(Runtime* runtime) override;
  // An object of this class, chained to one object of each further class of the ancestor chain.
  void create_instance(VmStack* stack, Object** out) override;
  // The same in one allocation, where every class of the chain is a program class or Custom; null
  // (nothing made) for any other chain. front bytes (a multiple of the allocator's alignment) are
  // left before the head, at the start of the allocation; with none, the head's deletion frees it.
  Object* create_in_one_block(size_t front = 0);
  // An instance made in one allocation that starts with its control block (see
  // object_control_st::in_object_block), bound to result; false where create_in_one_block makes
  // none, or the fast paths are off.
  bool create_bound_instance(VmStack* stack, Variant* result, Object** out) override;

  Class* as_class() override { return this; }
  Variant* define_property(const String& name, uint32_t visibility) override;
  void compile_members(Runtime* runtime) override { compile(runtime); }

  // The position of a stored property in an instance's values; false when the symbol has none.
  bool property_slot(symbol_id_type symbol, size_t* slot) const {
    auto it = slots.find(symbol);
    if (it == slots.end()) return false;
    *slot = it->second;
    return true;
  }

  // A member of this class as a read or write that needs no member function sees it: the slot of
  // a stored property read without an access method, and of one written without an assign method;
  // -1 where the member is read (written) some other way, or is no property.
  struct plain_member_st {
    symbol_id_type symbol = 0;  // 0: an empty entry
    int32_t read_slot = -1;
    int32_t write_slot = -1;
    uint32_t visibility = 0;
  };
  // The entry of the symbol's member of this class (not of its parents); null when it has none.
  // An open-addressing table, filled by compile: one probe, where the symbol map costs a division.
  const plain_member_st* plain_member(symbol_id_type symbol) const {
    if (plain_members.empty()) return nullptr;
    size_t mask = plain_members.size() - 1;
    for (size_t i = (symbol * 0x9E3779B1u) & mask;; i = (i + 1) & mask) {
      const plain_member_st& e = plain_members[i];
      if (e.symbol == symbol) return &e;
      if (e.symbol == 0) return nullptr;
    }
  }

  Symbol name;
  // Property symbol to its <property>_access / <property>_assign function (owned by methods).
  std::unordered_map<symbol_id_type, const UserFunction*> read_hooks;
  std::unordered_map<symbol_id_type, const UserFunction*> write_hooks;
  // Filled by compile: the stored properties, in member order, and each one's position.
  std::vector<const ClassMember*> stored;
  std::unordered_map<symbol_id_type, size_t> slots;
  // The entries of plain_member: a power of two at least twice the number of members, so that a
  // search always meets an empty entry.
  std::vector<plain_member_st> plain_members;

  // Stored properties this class only hooks (an _access or _assign method for a property a parent
  // declares): their stored value starts as the nearest declaring ancestor's initial value. Filled
  // by compile; the values are taken once, before the first instance, when the ancestors are known.
  std::vector<ClassMember*> inherited;
  void take_inherited_values();

 private:
  // Makes the chain's member table (Class::chain_table) from the ancestors, where the fast paths
  // are on and every class of the chain is compiled.
  void make_chain_table();

  // Lays out an instance made in one block on the first call (under chain_table_lock) and takes
  // the chain's inherited values: 1 when such an instance can be made, 2 when not.
  uint8_t lay_out_block();

  std::once_flag inherited_once;
  std::mutex chain_table_lock;
  // Where each link of an instance made in one block starts, and whether it is Custom's (else a
  // program class's); written once, before block_state_ turns 1 or 2.
  static constexpr size_t kMaxBlockLinks = 8;
  struct block_layout_st {
    size_t total = 0;
    size_t offsets[kMaxBlockLinks] = {};
    bool custom[kMaxBlockLinks] = {};
  } block_layout_;
  std::atomic<uint8_t> block_state_{0};
};

// One link of an instance of a user class: the values of the class's properties, starting as their
// defaults. Read under the property lock held shared, written under it held exclusive. The values
// follow the object in its own allocation (make), so a link is one block of memory.
class UserObject : public Object {
 public:
  // A link of cls with room for its values.
  static UserObject* make(UserClass* cls);
  // The bytes a link of cls takes with its values, and the link made in them (which must be that
  // many, aligned for an object).
  static size_t size_with_values(const UserClass* cls) {
    return values_offset() + cls->stored.size() * sizeof(Variant);
  }
  static UserObject* make_at(void* where, UserClass* cls) { return ::new (where) UserObject(cls); }
  ~UserObject() override;
  // Object::destroy, then the property values are released with the stack (outside the lock).
  void destroy(VmStack* stack) override;

  // The object's block is freed as it was allocated, whatever its size.
  static void operator delete(void* p) { ::operator delete(p); }

  std::span<Variant> values;

 private:
  explicit UserObject(UserClass* cls);
  static size_t values_offset() { return (sizeof(UserObject) + alignof(Variant) - 1) & ~(alignof(Variant) - 1); }
};

// The generic member functions of a user class (the stack's method context names the owner, the
// member and the access mode).
void user_class_generic_call(VmStack* stack, size_t nargs, Variant* result);
void user_class_generic_read(VmStack* stack, size_t nargs, Variant* result);
void user_class_generic_read_ref(VmStack* stack, size_t nargs, Variant* result);
void user_class_generic_write(VmStack* stack, size_t nargs);
void user_class_generic_access(VmStack* stack, size_t nargs, Variant* result);
void user_class_generic_access_ref(VmStack* stack, size_t nargs, Variant* result);
void user_class_generic_assign(VmStack* stack, size_t nargs);

// Lets an array built-in change an array property given to it by reference in place, as one
// operation under the object's exclusive lock, rather than the reference's private copy, which
// its first write would copy whole. Active when by-reference argument n of the running built-in
// refers to a property's copy that nothing was stored through yet and the property holds an
// array: the argument's value is then the property's own array, the lock is held and teardowns of
// objects released meanwhile are held back, until finish() (or, on an error, the destructor) puts
// the array back, drops the lock and runs them. The built-in runs no program code meanwhile.
class PropertyInPlace {
 public:
  PropertyInPlace(VmStack* stack, size_t n);
  ~PropertyInPlace();
  PropertyInPlace(const PropertyInPlace&) = delete;
  PropertyInPlace& operator=(const PropertyInPlace&) = delete;
  void finish();

 private:
  void put_back() noexcept;

  VmStack* stack_;
  reference_box_st* box_ = nullptr;
  UserObject* owner_ = nullptr;
  Variant aside_[2];  // the copy's shares of another array than the property's, released after
  std::unique_ptr<HeldTeardowns> held_;
};

// The link of obj's chain holding the member e of its class's chain table, where the lookup along
// the chain meets it there: no link before it has properties added (one of them could hide it);
// null otherwise.
inline Object* chain_link(Object* obj, const chain_entry_st* e) {
  Object* link = obj;
  for (uint32_t d = e->depth; d != 0; --d) {
    if (link->has_own_members()) return nullptr;
    link = link->chained;
    if (link == nullptr) return nullptr;
  }
  return link->cls == e->holder ? link : nullptr;
}

// Whether a member of that visibility, held by owner in the chain of accessed, is visible from the
// running code: protected members to THIS, hidden ones to the code of the link that holds them.
inline bool member_visible(const VmStack* stack, const Object* accessed, const Object* owner, uint32_t visibility) {
  if (visibility == VISIBLE_PUBLIC) return true;
  uint32_t allowed = VISIBLE_PUBLIC;
  if (stack->method_context.object == accessed) allowed |= VISIBLE_PROTECTED;
  if (stack->method_context.owner == owner) allowed |= VISIBLE_HIDDEN;
  return (visibility & ~allowed) == 0;
}

// The access_stored and assign_stored member operations of vm/object_members.h for an object whose
// chain starts with objects of program-defined classes.
bool user_object_access_stored(Object* obj, VmStack* stack, symbol_id_type symbol, Variant* result);
bool user_object_assign_stored(Object* obj, VmStack* stack, symbol_id_type symbol, Variant* value);

// Lets the compiler make the classes defined in source (make_class_definition of
// vm/class_definition.h).
void install_class_factory();

// Runs a method or hook of a user class with the nargs arguments at the top of the stack and THIS
// in the slot above them.
void user_class_run_function(VmStack* stack, const UserFunction* function, size_t nargs, Variant* result);

}  // namespace qzbase
