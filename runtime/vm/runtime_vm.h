// runtime_vm.h - what the virtual machine shares among all stacks of one runtime, and what the
// runtime host serves through it to the layers from the values up.
//
// The runtime host holds one RuntimeVmState and attaches it under its Runtime's address while it
// lives:
//
//   RuntimeVmState vm;                         // a member of the runtime's state (host/runtime.h)
//   attach_runtime_vm(runtime, &vm);           // when the runtime is made
//   detach_runtime_vm(runtime);                // when it goes, after the last stack is gone
//
// A VmStack finds the state of its runtime once, when it is constructed, and keeps the pointer;
// nothing on the execution path goes through the registry. Each layer reaches its own service
// through that state: the date formats and the system formats (values), the screen, the
// environment copy and SET PATH (platform), the built-in library and the loader of modules and
// libraries (here). The host fills them when it makes the runtime.
#pragma once

#include <qzbase.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/runtime_platform.h"
#include "values/date_format.h"
#include "values/system_formats.h"
#include "vm/compiled_text_cache.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"

namespace qzbase {

class CallResolver;  // vm/calls.h
class Library;       // vm/library.h

// The loading of programs and libraries, which needs the compiler and the plug-in loader above
// the VM; the runtime host implements it. Shared by the runtime's language threads: every
// implementation guards its own lists.
class RuntimeLoader {
 public:
  virtual ~RuntimeLoader() = default;

  // The plug-in of that name, loaded and attached once per name (case-insensitive); null when no
  // shared object is found or it exports no qz1_describe_module.
  virtual Library* load_library(const std::filesystem::path& name) = 0;
  // SET LIBRARY TO name [ADDITIVE]; kErrFileNotFound (1) with the name when it cannot be loaded.
  virtual void set_library_to(VmStack* stack, const String& name, bool additive) = 0;
  virtual void set_library_to_null() = 0;
  // The SET LIBRARY libraries in list order: each one's file path as a UTF-8 String.
  virtual std::vector<String> library_entries() const = 0;

  // The main module of a program file, through the program cache.
  virtual void load_module(const String& name, VmStack* stack, const Module** out) = 0;
  // The main module of a program file DO runs, through the DO cache (reloaded when its file
  // changed; a name without extension also finds name.prg). kErrFileNotFound (1) when not found.
  virtual const Module* load_do_module(VmStack* stack, const String& name) = 0;
  // SET PROCEDURE TO file [ADDITIVE] and SET PROCEDURE TO.
  virtual void set_procedure_to(VmStack* stack, String file, bool additive) = 0;
  virtual void set_procedure_to_null() = 0;
  // The programs of the SET PROCEDURE cache, in the cache's key order.
  virtual std::vector<String> procedure_entries() const = 0;
};

struct RuntimeVmState {
  Symtable symtable;
  std::atomic<uint64_t> next_stack_id{1};
  // Where calls by name find their callees (SET LIBRARY, SET PROCEDURE); null: nowhere.
  CallResolver* call_resolver = nullptr;
  // What the object model keeps per runtime when the runtime has no built-in library (its classes
  // of the runtime's own objects); opaque here, freed with the state, guarded by objects_lock.
  std::mutex objects_lock;
  std::shared_ptr<void> objects;
  // Programs of & macro lines and EVALUATE texts, used again while their text and context recur.
  CompiledTextCache compiled_texts;

  // --- served by the runtime host ---
  RuntimePlatform platform;      // the screen, the environment copy, SET PATH
  DateFormats date_formats;      // the formatters of SET DATE combinations
  SystemFormats system_formats;  // SET SYSFORMATS
  // The character set of the runtime's texts (files, tables, the console); null until the host's
  // start-up, read as UTF-8 then.
  const Charset* codepage = nullptr;
  std::atomic<bool> asserts{false};    // SET ASSERTS
  std::atomic<uint32_t> fdow{1};       // SET FDOW (1: Sunday)
  Library* builtin_library = nullptr;  // null until the host registers it
  RuntimeLoader* loader = nullptr;     // null for a runtime without a host

  // The next stack id (1, 2, ...).
  uint64_t create_stack_id() { return next_stack_id.fetch_add(1); }
};

// Makes state the VM state of runtime (replacing an earlier attachment of the same runtime).
void attach_runtime_vm(const Runtime* runtime, RuntimeVmState* state);
// Forgets the runtime's attachment; does nothing when it has none.
void detach_runtime_vm(const Runtime* runtime);
// The state attached to runtime; null when none is (and for a null runtime).
RuntimeVmState* find_runtime_vm(const Runtime* runtime);

// The VM state of a stack's runtime, and the services in it; null for a stack without a runtime.
inline RuntimeVmState* runtime_vm(const VmStack* stack) { return stack->vm_state; }
inline RuntimePlatform* runtime_platform(const VmStack* stack) {
  return stack->vm_state != nullptr ? &stack->vm_state->platform : nullptr;
}
// The screen the calling thread writes to for the stack's runtime; null without a runtime.
inline Screen* runtime_screen(const VmStack* stack) {
  return stack->vm_state != nullptr ? stack->vm_state->platform.get_screen() : nullptr;
}
// The runtime's code page, or UTF-8 when there is none (no runtime, or before start-up).
inline const Charset* runtime_codepage(const VmStack* stack) {
  const RuntimeVmState* vm = stack != nullptr ? stack->vm_state : nullptr;
  return vm != nullptr && vm->codepage != nullptr ? vm->codepage : Charset::utf8;
}
// The loader of the stack's runtime; kErrNotAvailable (1001) for a stack whose runtime has none.
RuntimeLoader& runtime_loader(const VmStack* stack);
// The runtime's built-in library; null without a runtime or before the host registered it.
inline Library* runtime_builtin_library(const VmStack* stack) {
  return stack->vm_state != nullptr ? stack->vm_state->builtin_library : nullptr;
}

}  // namespace qzbase
