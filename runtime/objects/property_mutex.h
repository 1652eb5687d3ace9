// property_mutex.h - the lock of an object's property values.
//
// A reader-writer lock in one word, for critical sections of a few stores (a value moved in or
// out, a map entry found or added): taking and dropping it uncontended is one atomic
// read-modify-write and one plain store (a writer) or two read-modify-writes (a reader), where the
// general rwlock costs several. Waiters spin briefly, then yield. Readers are preferred; nothing
// that blocks or runs program code may be done under it. The guards at the end take it only while
// another stack than the running one exists (base/sole_stack.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "base/sole_stack.h"

namespace qzbase {

class PropertyMutex {
 public:
  PropertyMutex() = default;
  PropertyMutex(const PropertyMutex&) = delete;
  PropertyMutex& operator=(const PropertyMutex&) = delete;

  void lock() {
    uint32_t expected = 0;
    if (!state_.compare_exchange_weak(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed))
      lock_slow();
  }
  bool try_lock() {
    uint32_t expected = 0;
    return state_.compare_exchange_strong(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
  }
  // Only the writer changes the word while it holds it: a store ends the hold.
  void unlock() { state_.store(0, std::memory_order_release); }

  void lock_shared() {
    uint32_t s = state_.load(std::memory_order_relaxed);
    if ((s & kWriter) != 0 ||
        !state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
      lock_shared_slow();
  }
  bool try_lock_shared() {
    uint32_t s = state_.load(std::memory_order_relaxed);
    while ((s & kWriter) == 0) {
      if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  void unlock_shared() { state_.fetch_sub(1, std::memory_order_release); }

 private:
  static constexpr uint32_t kWriter = 0x80000000u;  // below it: the number of readers

  void lock_slow();
  void lock_shared_slow();

  std::atomic<uint32_t> state_{0};
};

// The property lock as the member operations' short ways take it, shared (ReadLock) or exclusive
// (WriteLock): not at all while the running stack is the only one in the process (sole_stack.h).
// Nothing done under the guard may run program code or wait, so no other stack can come into
// being while it stands; the guard remembers whether it took the lock.
class PropertyReadLock {
 public:
  explicit PropertyReadLock(PropertyMutex& m) : m_(sole_stack() ? nullptr : &m) {
    if (m_ != nullptr) m_->lock_shared();
  }
  ~PropertyReadLock() {
    if (m_ != nullptr) m_->unlock_shared();
  }
  PropertyReadLock(const PropertyReadLock&) = delete;
  PropertyReadLock& operator=(const PropertyReadLock&) = delete;

 private:
  PropertyMutex* m_;
};

class PropertyWriteLock {
 public:
  explicit PropertyWriteLock(PropertyMutex& m) : m_(sole_stack() ? nullptr : &m) {
    if (m_ != nullptr) m_->lock();
  }
  ~PropertyWriteLock() {
    if (m_ != nullptr) m_->unlock();
  }
  PropertyWriteLock(const PropertyWriteLock&) = delete;
  PropertyWriteLock& operator=(const PropertyWriteLock&) = delete;

 private:
  PropertyMutex* m_;
};

}  // namespace qzbase
