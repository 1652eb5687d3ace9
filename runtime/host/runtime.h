// runtime.h - the runtime's state behind the public Runtime.
//
// Hosts hold a Runtime (qzbase.h) and see only its exported setters; the library makes a
// RuntimeState, which is that Runtime with everything behind it. The layers below the host never
// see this class: each reaches its own service through the VM state (vm/runtime_vm.h), which the
// RuntimeState owns and attaches under its Runtime's address while it lives. Everything here is
// shared by the language threads: each registry and cache has its own lock.
#pragma once

#include <qzbase.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <list>
#include <vector>

#include "host/module_cache.h"
#include "host/vm_thread.h"
#include "values/string_keys.h"
#include "vm/calls.h"
#include "vm/runtime_vm.h"

namespace qzbase {

class Library;

struct RuntimePrivate {
  ModuleCache program_cache;    // run_program and load_module
  ModuleCache procedure_cache;  // SET PROCEDURE
  ModuleCache call_cache;       // DO
  // libraries and library_list: read by calls by name on any language thread, changed by SET
  // LIBRARY; library_load_lock keeps two loads of one name from attaching twice.
  mutable std::shared_mutex libraries_lock;
  std::recursive_mutex library_load_lock;
  std::unordered_map<String, Library*, string_ci_hash, string_ci_equal> libraries;
  std::list<Library*> library_list;  // SET LIBRARY, in order
  // The symbol table, the stack-id counter and the services of the layers below (the screen, the
  // environment copy, SET PATH, the date and system formats, the code page, the built-in library).
  RuntimeVmState vm;
  bool builtin_attached = false;                // the detach hook is still due
  std::unique_ptr<CallResolver> call_resolver;  // installed by init when none is
  int32_t argc = 0;
  char** argv = nullptr;  // argc separately allocated UTF-8 copies
  VmStack* main_stack = nullptr;
  std::shared_mutex threads_lock;  // guards next_thread_id and threads
  uint64_t next_thread_id = 2;
  std::unordered_map<uint64_t, std::shared_ptr<VmThread>> threads;
  std::mutex open_tables_lock;                           // guards open_tables
  std::unordered_map<void*, ObjectPointer> open_tables;  // RuntimeState::open_table, by handle
};

class RuntimeState final : public Runtime, public RuntimeLoader {
 public:
  explicit RuntimeState(Screen* screen);
  ~RuntimeState() override;
  RuntimeState(const RuntimeState&) = delete;
  RuntimeState& operator=(const RuntimeState&) = delete;

  // The state behind a Runtime the library made (every Runtime is one).
  static RuntimeState* of(Runtime* runtime) { return static_cast<RuntimeState*>(runtime); }
  static const RuntimeState* of(const Runtime* runtime) { return static_cast<const RuntimeState*>(runtime); }

  // The services of the layers below.
  RuntimeVmState& vm() { return priv->vm; }
  RuntimePlatform& platform() { return priv->vm.platform; }
  // The screen the calling thread writes to (see RuntimePlatform::get_screen).
  Screen* get_screen() const { return priv->vm.platform.get_screen(); }

  // --- Host data (runtime/host/host_data.cpp) ---
  // Registers and attaches the built-in library, then sets the system date format to SHORT and
  // the code page to the locale's default charset.
  void init();
  // The arguments Runtime::pass_arguments kept.
  int argument_count() const;
  const char* argument(int index) const;  // UTF-8, 0-based; null outside 0 .. argc - 1
  // The plain charset of an xBase code page number / of a charset name or alias. An
  // unknown one leaves the code page unchanged (never null) and returns false.
  bool set_codepage_by_id(int codepage_id);
  bool set_codepage_by_name(const char* name);
  // --- end of host data ---

  // --- Libraries (runtime/host/runtime_libraries.cpp) ---
  // Waits for the language threads still running, detaches the built-in library, makes the screen
  // non-interactive and frees the main stack. ReleaseRuntime calls it; a second call finds
  // nothing left to do, and the destructor detaches when it was not called.
  void shutdown();
  // The built-in library (null before init).
  Library* builtin_library() const { return priv->vm.builtin_library; }
  Library* load_library(const std::filesystem::path& name) override;
  void set_library_to(VmStack* stack, const String& name, bool additive) override;
  void set_library_to_null() override;
  std::vector<String> library_entries() const override;
  // init's first steps: describes, registers and attaches the built-in library.
  void register_builtin_library();
  // Calls the built-in library's detach hook once (shutdown, or the destructor without one).
  void detach_builtin_library();
  // --- end of libraries ---

  // --- Running (runtime/host/run.cpp, runtime/host/module_cache.cpp) ---
  // Runs the entry procedure of a program file (the main program, else the FUNCTION named like
  // the file) on the main stack, handing argc and argv to it when it declares them. 0, or the
  // number of the RuntimeError that ended it (printed).
  int run_program(const String& name, int argc, const char* const* argv);
  // Compiles and runs one command line on the main stack with the built-in library; build
  // messages and the error are printed and its number returned (the stack is popped back).
  int run_command(String text);
  void load_module(const String& name, VmStack* stack, const Module** out) override;
  // The main stack, made on first use.
  VmStack* get_main_stack();
  void set_procedure_to(VmStack* stack, String file, bool additive) override;
  void set_procedure_to_null() override;
  std::vector<String> procedure_entries() const override;
  const Module* load_do_module(VmStack* stack, const String& name) override;
  // --- end of running ---

  // --- Table handles (runtime/host/table_handles.cpp) ---
  // Opens a table shared and read-write and keeps it under its address, which is returned as
  // the handle; the registry is shared by every language thread.
  void* open_table(VmStack* stack, const String& path);
  // Keeps an open table under its address (a table made by CreateTable); returns the handle.
  void* keep_table(ObjectPointer table);
  // Closes the table of a handle and forgets it; an unknown handle does nothing.
  void close_table(void* handle);
  // --- end of table handles ---

  RuntimePrivate* priv;
};

// Gives the "Thread" objects their records: a stack of their own, registered with the runtime.
void install_thread_factory();

}  // namespace qzbase
