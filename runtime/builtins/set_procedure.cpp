// set_procedure.cpp - SET PROCEDURE TO and SET LIBRARY TO.
#include "builtins/run_commands.h"

#include "frontend/command_clauses.h"
#include "vm/execute.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

// Follows a by-reference parameter to the variant it refers to, so callers read the value whether
// the argument came by value or by reference.
const Variant* argument(VmStack* stack, size_t n) {
  const Variant* v = Param(stack, n);
  return v->tag == VT_REFERENCE ? v->reference.target : v;
}

using SetProcedureTo = CommandClauses<STMT_SET_PROCEDURE_TO>;
using SetLibraryTo = CommandClauses<STMT_SET_LIBRARY_TO>;

// The command's flag mask; 0 when the call passed none.
template <typename Command>
long flags_of(VmStack* stack, size_t argc) {
  // The flags slot is read only when argc reaches it; a shorter call yields 0, so the additive bit
  // is clear.
  return argc >= Command::flags() ? static_cast<long>(*argument(stack, Command::flags())) : 0;
}

}  // namespace

void void_stackcall_set_procedure_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  RuntimeLoader& loader = runtime_loader(stack);
  const bool additive = (flags_of<SetProcedureTo>(stack, argc) & SetProcedureTo::flag("additive")) != 0;
  // Without the additive flag, or with no path argument at all, the list is emptied first: a bare
  // command clears it, while an additive one with paths appends.
  if (!additive || argc < SetProcedureTo::at("path")) loader.set_procedure_to_null();
  // Arguments are 1-based, so every one from the path slot up to argc inclusive is added in order.
  for (size_t i = SetProcedureTo::at("path"); i <= argc; ++i) {
    loader.set_procedure_to(stack, static_cast<String>(*argument(stack, i)), true);
  }
}

// Same steps as SET PROCEDURE TO, applied to the loader's library list.
void void_stackcall_set_library_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  RuntimeLoader& loader = runtime_loader(stack);
  const bool additive = (flags_of<SetLibraryTo>(stack, argc) & SetLibraryTo::flag("additive")) != 0;
  if (!additive || argc < SetLibraryTo::at("path")) loader.set_library_to_null();
  for (size_t i = SetLibraryTo::at("path"); i <= argc; ++i) {
    loader.set_library_to(stack, static_cast<String>(*argument(stack, i)), true);
  }
}

}  // namespace qzbase
