// startup_arena.h - one block that the first small allocations of the process are cut from, in
// order, so that setting up the runtime touches a few consecutive pages instead of a fresh page for
// every size class of the allocator behind it (each first touch of a page costs a fault).
//
// - A piece is aligned to kAlign and at least kAlign bytes long, so every piece is distinct (also
//   for a request of 0 bytes); a request over kLargest is not served (nullptr).
// - Pieces are never reused: freeing one is a no-op, which owns() lets the caller tell. Once the
//   block is used up, every request answers nullptr and the caller goes to its allocator.
// - Any thread may ask: a piece is claimed by one atomic add, so no two pieces overlap.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qzbase {

template <std::size_t Size>
class StartupArena {
 public:
  constexpr StartupArena() noexcept = default;

  static constexpr std::size_t kAlign = 16;
  static constexpr std::size_t kLargest = 16384;

  // A piece of n bytes, or nullptr when n is over kLargest or the block cannot hold it.
  void* allocate(std::size_t n) noexcept {
    if (n > kLargest || used_.load(std::memory_order_relaxed) >= Size) return nullptr;
    const std::size_t need = n == 0 ? kAlign : (n + kAlign - 1) & ~(kAlign - 1);
    const std::size_t at = used_.fetch_add(need, std::memory_order_relaxed);
    if (at + need > Size) return nullptr;  // the block is full (used_ stays past Size: no retry)
    return block_ + at;
  }

  // No more pieces from now on.
  void close() noexcept { used_.store(Size, std::memory_order_relaxed); }

  // True when p is a piece of this block (freeing it then does nothing).
  bool owns(const void* p) const noexcept {
    return reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(block_) < Size;
  }

  // The block's bytes.
  static constexpr std::size_t size() noexcept { return Size; }

  // The bytes handed out so far (Size or more once the block is used up or closed).
  std::size_t used() const noexcept { return used_.load(std::memory_order_relaxed); }

 private:
  alignas(64) char block_[Size]{};
  std::atomic<std::size_t> used_{0};
};

}  // namespace qzbase
