// interpreter_fused.h - the bodies of the fused operations (vm/fuser.h), out of the interpreter
// loop's text: each one does what the operations it stands for do, on the common case it was
// made for, and tells the loop where to go on; where that case does not hold it changes nothing
// and the loop runs the operations one by one, as compiled.
//
// The loop's own code (see interpreter_slots.h). The bodies are inlined into the loop, so that a
// fused operation costs what it cost written there; the loop keeps one dispatch site for each
// place an operation goes on to (a jump taken, the next operation), as a branch's two ways predict
// apart. The one that runs a whole FOR loop, FUSED_FOR_ADD_LOOP, loops in a function of its own
// (run_for_add_loop), where its values stay in registers the interpreter loop's other operations
// do not crowd.
#pragma once

#include <cstring>

#include "values/comparison.h"
#include "values/object_ptr.h"
#include "values/string_internal.h"
#include "vm/calls.h"
#include "vm/interpreter_elements.h"
#include "vm/interpreter_names.h"
#include "vm/interpreter_operators.h"
#include "vm/object_members.h"

namespace qzbase {
namespace {

// Where a fused operation sends the loop: the operations one by one, as compiled (nothing done);
// a jump taken, or on after the operation, at the position it left in pc.
enum class Go { compiled, jump, next };

// The target of the jump operation o.
template <class T>
__attribute__((always_inline)) inline code_position jump_target(const VmOp* o) {
  return reinterpret_cast<code_position>(static_cast<const T*>(o)->target);
}

// fused FOR test: READ_LOCAL_MEMVAR_BY_OFFSET (step), READ_LOCAL_MEMVAR_BY_OFFSET (limit),
// READ_LOCAL_MEMVAR_BY_OFFSET (counter), FOR_COND_FALSE_JUMP; aux: the limit's and the counter's
// slots in bytes, limit | counter << 16
__attribute__((always_inline)) inline Go fused_for_test(VmStack* stack, const VmOp* op, code_position& pc) {
  Memvar* base = stack->frame_arg_top;
  const Memvar* step = base - static_cast<const VmOpReadLocalMemvarByOffset*>(op)->offset;
  const Memvar* limit = slot_below(base, op->aux & 0xFFFF);
  const Memvar* var = slot_below(base, op->aux >> 16);
  if (step->flag == MEMVAR_LOCAL && limit->flag == MEMVAR_LOCAL && var->flag == MEMVAR_LOCAL &&
      step->value.tag == VT_INTEGER && var->value.tag == VT_INTEGER) {
    int ends = for_ends(var->value.integer.value, step->value.integer.value, &limit->value);
    if (ends > 0) {
      pc = jump_target<VmOpForCondFalseJump>(pc[3]);
      return Go::jump;
    }
    if (ends == 0) {
      pc += 4;
      return Go::next;
    }
  }
  return Go::compiled;
}

// Where FUSED_FOR_STEP sends the loop: the FOR loop ended (pc at the jump out), back to the body
// (pc there, the operation present), the counter stepped (pc at the loop's test), or the
// operations one by one (nothing done).
enum class ForStep { compiled, ended, body, test };

// fused FOR step: READ_LOCAL_MEMVAR_BY_OFFSET (step), READ_ADD_WRITE_LOCAL (counter), JUMP; aux:
// the counter's slot in bytes, and above it the limit's when the jump leads to the fused test of
// the same step and counter and the step's slot is the one past the limit's. loop_body: the body
// of the FOR loop whose step ran last, which the interpreter loop keeps.
__attribute__((always_inline)) inline ForStep fused_for_step(VmStack* stack, const VmOp* op, code_position& pc,
                                                             code_position& loop_body) {
  Memvar* base = stack->frame_arg_top;
  Memvar* var = slot_below(base, op->aux & 0xFFFF);
  if (op->aux >> 16) {  // the whole step and test on the three slots
    const Memvar* limit = slot_below(base, op->aux >> 16);
    const Memvar* step = limit - 1;
    int64_t sum;
    if (step->flag == MEMVAR_LOCAL && var->flag == MEMVAR_LOCAL && limit->flag == MEMVAR_LOCAL &&
        step->value.tag == VT_INTEGER && var->value.tag == VT_INTEGER &&
        !__builtin_add_overflow(var->value.integer.value, step->value.integer.value, &sum)) {
      int ends = for_ends(sum, step->value.integer.value, &limit->value);
      if (ends >= 0) {
        var->value.integer.value = sum;
        code_position test = jump_target<VmOpJump>(pc[2]);
        if (ends > 0) {
          pc = jump_target<VmOpForCondFalseJump>(test[3]);
          return ForStep::ended;
        }
        // Back to the body. The body's position, when it is the one kept from the last step,
        // comes from that copy: the loads of the jump's target then only confirm it, and the
        // next operation need not wait for them. Compared through a difference the compiler
        // cannot see into, so that it keeps the copy instead of putting the loaded value in its
        // place, and with a branch, not a conditional move that would wait for both.
        code_position body = test + 4;
        uintptr_t difference = reinterpret_cast<uintptr_t>(body) - reinterpret_cast<uintptr_t>(loop_body);
        asm("" : "+r"(difference));
        if (__builtin_expect(difference == 0, 1)) {
          pc = loop_body;
        } else {
          asm volatile("");
          pc = loop_body = body;
        }
        return ForStep::body;
      }
    }
  }
  const Memvar* step = base - static_cast<const VmOpReadLocalMemvarByOffset*>(op)->offset;
  int64_t sum;
  if (step->flag == MEMVAR_LOCAL && var->flag == MEMVAR_LOCAL && step->value.tag == VT_INTEGER &&
      var->value.tag == VT_INTEGER &&
      !__builtin_add_overflow(var->value.integer.value, step->value.integer.value, &sum)) {
    var->value.integer.value = sum;
    pc = jump_target<VmOpJump>(pc[2]);
    return ForStep::test;
  }
  return ForStep::compiled;
}

// fused READ_BY_NAME of a LOCAL: the slot, while no table could have a field of the name or the
// name cache holds that the table names are read from has none; aux: the slot in bytes
__attribute__((always_inline)) inline bool fused_read_local_by_name(VmStack* stack, const VmOp* op) {
  const Memvar* m = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
  if (m->flag == MEMVAR_LOCAL && (no_table_hides_names(stack) || cached_as_no_field(stack, op))) {
    Memvar* slot = push(stack);
    if (m->value.tag < VT_STRING) {  // plain values: the words that hold them, no count to take
      slot->value.raw_[0] = m->value.raw_[0];
      slot->value.raw_[1] = m->value.raw_[1];
      slot->value.tag = m->value.tag;
      return true;
    }
    m->value.copy(&slot->value);
    return true;
  }
  return false;
}

// fused READ_BY_NAME of a LOCAL and FUSED_CONST_CMP_JUMP: the LOCAL's integer compared with the
// constant, nothing pushed; aux: the slot in bytes
__attribute__((always_inline)) inline Go fused_local_const_cmp_jump(VmStack* stack, const VmOp* op, code_position& pc) {
  const Memvar* m = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
  if (m->flag == MEMVAR_LOCAL && m->value.tag == VT_INTEGER) {
    if (no_table_hides_names(stack)) {
      // The CASEs of a DO CASE on the same LOCAL: a false test leads straight to the next one
      // (aux >> 16 places on, as the fuser found it), which finds the slot and the tables as this
      // one did; the tests run here one after the other without a dispatch.
      const int64_t value = m->value.integer.value;
      uint32_t link = op->aux >> 16;
      for (;;) {
        const VmOp* compare = pc[1];
        const int64_t constant = static_cast<const VmOpReadConstInteger*>(compare)->value;
        if (compare->aux == OP_BINARY_EQ ? value == constant : int_cmp_result(compare->aux, value, constant)) {
          pc += 4;
          return Go::next;
        }
        const VmOp* next = link != 0 ? pc[link] : nullptr;
        if (next == nullptr || next->opcode != OP_FUSED_LOCAL_CONST_CMP_JUMP) {
          pc = jump_target<VmOpCondFalseOrNullJump>(pc[3]);
          return Go::jump;
        }
        pc += link;
        link = next->aux >> 16;
      }
    }
    if (cached_as_no_field(stack, op)) {
      const VmOp* compare = pc[1];
      if (!int_cmp_result(compare->aux, m->value.integer.value,
                          static_cast<const VmOpReadConstInteger*>(compare)->value)) {
        pc = jump_target<VmOpCondFalseOrNullJump>(pc[3]);
        return Go::jump;
      }
      pc += 4;
      return Go::next;
    }
  }
  return Go::compiled;
}

// fused BINARY_ADD in a chain that starts with the read of a LOCAL: the right text appended in
// place where the LOCAL is the left text's only other holder and sees none of the bytes past it
__attribute__((always_inline)) inline bool fused_add_past_local(VmStack* stack, const VmOp* op) {
  Memvar* sp = stack->sp;
  Variant* left = &sp[1].value;
  const Variant* right = &sp[0].value;
  if (left->tag == VT_STRING && right->tag == VT_STRING) {
    const Memvar* m = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
    const Variant* held = &m->value;
    if (held->tag == VT_REFERENCE) held = held->reference.target;
    if (m->flag == MEMVAR_LOCAL && held != left && held->tag == VT_STRING &&
        held->string.buffer() == left->string.buffer() && held->string.read() == left->string.read() &&
        held->string.size() <= left->string.size() && string_add_past_known_prefix(&left->string, right->string)) {
      pop(stack);
      return true;
    }
  }
  return false;
}

// fused READ_BY_NAME of a LOCAL and READ_ADD_WRITE_LOCAL: s = s + i on two LOCAL integers; aux:
// the slots in bytes, the one read | the one of READ_ADD_WRITE_LOCAL << 16
__attribute__((always_inline)) inline bool fused_add_local_by_name(VmStack* stack, const VmOp* op) {
  if (no_table_hides_names(stack)) {
    Memvar* base = stack->frame_arg_top;
    const Memvar* m = slot_below(base, op->aux & 0xFFFF);
    Memvar* target = slot_below(base, op->aux >> 16);
    int64_t sum;
    if (m->flag == MEMVAR_LOCAL && target->flag == MEMVAR_LOCAL && m->value.tag == VT_INTEGER &&
        target->value.tag == VT_INTEGER &&
        !__builtin_add_overflow(target->value.integer.value, m->value.integer.value, &sum)) {
      target->value.integer.value = sum;
      return true;
    }
  }
  return false;
}

// Where a FUSED_FOR_ADD_LOOP's loop ended: the loop's end (Go::jump), the step to run as its own
// operation (Go::next), or the body (Go::compiled), with the position there.
struct add_loop_end_st {
  Go go;
  code_position pc;
};

// The loop of fused_for_add_loop from the operation at pc, on slots of the kinds it checked that do
// not overlap but for an addend that is the counter: out of the interpreter loop's body, with the
// sum and the counter in locals of its own, stored where the loop leaves as the operations one by
// one would have left them.
[[maybe_unused]] __attribute__((noinline)) add_loop_end_st run_for_add_loop(Memvar* sum, const Memvar* addend,
                                                                            Memvar* var, const Memvar* limit,
                                                                            int64_t st, code_position pc) {
  const bool adds_counter = addend == var;
  const int64_t fixed = addend->value.integer.value;
  int64_t s = sum->value.integer.value;
  int64_t v = var->value.integer.value;
  add_loop_end_st end{Go::compiled, pc};
  for (;;) {
    int64_t r;
    if (__builtin_add_overflow(s, adds_counter ? v : fixed, &r)) break;
    s = r;
    int64_t next;
    const int ends = __builtin_add_overflow(v, st, &next) ? -1 : for_ends(next, st, &limit->value);
    if (__builtin_expect(ends < 0, 0)) {
      end = {Go::next, pc + 2};
      break;
    }
    v = next;
    if (ends > 0) {
      code_position test = jump_target<VmOpJump>(pc[4]);
      end = {Go::jump, jump_target<VmOpForCondFalseJump>(test[3])};
      break;
    }
  }
  sum->value.integer.value = s;
  var->value.integer.value = v;
  return end;
}

// fused FUSED_ADD_LOCAL_BY_NAME (s = s + i) as the whole body of a FOR loop, FUSED_FOR_STEP (of
// the whole step and test) after it: body, step and test run here until the loop ends. Nothing
// else runs meanwhile, so what holds of the tables, the slots' kinds, the step and the limit at
// the start holds throughout, and the sum and the counter only ever take integers. Where a sum
// would not fit, or the limit decides nothing here, the body or the step goes on as its own
// operation takes it: Go::next with pc at the step. A sum that is also the addend or the counter
// (s = s + s, i = i + i) runs as the operations one by one.
__attribute__((always_inline)) inline Go fused_for_add_loop(VmStack* stack, const VmOp* op, code_position& pc) {
  const VmOp* step_op = pc[2];
  Memvar* base = stack->frame_arg_top;
  const Memvar* addend = slot_below(base, op->aux & 0xFFFF);
  Memvar* sum = slot_below(base, op->aux >> 16);
  Memvar* var = slot_below(base, step_op->aux & 0xFFFF);
  const Memvar* limit = slot_below(base, step_op->aux >> 16);
  const Memvar* step = limit - 1;
  if (no_table_hides_names(stack) && addend->flag == MEMVAR_LOCAL && sum->flag == MEMVAR_LOCAL &&
      var->flag == MEMVAR_LOCAL && limit->flag == MEMVAR_LOCAL && step->flag == MEMVAR_LOCAL &&
      addend->value.tag == VT_INTEGER && sum->value.tag == VT_INTEGER && var->value.tag == VT_INTEGER &&
      step->value.tag == VT_INTEGER && sum != addend && sum != var && limit != sum && limit != var) {
    const add_loop_end_st end = run_for_add_loop(sum, addend, var, limit, step->value.integer.value, pc);
    pc = end.pc;
    return end.go;
  }
  return Go::compiled;
}

// fused READ_CONST_INTEGER and BINARY_ADD or BINARY_SUB: the constant into the integer on top
__attribute__((always_inline)) inline bool fused_const_add_sub(VmStack* stack, const VmOp* op) {
  Variant* top = &stack->sp->value;
  int64_t k = static_cast<const VmOpReadConstInteger*>(op)->value;
  int64_t r;
  if (top->tag == VT_INTEGER && !(op->aux == OP_BINARY_ADD ? __builtin_add_overflow(top->integer.value, k, &r)
                                                           : __builtin_sub_overflow(top->integer.value, k, &r))) {
    top->integer.value = r;
    return true;
  }
  return false;
}

// fused READ_CONST_INTEGER and READ_ADD_WRITE_LOCAL
__attribute__((always_inline)) inline Go fused_const_add_local(VmStack* stack, const VmOp* op, code_position& pc) {
  Memvar* m = stack->frame_arg_top - static_cast<const VmOpReadAddWriteLocal*>(pc[1])->offset;
  if (m->flag == MEMVAR_LOCAL) {
    Variant* target = deref(&m->value);
    int64_t sum;
    if (target->tag == VT_INTEGER &&
        !__builtin_add_overflow(target->integer.value, static_cast<const VmOpReadConstInteger*>(op)->value, &sum)) {
      target->integer.value = sum;
      pc += 2;
      // The end of a CASE's or an IF's branch (s = s + 1): its jump out taken here, so that the
      // dispatch after this operation leads to one place.
      const VmOp* after = *pc;
      if (after != nullptr && after->opcode == OP_JUMP) {
        pc = jump_target<VmOpJump>(after);
        return Go::jump;
      }
      return Go::next;
    }
  }
  return Go::compiled;
}

// fused UNARY_NOT and COND_FALSE_OR_NULL_JUMP on a logical value
__attribute__((always_inline)) inline Go fused_not_jump(VmStack* stack, code_position& pc) {
  uint8_t tag = stack->sp->value.tag;
  if (tag != VT_TRUE && tag != VT_FALSE) return Go::compiled;
  pop_plain(stack);
  if (tag == VT_TRUE) {
    pc = jump_target<VmOpCondFalseOrNullJump>(pc[1]);
    return Go::jump;
  }
  pc += 2;
  return Go::next;
}

// fused comparison (BINARY_EQ .. BINARY_EQ_EQ, in aux) and COND_FALSE_OR_NULL_JUMP: two integers
// compared and the jump taken, nothing pushed
__attribute__((always_inline)) inline Go fused_cmp_jump(VmStack* stack, const VmOp* op, code_position& pc) {
  Memvar* sp = stack->sp;
  if (sp[0].value.tag == VT_INTEGER && sp[1].value.tag == VT_INTEGER) {
    bool r = int_cmp_result(op->aux, sp[1].value.integer.value, sp[0].value.integer.value);
    sp[0].value.tag = sp[1].value.tag = VT_FALSE;
    sp[0].flag = sp[1].flag = MEMVAR_NONE;
    stack->sp = sp + 2;
    if (!r) {
      pc = jump_target<VmOpCondFalseOrNullJump>(pc[1]);
      return Go::jump;
    }
    pc += 2;
    return Go::next;
  }
  return Go::compiled;
}

// fused ESP_ALLOC, READ_BY_NAME of a LOCAL and READ_MEMVAR_INDEX_LOCAL: a[i] pushed (or, with
// READ_ADD_WRITE_LOCAL after them, added into a LOCAL integer); the operations done, 0 for none
__attribute__((always_inline)) inline unsigned fused_read_item_local_index(VmStack* stack, const VmOp* op) {
  if (no_table_hides_names(stack)) {
    Memvar* base = stack->frame_arg_top;
    const Memvar* index = base - aux_slot(op->aux, 0);
    const Memvar* array = base - aux_slot(op->aux, 1);
    if (index->flag == MEMVAR_LOCAL && array->flag == MEMVAR_LOCAL && index->value.tag == VT_INTEGER) {
      return read_item(stack, base, op->aux, index, array);
    }
  }
  return 0;
}

// fused READ_BY_NAME of a LOCAL and WRITE_ARRAY_BY_OFFSET: the value on top stored into a[i]
__attribute__((always_inline)) inline bool fused_write_item_local_index(VmStack* stack, const VmOp* op) {
  if (no_table_hides_names(stack)) {
    Memvar* base = stack->frame_arg_top;
    const Memvar* index = base - aux_slot(op->aux, 0);
    Memvar* array = base - aux_slot(op->aux, 1);
    Memvar* top = stack->sp;
    if (index->flag == MEMVAR_LOCAL && array->flag == MEMVAR_LOCAL && index->value.tag == VT_INTEGER &&
        top->value.tag != VT_REFERENCE) {
      Variant* container = deref(&array->value);
      if (container->tag == VT_ARRAY) {
        Variant* element =
            array_plain_item_for_write(container->array, static_cast<size_t>(index->value.integer.value));
        if (element != nullptr) {
          __builtin_prefetch(element + 16, 1);  // a loop over the elements: the lines ahead of it
          move_into(element, &top->value);
          top->flag = MEMVAR_NONE;
          stack->sp = top + 1;
          return true;
        }
      }
    }
  }
  return false;
}

// fused READ_BY_NAME of a LOCAL (v), READ_BY_NAME of a LOCAL (i) and WRITE_ARRAY_BY_OFFSET: v's
// plain value stored into a[i]
__attribute__((always_inline)) inline bool fused_write_local_item_local_index(VmStack* stack, const VmOp* op) {
  if (no_table_hides_names(stack)) {
    Memvar* base = stack->frame_arg_top;
    const Memvar* value = base - aux_slot(op->aux, 0);
    const Memvar* index = base - aux_slot(op->aux, 1);
    Memvar* array = base - aux_slot(op->aux, 2);
    if (value->flag == MEMVAR_LOCAL && index->flag == MEMVAR_LOCAL && array->flag == MEMVAR_LOCAL &&
        value->value.tag < VT_STRING && index->value.tag == VT_INTEGER) {
      Variant* container = deref(&array->value);
      if (container->tag == VT_ARRAY) {
        Variant* element =
            array_plain_item_for_write(container->array, static_cast<size_t>(index->value.integer.value));
        if (element != nullptr) {
          __builtin_prefetch(element + 16, 1);
          element->raw_[0] = value->value.raw_[0];
          element->raw_[1] = value->value.raw_[1];
          element->tag = value->value.tag;
          return true;
        }
      }
    }
  }
  return false;
}

// The fallback of the two above: the LOCAL of aux slot 0 pushed as its READ_BY_NAME pushes it,
// while no table could have a field of its name; false where READ_BY_NAME must run.
__attribute__((always_inline)) inline bool read_local_in_aux_slot0(VmStack* stack, const VmOp* op) {
  if (no_table_hides_names(stack)) {
    const Memvar* m = stack->frame_arg_top - aux_slot(op->aux, 0);
    if (m->flag == MEMVAR_LOCAL) {
      Memvar* slot = push(stack);
      m->value.copy(&slot->value);
      return true;
    }
  }
  return false;
}

// the CALL_SPEC_DO of a FUSED_CREATE_NAME (aux: the distance back to it): an empty name slot
// means the name was passed over; the object made through the stack's cache of the site's
// class (true), or the name put into its slot and the built-in called as compiled (it raises)
__attribute__((always_inline)) inline bool fused_create_call(VmStack* stack, const VmOp* op, code_position pc,
                                                             code_position* ipp) {
  auto* o = static_cast<const VmOpCallSpecDo*>(op);
  Variant* name_slot = &stack->sp[o->count - 1].value;
  if (name_slot->tag == VT_FALSE) {
    *ipp = pc;
    const String& name = static_cast<const VmOpReadConstString*>(pc[-static_cast<ptrdiff_t>(op->aux)])->value;
    if (call_create_named(stack, op, name, o->count)) return true;
    name_slot->set_string(name);
  }
  return false;
}

// fused ESP_ALLOC and the read of a LOCAL's object for a FUSED_OBJECT_CALL_LOCAL: the result's
// slot and an empty one for the object pushed; aux: the slot in bytes, bit 16 when read by name
__attribute__((always_inline)) inline bool fused_call_alloc_local(VmStack* stack, const VmOp* op, code_position pc) {
  const Memvar* m = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
  if (m->flag == MEMVAR_LOCAL && m->value.tag == VT_OBJECT && control_is_live(m->value.object.control) &&
      stack->sp - stack->slots >= 2 &&
      ((op->aux >> 16) == 0 ||
       no_alias_named(stack, static_cast<const VmOpReadFileObjectOrMemvarByName*>(pc[1])->symbol))) {
    stack->sp -= 2;  // slots below the stack pointer are empty
    return true;
  }
  return false;
}

// fused FOR EACH step (ESP_ALLOC, the enumerator's read, MOVENEXT, the jump out, ESP_ALLOC, the
// read again, VALUE): over an array, the element pushed where VALUE would have put it and the
// write of the loop variable next; aux: the enumerator's slot in bytes
__attribute__((always_inline)) inline Go fused_for_each_step(VmStack* stack, const VmOp* op, code_position& pc) {
  const Memvar* m = slot_below(stack->frame_arg_top, op->aux);
  if (m->flag == MEMVAR_LOCAL && m->value.tag == VT_OBJECT && control_is_live(m->value.object.control) &&
      stack->sp != stack->slots && object_member_hooks.next_array_element != nullptr) {
    const int next = object_member_hooks.next_array_element(
        m->value.object.object, stack, static_cast<const VmOpObjectCall*>(pc[2])->symbol, &stack->sp[-1].value);
    if (next > 0) {
      --stack->sp;  // slots below the stack pointer are empty
      pc += 7;
      return Go::next;
    }
    if (next == 0) {
      pc = jump_target<VmOpCondFalseOrNullJump>(pc[3]);
      return Go::jump;
    }
  }
  return Go::compiled;
}

// fused read of a LOCAL's object for a FUSED_OBJECT_WRITE_LOCAL: an empty slot pushed in its
// place; aux: the read's opcode, the slot in bytes << 8
__attribute__((always_inline)) inline bool fused_write_alloc_local(VmStack* stack, const VmOp* op) {
  const bool by_name = (op->aux & 0xFF) == OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME;
  const Memvar* m = slot_below(stack->frame_arg_top, op->aux >> 8);
  if (m->flag == MEMVAR_LOCAL && m->value.tag == VT_OBJECT && control_is_live(m->value.object.control) &&
      stack->sp != stack->slots &&
      (!by_name || no_alias_named(stack, static_cast<const VmOpReadFileObjectOrMemvarByName*>(op)->symbol))) {
    --stack->sp;  // slots below the stack pointer are empty
    return true;
  }
  return false;
}

// fused FUSED_READ_LOCAL_BY_NAME (x), the push of a LOCAL read by name or of an integer constant
// (y) and BINARY_ADD .. BINARY_MOD: x op y pushed; aux: x's slot in bytes, y's slot << 16 (0: the
// constant), the operation << 30
__attribute__((always_inline)) inline bool fused_local_arith(VmStack* stack, const VmOp* op, code_position pc) {
  Memvar* base = stack->frame_arg_top;
  const Memvar* x = slot_below(base, op->aux & 0xFFFF);
  if (x->flag == MEMVAR_LOCAL && x->value.tag == VT_INTEGER && no_table_hides_names(stack)) {
    const uint32_t y_slot = (op->aux >> 16) & 0x3FFF;
    const Memvar* y = base - y_slot;
    int64_t r;
    if ((y_slot == 0 || (y->flag == MEMVAR_LOCAL && y->value.tag == VT_INTEGER)) &&
        int_arith(op->aux >> 30, x->value.integer.value,
                  y_slot != 0 ? y->value.integer.value : static_cast<const VmOpReadConstInteger*>(pc[1])->value, &r)) {
      Memvar* slot = push(stack);
      slot->value.integer.value = r;
      slot->value.tag = VT_INTEGER;
      return true;
    }
  }
  return false;
}

// fused FUSED_READ_LOCAL_BY_NAME (y) and BINARY_ADD .. BINARY_MOD: the integer on top op y, nothing
// pushed; aux: y's slot in bytes, the operation << 30
__attribute__((always_inline)) inline bool fused_arith_local(VmStack* stack, const VmOp* op) {
  const Memvar* y = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
  Variant* top = &stack->sp->value;
  int64_t r;
  if (y->flag == MEMVAR_LOCAL && y->value.tag == VT_INTEGER && top->tag == VT_INTEGER && no_table_hides_names(stack) &&
      int_arith(op->aux >> 30, top->integer.value, y->value.integer.value, &r)) {
    top->integer.value = r;
    return true;
  }
  return false;
}

// fused READ_CONST_INTEGER and BINARY_MUL or BINARY_MOD: the constant into the integer on top;
// aux: the operation (2 or 3, as in FUSED_LOCAL_ARITH)
__attribute__((always_inline)) inline bool fused_const_mul_mod(VmStack* stack, const VmOp* op) {
  Variant* top = &stack->sp->value;
  int64_t r;
  if (top->tag == VT_INTEGER &&
      int_arith(op->aux, top->integer.value, static_cast<const VmOpReadConstInteger*>(op)->value, &r)) {
    top->integer.value = r;
    return true;
  }
  return false;
}

// fused READ_BY_NAME of a LOCAL, the push of an integer constant and BINARY_ADD .. BINARY_MOD: the
// result pushed, or with WRITE_MEMVAR_BY_OFFSET after them (aux bit 30) stored into that LOCAL;
// aux: the slots read and written, the operation at bit 20. The operations done, 0 for none.
__attribute__((always_inline)) inline unsigned fused_local_const_arith(VmStack* stack, const VmOp* op,
                                                                       code_position pc) {
  if (no_table_hides_names(stack)) {
    Memvar* base = stack->frame_arg_top;
    const Memvar* left = base - aux_slot(op->aux, 0);
    int64_t r;
    if (left->flag == MEMVAR_LOCAL && left->value.tag == VT_INTEGER &&
        int_arith((op->aux >> 20) & 3, left->value.integer.value,
                  static_cast<const VmOpReadConstInteger*>(pc[1])->value, &r)) {
      if (op->aux >> 30) {
        Memvar* written = base - aux_slot(op->aux, 1);
        Variant* target = written->flag == MEMVAR_LOCAL ? deref(&written->value) : nullptr;
        if (target != nullptr && target->tag < VT_STRING) {  // as WRITE_MEMVAR_BY_OFFSET stores a plain value
          target->integer.value = r;
          target->tag = VT_INTEGER;
          return 4;
        }
      }
      Memvar* slot = push(stack);
      slot->value.integer.value = r;
      slot->value.tag = VT_INTEGER;
      return 3;
    }
  }
  return 0;
}

// fused READ_CONST_INTEGER and a JUMP to READ_ADD_WRITE_LOCAL: the constant added into the LOCAL
// and the operation after READ_ADD_WRITE_LOCAL next (true, pc there); aux: the LOCAL's slot in
// bytes
__attribute__((always_inline)) inline bool fused_const_jump_add_local(VmStack* stack, const VmOp* op,
                                                                      code_position& pc) {
  Memvar* m = slot_below(stack->frame_arg_top, op->aux);
  if (m->flag == MEMVAR_LOCAL) {
    Variant* target = deref(&m->value);
    int64_t sum;
    if (target->tag == VT_INTEGER &&
        !__builtin_add_overflow(target->integer.value, static_cast<const VmOpReadConstInteger*>(op)->value, &sum)) {
      target->integer.value = sum;
      pc = jump_target<VmOpJump>(pc[1]) + 1;
      return true;
    }
  }
  return false;
}

// fused READ_CONST_INTEGER, comparison (BINARY_EQ .. BINARY_EQ_EQ, in aux) and
// COND_FALSE_OR_NULL_JUMP: the integer on top compared with the constant
__attribute__((always_inline)) inline Go fused_const_cmp_jump(VmStack* stack, const VmOp* op, code_position& pc) {
  Memvar* sp = stack->sp;
  if (sp->value.tag == VT_INTEGER) {
    bool r = int_cmp_result(op->aux, sp->value.integer.value, static_cast<const VmOpReadConstInteger*>(op)->value);
    sp->value.tag = VT_FALSE;
    sp->flag = MEMVAR_NONE;
    stack->sp = sp + 1;
    if (!r) {
      pc = jump_target<VmOpCondFalseOrNullJump>(pc[2]);
      return Go::jump;
    }
    pc += 3;
    return Go::next;
  }
  return Go::compiled;
}

// fused ESP_ALLOC, the pushes of the arguments (constants and LOCALs, each perhaps with the cast
// of its parameter) and the CALL_SPEC_DO of a built-in that only reads them: texts passed as
// their holders keep them, without a count; the operations one by one (false, nothing done) where
// a LOCAL's read would not take its slot, a cast would change or refuse its value, or the stack
// is short. aux: the count of arguments | the operations before the call << 8. The built-in is
// called with pc (and *ipp) at its CALL_SPEC_DO.
__attribute__((always_inline)) inline bool fused_call_borrowed(VmStack* stack, const VmOp* op, code_position& pc,
                                                               code_position* ipp) {
  const uint32_t n = op->aux & 0xFF;
  const uint32_t span = (op->aux >> 8) & 0xFF;
  Memvar* sp = stack->sp;
  if (static_cast<size_t>(sp - stack->slots) <= n) return false;
  const Variant* held[kMaxBorrowedArguments] = {};  // each LOCAL's value (a reference followed)
  uint8_t tag = VT_FALSE;                           // the value the last push gives
  uint32_t arg = 0;
  for (uint32_t k = 1; k <= span; ++k) {
    const VmOp* a = pc[k];
    const Memvar* m = nullptr;
    switch (a->opcode) {
      case OP_FUSED_READ_LOCAL_BY_NAME:
        m = slot_below(stack->frame_arg_top, a->aux & 0xFFFF);
        if (m->flag != MEMVAR_LOCAL || !(no_table_hides_names(stack) || cached_as_no_field(stack, a))) {
          return false;
        }
        break;
      case OP_READ_LOCAL_MEMVAR_BY_OFFSET:
        m = stack->frame_arg_top - static_cast<const VmOpReadLocalMemvarByOffset*>(a)->offset;
        if (m->flag != MEMVAR_LOCAL) return false;
        break;
      case OP_READ_CONST_STRING:
        tag = VT_STRING;
        ++arg;
        continue;
      case OP_READ_CONST_INTEGER:
        tag = VT_INTEGER;
        ++arg;
        continue;
      case OP_READ_CONST_TRUE:
        tag = VT_TRUE;
        ++arg;
        continue;
      case OP_READ_CONST_FALSE:
        tag = VT_FALSE;
        ++arg;
        continue;
      case OP_CAST_TO_NOT_NULL:
        if (tag == VT_NULL) return false;
        continue;
      default:  // an implicit cast: passed where the value has its type, or is a null it lets by
        if (a->opcode < OP_CAST_TO_BOOLEAN_IMPLICITLY || a->opcode > OP_CAST_TO_OBJECT_IMPLICITLY) return false;
        if (!(implicit_cast_keeps(a->opcode, tag) || (tag == VT_NULL && cast_allows_null(a)))) return false;
        continue;
    }
    held[arg] = deref(&m->value);
    tag = held[arg]->tag;
    ++arg;
  }
  if (arg != n) broken();
  // Nothing can fail from here to the call: the slots are filled as the pushes would fill them.
  uint32_t borrowed = 0;
  --sp;  // the result's, empty
  arg = 0;
  for (uint32_t k = 1; k <= span; ++k) {
    const VmOp* a = pc[k];
    if (a->opcode >= OP_CAST_TO_BOOLEAN_IMPLICITLY && a->opcode <= OP_CAST_TO_NOT_NULL) continue;
    Variant* slot = &(--sp)->value;
    const uint32_t bit = 1u << (n - 1 - arg);
    const Variant* v = held[arg++];
    switch (a->opcode) {
      case OP_READ_CONST_STRING:
        std::memcpy(static_cast<void*>(&slot->string), &static_cast<const VmOpReadConstString*>(a)->value,
                    sizeof(String));
        slot->tag = VT_STRING;
        borrowed |= bit;
        continue;
      case OP_READ_CONST_INTEGER:
        slot->integer.value = static_cast<const VmOpReadConstInteger*>(a)->value;
        slot->tag = VT_INTEGER;
        continue;
      case OP_READ_CONST_TRUE:
        slot->tag = VT_TRUE;
        continue;
      case OP_READ_CONST_FALSE:
        continue;
      default:
        break;
    }
    if (v->tag <= VT_STRING) {  // plain values, and texts without a count
      slot->raw_[0] = v->raw_[0];
      slot->raw_[1] = v->raw_[1];
      slot->raw_[2] = v->raw_[2];
      slot->raw_[3] = v->raw_[3];
      slot->tag = v->tag;
      if (v->tag == VT_STRING) borrowed |= bit;
    } else {
      v->copy(slot);
    }
  }
  stack->sp = sp;
  pc += span + 1;
  op = *pc;
  *ipp = pc;
  call_native_function_borrowed(stack, static_cast<const VmOpCallSpecDo*>(op)->function, n, borrowed);
  return true;
}

}  // namespace
}  // namespace qzbase
