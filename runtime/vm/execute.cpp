// execute.cpp - execute_program, execute_expression, UserFunction, Param and Pointer.
#include "vm/execute.h"

#include <new>

#include <memory>
#include <optional>
#include <utility>

#include "base/fast_paths.h"
#include "platform/native_stack.h"
#include "vm/code_array.h"
#include "vm/error_handlers.h"
#include "vm/frame_inline.h"
#include "vm/interpreter.h"
#include "vm/object_members.h"
#include "vm/program.h"

namespace qzbase {

exception_handler_type vm_exception_handler_double = nullptr;

Function::~Function() = default;

UserFunction::~UserFunction() { delete program_; }

void UserFunction::exec(VmStack* stack, size_t nargs, bool extra, Variant* result) const {
  QZ_TRACE;
  stack->last_call_nargs = nargs;
  execute_program(stack, nargs, extra, program_, result);
}

code_position unwind_code() {
  static const VmOp* const* code = [] {
    auto** c = new_code_array(2);
    if (c == nullptr) throw std::bad_alloc();
    c[0] = new VmOpUnwind();
    return const_cast<const VmOp* const*>(c);
  }();
  return code;
}

Variant* Param(VmStack* stack, size_t n) {
  QZ_TRACE;
  return &(stack->native_arg_top - n)->value;
}

Variant* Pointer(VmStack* stack, size_t n) {
  QZ_TRACE;
  return (stack->native_arg_top - n)->value.reference.target;
}

operand_evaluator_type vm_operand_evaluator = nullptr;

void eval_int_array(VmStack* stack, const Operand* const* operands, size_t n, int* out, size_t outsize) {
  QZ_TRACE;
  if (outsize < n) throw RuntimeError(kErrInvalidArgument);
  for (size_t i = 0; i < n; ++i) {
    if (vm_operand_evaluator == nullptr) throw RuntimeError(kErrNotAvailable, "Operand evaluation");
    Variant value;
    try {
      vm_operand_evaluator(stack, operands[i], &value);
      out[i] = static_cast<int>(value);
    } catch (...) {
      value.release(stack);
      throw;
    }
    value.release(stack);
  }
}

namespace {

// Points the frame at the unwind code (keeping the position where it stopped).
void start_unwind(VmFrame& frame) {
  code_position unwind = unwind_code();
  if (frame.position != unwind) {
    frame.saved_position = frame.position;
    frame.position = unwind;
  }
}

// Stores a copy of value in the CATCH TO variable (none for symbol 0).
void store_catch_variable(VmStack* stack, symbol_id_type symbol, const Variant& value) {
  if (symbol == 0) return;
  Memvar* m;
  stack->alloc_undefined_memvar(symbol, &m);
  m->value.release(stack);
  value.copy(&m->value);
}

// The same, handing value itself over (it is left empty once stored).
void move_to_catch_variable(VmStack* stack, symbol_id_type symbol, Variant& value) {
  if (symbol == 0) return;
  Memvar* m;
  stack->alloc_undefined_memvar(symbol, &m);
  m->value.release(stack);
  m->value = std::move(value);
}

// A RuntimeError caught in the frame.
void on_error(VmStack* stack, VmFrame& frame, const RuntimeError& e, frame_rethrow_st& r) {
  if (r.choice != FrameRethrow::none) {  // already unwinding: the chosen rethrow stands
    start_unwind(frame);
    return;
  }
  if (e.handled) {
    r.choice = FrameRethrow::error;
    r.error = std::make_unique<RuntimeError>(e);
    start_unwind(frame);
    return;
  }
  stack->last_error = e;
  stack->last_error.handled = true;
  how_to_handle_st how;
  RuntimeErrorRecovery recovery = __builtin_expect(vm_exception_handler_double == nullptr, 1)
                                      ? vm_handle_exception(stack, how)
                                      : vm_exception_handler_double(stack, how);
  switch (recovery) {
    case RECOVERY_HANDLER:
      if (how.frame == &frame) {
        move_to_catch_variable(stack, how.symbol, how.value);
        frame.position = reinterpret_cast<code_position>(how.target);
      } else {
        stack->pending_throw =
            RuntimeThrow(how.value, const_cast<VmFrame*>(how.frame), how.symbol, static_cast<size_t>(how.target));
        r.choice = FrameRethrow::pending_throw;
        r.pending = std::make_unique<RuntimeThrow>(stack->pending_throw);
        start_unwind(frame);
      }
      break;
    case RECOVERY_CONTINUE:
      break;
    case RECOVERY_PROPAGATE:
      r.choice = FrameRethrow::error;
      r.error = std::make_unique<RuntimeError>(stack->last_error);
      start_unwind(frame);
      break;
    default:
      throw_assert_failed();
  }
  how.value.release(stack);
}

// A RuntimeThrow caught in the frame.
void on_throw(VmStack* stack, VmFrame& frame, const RuntimeThrow& t, frame_rethrow_st& r) {
  if (r.choice != FrameRethrow::none) {
    start_unwind(frame);
    return;
  }
  // Always taken over: a pending throw left from an earlier run (one that never arrived) may name
  // a frame at the very address of a frame now running, and would pass for this one.
  stack->pending_throw = t;
  if (t.target_frame == &frame) {
    store_catch_variable(stack, t.catch_symbol, t.value);
    stack->pending_throw.value.release(stack);
    stack->pending_throw.target_frame = nullptr;  // arrived: nothing is pending any more
    frame.position = reinterpret_cast<code_position>(t.target_position);
    return;
  }
  r.choice = FrameRethrow::pending_throw;
  r.pending = std::make_unique<RuntimeThrow>(stack->pending_throw);
  start_unwind(frame);
}

}  // namespace

namespace {

// True when the interpreter of a frame called the running command directly and holds nothing
// handed back yet.
bool may_hand_back(const VmStack* stack) {
  return stack->error_deferral_top != nullptr && stack->error_deferral_top == stack->native_arg_top &&
         stack->deferred == VmStack::Deferred::none;
}

}  // namespace

bool vm_defer_error(VmStack* stack, RuntimeError& e) {
  QZ_TRACE;
  if (!may_hand_back(stack)) return false;
  // Taken member by member: the texts change hands without being copied.
  RuntimeError& d = stack->deferred_error;
  d.code = e.code;
  d.message = std::move(e.message);
  d.detail = std::move(e.detail);
  d.handled = e.handled;
  stack->deferred = VmStack::Deferred::error;
  return true;
}

bool vm_defer_throw(VmStack* stack, const RuntimeThrow& t) {
  QZ_TRACE;
  if (!may_hand_back(stack)) return false;
  stack->deferred_throw = t;
  stack->deferred = VmStack::Deferred::thrown;
  return true;
}

namespace {

// The rethrow choice of f: the running frame of execute_program (whose own is base_rethrow) or an
// inline frame its loop runs above it.
// Keeps calls rule 6 (docs/calls.md).
frame_rethrow_st& rethrow_of(VmStack* stack, const VmFrame* f, const VmFrame* base, frame_rethrow_st& base_rethrow) {
  if (f == base) return base_rethrow;
  inline_frame_st* entry = stack->inline_entry_of(f);
  if (!f->inline_call || &entry->frame != f) throw_assert_failed();
  return entry->rethrow;
}

// Ends the inline frames above base, newest first, as an exception that is no interrupt of the
// language passes: released (leave_only: a broken invariant, the registers only).
// Keeps calls rule 8 (docs/calls.md).
void drop_inline_frames(VmStack* stack, const VmFrame* base, bool leave_only) noexcept {
  while (stack->frame != nullptr && stack->frame != base && stack->frame->inline_call) {
    VmFrame* f = stack->frame;
    inline_frame_st* entry = stack->inline_entry_of(f);
    entry->rethrow.reset();
    if (leave_only) {
      stack->leave_frame(f);
    } else {
      try {
        stack->end_frame(f);
      } catch (...) {
      }
      if (stack->frame == f) stack->leave_frame(f);
    }
    if (entry->method.active) object_member_hooks.leave_inline_method(stack, &entry->method, nullptr);
  }
}

// Throws what r chose (r is reset first), or hands it back to the caller's loop (hand_back, where
// nothing else is handed back yet): true then. False when nothing was chosen.
bool raise_chosen(VmStack* stack, frame_rethrow_st& r, bool hand_back) {
  if (hand_back && stack->deferred == VmStack::Deferred::none) {
    if (r.choice == FrameRethrow::error) {
      stack->deferred_error = *r.error;
      stack->deferred = VmStack::Deferred::error;
      r.reset();
      return true;
    }
    if (r.choice == FrameRethrow::pending_throw) {
      stack->deferred_throw = *r.pending;
      stack->deferred = VmStack::Deferred::thrown;
      r.reset();
      return true;
    }
  }
  switch (r.choice) {
    case FrameRethrow::error: {
      RuntimeError e(*r.error);
      r.reset();
      throw e;
    }
    case FrameRethrow::pending_throw: {
      RuntimeThrow t(*r.pending);
      r.reset();
      throw t;
    }
    case FrameRethrow::quit: {
      QuitKind kind = r.quit;
      r.reset();
      throw RuntimeQuit(kind);
    }
    case FrameRethrow::none:
      break;
  }
  return false;
}

}  // namespace

// Keeps calls rule 5 (docs/calls.md).
void vm_end_inline_method_frame(VmStack* stack, VmFrame* f) {
  QZ_TRACE;
  inline_method_st* method = &stack->inline_entry_of(f)->method;
  Variant* this_slot = &stack->frame_arg_top[-1].value;  // above the arguments
  try {
    if (!stack->end_frame_quick(f)) stack->end_frame(f);
  } catch (...) {
    object_member_hooks.leave_inline_method(stack, method, nullptr);
    throw;
  }
  object_member_hooks.leave_inline_method(stack, method, this_slot);
}

// Keeps calls rule 6 (docs/calls.md).
bool vm_end_unwound_inline_frame(VmStack* stack) {
  QZ_TRACE;
  VmFrame* f = stack->frame;
  inline_frame_st* entry = stack->inline_entry_of(f);
  frame_rethrow_st& r = entry->rethrow;
  if (r.choice == FrameRethrow::none) {
    if (entry->method.active) {
      vm_end_inline_method_frame(stack, f);
      return false;
    }
    if (!stack->end_frame_quick(f)) stack->end_frame(f);
    return false;
  }
  try {
    stack->end_frame(f);
  } catch (...) {
  }
  // The slot of a method's object keeps its reference, released with the caller's slots.
  if (entry->method.active) object_member_hooks.leave_inline_method(stack, &entry->method, nullptr);
  // The caller is the loop of execute_program: it takes the error or THROW handed back.
  return raise_chosen(stack, r, true);
}

// Keeps calls rule 5, calls rule 6, calls rule 7, calls rule 8 and calls rule 9 (docs/calls.md).
void execute_program(VmStack* stack, size_t nargs, bool extra, const Program* program, Variant* result) {
  QZ_TRACE;
  const bool hand_back = stack->caller_takes_interrupt;  // for this call only
  stack->caller_takes_interrupt = false;
  VmFrame frame;
  // kErrMissingParameters, kErrNestingTooDeep (nothing changed), kErrStackOverflow (restored)
  if (!fast_paths_on() || !stack->enter_frame_quick(&frame, program, nargs, extra)) {
    try {
      stack->enter_frame(&frame, program, nargs, extra);
    } catch (const RuntimeError& e) {
      vm_report_unentered(stack, program, e);  // no calling frame reports it
      throw;
    }
  }
  frame.result = result;
  frame_rethrow_st r;
  // The loop runs this frame and the calls it runs inline above it (VmFrame::inline_call); an
  // interrupt is the running frame's, the newest of them.
  try {
    for (;;) {
      try {
        vm_execute_opcode(stack, frame.position, result, true);
      } catch (const RuntimeQuit& q) {
        VmFrame* f = stack->frame;
        frame_rethrow_st& fr = rethrow_of(stack, f, &frame, r);
        if (fr.choice == FrameRethrow::none) {
          fr.choice = FrameRethrow::quit;
          fr.quit = q.kind;
        }
        start_unwind(*f);
        continue;
      } catch (const RuntimeError& e) {
        on_error(stack, *stack->frame, e, rethrow_of(stack, stack->frame, &frame, r));
        continue;
      } catch (const RuntimeThrow& t) {
        on_throw(stack, *stack->frame, t, rethrow_of(stack, stack->frame, &frame, r));
        continue;
      } catch (const std::bad_alloc&) {
        // Memory ran out: the language's error, which TRY can catch.
        on_error(stack, *stack->frame, RuntimeError(kErrOutOfMemory), rethrow_of(stack, stack->frame, &frame, r));
        continue;
      }
      if (__builtin_expect(stack->deferred == VmStack::Deferred::none, 1)) {
        if (stack->frame != &frame) throw_assert_failed();
        break;
      }
      // A command's error or THROW handed back without unwinding: taken as if it had been thrown
      // there.
      VmFrame* f = stack->frame;
      frame_rethrow_st& fr = rethrow_of(stack, f, &frame, r);
      if (stack->deferred == VmStack::Deferred::error) {
        RuntimeError e(std::move(stack->deferred_error));
        stack->deferred = VmStack::Deferred::none;
        on_error(stack, *f, e, fr);
      } else {
        RuntimeThrow t(stack->deferred_throw);
        stack->deferred_throw.value.release(stack);
        stack->deferred = VmStack::Deferred::none;
        on_throw(stack, *f, t, fr);
      }
    }
    if (stack->sp != stack->frame_local_base) throw_assert_failed();
  } catch (const assert_failed_exception&) {
    drop_inline_frames(stack, &frame, true);
    stack->leave_frame(&frame);  // a broken invariant: the registers only
    throw;
  } catch (...) {
    // Any other exception (std::bad_alloc, ...): the frame is released before it passes.
    drop_inline_frames(stack, &frame, false);
    try {
      stack->end_frame(&frame);
    } catch (...) {
    }
    throw;
  }
  // The loop has returned: the teardown is finished whatever DESTROY code raises, and what it
  // raises goes to the caller (a chosen rethrow wins over it).
  if (r.choice == FrameRethrow::none) {
    if (!fast_paths_on() || !stack->end_frame_quick(&frame)) stack->end_frame(&frame);
    return;
  }
  try {
    stack->end_frame(&frame);
  } catch (...) {
  }
  // The calling frame's interpreter takes an error or THROW without the unwinding of a rethrow.
  raise_chosen(stack, r, hand_back);
}

namespace {

// An expression runs on its caller's frame, so the frame limit does not bound expressions that run
// expressions (EVALUATE of a text that evaluates itself, an Operand whose expression calls its own
// evaluate, a filter that reads itself): they would recurse until the native stack ran out. They
// nest at most as deep as frames do, counted per thread (the native stack is the thread's), and
// not past what that stack has left.
thread_local uint64_t expression_nesting = 0;

struct ExpressionLevel {
  ExpressionLevel() {
    if (expression_nesting >= max_frame_depth || native_stack_exhausted()) throw RuntimeError(kErrNestingTooDeep);
    ++expression_nesting;
  }
  ~ExpressionLevel() { --expression_nesting; }
  ExpressionLevel(const ExpressionLevel&) = delete;
  ExpressionLevel& operator=(const ExpressionLevel&) = delete;
};

}  // namespace

void execute_expression(VmStack* stack, const Program* program, Variant* result) {
  QZ_TRACE;
  if (program->slot_count() != 0) throw_assert_failed();
  ExpressionLevel level;
  Memvar* before = stack->sp;
  code_position position = program->code();
  vm_execute_opcode(stack, position, result);
  if (stack->sp != before) throw_assert_failed();
}

}  // namespace qzbase
