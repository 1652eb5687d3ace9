// calls.cpp - calls, object members and array elements.
#include "vm/calls.h"

#include "values/object_ptr.h"
#include "values/value_text.h"
#include "vm/execute.h"
#include "vm/interpreter.h"
#include "vm/object_members.h"
#include "vm/program.h"
#include "vm/runtime_vm.h"
#include "vm/symtable.h"

namespace qzbase {

CallResolver::~CallResolver() = default;

object_member_hooks_st object_member_hooks{};

namespace {

inline void pop_n(VmStack* stack, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    Memvar* p = stack->sp;
    p->value.release(stack);
    p->flag = MEMVAR_NONE;
    stack->sp = p + 1;
  }
}

// Saves the native-call argument top and count, sets them for a call with nargs arguments, and
// restores them on every exit.
class NativeCallScope {
 public:
  NativeCallScope(VmStack* stack, size_t nargs)
      : stack_(stack), top_(stack->native_arg_top), nargs_(stack->native_nargs) {
    stack->native_nargs = nargs;
    stack->native_arg_top = stack->sp + nargs;
  }
  ~NativeCallScope() {
    stack_->native_arg_top = top_;
    stack_->native_nargs = nargs_;
  }
  NativeCallScope(const NativeCallScope&) = delete;
  NativeCallScope& operator=(const NativeCallScope&) = delete;

 private:
  VmStack* stack_;
  Memvar* top_;
  uint64_t nargs_;
};

// A method's result (temp, left empty) into the call's result slot: moved, or for a reference the
// value it refers to; an empty result leaves the slot empty.
// Keeps calls rule 10 (docs/calls.md).
inline void set_call_result(VmStack* stack, Variant* result, Variant* temp) {
  result->release(stack);
  if (temp->tag == VT_FALSE) return;
  if (temp->tag == VT_REFERENCE) {
    result->set_variant(temp);
    temp->release(stack);
    return;
  }
  *result = std::move(*temp);
}

String name_of(VmStack* stack, symbol_id_type symbol) {
  return stack->symtable != nullptr ? stack->symtable->resolve(symbol) : String();
}

// The object of an object slot (the Variant's conversion raises for anything else).
Object* object_of(VmStack*, Memvar* slot) {
  const Variant& v = slot->value;
  if (v.tag == VT_OBJECT && control_is_live(v.object.control)) return v.object.object;
  Object* obj = static_cast<Object*>(v);
  if (obj == nullptr) throw RuntimeError(kErrInvalidArgument);
  return obj;
}

// The command is done with its tables: sessions dropped while it ran their expressions end now,
// and sessions other threads handed over once the stack no longer works in them.
inline void end_sessions_after_call(VmStack* stack) {
  if (__builtin_expect(!stack->kept_sessions.empty(), 0) && stack->bound_table == nullptr) {
    stack->end_kept_sessions();
  }
  if (__builtin_expect(stack->session_mail.load(std::memory_order_relaxed), 0) && stack->bound_table == nullptr) {
    stack->end_handed_sessions();
  }
}

Memvar* push_slot(VmStack* stack) {
  if (stack->sp == stack->slots) throw RuntimeError(kErrStackOverflow);
  return --stack->sp;
}

}  // namespace

// No trace frames of their own: the built-in called names the place.
void call_native_function(VmStack* stack, native_function_type function, size_t nargs) {
  Memvar* before = stack->sp;
  {
    NativeCallScope scope(stack, nargs);
    function(stack, nargs, &before[nargs].value);
    if (stack->sp != before) throw_assert_failed();
  }
  pop_n(stack, nargs);
  end_sessions_after_call(stack);
}

void call_native_function_borrowed(VmStack* stack, native_function_type function, size_t nargs, uint32_t borrowed) {
  Memvar* before = stack->sp;
  // The borrowed texts are the LOCALs' and the constants' own: their slots are emptied, never
  // released, whichever way the call ends (an error leaves them for the unwinding).
  auto forget_borrowed = [before, borrowed] {
    for (uint32_t bits = borrowed; bits != 0; bits &= bits - 1) before[__builtin_ctz(bits)].value.tag = VT_FALSE;
  };
  try {
    NativeCallScope scope(stack, nargs);
    function(stack, nargs, &before[nargs].value);
    if (stack->sp != before) throw_assert_failed();
  } catch (...) {
    forget_borrowed();
    throw;
  }
  forget_borrowed();
  pop_n(stack, nargs);
  end_sessions_after_call(stack);
}

void call_native_command(VmStack* stack, native_command_type function, size_t nargs) {
  Memvar* before = stack->sp;
  {
    NativeCallScope scope(stack, nargs);
    function(stack, nargs);
    if (stack->sp != before) throw_assert_failed();
  }
  pop_n(stack, nargs);
  end_sessions_after_call(stack);
}

bool call_replace_constant_field(VmStack* stack, const VmOp* site, const String& name, size_t nargs) {
  Memvar* before = stack->sp;
  {
    NativeCallScope scope(stack, nargs);
    if (!vm_replace_hooks.constant_field(stack, site, name)) return false;
    if (stack->sp != before) throw_assert_failed();
  }
  pop_n(stack, nargs);
  return true;
}

bool call_create_named(VmStack* stack, const VmOp* site, const String& name, size_t nargs) {
  Memvar* before = stack->sp;
  {
    NativeCallScope scope(stack, nargs);
    if (!vm_create_hooks.create_named(stack, site, name, nargs, &before[nargs].value)) return false;
    if (stack->sp != before) throw_assert_failed();
  }
  pop_n(stack, nargs);
  end_sessions_after_call(stack);
  return true;
}

void call_user_function(VmStack* stack, const UserFunction* function, size_t nargs) {
  QZ_TRACE;
  stack->last_call_nargs = nargs;
  execute_program(stack, nargs, false, function->program(), &stack->sp[nargs].value);
  pop_n(stack, nargs);
}

void call_dynamic(VmStack* stack, symbol_id_type symbol, size_t nargs) {
  QZ_TRACE;
  String name = name_of(stack, symbol);
  CallResolver* resolver = stack->vm_state != nullptr ? stack->vm_state->call_resolver : nullptr;
  if (resolver != nullptr) {
    library_function_st lib;
    if (resolver->find_library_function(stack, name, &lib)) {
      function_signature_iter_st it;
      function_signature_iter_init(&it, lib.signature);
      for (size_t k = 1; k <= nargs; ++k) {
        Memvar* slot = stack->sp + (nargs - k);
        function_signature_entry_st e;
        if (!function_signature_iter_next(&it, &e)) throw RuntimeError(kErrMissingParameters);
        if (!e.by_reference) {
          variant_cast_implicitly(&slot->value, e.type);
        } else {
          variant_cast_implicitly(&slot->value, DECLARED_REFERENCE);
          if (slot->value.tag == VT_REFERENCE) variant_cast_implicitly(slot->value.reference.target, e.type);
        }
      }
      if (!function_signature_iter_done(&it)) throw RuntimeError(kErrInvalidArgument);
      call_native_function(stack, lib.function, nargs);
      return;
    }
    const Function* f = resolver->find_procedure(stack, symbol);
    if (f != nullptr) {
      Variant* result = &stack->sp[nargs].value;
      if (auto* u = dynamic_cast<const UserFunction*>(f)) {
        stack->last_call_nargs = nargs;
        execute_program(stack, nargs, false, u->program(), result);
      } else {
        f->exec(stack, nargs, false, result);
      }
      pop_n(stack, nargs);
      return;
    }
  }
  // No function of that name: name(i) may read an element of a memory variable (arrays are read
  // both ways); anything else keeps kErrFileNotFound (1).
  Memvar* memvar = nullptr;
  if (stack->get_memvar(symbol, &memvar)) {
    Variant* container = &memvar->value;
    if (container->tag == VT_REFERENCE) container = container->reference.target;
    if (container->tag == VT_ARRAY || container->tag == VT_OBJECT) {
      for (size_t k = 0; k < nargs; ++k) {
        Variant* index = &stack->sp[k].value;
        if (index->tag != VT_REFERENCE) continue;
        Variant value;
        index->reference.target->copy(&value);
        index->release(stack);
        index->set_variant(&value);
        value.release(stack);
      }
      read_array_item(stack, nargs, container, &stack->sp[nargs].value);
      pop_n(stack, nargs);
      return;
    }
  }
  throw RuntimeError(kErrFileNotFound, name);
}

void object_call(VmStack* stack, symbol_id_type symbol, size_t nargs) {
  QZ_TRACE;
  Object* obj = object_of(stack, stack->sp + nargs);
  Variant temp;
  object_member_hooks.call(obj, stack, symbol, nargs, &temp);
  set_call_result(stack, &stack->sp[nargs + 1].value, &temp);
  pop_n(stack, nargs + 1);
}

// Keeps calls rule 10 (docs/calls.md).
void object_call_held(VmStack* stack, symbol_id_type symbol, size_t nargs, const Variant* held) {
  QZ_TRACE;
  // The member writes its value straight into the result's slot, empty since it was pushed (the
  // operations since touched only the slots above it); a reference is then read in place.
  Variant* result = &stack->sp[nargs + 1].value;
  bool done = false;
  if (object_member_hooks.call_held != nullptr && result->tag == VT_FALSE) {
    try {
      done = object_member_hooks.call_held(held->object.object, stack, symbol, nargs, result);
    } catch (...) {
      Variant lost(std::move(*result));  // let go without the stack, as a value of the call's own is
      throw;
    }
  }
  if (!done) {
    held->copy(&stack->sp[nargs].value);
    object_call(stack, symbol, nargs);
    return;
  }
  if (result->tag == VT_REFERENCE) {
    Variant reference(std::move(*result));
    reference.copy(result);
    reference.release(stack);
  }
  pop_n(stack, nargs + 1);  // the arguments and the empty slot of the object
}

void object_call_pointer(VmStack* stack, symbol_id_type symbol, size_t nargs) {
  QZ_TRACE;
  Object* obj = object_of(stack, stack->sp + nargs);
  Variant* result = &stack->sp[nargs + 1].value;
  object_member_hooks.call(obj, stack, symbol, nargs, result);
  if (result->tag != VT_REFERENCE) throw RuntimeError(kErrTemporaryByReference);  // before the arguments are popped
  pop_n(stack, nargs + 1);
}

void object_read_property(VmStack* stack, symbol_id_type symbol, size_t nargs) {
  QZ_TRACE;
  Object* obj = object_of(stack, stack->sp + nargs);
  Variant temp;
  object_member_hooks.access(obj, stack, symbol, nargs, &temp);
  Variant* result = &stack->sp[nargs + 1].value;
  result->release(stack);
  result->set_variant(&temp);
  temp.release(stack);
  pop_n(stack, nargs + 1);
}

void object_read_property_pointer(VmStack* stack, symbol_id_type symbol, size_t nargs) {
  QZ_TRACE;
  Object* obj = object_of(stack, stack->sp + nargs);
  Variant* result = &stack->sp[nargs + 1].value;
  object_member_hooks.access_ref(obj, stack, symbol, nargs, result);
  pop_n(stack, nargs + 1);
  if (result->tag != VT_REFERENCE) throw RuntimeError(kErrUnsafePointer);
}

void object_write_property(VmStack* stack, symbol_id_type symbol, size_t nargs) {
  QZ_TRACE;
  Object* obj = object_of(stack, stack->sp + nargs);
  object_member_hooks.assign(obj, stack, symbol, nargs);
  pop_n(stack, nargs + 1);
}

void read_array_item(VmStack* stack, size_t nidx, Variant* container, Variant* out) {
  QZ_TRACE;
  Memvar* idx = stack->sp;  // slot 0: the last index
  if (container->tag == VT_ARRAY) {
    const Variant* item;
    if (nidx == 1) {
      item = container->array.read(variant_to_ulong(idx[0].value));
    } else if (nidx == 2) {
      size_t col = variant_to_ulong(idx[0].value);
      // Column 0 addresses no element of a two-dimensional array (not the flat element).
      if (col == 0 && container->array.columns() != 0) throw RuntimeError(kErrSubscriptOutOfRange);
      item = container->array.read(variant_to_ulong(idx[1].value), col);
    } else {
      throw RuntimeError(kErrInvalidArgument);
    }
    out->release(stack);
    item->copy(out);
    return;
  }
  if (container->tag == VT_OBJECT) {
    Variant temp;
    {
      PushedScope pushed(stack);
      container->copy(&push_slot(stack)->value);
      for (size_t k = nidx; k-- > 0;) idx[k].value.copy(&push_slot(stack)->value);
      Object* obj = static_cast<Object*>(*container);
      object_member_hooks.access(obj, stack, symbol_INDEXER, nidx, &temp);
    }
    out->release(stack);
    out->set_variant(&temp);
    temp.release(stack);
    return;
  }
  throw RuntimeError(kErrNotAnArray);
}

namespace {

// The indexes and the value of an element write (nvalues slots at the top of the stack) into a:
// kErrInvalidArgument (11) for a wrong count.
struct element_write_st {
  size_t row;
  size_t col;
  bool two;  // two indexes (row, col); row alone otherwise
  const Variant* value;
};

element_write_st element_write(VmStack* stack, size_t nvalues, const Array& a) {
  Memvar* top = stack->sp;
  if (nvalues == 2) return {variant_to_ulong(top[0].value), 0, false, &top[1].value};
  if (nvalues != 3) throw RuntimeError(kErrInvalidArgument);
  size_t col = variant_to_ulong(top[0].value);
  if (col == 0 && a.columns() != 0) throw RuntimeError(kErrSubscriptOutOfRange);
  return {variant_to_ulong(top[1].value), col, true, &top[2].value};
}

}  // namespace

void write_array_item(VmStack* stack, size_t nvalues, Variant* target) {
  QZ_TRACE;
  Memvar* top = stack->sp;
  if (target->tag == VT_ARRAY) {
    element_write_st w = element_write(stack, nvalues, target->array);
    Variant* element = w.two ? target->array.write(stack, w.row, w.col) : target->array.write(stack, w.row);
    element->release(stack);
    w.value->copy(element);
    return;
  }
  if (target->tag == VT_OBJECT) {
    PushedScope pushed(stack);
    target->copy(&push_slot(stack)->value);
    for (size_t k = nvalues; k-- > 0;) top[k].value.copy(&push_slot(stack)->value);
    Object* obj = static_cast<Object*>(*target);
    object_member_hooks.assign(obj, stack, symbol_INDEXER, nvalues);
    return;
  }
  throw RuntimeError(kErrNotAnArray);
}

void write_array_item_deferred(VmStack* stack, size_t nvalues, Variant* target, Variant* replaced, Variant* dropped) {
  QZ_TRACE;
  if (target->tag != VT_ARRAY) throw_assert_failed();
  element_write_st w = element_write(stack, nvalues, target->array);
  Array& a = target->array;
  Variant* element =
      w.two ? a.write_deferred(w.row, w.col, replaced, dropped) : a.write_deferred(w.row, replaced, dropped);
  w.value->copy(element);
}

}  // namespace qzbase
