// interpreter.cpp - the interpreter loop: dispatch through a dense table of labels, one per opcode (computed
// goto), one bounds check per operation; constants, local reads and writes, comparisons, jumps
// and the sum of two integers move values inside the slots and allocate nothing.
//
// Guarantees (interpreter_test.cpp):
// - INSTALL_ERROR_HANDLER pushes no second handler record for an operation already in the frame's
//   list, so a TRY in a loop does not grow the list without bound (the handler search finds the
//   same clauses either way).
// - INSTALL_ERROR_HANDLER with no running frame raises kErrNotAvailable ("TRY outside a
//   program") instead of dereferencing null.
// - An overflow inside an implicit cast (std::overflow_error) becomes kErrCurrencyOutOfRange for a
//   money target and kErrNumericOverflow otherwise, so the frame is cleaned up like for any error.
#include "vm/interpreter.h"

#include <cstring>

#include "base/fast_paths.h"
#include "values/arithmetic.h"
#include "values/array.h"
#include "values/comparison.h"
#include "values/object_ptr.h"
#include "values/string_internal.h"
#include "values/value_text.h"
#include "vm/calls.h"
#include "vm/data_session_state.h"
#include "vm/execute.h"
#include "vm/frame_inline.h"
#include "vm/interpreter_calls.h"
#include "vm/interpreter_elements.h"
#include "vm/interpreter_names.h"
#include "vm/interpreter_operators.h"
#include "vm/interpreter_properties.h"
#include "vm/interpreter_slots.h"
#include "vm/object_members.h"
#include "vm/program.h"
#include "vm/shared_ops.h"
#include "vm/symtable.h"

namespace qzbase {

vm_table_hooks_st vm_table_hooks;
vm_replace_hooks_st vm_replace_hooks;
vm_create_hooks_st vm_create_hooks;
bool (*vm_function_runs_no_code)(native_function_type function) = nullptr;
bool (*vm_function_borrows_arguments)(native_function_type function) = nullptr;
std::atomic<uint64_t> vm_table_epoch{1};
macro_compiler_type vm_macro_compiler = nullptr;

namespace {

// Hands the position of the failing operation to the caller while an exception passes: a cleanup
// instead of a catch and rethrow, which would start the unwinding over in every frame. A command
// that threw leaves no deferral open behind it either.
struct PositionOnUnwind {
  VmStack* stack;
  code_position* const& ipp;  // the running frame's position (an inline call moves it)
  const code_position* pc;    // null once the loop left normally
  ~PositionOnUnwind() {
    if (pc != nullptr) {
      *ipp = *pc;
      stack->error_deferral_top = nullptr;
    }
  }
};

}  // namespace

Table_Object* get_current_table(VmStack* stack, const Variant* area, bool required) {
  QZ_TRACE;
  Table_Object* t = stack->bound_table;
  const DataSessionState* ds = stack->session_state;
  if (t == nullptr && ds != nullptr) {
    if (area == nullptr || area->tag == VT_NULL) {
      t = ds->current_table;
    } else {
      int32_t number = 0;
      const Variant* a = deref(const_cast<Variant*>(area));
      if (a->tag == VT_STRING) {
        symbol_id_type symbol = 0;
        if (stack->symtable != nullptr && stack->symtable->find(a->string, &symbol)) {
          auto it = ds->aliases.find(symbol);
          if (it != ds->aliases.end()) number = it->second;
        }
      } else {
        number = static_cast<int32_t>(variant_to_integer(*a).value);
      }
      auto w = ds->work_areas.find(number);
      if (w != ds->work_areas.end() && !w->second.empty() && vm_table_hooks.table_of != nullptr) {
        t = vm_table_hooks.table_of(w->second.get());
      }
    }
  }
  if (t == nullptr && required) raise(kErrNoTableOpen);
  return t;
}

// The dispatch table's entries: one per opcode, then those past the last operation, which lead to
// the broken-invariant check, up to 256.
#define QZ_LABEL_ADDR(name) &&op_##name,
#define QZ_INVALID_1 &&op_invalid,
#define QZ_INVALID_2 QZ_INVALID_1 QZ_INVALID_1
#define QZ_INVALID_4 QZ_INVALID_2 QZ_INVALID_2
#define QZ_INVALID_8 QZ_INVALID_4 QZ_INVALID_4
#define QZ_INVALID_16 QZ_INVALID_8 QZ_INVALID_8
#define QZ_INVALID_32 QZ_INVALID_16 QZ_INVALID_16
// Each operation dispatches the next itself: one indirect jump per operation site predicts far
// better than one shared jump.
#define DISPATCH()                                    \
  do {                                                \
    op = *pc;                                         \
    if (__builtin_expect(op == nullptr, 0)) broken(); \
    goto* dispatch[op->opcode];                       \
  } while (0)
// The same where the operation is known to be there: fuse_operations checked it when it fused.
#define DISPATCH_PRESENT()      \
  do {                          \
    op = *pc;                   \
    goto* dispatch[op->opcode]; \
  } while (0)
#define NEXT()  \
  do {          \
    ++pc;       \
    DISPATCH(); \
  } while (0)
#define JUMP_TO(T, o)                                                       \
  do {                                                                      \
    pc = reinterpret_cast<code_position>(static_cast<const T*>(o)->target); \
    DISPATCH();                                                             \
  } while (0)
#define LEAVE()             \
  do {                      \
    on_unwind.pc = nullptr; \
    *ipp = pc;              \
    return;                 \
  } while (0)
// With the frame's loop below (may_defer), an operator's type error leaves as a handed-back
// error; elsewhere it is thrown.
#define RAISE_TYPE_ERROR_IF(code_expr)                                                          \
  do {                                                                                          \
    if (may_defer && stack->deferred == VmStack::Deferred::none) {                              \
      if (const int type_error_code = (code_expr); __builtin_expect(type_error_code != 0, 0)) { \
        hand_back_error(stack, type_error_code);                                                \
        LEAVE();                                                                                \
      }                                                                                         \
    }                                                                                           \
  } while (0)

void vm_execute_opcode(VmStack* stack, code_position& ip, Variant* result, bool may_defer) {
  QZ_TRACE;
  // One entry for every value of the opcode byte: the dispatch needs no range test of its own.
  static const void* const dispatch[256] = {
      QZ_VM_OP_NAMES(QZ_LABEL_ADDR)
          QZ_INVALID_32 QZ_INVALID_32 QZ_INVALID_32 QZ_INVALID_16 QZ_INVALID_8 QZ_INVALID_4 QZ_INVALID_2 QZ_INVALID_1};
  static_assert(kVmOpCountFused + 3 * 32 + 16 + 8 + 4 + 2 + 1 == 256, "one dispatch entry per opcode byte");
  // The running frame's position: ip, or an inline frame's own while the loop runs a call inline.
  code_position* ipp = &ip;
  code_position pc = ip;
  // Back after execute_program took an interrupt of an inline frame: that frame goes on.
  if (may_defer && stack->frame != nullptr && stack->frame->inline_call) {
    VmFrame* f = stack->frame;
    ipp = &f->position;
    pc = f->position;
    result = f->result;
  }
  // Whether FUSED_CALL_USER_INLINE runs calls in this loop: under execute_program, where the native
  // stack is not exhausted (the frames this loop enters take none of their own).
  const bool calls_inline = may_defer && !native_stack_exhausted();
  // The body of the FOR loop whose step ran last (FUSED_FOR_STEP): see there.
  code_position loop_body = nullptr;
  const VmOp* op;
  PositionOnUnwind on_unwind{stack, ipp, &pc};

  {
    DISPATCH();

  op_UNWIND : {  // VmOpUnwind
    VmFrame* f = stack->frame;
    if (f == nullptr) broken();
    stack->release_stack_to(stack->frame_local_base);
    if (may_defer && f->inline_call) {
      f->position = f->saved_position;
      goto inline_unwound;
    }
    on_unwind.pc = nullptr;
    ip = f->saved_position;
    return;
  }
  // The end of an inline frame whose unwinding is done: released, and what it chose to raise handed
  // back to its caller (which leaves with it) or thrown at the call.
  inline_unwound : {
    VmFrame* caller = stack->frame->previous;
    ipp = &caller->position;
    pc = caller->position;
    result = caller->result;
    const bool method = stack->inline_entry_of(stack->frame)->method.active;
    if (vm_end_unwound_inline_frame(stack)) LEAVE();
    if (method) goto method_returned;
    goto inline_returned;
  }
  // RETURN_VALUE, RETURN_POINTER, RETURN and a macro's RETURN: the loop leaves, or an inline frame
  // returns to its caller, which goes on after the call with the arguments popped.
  frame_return:
    if (!(may_defer && stack->frame->inline_call)) LEAVE();
    {
      VmFrame* f = stack->frame;
      if (stack->sp != stack->frame_local_base) broken();
      VmFrame* caller = f->previous;
      ipp = &caller->position;
      pc = caller->position;
      result = caller->result;
      if (inline_method_st* method = &VmStack::inline_entry_holding(f)->method; __builtin_expect(method->active, 0)) {
        // The usual end, as vm_end_inline_method_frame ends it, without a call of its own.
        Variant* this_slot = &stack->frame_arg_top[-1].value;
        if (stack->end_frame_quick(f)) {
          object_member_hooks.leave_inline_method(stack, method, this_slot);
        } else {
          vm_end_inline_method_frame(stack, f);
        }
        goto method_returned;
      }
      if (!stack->end_frame_quick(f)) stack->end_frame(f);
    }
  inline_returned:
    if (__builtin_expect(stack->deferred != VmStack::Deferred::none, 0)) LEAVE();
    for (size_t n = static_cast<const VmOpCallSpecUser*>(*pc)->count; n != 0; --n) pop(stack);
    NEXT();
  // An inline method's frame has ended (FUSED_OBJECT_CALL_LOCAL): its value is in the call's result
  // slot (a reference read in place, as object_call_held reads it), and the arguments and the
  // emptied slot of the object go.
  method_returned : {
    if (__builtin_expect(stack->deferred != VmStack::Deferred::none, 0)) LEAVE();
    const size_t n = static_cast<const VmOpObjectCall*>(*pc)->count;
    Variant* value = &stack->sp[n + 1].value;
    if (__builtin_expect(value->tag == VT_REFERENCE, 0)) {
      Variant reference(std::move(*value));
      reference.copy(value);
      reference.release(stack);
    }
    for (size_t k = n + 1; k != 0; --k) pop(stack);
    NEXT();
  }
  op_UNWIND_CONTINUE:  // VmOpUnwindContinue
    stack->release_stack_to(stack->frame_local_base);
    NEXT();
  op_BINARY_ADD : {  // VmOpBinaryAdd
    Memvar* sp = stack->sp;
    Variant* left = &sp[1].value;
    Variant* right = &sp[0].value;
    int64_t sum;
    if (left->tag == VT_INTEGER && right->tag == VT_INTEGER &&
        !__builtin_add_overflow(left->integer.value, right->integer.value, &sum)) {
      left->integer.value = sum;
      pop_plain(stack);
      NEXT();
    }
    RAISE_TYPE_ERROR_IF(variant_arith_type_error(ArithOp::add, left->tag, right->tag));
    variant_add(left, right);
    pop(stack);
    NEXT();
  }
  op_BINARY_SUB : {  // VmOpBinarySub
    Memvar* sp = stack->sp;
    Variant* left = &sp[1].value;
    Variant* right = &sp[0].value;
    int64_t difference;
    if (left->tag == VT_INTEGER && right->tag == VT_INTEGER &&
        !__builtin_sub_overflow(left->integer.value, right->integer.value, &difference)) {
      left->integer.value = difference;
      pop_plain(stack);
      NEXT();
    }
    RAISE_TYPE_ERROR_IF(binary_arith_type_error(stack, op->opcode));
    binary_arith(stack, op->opcode);
    NEXT();
  }
  op_BINARY_MUL : {
    Memvar* sp = stack->sp;
    Variant* left = &sp[1].value;
    const Variant* right = &sp[0].value;
    int64_t product;
    if (left->tag == VT_INTEGER && right->tag == VT_INTEGER &&
        !__builtin_mul_overflow(left->integer.value, right->integer.value, &product)) {
      left->integer.value = product;
      pop_plain(stack);
      NEXT();
    }
    RAISE_TYPE_ERROR_IF(binary_arith_type_error(stack, op->opcode));
    binary_arith(stack, op->opcode);
    NEXT();
  }
  op_BINARY_DIV:
  op_BINARY_POW:
    RAISE_TYPE_ERROR_IF(binary_arith_type_error(stack, op->opcode));
    binary_arith(stack, op->opcode);
    NEXT();
  op_BINARY_MOD : {
    Memvar* sp = stack->sp;
    Variant* left = &sp[1].value;
    const Variant* right = &sp[0].value;
    if (left->tag == VT_INTEGER && right->tag == VT_INTEGER && right->integer.value != 0) {
      // The floored remainder of two integers, as variant_mod takes it.
      const int64_t x = left->integer.value, y = right->integer.value;
      int64_t r = y == -1 ? 0 : x % y;  // INT64_MIN % -1 overflows
      if (r != 0 && (r < 0) != (y < 0)) r += y;
      left->integer.value = r;
      pop_plain(stack);
      NEXT();
    }
    RAISE_TYPE_ERROR_IF(binary_arith_type_error(stack, OP_BINARY_MOD));
    binary_mod(stack);
    NEXT();
  }
  op_BINARY_EQ:
  op_BINARY_LT:
  op_BINARY_LT_EQ:
  op_BINARY_GT:
  op_BINARY_GT_EQ:
  op_BINARY_LT_GT:
  op_BINARY_EQ_EQ : {
    Memvar* sp = stack->sp;
    Variant* left = &sp[1].value;
    Variant* right = &sp[0].value;
    if (left->tag == VT_INTEGER && right->tag == VT_INTEGER) {
      left->tag = int_cmp_result(op->opcode, left->integer.value, right->integer.value) ? VT_TRUE : VT_FALSE;
      pop_plain(stack);
      NEXT();
    }
    RAISE_TYPE_ERROR_IF(comparison_type_error(left->tag, right->tag));
    binary_cmp(stack, op->opcode);
    NEXT();
  }
  op_CALL_SPEC_USER : {  // VmOpCallSpecUser: call_user_function without a call of its own
    auto* o = static_cast<const VmOpCallSpecUser*>(op);
    *ipp = pc;
    size_t n = o->count;
    stack->last_call_nargs = n;
    stack->caller_takes_interrupt = may_defer;
    execute_program(stack, n, false, o->function->program(), &stack->sp[n].value);
    // An interrupt the callee handed back: this frame takes it here, its arguments still pushed as
    // when it is thrown.
    if (__builtin_expect(stack->deferred != VmStack::Deferred::none, 0)) LEAVE();
    for (; n != 0; --n) pop(stack);
    NEXT();
  }
  // fused CALL_SPEC_USER: the callee's frame entered in the stack's inline_frames and its code run
  // by this loop (see frame_return); the call as compiled where execute_program's loop does not
  // run this one or a check of the entry fails (the full entry then raises)
  op_FUSED_CALL_USER_INLINE : {
    if (!calls_inline || op->aux == 0) goto op_CALL_SPEC_USER;
    auto* o = static_cast<const VmOpCallSpecUser*>(op);
    const uint64_t depth = stack->frame->depth + 1;
    if (depth > max_frame_depth) goto op_CALL_SPEC_USER;
    *ipp = pc;
    inline_frame_st* entry = stack->inline_frame_at(depth);
    const size_t n = o->count;
    Variant* callee_result = &stack->sp[n].value;
    code_position first = enter_inline_frame(stack, entry, o->function->program(), n, callee_result, op->aux);
    if (first == nullptr) goto op_CALL_SPEC_USER;
    ipp = &entry->frame.position;
    result = callee_result;
    pc = first;
    DISPATCH_PRESENT();  // the fuser found the callee's first operation there
  }
  // fused RETURN_VALUE: an inline frame that holds plain values only ends here, its value moved
  // into the caller's result slot and its arguments popped with it; the return as compiled
  // otherwise
  op_FUSED_RETURN_INLINE:
    if (may_defer && stack->frame->inline_call) {
      if (VmFrame* caller = return_from_inline_frame(stack)) {
        ipp = &caller->position;
        pc = caller->position + 1;
        result = caller->result;
        DISPATCH_PRESENT();  // the operation after a FUSED_CALL_USER_INLINE, which the fuser found
      }
    }
    goto op_RETURN_VALUE;
  op_CALL_SPEC_DYNAMIC : {  // VmOpCallSpecDynamic
    auto* o = static_cast<const VmOpCallSpecDynamic*>(op);
    *ipp = pc;
    call_dynamic(stack, o->symbol, o->count);
    NEXT();
  }
  op_CALL_SPEC_DO : {  // VmOpCallSpecDo
    auto* o = static_cast<const VmOpCallSpecDo*>(op);
    *ipp = pc;
    call_native_function(stack, o->function, o->count);
    NEXT();
  }
  op_CALL_SPEC_VOID : {  // VmOpCallSpecVoid
    auto* o = static_cast<const VmOpCallSpecVoid*>(op);
    *ipp = pc;
    if (!may_defer) {
      call_native_command(stack, o->function, o->count);
      NEXT();
    }
    Memvar* saved = stack->error_deferral_top;
    stack->error_deferral_top = stack->sp + o->count;
    call_native_command(stack, o->function, o->count);
    stack->error_deferral_top = saved;
  }
  command_done:
    // The caller takes an error or THROW handed back here.
    if (__builtin_expect(stack->deferred != VmStack::Deferred::none, 0)) LEAVE();
    NEXT();
  op_CAST_TO_BOOLEAN_IMPLICITLY:
  op_CAST_TO_INTEGER_IMPLICITLY:
  op_CAST_TO_NUMERIC_IMPLICITLY:
  op_CAST_TO_MONEY_IMPLICITLY:
  op_CAST_TO_DATE_IMPLICITLY:
  op_CAST_TO_DATETIME_IMPLICITLY:
  op_CAST_TO_STRING_IMPLICITLY:
  op_CAST_TO_OBJECT_IMPLICITLY:
    implicit_cast(stack, op->opcode, cast_allows_null(op));
    NEXT();
  op_CAST_TO_NOT_NULL:  // VmOpCastToNotNull
    if (stack->sp->value.tag == VT_NULL) raise(kErrInvalidArgument);
    NEXT();
  op_CHECK_ARGUMENT : {  // VmOpCheckArgument
    auto* o = static_cast<const VmOpCheckArgument*>(op);
    check_argument(stack, o->expected_tag, o->flags);
    NEXT();
  }
  op_COND_TRUE_JUMP : {  // VmOpCondTrueJump: pops in both cases
    uint8_t tag = stack->sp->value.tag;
    if (tag > VT_TRUE) raise(kErrInvalidArgument);
    pop_plain(stack);
    if (tag == VT_TRUE) JUMP_TO(VmOpCondTrueJump, op);
    NEXT();
  }
  op_COND_TRUE_JUMP_KEEP_ESP : {  // VmOpCondTrueJumpKeepEsp
    uint8_t tag = stack->sp->value.tag;
    if (tag > VT_TRUE) raise(kErrInvalidArgument);
    if (tag == VT_TRUE) JUMP_TO(VmOpCondTrueJumpKeepEsp, op);
    NEXT();
  }
  op_COND_FALSE_OR_NULL_JUMP : {  // VmOpCondFalseOrNullJump: pops in both cases
    uint8_t tag = stack->sp->value.tag;
    if (tag > VT_TRUE) raise(kErrInvalidArgument);
    pop_plain(stack);
    if (tag != VT_TRUE) JUMP_TO(VmOpCondFalseOrNullJump, op);
    NEXT();
  }
  op_COND_FALSE_OR_NULL_JUMP_KEEP_ESP : {  // VmOpCondFalseOrNullJumpKeepEsp
    uint8_t tag = stack->sp->value.tag;
    if (tag > VT_TRUE) raise(kErrInvalidArgument);
    if (tag != VT_TRUE) JUMP_TO(VmOpCondFalseOrNullJumpKeepEsp, op);
    pop_plain(stack);
    NEXT();
  }
  op_COND_TRUE_OR_NULL_MERGE_2P : {  // VmOpCondTrueOrNullMerge2P
    Memvar* sp = stack->sp;
    Variant* b = &sp[0].value;
    Variant* a = &sp[1].value;
    if (!(a->tag == VT_NULL && b->tag == VT_FALSE)) {
      a->release(stack);
      b->copy(a);
    }
    pop(stack);
    NEXT();
  }
  op_READ_MEMVAR_POINTER_BY_NAME_DEFAULT:  // VmOpReadMemvarPointerByNameDefault
    push_reference_made(stack, static_cast<const VmOpReadMemvarPointerByNameDefault*>(op)->symbol);
    NEXT();
  op_DEF_LOCAL:  // VmOpDefLocal
    stack->declare_local(static_cast<const VmOpDefLocal*>(op)->symbol);
    NEXT();
  op_DEF_LOCAL_OFFSET : {  // VmOpDefLocalOffset
    auto* o = static_cast<const VmOpDefLocalOffset*>(op);
    stack->declare_local_offset(o->offset, o->symbol);
    NEXT();
  }
  op_DEF_PRIVATE_SYMBOL:  // VmOpDefPrivateSymbol
    stack->declare_private(static_cast<const VmOpDefPrivateSymbol*>(op)->symbol);
    NEXT();
  op_DEF_PUBLIC_OFFSET : {  // VmOpDefPublicOffset
    auto* o = static_cast<const VmOpDefPublicOffset*>(op);
    stack->declare_public(o->offset, o->symbol);
    NEXT();
  }
  op_ESP_ALLOC:  // VmOpEspAlloc
    push(stack);
    NEXT();
  op_ESP_FREE:  // VmOpEspFree
    pop(stack);
    NEXT();
  op_FOR_COND_FALSE_JUMP : {  // VmOpForCondFalseJump
    Memvar* sp = stack->sp;
    if (sp[0].value.tag == VT_INTEGER && sp[1].value.tag == VT_INTEGER && sp[2].value.tag == VT_INTEGER) {
      int64_t a = sp[0].value.integer.value, b = sp[1].value.integer.value, st = sp[2].value.integer.value;
      int c = (a > b) - (a < b);
      int s = (st > 0) - (st < 0);
      sp[0].value.tag = sp[1].value.tag = sp[2].value.tag = VT_FALSE;
      sp[0].flag = sp[1].flag = sp[2].flag = MEMVAR_NONE;
      stack->sp = sp + 3;
      if (c != s) NEXT();
      JUMP_TO(VmOpForCondFalseJump, op);
    }
    if (for_continues(stack)) NEXT();
    JUMP_TO(VmOpForCondFalseJump, op);
  }
  op_INIT_LOCAL_PARAMETERS : {  // VmOpInitLocalParameters
    // The common case inline: every parameter's slot still unmarked.
    const uint64_t count = static_cast<const VmOpInitLocalParameters*>(op)->count;
    if (mark_local_parameters(stack, count)) NEXT();
    stack->init_local_parameters(count);  // raises
    NEXT();
  }
  op_INIT_PARAMETER : {  // VmOpInitParameter
    auto* o = static_cast<const VmOpInitParameter*>(op);
    stack->init_parameter(o->offset, o->symbol);
    NEXT();
  }
  op_JUMP:  // VmOpJump
    JUMP_TO(VmOpJump, op);
  op_MACRO : {  // VmOpMacro
    *ipp = pc;
    if (run_macro(stack, pc, result)) goto frame_return;
    NEXT();
  }
  op_OBJECT_CALL : {  // VmOpObjectCall
    auto* o = static_cast<const VmOpObjectCall*>(op);
    *ipp = pc;
    object_call(stack, o->symbol, o->count);
    NEXT();
  }
  op_OBJECT_CALL_POINTER : {  // VmOpObjectCallPointer
    auto* o = static_cast<const VmOpObjectCallPointer*>(op);
    *ipp = pc;
    object_call_pointer(stack, o->symbol, o->count);
    NEXT();
  }
  op_RETURN_VALUE:  // VmOpReturnValue
    return_top(stack, result);
    goto frame_return;
  op_RETURN_POINTER : {  // VmOpReturnPointer
    if (stack->sp->value.tag != VT_REFERENCE) broken();
    return_top(stack, result);  // the same target and owner
    goto frame_return;
  }
  op_RETURN:  // VmOpReturn
    if (result->tag != VT_FALSE) result->release(stack);
    result->tag = VT_TRUE;
    goto frame_return;
  op_READ_BY_NAME:  // VmOpReadByName
    read_by_name(stack, op, static_cast<const VmOpReadByName*>(op)->symbol);
    NEXT();
  op_READ_MEMVAR_BY_NAME : {  // VmOpReadMemvarByName
    Memvar* m = named_memvar(stack, static_cast<const VmOpReadMemvarByName*>(op)->symbol);
    Memvar* slot = push(stack);
    m->value.copy(&slot->value);
    NEXT();
  }
  op_READ_MEMVAR_BY_NAME_DEFAULT:  // VmOpReadMemvarByNameDefault
    read_memvar_or_empty(stack, static_cast<const VmOpReadMemvarByNameDefault*>(op)->symbol);
    NEXT();
  op_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME:  // VmOpReadFileObjectOrMemvarByName
    read_file_object_or_memvar(stack, op, static_cast<const VmOpReadFileObjectOrMemvarByName*>(op)->symbol);
    NEXT();
  op_READ_LOCAL_MEMVAR_BY_OFFSET : {  // VmOpReadLocalMemvarByOffset
    Memvar* m = defined_local(stack, static_cast<const VmOpReadLocalMemvarByOffset*>(op)->offset);
    Memvar* slot = push(stack);
    m->value.copy(&slot->value);
    NEXT();
  }
  op_READ_ARRAY_ITEM_BY_NAME:  // VmOpReadArrayItemByName
  op_FUSED_READ_ARRAY_ITEM_NAMED : {
    auto* o = static_cast<const VmOpReadArrayItemByName*>(op);
    Memvar* m = nullptr;
    if (op->opcode == OP_FUSED_READ_ARRAY_ITEM_NAMED) m = element_memvar_if_any(stack, op, o->symbol);
    if (m == nullptr) m = named_memvar(stack, o->symbol);
    Variant* container = deref(&m->value);
    Memvar* sp = stack->sp;
    if (size_t n = inline_element(container, o->count, sp)) {  // the common case inline, as in READ_MEMVAR_INDEX_LOCAL
      Variant* out = &sp[o->count].value;
      if (out->tag != VT_FALSE) out->release(stack);
      container->array.block()->items[n - 1].copy(out);
      for (uint64_t i = 0; i < o->count; ++i) pop_plain(stack);
      NEXT();
    }
    *ipp = pc;
    read_element(stack, o->count, container);
    NEXT();
  }
  op_READ_MEMVAR_INDEX_LOCAL : {  // VmOpReadMemvarIndexLocal
    auto* o = static_cast<const VmOpReadMemvarIndexLocal*>(op);
    Memvar* m = defined_local(stack, o->offset);
    Variant* container = deref(&m->value);
    Memvar* sp = stack->sp;
    if (size_t n = inline_element(container, o->count, sp)) {  // the common case inline
      Variant* out = &sp[o->count].value;
      if (out->tag != VT_FALSE) out->release(stack);
      container->array.block()->items[n - 1].copy(out);
      for (uint64_t i = 0; i < o->count; ++i) pop_plain(stack);
      NEXT();
    }
    *ipp = pc;
    read_element(stack, o->count, container);
    NEXT();
  }
  op_READ_CONST_TRUE:  // VmOpReadConstTrue
    push(stack)->value.tag = VT_TRUE;
    NEXT();
  op_READ_CONST_FALSE:  // VmOpReadConstFalse
    push(stack);
    NEXT();
  op_READ_CONST_INTEGER : {  // VmOpReadConstInteger
    Memvar* slot = push(stack);
    slot->value.integer.value = static_cast<const VmOpReadConstInteger*>(op)->value;
    slot->value.tag = VT_INTEGER;
    NEXT();
  }
  op_READ_CONST_NUMERIC : {  // VmOpReadConstNumeric
    Memvar* slot = push(stack);
    slot->value.numeric = static_cast<const VmOpReadConstNumeric*>(op)->value;
    slot->value.tag = VT_NUMERIC;
    NEXT();
  }
  op_READ_CONST_MONEY : {  // VmOpReadConstMoney
    Memvar* slot = push(stack);
    slot->value.money = static_cast<const VmOpReadConstMoney*>(op)->value;
    slot->value.tag = VT_MONEY;
    NEXT();
  }
  op_READ_CONST_STRING : {  // VmOpReadConstString: shares the constant's buffer
    Memvar* slot = push(stack);
    slot->value.set_string(static_cast<const VmOpReadConstString*>(op)->value);
    NEXT();
  }
  op_READ_CONST_DATE : {  // VmOpReadConstDate
    Memvar* slot = push(stack);
    slot->value.date = static_cast<const VmOpReadConstDate*>(op)->value;
    slot->value.tag = VT_DATE;
    NEXT();
  }
  op_READ_CONST_DATETIME : {  // VmOpReadConstDatetime
    Memvar* slot = push(stack);
    slot->value.datetime = static_cast<const VmOpReadConstDatetime*>(op)->value;
    slot->value.tag = VT_DATETIME;
    NEXT();
  }
  op_READ_CONST_NULL:  // VmOpReadConstNull
    push(stack)->value.tag = VT_NULL;
    NEXT();
  op_UNUSED_67:
  op_UNRESOLVED_CALL:  // never executed: no class, or a call the linker did not resolve
    broken();
  op_OBJECT_READ_PROPERTY : {  // VmOpObjectReadProperty
    auto* o = static_cast<const VmOpObjectReadProperty*>(op);
    *ipp = pc;
    object_read_property(stack, o->symbol, o->count);
    NEXT();
  }
  op_OBJECT_READ_PROPERTY_POINTER : {  // VmOpObjectReadPropertyPointer
    auto* o = static_cast<const VmOpObjectReadPropertyPointer*>(op);
    *ipp = pc;
    object_read_property_pointer(stack, o->symbol, o->count);
    NEXT();
  }
  op_READ_MEMVAR_POINTER_BY_NAME:  // VmOpReadMemvarPointerByName
    push_reference(stack, named_memvar(stack, static_cast<const VmOpReadMemvarPointerByName*>(op)->symbol));
    NEXT();
  op_READ_LOCAL_MEMVAR_POINTER_BY_OFFSET:  // VmOpReadLocalMemvarPointerByOffset
    push_reference(stack, defined_local(stack, static_cast<const VmOpReadLocalMemvarPointerByOffset*>(op)->offset));
    NEXT();
  op_READ_ADD_WRITE : {  // VmOpReadAddWrite
    Memvar* m = named_memvar(stack, static_cast<const VmOpReadAddWrite*>(op)->symbol);
    inline_variant_add(deref(&m->value), &stack->sp->value);
    pop(stack);
    NEXT();
  }
  op_READ_ADD_WRITE_LOCAL : {  // VmOpReadAddWriteLocal
    Memvar* m = defined_local(stack, static_cast<const VmOpReadAddWriteLocal*>(op)->offset);
    Variant* target = deref(&m->value);
    Variant* v = &stack->sp->value;
    int64_t sum;
    if (target->tag == VT_INTEGER && v->tag == VT_INTEGER &&
        !__builtin_add_overflow(target->integer.value, v->integer.value, &sum)) {
      target->integer.value = sum;
      pop_plain(stack);
      NEXT();
    }
    variant_add(target, v);
    pop(stack);
    NEXT();
  }
  op_STORE : {  // VmOpStore
    *ipp = pc;  // a DESTROY the store runs may raise an error: the handlers look at this position
    Memvar* sp = stack->sp;
    sp[1].value.store_recursive(stack, &sp[0].value);
    pop(stack);
    NEXT();
  }
  op_UNARY_NOT : {  // VmOpUnaryNot
    Variant* v = &stack->sp->value;
    if (v->tag == VT_TRUE) {
      v->tag = VT_FALSE;
    } else if (v->tag == VT_FALSE) {
      v->tag = VT_TRUE;
    } else if (v->tag != VT_NULL) {
      raise(kErrInvalidArgument);
    }
    NEXT();
  }
  op_UNARY_NEG:
    unary_neg(stack);
    NEXT();
  op_TEST_TEXTMERGE_ON:  // VmOpTestTextmergeOn
    push(stack)->value.tag = static_cast<uint8_t>(stack->textmerge_on ? VT_TRUE : VT_FALSE);
    NEXT();
  op_WRITE_MEMVAR_BY_NAME : {  // VmOpWriteMemvarByName
    Memvar* m;
    *ipp = pc;  // as in STORE
    stack->alloc_undefined_memvar(static_cast<const VmOpWriteMemvarByName*>(op)->symbol, &m);
    assign_top(stack, deref(&m->value));
    NEXT();
  }
  op_WRITE_MEMVAR_BY_OFFSET : {  // VmOpWriteMemvarByOffset
    Memvar* m = defined_local(stack, static_cast<const VmOpWriteMemvarByOffset*>(op)->offset);
    Variant* target = deref(&m->value);
    Variant* v = &stack->sp->value;
    if (target->tag < VT_STRING && v->tag < VT_STRING) {  // plain values: a copy of the five words
      target->raw_[0] = v->raw_[0];
      target->raw_[1] = v->raw_[1];
      target->tag = v->tag;
      pop_plain(stack);
      NEXT();
    }
    *ipp = pc;  // as in STORE
    assign_top(stack, target);
    NEXT();
  }
  op_WRITE_ARRAY_BY_NAME:  // VmOpWriteArrayByName
  op_FUSED_WRITE_ARRAY_NAMED : {
    auto* o = static_cast<const VmOpWriteArrayByName*>(op);
    Memvar* m = nullptr;
    if (op->opcode == OP_FUSED_WRITE_ARRAY_NAMED) m = element_memvar_if_any(stack, op, o->symbol);
    if (m == nullptr) m = named_memvar(stack, o->symbol);
    Variant* container = deref(&m->value);
    Memvar* sp = stack->sp;
    if (size_t n = inline_element(container, o->count, sp)) {  // the common case inline, as in WRITE_ARRAY_BY_OFFSET
      Variant* element = array_plain_item_for_write(container->array, n);
      if (element != nullptr && sp[o->count].value.tag != VT_REFERENCE) {
        move_into(element, &sp[o->count].value);
        for (uint64_t i = 0; i <= o->count; ++i) pop_plain(stack);
        NEXT();
      }
    }
    *ipp = pc;
    write_element(stack, o->count, container);
    NEXT();
  }
  op_WRITE_ARRAY_BY_OFFSET : {  // VmOpWriteArrayByOffset
    auto* o = static_cast<const VmOpWriteArrayByOffset*>(op);
    Memvar* m = defined_local(stack, o->offset);
    *ipp = pc;
    Variant* container = deref(&m->value);
    Memvar* sp = stack->sp;
    if (size_t n = inline_element(container, o->count, sp)) {
      // The common case inline: integer indexes within an unshared block whose element holds a
      // plain value; the value moves from the stack into it.
      Variant* element = array_plain_item_for_write(container->array, n);
      if (element != nullptr && sp[o->count].value.tag != VT_REFERENCE) {
        move_into(element, &sp[o->count].value);
        for (uint64_t i = 0; i <= o->count; ++i) pop_plain(stack);
        NEXT();
      }
    }
    write_element(stack, o->count, container);
    NEXT();
  }
  op_OBJECT_WRITE_PROPERTY : {  // VmOpObjectWriteProperty
    auto* o = static_cast<const VmOpObjectWriteProperty*>(op);
    *ipp = pc;
    object_write_property(stack, o->symbol, o->count);
    NEXT();
  }
  op_INSTALL_ERROR_HANDLER:  // VmOpInstallErrorHandler
    install_error_handler(stack, static_cast<const VmOpInstallErrorHandler*>(op));
    NEXT();
  op_READ_FIELD_BY_FIELD_NUM:  // VmOpReadFieldByFieldNum
    read_field_by_num(stack, static_cast<const VmOpReadFieldByFieldNum*>(op)->field);
    NEXT();
  // fused FOR test: READ_LOCAL_MEMVAR_BY_OFFSET (step), READ_LOCAL_MEMVAR_BY_OFFSET (limit),
  // READ_LOCAL_MEMVAR_BY_OFFSET (counter), FOR_COND_FALSE_JUMP; aux: the limit's and the counter's
  // slots in bytes, limit | counter << 16
  op_FUSED_FOR_TEST : {
    Memvar* base = stack->frame_arg_top;
    const Memvar* step = base - static_cast<const VmOpReadLocalMemvarByOffset*>(op)->offset;
    const Memvar* limit = slot_below(base, op->aux & 0xFFFF);
    const Memvar* var = slot_below(base, op->aux >> 16);
    if (step->flag == MEMVAR_LOCAL && limit->flag == MEMVAR_LOCAL && var->flag == MEMVAR_LOCAL &&
        step->value.tag == VT_INTEGER && var->value.tag == VT_INTEGER) {
      int ends = for_ends(var->value.integer.value, step->value.integer.value, &limit->value);
      if (ends > 0) JUMP_TO(VmOpForCondFalseJump, pc[3]);
      if (ends == 0) {
        pc += 4;
        DISPATCH();
      }
    }
    goto op_READ_LOCAL_MEMVAR_BY_OFFSET;  // anything else: the operations one by one
  }
  // fused FOR step: READ_LOCAL_MEMVAR_BY_OFFSET (step), READ_ADD_WRITE_LOCAL (counter), JUMP; aux:
  // the counter's slot in bytes, and above it the limit's when the jump leads to the fused test of
  // the same step and counter and the step's slot is the one past the limit's
  op_FUSED_FOR_STEP : {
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
          code_position test = reinterpret_cast<code_position>(static_cast<const VmOpJump*>(pc[2])->target);
          if (ends > 0) JUMP_TO(VmOpForCondFalseJump, test[3]);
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
          DISPATCH_PRESENT();
        }
      }
    }
    const Memvar* step = base - static_cast<const VmOpReadLocalMemvarByOffset*>(op)->offset;
    int64_t sum;
    if (step->flag == MEMVAR_LOCAL && var->flag == MEMVAR_LOCAL && step->value.tag == VT_INTEGER &&
        var->value.tag == VT_INTEGER &&
        !__builtin_add_overflow(var->value.integer.value, step->value.integer.value, &sum)) {
      var->value.integer.value = sum;
      pc = reinterpret_cast<code_position>(static_cast<const VmOpJump*>(pc[2])->target);
      op = *pc;
      if (op != nullptr && op->opcode == OP_FUSED_FOR_TEST)
        goto op_FUSED_FOR_TEST;  // the loop's test, without a dispatch
      DISPATCH();
    }
    goto op_READ_LOCAL_MEMVAR_BY_OFFSET;
  }
  // fused READ_BY_NAME of a LOCAL: the slot, while no table could have a field of the name or the
  // name cache holds that the table names are read from has none; aux: the slot in bytes
  op_FUSED_READ_LOCAL_BY_NAME : {
    const Memvar* m = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
    if (m->flag == MEMVAR_LOCAL && (no_table_hides_names(stack) || cached_as_no_field(stack, op))) {
      Memvar* slot = push(stack);
      if (m->value.tag < VT_STRING) {  // plain values: the words that hold them, no count to take
        slot->value.raw_[0] = m->value.raw_[0];
        slot->value.raw_[1] = m->value.raw_[1];
        slot->value.tag = m->value.tag;
        NEXT();
      }
      m->value.copy(&slot->value);
      NEXT();
    }
    goto op_READ_BY_NAME;
  }
  // fused READ_BY_NAME of a LOCAL and FUSED_CONST_CMP_JUMP: the LOCAL's integer compared with the
  // constant, nothing pushed; aux: the slot in bytes
  op_FUSED_LOCAL_CONST_CMP_JUMP : {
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
            DISPATCH();
          }
          const VmOp* next = link != 0 ? pc[link] : nullptr;
          if (next == nullptr || next->opcode != OP_FUSED_LOCAL_CONST_CMP_JUMP) JUMP_TO(VmOpCondFalseOrNullJump, pc[3]);
          pc += link;
          link = next->aux >> 16;
        }
      }
      if (cached_as_no_field(stack, op)) {
        const VmOp* compare = pc[1];
        if (!int_cmp_result(compare->aux, m->value.integer.value,
                            static_cast<const VmOpReadConstInteger*>(compare)->value)) {
          JUMP_TO(VmOpCondFalseOrNullJump, pc[3]);
        }
        pc += 4;
        DISPATCH();
      }
    }
    goto op_FUSED_READ_LOCAL_BY_NAME;
  }
  // fused BINARY_ADD in a chain that starts with the read of a LOCAL: the right text appended in
  // place where the LOCAL is the left text's only other holder and sees none of the bytes past it
  op_FUSED_ADD_PAST_LOCAL : {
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
        NEXT();
      }
    }
    goto op_BINARY_ADD;
  }
  op_invalid:
    broken();
  // fused READ_BY_NAME of a LOCAL and READ_ADD_WRITE_LOCAL: s = s + i on two LOCAL integers; aux:
  // the slots in bytes, the one read | the one of READ_ADD_WRITE_LOCAL << 16
  op_FUSED_ADD_LOCAL_BY_NAME : {
    if (no_table_hides_names(stack)) {
      Memvar* base = stack->frame_arg_top;
      const Memvar* m = slot_below(base, op->aux & 0xFFFF);
      Memvar* target = slot_below(base, op->aux >> 16);
      int64_t sum;
      if (m->flag == MEMVAR_LOCAL && target->flag == MEMVAR_LOCAL && m->value.tag == VT_INTEGER &&
          target->value.tag == VT_INTEGER &&
          !__builtin_add_overflow(target->value.integer.value, m->value.integer.value, &sum)) {
        target->value.integer.value = sum;
        pc += 2;
        DISPATCH_PRESENT();
      }
    }
    goto op_FUSED_READ_LOCAL_BY_NAME;
  }
  // fused FUSED_ADD_LOCAL_BY_NAME (s = s + i) as the whole body of a FOR loop, FUSED_FOR_STEP (of
  // the whole step and test) after it: body, step and test run here until the loop ends. Nothing
  // else runs meanwhile, so what holds of the tables, the slots' kinds, the step and the limit at
  // the start holds throughout, and the sum and the counter only ever take integers. Where a sum
  // would not fit, or the limit decides nothing here, the body or the step goes on as its own
  // operation takes it.
  op_FUSED_FOR_ADD_LOOP : {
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
        step->value.tag == VT_INTEGER) {
      const int64_t st = step->value.integer.value;
      for (;;) {
        int64_t r;
        if (__builtin_add_overflow(sum->value.integer.value, addend->value.integer.value, &r)) break;
        sum->value.integer.value = r;
        int64_t next;
        const int ends =
            __builtin_add_overflow(var->value.integer.value, st, &next) ? -1 : for_ends(next, st, &limit->value);
        if (__builtin_expect(ends < 0, 0)) {
          pc += 2;
          op = step_op;
          goto op_FUSED_FOR_STEP;
        }
        var->value.integer.value = next;
        if (ends > 0) {
          code_position test = reinterpret_cast<code_position>(static_cast<const VmOpJump*>(pc[4])->target);
          JUMP_TO(VmOpForCondFalseJump, test[3]);
        }
      }
    }
    goto op_FUSED_ADD_LOCAL_BY_NAME;
  }
  // fused READ_CONST_INTEGER and BINARY_ADD or BINARY_SUB: the constant into the integer on top
  op_FUSED_CONST_ADD_SUB : {
    Variant* top = &stack->sp->value;
    int64_t k = static_cast<const VmOpReadConstInteger*>(op)->value;
    int64_t r;
    if (top->tag == VT_INTEGER && !(op->aux == OP_BINARY_ADD ? __builtin_add_overflow(top->integer.value, k, &r)
                                                             : __builtin_sub_overflow(top->integer.value, k, &r))) {
      top->integer.value = r;
      pc += 2;
      DISPATCH();
    }
    goto op_READ_CONST_INTEGER;
  }
  op_FUSED_NOT_JUMP : {  // fused UNARY_NOT and COND_FALSE_OR_NULL_JUMP on a logical value
    uint8_t tag = stack->sp->value.tag;
    if (tag != VT_TRUE && tag != VT_FALSE) goto op_UNARY_NOT;
    pop_plain(stack);
    if (tag == VT_TRUE) JUMP_TO(VmOpCondFalseOrNullJump, pc[1]);
    pc += 2;
    DISPATCH();
  }
  // fused READ_CONST_NULL and a CAST_TO_..._IMPLICITLY that lets null through
  op_FUSED_NULL_CAST:
    push(stack)->value.tag = VT_NULL;
    pc += 2;
    DISPATCH();
  op_FUSED_ALLOC_CALL:  // fused ESP_ALLOC and CALL_SPEC_DO of no arguments
    push(stack);
    ++pc;
    op = *pc;
    goto op_CALL_SPEC_DO;
  op_FUSED_CONST_ADD_LOCAL : {  // fused READ_CONST_INTEGER and READ_ADD_WRITE_LOCAL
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
        op = *pc;
        if (op != nullptr && op->opcode == OP_JUMP) JUMP_TO(VmOpJump, op);
        DISPATCH();
      }
    }
    goto op_READ_CONST_INTEGER;
  }
  // fused comparison (BINARY_EQ .. BINARY_EQ_EQ, in aux) and COND_FALSE_OR_NULL_JUMP: two integers
  // compared and the jump taken, nothing pushed
  op_FUSED_CMP_JUMP : {
    Memvar* sp = stack->sp;
    if (sp[0].value.tag == VT_INTEGER && sp[1].value.tag == VT_INTEGER) {
      bool r = int_cmp_result(op->aux, sp[1].value.integer.value, sp[0].value.integer.value);
      sp[0].value.tag = sp[1].value.tag = VT_FALSE;
      sp[0].flag = sp[1].flag = MEMVAR_NONE;
      stack->sp = sp + 2;
      if (!r) JUMP_TO(VmOpCondFalseOrNullJump, pc[1]);
      pc += 2;
      DISPATCH();
    }
    RAISE_TYPE_ERROR_IF(comparison_type_error(sp[1].value.tag, sp[0].value.tag));
    binary_cmp(stack, op->aux);  // then COND_FALSE_OR_NULL_JUMP as compiled
    NEXT();
  }
  // fused ESP_ALLOC, READ_BY_NAME of a LOCAL and READ_MEMVAR_INDEX_LOCAL: a[i] pushed (or, with
  // READ_ADD_WRITE_LOCAL after them, added into a LOCAL integer)
  op_FUSED_READ_ITEM_LOCAL_INDEX : {
    if (no_table_hides_names(stack)) {
      Memvar* base = stack->frame_arg_top;
      const Memvar* index = base - aux_slot(op->aux, 0);
      const Memvar* array = base - aux_slot(op->aux, 1);
      if (index->flag == MEMVAR_LOCAL && array->flag == MEMVAR_LOCAL && index->value.tag == VT_INTEGER) {
        if (unsigned k = read_item(stack, base, op->aux, index, array)) {
          pc += k;
          DISPATCH();
        }
      }
    }
    goto op_ESP_ALLOC;  // the operations one by one
  }
  // fused READ_BY_NAME of a LOCAL and WRITE_ARRAY_BY_OFFSET: the value on top stored into a[i]
  op_FUSED_WRITE_ITEM_LOCAL_INDEX : {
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
            pc += 2;
            DISPATCH();
          }
        }
      }
    }
    goto read_local_in_aux_slot0;
  }
  // fused READ_BY_NAME of a LOCAL (v), READ_BY_NAME of a LOCAL (i) and WRITE_ARRAY_BY_OFFSET: v's
  // plain value stored into a[i]
  op_FUSED_WRITE_LOCAL_ITEM_LOCAL_INDEX : {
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
            pc += 3;
            DISPATCH();
          }
        }
      }
    }
    goto read_local_in_aux_slot0;
  }
  read_local_in_aux_slot0 : {  // the fallback of the two above
    if (no_table_hides_names(stack)) {
      const Memvar* m = stack->frame_arg_top - aux_slot(op->aux, 0);
      if (m->flag == MEMVAR_LOCAL) {
        Memvar* slot = push(stack);
        m->value.copy(&slot->value);
        NEXT();
      }
    }
    goto op_READ_BY_NAME;
  }
  // fused ESP_ALLOC, READ_BY_NAME of a LOCAL and READ_ARRAY_ITEM_BY_NAME: a[i] of a variable found
  // by name (see read_item_named)
  op_FUSED_READ_ITEM_NAMED_LOCAL_INDEX:
    if (unsigned k = read_item_named(stack, op, pc)) {
      pc += k;
      DISPATCH();
    }
    goto op_ESP_ALLOC;  // the operations one by one
  // fused READ_BY_NAME of a LOCAL and WRITE_ARRAY_BY_NAME: a[i] = value, a found by name (see
  // write_item_named)
  op_FUSED_WRITE_ITEM_NAMED_LOCAL_INDEX:
    if (write_item_named(stack, op, pc)) {
      pc += 2;
      DISPATCH();
    }
    goto op_READ_BY_NAME;
  // fused READ_CONST_STRING of REPLACE's field name, then its CALL_SPEC_VOID (with the operations
  // between as compiled): see fused_out_of_line
  op_FUSED_REPLACE_NAME:
  op_FUSED_REPLACE_CALL : {
    *ipp = pc;
    if (fused_out_of_line(stack, pc, may_defer) == 0) goto command_done;
    goto op_CALL_SPEC_VOID;  // the command as compiled
  }
  // fused READ_CONST_STRING of CREATEOBJECT's class name and its cast to text: an empty slot in
  // their place, the call after them then present
  op_FUSED_CREATE_NAME:
    push(stack);
    pc += 2;
    DISPATCH_PRESENT();
  // the CALL_SPEC_DO of a FUSED_CREATE_NAME (aux: the distance back to it): an empty name slot
  // means the name was passed over; the object made through the stack's cache of the site's
  // class, or the name put into its slot and the built-in called as compiled (it raises)
  op_FUSED_CREATE_CALL : {
    auto* o = static_cast<const VmOpCallSpecDo*>(op);
    Variant* name_slot = &stack->sp[o->count - 1].value;
    if (name_slot->tag == VT_FALSE) {
      *ipp = pc;
      const String& name = static_cast<const VmOpReadConstString*>(pc[-static_cast<ptrdiff_t>(op->aux)])->value;
      if (call_create_named(stack, op, name, o->count)) NEXT();
      name_slot->set_string(name);
    }
    goto op_CALL_SPEC_DO;
  }
  // fused READ_FILE_OBJECT_OR_MEMVAR_BY_NAME, a value's push (READ_CONST_..., READ_BY_NAME of a
  // LOCAL or READ_LOCAL_MEMVAR_BY_OFFSET) and OBJECT_WRITE_PROPERTY (o.Value = i): o not pushed;
  // aux: o's slot in bytes
  op_FUSED_WRITE_PROPERTY_LOCAL_BY_NAME : {
    const Memvar* m = slot_below(stack->frame_arg_top, op->aux);
    if (!push_value_for_held(stack, m, pc, true)) goto op_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME;
    pc += 2;  // at the write: an error or a call-out finds the position the write has
    *ipp = pc;
    write_property_of_held(stack, &m->value, static_cast<const VmOpObjectWriteProperty*>(*pc)->symbol);
    NEXT();
  }
  // fused READ_LOCAL_MEMVAR_BY_OFFSET, a value's push and OBJECT_WRITE_PROPERTY: as
  // FUSED_WRITE_PROPERTY_LOCAL_BY_NAME on the slot of READ_LOCAL_MEMVAR_BY_OFFSET
  op_FUSED_WRITE_PROPERTY_LOCAL : {
    const Memvar* m = stack->frame_arg_top - static_cast<const VmOpReadLocalMemvarByOffset*>(op)->offset;
    if (!push_value_for_held(stack, m, pc, false)) goto op_READ_LOCAL_MEMVAR_BY_OFFSET;
    pc += 2;
    *ipp = pc;
    write_property_of_held(stack, &m->value, static_cast<const VmOpObjectWriteProperty*>(*pc)->symbol);
    NEXT();
  }
  // fused ESP_ALLOC, READ_FILE_OBJECT_OR_MEMVAR_BY_NAME or READ_LOCAL_MEMVAR_BY_OFFSET and
  // OBJECT_READ_PROPERTY of no index (o.Value): the value pushed, o not; aux: o's slot in bytes,
  // bit 16 when o is read by name
  op_FUSED_READ_PROPERTY_LOCAL:
    if (read_property_of_local(stack, op, pc)) {
      pc += 3;
      DISPATCH();
    }
    goto op_ESP_ALLOC;
  // fused ESP_ALLOC and the read of a LOCAL's object for a FUSED_OBJECT_CALL_LOCAL: the result's
  // slot and an empty one for the object pushed; aux: the slot in bytes, bit 16 when read by name
  op_FUSED_CALL_ALLOC_LOCAL : {
    const Memvar* m = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
    if (m->flag == MEMVAR_LOCAL && m->value.tag == VT_OBJECT && control_is_live(m->value.object.control) &&
        stack->sp - stack->slots >= 2 &&
        ((op->aux >> 16) == 0 ||
         no_alias_named(stack, static_cast<const VmOpReadFileObjectOrMemvarByName*>(pc[1])->symbol))) {
      stack->sp -= 2;  // slots below the stack pointer are empty
      pc += 2;
      DISPATCH();
    }
    goto op_ESP_ALLOC;
  }
  // fused FOR EACH step (ESP_ALLOC, the enumerator's read, MOVENEXT, the jump out, ESP_ALLOC, the
  // read again, VALUE): over an array, the element pushed where VALUE would have put it and the
  // write of the loop variable next; aux: the enumerator's slot in bytes
  op_FUSED_FOR_EACH_STEP : {
    const Memvar* m = slot_below(stack->frame_arg_top, op->aux);
    if (m->flag == MEMVAR_LOCAL && m->value.tag == VT_OBJECT && control_is_live(m->value.object.control) &&
        stack->sp != stack->slots && object_member_hooks.next_array_element != nullptr) {
      const int next = object_member_hooks.next_array_element(
          m->value.object.object, stack, static_cast<const VmOpObjectCall*>(pc[2])->symbol, &stack->sp[-1].value);
      if (next > 0) {
        --stack->sp;  // slots below the stack pointer are empty
        pc += 7;
        DISPATCH();
      }
      if (next == 0) JUMP_TO(VmOpCondFalseOrNullJump, pc[3]);
    }
    goto op_ESP_ALLOC;
  }
  // the OBJECT_CALL of a FUSED_CALL_ALLOC_LOCAL: an empty object slot means the read was passed
  // over, and nothing since could have rebound the LOCAL, which then still holds the object
  op_FUSED_OBJECT_CALL_LOCAL : {
    auto* o = static_cast<const VmOpObjectCall*>(op);
    const Memvar* m = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
    if (stack->sp[o->count].value.tag == VT_FALSE && m->flag == MEMVAR_LOCAL && m->value.tag == VT_OBJECT &&
        control_is_live(m->value.object.control)) {
      *ipp = pc;
      // A program class's method under execute_program's loop and within the frame limit: its
      // frame entered in the stack's inline_frames and its code run by this loop, as
      // FUSED_CALL_USER_INLINE runs a function (see method_returned).
      const size_t n = o->count;
      const uint64_t depth = stack->frame->depth + 1;
      Variant* callee_result = &stack->sp[n + 1].value;
      if (may_defer && depth <= max_frame_depth && callee_result->tag == VT_FALSE) {
        inline_frame_st* entry = stack->inline_frame_at(depth);
        const Program* program =
            object_member_hooks.enter_inline_method(m->value.object.object, stack, o->symbol, n, &entry->method);
        if (program != nullptr) {
          if (stack->enter_frame_quick(&entry->frame, program, n, true)) {
            stack->last_call_nargs = n;
            entry->frame.inline_call = true;
            entry->frame.result = callee_result;
            entry->rethrow.choice = FrameRethrow::none;
            ipp = &entry->frame.position;
            result = callee_result;
            pc = entry->frame.position;
            DISPATCH();
          }
          // The entry's checks failed: the call as compiled, whose full entry raises.
          object_member_hooks.leave_inline_method(stack, &entry->method, &stack->sp[n].value);
        }
      }
      object_call_held(stack, o->symbol, n, &m->value);
      NEXT();
    }
    goto op_OBJECT_CALL;
  }
  // fused read of a LOCAL's object for a FUSED_OBJECT_WRITE_LOCAL: an empty slot pushed in its
  // place; aux: the read's opcode, the slot in bytes << 8
  op_FUSED_WRITE_ALLOC_LOCAL : {
    const bool by_name = (op->aux & 0xFF) == OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME;
    const Memvar* m = slot_below(stack->frame_arg_top, op->aux >> 8);
    if (m->flag == MEMVAR_LOCAL && m->value.tag == VT_OBJECT && control_is_live(m->value.object.control) &&
        stack->sp != stack->slots &&
        (!by_name || no_alias_named(stack, static_cast<const VmOpReadFileObjectOrMemvarByName*>(op)->symbol))) {
      --stack->sp;  // slots below the stack pointer are empty
      ++pc;
      DISPATCH();
    }
    if (by_name) goto op_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME;
    goto op_READ_LOCAL_MEMVAR_BY_OFFSET;
  }
  // the OBJECT_WRITE_PROPERTY of a FUSED_WRITE_ALLOC_LOCAL: an empty object slot means the read was
  // passed over, and nothing since could have rebound the LOCAL, which then still holds the object
  op_FUSED_OBJECT_WRITE_LOCAL : {
    const Memvar* m = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
    if (stack->sp[1].value.tag == VT_FALSE && m->flag == MEMVAR_LOCAL && m->value.tag == VT_OBJECT &&
        control_is_live(m->value.object.control)) {
      *ipp = pc;
      write_property_into_empty_slot(stack, &m->value, static_cast<const VmOpObjectWriteProperty*>(op)->symbol);
      NEXT();
    }
    goto op_OBJECT_WRITE_PROPERTY;
  }
  // fused FUSED_READ_LOCAL_BY_NAME (x), the push of a LOCAL read by name or of an integer constant
  // (y) and BINARY_ADD .. BINARY_MOD: x op y pushed; aux: x's slot in bytes, y's slot << 16 (0: the
  // constant), the operation << 30
  op_FUSED_LOCAL_ARITH : {
    Memvar* base = stack->frame_arg_top;
    const Memvar* x = slot_below(base, op->aux & 0xFFFF);
    if (x->flag == MEMVAR_LOCAL && x->value.tag == VT_INTEGER && no_table_hides_names(stack)) {
      const uint32_t y_slot = (op->aux >> 16) & 0x3FFF;
      const Memvar* y = base - y_slot;
      int64_t r;
      if ((y_slot == 0 || (y->flag == MEMVAR_LOCAL && y->value.tag == VT_INTEGER)) &&
          int_arith(op->aux >> 30, x->value.integer.value,
                    y_slot != 0 ? y->value.integer.value : static_cast<const VmOpReadConstInteger*>(pc[1])->value,
                    &r)) {
        Memvar* slot = push(stack);
        slot->value.integer.value = r;
        slot->value.tag = VT_INTEGER;
        pc += 3;
        DISPATCH();
      }
    }
    goto op_FUSED_READ_LOCAL_BY_NAME;
  }
  // fused FUSED_READ_LOCAL_BY_NAME (y) and BINARY_ADD .. BINARY_MOD: the integer on top op y, nothing
  // pushed; aux: y's slot in bytes, the operation << 30
  op_FUSED_ARITH_LOCAL : {
    const Memvar* y = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
    Variant* top = &stack->sp->value;
    int64_t r;
    if (y->flag == MEMVAR_LOCAL && y->value.tag == VT_INTEGER && top->tag == VT_INTEGER &&
        no_table_hides_names(stack) && int_arith(op->aux >> 30, top->integer.value, y->value.integer.value, &r)) {
      top->integer.value = r;
      pc += 2;
      DISPATCH();
    }
    goto op_FUSED_READ_LOCAL_BY_NAME;
  }
  // fused READ_CONST_INTEGER and BINARY_MUL or BINARY_MOD: the constant into the integer on top;
  // aux: the operation (2 or 3, as in FUSED_LOCAL_ARITH)
  op_FUSED_CONST_MUL_MOD : {
    Variant* top = &stack->sp->value;
    int64_t r;
    if (top->tag == VT_INTEGER &&
        int_arith(op->aux, top->integer.value, static_cast<const VmOpReadConstInteger*>(op)->value, &r)) {
      top->integer.value = r;
      pc += 2;
      DISPATCH();
    }
    goto op_READ_CONST_INTEGER;
  }
  // fused ESP_ALLOC, two READ_BY_NAME of LOCALs and READ_ARRAY_ITEM_BY_NAME of two indexes:
  // a[i, j] pushed (or, with READ_ADD_WRITE_LOCAL after them, added into a LOCAL integer)
  op_FUSED_READ_ITEM2_NAMED_LOCALS:
    if (unsigned k = read_item2_named(stack, op, pc)) {
      pc += k;
      DISPATCH();
    }
    goto op_ESP_ALLOC;  // the operations one by one
  // fused two READ_BY_NAME of LOCALs and WRITE_ARRAY_BY_NAME of two indexes: a[i, j] = value
  op_FUSED_WRITE_ITEM2_NAMED_LOCALS:
    if (write_item2_named(stack, op, pc)) {
      pc += 3;
      DISPATCH();
    }
    goto read_local_in_aux_slot0;
  // fused READ_BY_NAME of a LOCAL, the push of an integer constant and BINARY_ADD .. BINARY_MOD: the
  // result pushed, or with WRITE_MEMVAR_BY_OFFSET after them (aux bit 30) stored into that LOCAL;
  // aux: the slots read and written, the operation at bit 20
  op_FUSED_LOCAL_CONST_ARITH : {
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
            pc += 4;
            DISPATCH();
          }
        }
        Memvar* slot = push(stack);
        slot->value.integer.value = r;
        slot->value.tag = VT_INTEGER;
        pc += 3;
        DISPATCH();
      }
    }
    goto read_local_in_aux_slot0;
  }
  // fused READ_CONST_INTEGER and a JUMP to READ_ADD_WRITE_LOCAL: the constant added into the LOCAL
  // and the operation after READ_ADD_WRITE_LOCAL next; aux: the LOCAL's slot in bytes
  op_FUSED_CONST_JUMP_ADD_LOCAL : {
    Memvar* m = slot_below(stack->frame_arg_top, op->aux);
    if (m->flag == MEMVAR_LOCAL) {
      Variant* target = deref(&m->value);
      int64_t sum;
      if (target->tag == VT_INTEGER &&
          !__builtin_add_overflow(target->integer.value, static_cast<const VmOpReadConstInteger*>(op)->value, &sum)) {
        target->integer.value = sum;
        pc = reinterpret_cast<code_position>(static_cast<const VmOpJump*>(pc[1])->target) + 1;
        DISPATCH_PRESENT();
      }
    }
    goto op_READ_CONST_INTEGER;
  }
  // fused READ_CONST_INTEGER, comparison (BINARY_EQ .. BINARY_EQ_EQ, in aux) and
  // COND_FALSE_OR_NULL_JUMP: the integer on top compared with the constant
  op_FUSED_CONST_CMP_JUMP : {
    Memvar* sp = stack->sp;
    if (sp->value.tag == VT_INTEGER) {
      bool r = int_cmp_result(op->aux, sp->value.integer.value, static_cast<const VmOpReadConstInteger*>(op)->value);
      sp->value.tag = VT_FALSE;
      sp->flag = MEMVAR_NONE;
      stack->sp = sp + 1;
      if (!r) JUMP_TO(VmOpCondFalseOrNullJump, pc[2]);
      pc += 3;
      DISPATCH();
    }
    goto op_READ_CONST_INTEGER;
  }
  // fused ESP_ALLOC, the pushes of the arguments (constants and LOCALs, each perhaps with the cast
  // of its parameter) and the CALL_SPEC_DO of a built-in that only reads them: texts passed as
  // their holders keep them, without a count; the operations one by one where a LOCAL's read would
  // not take its slot, a cast would change or refuse its value, or the stack is short. aux: the
  // count of arguments | the operations before the call << 8
  op_FUSED_CALL_BORROWED : {
    const uint32_t n = op->aux & 0xFF;
    const uint32_t span = (op->aux >> 8) & 0xFF;
    Memvar* sp = stack->sp;
    if (static_cast<size_t>(sp - stack->slots) <= n) goto op_ESP_ALLOC;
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
            goto op_ESP_ALLOC;
          }
          break;
        case OP_READ_LOCAL_MEMVAR_BY_OFFSET:
          m = stack->frame_arg_top - static_cast<const VmOpReadLocalMemvarByOffset*>(a)->offset;
          if (m->flag != MEMVAR_LOCAL) goto op_ESP_ALLOC;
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
          if (tag == VT_NULL) goto op_ESP_ALLOC;
          continue;
        default:  // an implicit cast: passed where the value has its type, or is a null it lets by
          if (a->opcode < OP_CAST_TO_BOOLEAN_IMPLICITLY || a->opcode > OP_CAST_TO_OBJECT_IMPLICITLY) goto op_ESP_ALLOC;
          if (!(implicit_cast_keeps(a->opcode, tag) || (tag == VT_NULL && cast_allows_null(a)))) goto op_ESP_ALLOC;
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
    NEXT();
  }
  }
}
#undef DISPATCH
#undef DISPATCH_PRESENT
#undef NEXT
#undef JUMP_TO
#undef LEAVE
#undef QZ_INVALID_32
#undef QZ_INVALID_16
#undef QZ_INVALID_8
#undef QZ_INVALID_4
#undef QZ_INVALID_2
#undef QZ_INVALID_1
#undef QZ_LABEL_ADDR

}  // namespace qzbase
