// interpreter_properties.h - the interpreter loop's fused property reads and writes on an object a
// LOCAL holds: the value pushed or stored without the object's count where the member runs no
// code, and the operations as compiled otherwise.
//
// The loop's own code (see interpreter_slots.h).
#pragma once

#include "values/object_ptr.h"
#include "vm/calls.h"
#include "vm/interpreter_names.h"
#include "vm/object_members.h"

namespace qzbase {
namespace {

// True when held is a live object and the stack has room for it and a value: the fused property
// writes can then push both if the write has to run as compiled.
inline bool writable_object_held(const VmStack* stack, const Variant* held) {
  return held->tag == VT_OBJECT && control_is_live(held->object.control) && stack->sp - stack->slots >= 2;
}

// Writes into the empty dst what op, the push of a constant or of a LOCAL, pushes, where it reads
// no variable by name and cannot fail; false, with nothing done, for everything else.
inline bool plain_push_value(VmStack* stack, const VmOp* op, Variant* dst) {
  const Memvar* m;
  switch (op->opcode) {
    case OP_FUSED_READ_LOCAL_BY_NAME:
      if (!no_table_hides_names(stack)) return false;
      m = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
      break;
    case OP_READ_LOCAL_MEMVAR_BY_OFFSET:
      m = stack->frame_arg_top - static_cast<const VmOpReadLocalMemvarByOffset*>(op)->offset;
      break;
    case OP_READ_CONST_INTEGER:
      dst->integer.value = static_cast<const VmOpReadConstInteger*>(op)->value;
      dst->tag = VT_INTEGER;
      return true;
    case OP_READ_CONST_NUMERIC:
      dst->numeric = static_cast<const VmOpReadConstNumeric*>(op)->value;
      dst->tag = VT_NUMERIC;
      return true;
    case OP_READ_CONST_MONEY:
      dst->money = static_cast<const VmOpReadConstMoney*>(op)->value;
      dst->tag = VT_MONEY;
      return true;
    case OP_READ_CONST_DATE:
      dst->date = static_cast<const VmOpReadConstDate*>(op)->value;
      dst->tag = VT_DATE;
      return true;
    case OP_READ_CONST_DATETIME:
      dst->datetime = static_cast<const VmOpReadConstDatetime*>(op)->value;
      dst->tag = VT_DATETIME;
      return true;
    case OP_READ_CONST_STRING:
      dst->set_string(static_cast<const VmOpReadConstString*>(op)->value);
      return true;
    case OP_READ_CONST_TRUE:
      dst->tag = VT_TRUE;
      return true;
    case OP_READ_CONST_FALSE:
      return true;
    case OP_READ_CONST_NULL:
      dst->tag = VT_NULL;
      return true;
    default:
      return false;
  }
  if (m->flag != MEMVAR_LOCAL) return false;
  if (m->value.tag < VT_STRING) {  // plain values: the words that hold them
    dst->raw_[0] = m->value.raw_[0];
    dst->raw_[1] = m->value.raw_[1];
    dst->tag = m->value.tag;
    return true;
  }
  m->value.copy(dst);
  return true;
}

// OBJECT_WRITE_PROPERTY of the value in slot 0 to the object that held (a LOCAL) holds, which is
// not pushed: stored without the object's count where the property's write runs no code;
// otherwise the object is pushed below the value (writable_object_held left room) and the write
// runs as compiled.
[[maybe_unused]] void write_property_of_held(VmStack* stack, const Variant* held, symbol_id_type symbol) {
  Memvar* top = stack->sp;
  if (object_member_hooks.assign_stored != nullptr &&
      object_member_hooks.assign_stored(held->object.object, stack, symbol, &top->value)) {
    pop_plain(stack);  // the value, moved out
    return;
  }
  Memvar* value = push(stack);
  move_into(&value->value, &top->value);
  held->copy(&top->value);
  object_write_property(stack, symbol, 1);
}

// FUSED_OBJECT_WRITE_LOCAL: the value in slot 0 written to the property of the object that held
// (a LOCAL) holds, whose own slot (1) was left empty: stored without the object's count where the
// property's write runs no code; otherwise the object is put into its slot and the write runs as
// compiled.
[[maybe_unused]] void write_property_into_empty_slot(VmStack* stack, const Variant* held, symbol_id_type symbol) {
  Memvar* top = stack->sp;
  if (top->value.tag != VT_REFERENCE && object_member_hooks.assign_stored != nullptr &&
      object_member_hooks.assign_stored(held->object.object, stack, symbol, &top->value)) {
    pop_plain(stack);  // the value, moved out
    pop_plain(stack);  // the object's empty slot
    return;
  }
  held->copy(&top[1].value);
  object_write_property(stack, symbol, 1);
}

// FUSED_WRITE_PROPERTY_LOCAL_BY_NAME (by_name) or FUSED_WRITE_PROPERTY_LOCAL at pc, on the object
// the LOCAL m holds: the value pushed as the operation after pc pushes it, the object not, where
// that push needs no lookup, the object is live and, read by name, no alias has its name; false,
// with nothing done, where the operations must run one by one.
inline bool push_value_for_held(VmStack* stack, const Memvar* m, code_position pc, bool by_name) {
  if (m->flag != MEMVAR_LOCAL || !writable_object_held(stack, &m->value)) return false;
  if (by_name && !no_alias_named(stack, static_cast<const VmOpReadFileObjectOrMemvarByName*>(*pc)->symbol)) {
    return false;
  }
  if (!plain_push_value(stack, pc[1], &stack->sp[-1].value)) return false;
  --stack->sp;
  return true;
}

// FUSED_READ_PROPERTY_LOCAL at pc: the property's value pushed, the object not, where the LOCAL
// holds a live object, no alias has the name it is read by and the read runs no code; false, with
// nothing done, where the operations must run one by one.
inline bool read_property_of_local(VmStack* stack, const VmOp* op, code_position pc) {
  const Memvar* m = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
  Memvar* sp = stack->sp;
  if (m->flag == MEMVAR_LOCAL && m->value.tag == VT_OBJECT && control_is_live(m->value.object.control) &&
      sp != stack->slots && object_member_hooks.access_stored != nullptr &&
      ((op->aux >> 16) == 0 ||
       no_alias_named(stack, static_cast<const VmOpReadFileObjectOrMemvarByName*>(pc[1])->symbol)) &&
      object_member_hooks.access_stored(m->value.object.object, stack,
                                        static_cast<const VmOpObjectReadProperty*>(pc[2])->symbol, &sp[-1].value)) {
    stack->sp = sp - 1;
    return true;
  }
  return false;
}

}  // namespace
}  // namespace qzbase
