// The library's global operator new and delete, all forms, go to mimalloc. mimalloc does not
// replace malloc process-wide when it comes in as a dependency of a shared library, so only what
// the library allocates through new/delete (and ICU, see startup.cpp) uses it.
// The first small requests of the process (setting up the runtime and the first program) are cut
// from one 128 KB block in order (base/startup_arena.h): mimalloc gives every size class a page of
// its own, and setting up touched some 45 fresh pages for what the block holds in about 15. Deleting a
// piece of the block does nothing. QZ_TEST_SLOW_PATHS turns the block off.
// The sanitizer build leaves the system allocator in place so that ASan sees every allocation.
//
// The forms are written here rather than taken from the allocator's own header, whose throwing new
// asks for the new-handler through a private stub that always answers none and then aborts the
// process. Here a failed allocation runs the installed new-handler and otherwise throws
// std::bad_alloc, which a running program sees as kErrOutOfMemory (43); the path that succeeds is a
// single call.
#if defined(QZ_USE_MIMALLOC)
#include <mimalloc.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "base/fast_paths.h"
#include "base/startup_arena.h"

namespace {

constinit qzbase::StartupArena<std::size_t{128} << 10> startup_arena;
// True until the block is used up (or found turned off): afterwards a request pays one load.
constinit std::atomic<bool> startup_arena_open{true};
constinit std::atomic<bool> startup_arena_checked{false};

[[gnu::noinline]] void* piece_of_startup_arena(std::size_t n) noexcept {
  if (__builtin_expect(!startup_arena_checked.load(std::memory_order_relaxed), 0)) {
    if (!qzbase::fast_paths_from_environment()) startup_arena.close();
    startup_arena_checked.store(true, std::memory_order_relaxed);
  }
  void* piece = startup_arena.allocate(n);
  if (piece == nullptr && startup_arena.used() >= startup_arena.size()) {
    startup_arena_open.store(false, std::memory_order_relaxed);
  }
  return piece;
}

// A piece of the start-up block, or nullptr (too large, used up, or the fast paths are off).
inline void* from_startup_arena(std::size_t n) noexcept {
  if (__builtin_expect(!startup_arena_open.load(std::memory_order_relaxed), 1)) return nullptr;
  return piece_of_startup_arena(n);
}

void* allocate(std::size_t n, std::size_t align) { return align == 0 ? mi_malloc(n) : mi_malloc_aligned(n, align); }

// The allocation failed: the new-handler may free memory and ask for another try, or throw.
[[gnu::noinline, gnu::cold]] void* allocate_after_failure(std::size_t n, std::size_t align) {
  for (;;) {
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
    if (void* p = allocate(n, align)) return p;
  }
}

[[gnu::noinline, gnu::cold]] void* allocate_after_failure_nothrow(std::size_t n, std::size_t align) noexcept {
  try {
    return allocate_after_failure(n, align);
  } catch (...) {
    return nullptr;
  }
}

inline void* new_bytes(std::size_t n) {
  if (void* piece = from_startup_arena(n)) return piece;
  void* p = mi_malloc(n);
  if (__builtin_expect(p != nullptr, 1)) return p;
  return allocate_after_failure(n, 0);
}

inline void* new_bytes_nothrow(std::size_t n) noexcept {
  if (void* piece = from_startup_arena(n)) return piece;
  void* p = mi_malloc(n);
  if (__builtin_expect(p != nullptr, 1)) return p;
  return allocate_after_failure_nothrow(n, 0);
}

inline void* new_aligned(std::size_t n, std::align_val_t al) {
  void* p = mi_malloc_aligned(n, static_cast<std::size_t>(al));
  if (__builtin_expect(p != nullptr, 1)) return p;
  return allocate_after_failure(n, static_cast<std::size_t>(al));
}

inline void* new_aligned_nothrow(std::size_t n, std::align_val_t al) noexcept {
  void* p = mi_malloc_aligned(n, static_cast<std::size_t>(al));
  if (__builtin_expect(p != nullptr, 1)) return p;
  return allocate_after_failure_nothrow(n, static_cast<std::size_t>(al));
}

// The aligned forms never hand out pieces of the start-up block (their alignment is over its).
inline void free_bytes(void* p) noexcept {
  if (!startup_arena.owns(p)) mi_free(p);
}

inline void free_bytes(void* p, std::size_t n) noexcept {
  if (!startup_arena.owns(p)) mi_free_size(p, n);
}

}  // namespace

void* operator new(std::size_t n) { return new_bytes(n); }
void* operator new[](std::size_t n) { return new_bytes(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return new_bytes_nothrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return new_bytes_nothrow(n); }
void* operator new(std::size_t n, std::align_val_t al) { return new_aligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return new_aligned(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return new_aligned_nothrow(n, al);
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return new_aligned_nothrow(n, al);
}

void operator delete(void* p) noexcept { free_bytes(p); }
void operator delete[](void* p) noexcept { free_bytes(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free_bytes(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free_bytes(p); }
void operator delete(void* p, std::size_t n) noexcept { free_bytes(p, n); }
void operator delete[](void* p, std::size_t n) noexcept { free_bytes(p, n); }
void operator delete(void* p, std::align_val_t al) noexcept { mi_free_aligned(p, static_cast<std::size_t>(al)); }
void operator delete[](void* p, std::align_val_t al) noexcept { mi_free_aligned(p, static_cast<std::size_t>(al)); }
void operator delete(void* p, std::size_t n, std::align_val_t al) noexcept {
  mi_free_size_aligned(p, n, static_cast<std::size_t>(al));
}
void operator delete[](void* p, std::size_t n, std::align_val_t al) noexcept {
  mi_free_size_aligned(p, n, static_cast<std::size_t>(al));
}
void operator delete(void* p, std::align_val_t al, const std::nothrow_t&) noexcept {
  mi_free_aligned(p, static_cast<std::size_t>(al));
}
void operator delete[](void* p, std::align_val_t al, const std::nothrow_t&) noexcept {
  mi_free_aligned(p, static_cast<std::size_t>(al));
}
#endif
