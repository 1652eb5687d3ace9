// native_stack.cpp - the bounds of the calling thread's native stack.
#include "platform/native_stack.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern "C" void* __libc_stack_end;  // the C library's: the top of the main thread's stack in use

namespace qzbase {

__thread native_stack_bounds_st native_stack_bounds __attribute__((tls_model("initial-exec"))) = {0, 0};

bool main_thread_stack(uintptr_t* low, size_t* size) {
  struct rlimit limit = {};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return false;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto in_use = reinterpret_cast<uintptr_t>(__libc_stack_end);
  const uintptr_t stack_end = (in_use & -page) + page;
  // Each line starts "from-to " in hexadecimal; the rest of it is skipped.
  enum { kFrom, kTo, kRest } field = kFrom;
  uintptr_t from = 0;
  uintptr_t to = 0;
  uintptr_t last_to = 0;
  bool found = false;
  char buffer[4096];
  ssize_t n;
  while (!found && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < n && !found; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        if (field == kRest) {
          if (from <= in_use && in_use < to) {
            found = true;
            break;
          }
          last_to = to;
        }
        field = kFrom;
        from = 0;
        to = 0;
        continue;
      }
      if (field == kRest) {
        // The rest of the line, up to its end (which the next step reads) or the buffer's.
        const void* end = std::memchr(buffer + i, '\n', static_cast<size_t>(n - i));
        i = end != nullptr ? static_cast<const char*>(end) - buffer - 1 : n;
        continue;
      }
      uintptr_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uintptr_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<uintptr_t>(c - 'a' + 10);
      } else {
        field = field == kFrom && c == '-' ? kTo : kRest;
        continue;
      }
      uintptr_t& value = field == kFrom ? from : to;
      value = value * 16 + digit;
    }
  }
  ::close(fd);
  if (!found) return false;
  size_t usable = static_cast<size_t>(limit.rlim_cur - (to - stack_end)) & -page;
  if (usable > stack_end - last_to) usable = stack_end - last_to;
  *low = stack_end - usable;
  *size = usable;
  return true;
}

native_stack_bounds_st learn_native_stack_bounds() {
  QZ_TRACE;
  uintptr_t floor = 1;  // unknown: no bound
  size_t usable = 0;
  uintptr_t low = 0;
  size_t size = 0;
  // The main thread's stack is given as far as its size limit allows it to grow (or up to the
  // mapping below it), another thread's as it was made, above its guard pages.
  const bool main_thread = syscall(SYS_gettid) == getpid();
  bool known = main_thread && main_thread_stack(&low, &size);
  pthread_attr_t attributes;
  if (!known && pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* stack = nullptr;
    known = pthread_attr_getstack(&attributes, &stack, &size) == 0 && stack != nullptr;
    low = reinterpret_cast<uintptr_t>(stack);
    pthread_attr_destroy(&attributes);
  }
  if (known && low != 0) {
    floor = low;
    // A main thread's stack that the mapping below stops before its limit (a page or two less is
    // the C library's rounding) stops short of that mapping by the kernel's guard gap (256 pages).
    struct rlimit limit = {};
    if (main_thread && getrlimit(RLIMIT_STACK, &limit) == 0 &&
        (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > size + (size_t{64} << 10))) {
      const size_t gap = size_t{256} * static_cast<size_t>(sysconf(_SC_PAGESIZE));
      floor += gap;
      size = size > gap ? size - gap : 0;
    }
    usable = size;
  }
  const native_stack_bounds_st bounds{floor, floor == 1 ? 1 : floor + std::min(kNativeStackReserve, usable / 4)};
  native_stack_bounds = bounds;
  return bounds;
}

}  // namespace qzbase
