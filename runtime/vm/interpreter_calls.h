// interpreter_calls.h - the calls the interpreter loop makes and ends itself: the entry and the
// plain return of a frame it runs inline, the marking of a callee's parameters, macros, TRY's
// handler records and REPLACE of a constant field name.
//
// The loop's own code (see interpreter_slots.h).
#pragma once

#include <memory>
#include <utility>

#include "values/value_text.h"
#include "vm/calls.h"
#include "vm/execute.h"
#include "vm/frame_inline.h"
#include "vm/interpreter_names.h"
#include "vm/object_members.h"
#include "vm/program.h"

namespace qzbase {
namespace {

// INSTALL_ERROR_HANDLER: one record per operation in the frame's list.
[[maybe_unused]] void install_error_handler(VmStack* stack, const VmOpInstallErrorHandler* op) {
  VmFrame* f = stack->frame;
  if (f == nullptr) throw RuntimeError(kErrNotAvailable, String("TRY outside a program"));
  for (handler_record_st* h = f->handlers; h != nullptr; h = h->next) {
    if (h->handler == op) return;
  }
  f->handlers = new handler_record_st{op, f->handlers};
}

// The source location of the operation at position of program, from its debug information; false
// when it has none. The last few found are kept per thread by program serial and position (a
// program never changes once built): a macro in a loop asks for the same one each time.
[[maybe_unused]] bool macro_location(const Program* program, const VmOp* const* position, document_location_st* out) {
  struct memo_st {
    uint64_t serial = 0;
    const VmOp* const* position = nullptr;
    document_location_st location{};
  };
  static thread_local memo_st memo[4];
  const uint64_t serial = program->serial();
  memo_st& slot = memo[(reinterpret_cast<uintptr_t>(position) / sizeof(VmOp*)) & 3];
  if (slot.serial == serial && slot.position == position && serial != 0) {
    *out = slot.location;
    return true;
  }
  const DebugInfo* debug = program->debug_info();
  if (debug == nullptr || !debug->location_of(position, out)) return false;
  if (!fast_paths_on()) return true;
  slot.serial = serial;
  slot.position = position;
  slot.location = *out;
  return true;
}

// MACRO: returns true when the compiled command returned a value (the loop then leaves).
[[maybe_unused]] bool run_macro(VmStack* stack, const VmOp* const* position, Variant* result) {
  String text = variant_to_string(stack->sp->value);
  pop(stack);
  document_location_st location{};
  bool located = false;
  if (stack->frame != nullptr) {
    located = macro_location(stack->frame->program, position, &location);
    if (!located) raise(kErrRecursiveMacro);
  }
  if (vm_macro_compiler == nullptr) throw RuntimeError(kErrNotAvailable, String("macro substitution"));
  const std::shared_ptr<const Program> program = vm_macro_compiler(stack, text, located ? &location : nullptr);
  Variant temp;
  code_position inner = program->code();
  vm_execute_opcode(stack, inner, &temp);
  if (*inner != nullptr && (*inner)->opcode == OP_RETURN) {
    temp.release(stack);
    return false;
  }
  if (result->tag != VT_FALSE) result->release(stack);
  move_into(result, &temp);
  return true;
}

enum class ReplaceCall { done, leave, command };

// FUSED_REPLACE_CALL at pc (aux: the distance back to the name's FUSED_REPLACE_NAME): the field
// stored by the built-ins' short way, as CALL_SPEC_VOID calls a command (leave: an error or THROW
// handed back, for the caller); command: the name put into its slot for the command to run.
__attribute__((always_inline)) inline ReplaceCall replace_call(VmStack* stack, const VmOp* op, code_position pc,
                                                               bool may_defer) {
  // The name's slot holds the text where the name was pushed as written.
  if (stack->sp[2].value.tag != VT_FALSE) return ReplaceCall::command;
  const String& name = static_cast<const VmOpReadConstString*>(pc[-static_cast<ptrdiff_t>(op->aux)])->value;
  bool done;
  if (!may_defer) {
    done = call_replace_constant_field(stack, op, name, 3);
  } else {
    Memvar* saved = stack->error_deferral_top;
    stack->error_deferral_top = stack->sp + 3;
    done = call_replace_constant_field(stack, op, name, 3);
    stack->error_deferral_top = saved;
    if (done && stack->deferred != VmStack::Deferred::none) return ReplaceCall::leave;
  }
  if (done) return ReplaceCall::done;
  stack->sp[2].value.set_string(name);
  return ReplaceCall::command;
}

// FUSED_REPLACE_NAME or FUSED_REPLACE_CALL at pc: 0 when done (the loop then checks for an
// error or THROW that REPLACE handed back, and goes on after the operation); -1 when the command
// must run as compiled.
[[maybe_unused]] __attribute__((noinline)) int fused_out_of_line(VmStack* stack, code_position pc, bool may_defer) {
  const VmOp* op = *pc;
  if (op->opcode == OP_FUSED_REPLACE_NAME) {
    push(stack);
    return 0;
  }
  // Done, or an error or THROW handed back (the loop leaves on it).
  return replace_call(stack, op, pc, may_defer) != ReplaceCall::command ? 0 : -1;
}

// INIT_LOCAL_PARAMETERS where every one of the count parameter slots is still unmarked: the slots
// become LOCALs; false, with nothing changed, where one is marked (init_local_parameters raises).
__attribute__((always_inline)) inline bool mark_local_parameters(VmStack* stack, uint64_t count) {
  Memvar* top = stack->frame_arg_top;
  uint64_t k = 1;
  while (k <= count && top[-static_cast<ptrdiff_t>(k)].flag == MEMVAR_NONE) ++k;
  if (k <= count) return false;
  for (k = 1; k <= count; ++k) top[-static_cast<ptrdiff_t>(k)].flag = MEMVAR_LOCAL;
  stack->bindings_changed();
  return true;
}

// FUSED_CALL_USER_INLINE's entry of the callee's frame, of that depth, into its entry: what
// enter_frame_quick does, with what the fuser found of the callee in aux (the slots reserved, the
// parameters marked), and but for the native stack, which the loop checked once (a frame it runs
// inline takes none of its own). The callee's declared parameters are marked here where its first
// operation is an INIT_LOCAL_PARAMETERS (FUNCTION f(a, b), LPARAMETERS), without a dispatch: the
// slots of a frame just entered are the arguments the caller pushed and free ones, all unmarked.
// The callee's first operation to run; null, with nothing changed, where the call must run as
// compiled (the full entry then raises).
__attribute__((always_inline)) inline code_position enter_inline_frame(VmStack* stack, inline_frame_st* entry,
                                                                       const Program* program, size_t n,
                                                                       Variant* result, uint32_t aux) {
  const size_t reserve = (aux >> 1) & 0x7FFF;
  Memvar* sp = stack->sp;
  // The room below the stack pointer compared in bytes: no division by the slot's size.
  if (static_cast<size_t>(reinterpret_cast<char*>(sp) - reinterpret_cast<char*>(stack->slots)) <
      reserve * sizeof(Memvar)) {
    return nullptr;
  }
  VmFrame* f = &entry->frame;
  stack->fill_inline_frame(f, program, result);
  entry->rethrow.choice = FrameRethrow::none;
  entry->method.active = false;
  stack->frame_nargs = n;
  stack->last_call_nargs = n;
  stack->frame = f;
  if (stack->frame_memvars != nullptr) stack->bindings_changed();  // the caller's LOCALs by name are out of sight
  stack->frame_memvars = nullptr;
  stack->frame_arg_top = sp + n;
  stack->sp = sp - reserve;
  stack->frame_local_base = sp - reserve;
  code_position first = f->position;
  if (const uint32_t marked = aux >> 16) {
    // The parameters' slots, from the top down; up to three without a loop's set-up.
    Memvar* top = sp + n;
    if (marked > 1) {
      top[-1].flag = MEMVAR_LOCAL;
      if (marked > 2) {
        top[-2].flag = MEMVAR_LOCAL;
        if (marked > 3) {
          top[-3].flag = MEMVAR_LOCAL;
          for (uint32_t k = 4; k < marked; ++k) top[-static_cast<ptrdiff_t>(k)].flag = MEMVAR_LOCAL;
        }
      }
    }
    stack->bindings_changed();
    ++first;
  }
  return first;
}

// RETURN_VALUE of the running inline frame, where its end can run no code: the frame has no undo
// records, memvars or handlers, its caller no memvars, the result's slot is empty and every slot
// from the value down to the call's arguments holds a plain value. The value moves into the
// caller's result slot, the frame's slots and the arguments are popped and the caller's registers
// restored, as return_top, end_frame_quick and the pops after the call do it one by one; the
// caller is returned. Null where the return must run as compiled: the slots above the value up
// to the first that holds more than a plain value are then emptied, as the compiled return's
// end_frame_quick and the pops after the call empty them first, with nothing run in between.
__attribute__((always_inline)) inline VmFrame* return_from_inline_frame(VmStack* stack) {
  VmFrame* f = stack->frame;
  Memvar* top = stack->sp;
  if (VmStack::inline_entry_holding(f)->method.active) return nullptr;  // the method's context goes back first
  if (top + 1 != stack->frame_local_base || stack->undo_top != f->caller_undo_top || stack->frame_memvars != nullptr ||
      f->handlers != nullptr || f->caller_frame_memvars != nullptr || f->result->tag != VT_FALSE) {
    return nullptr;
  }
  VmFrame* caller = f->previous;
  Memvar* end = stack->frame_arg_top;  // the call's arguments end there
  for (Memvar* s = top + 1; s < end; ++s) {
    if (s->value.tag >= VT_STRING) return nullptr;
    s->value.tag = VT_FALSE;
    s->flag = MEMVAR_NONE;
  }
  move_into(f->result, &top->value);
  top->flag = MEMVAR_NONE;
  stack->sp = end;
  stack->frame_arg_top = f->caller_arg_top;
  stack->frame_local_base = f->caller_local_base;
  stack->frame = caller;
  stack->frame_nargs = f->caller_nargs;
  return caller;
}

// FUSED_OBJECT_CALL_LOCAL's call of a program class's method on obj, run by the interpreter loop
// that runs this one, within the frame limit: the method's member scope opened
// (object_member_hooks.enter_inline_method) and its frame entered in the stack's inline_frames,
// as FUSED_CALL_USER_INLINE enters a function's; the entry returned, its frame running. Null, with
// nothing changed, where the call must run as compiled (object_call_held).
// Keeps calls rule 3 and calls rule 9 (docs/calls.md).
__attribute__((always_inline)) inline inline_frame_st* enter_method_frame(VmStack* stack, const VmOpObjectCall* o,
                                                                          Object* obj) {
  const size_t n = o->count;
  const uint64_t depth = stack->frame->depth + 1;
  Variant* callee_result = &stack->sp[n + 1].value;
  if (depth > max_frame_depth || callee_result->tag != VT_FALSE) return nullptr;
  inline_frame_st* entry = stack->inline_frame_at(depth);
  const Program* program = object_member_hooks.enter_inline_method(obj, stack, o->symbol, n, &entry->method);
  if (program == nullptr) return nullptr;
  if (stack->enter_frame_quick(&entry->frame, program, n, true)) {
    stack->last_call_nargs = n;
    entry->frame.inline_call = true;
    entry->frame.result = callee_result;
    entry->rethrow.choice = FrameRethrow::none;
    return entry;
  }
  // The entry's checks failed: the call as compiled, whose full entry raises.
  object_member_hooks.leave_inline_method(stack, &entry->method, &stack->sp[n].value);
  return nullptr;
}

// The end of f, the running inline method frame, that returned: as vm_end_inline_method_frame ends
// it, without a call of its own where the frame's end runs no code.
// Keeps calls rule 5 (docs/calls.md).
__attribute__((always_inline)) inline void end_method_frame(VmStack* stack, VmFrame* f, inline_method_st* method) {
  Variant* this_slot = &stack->frame_arg_top[-1].value;
  if (stack->end_frame_quick(f)) {
    object_member_hooks.leave_inline_method(stack, method, this_slot);
  } else {
    vm_end_inline_method_frame(stack, f);
  }
}

// After an inline method's frame has ended: its value is in the call's result slot (a reference
// read in place, as object_call_held reads it), and the n arguments and the emptied slot of the
// object go.
// Keeps calls rule 10 (docs/calls.md).
__attribute__((always_inline)) inline void pop_method_call(VmStack* stack, size_t n) {
  Variant* value = &stack->sp[n + 1].value;
  if (__builtin_expect(value->tag == VT_REFERENCE, 0)) {
    Variant reference(std::move(*value));
    reference.copy(value);
    reference.release(stack);
  }
  for (size_t k = n + 1; k != 0; --k) pop(stack);
}

}  // namespace
}  // namespace qzbase
