// runtime_libraries.cpp - the runtime's libraries: the built-in library's registration and
// detach, plug-ins loaded by name, the SET LIBRARY list and the resolver that searches it, shut
// down, CreateRuntime and ReleaseRuntime.
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "builtins/library.h"
#include "host/runtime.h"
#include "host/vm_thread.h"
#include "vm/calls.h"
#include "vm/runtime_vm.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

// Calls by name look through the SET LIBRARY list, then the SET PROCEDURE modules.
class LibraryCallResolver : public CallResolver {
 public:
  // Holds the runtime's private state, not a copy, so later SET LIBRARY and SET PROCEDURE changes
  // are seen by every lookup.
  explicit LibraryCallResolver(RuntimePrivate* priv) : priv_(priv) {}
  // Walks library_list in SET LIBRARY order under the shared lock, so the first library defining
  // the name wins; fills out only on a match.
  bool find_library_function(VmStack*, const String& name, library_function_st* out) override {
    QZ_TRACE;
    std::string key = name.u8str();
    std::shared_lock<std::shared_mutex> lock(priv_->libraries_lock);
    for (Library* lib : priv_->library_list) {
      if (const library_func_def_st* def = lib->find_function(std::string_view(key))) {
        out->function = def->function;
        out->signature = &def->signature;
        return true;
      }
    }
    return false;
  }
  const Function* find_procedure(VmStack*, symbol_id_type symbol) override {
    QZ_TRACE;
    return priv_->procedure_cache.find_procedure(symbol);
  }

 private:
  RuntimePrivate* priv_;
};

// A read under the shared lock; load_library calls it once before and once after taking the load
// lock.
Library* find_loaded(RuntimePrivate* priv, const String& key) {
  std::shared_lock<std::shared_mutex> lock(priv->libraries_lock);
  auto it = priv->libraries.find(key);
  return it == priv->libraries.end() ? nullptr : it->second;
}

}  // namespace

void RuntimeState::register_builtin_library() {
  QZ_TRACE;
  if (priv->vm.builtin_library != nullptr) throw_assert_failed();
  module_description_st description{};
  describe_builtin_module(&description);
  auto lib = std::make_unique<Library>(description, builtin_table_order());
  // Published before load_definitions runs and reset if that throws, so a failed registration
  // leaves no built-in library behind, and the unique_ptr frees it.
  priv->vm.builtin_library = lib.get();
  try {
    lib->load_definitions(this);
  } catch (...) {
    priv->vm.builtin_library = nullptr;
    throw;
  }
  lib.release();
  priv->builtin_attached = true;
  // A resolver installed earlier is kept; this one is made only when none is.
  if (priv->vm.call_resolver == nullptr) {
    priv->call_resolver = std::make_unique<LibraryCallResolver>(priv);
    priv->vm.call_resolver = priv->call_resolver.get();
  }
}

void RuntimeState::detach_builtin_library() {
  QZ_TRACE;
  // builtin_attached is cleared before detach is called, so shutdown and the destructor together
  // call the hook at most once, even when it throws.
  if (priv->vm.builtin_library != nullptr && priv->builtin_attached) {
    priv->builtin_attached = false;
    priv->vm.builtin_library->detach(this);
  }
}

Library* RuntimeState::load_library(const std::filesystem::path& name) {
  QZ_TRACE;
  String key(name);
  if (Library* found = find_loaded(priv, key)) return found;
  // One load at a time: a name is opened and attached once (recursive: an attach hook may load).
  std::lock_guard<std::recursive_mutex> loading(priv->library_load_lock);
  // Checked again under the load lock: another thread may have finished loading this name between
  // the two lookups.
  if (Library* found = find_loaded(priv, key)) return found;

  LibraryFile* file = nullptr;
  // A bare name is tried as a plug-in first: "sql" becomes libqzbase0-sql.so, looked for beside
  // the host's module file, then opened by that file name alone.
  if (!name.has_extension() && !name.has_parent_path() && !name.empty()) {
    std::filesystem::path plugin = "libqzbase0-" + name.string() + ".so";
    const std::filesystem::path& host_file = priv->vm.platform.module_file_name;
    if (!host_file.empty()) file = open_library_file(host_file.parent_path() / plugin);
    if (file == nullptr) file = open_library_file(plugin);
  }
  // Otherwise the name itself, with its extension replaced: "lib/x.dll" opens "lib/x.so", "x"
  // opens "x.so".
  if (file == nullptr) {
    std::filesystem::path path = name;
    path.replace_extension(".so");
    file = open_library_file(path);
  }
  if (file == nullptr) return nullptr;
  // A file without a describe function is not a library: it is closed and the load fails.
  if (file->get_describe_function() == nullptr) {
    delete file;
    return nullptr;
  }
  std::unique_ptr<Library> lib;
  try {
    lib = std::make_unique<Library>(file);
  } catch (...) {
    delete file;
    throw;
  }
  lib->load_definitions(this);
  std::unique_lock<std::shared_mutex> lock(priv->libraries_lock);
  // emplace keeps an entry already there; the new Library then stays with the unique_ptr and is
  // destroyed, and the registered one is returned.
  auto [it, inserted] = priv->libraries.emplace(key, lib.get());
  if (inserted) lib.release();
  return it->second;
}

void RuntimeState::set_library_to(VmStack*, const String& name, bool additive) {
  QZ_TRACE;
  // Cleared before loading, so a name that fails to load leaves the list empty.
  if (!additive) set_library_to_null();
  Library* lib = load_library(std::filesystem::path(name));
  if (lib == nullptr) throw RuntimeError(kErrFileNotFound, name);
  std::unique_lock<std::shared_mutex> lock(priv->libraries_lock);
  priv->library_list.push_back(lib);
}

void RuntimeState::set_library_to_null() {
  QZ_TRACE;
  std::unique_lock<std::shared_mutex> lock(priv->libraries_lock);
  priv->library_list.clear();
}

std::vector<String> RuntimeState::library_entries() const {
  QZ_TRACE;
  std::shared_lock<std::shared_mutex> lock(priv->libraries_lock);
  std::vector<String> out;
  for (const Library* lib : priv->library_list) {
    // Only libraries loaded from a file are listed, by that file's path.
    if (lib->file() != nullptr) out.emplace_back(lib->file()->path());
  }
  return out;
}

void RuntimeState::shutdown() {
  QZ_TRACE;
  // Running language threads still use the built-in library: they end before it is detached.
  join_language_threads(this);
  detach_builtin_library();
  if (Screen* screen = priv->vm.platform.screen) screen->set_interactive(false);
  if (priv->main_stack != nullptr) {
    delete priv->main_stack;
    // Reset to null so a second shutdown finds no stack to delete.
    priv->main_stack = nullptr;
  }
}

Runtime* CreateRuntime(Screen* screen) {
  QZ_TRACE;
  auto runtime = std::make_unique<RuntimeState>(screen);
  // If init throws, the unique_ptr destroys the state, and the destructor still detaches the
  // built-in library.
  runtime->init();
  return runtime.release();
}

void ReleaseRuntime(Runtime* runtime) {
  QZ_TRACE;
  // A null runtime is ignored.
  if (runtime == nullptr) return;
  RuntimeState* state = RuntimeState::of(runtime);
  state->shutdown();
  delete state;
}

}  // namespace qzbase
