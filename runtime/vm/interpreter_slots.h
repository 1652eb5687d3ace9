// interpreter_slots.h - the slot primitives of the interpreter loop: the errors it raises, pushes
// and pops, the running frame's local slots, moves of values between slots, and the stores of
// the value on top.
//
// The loop's own code: interpreter.cpp includes this and the other interpreter_*.h headers, and
// nothing else does, so their functions keep internal linkage and the compiler inlines them into
// the loop as it would its own. Those not declared inline are marked [[maybe_unused]]: a file that
// includes a header for a check of its own uses none of them.
#pragma once

#include "base/fast_paths.h"
#include "vm/interpreter.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"

namespace qzbase {
namespace {

[[noreturn, maybe_unused]] __attribute__((noinline, cold)) void raise(int code) { throw RuntimeError(code); }

[[noreturn, maybe_unused]] __attribute__((noinline, cold)) void raise_with_name(VmStack* stack, int code,
                                                                                symbol_id_type symbol) {
  throw RuntimeError(code, stack->symtable != nullptr ? stack->symtable->resolve(symbol) : String());
}

[[noreturn, maybe_unused]] __attribute__((noinline, cold)) void broken() { throw_assert_failed(); }

// Pushes an empty slot: kErrStackOverflow (nothing changed) when the stack is full.
inline Memvar* push(VmStack* stack) {
  Memvar* p = stack->sp;
  if (__builtin_expect(p == stack->slots, 0)) raise(kErrStackOverflow);
  --p;
  stack->sp = p;
  return p;
}

// Releases and pops slot 0.
inline void pop(VmStack* stack) {
  Memvar* p = stack->sp;
  p->value.release(stack);
  p->flag = MEMVAR_NONE;
  stack->sp = p + 1;
}

// Pops a slot known to hold no heap value.
inline void pop_plain(VmStack* stack) {
  Memvar* p = stack->sp;
  p->value.tag = VT_FALSE;
  p->flag = MEMVAR_NONE;
  stack->sp = p + 1;
}

// The defined local slot of offset k (flag 1 required).
inline Memvar* defined_local(VmStack* stack, offset_type k) {
  Memvar* m = stack->frame_arg_top - k;
  if (__builtin_expect(m->flag != MEMVAR_LOCAL, 0)) broken();
  return m;
}

inline Variant* deref(Variant* v) { return v->tag == VT_REFERENCE ? v->reference.target : v; }
inline const Variant* deref(const Variant* v) { return v->tag == VT_REFERENCE ? v->reference.target : v; }

// The three 10-bit slot numbers the fused array operations keep in aux.
inline unsigned aux_slot(uint32_t aux, unsigned k) { return (aux >> (10 * k)) & 0x3FF; }

// The slot bytes below base: fused operations keep slot offsets scaled to bytes, so that reaching a
// slot is one subtraction.
inline Memvar* slot_below(Memvar* base, uint32_t bytes) {
  return reinterpret_cast<Memvar*>(reinterpret_cast<char*>(base) - bytes);
}

// Moves src into the empty dst (src becomes empty).
inline void move_into(Variant* dst, Variant* src) {
  dst->raw_[0] = src->raw_[0];
  dst->raw_[1] = src->raw_[1];
  dst->raw_[2] = src->raw_[2];
  dst->raw_[3] = src->raw_[3];
  dst->tag = src->tag;
  src->tag = VT_FALSE;
}

// The assignment of WRITE_MEMVAR_BY_NAME and WRITE_MEMVAR_BY_OFFSET: slot 0 stored into the
// target and popped, and only then the old value released: a DESTROY that its release runs, and an
// error that DESTROY raises, find the assignment done and the stack as after it.
inline void assign_top(VmStack* stack, Variant* target) {
  Memvar* top = stack->sp;
  Variant old;
  if (target->tag != VT_FALSE) move_into(&old, target);
  if (top->value.tag == VT_REFERENCE) {
    try {
      (top->value.*Variant::val_functions[VT_REFERENCE])(target);  // the referenced value
    } catch (...) {
      old.release(stack);
      throw;
    }
    pop(stack);
  } else {
    move_into(target, &top->value);  // the same as a copy and a release, without the counts
    top->flag = MEMVAR_NONE;
    stack->sp = top + 1;
  }
  if (old.tag >= VT_STRING) old.release(stack);
}

// Slot 0 into result, popped.
inline void return_top(VmStack* stack, Variant* result) {
  Memvar* top = stack->sp;
  if (result->tag != VT_FALSE) result->release(stack);
  move_into(result, &top->value);
  top->flag = MEMVAR_NONE;
  stack->sp = top + 1;
}

// An operator's error handed to the frame's own loop (execute_program) instead of thrown: the loop
// takes it as it takes a thrown one, at the same position, without the native unwinding. The
// registers are left as an error passing through leaves them.
[[maybe_unused]] __attribute__((noinline, cold)) void hand_back_error(VmStack* stack, int code) {
  stack->deferred_error = RuntimeError(code);
  stack->deferred = VmStack::Deferred::error;
  stack->error_deferral_top = nullptr;
}

}  // namespace
}  // namespace qzbase
