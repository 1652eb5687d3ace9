// object_ptr.h - internals of the object handle shared with Variant and Array.
#pragma once

#include <qzbase.h>

#include "base/sole_stack.h"

namespace qzbase {

// One more control reference: a plain increment while the running stack is the only one
// (base/sole_stack.h), since no other thread can reach the block then.
inline void add_control_ref(object_control_st* control) {
  if (sole_stack()) {
    control->refs.store(control->refs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    control->refs.fetch_add(1);
  }
}

// Holds one control reference and drops it when it goes out of scope, also during unwinding.
class ControlRef {
 public:
  explicit ControlRef(object_control_st* control) noexcept : control_(control) {}
  ~ControlRef() { object_ptr_base::release_control(control_); }
  ControlRef(const ControlRef&) = delete;
  ControlRef& operator=(const ControlRef&) = delete;

 private:
  object_control_st* control_;
};

// What the value layer needs of an Object, which it knows only by name. The object layer
// (objects/object.cpp) installs these when the library loads.
struct object_hooks_st {
  // The object's control-block field (null until the object is first bound).
  object_control_st** (*control_field)(Object* obj);
  // The end of an object's life once its last strong reference is gone: its DESTROY member when
  // run_destroy is set, then `destroy` down the chain (every link's runs; the first error goes on
  // once all have run). *destroy_done is set once DESTROY is over, before the chain's `destroy`:
  // an error without it came from DESTROY.
  void (*tear_down)(Object* obj, VmStack* stack, bool run_destroy, bool* destroy_done);
  // Deletes the object (and its chain).
  void (*free)(Object* obj);
  // Asked before the end of an object's life begins: true when the object has handed that end to
  // another thread (it took the teardown's hold through resume_teardown_hold and lives on).
  bool (*hand_over)(Object* obj);
};
extern object_hooks_st object_hooks;

// The control-block field of obj.
inline object_control_st*& control_of(Object* obj) { return *object_hooks.control_field(obj); }

// For an object whose teardown has begun (its last strong reference went) and which hands that
// teardown to another thread: the teardown's own hold becomes an ordinary strong reference again,
// so that the last release of the returned handle ends the object afresh wherever it runs.
ObjectPointer resume_teardown_hold(Object* obj);

// The top bit of the strong count: the object has ended while references taken on it during its
// teardown were still held. The bits below count those holders; the last of them deletes it.
inline constexpr uint64_t kStrongEnded = uint64_t{1} << 63;

// True when the control block belongs to a live object: not null, its strong count above 0 and
// the object not ended (one load and one comparison).
inline bool control_is_live(const object_control_st* control) {
  return control != nullptr && control->strong.load() - 1 < kStrongEnded - 1;
}

// The holders a strong count stands for, whether or not the object has ended.
inline uint64_t strong_holders(uint64_t count) { return count & ~kStrongEnded; }

}  // namespace qzbase
