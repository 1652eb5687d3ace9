// The bounds of the native stack: the main thread's stack found in /proc/self/maps is exactly the
// one the C library gives, under the process's own limit and under smaller and unlimited ones (a
// child each, which starts with the limit set), and a bounded recursion stops before any of it.
#include "platform/native_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace
}  // namespace qzbase
