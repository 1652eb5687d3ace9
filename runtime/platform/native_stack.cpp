// native_stack.cpp - the bounds of the calling thread's native stack.
#include "platform/native_stack.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace qzbase {

__thread native_stack_bounds_st native_stack_bounds __attribute__((tls_model("initial-exec"))) = {0, 0};

native_stack_bounds_st learn_native_stack_bounds() {
  QZ_TRACE;
  uintptr_t floor = 1;  // unknown: no bound
  size_t usable = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    size_t size = 0;
    // The main thread's stack is given as far as its size limit allows it to grow (or up to the
    // mapping below it), another thread's as it was made, above its guard pages.
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low != nullptr) {
      floor = reinterpret_cast<uintptr_t>(low);
      // A main thread's stack that the mapping below stops before its limit (a page or two less is
      // the C library's rounding) stops short of that mapping by the kernel's guard gap (256 pages).
      struct rlimit limit = {};
      if (syscall(SYS_gettid) == getpid() && getrlimit(RLIMIT_STACK, &limit) == 0 &&
          (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > size + (size_t{64} << 10))) {
        const size_t gap = size_t{256} * static_cast<size_t>(sysconf(_SC_PAGESIZE));
        floor += gap;
        size = size > gap ? size - gap : 0;
      }
      usable = size;
    }
    pthread_attr_destroy(&attributes);
  }
  const native_stack_bounds_st bounds{floor, floor == 1 ? 1 : floor + std::min(kNativeStackReserve, usable / 4)};
  native_stack_bounds = bounds;
  return bounds;
}

}  // namespace qzbase
