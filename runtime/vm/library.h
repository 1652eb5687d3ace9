// library.h - a registered library: the built-in one or a plug-in shared object.
//
// The compiler and the VM resolve calls through these tables; the libraries themselves are described
// and loaded above them (the built-in tables and plug-in files in builtins/, the loading in
// host/runtime_libraries.cpp).
//
// A Library keeps the rows of one module_description_st in maps keyed without regard to case:
// functions (with their abbreviations), commands, result-width deducers, system-variable readers
// and writers, and the native classes by the symbol id of their names. The callables are
// registered and checked by load_definitions. A plug-in's classes are built there too, so that a
// flaw in them fails the load; the built-in library builds each of its classes (checked by its
// tests) on the first lookup, so a program pays only for the classes it uses. Once filled, the
// maps are only read, so lookups take no lock beyond the one-time check.
#pragma once

#include <qzbase.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vm/signatures.h"

namespace qzbase {

class Symbol;

using describe_function_type = void (*)(module_description_st* out);

// One registered function (or system-variable reader) with its parsed signatures.
struct library_func_def_st {
  String name;
  function_signature_st signature;
  native_function_type function = nullptr;
  function_signature_st result;
  uint64_t abbreviation = 0;
};

// One registered command (or system-variable writer).
struct library_command_def_st {
  String name;
  function_signature_st signature;
  native_command_type function = nullptr;
};

// A shared object that may describe a library; the opened kind derives from it above.
class LibraryFile {
 public:
  explicit LibraryFile(std::filesystem::path path) : path_(std::move(path)) {}
  virtual describe_function_type get_describe_function();  // base: null
  virtual ~LibraryFile();
  LibraryFile(const LibraryFile&) = delete;
  LibraryFile& operator=(const LibraryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 protected:
  std::filesystem::path path_;
};

// The native class of a library's row for the runtime: its members defined and compiled, its
// symbol the row's name; and its deletion. Installed by the objects layer (install_runtime_hooks).
struct native_class_hooks_st {
  Class* (*build)(const module_class_st* row, const Symbol& name, Runtime* runtime);
  void (*destroy)(Class* cls);
};
extern native_class_hooks_st native_class_hooks;

class Library {
 public:
  explicit Library(const module_description_st& description);
  // Takes the file and lets it describe the library (its describe function must exist).
  explicit Library(LibraryFile* file);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Registers the rows (a plug-in's classes built too), then calls the attach hook. A name or
  // abbreviation that is already taken is a broken invariant for the built-in library; for a plug-in (and for any other
  // flaw of a plug-in's tables) it is kErrNotAvailable (1001) with the library's file name, and nothing is attached.
  void load_definitions(Runtime* runtime);
  // Calls the detach hook when there is one.
  void detach(Runtime* runtime);

  // A function by its full name or by an abbreviation (case-insensitive); null when none.
  const library_func_def_st* find_function(std::string_view name) const;
  const library_func_def_st* find_function(const String& name) const;
  const library_command_def_st* find_command(const String& name) const;
  width_deducer_type find_width_deducer(const String& name) const;
  const library_func_def_st* find_sysvar_reader(const String& name) const;
  const library_command_def_st* find_sysvar_writer(const String& name) const;
  Class* find_class(symbol_id_type symbol) const;

  size_t function_count() const { return callables().functions_.size(); }
  size_t command_count() const { return callables().commands_.size(); }
  size_t width_deducer_count() const { return callables().width_deducers_.size(); }
  size_t sysvar_count() const { return callables().sysvar_readers_.size(); }
  size_t class_count() const { return with_classes().class_index_.size(); }

  const module_description_st& description() const { return description_; }
  LibraryFile* file() const { return file_; }

 private:
  // Keys are the ASCII names folded to lower case: every row name is ASCII.
  std::map<std::string, library_func_def_st> functions_;
  std::map<std::string, width_deducer_type> width_deducers_;
  std::map<std::string, library_command_def_st> commands_;
  std::map<std::string, library_func_def_st> sysvar_readers_;
  std::map<std::string, library_command_def_st> sysvar_writers_;
  // A native class is built when first looked up: its row, and the class once built (owned).
  struct class_slot_st {
    const module_class_st* row = nullptr;
    std::atomic<Class*> cls{nullptr};
  };
  std::unique_ptr<class_slot_st[]> class_slots_;
  std::unordered_map<symbol_id_type, size_t> class_index_;  // the first row of each name
  mutable std::mutex class_build_lock_;
  LibraryFile* file_ = nullptr;  // owned; null for the built-in library
  module_description_st description_{};
  // The built-in library's groups, filled on first use (see above).
  Runtime* runtime_ = nullptr;
  mutable std::once_flag callables_once_;
  mutable std::once_flag classes_once_;
  mutable std::atomic<bool> callables_ready_{false};
  mutable std::atomic<bool> classes_ready_{false};

  void register_callables();
  // Every abbreviation of every function finds that function: a table where two functions take one
  // abbreviation, or one takes another's name, is flawed (table_fault).
  void check_abbreviations() const;
  void register_classes(Runtime* runtime);
  Class* build_class(class_slot_st& slot) const;
  // This library with the group filled.
  const Library& callables() const;
  const Library& with_classes() const;
  [[noreturn]] void table_fault() const;
};

}  // namespace qzbase
