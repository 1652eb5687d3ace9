// interpreter_names.h - the interpreter loop's reads of names: variables found by name, the name
// cache of the operations that read a name (a field of the bound or selected table, else a
// variable), aliases, fields by number and references to variables.
//
// The loop's own code (see interpreter_slots.h).
#pragma once

#include <cstddef>

#include "vm/data_session_state.h"
#include "vm/interpreter.h"
#include "vm/interpreter_slots.h"
#include "vm/program.h"
#include "vm/vm_op.h"

namespace qzbase {
namespace {

// A variable by name: kErrVariableNotFound with the name when absent.
inline Memvar* named_memvar(VmStack* stack, symbol_id_type symbol) {
  Memvar* m;
  if (!stack->get_memvar(symbol, &m)) raise_with_name(stack, kErrVariableNotFound, symbol);
  return m;
}

// The table a plain name reads first: the bound table, else the selected table.
inline Table_Object* name_table(VmStack* stack) {
  if (stack->bound_table != nullptr) return stack->bound_table;
  const DataSessionState* ds = stack->session_state;
  return ds != nullptr ? ds->current_table : nullptr;
}

// True when no table could have a field of a plain name: none bound, none selected. The bound
// table is read afresh each time (a load the compiler does not merge with another): a value kept
// from one operation for the next would take a register, or a spill, of the whole loop.
inline bool no_table_hides_names(const VmStack* stack) {
  return __atomic_load_n(&stack->bound_table, __ATOMIC_RELAXED) == nullptr && *stack->selected_table == nullptr;
}

// The name cache entry of op: its number among the name-reading operations made.
inline size_t name_cache_index(const VmOp* op) {
  static_assert((name_cache_size & (name_cache_size - 1)) == 0 && name_cache_size > 1, "a power of two");
  return op->cache_slot & (name_cache_size - 1);
}

// The name cache entry of op when it holds what the name denotes now: a field (*field set) or a
// variable (returned); null otherwise.
inline Memvar* name_cache_hit(VmStack* stack, const name_cache_st& c, const VmOp* op, symbol_id_type symbol,
                              Table_Object* table, uint64_t epoch, int* field) {
  uint64_t program = stack->frame != nullptr ? stack->frame->program->serial() : 0;
  if (!(c.op == op && c.symbol == symbol && c.table == table && c.table_epoch == epoch && c.program == program)) {
    return nullptr;
  }
  if (c.field >= 0) {
    *field = c.field;
    return nullptr;
  }
  if (c.local != 0) {
    Memvar* slot = stack->frame_arg_top - c.local;
    if (slot->flag == MEMVAR_LOCAL) return slot;
  }
  return c.binding_version == stack->binding_version ? c.memvar : nullptr;
}

// Looks the name up (kErrVariableNotFound when it denotes nothing) and fills the entry. Inlined into
// each caller: the interpreter's name reads keep the code they had with it as their own.
__attribute__((always_inline)) inline Memvar* name_cache_fill(VmStack* stack, name_cache_st& c, const VmOp* op,
                                                              symbol_id_type symbol, Table_Object* table,
                                                              uint64_t epoch, int* field) {
  const Program* program = stack->frame != nullptr ? stack->frame->program : nullptr;
  int f = -1;
  if (table != nullptr && vm_table_hooks.field_by_symbol != nullptr) f = vm_table_hooks.field_by_symbol(table, symbol);
  Memvar* m = nullptr;
  offset_type local = 0;
  if (f < 0) {
    m = named_memvar(stack, symbol);  // not cached when absent
    if (program != nullptr) {
      const local_offset_map& offsets = program->local_offsets();
      auto it = offsets.find(symbol);
      if (it != offsets.end()) local = it->second;
    }
  }
  // A slot numbered 0 (never compiled) would be the frame's own variable kept as if shared: no entry.
  bool keep = !(program != nullptr && local == 0 && m != nullptr && program->local_offsets().count(symbol) != 0);
  c.op = op;
  c.symbol = symbol;
  c.table = table;
  c.table_epoch = epoch;
  c.program = program != nullptr ? program->serial() : 0;
  c.binding_version = stack->binding_version;
  c.field = f;
  c.local = local;
  // The slot itself is never kept: another frame of the program has its own.
  c.memvar = local != 0 && m == stack->frame_arg_top - local ? nullptr : m;
  // With the fast paths off nothing is kept: every read looks the name up.
  if (!keep || !fast_paths_on()) c.op = nullptr;
  *field = f;
  return m;
}

// True when op's name cache entry holds that the table a name is read from now has no field of
// op's name (a READ_BY_NAME, also fused): the entry was filled for this operation, name, table
// and table epoch.
inline bool cached_as_no_field(VmStack* stack, const VmOp* op) {
  const name_cache_st& c = stack->name_cache[name_cache_index(op)];
  return c.op == op && c.field < 0 && c.symbol == static_cast<const VmOpReadByName*>(op)->symbol &&
         c.table == name_table(stack) && c.table_epoch == vm_table_epoch.load(std::memory_order_relaxed);
}

// READ_BY_NAME: a field of the bound or selected table, else a memory variable; cached per operation.
[[maybe_unused]] void read_by_name(VmStack* stack, const VmOp* op, symbol_id_type symbol) {
  Table_Object* table = name_table(stack);
  uint64_t epoch = vm_table_epoch.load(std::memory_order_relaxed);
  name_cache_st& c = stack->name_cache[name_cache_index(op)];
  int field = -1;
  Memvar* m = name_cache_hit(stack, c, op, symbol, table, epoch, &field);
  if (m == nullptr && field < 0) m = name_cache_fill(stack, c, op, symbol, table, epoch, &field);
  if (field >= 0) {
    Memvar* slot = push(stack);
    try {
      vm_table_hooks.read_field(stack, table, field, &slot->value);
    } catch (...) {
      pop(stack);
      throw;
    }
    return;
  }
  Memvar* slot = push(stack);
  m->value.copy(&slot->value);
}

// The variable a fused element operation op names, through the name cache (an element operation
// never reads a field, so the entry is made for no table); null when the name denotes nothing,
// so that the operations run one by one and the element operation raises the error.
[[maybe_unused]] Memvar* element_memvar_if_any(VmStack* stack, const VmOp* op, symbol_id_type symbol) {
  name_cache_st& c = stack->name_cache[name_cache_index(op)];
  int field = -1;
  if (Memvar* m = name_cache_hit(stack, c, op, symbol, nullptr, 0, &field)) return m;
  Memvar* found;
  if (!stack->get_memvar(symbol, &found)) return nullptr;
  return name_cache_fill(stack, c, op, symbol, nullptr, 0, &field);
}

// READ_FILE_OBJECT_OR_MEMVAR_BY_NAME: the table object of an alias, else a memory variable, found
// through the name cache (the entry is made for no table: a field never answers this name).
[[maybe_unused]] void read_file_object_or_memvar(VmStack* stack, const VmOp* op, symbol_id_type symbol) {
  const DataSessionState* ds = stack->session_state;
  if (ds != nullptr && !ds->aliases.empty()) {
    auto a = ds->aliases.find(symbol);
    if (a != ds->aliases.end()) {
      auto w = ds->work_areas.find(a->second);
      if (w != ds->work_areas.end() && !w->second.empty()) {
        Memvar* slot = push(stack);
        slot->value.set(static_cast<const object_ptr_st&>(w->second));
        return;
      }
    }
  }
  Memvar* m = element_memvar_if_any(stack, op, symbol);
  if (m == nullptr) m = named_memvar(stack, symbol);
  Memvar* slot = push(stack);
  m->value.copy(&slot->value);
}

// READ_FIELD_BY_FIELD_NUM: field number field of the bound table.
[[maybe_unused]] void read_field_by_num(VmStack* stack, uint64_t field) {
  Table_Object* table = stack->bound_table;
  if (table == nullptr || vm_table_hooks.read_field == nullptr) raise(kErrNoTableOpen);
  Memvar* slot = push(stack);
  try {
    vm_table_hooks.read_field(stack, table, static_cast<int>(field), &slot->value);
  } catch (...) {
    pop(stack);
    throw;
  }
}

// True when no alias of an open table is the name: READ_FILE_OBJECT_OR_MEMVAR_BY_NAME then reads
// the variable.
inline bool no_alias_named(const VmStack* stack, symbol_id_type symbol) {
  const DataSessionState* ds = stack->session_state;
  return ds == nullptr || ds->aliases.empty() || ds->aliases.find(symbol) == ds->aliases.end();
}

// READ_MEMVAR_POINTER_BY_NAME and READ_LOCAL_MEMVAR_POINTER_BY_OFFSET: a reference to m pushed.
[[maybe_unused]] __attribute__((noinline, cold)) void push_reference(VmStack* stack, Memvar* m) {
  Memvar* slot = push(stack);
  m->value.ref(stack, &slot->value, nullptr);
}

// READ_MEMVAR_POINTER_BY_NAME_DEFAULT: a reference to the variable, made when absent, pushed.
[[maybe_unused]] __attribute__((noinline, cold)) void push_reference_made(VmStack* stack, symbol_id_type symbol) {
  Memvar* m;
  stack->alloc_undefined_memvar(symbol, &m);
  push_reference(stack, m);
}

// READ_MEMVAR_BY_NAME_DEFAULT: the variable's value pushed, an empty slot when there is none.
[[maybe_unused]] __attribute__((noinline, cold)) void read_memvar_or_empty(VmStack* stack, symbol_id_type symbol) {
  Memvar* m;
  bool found = stack->get_memvar(symbol, &m);
  Memvar* slot = push(stack);
  if (found) m->value.copy(&slot->value);
}

}  // namespace
}  // namespace qzbase
