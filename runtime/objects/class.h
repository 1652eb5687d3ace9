// class.h - Class and ClassMember: a class is a set of named members resolved by symbol id.
//
// A class is defined (members added by name), compiled once (every member gets the symbol id of
// its name and enters the symbol map) and then only read: member lookups on the class maps take no
// lock. The instance list is the one part that changes afterwards; it has its own mutex, taken
// while other stacks than the running one exist.
#pragma once

#include <qzbase.h>

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "objects/property_mutex.h"
#include "vm/symtable.h"

namespace qzbase {

struct named_operand_st;

enum MemberKind : uint32_t { MEMBER_NONE = 0, MEMBER_PROPERTY = 1, MEMBER_METHOD = 2, MEMBER_EVENT = 3 };

// Visibility masks of a member.
enum MemberVisibility : uint32_t { VISIBLE_PUBLIC = 1, VISIBLE_PROTECTED = 2, VISIBLE_HIDDEN = 4 };

class ClassMember {
 public:
  ClassMember(uint64_t index, const String& name) : index(index), name(name) {}

  uint64_t index;  // position in the member vector that holds it
  uint32_t kind = MEMBER_NONE;
  String name;
  symbol_id_type symbol = 0;  // set by Class::compile (or when a property is added)
  uint32_t visibility = VISIBLE_PUBLIC;
  bool native = false;    // defined from a library's member row
  Variant default_value;  // initial value of a user-class property
  native_function_type method = nullptr;
  native_function_type getter = nullptr;
  native_function_type ref_getter = nullptr;
  native_command_type setter = nullptr;
};

// The member record of a property added at run time, shared by every instance of a class that has
// a property of that symbol and name at that position of its member vector, and counted by them.
struct added_member_st {
  added_member_st(uint64_t index, const String& name) : member(index, name) {}
  ClassMember member;
  std::atomic<size_t> users{0};
};

using member_vector = std::vector<ClassMember*>;

using member_symbol_map = std::unordered_map<symbol_id_type, ClassMember*>;

class UserFunction;

// A member of an instance's whole chain as the lookup along the chain meets it, for the member
// operations' short ways: the first link of the chain whose class has a member of the symbol.
struct chain_entry_st {
  symbol_id_type symbol = 0;      // 0: a free entry
  uint32_t depth = 0;             // the link's position in the chain (0: the object itself)
  uint32_t visibility = 0;        // the member's
  const Class* holder = nullptr;  // the link's class
  const ClassMember* member = nullptr;
  // The method of a program class, run as its generic call runs it; null for any other member.
  const UserFunction* method = nullptr;
  // The slot of a program class's stored property in the link's values, read (written) without an
  // access (assign) method; -1 where the member is read (written) some other way.
  int32_t read_slot = -1;
  int32_t write_slot = -1;
};

// The entries of every symbol a chain of classes has, by an open-addressing table at most half
// full. Made once, before the first instance of the chain's first class, and then only read.
struct chain_table_st {
  size_t mask = 0;
  std::vector<chain_entry_st> entries;
  const chain_entry_st* find(symbol_id_type symbol) const {
    for (size_t i = (symbol * 0x9E3779B1u) & mask;; i = (i + 1) & mask) {
      const chain_entry_st& e = entries[i];
      if (e.symbol == symbol) return &e;
      if (e.symbol == 0) return nullptr;
    }
  }
};

// Orders member names without regard to case.
struct member_name_less {
  bool operator()(const String& a, const String& b) const {
    return Collation::unicode_machine_ci->compare(a.read(), a.end(), a.get_charset(), b.read(), b.end(),
                                                  b.get_charset()) < 0;
  }
};

class Class {
 public:
  // A class named by the symbol (of the runtime's Symtable; a Symbol without a table serves
  // classes made before any runtime exists). definition is the class definition's named operand
  // (its parent clause for a class defined in source), owned from now on; null when none.
  Class(const Symbol& name, named_operand_st* definition);
  virtual ~Class();
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  // Gives every member the symbol id of its name (created when new). Runs once per class; a second
  // call, or two members with one symbol, is a broken invariant.
  virtual void compile(Runtime* runtime);
  // A new instance through the factory; RuntimeError 9005 with the name when there is none.
  virtual void create_instance(VmStack* stack, Object** out);
  // An instance for the language, bound at once to result (empty), as create_instance and then
  // result->set_new_object would make and bind it: true, the object in *out, where the class makes
  // its instances this way (their control block in their own allocation); false, nothing made,
  // otherwise.
  virtual bool create_bound_instance(VmStack* stack, Variant* result, Object** out);

  // The member of that name (case-insensitive), appended when new.
  ClassMember* define(const String& name);
  // Null when absent.
  ClassMember* find_member(const String& name) const;
  ClassMember* find_member(symbol_id_type symbol) const;

  // The live instances created through the language, in the order they were listed. Adding one
  // already present does nothing.
  void add_instance(Object* obj);
  void remove_instance(VmStack* stack, Object* obj);
  // False while no instance is listed: remove_instance then has nothing to do.
  bool has_listed_instances() const { return registered_.load(std::memory_order_acquire) != 0; }
  size_t instance_count() const;
  // Calls fn(Object*) for each instance while the list is locked: an instance met there is not
  // deleted before the call returns (its end removes it from the list first). fn must not add or
  // remove instances, run program code or wait. (Defined in object.h.)
  template <class F>
  void for_each_instance(F&& fn) const;

  const String& get_name() const { return name_.name; }
  symbol_id_type get_symbol() const { return name_.id; }
  named_operand_st* definition() const { return definition_; }
  bool is_compiled() const { return compiled_; }

  // The member vector in definition order and the symbol map (filled by compile).
  const member_vector& members() const { return members_; }
  const member_symbol_map& symbols() const { return by_symbol_; }
  // The member of a symbol from the same map laid out flat for member calls; null when absent.
  const ClassMember* member_of(symbol_id_type symbol) const {
    if (symbol_slots_.empty()) return nullptr;
    const size_t mask = symbol_slots_.size() - 1;
    for (size_t i = symbol & mask;; i = (i + 1) & mask) {
      const symbol_slot_st& s = symbol_slots_[i];
      if (s.member == nullptr || s.symbol == symbol) return s.member;
    }
  }

  // The shared record of a property added to an instance under that symbol and name at position
  // index of its member vector, made when new, with one more user; release_added_member drops the
  // user and frees the record with the last one. Safe from any thread.
  added_member_st* acquire_added_member(symbol_id_type symbol, const String& name, uint64_t index);
  void release_added_member(added_member_st* member) noexcept;
  // The records of count properties at positions first, first + 1, ... at once (a new object's
  // properties): symbol_of(i) and name_of(i) give the i-th one's symbol and name. Each record
  // gets one more user; on an error none does.
  template <class SymbolOf, class NameOf>
  void acquire_added_members(size_t count, uint64_t first, SymbolOf symbol_of, NameOf name_of, added_member_st** out) {
    size_t found = 0;
    {
      std::shared_lock<PropertyMutex> lock(added_lock_);
      for (; found < count; ++found) {
        added_member_st* m = find_added_member(symbol_of(found), name_of(found), first + found);
        if (m == nullptr) break;
        m->users.fetch_add(1, std::memory_order_relaxed);
        out[found] = m;
      }
    }
    try {
      for (size_t i = found; i < count; ++i) {
        out[i] = acquire_added_member(symbol_of(i), name_of(i), first + i);
        ++found;
      }
    } catch (...) {
      for (size_t i = 0; i < found; ++i) release_added_member(out[i]);
      throw;
    }
  }
  // The number of shared records of added properties the class keeps now.
  size_t added_member_count() const;

  // The member table of the chain of an instance of this class; null where the member operations
  // take their general way (no table made yet, a class not defined in source, or the process runs
  // without its fast paths).
  const chain_table_st* chain_table() const { return chain_table_.load(std::memory_order_acquire); }

  class_factory_type factory = nullptr;
  // Set for a native class whose methods run no program code on their caller's frame (whatever
  // DESTROY code a released value runs has frames of its own): a call of one may go without the
  // object's slot on the stack (object_member_hooks.call_held).
  bool methods_need_no_slot = false;

 private:
  // The instance list runs through the objects themselves (Object::instance_links_), oldest
  // first; the lock is left alone while the running stack is the only one (base/sole_stack.h).
  mutable std::mutex instances_lock_;
  Object* first_instance_ = nullptr;
  Object* last_instance_ = nullptr;
  // The number of listed instances, read without the lock: an object torn down while the class
  // has no registered instance was never registered (its registration happened before it was
  // handed out).
  std::atomic<size_t> registered_{0};
  member_vector members_;  // owned, in definition order
  std::map<String, ClassMember*, member_name_less> by_name_;
  member_symbol_map by_symbol_;
  // by_symbol_ again: open addressing over a power-of-two table at most half full (symbol ids are
  // handed out in sequence, so the id is its own hash); a null member marks a free slot.
  struct symbol_slot_st {
    symbol_id_type symbol;
    const ClassMember* member;
  };
  std::vector<symbol_slot_st> symbol_slots_;
  // The record of the symbol, name and position; null when there is none. Under added_lock_.
  added_member_st* find_added_member(symbol_id_type symbol, const String& name, uint64_t index) const;

  // The records of added properties by symbol and position (a symbol named differently by another
  // symbol table gets a record of its own under the same key).
  struct added_key_hash {
    size_t operator()(uint64_t key) const { return static_cast<size_t>(key * 0x9E3779B97F4A7C15ULL >> 17); }
  };
  mutable PropertyMutex added_lock_;
  std::unordered_multimap<uint64_t, added_member_st*, added_key_hash> added_members_;
  Symbol name_;
  named_operand_st* definition_;
  bool compiled_ = false;

 protected:
  // Set once by a derived class that makes the table (owned, freed with the class).
  std::atomic<const chain_table_st*> chain_table_{nullptr};
};

}  // namespace qzbase
