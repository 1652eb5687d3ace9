// native_stack.h - how much of the calling thread's native stack is left.
//
// Recursions whose depth the input decides (compiling nested operands and blocks, running
// expressions that run expressions, parsing on the calling thread) stop with an error once fewer
// than kNativeStackReserve bytes are left, rather than run the stack out. The bound is in bytes,
// not levels: a level costs several times more stack in a sanitizer build, and a thread's stack may
// be small (ulimit -s) or partly used already. Each thread learns its stack's bounds once, on its
// first question; a thread whose bounds cannot be learnt is taken to have stack without end.
//
// The main thread first takes provisional bounds, found without reading the process's mappings: a
// floor that lies at or above the exact one, so that every answer they give is the exact bounds'
// answer too. Only a question they cannot answer that way (a frame below their guard, a need of
// more than they leave) learns the exact bounds, once; a program that never recurses deeply never
// reads /proc/self/maps. With the fast paths off (QZ_TEST_SLOW_PATHS) every thread learns the exact
// bounds on its first question.
#pragma once

#include <qzbase.h>

#include <cstddef>
#include <cstdint>

namespace qzbase {

// What a bounded recursion leaves for the work below its deepest level (a built-in folded at
// compile time, a table's expression, the C and ICU libraries under them); a quarter of a smaller
// stack.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kNativeStackReserve = size_t{1} << 20;
#else
inline constexpr size_t kNativeStackReserve = size_t{256} << 10;
#endif

// The lowest usable address of the calling thread's stack (0 until learnt, 1 when it cannot be),
// that address plus the reserve (the highest address until learnt, so that the first question
// learns them; 1 when they cannot be), and whether they are exact rather than provisional.
struct native_stack_bounds_st {
  uintptr_t floor;
  uintptr_t guard;
  bool exact;
};
extern __thread native_stack_bounds_st native_stack_bounds __attribute__((tls_model("initial-exec")));
// The main thread's stack as the C library's pthread_getattr_np gives it (its lowest address and
// its size: as far as the size limit lets it grow, or up to the mapping below it), found in one
// pass over /proc/self/maps without the C library's line-by-line scanning; false when that cannot
// be read. Asked on the main thread.
bool main_thread_stack(uintptr_t* low, size_t* size);
// Learns (once per thread) and returns native_stack_bounds: provisional ones where they can be had
// without the exact pass, else the exact ones.
native_stack_bounds_st learn_native_stack_bounds();
// Learns (once per thread) and returns the exact native_stack_bounds.
native_stack_bounds_st learn_exact_native_stack_bounds();
// Whether a frame at here, below the guard of the bounds learnt so far (or before any are), is
// below the exact bounds' guard; learns what it needs.
bool native_stack_below_guard(uintptr_t here);
// Whether more than bytes are left below a frame at here, as the exact bounds answer.
bool native_stack_has_at(uintptr_t here, size_t bytes);

// Whether more than bytes are left below the caller's frame, as the exact bounds answer, without
// learning them where the provisional ones already leave more.
inline bool native_stack_has(size_t bytes) {
  return native_stack_has_at(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), bytes);
}

// True when a recursion must stop: the reserve is all that is left.
inline bool native_stack_exhausted() {
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return __builtin_expect(here < native_stack_bounds.guard, 0) && native_stack_below_guard(here);
}

}  // namespace qzbase
