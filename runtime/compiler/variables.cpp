// variables.cpp - variables, array elements, object paths and references.
#include <memory>
#include <string>
#include <string_view>

#include "compiler/expression_parts.h"
#include "vm/interpreter.h"
#include "vm/vm_stack.h"

namespace qzbase {

// Hooks through which the compiler reads the bound table's fields. compile_bound_field and
// bound_table_layout use them only when both field_count and field are set; if either is null,
// both behave as if no table were bound.
compiler_table_hooks_st compiler_table_hooks;

namespace {

// A declared local slot of the unit.
bool local_slot(CodePath& path, symbol_id_type symbol, offset_type* offset) {
  // variable_get can find a symbol that is not declared. Only a declared one counts here, so
  // callers fall back to by-name reads for a found but undeclared symbol.
  bool declared = false;
  return path.variable_get(symbol, offset, &declared) && declared;
}

// The static type of a field of the bound table; a general field (or any type without a static
// type) is unknown.
void field_type(const compiler_field_st& field, compiler_type_info_st* type) {
  // These are the defaults for any field type not listed below: TYPE_ANY with width -1, and the
  // default case keeps them.
  uint32_t t = TYPE_ANY;
  int64_t width = -1;
  switch (field.type) {
    // 'W' and 'M' get width -2 rather than the field's width. 'C', 'Q' and 'V' take the declared
    // width, and every non-string type keeps -1.
    case 'W':
    case 'M':
      t = TYPE_STRING;
      width = -2;
      break;
    case 'C':
    case 'Q':
    case 'V':
      t = TYPE_STRING;
      width = field.width;
      break;
    case 'I':
      t = TYPE_INTEGER;
      break;
    case 'Y':
      t = TYPE_MONEY;
      break;
    case 'D':
      t = TYPE_DATE;
      break;
    case 'T':
      t = TYPE_DATETIME;
      break;
    case 'B':
    case 'N':
    case 'F':
      t = TYPE_NUMERIC;
      break;
    case 'L':
      t = TYPE_LOGICAL;
      break;
    default:
      break;
  }
  // The nullable bit is ORed onto whatever type was chosen, TYPE_ANY included.
  type->type = t | (field.nullable ? uint32_t{TYPE_NULLABLE} : 0u);
  type->width = width;
}

// A linear search compares symbol ids, not raw names, so the first field whose name symbolizes to
// the symbol wins. Duplicates resolve to the lowest index, and the emitted read carries that index
// i, tying the code to the field order seen at compile time.
bool compile_bound_field(const document_location_st& location, symbol_id_type symbol,
                         CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st* type) {
  Table_Object* table = path.compiler->stack->bound_table;
  // With no bound table or incomplete hooks, this returns false so compile_read_variable goes on
  // to system variables.
  if (table == nullptr || compiler_table_hooks.field_count == nullptr || compiler_table_hooks.field == nullptr) {
    return false;
  }
  const size_t n = compiler_table_hooks.field_count(table);
  for (size_t i = 0; i < n; ++i) {
    compiler_field_st field;
    compiler_table_hooks.field(table, i, &field);
    if (path.symbolize(field.name) != symbol) continue;
    collection->push_back(location, new VmOpReadFieldByFieldNum(i));
    // The type is only filled on a match; on false the caller's type keeps what
    // compile_read_variable set.
    field_type(field, type);
    return true;
  }
  return false;
}

// Libraries are tried in the compiler's list order, and the first with a reader for the name wins.
// The read compiles as a call to that reader with no arguments.
bool compile_system_variable(const document_location_st& location, const String& name,
                             CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st* type) {
  for (Library* library : path.compiler->libraries) {
    if (const library_func_def_st* getter = library->find_sysvar_reader(name)) {
      compile_call_spec_do(location, {}, library, *getter, collection, path, type);
      return true;
    }
  }
  return false;
}

// ---- path steps ----------------------------------------------------------------------------

using root_compiler = void (*)(const PathItem* item, bool memvar, CompiledCodeCollection* collection, CodePath& path,
                               compiler_type_info_st* type);
using item_compiler = void (*)(const PathItem* item, CompiledCodeCollection* collection, CodePath& path);

// With memvar set, a declared local is read by its slot offset and any other name as a memvar by
// name. Without memvar, the by-name op may resolve to a file object as well as a memvar. The type
// is left as the caller set it.
void root_name(const PathItem* item, bool memvar, CompiledCodeCollection* collection, CodePath& path,
               compiler_type_info_st*) {
  const auto* n = static_cast<const NamePathItem*>(item);
  const symbol_id_type symbol = path.symbolize(n->name);
  offset_type offset = 0;
  if (memvar && local_slot(path, symbol, &offset)) {
    collection->push_back(item->location, new VmOpReadLocalMemvarByOffset(offset));
  } else if (memvar) {
    collection->push_back(item->location, new VmOpReadMemvarByName(symbol));
  } else {
    collection->push_back(item->location, new VmOpReadFileObjectOrMemvarByName(symbol));
  }
}

// The memvar flag is ignored: compile_read_array_element always prefers a declared local slot.
void root_name_with_index(const PathItem* item, bool, CompiledCodeCollection* collection, CodePath& path,
                          compiler_type_info_st*) {
  const auto* n = static_cast<const NameIndexPathItem*>(item);
  compile_read_array_element(item->location, n->name, n->indexes, collection, path);
}

// The call's result type goes to a throwaway, so a path rooted in a function call gets no static
// type.
void root_function(const PathItem* item, bool, CompiledCodeCollection* collection, CodePath& path,
                   compiler_type_info_st*) {
  const auto* f = static_cast<const FunctionPathItem*>(item);
  compiler_type_info_st fresh;
  compile_call(item->location, f->name, operands_of(f->arguments), collection, path, &fresh);
}

// The temporary holding the object of the innermost WITH block; 0 outside any.
symbol_id_type with_symbol(CodePath& path) {
  // Scopes are searched from the innermost CodePath outward through parent, and each with_stack
  // from its newest entry. Zero entries are skipped, so the search goes on to older entries and
  // outer scopes.
  for (CodePath* p = &path; p != nullptr; p = p->parent) {
    for (auto it = p->with_stack.rbegin(); it != p->with_stack.rend(); ++it) {
      if (*it != 0) return *it;
    }
  }
  return 0;
}

// The WITH temporary is read memvar-only, so compile_read_variable never treats it as a bound
// field or a system variable. That is also why the empty name passed here is never looked up.
void root_with(const PathItem* item, bool, CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st*) {
  const symbol_id_type symbol = with_symbol(path);
  if (symbol == 0) {
    path.compiler->add_message(kErrOutsideWith, item->location);
    return;
  }
  compiler_type_info_st fresh;
  compile_read_variable(item->location, symbol, String(), true, false, collection, path, &fresh);
}

// Like root_with but emits a pointer to the WITH temporary, for a path that is passed by
// reference.
void root_with_ref(const PathItem* item, bool, CompiledCodeCollection* collection, CodePath& path,
                   compiler_type_info_st*) {
  const symbol_id_type symbol = with_symbol(path);
  if (symbol == 0) {
    path.compiler->add_message(kErrOutsideWith, item->location);
    return;
  }
  compile_read_variable_ref(item->location, symbol, false, collection, path);
}

// A plain-name root is never the last compiled step of a reference.
void root_name_ref(const PathItem*, bool, CompiledCodeCollection*, CodePath&, compiler_type_info_st*) {
  throw_assert_failed();
}

// Reads the named property of the object the previous step left, with zero index arguments.
void item_name(const PathItem* item, CompiledCodeCollection* collection, CodePath& path) {
  const auto* n = static_cast<const NamePathItem*>(item);
  collection->push_back(item->location, new VmOpObjectReadProperty(path.symbolize(n->name), 0));
}

// The indexes are emitted first, and the property read takes their count. For example, o.p[1,2]
// emits 1 and 2, then reads p with count 2.
void item_name_with_index(const PathItem* item, CompiledCodeCollection* collection, CodePath& path) {
  const auto* n = static_cast<const NameIndexPathItem*>(item);
  compile_operand_list(n->indexes, collection, path);
  collection->push_back(item->location,
                        new VmOpObjectReadProperty(path.symbolize(n->name), operands_of(n->indexes).size()));
}

constexpr symbol_id_type kIndexSymbol = 6;  // the predefined "[]"

// A bare index after an object, as in o[3], becomes a property read of kIndexSymbol with the index
// count, here 1.
void item_index(const PathItem* item, CompiledCodeCollection* collection, CodePath& path) {
  const auto* n = static_cast<const IndexPathItem*>(item);
  compile_operand_list(n->indexes, collection, path);
  collection->push_back(item->location, new VmOpObjectReadProperty(kIndexSymbol, operands_of(n->indexes).size()));
}

// The arguments are passed first, then the method is called on the previous step's object with the
// argument count.
void item_function(const PathItem* item, CompiledCodeCollection* collection, CodePath& path) {
  const auto* f = static_cast<const FunctionPathItem*>(item);
  compile_pass_parameters(operands_of(f->arguments), collection, path);
  collection->push_back(item->location, new VmOpObjectCall(path.symbolize(f->name), operands_of(f->arguments).size()));
}

// This is the pointer form of item_name, used only for the last step of a path taken by reference.
void item_name_ref(const PathItem* item, CompiledCodeCollection* collection, CodePath& path) {
  const auto* n = static_cast<const NamePathItem*>(item);
  collection->push_back(item->location, new VmOpObjectReadPropertyPointer(path.symbolize(n->name), 0));
}

// This is the pointer form of item_function: it passes arguments and then calls for a pointer to
// the result.
void item_function_ref(const PathItem* item, CompiledCodeCollection* collection, CodePath& path) {
  const auto* f = static_cast<const FunctionPathItem*>(item);
  compile_pass_parameters(operands_of(f->arguments), collection, path);
  collection->push_back(item->location,
                        new VmOpObjectCallPointer(path.symbolize(f->name), operands_of(f->arguments).size()));
}

// Each table has one row per item kind up to PATH_ITEM_WITH. row rejects any kind at or beyond
// this count.
constexpr size_t kItemKinds = PATH_ITEM_WITH + 1;

// There are four dispatch tables: roots compile a path's first step and items its later steps,
// while root_refs and item_refs hold the reference forms. A kind with no entry is null.
struct path_tables_st {
  root_compiler roots[kItemKinds]{};
  item_compiler items[kItemKinds]{};
  root_compiler root_refs[kItemKinds]{};
  item_compiler item_refs[kItemKinds]{};
};

// The tables are built once, during static initialization. Kinds left unset stay null: for
// example, PATH_ITEM_INDEX has no root, so a path starting with a bare index fails in row.
const path_tables_st path_tables = [] {
  path_tables_st t;
  t.roots[PATH_ITEM_NAME] = &root_name;
  t.roots[PATH_ITEM_NAME_INDEX] = &root_name_with_index;
  t.roots[PATH_ITEM_FUNCTION] = &root_function;
  t.roots[PATH_ITEM_WITH] = &root_with;
  t.items[PATH_ITEM_NAME] = &item_name;
  t.items[PATH_ITEM_NAME_INDEX] = &item_name_with_index;
  t.items[PATH_ITEM_FUNCTION] = &item_function;
  t.items[PATH_ITEM_INDEX] = &item_index;
  t.root_refs[PATH_ITEM_NAME] = &root_name_ref;
  t.root_refs[PATH_ITEM_WITH] = &root_with_ref;
  t.item_refs[PATH_ITEM_NAME] = &item_name_ref;
  t.item_refs[PATH_ITEM_FUNCTION] = &item_function_ref;
  return t;
}();

// Both an out-of-range kind and a null entry throw RuntimeError(kErrNotAvailable) rather than
// returning a null function.
template <class F>
F row(const F* table, uint32_t kind) {
  F f = kind < kItemKinds ? table[kind] : nullptr;
  if (f == nullptr) throw RuntimeError(kErrNotAvailable);
  return f;
}

// The steps of a path: at least one to compile.
std::vector<const PathItem*> steps_of(const Path* p, bool drop_last) {
  // The steps are copied, and with drop_last the final one is left out. Ending with no steps
  // asserts, so a one-step path with drop_last set fails here.
  std::vector<const PathItem*> steps;
  if (p->items != nullptr) steps.assign(p->items->begin(), p->items->end());
  if (drop_last && !steps.empty()) steps.pop_back();
  if (steps.empty()) throw_assert_failed();  // a path with no step to compile
  return steps;
}

// a.b.f(...) naming a library function as a whole.
bool compile_qualified_call(const Path* p, CompiledCodeCollection* collection, CodePath& path,
                            compiler_type_info_st* type) {
  // The call form needs at least two steps: every step but the last a plain name, and the last a
  // function. For a, b, f(x) the joined name is "a.b.f".
  if (p->items == nullptr || p->items->size() < 2) return false;
  Concat joined;
  size_t i = 0;
  const FunctionPathItem* last = nullptr;
  for (const PathItem* item : *p->items) {
    ++i;
    if (i == p->items->size()) {
      if (item->kind != PATH_ITEM_FUNCTION) return false;
      last = static_cast<const FunctionPathItem*>(item);
      // A dot always goes before the last name, since the size check guarantees at least one name
      // comes first.
      joined.append(String("."));
      joined.append(last->name);
    } else {
      if (item->kind != PATH_ITEM_NAME) return false;
      if (i > 1) joined.append(String("."));
      joined.append(static_cast<const NamePathItem*>(item)->name);
    }
  }
  library_function_result_st found;
  // If no library function has the joined name, this returns false and the caller compiles the
  // path step by step as object accesses.
  if (!path.compiler->find_library_function(joined.to_string(false), &found)) return false;
  compile_call_spec_do(p->location, operands_of(last->arguments), found.library, *found.definition, collection, path,
                       type);
  return true;
}

}  // namespace

// The layout serializes the field count and, for each field, its name length, name bytes, charset
// pointer, type, width and nullable flag, then hashes those bytes. Because the charset is stored
// as a pointer value, two layouts match only within one process.
std::shared_ptr<const table_layout_st> bound_table_layout(VmStack* stack) {
  QZ_TRACE;
  Table_Object* table = stack->bound_table;
  if (table == nullptr || compiler_table_hooks.field_count == nullptr || compiler_table_hooks.field == nullptr) {
    return nullptr;
  }
  struct memo_st {
    Table_Object* table = nullptr;
    uint64_t epoch = 0;
    std::shared_ptr<const table_layout_st> layout;
  };
  // The memo is per thread, so no locking is needed, and it holds one table at a time. Switching
  // tables rebuilds it, and so does any change of vm_table_epoch.
  static thread_local memo_st memo;
  const uint64_t epoch = vm_table_epoch.load(std::memory_order_relaxed);
  // The cached layout is reused only when both the table pointer and the epoch match the last
  // build.
  if (memo.layout != nullptr && memo.table == table && memo.epoch == epoch) return memo.layout;
  auto layout = std::make_shared<table_layout_st>();
  auto put = [&layout](const void* bytes, size_t size) { layout->bytes.append(static_cast<const char*>(bytes), size); };
  const size_t n = compiler_table_hooks.field_count(table);
  put(&n, sizeof n);
  for (size_t i = 0; i < n; ++i) {
    compiler_field_st field;
    compiler_table_hooks.field(table, i, &field);
    const size_t size = field.name.size();
    const Charset* charset = field.name.get_charset();
    put(&size, sizeof size);
    put(field.name.read(), size);
    put(&charset, sizeof charset);
    put(&field.type, sizeof field.type);
    put(&field.width, sizeof field.width);
    put(&field.nullable, sizeof field.nullable);
  }
  layout->hash = std::hash<std::string_view>()(layout->bytes);
  memo.table = table;
  memo.epoch = epoch;
  // The result is a shared pointer to a const layout, so a caller holding an earlier layout keeps
  // it valid after the memo is replaced.
  memo.layout = std::move(layout);
  return memo.layout;
}

void compile_operand_list(const OperandList* list, CompiledCodeCollection* collection, CodePath& path) {
  QZ_TRACE;
  // Operands are emitted in list order, each as a value, and their static types are discarded.
  for (Operand* operand : operands_of(list)) {
    compiler_type_info_st fresh;
    compile_operand(operand, false, true, collection, path, &fresh);
  }
}

void compile_read_variable(const document_location_st& location, symbol_id_type symbol, const String& name,
                           bool memvar_only, bool default_read, CompiledCodeCollection* collection, CodePath& path,
                           compiler_type_info_st* type) {
  QZ_TRACE;
  // The type is reset first, to nullable and non-constant; the field and system-variable routes
  // overwrite it.
  type->type = TYPE_NULLABLE;
  type->constant = false;
  // With default read the variable is the target of a store: never a field or a system variable.
  if (memvar_only || default_read) {
    offset_type offset = 0;
    // Both memvar-only and default reads prefer a declared local slot, read by offset.
    if (local_slot(path, symbol, &offset)) {
      collection->push_back(location, new VmOpReadLocalMemvarByOffset(offset));
    } else if (default_read) {
      collection->push_back(location, new VmOpReadMemvarByNameDefault(symbol));
    } else {
      collection->push_back(location, new VmOpReadMemvarByName(symbol));
    }
    return;
  }
  // Outside memvar-only reads, the order is bound field, then system variable, then a generic read
  // by name, so a field shadows a system variable of the same name.
  if (compile_bound_field(location, symbol, collection, path, type)) return;
  if (compile_system_variable(location, name, collection, path, type)) return;
  collection->push_back(location, new VmOpReadByName(symbol));
}

void compile_read_variable_by_name(const document_location_st& location, const String& name, bool memvar_only,
                                   bool default_read, CompiledCodeCollection* collection, CodePath& path,
                                   compiler_type_info_st* type) {
  QZ_TRACE;
  // This is a thin wrapper that symbolizes the name and keeps the raw text for the system-variable
  // lookup.
  compile_read_variable(location, path.symbolize(name), name, memvar_only, default_read, collection, path, type);
}

void compile_read_variable_ref(const document_location_st& location, symbol_id_type symbol, bool default_read,
                               CompiledCodeCollection* collection, CodePath&) {
  QZ_TRACE;
  // Pointers are always taken by name, even for a declared local; default_read only chooses the
  // default variant.
  if (default_read) {
    collection->push_back(location, new VmOpReadMemvarPointerByNameDefault(symbol));
  } else {
    collection->push_back(location, new VmOpReadMemvarPointerByName(symbol));
  }
}

void compile_read_array_element(const document_location_st& location, const String& name, const OperandList* indexes,
                                CompiledCodeCollection* collection, CodePath& path) {
  QZ_TRACE;
  // A slot is reserved before the indexes. For a[i,j], the code is EspAlloc, i, j, then a read
  // with count 2, by offset if a is a declared local and otherwise by name.
  collection->push_back(location, new VmOpEspAlloc());
  compile_operand_list(indexes, collection, path);
  const symbol_id_type symbol = path.symbolize(name);
  offset_type offset = 0;
  if (local_slot(path, symbol, &offset)) {
    collection->push_back(location, new VmOpReadMemvarIndexLocal(offset, operands_of(indexes).size()));
  } else {
    collection->push_back(location, new VmOpReadArrayItemByName(symbol, operands_of(indexes).size()));
  }
}

void compile_operand_variable(const Operand* operand, bool default_read, bool, CompiledCodeCollection* collection,
                              CodePath& path, compiler_type_info_st* type) {
  QZ_TRACE;
  const auto* v = static_cast<const Variable*>(operand);
  // A nonzero memvar marker on the variable forces a memvar-only read.
  compile_read_variable(operand->location, path.symbolize(v->name), v->name, v->memvar != 0, default_read, collection,
                        path, type);
}

void compile_variable_with_index(const Operand* operand, bool, bool, CompiledCodeCollection* collection, CodePath& path,
                                 compiler_type_info_st*) {
  QZ_TRACE;
  const auto* v = static_cast<const VariableWithIndex*>(operand);
  // Only a plain variable may carry the indexes; any other inner operand asserts.
  if (v->variable == nullptr || v->variable->kind != OPERAND_VARIABLE) throw_assert_failed();
  compile_read_array_element(operand->location, static_cast<const Variable*>(v->variable)->name, v->indexes, collection,
                             path);
}

void compile_evaluate_path(const Path* p, bool drop_last, CompiledCodeCollection* collection, CodePath& path,
                           compiler_type_info_st* type) {
  QZ_TRACE;
  // A whole-path library call is tried only when every step is compiled, since dropping the last
  // step would drop the function.
  if (!drop_last && compile_qualified_call(p, collection, path, type)) return;
  const std::vector<const PathItem*> steps = steps_of(p, drop_last);
  if (steps[0]->kind == PATH_ITEM_WITH && with_symbol(path) == 0) {
    path.compiler->add_message(kErrOutsideWith, steps[0]->location);  // outside WITH: nothing of the path is emitted
    return;
  }
  // One slot is reserved for each step after the root, all before the root is emitted. For a.b.c,
  // that is two EspAllocs, then a, then b, then c, and only the root receives the type.
  for (size_t i = 1; i < steps.size(); ++i) collection->push_back(steps[i]->location, new VmOpEspAlloc());
  row(path_tables.roots, steps[0]->kind)(steps[0], p->memvar != 0, collection, path, type);
  for (size_t i = 1; i < steps.size(); ++i) row(path_tables.items, steps[i]->kind)(steps[i], collection, path);
}

void compile_evaluate_path_ref(const Path* p, bool drop_last, bool, CompiledCodeCollection* collection, CodePath& path,
                               compiler_type_info_st* type) {
  QZ_TRACE;
  const std::vector<const PathItem*> steps = steps_of(p, drop_last);
  for (size_t i = 1; i < steps.size(); ++i) collection->push_back(steps[i]->location, new VmOpEspAlloc());
  // Here the WITH check is left to root_with and root_with_ref themselves, and no whole-path
  // library call is tried.
  row(path_tables.roots, steps[0]->kind)(steps[0], p->memvar != 0, collection, path, type);
  for (size_t i = 1; i < steps.size(); ++i) {
    const PathItem* item = steps[i];
    if (i + 1 < steps.size()) {
      row(path_tables.items, item->kind)(item, collection, path);
      continue;
    }
    // The last step uses the pointer table. Kinds with no reference form, such as an indexed step,
    // report kErrTemporaryByReference and emit nothing for that step.
    item_compiler ref = item->kind < kItemKinds ? path_tables.item_refs[item->kind] : nullptr;
    if (ref == nullptr) {
      path.compiler->add_message(kErrTemporaryByReference, item->location);
    } else {
      ref(item, collection, path);
    }
  }
}

void compile_operand_ref(const Operand* operand, bool default_read, bool allow_rvalue,
                         CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st* type) {
  QZ_TRACE;
  while (operand->kind == OPERAND_REFERENCE) operand = static_cast<const Reference*>(operand)->operand;
  if (operand->kind == OPERAND_VARIABLE) {
    const auto* v = static_cast<const Variable*>(operand);
    compile_read_variable_ref(operand->location, path.symbolize(v->name), default_read, collection, path);
  } else if (operand->kind == OPERAND_PATH) {
    compile_evaluate_path_ref(static_cast<const Path*>(operand), false, default_read, collection, path, type);
  } else if (allow_rvalue) {
    compile_operand(operand, false, true, collection, path, type);
  } else {
    path.compiler->add_message(kErrTemporaryByReference, operand->location);
  }
}

void compile_operand_path(const Operand* operand, bool, bool, CompiledCodeCollection* collection, CodePath& path,
                          compiler_type_info_st* type) {
  QZ_TRACE;
  compile_evaluate_path(static_cast<const Path*>(operand), false, collection, path, type);
}

void compile_operand_reference(const Operand* operand, bool default_read, bool want_value,
                               CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st* type) {
  QZ_TRACE;
  // When a value is wanted, the wrapped operand is compiled as a value. Otherwise a reference is
  // required, with rvalues refused.
  if (want_value) {
    compile_operand(static_cast<const Reference*>(operand)->operand, default_read, false, collection, path, type);
  } else {
    compile_operand_ref(operand, default_read, false, collection, path, type);
  }
}

}  // namespace qzbase
