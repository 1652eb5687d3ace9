// interpreter.cpp - the interpreter loop: dispatch through a dense table of labels, one per opcode (computed
// goto), one bounds check per operation; constants, local reads and writes, comparisons, jumps
// and the sum of two integers move values inside the slots and allocate nothing. The loop holds
// the dispatch and the operations whose speed needs them written there; its helpers and the
// bodies of the fused operations are in the interpreter_*.h headers beside it, which only this
// file includes (interpreter_fused.h: the fused operations).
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
#include "vm/interpreter_fused.h"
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
// A fused operation whose body is out of the loop (interpreter_fused.h), which moves pc: a jump it
// takes and the operation after it dispatch from sites of their own. Where it did nothing, the
// statement after this one runs the operations as compiled.
#define FUSED(call)                       \
  do {                                    \
    const Go fused_go = (call);           \
    if (fused_go == Go::jump) DISPATCH(); \
    if (fused_go == Go::next) DISPATCH(); \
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
        end_method_frame(stack, f, method);
        goto method_returned;
      }
      if (!stack->end_frame_quick(f)) stack->end_frame(f);
    }
  inline_returned:
    if (__builtin_expect(stack->deferred != VmStack::Deferred::none, 0)) LEAVE();
    for (size_t n = static_cast<const VmOpCallSpecUser*>(*pc)->count; n != 0; --n) pop(stack);
    NEXT();
  method_returned:  // an inline method's frame has ended (FUSED_OBJECT_CALL_LOCAL)
    if (__builtin_expect(stack->deferred != VmStack::Deferred::none, 0)) LEAVE();
    pop_method_call(stack, static_cast<const VmOpObjectCall*>(*pc)->count);
    NEXT();
  op_UNWIND_CONTINUE:  // VmOpUnwindContinue
    stack->release_stack_to(stack->frame_local_base);
    NEXT();
  op_BINARY_ADD : {  // VmOpBinaryAdd
    if (integers_on_top(stack, 0)) NEXT();
    Variant* left = &stack->sp[1].value;
    Variant* right = &stack->sp[0].value;
    RAISE_TYPE_ERROR_IF(variant_arith_type_error(ArithOp::add, left->tag, right->tag));
    variant_add(left, right);
    pop(stack);
    NEXT();
  }
  op_BINARY_SUB:  // VmOpBinarySub
    if (integers_on_top(stack, 1)) NEXT();
    RAISE_TYPE_ERROR_IF(binary_arith_type_error(stack, op->opcode));
    binary_arith(stack, op->opcode);
    NEXT();
  op_BINARY_MUL:
    if (integers_on_top(stack, 2)) NEXT();
    RAISE_TYPE_ERROR_IF(binary_arith_type_error(stack, op->opcode));
    binary_arith(stack, op->opcode);
    NEXT();
  op_BINARY_DIV:
  op_BINARY_POW:
    RAISE_TYPE_ERROR_IF(binary_arith_type_error(stack, op->opcode));
    binary_arith(stack, op->opcode);
    NEXT();
  op_BINARY_MOD:
    if (integers_on_top(stack, 3)) NEXT();  // the floored remainder, as variant_mod takes it
    RAISE_TYPE_ERROR_IF(binary_arith_type_error(stack, OP_BINARY_MOD));
    binary_mod(stack);
    NEXT();
  op_BINARY_EQ:
  op_BINARY_LT:
  op_BINARY_LT_EQ:
  op_BINARY_GT:
  op_BINARY_GT_EQ:
  op_BINARY_LT_GT:
  op_BINARY_EQ_EQ:
    if (compare_integers_on_top(stack, op->opcode)) NEXT();
    RAISE_TYPE_ERROR_IF(comparison_type_error(stack->sp[1].value.tag, stack->sp[0].value.tag));
    binary_cmp(stack, op->opcode);
    NEXT();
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
    if (read_element_inline(stack, o->count, container)) NEXT();
    *ipp = pc;
    read_element(stack, o->count, container);
    NEXT();
  }
  op_READ_MEMVAR_INDEX_LOCAL : {  // VmOpReadMemvarIndexLocal
    auto* o = static_cast<const VmOpReadMemvarIndexLocal*>(op);
    Variant* container = deref(&defined_local(stack, o->offset)->value);
    if (read_element_inline(stack, o->count, container)) NEXT();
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
    if (const code_position exit = for_step_exit(pc)) {
      const bool unmoved = add_for_step(deref(&m->value), &stack->sp->value);
      pop(stack);
      if (unmoved) {
        pc = exit;
        DISPATCH();
      }
      NEXT();
    }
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
    if (const code_position exit = for_step_exit(pc)) {
      const bool unmoved = add_for_step(target, v);
      pop(stack);
      if (unmoved) {
        pc = exit;
        DISPATCH();
      }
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
    if (write_element_inline(stack, o->count, container)) NEXT();
    *ipp = pc;
    write_element(stack, o->count, container);
    NEXT();
  }
  op_WRITE_ARRAY_BY_OFFSET : {  // VmOpWriteArrayByOffset
    auto* o = static_cast<const VmOpWriteArrayByOffset*>(op);
    Memvar* m = defined_local(stack, o->offset);
    *ipp = pc;
    Variant* container = deref(&m->value);
    if (write_element_inline(stack, o->count, container)) NEXT();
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
  op_FUSED_FOR_TEST:  // fused_for_test
    FUSED(fused_for_test(stack, op, pc));
    goto op_READ_LOCAL_MEMVAR_BY_OFFSET;  // anything else: the operations one by one
  op_FUSED_FOR_STEP:                      // fused_for_step
    switch (fused_for_step(stack, op, pc, loop_body)) {
      case ForStep::ended:
        DISPATCH();
      case ForStep::body:
        DISPATCH_PRESENT();
      case ForStep::test:
        op = *pc;
        if (op != nullptr && op->opcode == OP_FUSED_FOR_TEST) goto op_FUSED_FOR_TEST;  // without a dispatch
        DISPATCH();
      case ForStep::compiled:
        break;
    }
    goto op_READ_LOCAL_MEMVAR_BY_OFFSET;
  op_FUSED_READ_LOCAL_BY_NAME:  // fused_read_local_by_name
    if (fused_read_local_by_name(stack, op)) NEXT();
    goto op_READ_BY_NAME;
  op_FUSED_LOCAL_CONST_CMP_JUMP:  // fused_local_const_cmp_jump
    FUSED(fused_local_const_cmp_jump(stack, op, pc));
    goto op_FUSED_READ_LOCAL_BY_NAME;
  op_FUSED_ADD_PAST_LOCAL:  // fused_add_past_local
    if (fused_add_past_local(stack, op)) NEXT();
    goto op_BINARY_ADD;
  op_invalid:
    broken();
  op_FUSED_ADD_LOCAL_BY_NAME:  // fused_add_local_by_name
    if (fused_add_local_by_name(stack, op)) {
      pc += 2;
      DISPATCH_PRESENT();
    }
    goto op_FUSED_READ_LOCAL_BY_NAME;
  op_FUSED_FOR_ADD_LOOP : {  // fused_for_add_loop
    const Go go = fused_for_add_loop(stack, op, pc);
    if (go == Go::jump) DISPATCH();
    if (go == Go::next) {
      op = *pc;
      goto op_FUSED_FOR_STEP;
    }
    goto op_FUSED_ADD_LOCAL_BY_NAME;
  }
  op_FUSED_CONST_ADD_SUB:  // fused_const_add_sub
    if (fused_const_add_sub(stack, op)) {
      pc += 2;
      DISPATCH();
    }
    goto op_READ_CONST_INTEGER;
  op_FUSED_NOT_JUMP:  // fused_not_jump
    FUSED(fused_not_jump(stack, pc));
    goto op_UNARY_NOT;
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
  op_FUSED_CONST_ADD_LOCAL:  // fused_const_add_local
    FUSED(fused_const_add_local(stack, op, pc));
    goto op_READ_CONST_INTEGER;
  op_FUSED_CMP_JUMP:  // fused_cmp_jump
    FUSED(fused_cmp_jump(stack, op, pc));
    RAISE_TYPE_ERROR_IF(comparison_type_error(stack->sp[1].value.tag, stack->sp[0].value.tag));
    binary_cmp(stack, op->aux);  // then COND_FALSE_OR_NULL_JUMP as compiled
    NEXT();
  op_FUSED_READ_ITEM_LOCAL_INDEX:  // fused_read_item_local_index
    if (unsigned k = fused_read_item_local_index(stack, op)) {
      pc += k;
      DISPATCH();
    }
    goto op_ESP_ALLOC;
  op_FUSED_WRITE_ITEM_LOCAL_INDEX:  // fused_write_item_local_index
    if (fused_write_item_local_index(stack, op)) {
      pc += 2;
      DISPATCH();
    }
    goto read_local_in_aux_slot0;
  op_FUSED_WRITE_LOCAL_ITEM_LOCAL_INDEX:  // fused_write_local_item_local_index
    if (fused_write_local_item_local_index(stack, op)) {
      pc += 3;
      DISPATCH();
    }
  read_local_in_aux_slot0:  // the fallback of the two above
    if (read_local_in_aux_slot0(stack, op)) NEXT();
    goto op_READ_BY_NAME;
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
  op_FUSED_CREATE_CALL:  // fused_create_call
    if (fused_create_call(stack, op, pc, ipp)) NEXT();
    goto op_CALL_SPEC_DO;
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
  op_FUSED_CALL_ALLOC_LOCAL:  // fused_call_alloc_local
    if (fused_call_alloc_local(stack, op, pc)) {
      pc += 2;
      DISPATCH();
    }
    goto op_ESP_ALLOC;
  op_FUSED_FOR_EACH_STEP:  // fused_for_each_step
    FUSED(fused_for_each_step(stack, op, pc));
    goto op_ESP_ALLOC;
  // the OBJECT_CALL of a FUSED_CALL_ALLOC_LOCAL: an empty object slot means the read was passed
  // over, and nothing since could have rebound the LOCAL, which then still holds the object
  op_FUSED_OBJECT_CALL_LOCAL : {
    auto* o = static_cast<const VmOpObjectCall*>(op);
    const Memvar* m = slot_below(stack->frame_arg_top, op->aux & 0xFFFF);
    if (stack->sp[o->count].value.tag == VT_FALSE && m->flag == MEMVAR_LOCAL && m->value.tag == VT_OBJECT &&
        control_is_live(m->value.object.control)) {
      *ipp = pc;
      // A program class's method under execute_program's loop: run by this loop (enter_method_frame).
      if (inline_frame_st* entry = may_defer ? enter_method_frame(stack, o, m->value.object.object) : nullptr) {
        ipp = &entry->frame.position;
        result = entry->frame.result;
        pc = entry->frame.position;
        DISPATCH();
      }
      object_call_held(stack, o->symbol, o->count, &m->value);
      NEXT();
    }
    goto op_OBJECT_CALL;
  }
  op_FUSED_WRITE_ALLOC_LOCAL:  // fused_write_alloc_local
    if (fused_write_alloc_local(stack, op)) {
      ++pc;
      DISPATCH();
    }
    if ((op->aux & 0xFF) == OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME) goto op_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME;
    goto op_READ_LOCAL_MEMVAR_BY_OFFSET;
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
  op_FUSED_LOCAL_ARITH:  // fused_local_arith
    if (fused_local_arith(stack, op, pc)) {
      pc += 3;
      DISPATCH();
    }
    goto op_FUSED_READ_LOCAL_BY_NAME;
  op_FUSED_ARITH_LOCAL:  // fused_arith_local
    if (fused_arith_local(stack, op)) {
      pc += 2;
      DISPATCH();
    }
    goto op_FUSED_READ_LOCAL_BY_NAME;
  op_FUSED_CONST_MUL_MOD:  // fused_const_mul_mod
    if (fused_const_mul_mod(stack, op)) {
      pc += 2;
      DISPATCH();
    }
    goto op_READ_CONST_INTEGER;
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
  op_FUSED_LOCAL_CONST_ARITH:  // fused_local_const_arith
    if (unsigned k = fused_local_const_arith(stack, op, pc)) {
      pc += k;
      DISPATCH();
    }
    goto read_local_in_aux_slot0;
  op_FUSED_CONST_JUMP_ADD_LOCAL:  // fused_const_jump_add_local
    if (fused_const_jump_add_local(stack, op, pc)) DISPATCH_PRESENT();
    goto op_READ_CONST_INTEGER;
  op_FUSED_CONST_CMP_JUMP:  // fused_const_cmp_jump
    FUSED(fused_const_cmp_jump(stack, op, pc));
    goto op_READ_CONST_INTEGER;
  op_FUSED_CALL_BORROWED:  // fused_call_borrowed
    if (fused_call_borrowed(stack, op, pc, ipp)) NEXT();
    goto op_ESP_ALLOC;
  }
}
#undef DISPATCH
#undef DISPATCH_PRESENT
#undef NEXT
#undef JUMP_TO
#undef LEAVE
#undef FUSED
#undef QZ_INVALID_32
#undef QZ_INVALID_16
#undef QZ_INVALID_8
#undef QZ_INVALID_4
#undef QZ_INVALID_2
#undef QZ_INVALID_1
#undef QZ_LABEL_ADDR

}  // namespace qzbase
