// class.cpp - Class and ClassMember.
#include "objects/class.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "frontend/operands.h"
#include "objects/object.h"
#include "vm/runtime_vm.h"

namespace qzbase {

Class::Class(const Symbol& name, named_operand_st* definition) : name_(name), definition_(definition) { QZ_TRACE; }

// Each member's default value is released without a stack before the member is deleted, and every
// added-member record still in the map is deleted whatever its user count.
Class::~Class() {
  QZ_TRACE;
  for (ClassMember* m : members_) {
    m->default_value.release(nullptr);
    delete m;
  }
  for (auto& [key, record] : added_members_) delete record;
  delete chain_table_.load(std::memory_order_relaxed);
  delete definition_;
}

void Class::compile(Runtime* runtime) {
  QZ_TRACE;
  if (compiled_) throw_assert_failed();
  RuntimeVmState* vm = find_runtime_vm(runtime);
  if (vm == nullptr) throw_assert_failed();
  for (ClassMember* m : members_) {
    m->symbol = vm->symtable.symbolize(m->name);
    // A second member whose name symbolizes to an id already in the map is a broken invariant, not
    // a silent overwrite.
    if (!by_symbol_.emplace(m->symbol, m).second) throw_assert_failed();
  }
  if (!members_.empty()) {
    // The table is the smallest power of two of at least 4 and at least twice the member count, so
    // it is at most half full: 2 members give 4 slots, 5 members give 16 (4, then 8, then 16 ≥
    // 10).
    size_t size = 4;
    while (size < members_.size() * 2) size *= 2;
    std::vector<symbol_slot_st> slots(size, symbol_slot_st{0, nullptr});
    for (const ClassMember* m : members_) {
      // Linear probing from the symbol's low bits; because the table is never full, this loop and
      // the search in member_of always reach a free slot.
      size_t i = m->symbol & (size - 1);
      while (slots[i].member != nullptr) i = (i + 1) & (size - 1);
      slots[i] = symbol_slot_st{m->symbol, m};
    }
    // The flat table replaces the empty one only once it is fully built.
    symbol_slots_.swap(slots);
  }
  compiled_ = true;
}

void Class::create_instance(VmStack* stack, Object** out) {
  QZ_TRACE;
  if (factory == nullptr) throw RuntimeError(kErrAbstractClass, name_.name);
  *out = factory(stack, this);
}

// The base class makes no bound instances: false tells the caller to go through create_instance.
bool Class::create_bound_instance(VmStack*, Variant*, Object**) {
  QZ_TRACE;
  return false;
}

ClassMember* Class::define(const String& name) {
  QZ_TRACE;
  auto it = by_name_.find(name);
  if (it != by_name_.end()) return it->second;
  // A new member's index is its position in members_; if the append throws, the member is deleted
  // so nothing leaks.
  auto* m = new ClassMember(members_.size(), name);
  try {
    members_.push_back(m);
  } catch (...) {
    delete m;
    throw;
  }
  by_name_.emplace(name, m);
  return m;
}

ClassMember* Class::find_member(const String& name) const {
  QZ_TRACE;
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

ClassMember* Class::find_member(symbol_id_type symbol) const {
  QZ_TRACE;
  auto it = by_symbol_.find(symbol);
  return it == by_symbol_.end() ? nullptr : it->second;
}

namespace {

// The position goes in the high 32 bits and the symbol in the low ones: symbol 7 at position 2
// gives 0x200000007.
uint64_t added_key(symbol_id_type symbol, uint64_t index) { return index << 32 | symbol; }

// Names of one symbol table share their bytes: those compare at once.
bool same_name(const String& a, const String& b) {
  // Same bytes mean the same name; a zero size skips memcmp, whose pointers may then be null.
  return a.size() == b.size() && a.get_charset() == b.get_charset() &&
         (a.read() == b.read() || a.size() == 0 || std::memcmp(a.read(), b.read(), a.size()) == 0);
}

}  // namespace

added_member_st* Class::find_added_member(symbol_id_type symbol, const String& name, uint64_t index) const {
  QZ_TRACE;
  // One key may hold several records, for names of one symbol from different symbol tables.
  auto [it, end] = added_members_.equal_range(added_key(symbol, index));
  for (; it != end; ++it) {
    if (same_name(it->second->member.name, name)) return it->second;
  }
  return nullptr;
}

// Two-phase lookup: a hit under the shared lock costs one count increment; a miss builds the
// record outside any lock, then checks again under the exclusive lock.
added_member_st* Class::acquire_added_member(symbol_id_type symbol, const String& name, uint64_t index) {
  QZ_TRACE;
  const uint64_t key = added_key(symbol, index);
  {
    std::shared_lock<PropertyMutex> lock(added_lock_);
    if (added_member_st* m = find_added_member(symbol, name, index); m != nullptr) {
      m->users.fetch_add(1, std::memory_order_relaxed);
      return m;
    }
  }
  auto made = std::make_unique<added_member_st>(index, name);
  ClassMember& m = made->member;
  m.kind = MEMBER_PROPERTY;
  m.symbol = symbol;
  m.getter = added_property_access;
  m.ref_getter = added_property_access_ref;
  m.setter = added_property_assign;
  // The new record starts with its caller as its one user.
  made->users.store(1, std::memory_order_relaxed);
  std::unique_lock<PropertyMutex> lock(added_lock_);
  if (added_member_st* m = find_added_member(symbol, name, index); m != nullptr) {  // made meanwhile
    m->users.fetch_add(1, std::memory_order_relaxed);
    // The record made here loses to the one found, and its unique_ptr frees it.
    return m;
  }
  added_members_.emplace(key, made.get());
  return made.release();
}

void Class::release_added_member(added_member_st* member) noexcept {
  QZ_TRACE;
  // The key is read while this user still holds the record: once the count is down, another
  // thread may take it up and free it again before the lock is had.
  const uint64_t key = added_key(member->member.symbol, member->member.index);
  // fetch_sub returns the old count, so only the thread that took it from 1 to 0 goes on.
  if (member->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The last user as far as it saw: the record is freed unless another thread took it up
  // meanwhile. It is touched only while it is in the map, from which it leaves under the lock.
  std::unique_lock<PropertyMutex> lock(added_lock_);
  auto [it, end] = added_members_.equal_range(key);
  for (; it != end; ++it) {
    if (it->second == member) {
      // Acquirers add users only under the shared lock, so under this exclusive lock a count of 0
      // means no one took the record back up; otherwise it stays.
      if (member->users.load(std::memory_order_acquire) == 0) {
        added_members_.erase(it);
        lock.unlock();
        delete member;
      }
      return;
    }
  }
}

size_t Class::added_member_count() const {
  QZ_TRACE;
  std::shared_lock<PropertyMutex> lock(added_lock_);
  return added_members_.size();
}

void Class::add_instance(Object* obj) {
  QZ_TRACE;
  InstanceListLock lock(instances_lock_);
  Object::instance_links_st& links = obj->instance_links_;
  if (links.listed) return;
  links.listed = true;
  links.previous = last_instance_;
  links.next = nullptr;
  if (last_instance_ != nullptr) {
    last_instance_->instance_links_.next = obj;
  } else {
    first_instance_ = obj;
  }
  last_instance_ = obj;
  // Only the lock holder writes the count, so a plain load and store is enough; the release pairs
  // with the acquire reads made without the lock.
  registered_.store(registered_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void Class::remove_instance(VmStack*, Object* obj) {
  QZ_TRACE;
  // Most objects of the runtime's own classes (exceptions of caught errors) are never registered.
  if (registered_.load(std::memory_order_acquire) == 0) return;
  InstanceListLock lock(instances_lock_);
  Object::instance_links_st& links = obj->instance_links_;
  if (!links.listed) return;
  (links.previous != nullptr ? links.previous->instance_links_.next : first_instance_) = links.next;
  (links.next != nullptr ? links.next->instance_links_.previous : last_instance_) = links.previous;
  // Clearing the links sets listed to false, so the object can be listed again.
  links = Object::instance_links_st{};
  registered_.store(registered_.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

size_t Class::instance_count() const {
  QZ_TRACE;
  InstanceListLock lock(instances_lock_);
  return registered_.load(std::memory_order_relaxed);
}

}  // namespace qzbase
