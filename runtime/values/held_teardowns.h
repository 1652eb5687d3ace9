// held_teardowns.h - holding back the teardowns of objects released under a lock.
#pragma once

#include <qzbase.h>

#include <utility>
#include <vector>

namespace qzbase {

// While one lives on a thread, an object whose last strong reference goes on that thread is not
// torn down at once but held (marked as being destroyed, with the teardown's own hold): code that
// releases values under a lock must not run DESTROY there. run() stops holding and tears the held
// objects down with the stack; the destructor does it without one (no DESTROY) for what run() did
// not get to. One at a time per thread: a second one made meanwhile holds nothing.
class HeldTeardowns {
 public:
  HeldTeardowns();
  ~HeldTeardowns();
  HeldTeardowns(const HeldTeardowns&) = delete;
  HeldTeardowns& operator=(const HeldTeardowns&) = delete;

  // Every held teardown runs, also when some throw; the first error goes on at the end.
  void run(VmStack* stack);

  // For object_ptr_base::release_strong: holds the object's teardown when one is active on the
  // thread (the caller has marked it destroying and kept the count at 1). False otherwise.
  static bool hold(object_control_st* control, Object* object);

 private:
  bool active_;
  std::vector<std::pair<object_control_st*, Object*>> items_;
};

}  // namespace qzbase
