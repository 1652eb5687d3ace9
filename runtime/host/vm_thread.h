// vm_thread.h - the record of one language thread, shared by the runtime's thread registry, the
// Thread object and the running thread itself.
//
// Two locks: `mutex` guards the start (thread goes from null to a started thread once and
// is never reset); `join_lock` serialises joins of that thread, so that the program's Join
// and the runtime's release never join it twice at once. A join takes only join_lock, never
// mutex: a thread that starts (or looks at) its own record while being joined cannot deadlock.
#pragma once

#include <qzbase.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "objects/thread_object.h"

namespace qzbase {

// The native stack of a language thread: room for the deepest expressions the compiler takes
// (std::thread would give the C library's default, 2 MB when the stack limit is unlimited).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kLanguageThreadStack = size_t{64} << 20;
#else
inline constexpr size_t kLanguageThreadStack = size_t{16} << 20;
#endif

// A thread with a native stack of a given size. Like std::thread, it must be joined before it is
// destroyed (else the process ends through std::terminate).
class NativeThread {
 public:
  // Starts body; std::system_error when the thread cannot be made.
  explicit NativeThread(std::function<void()> body, size_t stack_size = kLanguageThreadStack);
  ~NativeThread();
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;

  bool joinable() const { return joinable_; }
  void join();
  // Whether the calling thread is this one.
  bool is_current() const { return pthread_equal(handle_, pthread_self()) != 0; }

 private:
  pthread_t handle_{};
  bool joinable_ = false;
};

struct VmThread : public LanguageThread, public std::enable_shared_from_this<VmThread> {
  VmThread() = default;
  ~VmThread() override;  // deletes the thread (which must not be joinable any more), then the stack
  VmThread(const VmThread&) = delete;
  VmThread& operator=(const VmThread&) = delete;

  // Waits for the started thread to end; true when this call joined it, false when it was never
  // started, was joined before, or the caller is that thread itself.
  bool join_thread();

  // LanguageThread: the thread holds the record while it runs.
  bool start(std::function<void(VmStack*)> body) override;
  bool join() override;
  void unregister() override;

  Runtime* runtime = nullptr;

  std::mutex mutex;
  std::mutex join_lock;
  VmStack* stack = nullptr;        // owned
  uint64_t id = 0;                 // the registry key
  NativeThread* thread = nullptr;  // owned; null until started
};

// Joins every registered language thread that runs or has ended unjoined, then empties the
// registry (the records are dropped outside its lock). The registry is read from a snapshot so
// that a running thread can take the registry lock itself (its own Join of another thread) while
// it is waited for; threads started meanwhile by threads being joined are joined too.
void join_language_threads(Runtime* runtime);

}  // namespace qzbase
