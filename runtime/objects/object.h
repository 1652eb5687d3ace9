// object.h - the Object base: members resolved along a chain, visibility, added properties and
// the end of an object's life.
//
// Every object has a class. The interpreter reaches an object only through the four member
// operations (virtual_call, virtual_access, virtual_access_ref, virtual_assign): each looks the
// member up along the chain (this object, then each chained one), checks its visibility, switches
// the data session for an object made on this stack, sets the stack's method context for the
// member and restores context, session and the native-call registers on every exit.
//
// Member maps and threads: an object's members are its class's (read-only after compile, so
// searched without a lock) followed by the properties added to it (objects/added_properties.h),
// which are changed under the property lock held exclusively and searched under it held shared; a
// member of the class hides an added property of the same symbol. The member record of an added
// property is shared by the instances that have it at the same position (Class::
// acquire_added_member), so an object costs one slot per property. The same lock guards the
// values of the properties (native classes take it shared for reads, exclusive for writes).
// Values replaced or removed under the lock are released only after it is dropped, so DESTROY
// code never runs under it.
#pragma once

#include <qzbase.h>

#include <atomic>
#include <functional>
#include <shared_mutex>
#include <vector>
#include <unordered_map>

#include "objects/added_properties.h"
#include "objects/class.h"
#include "objects/property_mutex.h"

namespace qzbase {

class Operand;

// The predefined symbol of the DESTROY member.
inline constexpr symbol_id_type symbol_DESTROY = 4;

// Called for each member by enum_properties; non-zero stops the enumeration and becomes its result.
// The object's members must not be changed from inside.
using EnumMembersCallback = int (*)(void* context, Object* object, symbol_id_type symbol, const ClassMember& member);

// A member found by a lookup: what the member operations need of it, copied while the maps were
// held (an added property may be removed by another thread right after).
struct member_lookup_st {
  Object* owner = nullptr;
  uint32_t visibility = VISIBLE_PUBLIC;
  native_function_type method = nullptr;
  native_function_type getter = nullptr;
  native_function_type ref_getter = nullptr;
  native_command_type setter = nullptr;
};

// Releases each value with the stack; every value is released, the first error goes on.
void release_values(VmStack* stack, std::vector<Variant>& values);
void release_values(VmStack* stack, Variant* values, size_t count);

// The four member operations of an object (call, read, read by reference, write).
enum class MemberOp { call, access, access_ref, assign };

class Object {
 public:
  // An object of cls (a null class is a broken invariant), consulting the class's member maps.
  explicit Object(Class* cls);
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Releases the added properties (release_at_deletion: what was stored after `destroy` goes with
  // the stack of the release that deletes the object) and deletes the chained object.
  // Slot 0 and 1 (the deleting destructor, through which every object is freed once its last
  // strong reference is gone).
  virtual ~Object();

  // Slot 2: the end-of-life work of this object of the chain, called on the object and on each
  // chained object, in chain order, before the object is deleted: releases the added properties'
  // values with the stack and leaves the class's instance list. Overrides call it.
  virtual void destroy(VmStack* stack);

  // Runs the object's DESTROY member (symbol 4) on the stack with the object as THIS, when its
  // chain has one with a method; does nothing otherwise. A RuntimeInterrupt raised by the member
  // propagates.
  static void call_destroy_method(Object* obj, VmStack* stack);

  // How call_destroy_method runs the DESTROY member: the object model's own runner, which tests
  // may replace with a fake for a while.
  static void (*destroy_method_runner)(Object* obj, VmStack* stack);

  // The member operations (slots 3..6). The arguments, index values or assigned values are the
  // nargs slots at the top of the stack (slot 0 the last), the object's own slot just above them;
  // the members leave the stack pointer where they found it.
  // virtual_call: calls the method symbol into result (empty on entry).
  virtual void virtual_call(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result);
  // The method symbol called into result as virtual_call does, where no slot of the object is on
  // the stack and the caller keeps the object alive: only a native method of the object's own
  // class, visible from here, whose class sets methods_need_no_slot. False, with nothing done,
  // for any other member (virtual_call then calls it with the object's slot pushed).
  bool call_without_slot(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result);
  // The method symbol called into result as virtual_call calls it, where it is a program class's
  // method that the class's chain table (Class::chain_table) finds, visible from here and hidden
  // by no property added to the chain before it. With fill_slot, the object's slot (empty, above
  // the arguments) is given the object first and emptied again after the call, and the caller's
  // reference to the object stays in place for the whole call (object_member_hooks.call_held).
  // False, with nothing done, in every other case.
  bool call_program_method(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result, bool fill_slot);
  // virtual_access: reads the property symbol (with nargs index values) into result.
  virtual void virtual_access(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result);
  // virtual_access_ref: a reference to the property into result.
  virtual void virtual_access_ref(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result);
  // virtual_assign: assigns the property; the value is the oldest of the nargs slots.
  virtual void virtual_assign(VmStack* stack, symbol_id_type symbol, size_t nargs);
  // Slot 7: the callback for each member this object consults, in order, until one answers
  // non-zero; that answer, or 0.
  virtual int enum_properties(EnumMembersCallback callback, void* context);
  // Slot 8: asked on each object of the chain when the last strong reference to whole (the head
  // of the chain) has gone, before its end begins: true when this part hands the whole object's
  // end to another thread (through resume_teardown_hold, values/object_ptr.h), which ends it
  // later. False here: an object ends on the thread that drops it.
  virtual bool hand_over_end(Object* whole);
  // enum_properties of this object, then of each chained object, until one answers non-zero.
  int virtual_enum_properties(EnumMembersCallback callback, void* context);

  // The member of that symbol along the chain: this object's members first, so they hide a member
  // of the same symbol further down. False when no object of the chain has it. An added
  // property's record stays valid while the object keeps the property at its position.
  bool get_member(symbol_id_type symbol, const ClassMember** member, Object** owner);
  // The same, copying what the member operations need.
  bool find_member(symbol_id_type symbol, member_lookup_st* out);

  // Adds a property (value null: empty). When the chain has a member of that symbol with a setter,
  // the value is assigned through it instead and nothing is added.
  void addproperty(VmStack* stack, symbol_id_type symbol, const Variant* value);
  // The name through the stack's symbol table.
  void addproperty(VmStack* stack, const String& name, const Variant* value);
  // A plain name adds that name; a name with one or two dimensions adds an array of them (1001
  // when the chain has a member of that name with a setter); any other operand raises kErrInvalidArgument.
  void addproperty(VmStack* stack, const Operand* operand, const Variant* value);
  // Removes a property added to this object (not the chain); 1760 with the name otherwise.
  void removeproperty(VmStack* stack, const String& name);

  // Reads the properties of a plain object without the member operations: when the object is of
  // the base type alone (no chained object) and every property it lists is a public added one
  // that its symbol reaches, calls read(context, name, value) for each in order under the
  // property lock (shared) and answers true. False, without a call, for any other object. read
  // must not run program code or touch this object's members.
  using PlainPropertyReader = void (*)(void* context, const String& name, const Variant& value);
  bool read_plain_properties(PlainPropertyReader read, void* context);

  // A property for add_new_properties: its symbol, the symbol's name and the value.
  struct new_property_st {
    symbol_id_type symbol;
    String name;
    Variant value;
  };
  // Adds the properties (distinct symbols) in order, as addproperty of each would, moving each
  // value in (left empty; on an error the values not taken stay for the caller to release). An
  // object of the base type alone whose class has no member and that
  // has none added takes them at once; any other through addproperty.
  void add_new_properties(VmStack* stack, std::vector<new_property_st>& properties);

  Class* get_class() const { return cls; }
  // Whether the object has had an added property (its members are no longer its class's alone).
  bool has_own_members() const { return has_added_.load(std::memory_order_acquire); }

  // The shared control block of object_ptr and Variant; null until the object is first bound.
  object_control_st* control;
  // Guards the property values and, once the object has its own, the member maps.
  mutable PropertyMutex property_lock;
  Class* const cls;
  // The next object of the inheritance chain (owned), null at the end.
  Object* chained;
  // Set on a link made inside the allocation of its chain's head: its destructor alone ends it,
  // and its memory goes with the head's.
  bool in_head_block = false;
  // Set by createobject_internal: the data session current when the object was made and the id of
  // the stack that made it (0: not made through the language). The session number belongs to that
  // stack's registry and changes only there (SET DATASESSION in a method of the object), but any
  // thread may run a member and so read it.
  std::atomic<int32_t> data_session_id;
  uint64_t creating_stack_id;

 protected:
  // destroy() of an object that holds values of its own: runs Object::destroy, lets `take` move the
  // values out while the property lock is held, then releases them after the lock is dropped (a
  // DESTROY they trigger must not run under it). Every step runs; the first error goes on.
  void destroy_releasing(VmStack* stack, const std::function<void(std::vector<Variant>*)>& take);

 private:
  friend void added_property_access(VmStack*, size_t, Variant*);
  friend void added_property_access_ref(VmStack*, size_t, Variant*);
  friend void added_property_assign(VmStack*, size_t);

  // This object's own entry of the symbol (not the chain): a member of its class, else an added
  // property.
  bool find_own(symbol_id_type symbol, member_lookup_st* out);
  void add_property_record(VmStack* stack, symbol_id_type symbol, Variant* value);
  template <MemberOp Op>
  void member_operation(VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result);
  // Whether the property m found for the symbol keeps an array in its owner: a property of a
  // program-defined class or an added one; a member read by native code is never asked.
  bool stores_array(symbol_id_type symbol, const member_lookup_st& m);

  AddedProperties added_;
  // Set with the first added property, under the lock, and never cleared: until then the class's
  // members are searched without the lock.
  std::atomic<bool> has_added_{false};

  // The neighbours in the class's instance list, under the class's instance lock.
  friend class Class;
  struct instance_links_st {
    Object* previous = nullptr;
    Object* next = nullptr;
    bool listed = false;
  } instance_links_;
};

// The lock of a class's instance list, left alone while the running stack is the only one.
class InstanceListLock {
 public:
  explicit InstanceListLock(std::mutex& m) : m_(sole_stack() ? nullptr : &m) {
    if (m_ != nullptr) m_->lock();
  }
  ~InstanceListLock() {
    if (m_ != nullptr) m_->unlock();
  }
  InstanceListLock(const InstanceListLock&) = delete;
  InstanceListLock& operator=(const InstanceListLock&) = delete;

 private:
  std::mutex* m_;
};

template <class F>
void Class::for_each_instance(F&& fn) const {
  InstanceListLock lock(instances_lock_);
  for (Object* obj = first_instance_; obj != nullptr; obj = obj->instance_links_.next) fn(obj);
}

// The functions of an added property's member (the current owner and member of the stack's method
// context name it).
void added_property_access(VmStack* stack, size_t nargs, Variant* result);
void added_property_access_ref(VmStack* stack, size_t nargs, Variant* result);
void added_property_assign(VmStack* stack, size_t nargs);

// DODEFAULT: runs the running member, in the running access mode, on the part of the chain below
// the current owner, with the nargs arguments at the top of the stack (THIS in the slot above
// them). Nothing happens when the owner is the end of the chain; 1734 when no further object has
// the member visibly, 1001 for a re-entered property access.
void call_parent_member(VmStack* stack, size_t nargs, Variant* result);

// Lets the values tear objects down (values/object_ptr.h) and the VM reach their members
// (vm/object_members.h).
void install_object_hooks();

// Creates an instance of cls on the stack into the empty result, records the stack and its current
// data session in it, enters it into its class's instance list and runs its INIT member (when the
// chain has one with a method) with the argc arguments pushed after slot (the stack pointer is at
// the last of them); slot receives the object. INIT's value is dropped.
void createobject_internal(VmStack* stack, Class* cls, Variant* slot, int argc, Variant* result);

}  // namespace qzbase
