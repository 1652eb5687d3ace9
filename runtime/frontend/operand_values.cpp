// operand_values.cpp - a syntax-tree operand's value while the virtual machine runs, and its
// conversions; the compiler installs the evaluation itself (vm_operand_evaluator).
#include <qzbase.h>

#include <cstdint>

#include "frontend/operands.h"
#include "vm/execute.h"

namespace qzbase {

void Operand::val(VmStack* stack, Variant* out) const {
  QZ_TRACE;
  // The check comes first, so no stack slot is touched when no compiler evaluator is installed.
  if (vm_operand_evaluator == nullptr) throw RuntimeError(kErrNotAvailable, "Operand evaluation");
  vm_operand_evaluator(stack, this, out);
}

void Operand::val(VmStack* stack, bool* out) const {
  QZ_TRACE;
  // The value is held in a ScopedValue bound to the stack for as long as this conversion runs.
  ScopedValue local(stack);
  val(stack, &local.value);
  if (local.value.tag == VT_TRUE) {
    *out = true;
  } else if (local.value.tag == VT_FALSE) {
    *out = false;
  } else {
    throw RuntimeError(kErrInvalidArgument);
  }
}

void Operand::val(VmStack* stack, int64_t* out) const {
  QZ_TRACE;
  ScopedValue local(stack);
  val(stack, &local.value);
  *out = static_cast<long>(local.value);
}

void Operand::val(VmStack* stack, int32_t* out) const {
  QZ_TRACE;
  int64_t value = 0;
  val(stack, &value);
  // Example: 3000000000 is above INT32_MAX and throws instead of wrapping.
  if (value < INT32_MIN || value > INT32_MAX) throw RuntimeError(kErrNumericOverflow);
  *out = static_cast<int32_t>(value);
}

void Operand::val(VmStack* stack, uint32_t* out) const {
  QZ_TRACE;
  int64_t value = 0;
  val(stack, &value);
  // A negative value becomes a huge unsigned one through the cast, so -1 (2^64 - 1) also throws
  // kErrNumericOverflow.
  if (static_cast<uint64_t>(value) > UINT32_MAX) throw RuntimeError(kErrNumericOverflow);
  *out = static_cast<uint32_t>(value);
}

void Operand::val(VmStack* stack, String* out) const {
  QZ_TRACE;
  ScopedValue local(stack);
  val(stack, &local.value);
  // Only a character value is accepted; a number is not turned into text.
  if (local.value.tag != VT_STRING) throw RuntimeError(kErrInvalidArgument);
  *out = static_cast<String>(local.value);
}

}  // namespace qzbase
