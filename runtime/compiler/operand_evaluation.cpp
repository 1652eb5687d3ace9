// operand_evaluation.cpp - evaluating a syntax-tree operand while the virtual machine runs.
#include <qzbase.h>

#include <memory>

#include "compiler/build_input.h"
#include "frontend/operands.h"
#include "vm/execute.h"
#include "vm/program.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

// An operand compiled into a throw-away program and run on the stack (on its running frame when
// there is one). The main library's functions bind at compile time; calls of the running module's
// FUNCTIONs are linked against it; a build message raises kErrSyntax.
void evaluate_operand(VmStack* stack, const Operand* operand, Variant* out) {
  const Program* built = nullptr;
  {
    BuildInput input(stack);
    input.set_module_context_from_frame(stack);
    input.import_library(runtime_builtin_library(stack));
    input.compile_operand(operand, &built);
  }
  std::unique_ptr<const Program> program(built);
  if (stack->frame != nullptr) {
    execute_expression(stack, program.get(), out);
  } else {
    execute_program(stack, 0, false, program.get(), out);
  }
}

}  // namespace

void install_operand_evaluator() {
  QZ_TRACE;
  vm_operand_evaluator = &evaluate_operand;
}

}  // namespace qzbase
