// set_path.cpp - SET PATH TO.
#include "builtins/set_path.h"

#include "frontend/command_clauses.h"
#include "vm/execute.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

using SetPathTo = CommandClauses<STMT_SET_PATH_TO>;

}  // namespace

void void_stackcall_set_path_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  RuntimeVmState* runtime = runtime_vm(stack);
  QZ_ASSERT(runtime != nullptr);
  long flags = 0;
  if (argc >= SetPathTo::flags()) {
    const Variant* v = Param(stack, SetPathTo::flags());
    if (v->tag == VT_REFERENCE) v = v->reference.target;
    flags = static_cast<long>(*v);
  }
  if (!(flags & SetPathTo::flag("additive")) || argc < SetPathTo::at("path"))
    runtime->platform.search_path.set_path_to_null();
  // An entry that fails stops the command; the entries added before it stay.
  for (size_t i = SetPathTo::at("path"); i <= argc; ++i) {
    const Variant* v = Param(stack, i);
    if (v->tag == VT_REFERENCE) v = v->reference.target;
    runtime->platform.search_path.set_path_to(static_cast<String>(*v), true);
  }
}

}  // namespace qzbase
