// runtime.cpp - the runtime's state: construction and destruction, the language threads.
#include "host/runtime.h"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <system_error>

#include "builtins/library.h"
#include "host/runtime_hooks.h"
#include "platform/screen.h"

namespace qzbase {

RuntimeState::RuntimeState(Screen* screen) : priv(new RuntimePrivate) {
  QZ_TRACE;
  install_runtime_hooks();
  priv->vm.platform.screen = screen;
  priv->vm.loader = this;
  attach_runtime_vm(this, &priv->vm);
}

RuntimeState::~RuntimeState() {
  QZ_TRACE;
  // Language threads still running use the libraries, the formatters and the built-in library:
  // they are waited for before anything is taken down.
  join_language_threads(this);
  // A runtime destroyed without shutdown still gives its per-runtime state back.
  try {
    detach_builtin_library();
  } catch (...) {
  }
  for (auto& entry : priv->libraries) delete entry.second;
  priv->libraries.clear();
  priv->library_list.clear();
  if (priv->vm.call_resolver == priv->call_resolver.get()) priv->vm.call_resolver = nullptr;
  delete priv->vm.builtin_library;
  priv->vm.builtin_library = nullptr;
  priv->vm.loader = nullptr;
  detach_runtime_vm(this);
  if (priv->argv) {
    for (int32_t i = 0; i < priv->argc; ++i) delete[] priv->argv[i];
    delete[] priv->argv;
  }
  delete priv;
}

VmThread::~VmThread() {
  delete thread;
  delete stack;
}

namespace {

void* run_native_thread(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

}  // namespace

NativeThread::NativeThread(std::function<void()> body, size_t stack_size) {
  QZ_TRACE;
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    error = pthread_attr_setstacksize(&attributes, stack_size);
    if (error == 0) error = pthread_create(&handle_, &attributes, &run_native_thread, owned.get());
    pthread_attr_destroy(&attributes);
  }
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
  owned.release();  // the thread owns it now
  joinable_ = true;
}

NativeThread::~NativeThread() {
  if (joinable_) std::terminate();
}

void NativeThread::join() {
  QZ_TRACE;
  if (!joinable_) throw std::system_error(EINVAL, std::generic_category(), "pthread_join");
  const int error = pthread_join(handle_, nullptr);
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_join");
  joinable_ = false;
}

bool VmThread::join_thread() {
  QZ_TRACE;
  NativeThread* started = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    started = thread;
  }
  if (started == nullptr) return false;
  // A thread joining itself would wait for ever (or throw): it is not joined.
  if (started->is_current()) return false;
  std::lock_guard<std::mutex> joining(join_lock);
  if (!started->joinable()) return false;
  started->join();
  return true;
}

bool VmThread::join() {
  QZ_TRACE;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (thread == nullptr) return false;
  }
  join_thread();
  return true;
}

namespace {

// The crash handlers run on an alternate signal stack, so that a native stack overflow still gets
// its report; the host can give one only to its own threads, so a language thread sets up its own
// for as long as it runs (unless one is already there).
class ThreadSignalStack {
 public:
  ThreadSignalStack() {
    stack_t current = {};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    constexpr size_t kSize = 256 * 1024;
    memory_.reset(new (std::nothrow) char[kSize]);
    if (memory_ == nullptr) return;
    stack_t alternate = {};
    alternate.ss_sp = memory_.get();
    alternate.ss_size = kSize;
    if (sigaltstack(&alternate, nullptr) == 0) {
      installed_ = true;
    } else {
      memory_.reset();
    }
  }
  ~ThreadSignalStack() {
    if (!installed_) return;
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  std::unique_ptr<char[]> memory_;
  bool installed_ = false;
};

}  // namespace

bool VmThread::start(std::function<void(VmStack*)> body) {
  QZ_TRACE;
  std::lock_guard<std::mutex> lock(mutex);
  if (thread != nullptr) return false;
  std::shared_ptr<VmThread> self = shared_from_this();
  thread = new NativeThread([self, body = std::move(body)]() mutable {
    ThreadSignalStack signal_stack;
    self->stack->enter_thread();
    body(self->stack);
    body = nullptr;  // what the body holds goes while the stack still exists
    // Sessions of this stack dropped on other threads meanwhile end here, on their own thread.
    self->stack->leave_thread();
  });
  return true;
}

void VmThread::unregister() {
  QZ_TRACE;
  if (runtime == nullptr) return;
  {
    // The thread's own Join of itself keeps the record: the registry's reference is what keeps
    // the running thread from holding the last one.
    std::lock_guard<std::mutex> lock(mutex);
    if (thread != nullptr && thread->is_current()) return;
  }
  std::shared_ptr<VmThread> dropped;  // the registry's reference goes outside its lock
  RuntimePrivate* priv = RuntimeState::of(runtime)->priv;
  std::unique_lock<std::shared_mutex> lock(priv->threads_lock);
  auto it = priv->threads.find(id);
  if (it != priv->threads.end() && it->second.get() == this) {
    dropped = std::move(it->second);
    priv->threads.erase(it);
  }
  lock.unlock();
}

namespace {

// The factory of the "Thread" objects' records: registered under a new id with a stack of their
// own (kDefaultStackSlots slots, kDefaultStackUndoRecords undo records).
std::shared_ptr<LanguageThread> make_language_thread(VmStack* stack) {
  QZ_TRACE;
  Runtime* runtime = stack->get_runtime();
  if (runtime == nullptr) throw RuntimeError(kErrNotAvailable, String("Thread"));
  auto record = std::make_shared<VmThread>();
  record->runtime = runtime;
  record->stack = new VmStack(runtime, kDefaultStackSlots, kDefaultStackUndoRecords);
  RuntimePrivate* priv = RuntimeState::of(runtime)->priv;
  std::unique_lock<std::shared_mutex> lock(priv->threads_lock);
  record->id = priv->next_thread_id++;
  priv->threads.emplace(record->id, record);
  return record;
}

}  // namespace

void install_thread_factory() {
  QZ_TRACE;
  language_thread_factory.store(make_language_thread);
}

void join_language_threads(Runtime* runtime) {
  QZ_TRACE;
  RuntimePrivate* priv = RuntimeState::of(runtime)->priv;
  // Joined from a snapshot, outside the registry lock: a running thread may need that lock (its
  // own Join of another thread) before it can end. A pass that joins nothing proves that no
  // language thread runs any more, so none can start another one.
  for (;;) {
    std::vector<std::shared_ptr<VmThread>> snapshot;
    {
      std::shared_lock<std::shared_mutex> lock(priv->threads_lock);
      snapshot.reserve(priv->threads.size());
      for (auto& entry : priv->threads) snapshot.push_back(entry.second);
    }
    bool joined = false;
    for (auto& record : snapshot) joined = record->join_thread() || joined;
    if (!joined) break;
  }
  // The records (and their stacks) are dropped outside the lock: releasing a stack may run code.
  std::unordered_map<uint64_t, std::shared_ptr<VmThread>> registered;
  {
    std::unique_lock<std::shared_mutex> lock(priv->threads_lock);
    registered.swap(priv->threads);
  }
  registered.clear();
}

}  // namespace qzbase
