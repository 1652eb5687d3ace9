// native_stack.cpp - the bounds of the calling thread's native stack.
#include "platform/native_stack.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/fast_paths.h"

extern "C" void* __libc_stack_end;  // the C library's: the top of the main thread's stack in use

namespace qzbase {

__thread native_stack_bounds_st native_stack_bounds
    __attribute__((tls_model("initial-exec"))) = {0, UINTPTR_MAX, false};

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

namespace {

// The page above the main thread's stack in use: the top of what the program's frames may take.
uintptr_t main_stack_end() {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return (reinterpret_cast<uintptr_t>(__libc_stack_end) & -page) + page;
}

// Below the main stack's mapping the kernel places no other mapping (a thread's stack included)
// nearer than its guard gap, 256 pages; the mapping reaches below the main stack's top in use from
// the start. A frame this near below that top is the main thread's.
constexpr uintptr_t kMainStackNear = uintptr_t{1} << 20;

bool on_main_thread(uintptr_t here) {
  const uintptr_t stack_end = main_stack_end();
  if (here < stack_end && stack_end - here <= kMainStackNear) return true;
  return syscall(SYS_gettid) == getpid();
}

// Provisional bounds of the main thread: a stack limit of at least kProvisionalLimit leaves at
// least kProvisionalDepth below the top in use, whatever the exact pass finds. The exact floor is
// at most the top of the stack's mapping less the limit, plus a page of rounding and the guard gap
// (1 MB) where that floor is moved up. The mapping's top lies above the top in use by the
// arguments and environment: the kernel caps them at a quarter of the limit they were passed under,
// and the limit may have been lowered since, so they are measured: the name the program was run by
// (the auxiliary vector's AT_EXECFN) is the topmost string, a pointer's width below the mapping's
// top, and where it is not found so, or they take more than kProvisionalArguments, the bounds are
// learnt exactly. With 8 MB that leaves 8 - 1 - 1 MB and a page. The mapping below the stack,
// which the exact floor also stays above, the kernel places further below the top than the limit
// the program was started with and the guard gap.
constexpr rlim_t kProvisionalLimit = rlim_t{8} << 20;
constexpr uintptr_t kProvisionalDepth = uintptr_t{4} << 20;
constexpr uintptr_t kProvisionalArguments = uintptr_t{1} << 20;

// The top of the main stack's mapping, from the name the program was run by: the page boundary
// at most two pointers' width above its end (the kernel leaves one, a process emulator may leave
// another); 0 when it is not found so.
uintptr_t main_stack_mapping_top() {
  const auto name = getauxval(AT_EXECFN);
  if (name <= reinterpret_cast<uintptr_t>(__libc_stack_end)) return 0;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t end = name + std::strlen(reinterpret_cast<const char*>(name)) + 1;
  const uintptr_t top = (end + page - 1) & -page;
  return top - end <= 2 * sizeof(void*) ? top : 0;
}

native_stack_bounds_st learn_exact(bool main_thread) {
  uintptr_t floor = 1;  // unknown: no bound
  size_t usable = 0;
  uintptr_t low = 0;
  size_t size = 0;
  // The main thread's stack is given as far as its size limit allows it to grow (or up to the
  // mapping below it), another thread's as it was made, above its guard pages.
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
  const native_stack_bounds_st bounds{floor, floor == 1 ? 1 : floor + std::min(kNativeStackReserve, usable / 4), true};
  native_stack_bounds = bounds;
  return bounds;
}

}  // namespace

native_stack_bounds_st learn_native_stack_bounds() {
  QZ_TRACE;
  if (native_stack_bounds.guard != UINTPTR_MAX) return native_stack_bounds;
  const bool main_thread = on_main_thread(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  struct rlimit limit = {};
  // The provisional bounds stand in for the exact pass: off with the other fast paths.
  const uintptr_t stack_end = main_thread && fast_paths_on() ? main_stack_end() : 0;
  const uintptr_t mapping_top = stack_end != 0 ? main_stack_mapping_top() : 0;
  if (mapping_top != 0 && mapping_top - stack_end <= kProvisionalArguments && getrlimit(RLIMIT_STACK, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= kProvisionalLimit) {
    // Provisional: a guard at the floor plus the whole reserve stays above the exact guard, which
    // adds at most the reserve to a floor at most this one.
    const uintptr_t floor = stack_end - kProvisionalDepth;
    const native_stack_bounds_st bounds{floor, floor + kNativeStackReserve, false};
    native_stack_bounds = bounds;
    return bounds;
  }
  return learn_exact(main_thread);
}

native_stack_bounds_st learn_exact_native_stack_bounds() {
  QZ_TRACE;
  if (native_stack_bounds.exact) return native_stack_bounds;
  return learn_exact(on_main_thread(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))));
}

bool native_stack_below_guard(uintptr_t here) {
  QZ_TRACE;
  native_stack_bounds_st bounds = native_stack_bounds;
  if (bounds.guard == UINTPTR_MAX) bounds = learn_native_stack_bounds();
  if (here < bounds.guard && !bounds.exact) bounds = learn_exact_native_stack_bounds();
  return here < bounds.guard;
}

bool native_stack_has_at(uintptr_t here, size_t bytes) {
  QZ_TRACE;
  native_stack_bounds_st bounds = native_stack_bounds;
  if (bounds.guard == UINTPTR_MAX) bounds = learn_native_stack_bounds();
  if (!bounds.exact && !(here > bounds.floor && here - bounds.floor > bytes)) {
    bounds = learn_exact_native_stack_bounds();
  }
  return here > bounds.floor && here - bounds.floor > bytes;
}

}  // namespace qzbase
