// interpreter.h - the interpreter loop (vm_execute_opcode) and what it needs from later layers.
//
// vm_execute_opcode runs the operations of one program on one stack from a position until an
// operation leaves (UNWIND, RETURN_VALUE, RETURN_POINTER, RETURN, or a macro that returns a
// value). Stack discipline: slot 0 is the newest slot; every pop releases the slot and clears its
// flag; an exception leaves the stack as it was at the throw (values already popped are released,
// values still on the stack stay there for execute_program or the handler search to pop).
//
// What the loop needs from higher layers, declared below and filled by those layers through
// install_runtime_hooks (tests install fakes); each reads as "none" while null:
//   - vm_table_hooks: the table layer's field lookup and field read (VmOpReadByName,
//     VmOpReadFieldByFieldNum, get_current_table);
//   - vm_macro_compiler: the compiler's BuildInput::build_command (VmOpMacro);
//   - vm_replace_hooks: REPLACE of a constant field name (OP_FUSED_REPLACE_CALL);
//   - vm_create_hooks: CREATEOBJECT of a constant class name (OP_FUSED_CREATE_CALL);
//   - vm_function_runs_no_code, vm_function_borrows_arguments: the built-ins that run no program
//     code and those that only read their arguments (OP_FUSED_OBJECT_CALL_LOCAL,
//     OP_FUSED_CALL_BORROWED).
#pragma once

#include <qzbase.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "vm/vm_stack.h"

namespace qzbase {

// Runs from the position ip until an operation leaves the loop; ip then designates that
// operation and result holds what RETURN_VALUE, RETURN_POINTER or RETURN returned (result is empty
// on entry).
// With may_defer (execute_program's own loop only), a command called by CALL_SPEC_VOID may hand
// back its error or THROW (vm_defer_error, vm_defer_throw): the loop then leaves with ip at the
// command's operation and the interrupt in the stack's deferred_error or deferred_throw, for the
// caller to handle as if it had been thrown there. A user function called by CALL_SPEC_USER hands
// back what it would rethrow to its caller in the same way (VmStack::caller_takes_interrupt).
// There the fused call (FUSED_CALL_USER_INLINE) runs the callee in this same loop, its frame an
// inline frame (VmFrame::inline_call) whose interrupts execute_program takes for it; entered while
// the running frame is such a frame, the loop goes on with that frame, at its own position.
void vm_execute_opcode(VmStack* stack, code_position& ip, Variant* result, bool may_defer = false);

// Marks the sequences of the program that have a fused operation (see VmOpFusedType), by the rules
// of fuser.h. Run once the program is linked, before it runs; running it again changes nothing.
void fuse_operations(Program* program);

// The stack's bound table; otherwise, with area absent or null, the current data session's
// selected table; otherwise the table of that alias or work area number. None and required:
// kErrNoTableOpen (52).
Table_Object* get_current_table(VmStack* stack, const Variant* area, bool required);

// What the interpreter asks of the table layer. Null members stand for "no tables": no name is a
// field, and READ_FIELD_BY_FIELD_NUM raises kErrNoTableOpen.
struct vm_table_hooks_st {
  // The field number (0-based) of the symbol in the table; -1 when the table has no such field.
  int (*field_by_symbol)(Table_Object* table, symbol_id_type symbol) = nullptr;
  // Reads field number field of the table into out (empty on entry).
  void (*read_field)(VmStack* stack, Table_Object* table, int field, Variant* out) = nullptr;
  // The table an object held by a work area is (null when it is none).
  Table_Object* (*table_of)(Object* object) = nullptr;
};
extern vm_table_hooks_st vm_table_hooks;

// The table epoch: the table layer increments it whenever a work area opens, closes or is
// selected, or a table's fields change. With the stack's binding version it keys the cache of
// plain name reads, so a name read costs one field lookup only when something changed.
extern std::atomic<uint64_t> vm_table_epoch;
inline void vm_tables_changed() { vm_table_epoch.fetch_add(1, std::memory_order_relaxed); }

// The command REPLACE, which the built-ins install. Its calls whose field name is a constant and
// that have no IN clause run as one fused operation (OP_FUSED_REPLACE_CALL): constant_field then
// stores the value (the command's three arguments on the stack, the name's slot left empty) and
// returns true, or returns false, having done nothing, where the command itself must run.
struct vm_replace_hooks_st {
  native_command_type command = nullptr;
  bool (*constant_field)(VmStack* stack, const VmOp* site, const String& name) = nullptr;
};
extern vm_replace_hooks_st vm_replace_hooks;

// The built-in CREATEOBJECT, which the built-ins install. Its calls whose class name is a constant
// run as one fused operation (OP_FUSED_CREATE_CALL): create_named then makes the object of the
// class the name finds into result (the call's nargs arguments on the stack, the name's slot left
// empty) and returns true, as the built-in would, or returns false, having done nothing, where
// the built-in itself must run (no class of that name: it raises).
struct vm_create_hooks_st {
  native_function_type function = nullptr;
  bool (*create_named)(VmStack* stack, const VmOp* site, const String& name, size_t nargs, Variant* result) = nullptr;
};
extern vm_create_hooks_st vm_create_hooks;

// Whether a built-in function runs no program code, whatever its arguments (the text of a value,
// a trim): installed by the built-ins; null answers for none. Between the read of a LOCAL's object
// and its method call only such calls may run for the call to go without the object's count
// (OP_FUSED_OBJECT_CALL_LOCAL): program code could rebind the LOCAL (a macro of the same frame, a
// reference passed to it).
extern bool (*vm_function_runs_no_code)(native_function_type function);

// Whether a built-in function only reads its arguments: it runs no program code, and it neither
// changes, moves out of nor releases an argument's slot (what it keeps of one it copies, with a
// count). Such a call may be passed the texts of LOCALs and constants as they hold them, without a
// count for the slot (OP_FUSED_CALL_BORROWED). Installed by the built-ins; null answers for none.
extern bool (*vm_function_borrows_arguments)(native_function_type function);
// The most arguments such a call passes that way.
inline constexpr uint32_t kMaxBorrowedArguments = 8;

// The compiler's entry for macros: compiles text as a command for the current frame's module
// context and returns the program, which may be shared with later runs of the same text (the
// caller holds it while it runs). location is the source location of the macro operation, null
// when there is no frame.
using macro_compiler_type = std::shared_ptr<const Program> (*)(VmStack* stack, const String& text,
                                                               const document_location_st* location);
// Null until the compiler is loaded; a macro then raises kErrNotAvailable (1001).
extern macro_compiler_type vm_macro_compiler;

}  // namespace qzbase
