// release_nesting.cpp - the per-thread release levels and their queue.
#include "values/release_nesting.h"

#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace qzbase {

namespace {

struct queued_release_st {
  release_fn run;
  void* item;
  VmStack* stack;
  bool outer_stack;  // runs with the stack of the outermost level instead
};

// The counts are plain thread data, read with one load on every release of an object; the queue
// (a vector, constructed and destroyed per thread) is touched only when something was queued.
struct release_levels_st {
  unsigned depth;
  size_t queued;  // entries in queue
};

__thread release_levels_st levels __attribute__((tls_model("initial-exec")));
thread_local std::vector<queued_release_st> queue;

}  // namespace

bool release_nesting_exceeded() {
  QZ_TRACE;
  return levels.depth >= kMaxReleaseNesting;
}

void queue_release(release_fn run, void* item, VmStack* stack) {
  QZ_TRACE;
  queue.push_back(queued_release_st{run, item, stack, false});
  ++levels.queued;
}

void run_release(release_fn run, void* item, VmStack* stack) {
  QZ_TRACE;
  release_levels_st& state = levels;
  struct level_guard {
    release_levels_st& state;
    explicit level_guard(release_levels_st& s) : state(s) { ++state.depth; }
    ~level_guard() { --state.depth; }
  } guard(state);
  std::exception_ptr first;
  try {
    run(item, stack);
  } catch (...) {
    first = std::current_exception();
  }
  if (state.depth == 1) {
    while (state.queued != 0) {
      queued_release_st next = queue.back();
      queue.pop_back();
      --state.queued;
      try {
        run_release(next.run, next.item, next.outer_stack ? stack : next.stack);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
  }
  if (first) std::rethrow_exception(first);
}

namespace {

void release_held_value(void* item, VmStack* stack) {
  std::unique_ptr<Variant> value(static_cast<Variant*>(item));
  value->release(stack);
}

}  // namespace

void release_at_deletion_late(Variant& value) {
  QZ_TRACE;
  // The deletion runs inside a release level of its object (the teardown's or the last holder's),
  // whose outermost level ends on this thread with the stack that began it.
  if (levels.depth != 0) {
    Variant* held = new (std::nothrow) Variant(std::move(value));
    if (held != nullptr) {
      try {
        queue.push_back(queued_release_st{&release_held_value, held, nullptr, true});
        ++levels.queued;
        return;
      } catch (...) {
        held->release(nullptr);  // no room in the queue
        delete held;
        return;
      }
    }
  }
  value.release(nullptr);
}

}  // namespace qzbase
