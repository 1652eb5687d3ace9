// The bounds of the native stack: the main thread's stack found in /proc/self/maps is exactly the
// one the C library gives, under the process's own limit and under smaller and unlimited ones (a
// child each, which starts with the limit set), and a bounded recursion stops before any of it.
// The main thread's provisional bounds lie at or above the exact ones under every limit, answer
// every question as the exact ones do, and leave the exact pass unrun while nothing recurses deep;
// a thread's bounds are its own stack's.
#include "platform/native_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/fast_paths.h"

namespace qzbase {
namespace {

// The main thread's stack as pthread_getattr_np gives it; false when it cannot.
bool library_main_stack(uintptr_t* low, size_t* size) {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
  void* stack = nullptr;
  const bool known = pthread_attr_getstack(&attributes, &stack, size) == 0;
  pthread_attr_destroy(&attributes);
  *low = reinterpret_cast<uintptr_t>(stack);
  return known;
}

// Exits 0 when both ways agree on the main thread, after the stack limit is set to limit
// (RLIM_INFINITY included; 0: left as it is).
[[noreturn]] void compare_in_child(rlim_t limit) {
  if (limit != 0) {
    struct rlimit r = {};
    getrlimit(RLIMIT_STACK, &r);
    r.rlim_cur = limit;
    if (setrlimit(RLIMIT_STACK, &r) != 0) std::exit(3);
  }
  uintptr_t low = 0;
  size_t size = 0;
  uintptr_t expected_low = 0;
  size_t expected_size = 0;
  if (!main_thread_stack(&low, &size)) std::exit(1);
  if (!library_main_stack(&expected_low, &expected_size)) std::exit(4);
  if (low != expected_low || size != expected_size) {
    std::fprintf(stderr, "maps: %#zx + %#zx, C library: %#zx + %#zx\n", static_cast<size_t>(low), size,
                 static_cast<size_t>(expected_low), expected_size);
    std::exit(2);
  }
  std::exit(0);
}

TEST(NativeStack, MainThreadStackIsTheCLibrarys) {
  struct rlimit r = {};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &r), 0);
  const rlim_t limits[] = {0, rlim_t{1} << 20, rlim_t{64} << 20, RLIM_INFINITY};
  for (rlim_t limit : limits) {
    if (limit != 0 && limit != RLIM_INFINITY && r.rlim_max != RLIM_INFINITY && limit > r.rlim_max) continue;
    if (limit == RLIM_INFINITY && r.rlim_max != RLIM_INFINITY) continue;
    EXPECT_EXIT(compare_in_child(limit), testing::ExitedWithCode(0), "") << "limit " << limit;
  }
}

// The limits the children run under: the process's own (0), smaller and bigger ones and none.
const rlim_t kLimits[] = {0,
                          rlim_t{1} << 20,
                          (rlim_t{8} << 20) - 4096,
                          rlim_t{8} << 20,
                          rlim_t{16} << 20,
                          rlim_t{64} << 20,
                          rlim_t{1} << 30,
                          RLIM_INFINITY};

bool limit_settable(const struct rlimit& r, rlim_t limit) {
  if (limit == 0) return true;
  if (r.rlim_max == RLIM_INFINITY) return true;
  return limit != RLIM_INFINITY && limit <= r.rlim_max;
}

void set_stack_limit(rlim_t limit) {
  if (limit == 0) return;
  struct rlimit r = {};
  getrlimit(RLIMIT_STACK, &r);
  r.rlim_cur = limit;
  if (setrlimit(RLIMIT_STACK, &r) != 0) std::exit(3);
}

constexpr native_stack_bounds_st kUnlearnt = {0, UINTPTR_MAX, false};

[[noreturn]] void fail_child(int status, const char* what, native_stack_bounds_st first, native_stack_bounds_st exact) {
  std::fprintf(stderr, "%s: first %#zx/%#zx (%s), exact %#zx/%#zx\n", what, static_cast<size_t>(first.floor),
               static_cast<size_t>(first.guard), first.exact ? "exact" : "provisional",
               static_cast<size_t>(exact.floor), static_cast<size_t>(exact.guard));
  std::exit(status);
}

// The first bounds the main thread takes are at or above the exact ones, provisional only under a
// finite limit of 8 MB or more (and with the fast paths on), and the exact pass gives what it gives when it runs first.
[[noreturn]] void provisional_in_child(rlim_t limit) {
  set_stack_limit(limit);
  struct rlimit r = {};
  if (getrlimit(RLIMIT_STACK, &r) != 0) std::exit(4);
  native_stack_bounds = kUnlearnt;
  const native_stack_bounds_st first = learn_native_stack_bounds();
  const native_stack_bounds_st exact = learn_exact_native_stack_bounds();
  native_stack_bounds = kUnlearnt;
  const native_stack_bounds_st exact_at_once = learn_exact_native_stack_bounds();
  const bool provisional_expected = fast_paths_on() && r.rlim_cur != RLIM_INFINITY && r.rlim_cur >= (rlim_t{8} << 20);
  if (!exact.exact || exact.floor <= 1) fail_child(5, "no exact bounds", first, exact);
  if (first.exact == provisional_expected)
    fail_child(6, "provisional where not expected, or the reverse", first, exact);
  if (first.floor < exact.floor || first.guard < exact.guard)
    fail_child(7, "first bounds below the exact", first, exact);
  if (exact_at_once.floor != exact.floor || exact_at_once.guard != exact.guard) {
    fail_child(8, "exact bounds differ when learnt at once", exact_at_once, exact);
  }
  // The main thread's own stack: the caller's frame lies above the floor, within the limit of it.
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here <= exact.guard || (r.rlim_cur != RLIM_INFINITY && here - exact.floor > r.rlim_cur)) {
    fail_child(9, "not the main stack's bounds", first, exact);
  }
  std::exit(0);
}

TEST(NativeStack, ProvisionalBoundsAreNeverBelowTheExact) {
  struct rlimit r = {};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &r), 0);
  for (rlim_t limit : kLimits) {
    if (!limit_settable(r, limit)) continue;
    EXPECT_EXIT(provisional_in_child(limit), testing::ExitedWithCode(0), "") << "limit " << limit;
  }
}

// Takes 64 KB of the native stack in each level (alloca, which stays on the native stack under
// every sanitizer option).
constexpr size_t kLevelBytes = size_t{64} << 10;

// Recurses until native_stack_exhausted() says so; the levels it took. The use of the level's
// room after the call keeps the compiler from making the recursion a loop.
__attribute__((noinline)) int levels_until_exhausted(int level) {
  auto* room = static_cast<volatile char*>(__builtin_alloca(kLevelBytes));
  room[0] = 1;
  if (native_stack_exhausted() || level > 100000) return level;
  const int levels = levels_until_exhausted(level + 1);
  asm volatile("" : : "r"(room) : "memory");
  return levels;
}

// What native_stack_has(bytes) answers at a frame levels steps below the caller.
__attribute__((noinline)) bool has_at_level(int levels, size_t bytes) {
  auto* room = static_cast<volatile char*>(__builtin_alloca(kLevelBytes));
  room[0] = 1;
  const bool has = levels > 0 ? has_at_level(levels - 1, bytes) : native_stack_has(bytes);
  asm volatile("" : : "r"(room) : "memory");
  return has;
}

// A recursion stops at the same level whether it starts on provisional or exact bounds, and the
// exact pass runs only once it goes below the provisional guard; native_stack_has answers as the
// exact bounds do, shallow and deep, for needs on either side of the provisional room.
[[noreturn]] void decisions_in_child(rlim_t limit) {
  set_stack_limit(limit);
  native_stack_bounds = kUnlearnt;
  const native_stack_bounds_st first = learn_native_stack_bounds();
  // Shallow questions leave provisional bounds provisional.
  if (native_stack_exhausted() || !native_stack_has(size_t{64} << 10)) std::exit(5);
  if (native_stack_bounds.exact != first.exact)
    fail_child(6, "a shallow question learnt the exact bounds", first, first);
  const int provisional_levels = levels_until_exhausted(0);
  const native_stack_bounds_st exact = native_stack_bounds;
  if (!exact.exact) fail_child(7, "a recursion stopped on provisional bounds", first, exact);
  native_stack_bounds = exact;
  const int exact_levels = levels_until_exhausted(0);
  if (provisional_levels != exact_levels || exact_levels > 100000) {
    std::fprintf(stderr, "levels %d on provisional bounds, %d on exact\n", provisional_levels, exact_levels);
    fail_child(8, "a recursion stopped elsewhere", first, exact);
  }
  const size_t needs[] = {0,
                          size_t{1} << 20,
                          (size_t{4} << 20) - 4096,
                          size_t{4} << 20,
                          size_t{6} << 20,
                          size_t{7} << 20,
                          size_t{64} << 20};
  for (int levels : {0, 8, 40}) {
    if (levels >= exact_levels) continue;
    for (size_t need : needs) {
      native_stack_bounds = exact;
      const bool expected = has_at_level(levels, need);
      native_stack_bounds = first;
      const bool answer = has_at_level(levels, need);
      if (answer != expected) {
        std::fprintf(stderr, "need %zu at level %d: %d, exact %d\n", need, levels, answer, expected);
        fail_child(9, "native_stack_has answered otherwise", first, exact);
      }
    }
  }
  std::exit(0);
}

TEST(NativeStack, ProvisionalBoundsDecideAsTheExact) {
  struct rlimit r = {};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &r), 0);
  for (rlim_t limit : kLimits) {
    // A recursion under no limit would take the whole address space below the stack.
    if (!limit_settable(r, limit) || limit == RLIM_INFINITY || limit > (rlim_t{64} << 20)) continue;
    EXPECT_EXIT(decisions_in_child(limit), testing::ExitedWithCode(0), "") << "limit " << limit;
  }
}

// A thread takes exact bounds inside its own stack, whatever the main thread has taken.
TEST(NativeStack, ThreadBoundsAreItsOwn) {
  struct result_st {
    native_stack_bounds_st bounds;
    uintptr_t low;
    size_t size;
  } result = {};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, size_t{2} << 20), 0);
  pthread_t thread;
  auto run = [](void* data) -> void* {
    auto* out = static_cast<result_st*>(data);
    native_stack_exhausted();
    out->bounds = native_stack_bounds;
    pthread_attr_t own;
    void* stack = nullptr;
    if (pthread_getattr_np(pthread_self(), &own) == 0) {
      pthread_attr_getstack(&own, &stack, &out->size);
      pthread_attr_destroy(&own);
    }
    out->low = reinterpret_cast<uintptr_t>(stack);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &result), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  EXPECT_TRUE(result.bounds.exact);
  EXPECT_EQ(result.bounds.floor, result.low);
  EXPECT_EQ(result.bounds.guard, result.low + std::min(kNativeStackReserve, result.size / 4));
}

}  // namespace
}  // namespace qzbase
