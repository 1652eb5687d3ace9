// library.h - a registered library: the built-in one or a plug-in shared object.
//
// The compiler and the VM resolve calls through these tables; the libraries themselves are described
// and loaded above them (the built-in tables and plug-in files in builtins/, the loading in
// host/runtime_libraries.cpp).
//
// A Library looks up the rows of one module_description_st by name without regard to case:
// functions (with their abbreviations), commands, result-width deducers, system-variable readers
// and writers, and the native classes by the symbol id of their names. Each table is searched
// through its rows' order by name (table_order_st): a plug-in's order is sorted when it loads, and
// its rows are all read and checked there, so that a flaw in them fails the load; the built-in
// tables come with their order worked out at compile time and are checked by their tests, so the
// built-in library reads a row, parsing its signatures, only when a lookup first finds it. The
// definitions a lookup returns stay in place for the library's lifetime, and a found definition is
// read without a lock. The built-in library builds each of its classes (checked by its tests) on
// the first lookup, so a program pays only for the classes it uses.
#pragma once

#include <qzbase.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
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

// Row names are ASCII: folding A-Z to a-z byte by byte is the comparison without regard to case.
constexpr unsigned char fold_name_byte(char c) {
  return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// <0, 0 or >0 as a sorts before, with or after b, both folded, byte by byte (a shorter name sorts
// before the longer names it begins).
constexpr int compare_row_names(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = fold_name_byte(a[i]);
    const unsigned char y = fold_name_byte(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The rows of a table (ending with the row whose name is null) in the order of their names, as
// indexes: stable, so rows of one name keep their table order.
template <class Row, size_t N>
constexpr std::array<uint32_t, N - 1> row_order(const Row (&rows)[N]) {
  std::array<uint32_t, N - 1> order{};
  std::array<uint32_t, N - 1> merged{};
  for (uint32_t i = 0; i + 1 < N; ++i) order[i] = i;
  // Bottom-up merge sort: few enough steps for compile-time evaluation of the largest table.
  for (size_t width = 1; width < N - 1; width *= 2) {
    for (size_t lo = 0; lo < N - 1; lo += 2 * width) {
      const size_t mid = lo + width < N - 1 ? lo + width : N - 1;
      const size_t hi = lo + 2 * width < N - 1 ? lo + 2 * width : N - 1;
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        merged[k++] = compare_row_names(rows[order[j]].name, rows[order[i]].name) < 0 ? order[j++] : order[i++];
      }
      while (i < mid) merged[k++] = order[i++];
      while (j < hi) merged[k++] = order[j++];
    }
    order = merged;
  }
  return order;
}

// True when no two rows in order share a name (compared without regard to case).
template <class Row, size_t N>
constexpr bool row_names_distinct(const Row (&rows)[N], const std::array<uint32_t, N - 1>& order) {
  for (size_t i = 1; i < N - 1; ++i) {
    if (compare_row_names(rows[order[i - 1]].name, rows[order[i]].name) == 0) return false;
  }
  return true;
}

// The order of a table's rows by name (row_order) and their number; order null: not known ahead.
struct row_order_st {
  const uint32_t* order = nullptr;
  uint32_t count = 0;
};

// The orders of a description's tables, known ahead of time for constant tables whose names are
// distinct. Classes are looked up by symbol and need none.
struct table_order_st {
  row_order_st functions;
  row_order_st commands;
  row_order_st result_widths;
  row_order_st sysvars;
};

class Library {
 public:
  // A library whose tables are read and checked by load_definitions.
  explicit Library(const module_description_st& description);
  // A library of constant tables with their orders given (every row named once): the rows are read
  // when first looked up, and load_definitions checks nothing; the tables' tests check them (a
  // Library made from the same description by the constructor above loads cleanly).
  Library(const module_description_st& description, const table_order_st& order);
  // Takes the file and lets it describe the library (its describe function must exist).
  explicit Library(LibraryFile* file);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Reads and checks the rows unless their order was given (a plug-in's classes built too), then
  // calls the attach hook. A name given twice (among the functions, the commands or the system
  // variables), an abbreviation taken by two functions or by another's name, or a flawed signature
  // is a broken invariant (assert_failed_exception) for a library without a file; for a plug-in it
  // is kErrNotAvailable (1001) with the library's file name, and nothing is attached.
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

  size_t function_count() const { return functions_.distinct; }
  size_t command_count() const { return commands_.distinct; }
  size_t width_deducer_count() const { return width_deducers_.distinct; }
  size_t sysvar_count() const { return sysvars_.distinct; }
  size_t class_count() const { return with_classes().class_index_.size(); }

  const module_description_st& description() const { return description_; }
  LibraryFile* file() const { return file_; }

 private:
  // One table's rows in order of their names (see row_order_st).
  struct group_st {
    const uint32_t* order = nullptr;
    uint32_t count = 0;                     // rows
    uint32_t distinct = 0;                  // names
    std::unique_ptr<uint32_t[]> own_order;  // the order sorted at load
  };
  // A system variable's reader and writer, read together from their row.
  struct sysvar_defs_st {
    library_func_def_st reader;
    library_command_def_st writer;
  };
  group_st functions_;
  group_st commands_;
  group_st width_deducers_;
  group_st sysvars_;
  // The definitions read from the rows, by slot: the functions' rows, then the commands', then the
  // system variables'; null until the row is first found (owned). The slots come in blocks, each
  // made when a row of it is first found (a program finds few rows).
  static constexpr size_t kDefBlock = 64;
  std::unique_ptr<std::atomic<std::atomic<void*>*>[]> def_blocks_;
  mutable std::mutex defs_lock_;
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
  bool order_given_ = false;
  Runtime* runtime_ = nullptr;
  mutable std::once_flag classes_once_;
  mutable std::atomic<bool> classes_ready_{false};

  // Counts the rows and, unless the order was given, sorts them.
  void index_tables(const table_order_st* order);
  // The first row (in order) whose name is name, or the place where it would go.
  template <class Row>
  uint32_t lower_bound(const group_st& group, const Row* rows, std::string_view name) const;
  // The row's definition, read from it on its first use.
  const library_func_def_st* function_def(uint32_t row) const;
  const library_command_def_st* command_def(uint32_t row) const;
  const sysvar_defs_st* sysvar_defs(uint32_t row) const;
  const sysvar_defs_st* find_sysvar(const String& name) const;
  template <class Def, class Make>
  const Def* def_at(size_t slot, Make make) const;
  // A name given twice, a flawed signature or a clash of abbreviations (table_fault).
  void check_tables() const;
  // Every abbreviation of every function finds that function: a table where two functions take one
  // abbreviation, or one takes another's name, is flawed (table_fault).
  void check_abbreviations() const;
  void register_classes(Runtime* runtime);
  Class* build_class(class_slot_st& slot) const;
  // This library with its classes registered.
  const Library& with_classes() const;
  [[noreturn]] void table_fault() const;
};

}  // namespace qzbase
