// release_nesting.h - releasing values nested without bound in native stack.
//
// An array held in an array held in an array (or an object whose property holds the next one)
// releases its contents recursively; tens of thousands of levels would overflow the native stack.
// Releases run as levels on a per-thread count: past kMaxReleaseNesting levels a release is
// queued instead of run, and the outermost level runs the queue before it ends, so the native
// depth stays bounded whatever the nesting of the values.
//
// The same queue takes what an object still holds when it is deleted (release_at_deletion): the
// outermost level lets it go with its own stack.
#pragma once

#include <qzbase.h>

namespace qzbase {

constexpr unsigned kMaxReleaseNesting = 32;

using release_fn = void (*)(void* item, VmStack* stack);

// True when the calling thread's releases are kMaxReleaseNesting levels deep: the caller queues
// its work with queue_release instead of running it.
bool release_nesting_exceeded();
// Queues run(item, stack) for the outermost running level.
void queue_release(release_fn run, void* item, VmStack* stack);
// Runs run(item, stack) one level deeper; the outermost level then runs the queued releases
// (which may queue more). Every queued release runs even when some throw; the first exception
// is raised again at the end.
void run_release(release_fn run, void* item, VmStack* stack);

// The case of release_at_deletion for a value whose release may run code.
void release_at_deletion_late(Variant& value);

// Lets go of a value that an object still holds as it is deleted: one stored into it after its
// teardown released its values with a stack (by code the teardown ran, or by another thread before
// the object ended), or one the teardown leaves in place (a Map's keys). One whose release may run
// code (an object, an array, a reference) waits for the outermost release level running on the
// thread, which releases it with its own stack, so that a DESTROY it leads to runs; any other
// value, and every value where no level runs, goes at once without a stack.
inline void release_at_deletion(Variant& value) {
  if (value.tag > VT_STRING) {
    release_at_deletion_late(value);
  } else {
    value.release(nullptr);
  }
}

}  // namespace qzbase
