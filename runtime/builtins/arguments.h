// arguments.h - reading the arguments of a built-in: the value an argument stands for (a
// by-reference argument's target) and its conversions.
#pragma once

#include <qzbase.h>

#include <cstddef>
#include <cstdint>

#include "vm/vm_stack.h"

namespace qzbase {

// Argument n (1 = first) of the running built-in, a by-reference argument followed to its target.
// Inline: built-ins read their arguments on every call, and this is two loads and a test.
inline Variant* argument_value(VmStack* stack, size_t n) {
  Variant* v = &(stack->native_arg_top - n)->value;
  return v->tag == VT_REFERENCE ? v->reference.target : v;
}
// Argument n as a String (kErrOperandTypeMismatch (107) for another type).
String string_argument(VmStack* stack, size_t n);
// Argument n as an integer (numeric truncated, money in whole units; kErrInvalidArgument (11) for
// another type).
int64_t integer_argument(VmStack* stack, size_t n);
// Argument n as an integer that must fit 32 bits (kErrNumericOverflow (39) otherwise).
int int32_argument(VmStack* stack, size_t n);
// True when argument n was passed (argc of the call) and is not null.
bool has_argument(VmStack* stack, size_t argc, size_t n);
// The symbol of a name a command receives as text, as the runtime's symbol table gives it; the
// stack remembers the last names (a command in a loop names the same field each time).
symbol_id_type text_symbol(VmStack* stack, const String& name);

}  // namespace qzbase
