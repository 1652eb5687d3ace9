// object_ptr.cpp - the object handle, its counts, and the end of an object's life.
//
// Every Variant of tag 11, every reference with an owner and every object_ptr share one control
// block per object: `refs` keeps the block, `strong` keeps the object. The strong count is raised
// only by compare-and-swap from a non-zero value, so a dead object is never revived. While the
// running stack is the only one (base/sole_stack.h) no other thread can reach an object, and the
// counts change by plain loads and stores instead of locked operations.
//
// The end of an object, and what other threads may do meanwhile:
// - Only a holder of a strong reference touches an object (its memory, members and locks); a
//   value whose copy found the count at 0 holds the control block alone and reads as no object.
//   The object is deleted only after every holder of a strong reference has let go, so it is
//   never freed under a thread that uses it, whatever another thread does.
// - The release that takes the count from 1 to 0 begins the teardown: `destroying` is set and the
//   count is 1 again, the teardown's own hold. DESTROY runs under that hold, with the object
//   live; references taken there (THIS kept in a Collection, or held by a thread that DESTROY
//   starts) raise the count above 1 like any other. Then `destroy` runs on every link of the
//   chain: each takes its values out under its property lock and lets them go after dropping it,
//   so a reader on another thread finds under the lock either the value it had or the empty one.
// - Then the object ends, and the teardown's hold goes, in one step on the count: with nothing
//   else held it drops to 0 and the teardown deletes the object; else kStrongEnded is set over the
//   count of the references still held. From then on every holder finds the object ended
//   (control_is_live is false: a member access raises 1924 and the value reads as no object, as
//   on one thread), while its memory stays whole under the holders; the last of them, on any
//   thread, takes the count from kStrongEnded + 1 to 0 in one step and deletes the object, so its
//   destructors run when no thread can reach it.
// - A DESTROY that fails leaves the object live, not ended (`destroyed` set: DESTROY does not run
//   again); the last release of the references still held ends it later.
// - A value stored into the object after the `destroy` steps (by code they run, or by another
//   thread before the end) stays in it until it is deleted. The deletion runs inside a release
//   level; its destructors hand such a value to the outermost level of the thread, which lets it
//   go with its own stack (release_at_deletion, values/release_nesting.h), so that its DESTROY runs.
#include "values/object_ptr.h"

#include <exception>
#include <memory>

#include "base/sole_stack.h"
#include "values/held_teardowns.h"
#include "values/release_nesting.h"

namespace qzbase {

object_hooks_st object_hooks{};

namespace {

// A flag or count set to a value, without a locked operation where no other thread can reach it.
template <class T>
void count_set(std::atomic<T>& count, T value) {
  if (sole_stack()) {
    count.store(value, std::memory_order_relaxed);
  } else {
    count.exchange(value);
  }
}

}  // namespace

uint64_t object_ptr_base::increment_strong(object_control_st* control) {
  QZ_TRACE;
  if (sole_stack()) {
    const uint64_t count = control->strong.load(std::memory_order_relaxed);
    if (count != 0) control->strong.store(count + 1, std::memory_order_relaxed);
    return count;
  }
  uint64_t count = control->strong.load();
  while (count != 0 && !control->strong.compare_exchange_weak(count, count + 1)) {
  }
  return count;
}

namespace {

// A control block whose last reference has gone, with the memory of its object where it starts
// that object's allocation (the object ended before it let its own reference go).
void free_control(object_control_st* control) noexcept {
  if (control->in_object_block) {
    control->~object_control_st();
    ::operator delete(static_cast<void*>(control));
  } else {
    delete control;
  }
}

}  // namespace

void object_ptr_base::release_control(object_control_st* control) noexcept {
  QZ_TRACE;
  if (sole_stack()) {
    const uint64_t refs = control->refs.load(std::memory_order_relaxed);
    if (refs == 1) {
      free_control(control);
    } else {
      control->refs.store(refs - 1, std::memory_order_relaxed);
    }
    return;
  }
  if (control->refs.fetch_sub(1) == 1) free_control(control);
}

namespace {

struct teardown_st {
  object_control_st* control;
  Object* object;
};

// The strong count after one release: an ended object's last holder takes it to 0 at once.
inline uint64_t count_after_release(uint64_t count) { return count == kStrongEnded + 1 ? 0 : count - 1; }

// The deletion of an ended object by its last holder; a queued one owns a control reference.
void free_ended(void* item, VmStack*) { object_hooks.free(static_cast<teardown_st*>(item)->object); }

void free_ended_queued(void* item, VmStack* stack) {
  std::unique_ptr<teardown_st> t(static_cast<teardown_st*>(item));
  ControlRef guard(t->control);
  free_ended(t.get(), stack);
}

// Deletes an ended object whose last hold the caller dropped (it still holds a control
// reference), one release level deeper: what its destructors let go may end more objects.
void delete_ended(object_control_st* control, Object* obj, VmStack* stack) {
  if (release_nesting_exceeded()) {
    auto queued = std::make_unique<teardown_st>(teardown_st{control, obj});
    control->refs.fetch_add(1);
    queue_release(&free_ended_queued, queued.release(), stack);
    return;
  }
  teardown_st now{control, obj};
  run_release(&free_ended, &now, stack);
}

// The object ends and the teardown's hold goes, in one step: true when nothing else held it (the
// count is 0 and the caller deletes the object); else the count has kStrongEnded set over the
// references still held, whose last release deletes it.
__attribute__((always_inline)) inline bool end_holding(object_control_st* control) {
  const auto ended = [](uint64_t count) { return count == 1 ? 0 : (count - 1) | kStrongEnded; };
  uint64_t count;
  if (sole_stack()) {
    count = control->strong.load(std::memory_order_relaxed);
    control->strong.store(ended(count), std::memory_order_relaxed);
  } else {
    count = control->strong.load();
    while (!control->strong.compare_exchange_weak(count, ended(count))) {
    }
  }
  return count == 1;
}

// Runs DESTROY and `destroy` down the chain, then ends the object.
// Keeps calls rule 11 (docs/calls.md).
void tear_down(void* item, VmStack* stack) {
  auto* t = static_cast<teardown_st*>(item);
  object_control_st* control = t->control;
  Object* obj = t->object;
  // Handed to another thread: the object lives on there, with the hold this teardown had.
  if (object_hooks.hand_over != nullptr && object_hooks.hand_over(obj)) return;
  bool destroy_done = false;
  try {
    object_hooks.tear_down(obj, stack, stack != nullptr && control->destroyed.load() == 0, &destroy_done);
  } catch (...) {
    control->destroyed.exchange(1);
    control->destroying.exchange(0);
    if (destroy_done) {
      // A link's `destroy` failed: the object has let its values go and ends all the same.
      if (end_holding(control)) object_hooks.free(obj);
      throw;
    }
    // DESTROY failed: it is not run again and the object is not ended; the teardown's hold goes
    // to the last of the references still held (values taken on the object meanwhile), whose
    // release ends it later. With none held nothing would, so the object ends now.
    uint64_t count = control->strong.load();
    while (count != 1 && !control->strong.compare_exchange_weak(count, count - 1)) {
    }
    if (count == 1) {
      control->destroying.exchange(1);
      try {
        object_hooks.tear_down(obj, stack, false, &destroy_done);
      } catch (...) {
      }
      control->destroying.exchange(0);
      if (end_holding(control)) object_hooks.free(obj);
    }
    throw;
  }
  if (end_holding(control)) object_hooks.free(obj);
}

// A queued teardown owns its record and one control reference.
void tear_down_queued(void* item, VmStack* stack) {
  std::unique_ptr<teardown_st> t(static_cast<teardown_st*>(item));
  ControlRef guard(t->control);
  tear_down(t.get(), stack);
}

}  // namespace

// Keeps calls rule 11 (docs/calls.md).
uint64_t object_ptr_base::release_strong(object_ptr_st* ptr, VmStack* stack) {
  QZ_TRACE;
  object_control_st* control = ptr->control;
  uint64_t count;
  if (sole_stack()) {
    count = control->strong.load(std::memory_order_relaxed);
    if (count == 0) return 0;
    control->strong.store(count_after_release(count), std::memory_order_relaxed);
  } else {
    count = control->strong.load();
    do {
      if (count == 0) return 0;
    } while (!control->strong.compare_exchange_weak(count, count_after_release(count)));
  }
  if (count != 1) {
    // The last holder of an ended object deletes it.
    if (count == kStrongEnded + 1) delete_ended(control, ptr->object, stack);
    return strong_holders(count);
  }

  // The last strong reference: tear the object down unless that is already under way.
  if (control->destroying.load() != 0) return count;
  count_set<uint8_t>(control->destroying, 1);
  count_set<uint64_t>(control->strong, 1);  // the teardown's own hold keeps the object usable meanwhile
  if (HeldTeardowns::hold(control, ptr->object)) return count;
  if (release_nesting_exceeded()) {
    // Objects nested deeper than the release levels wait in the queue (no native recursion).
    auto queued = std::make_unique<teardown_st>(teardown_st{control, ptr->object});
    control->refs.fetch_add(1);
    queue_release(&tear_down_queued, queued.release(), stack);
    return count;
  }
  teardown_st now{control, ptr->object};
  run_release(&tear_down, &now, stack);
  return count;
}

namespace {

// Asked at every last release: read at a fixed offset from the thread pointer, without a call.
__thread HeldTeardowns* held_teardowns __attribute__((tls_model("initial-exec"))) = nullptr;

}  // namespace

HeldTeardowns::HeldTeardowns() : active_(held_teardowns == nullptr) {
  QZ_TRACE;
  if (active_) held_teardowns = this;
}

HeldTeardowns::~HeldTeardowns() {
  QZ_TRACE;
  try {
    run(nullptr);
  } catch (...) {
  }
}

bool HeldTeardowns::hold(object_control_st* control, Object* object) {
  QZ_TRACE;
  HeldTeardowns* held = held_teardowns;
  if (held == nullptr) return false;
  try {
    held->items_.emplace_back(control, object);
  } catch (...) {
    return false;  // no room to hold it: torn down now
  }
  control->refs.fetch_add(1);  // a held teardown owns one control reference
  return true;
}

void HeldTeardowns::run(VmStack* stack) {
  QZ_TRACE;
  if (active_) {
    held_teardowns = nullptr;
    active_ = false;
  }
  std::exception_ptr first;
  // Teardowns may release more objects: those are torn down at once, no longer held.
  for (size_t i = 0; i < items_.size(); ++i) {
    try {
      teardown_st t{items_[i].first, items_[i].second};
      ControlRef guard(t.control);
      run_release(&tear_down, &t, stack);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  items_.clear();
  if (first) std::rethrow_exception(first);
}

void object_ptr_base::attach(Object* obj) {
  QZ_TRACE;
  if (control != nullptr) throw_assert_failed();
  object = obj;
  object_control_st*& field = control_of(obj);
  if (field == nullptr) {
    control = new object_control_st{1, 1, 0, 0};
    field = control;
  } else {
    control = field;
    increment_strong(control);
    add_control_ref(control);
  }
}

void object_ptr_base::copy_from(const object_ptr_st& src) {
  QZ_TRACE;
  if (control != nullptr) throw_assert_failed();
  control = src.control;
  object = src.object;
  if (control != nullptr) {
    increment_strong(control);
    add_control_ref(control);
  }
}

void object_ptr_base::add_ref() {
  QZ_TRACE;
  if (control == nullptr) throw_assert_failed();
  increment_strong(control);
  add_control_ref(control);
}

void object_ptr_base::release(VmStack* stack) {
  QZ_TRACE;
  object_control_st* held = control;
  if (held == nullptr) return;
  object_ptr_st ptr{held, object};
  control = nullptr;
  object = nullptr;
  ControlRef guard(held);  // the control reference goes also when the teardown throws
  release_strong(&ptr, stack);
}

ObjectPointer resume_teardown_hold(Object* obj) {
  QZ_TRACE;
  object_control_st* control = control_of(obj);
  control->refs.fetch_add(1);
  control->destroying.exchange(0);
  ObjectPointer handle;
  handle.control = control;
  handle.object = obj;
  return handle;
}

Object* object_ptr_base::get_object() const {
  QZ_TRACE;
  if (control == nullptr) return nullptr;
  if (!control_is_live(control)) throw_assert_failed();
  return object;
}

}  // namespace qzbase
