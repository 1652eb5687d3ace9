// library.cpp - Library: registering a description's rows and looking them up.
#include "vm/library.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "vm/runtime_vm.h"
#include "vm/symtable.h"

namespace qzbase {

// Starts with both hooks null: register_classes treats a null build as a broken invariant, and the
// destructor calls destroy only for classes that were built.
native_class_hooks_st native_class_hooks{};

namespace {

// The row of a table's k-th name in order.
template <class Row>
const Row& row_in_order(const Row* rows, const uint32_t* order, uint32_t k) {
  // k is a position in the sorted order, not a table index: with order {2, 0, 1}, position 0
  // yields rows[2].
  return rows[order[k]];
}

// True when name begins with prefix, compared without regard to case.
bool begins_with(std::string_view name, std::string_view prefix) {
  // Compares only the first prefix.size() bytes, folded: "str" begins "STRTRAN", but "strtrans"
  // does not, since the size check fails first.
  return prefix.size() <= name.size() && compare_row_names(name.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

// A file that cannot describe a library gives null, which Library(LibraryFile*) treats as a broken
// invariant.
describe_function_type LibraryFile::get_describe_function() {
  QZ_TRACE;
  return nullptr;
}

LibraryFile::~LibraryFile() = default;

Library::Library(const module_description_st& description) : description_(description) {
  QZ_TRACE;
  index_tables(nullptr);
}

Library::Library(const module_description_st& description, const table_order_st& order)
    : description_(description), order_given_(true) {
  QZ_TRACE;
  index_tables(&order);
}

// The library owns the file from here on; ~Library deletes it. describe fills description_ before
// the tables are indexed.
Library::Library(LibraryFile* file) : file_(file) {
  QZ_TRACE;
  describe_function_type describe = file->get_describe_function();
  if (describe == nullptr) throw_assert_failed();
  describe(&description_);
  index_tables(nullptr);
}

// Slots run in the order functions, commands, system variables, so a slot's range tells which type
// to delete. With 70 functions, 5 commands and 3 system variables, end is 78, block 1 covers slots
// 64 to 77, and slot 72 holds a command.
Library::~Library() {
  QZ_TRACE;
  for (const auto& [symbol, index] : class_index_) {
    if (Class* cls = class_slots_[index].cls.load(std::memory_order_acquire)) native_class_hooks.destroy(cls);
  }
  const size_t commands_at = functions_.count;
  const size_t sysvars_at = commands_at + commands_.count;
  const size_t end = sysvars_at + sysvars_.count;
  for (size_t first = 0; first < end; first += kDefBlock) {
    std::atomic<void*>* block = def_blocks_[first / kDefBlock].load(std::memory_order_relaxed);
    if (block == nullptr) continue;
    for (size_t slot = first; slot < end && slot < first + kDefBlock; ++slot) {
      void* def = block[slot - first].load(std::memory_order_relaxed);
      if (def == nullptr) continue;
      if (slot < commands_at) {
        delete static_cast<library_func_def_st*>(def);
      } else if (slot < sysvars_at) {
        delete static_cast<library_command_def_st*>(def);
      } else {
        delete static_cast<sysvar_defs_st*>(def);
      }
    }
    delete[] block;
  }
  delete file_;
}

// With no file, this is an assert failure, which load_definitions catches and rethrows through
// here. With a file, the RuntimeError carries the file name, and the catch there lets it pass.
void Library::table_fault() const {
  QZ_TRACE;
  if (file_ == nullptr) throw_assert_failed();
  throw RuntimeError(kErrNotAvailable, String(file_->path().filename()));
}

// A given order is taken as it stands, with each name counted once. Otherwise the rows up to the
// null name are counted and sorted.
void Library::index_tables(const table_order_st* given) {
  QZ_TRACE;
  auto index = [&](group_st& group, const auto* rows, const row_order_st* known) {
    if (rows == nullptr) return;
    if (known != nullptr && known->order != nullptr) {
      group.order = known->order;
      group.count = known->count;
      group.distinct = known->count;
      return;
    }
    uint32_t count = 0;
    while (rows[count].name != nullptr) ++count;
    group.own_order = std::make_unique<uint32_t[]>(count);
    uint32_t* order = group.own_order.get();
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    // Stable: of rows sharing a name, the first in the table comes first.
    std::stable_sort(order, order + count,
                     [rows](uint32_t a, uint32_t b) { return compare_row_names(rows[a].name, rows[b].name) < 0; });
    group.order = order;
    group.count = count;
    // Counts names by comparing neighbours in order: for the names "b", "A", "a", the order is {1,
    // 2, 0}, "A" stays before "a", and distinct is 2.
    group.distinct = count == 0 ? 0 : 1;
    for (uint32_t k = 1; k < count; ++k) {
      if (compare_row_names(rows[order[k - 1]].name, rows[order[k]].name) != 0) ++group.distinct;
    }
  };
  index(functions_, description_.functions, given != nullptr ? &given->functions : nullptr);
  index(commands_, description_.commands, given != nullptr ? &given->commands : nullptr);
  index(width_deducers_, description_.result_widths, given != nullptr ? &given->result_widths : nullptr);
  index(sysvars_, description_.sysvars, given != nullptr ? &given->sysvars : nullptr);
  // Width deducers get no definition slots, because their lookups return the row's deducer
  // directly.
  const size_t slots = size_t{functions_.count} + commands_.count + sysvars_.count;
  if (slots != 0)
    def_blocks_ = std::make_unique<std::atomic<std::atomic<void*>*>[]>((slots + kDefBlock - 1) / kDefBlock);
}

// Returns a position in group.order. For the sorted names {"abs", "chr", "len"} and "CHR", lo ends
// at 1. For "d", it ends at 2, and callers must still compare the name found there.
template <class Row>
uint32_t Library::lower_bound(const group_st& group, const Row* rows, std::string_view name) const {
  uint32_t lo = 0;
  uint32_t hi = group.count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (compare_row_names(row_in_order(rows, group.order, mid).name, name) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// A found definition is read with acquire loads and no lock. Otherwise the block and the cell are
// checked again under defs_lock_, so that only one thread runs make. The result is published with
// release. If make throws, the unique_ptr frees it and the cell stays null for a later retry.
template <class Def, class Make>
const Def* Library::def_at(size_t slot, Make make) const {
  std::atomic<std::atomic<void*>*>& block_slot = def_blocks_[slot / kDefBlock];
  std::atomic<void*>* block = block_slot.load(std::memory_order_acquire);
  if (block != nullptr) {
    if (void* def = block[slot % kDefBlock].load(std::memory_order_acquire)) return static_cast<const Def*>(def);
  }
  // Language threads compile in parallel: one of them reads the row, the others wait for it.
  std::lock_guard<std::mutex> guard(defs_lock_);
  block = block_slot.load(std::memory_order_relaxed);
  if (block == nullptr) {
    block = new std::atomic<void*>[kDefBlock]();
    block_slot.store(block, std::memory_order_release);
  }
  std::atomic<void*>& cell = block[slot % kDefBlock];
  if (void* def = cell.load(std::memory_order_relaxed)) return static_cast<const Def*>(def);
  auto made = std::make_unique<Def>();
  make(*made);
  cell.store(made.get(), std::memory_order_release);
  return made.release();
}

namespace {

// Row names are ASCII bytes, as fold_name_byte assumes.
String row_name(const char* name) { return String::fromBytes(name, std::strlen(name), Charset::ascii); }

// A row with no signature is parsed as the empty one.
void parse_row_signature(const char* signature, function_signature_st* out) {
  parse_function_signature(signature != nullptr ? signature : "", out);
}

}  // namespace

// A function's slot is its table row itself.
const library_func_def_st* Library::function_def(uint32_t row) const {
  return def_at<library_func_def_st>(row, [&](library_func_def_st& def) {
    const module_function_st& r = description_.functions[row];
    def.name = row_name(r.name);
    parse_row_signature(r.signature, &def.signature);
    parse_row_signature(r.result, &def.result);
    def.function = r.function;
    def.abbreviation = r.abbreviation;
  });
}

// Command slots follow all the function slots.
const library_command_def_st* Library::command_def(uint32_t row) const {
  return def_at<library_command_def_st>(size_t{functions_.count} + row, [&](library_command_def_st& def) {
    const module_command_st& r = description_.commands[row];
    def.name = row_name(r.name);
    parse_row_signature(r.signature, &def.signature);
    def.function = r.function;
  });
}

// Both halves are read from the one row, and the writer reuses the reader's name.
const Library::sysvar_defs_st* Library::sysvar_defs(uint32_t row) const {
  return def_at<sysvar_defs_st>(size_t{functions_.count} + commands_.count + row, [&](sysvar_defs_st& defs) {
    const module_sysvar_st& r = description_.sysvars[row];
    defs.reader.name = row_name(r.name);
    parse_row_signature(r.read_signature, &defs.reader.signature);
    parse_row_signature(r.read_result, &defs.reader.result);
    defs.reader.function = r.reader;
    defs.writer.name = defs.reader.name;
    parse_row_signature(r.write_signature, &defs.writer.signature);
    defs.writer.function = r.writer;
  });
}

// Result-width rows are not checked for duplicates: find_width_deducer takes the first of them.
void Library::check_tables() const {
  QZ_TRACE;
  // A name twice: next to each other in order.
  auto check_distinct = [this](const group_st& group, const auto* rows) {
    for (uint32_t k = 1; k < group.count; ++k) {
      if (compare_row_names(row_in_order(rows, group.order, k - 1).name, row_in_order(rows, group.order, k).name) ==
          0) {
        table_fault();
      }
    }
  };
  check_distinct(functions_, description_.functions);
  check_distinct(commands_, description_.commands);
  check_distinct(sysvars_, description_.sysvars);
  // Every signature parses.
  for (uint32_t row = 0; row < functions_.count; ++row) function_def(row);
  for (uint32_t row = 0; row < commands_.count; ++row) command_def(row);
  for (uint32_t row = 0; row < sysvars_.count; ++row) sysvar_defs(row);
  check_abbreviations();
}

// Runs once, through with_classes. Rows are counted up to the null name, and each name is mapped
// to its symbol id.
void Library::register_classes(Runtime* runtime) {
  QZ_TRACE;
  if (description_.classes == nullptr) return;
  RuntimeVmState* vm = find_runtime_vm(runtime);
  if (vm == nullptr || native_class_hooks.build == nullptr) throw_assert_failed();
  size_t count = 0;
  while (description_.classes[count].name != nullptr) ++count;
  class_slots_ = std::make_unique<class_slot_st[]>(count);
  class_index_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const module_class_st* row = &description_.classes[i];
    class_slots_[i].row = row;
    class_index_.emplace(vm->symtable.symbolize(row->name), i);  // two rows of one name: the first one stays
  }
}

// The slot is checked again under class_build_lock_, so two threads that miss in find_class build
// a class only once. The store's release pairs with find_class's acquire load.
Class* Library::build_class(class_slot_st& slot) const {
  QZ_TRACE;
  std::lock_guard<std::mutex> guard(class_build_lock_);
  Class* cls = slot.cls.load(std::memory_order_relaxed);
  if (cls == nullptr) {
    RuntimeVmState* vm = find_runtime_vm(runtime_);
    Symbol class_name(String::fromBytes(slot.row->name, std::strlen(slot.row->name), Charset::ascii), &vm->symtable);
    cls = native_class_hooks.build(slot.row, class_name, runtime_);
    slot.cls.store(cls, std::memory_order_release);
  }
  return cls;
}

// runtime_ is set first, because with_classes and build_class work in it.
void Library::load_definitions(Runtime* runtime) {
  QZ_TRACE;
  runtime_ = runtime;
  if (!order_given_) {
    // A plug-in's flawed table (a bad signature letter, a clash) is the plug-in's fault, not a
    // broken invariant of the runtime.
    try {
      check_tables();
      if (file_ != nullptr) {
        // A plug-in's classes are all built now, inside the try, so that a flaw in one of them
        // fails the load.
        for (const auto& [symbol, index] : with_classes().class_index_) build_class(class_slots_[index]);
      }
    } catch (const assert_failed_exception&) {
      table_fault();
    }
  }
  // This is reached only when no fault was raised above, so a library whose tables fail is never
  // attached.
  if (description_.attach != nullptr) description_.attach(runtime);
}

// Before load_definitions there is no runtime, nothing is registered, and class_count is 0.
// Afterwards classes_ready_ spares later calls the call_once.
const Library& Library::with_classes() const {
  if (runtime_ == nullptr) return *this;  // not loaded yet: no runtime to build the classes in
  if (__builtin_expect(!classes_ready_.load(std::memory_order_acquire), 0)) {
    std::call_once(classes_once_, [this] {
      const_cast<Library*>(this)->register_classes(runtime_);
      classes_ready_.store(true, std::memory_order_release);
    });
  }
  return *this;
}

void Library::detach(Runtime* runtime) {
  QZ_TRACE;
  if (description_.detach != nullptr) description_.detach(runtime);
}

// Takes an exact name first. Otherwise it scans forward from the same position while the rows
// begin with name. With a row "SUBSTR" of abbreviation 4, "subs" finds it; "sub" is too short, and
// the scan stops at the first name not beginning with "sub".
const library_func_def_st* Library::find_function(std::string_view name) const {
  QZ_TRACE;
  const module_function_st* rows = description_.functions;
  uint32_t k = lower_bound(functions_, rows, name);
  if (k < functions_.count && compare_row_names(row_in_order(rows, functions_.order, k).name, name) == 0) {
    return function_def(functions_.order[k]);
  }
  // An abbreviation: the names it begins follow it in order, and a clash-free table lets at most
  // one of them take it.
  for (; k < functions_.count; ++k) {
    const module_function_st& row = row_in_order(rows, functions_.order, k);
    if (!begins_with(row.name, name)) break;
    if (row.abbreviation != 0 && name.size() >= row.abbreviation) return function_def(functions_.order[k]);
  }
  return nullptr;
}

// For each function with an abbreviation, each prefix from that length up to one short of the full
// name must find that same function. For "SUBSTR" with 4, that means "SUBS" and "SUBST".
void Library::check_abbreviations() const {
  QZ_TRACE;
  for (uint32_t k = 0; k < functions_.count; ++k) {
    const uint32_t row = functions_.order[k];
    const module_function_st& r = description_.functions[row];
    if (r.abbreviation == 0) continue;
    const std::string_view name(r.name);
    for (size_t n = r.abbreviation; n < name.size(); ++n) {
      if (find_function(name.substr(0, n)) != function_def(row)) table_fault();
    }
  }
}

// Looks the name up as its UTF-8 bytes.
const library_func_def_st* Library::find_function(const String& name) const {
  QZ_TRACE;
  return find_function(std::string_view(name.u8str()));
}

// Commands match only by their full name, never by an abbreviation.
const library_command_def_st* Library::find_command(const String& name) const {
  QZ_TRACE;
  const std::string key = name.u8str();
  const uint32_t k = lower_bound(commands_, description_.commands, key);
  if (k == commands_.count ||
      compare_row_names(row_in_order(description_.commands, commands_.order, k).name, key) != 0) {
    return nullptr;
  }
  return command_def(commands_.order[k]);
}

width_deducer_type Library::find_width_deducer(const String& name) const {
  QZ_TRACE;
  const std::string key = name.u8str();
  const module_result_width_st* rows = description_.result_widths;
  const uint32_t k = lower_bound(width_deducers_, rows, key);
  if (k == width_deducers_.count || compare_row_names(row_in_order(rows, width_deducers_.order, k).name, key) != 0) {
    return nullptr;
  }
  return row_in_order(rows, width_deducers_.order, k).deducer;  // of rows sharing a name, the first
}

// Shared by the reader and writer lookups, which return the matching half of the one definition.
const Library::sysvar_defs_st* Library::find_sysvar(const String& name) const {
  const std::string key = name.u8str();
  const uint32_t k = lower_bound(sysvars_, description_.sysvars, key);
  if (k == sysvars_.count || compare_row_names(row_in_order(description_.sysvars, sysvars_.order, k).name, key) != 0) {
    return nullptr;
  }
  return sysvar_defs(sysvars_.order[k]);
}

const library_func_def_st* Library::find_sysvar_reader(const String& name) const {
  QZ_TRACE;
  const sysvar_defs_st* defs = find_sysvar(name);
  return defs != nullptr ? &defs->reader : nullptr;
}

const library_command_def_st* Library::find_sysvar_writer(const String& name) const {
  QZ_TRACE;
  const sysvar_defs_st* defs = find_sysvar(name);
  return defs != nullptr ? &defs->writer : nullptr;
}

// The first lookup registers the classes. A built class is then read with an acquire load and no
// lock, and only a miss takes build_class's lock.
Class* Library::find_class(symbol_id_type symbol) const {
  QZ_TRACE;
  const auto& index = with_classes().class_index_;
  auto it = index.find(symbol);
  if (it == index.end()) return nullptr;
  class_slot_st& slot = class_slots_[it->second];
  Class* cls = slot.cls.load(std::memory_order_acquire);
  return cls != nullptr ? cls : build_class(slot);
}

}  // namespace qzbase
