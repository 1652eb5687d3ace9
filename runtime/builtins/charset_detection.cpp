// charset_detection.cpp - DETECTCHARSET.
#include "builtins/charset_detection.h"

#include "vm/execute.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

void detectcharset(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 1) throw RuntimeError(kErrInvalidArgument);
  const Variant* arg = Param(stack, 1);
  // A by-reference argument is read through to the variable it names, so the text comes from the
  // value it holds.
  if (arg->tag == VT_REFERENCE) arg = arg->reference.target;
  String text = static_cast<String>(*arg);
  int confidence = 0;
  const Charset* cs = detect_charset(&text, DETECT_CHARSET_ICU, &confidence);
  // When detection finds no set, the answer is the runtime's code page.
  if (cs == nullptr) {
    cs = runtime_codepage(stack);
  }
  if (argc >= 2) {
    Variant* out = Param(stack, 2);
    // The confidence reaches the caller only through a by-reference second argument; its old value
    // is released first.
    if (out->tag == VT_REFERENCE) {
      Variant* target = out->reference.target;
      target->release(stack);
      target->set_integer(confidence);
    }
  }
  result->set_string(String::fromBytes(cs->name(), Charset::ascii));
}

}  // namespace qzbase
