// The library's global operator new and delete, all forms, go to mimalloc. mimalloc does not
// replace malloc process-wide when it comes in as a dependency of a shared library, so only what
// the library allocates through new/delete (and ICU, see startup.cpp) uses it.
// The sanitizer build leaves the system allocator in place so that ASan sees every allocation.
//
// The forms are written here rather than taken from the allocator's own header, whose throwing new
// asks for the new-handler through a private stub that always answers none and then aborts the
// process. Here a failed allocation runs the installed new-handler and otherwise throws
// std::bad_alloc, which a running program sees as kErrOutOfMemory (43); the path that succeeds is a
// single call.
#if defined(QZ_USE_MIMALLOC)
#include <mimalloc.h>

#include <cstddef>
#include <new>

namespace {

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
  void* p = mi_malloc(n);
  if (__builtin_expect(p != nullptr, 1)) return p;
  return allocate_after_failure(n, 0);
}

inline void* new_bytes_nothrow(std::size_t n) noexcept {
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

void operator delete(void* p) noexcept { mi_free(p); }
void operator delete[](void* p) noexcept { mi_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t n) noexcept { mi_free_size(p, n); }
void operator delete[](void* p, std::size_t n) noexcept { mi_free_size(p, n); }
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
