// do_command.cpp - DO: calling a procedure or a program file by name.
#include "builtins/run_commands.h"

#include "frontend/command_clauses.h"
#include "vm/execute.h"
#include "vm/module.h"
#include "vm/program.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

using Do = CommandClauses<STMT_DO>;

// The argument at position n, followed through one reference so that a by-reference argument gives
// the variable's own value.
const Variant* argument(VmStack* stack, size_t n) {
  const Variant* v = Param(stack, n);
  return v->tag == VT_REFERENCE ? v->reference.target : v;
}

// An IN clause counts as not given when it is null or an object reference whose object is empty.
bool is_absent(const Variant* v) {
  return v->tag == VT_NULL || (v->tag == VT_OBJECT && v->is_empty_object_reference());
}

// The procedure registered under symbol in the module; null for a null module or a name it does
// not hold.
const Function* find_in(const Module* module, symbol_id_type symbol) {
  if (module == nullptr) return nullptr;
  auto it = module->procedures.find(symbol);
  return it == module->procedures.end() ? nullptr : it->second;
}

}  // namespace

void void_stackcall_do(VmStack* stack, size_t argc) {
  QZ_TRACE;
  QZ_ASSERT(runtime_vm(stack) != nullptr && stack->get_symtable() != nullptr);
  if (argc < Do::at("filename")) throw RuntimeError(kErrInvalidArgument);
  String name = static_cast<String>(*argument(stack, Do::at("filename")));
  symbol_id_type symbol = stack->get_symtable()->symbolize(name);

  const Function* target = nullptr;
  // With IN, that file is loaded as a module and must hold the named procedure, else
  // kErrFileNotFound with the procedure's name.
  if (argc >= Do::at("in") && !is_absent(argument(stack, Do::at("in")))) {
    String file = static_cast<String>(*argument(stack, Do::at("in")));
    const Module* module = runtime_loader(stack).load_do_module(stack, file);
    target = find_in(module, symbol);
    if (target == nullptr) throw RuntimeError(kErrFileNotFound, name);
  } else {
    // Without IN, a procedure of the calling program's own module wins; only when none matches is
    // the name loaded as a program file and its entry function run.
    if (stack->frame != nullptr) target = find_in(stack->frame->program->owner_module(), symbol);
    if (target == nullptr) {
      const Module* module = runtime_loader(stack).load_do_module(stack, name);
      target = module->entry;
      if (target == nullptr) throw RuntimeError(kErrFileNotFound, name);
    }
  }

  // The WITH arguments are the lowest slots of this command's arguments: the callee's frame takes
  // them as its own (by reference where the compiler pushed references).
  size_t nargs = argc > Do::fixed_count() ? argc - Do::fixed_count() : 0;
  Variant result;
  // The result is released on both paths, so the callee's return value never outlives the command,
  // even when the call throws.
  try {
    target->exec(stack, nargs, false, &result);
  } catch (...) {
    result.release(stack);
    throw;
  }
  result.release(stack);
}

}  // namespace qzbase
