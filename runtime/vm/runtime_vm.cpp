// runtime_vm.cpp - the registry of the runtimes' VM states.
#include "vm/runtime_vm.h"

#include <mutex>
#include <utility>
#include <vector>

namespace qzbase {

namespace {

// A process has few runtimes at a time; stacks look here once each, when they are built.
std::mutex registry_lock;
std::vector<std::pair<const Runtime*, RuntimeVmState*>>& registry() {
  // The vector is allocated on the heap and never deleted, so the registry is still usable while
  // other static objects are being destroyed at process exit.
  static auto* entries = new std::vector<std::pair<const Runtime*, RuntimeVmState*>>();
  return *entries;
}

}  // namespace

void attach_runtime_vm(const Runtime* runtime, RuntimeVmState* state) {
  QZ_TRACE;
  if (runtime == nullptr || state == nullptr) throw_assert_failed();
  std::lock_guard<std::mutex> guard(registry_lock);
  for (auto& entry : registry()) {
    // Attaching a runtime that is already registered overwrites its state in place, so the
    // registry never holds two entries for one runtime.
    if (entry.first == runtime) {
      entry.second = state;
      return;
    }
  }
  registry().emplace_back(runtime, state);
}

void detach_runtime_vm(const Runtime* runtime) {
  QZ_TRACE;
  std::lock_guard<std::mutex> guard(registry_lock);
  auto& entries = registry();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first == runtime) {
      // Removes the entry by moving the last one into its place, so entry order is not kept. Order
      // does not matter because every lookup scans the whole list. When the match is the last
      // entry, it is copied onto itself and then popped.
      entries[i] = entries.back();
      entries.pop_back();
      return;
    }
  }
}

RuntimeVmState* find_runtime_vm(const Runtime* runtime) {
  QZ_TRACE;
  if (runtime == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(registry_lock);
  for (const auto& entry : registry()) {
    if (entry.first == runtime) return entry.second;
  }
  return nullptr;
}

RuntimeLoader& runtime_loader(const VmStack* stack) {
  QZ_TRACE;
  RuntimeVmState* vm = stack->vm_state;
  // Throws when the stack has no VM state, or when its runtime has no loader set by a host.
  if (vm == nullptr || vm->loader == nullptr) throw RuntimeError(kErrNotAvailable);
  return *vm->loader;
}

}  // namespace qzbase
