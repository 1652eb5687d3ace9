// library.cpp - Library: registering a description's rows and looking them up.
#include "vm/library.h"

#include <cstring>
#include <tuple>
#include <utility>

#include "vm/runtime_vm.h"
#include "vm/symtable.h"

namespace qzbase {

native_class_hooks_st native_class_hooks{};

namespace {

// Row names are ASCII: folding them byte by byte is the case-insensitive comparison.
std::string fold(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::string fold(const char* name) { return fold(std::string_view(name)); }
std::string fold(const String& name) { return fold(std::string_view(name.u8str())); }

}  // namespace

describe_function_type LibraryFile::get_describe_function() {
  QZ_TRACE;
  return nullptr;
}

LibraryFile::~LibraryFile() = default;

Library::Library(const module_description_st& description) : description_(description) { QZ_TRACE; }

Library::Library(LibraryFile* file) : file_(file) {
  QZ_TRACE;
  describe_function_type describe = file->get_describe_function();
  if (describe == nullptr) throw_assert_failed();
  describe(&description_);
}

Library::~Library() {
  QZ_TRACE;
  for (const auto& [symbol, index] : class_index_) {
    if (Class* cls = class_slots_[index].cls.load(std::memory_order_acquire)) native_class_hooks.destroy(cls);
  }
  delete file_;
}

void Library::table_fault() const {
  QZ_TRACE;
  if (file_ == nullptr) throw_assert_failed();
  throw RuntimeError(kErrNotAvailable, String(file_->path().filename()));
}

namespace {

// Enters key into map, hinted at its end: the tables list their rows mostly in order of their
// names, so a row usually goes in after the last one without a search. False when the key is
// there already (the map is left as it was).
template <class Map>
std::pair<typename Map::iterator, bool> emplace_in_order(Map& map, std::string&& key) {
  const size_t before = map.size();
  auto it = map.emplace_hint(map.end(), std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                             std::forward_as_tuple());
  return {it, map.size() != before};
}

}  // namespace

void Library::register_callables() {
  QZ_TRACE;
  if (description_.functions != nullptr) {
    for (const module_function_st* row = description_.functions; row->name != nullptr; ++row) {
      auto [it, inserted] = emplace_in_order(functions_, fold(row->name));
      if (!inserted) table_fault();
      library_func_def_st& def = it->second;
      def.name = String::fromBytes(row->name, std::strlen(row->name), Charset::ascii);
      parse_function_signature(row->signature != nullptr ? row->signature : "", &def.signature);
      parse_function_signature(row->result != nullptr ? row->result : "", &def.result);
      def.function = row->function;
      def.abbreviation = row->abbreviation;
    }
  }
  if (description_.result_widths != nullptr) {
    for (const module_result_width_st* row = description_.result_widths; row->name != nullptr; ++row) {
      width_deducers_.emplace(fold(row->name), row->deducer);  // an existing name keeps its row
    }
  }
  if (description_.commands != nullptr) {
    for (const module_command_st* row = description_.commands; row->name != nullptr; ++row) {
      auto [it, inserted] = emplace_in_order(commands_, fold(row->name));
      if (!inserted) table_fault();
      it->second.name = String::fromBytes(row->name, std::strlen(row->name), Charset::ascii);
      parse_function_signature(row->signature != nullptr ? row->signature : "", &it->second.signature);
      it->second.function = row->function;
    }
  }
  if (description_.sysvars != nullptr) {
    for (const module_sysvar_st* row = description_.sysvars; row->name != nullptr; ++row) {
      std::string key = fold(row->name);
      String name = String::fromBytes(row->name, std::strlen(row->name), Charset::ascii);
      auto [r, r_new] = emplace_in_order(sysvar_readers_, std::string(key));
      auto [w, w_new] = emplace_in_order(sysvar_writers_, std::move(key));
      if (!r_new || !w_new) table_fault();
      r->second.name = name;
      parse_function_signature(row->read_signature != nullptr ? row->read_signature : "", &r->second.signature);
      parse_function_signature(row->read_result != nullptr ? row->read_result : "", &r->second.result);
      r->second.function = row->reader;
      w->second.name = name;
      parse_function_signature(row->write_signature != nullptr ? row->write_signature : "", &w->second.signature);
      w->second.function = row->writer;
    }
  }
}

void Library::register_classes(Runtime* runtime) {
  QZ_TRACE;
  if (description_.classes == nullptr) return;
  RuntimeVmState* vm = find_runtime_vm(runtime);
  if (vm == nullptr || native_class_hooks.build == nullptr) throw_assert_failed();
  size_t count = 0;
  while (description_.classes[count].name != nullptr) ++count;
  class_slots_ = std::make_unique<class_slot_st[]>(count);
  for (size_t i = 0; i < count; ++i) {
    const module_class_st* row = &description_.classes[i];
    class_slots_[i].row = row;
    Symbol class_name(String::fromBytes(row->name, std::strlen(row->name), Charset::ascii), &vm->symtable);
    class_index_.emplace(class_name.id, i);  // two rows of one name: the first one stays
  }
}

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

void Library::load_definitions(Runtime* runtime) {
  QZ_TRACE;
  runtime_ = runtime;
  if (file_ == nullptr) {
    check_abbreviations();  // nearly every program calls a function or a command
  } else {
    // A plug-in's flawed table (a bad signature letter, a clash) is the plug-in's fault, not a
    // broken invariant of the runtime.
    try {
      check_abbreviations();
      for (const auto& [symbol, index] : with_classes().class_index_) build_class(class_slots_[index]);
    } catch (const assert_failed_exception&) {
      table_fault();
    }
  }
  if (description_.attach != nullptr) description_.attach(runtime);
}

const Library& Library::callables() const {
  if (__builtin_expect(!callables_ready_.load(std::memory_order_acquire), 0)) {
    std::call_once(callables_once_, [this] {
      const_cast<Library*>(this)->register_callables();
      callables_ready_.store(true, std::memory_order_release);
    });
  }
  return *this;
}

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

const library_func_def_st* Library::find_function(std::string_view name) const {
  QZ_TRACE;
  const auto& functions = callables().functions_;
  std::string key = fold(name);
  auto it = functions.lower_bound(key);
  if (it != functions.end() && it->first == key) return &it->second;
  // An abbreviation: the names it begins follow it in order, and a clash-free table lets at most
  // one of them take it.
  for (; it != functions.end() && it->first.compare(0, key.size(), key) == 0; ++it) {
    if (it->second.abbreviation != 0 && key.size() >= it->second.abbreviation) return &it->second;
  }
  return nullptr;
}

void Library::check_abbreviations() const {
  QZ_TRACE;
  for (const auto& [key, def] : callables().functions_) {
    if (def.abbreviation == 0) continue;
    for (size_t n = def.abbreviation; n < key.size(); ++n) {
      if (find_function(std::string_view(key).substr(0, n)) != &def) table_fault();
    }
  }
}

const library_func_def_st* Library::find_function(const String& name) const {
  QZ_TRACE;
  return find_function(std::string_view(name.u8str()));
}

const library_command_def_st* Library::find_command(const String& name) const {
  QZ_TRACE;
  const auto& commands = callables().commands_;
  auto it = commands.find(fold(name));
  return it == commands.end() ? nullptr : &it->second;
}

width_deducer_type Library::find_width_deducer(const String& name) const {
  QZ_TRACE;
  const auto& deducers = callables().width_deducers_;
  auto it = deducers.find(fold(name));
  return it == deducers.end() ? nullptr : it->second;
}

const library_func_def_st* Library::find_sysvar_reader(const String& name) const {
  QZ_TRACE;
  const auto& readers = callables().sysvar_readers_;
  auto it = readers.find(fold(name));
  return it == readers.end() ? nullptr : &it->second;
}

const library_command_def_st* Library::find_sysvar_writer(const String& name) const {
  QZ_TRACE;
  const auto& writers = callables().sysvar_writers_;
  auto it = writers.find(fold(name));
  return it == writers.end() ? nullptr : &it->second;
}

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
