// interpreter_elements.h - the interpreter loop's array element reads and writes: the inline way
// for integer indexes within the array, the general way out of the loop's body, and the fused
// element operations on LOCAL indexes.
//
// The loop's own code (see interpreter_slots.h).
#pragma once

#include "values/array.h"
#include "vm/calls.h"
#include "vm/interpreter_names.h"

namespace qzbase {
namespace {

// The element number an element operation with count indexes on the stack (the last in slot 0)
// addresses, when they are integers within the array: one index of any array, or row and column
// of a two-dimensional one. 0 for everything else, which the full way checks and reports.
inline size_t inline_element(const Variant* container, uint64_t count, const Memvar* sp) {
  if (container->tag != VT_ARRAY || sp[0].value.tag != VT_INTEGER) return 0;
  const Array& a = container->array;
  size_t last = static_cast<size_t>(sp[0].value.integer.value);
  if (count == 1) return last - 1 < a.count() ? last : 0;
  if (count != 2 || sp[1].value.tag != VT_INTEGER || a.columns() == 0) return 0;
  size_t row = static_cast<size_t>(sp[1].value.integer.value);
  if (row - 1 >= a.rows() || last - 1 >= a.columns()) return 0;
  return (row - 1) * a.columns() + last;
}

// READ_ARRAY_ITEM_BY_NAME and READ_MEMVAR_INDEX_LOCAL in the common case (inline_element): the
// element of the count indexes on top read into the slot below them, the indexes popped; false,
// with nothing done, where the general way (read_element) must run.
__attribute__((always_inline)) inline bool read_element_inline(VmStack* stack, uint64_t count,
                                                               const Variant* container) {
  Memvar* sp = stack->sp;
  if (size_t n = inline_element(container, count, sp)) {
    Variant* out = &sp[count].value;
    if (out->tag != VT_FALSE) out->release(stack);
    container->array.block()->items[n - 1].copy(out);
    for (uint64_t i = 0; i < count; ++i) pop_plain(stack);
    return true;
  }
  return false;
}

// WRITE_ARRAY_BY_NAME and WRITE_ARRAY_BY_OFFSET in the common case: integer indexes within an
// unshared block whose element holds a plain value; the value below the count indexes moves from
// the stack into it, and it and the indexes are popped. False, with nothing done, where the
// general way (write_element) must run.
__attribute__((always_inline)) inline bool write_element_inline(VmStack* stack, uint64_t count, Variant* container) {
  Memvar* sp = stack->sp;
  if (size_t n = inline_element(container, count, sp)) {
    Variant* element = array_plain_item_for_write(container->array, n);
    if (element != nullptr && sp[count].value.tag != VT_REFERENCE) {
      move_into(element, &sp[count].value);
      for (uint64_t i = 0; i <= count; ++i) pop_plain(stack);
      return true;
    }
  }
  return false;
}

// READ_ARRAY_ITEM_BY_NAME and READ_MEMVAR_INDEX_LOCAL where the inline way does not apply: the
// element of the count indexes on top read into the slot below them, the indexes popped.
[[maybe_unused]] __attribute__((noinline)) void read_element(VmStack* stack, uint64_t count, Variant* container) {
  read_array_item(stack, count, container, &stack->sp[count].value);
  for (uint64_t i = 0; i < count; ++i) pop(stack);
}

// WRITE_ARRAY_BY_NAME and WRITE_ARRAY_BY_OFFSET where the inline way does not apply: the value
// below the count indexes on top stored, the indexes and the value popped.
[[maybe_unused]] __attribute__((noinline)) void write_element(VmStack* stack, uint64_t count, Variant* container) {
  write_array_item(stack, count + 1, container);
  for (uint64_t i = 0; i <= count; ++i) pop(stack);
}

// a[i] of a fused element read, with index the LOCAL integer i and array the variable a: pushed,
// or added into the LOCAL integer of the READ_ADD_WRITE_LOCAL after it (aux bit 30); the
// operations done (3, or 4 with the addition), 0 when the operations must run one by one.
inline unsigned read_item(VmStack* stack, Memvar* base, uint32_t aux, const Memvar* index, const Memvar* array) {
  const Variant* container = deref(&array->value);
  size_t n = static_cast<size_t>(index->value.integer.value);
  if (container->tag != VT_ARRAY || n - 1 >= container->array.count()) return 0;
  const Variant* item = container->array.block()->items + (n - 1);
  __builtin_prefetch(item + 16);  // a loop over the elements: the lines ahead of it
  if (aux >> 30) {
    Memvar* sum_slot = base - aux_slot(aux, 2);
    if (sum_slot->flag == MEMVAR_LOCAL && item->tag == VT_INTEGER) {
      Variant* target = deref(&sum_slot->value);
      int64_t sum;
      if (target->tag == VT_INTEGER && !__builtin_add_overflow(target->integer.value, item->integer.value, &sum)) {
        target->integer.value = sum;
        return 4;
      }
    }
  }
  item->copy(&push(stack)->value);
  return 3;  // to the READ_ADD_WRITE_LOCAL when it follows
}

// FUSED_READ_ITEM_NAMED_LOCAL_INDEX at pc: read_item of the variable the READ_ARRAY_ITEM_BY_NAME
// names.
inline unsigned read_item_named(VmStack* stack, const VmOp* op, code_position pc) {
  if (!no_table_hides_names(stack)) return 0;
  Memvar* base = stack->frame_arg_top;
  const Memvar* index = base - aux_slot(op->aux, 0);
  if (index->flag != MEMVAR_LOCAL || index->value.tag != VT_INTEGER) return 0;
  const VmOp* read = pc[2];
  const Memvar* array = element_memvar_if_any(stack, read, static_cast<const VmOpReadArrayItemByName*>(read)->symbol);
  if (array == nullptr) return 0;
  return read_item(stack, base, op->aux, index, array);
}

// FUSED_WRITE_ITEM_NAMED_LOCAL_INDEX at pc: the value on top moved into a[i] and popped; false
// when the operations must run one by one.
inline bool write_item_named(VmStack* stack, const VmOp* op, code_position pc) {
  if (!no_table_hides_names(stack)) return false;
  const Memvar* index = stack->frame_arg_top - aux_slot(op->aux, 0);
  Memvar* top = stack->sp;
  if (index->flag != MEMVAR_LOCAL || index->value.tag != VT_INTEGER || top->value.tag == VT_REFERENCE) return false;
  const VmOp* write = pc[1];
  Memvar* array = element_memvar_if_any(stack, write, static_cast<const VmOpWriteArrayByName*>(write)->symbol);
  if (array == nullptr) return false;
  Variant* container = deref(&array->value);
  if (container->tag != VT_ARRAY) return false;
  Variant* element = array_plain_item_for_write(container->array, static_cast<size_t>(index->value.integer.value));
  if (element == nullptr) return false;
  __builtin_prefetch(element + 16, 1);  // a loop over the elements: the lines ahead of it
  move_into(element, &top->value);
  top->flag = MEMVAR_NONE;
  stack->sp = top + 1;
  return true;
}

// element_memvar_if_any with its entry's hit on a variable found by name checked inline, as
// name_cache_hit checks it. Only element_memvar_if_any fills the entries of the element
// operations, always for no table (no field), and an operation's address names one operation of
// the running program while the program's serial matches: the entry's name, field and table need
// no test here.
__attribute__((always_inline)) inline Memvar* element_memvar_cached(VmStack* stack, const VmOp* op,
                                                                    symbol_id_type symbol) {
  const name_cache_st& c = stack->name_cache[name_cache_index(op)];
  if (c.op == op && c.local == 0 && c.memvar != nullptr && c.binding_version == stack->binding_version &&
      stack->frame != nullptr && c.program == stack->frame->program->serial()) {
    return c.memvar;
  }
  return element_memvar_if_any(stack, op, symbol);
}

// The element number of [row, column] in the array container holds when it is two-dimensional
// and both are within it, as inline_element finds it; 0 otherwise. The row is within the
// count / columns rows when row * columns <= count.
inline size_t inline_element2(const Variant* container, int64_t row, int64_t column) {
  if (container->tag != VT_ARRAY) return 0;
  const Array& a = container->array;
  const size_t columns = a.columns();
  const size_t r = static_cast<size_t>(row);
  const size_t c = static_cast<size_t>(column);
  size_t end;
  if (columns == 0 || c - 1 >= columns || r == 0 || __builtin_mul_overflow(r, columns, &end) || end > a.count()) {
    return 0;
  }
  return end - columns + c;
}

// The row and column LOCALs of a fused two-dimensional element operation (aux slots 0 and 1)
// when both hold integers and no table hides their names; false otherwise.
inline bool element2_indexes(VmStack* stack, uint32_t aux, int64_t* row, int64_t* column) {
  if (!no_table_hides_names(stack)) return false;
  const Memvar* base = stack->frame_arg_top;
  const Memvar* r = base - aux_slot(aux, 0);
  const Memvar* c = base - aux_slot(aux, 1);
  if (r->flag != MEMVAR_LOCAL || c->flag != MEMVAR_LOCAL || r->value.tag != VT_INTEGER || c->value.tag != VT_INTEGER) {
    return false;
  }
  *row = r->value.integer.value;
  *column = c->value.integer.value;
  return true;
}

// FUSED_READ_ITEM2_NAMED_LOCALS at pc: a[i, j] pushed, or added into the LOCAL integer of the
// READ_ADD_WRITE_LOCAL after it (aux bit 30); the operations done (4, or 5 with the addition), 0
// when they must run one by one.
inline unsigned read_item2_named(VmStack* stack, const VmOp* op, code_position pc) {
  int64_t row, column;
  if (!element2_indexes(stack, op->aux, &row, &column)) return 0;
  const VmOp* read = pc[3];
  const Memvar* array = element_memvar_cached(stack, read, static_cast<const VmOpReadArrayItemByName*>(read)->symbol);
  if (array == nullptr) return 0;
  const Variant* container = deref(&array->value);
  const size_t n = inline_element2(container, row, column);
  if (n == 0) return 0;
  const Variant* item = container->array.block()->items + (n - 1);
  if (op->aux >> 30) {
    Memvar* sum_slot = stack->frame_arg_top - aux_slot(op->aux, 2);
    if (sum_slot->flag == MEMVAR_LOCAL && item->tag == VT_INTEGER) {
      Variant* target = deref(&sum_slot->value);
      int64_t sum;
      if (target->tag == VT_INTEGER && !__builtin_add_overflow(target->integer.value, item->integer.value, &sum)) {
        target->integer.value = sum;
        return 5;
      }
    }
  }
  Memvar* slot = push(stack);
  if (item->tag < VT_STRING) {  // plain values: the words that hold them
    slot->value.raw_[0] = item->raw_[0];
    slot->value.raw_[1] = item->raw_[1];
    slot->value.tag = item->tag;
  } else {
    item->copy(&slot->value);
  }
  return 4;  // to the READ_ADD_WRITE_LOCAL when it follows
}

// FUSED_WRITE_ITEM2_NAMED_LOCALS at pc: the value on top moved into a[i, j] and popped; false when
// the operations must run one by one.
inline bool write_item2_named(VmStack* stack, const VmOp* op, code_position pc) {
  int64_t row, column;
  Memvar* top = stack->sp;
  if (top->value.tag == VT_REFERENCE || !element2_indexes(stack, op->aux, &row, &column)) return false;
  const VmOp* write = pc[2];
  Memvar* array = element_memvar_cached(stack, write, static_cast<const VmOpWriteArrayByName*>(write)->symbol);
  if (array == nullptr) return false;
  Variant* container = deref(&array->value);
  const size_t n = inline_element2(container, row, column);
  if (n == 0) return false;
  Variant* element = array_plain_item_for_write(container->array, n);
  if (element == nullptr) return false;
  move_into(element, &top->value);
  top->flag = MEMVAR_NONE;
  stack->sp = top + 1;
  return true;
}

}  // namespace
}  // namespace qzbase
