// compiler_state.cpp - the Compiler's lifecycle, frame variables, temporaries, messages and
// library lookup.
#include "compiler/compiler_state.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "vm/library.h"
#include "vm/shared_ops.h"
#include "frontend/operands.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"

namespace qzbase {

// A root path without a compiler; the Compiler constructor then points it at itself.
CodePath::CodePath() : compiler(nullptr), parent(nullptr) {}

// A nested scope shares the compiler and its unit-wide symbol map but keeps its own variables and
// WITH stack.
CodePath::CodePath(CodePath& parent_path) : compiler(parent_path.compiler), parent(&parent_path) {}

bool CodePath::declares(symbol_id_type symbol) const {
  QZ_TRACE;
  // A symbol declared in any enclosing scope counts, so a nested block sees its parents'
  // variables.
  for (const CodePath* scope = this; scope != nullptr; scope = scope->parent) {
    if (scope->variables.count(symbol) != 0) return true;
  }
  return false;
}

CodePath::~CodePath() {
  // The root scope is the Compiler itself, closed by its unit before this runs.
  if (parent != nullptr) close_open_withs();
}

void CodePath::close_open_withs() {
  QZ_TRACE;
  // Each WITH still open records one nesting error at its own location; add_message drops these
  // once nesting_exceeded is set.
  for (const document_location_st& location : with_locations) compiler->add_message(kErrNesting, location);
  with_stack.clear();
  with_locations.clear();
}

bool CodePath::variable_get(const symbol_id_type& symbol, offset_type* offset, bool* declared) const {
  QZ_TRACE;
  // Without slots every variable is resolved at run time, so no offset is reported.
  if ((compiler->compile_kind & COMPILE_KIND_SLOTS) == 0) return false;
  auto it = compiler->symbol_map.find(symbol);
  if (it == compiler->symbol_map.end()) return false;
  *offset = it->second;
  // The offset comes from the unit-wide map even when no scope in this chain declares the symbol;
  // *declared is then left as the caller set it.
  if (declares(symbol)) *declared = true;
  return true;
}

symbol_id_type CodePath::symbolize(const char* utf8_name) {
  QZ_TRACE;
  return symbolize(String::fromBytes(utf8_name, std::strlen(utf8_name), Charset::utf8));
}

symbol_id_type CodePath::symbolize(const String& name) {
  QZ_TRACE;
  Symtable* table = compiler->symtable();
  // A compiler without a stack has no symbol table, and symbolizing is then a broken invariant.
  if (table == nullptr) throw_assert_failed();
  return table->symbolize(name);
}

Variable* CodePath::compile_create_temp_memvar(const document_location_st& location, const char* tag,
                                               CompiledCodeCollection* collection) {
  QZ_TRACE;
  // With slots the symbol map's size already differs for every temporary of the unit; without
  // slots the map stays empty, so the unit's own count keeps nested blocks apart.
  uint64_t number =
      (compiler->compile_kind & COMPILE_KIND_SLOTS) != 0 ? compiler->symbol_map.size() : compiler->temp_counter;
  compiler->temp_counter += 1;
  char name[32];
  std::snprintf(name, sizeof name, ".local~%s~%ld", tag, static_cast<long>(number));
  symbol_id_type symbol = symbolize(name);
  offset_type offset = 0;
  if (!compiler->compile_time_define_memvar(symbol, &offset)) {
    // Without slots the temporary is defined by symbol at run time and is not recorded in this
    // scope.
    collection->push_back(location, new VmOpDefLocal(symbol));
  } else {
    if (declares(symbol)) throw_assert_failed();
    collection->push_back(location, new VmOpDefLocalOffset(offset, symbol));
    variables.emplace(symbol, 1u);
  }
  // The caller owns the returned Variable.
  return new Variable(location, String::fromBytes(name, std::strlen(name), Charset::utf8), 1);
}

Variable* CodePath::compile_take_temp_memvar(const document_location_st& location, const char* tag,
                                             CompiledCodeCollection* collection) {
  QZ_TRACE;
  if ((compiler->compile_kind & COMPILE_KIND_SLOTS) == 0) return compile_create_temp_memvar(location, tag, collection);
  // A name freed by release_temp under the same tag is reused, so a unit's slot count does not
  // grow with each statement that needs a temporary.
  auto it = compiler->free_temps.find(tag);
  if (it == compiler->free_temps.end() || it->second.empty()) {
    return compile_create_temp_memvar(location, tag, collection);
  }
  const String name = it->second.back();
  const symbol_id_type symbol = symbolize(name);
  offset_type offset = 0;
  // The freed symbol is still in symbol_map, so its old offset comes back, and release_temp has
  // erased it from variables, so declaring it again is allowed.
  if (!compiler->compile_time_define_memvar(symbol, &offset) || declares(symbol)) throw_assert_failed();
  // Held in a unique_ptr so that it is freed if push_back throws; pop_back comes last, leaving the
  // name free for reuse when anything fails.
  auto variable = std::make_unique<Variable>(location, name, 1);
  collection->push_back(location, new VmOpDefLocalOffset(offset, symbol));
  variables.emplace(symbol, 1u);
  it->second.pop_back();
  return variable.release();
}

void CodePath::release_temp(const char* tag, const String& name) noexcept {
  if ((compiler->compile_kind & COMPILE_KIND_SLOTS) == 0) return;
  try {
    variables.erase(symbolize(name));
    compiler->free_temps[tag].push_back(name);
  } catch (...) {
    // Without memory the slot is simply not taken again.
  }
}

// The temporary is taken on construction and its name returned to the free list on destruction, so
// its slot can serve the next statement.
StatementTemp::StatementTemp(CodePath& path, const document_location_st& location, const char* tag,
                             CompiledCodeCollection* collection)
    : path_(path), tag_(tag), variable_(path.compile_take_temp_memvar(location, tag, collection)) {}

StatementTemp::~StatementTemp() { path_.release_temp(tag_, variable_->name); }

// The collection is bound to this compiler for statement numbers, op counting and sharing; setting
// compiler to itself makes the Compiler its own root CodePath.
Compiler::Compiler(VmStack* stack_in, uint32_t kind) : compile_kind(kind), stack(stack_in), collection(this) {
  QZ_TRACE;
  compiler = this;
}

Compiler::~Compiler() {
  // The ops go first; the labels they may refer to are the compiler's and are deleted after them.
  collection.clear();
  for (AddressLabelRecord* l : labels) delete l;
  delete module_file_name;
}

VmOp* Compiler::share(VmOp* op) noexcept {
  // A small unit (an expression to evaluate, a macro) gains nothing that pays for the table.
  constexpr uint64_t kFirstShared = 256;
  // Example: the first 255 sharable ops pass through unshared, and the 256th creates the table;
  // shared_ops is never reset here, so from then on every sharable op is interned.
  if (shared_ops == nullptr && ++unshared_ops < kFirstShared) return op;
  if (shared_ops == nullptr) {
    try {
      shared_ops = std::make_shared<SharedOps>();
    } catch (const std::bad_alloc&) {
      // Without memory for the table the op simply stays unshared, which keeps the function
      // noexcept.
      return op;
    }
  }
  return shared_ops->intern(op);
}

Symtable* Compiler::symtable() const { return stack != nullptr ? stack->get_symtable() : nullptr; }

// Prepares the compiler for a new unit; the collection must already be empty, so the previous
// unit's code has to have been taken or cleared first.
void Compiler::reset(uint32_t kind, bool full) {
  QZ_TRACE;
  compile_kind = kind;
  for (AddressLabelRecord* l : labels) delete l;
  labels.clear();
  if (collection.size() != 0) throw_assert_failed();
  parameter_memory_class = 2;
  // Only the root path may be reset; a nested CodePath would still refer to the state about to be
  // cleared.
  if (parent != nullptr) throw_assert_failed();
  compiler = this;
  parameter_count = 0;
  statement_number = 0;
  op_counter = 0;
  temp_counter = 0;
  free_temps.clear();
  symbol_map.clear();
  variables.clear();
  with_stack.clear();
  with_locations.clear();
  type = compiler_type_info_st{0, false, 0};
  // A partial reset keeps the module's imports, unresolved calls and file name, as the class item
  // compilers need between items of one module.
  if (full) {
    imports.clear();
    unresolved_calls.clear();
    delete module_file_name;
    module_file_name = nullptr;
  }
}

bool Compiler::compile_time_define_memvar(const symbol_id_type& symbol, offset_type* offset) {
  QZ_TRACE;
  if ((compile_kind & COMPILE_KIND_SLOTS) == 0) return false;
  auto it = symbol_map.find(symbol);
  if (it != symbol_map.end()) {
    *offset = it->second;
    return true;
  }
  *offset = symbol_map.size() + 1;
  symbol_map.emplace(symbol, *offset);
  return true;
}

void Compiler::add_message(uint32_t code, const document_location_st& location) {
  QZ_TRACE;
  if (nesting_exceeded) return;  // the blocks left open by the cut only repeat it
  // The location serves as both begin and end of the message.
  messages.push_back(build_message_st{code, location, location});
}

bool Compiler::find_library_function(const String& name, library_function_result_st* result) const {
  QZ_TRACE;
  // Libraries are searched in list order, and the first one that has the name wins.
  for (Library* library : libraries) {
    if (const library_func_def_st* def = library->find_function(name)) {
      *result = library_function_result_st{0, library, def};
      return true;
    }
  }
  return false;
}

AddressLabelRecord* Compiler::create_addresslabel(const String& name) {
  QZ_TRACE;
  String utf8 = name;
  // The name is stored as UTF-8 whatever charset it came in.
  utf8.convert(Charset::utf8, CON_NONE, 0);
  auto* label = new AddressLabelRecord(utf8);
  try {
    // The compiler owns every label and deletes it in reset or in its destructor; if registering
    // fails, the label is deleted here instead.
    labels.push_back(label);
  } catch (...) {
    delete label;
    throw;
  }
  return label;
}

}  // namespace qzbase
