// object_members.h - the member operations of an object, as the VM calls them.
//
// The VM knows an Object only by name. The objects layer (objects/object.cpp) installs these when
// the library loads; each one calls the object's own virtual operation.
#pragma once

#include <qzbase.h>

#include <cstddef>

#include "vm/vm_stack.h"

namespace qzbase {

struct object_member_hooks_st {
  // Calls the method symbol into result (empty on entry).
  void (*call)(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result);
  // Reads the property symbol (with nargs index values) into result.
  void (*access)(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result);
  // A reference to the property into result.
  void (*access_ref)(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result);
  // Assigns the property; the value is the oldest of the nargs slots.
  void (*assign)(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs);
  // Copies the property symbol (no index values) into the empty result where access would run no
  // code: a stored property of a program-defined class read without an access method, visible
  // from here. False, with nothing done, in every other case: access then does the read.
  bool (*access_stored)(Object* obj, VmStack* stack, symbol_id_type symbol, Variant* result);
  // Stores *value into the property symbol, leaving it empty, where assign would run no code and
  // nothing of it could be seen: a stored property of a program-defined class written without an
  // assign method, visible from here and holding no object or array (whose release could run
  // DESTROY code). False, with nothing done, in every other case: assign then does the write. The
  // value is no reference.
  bool (*assign_stored)(Object* obj, VmStack* stack, symbol_id_type symbol, Variant* value);
  // Calls the method symbol into result (empty on entry) as call does, where the object's slot on
  // the stack (above the arguments) is left empty: a native method of a class whose methods run no
  // program code on the caller's frame, found in the object's own class and visible from here, runs
  // without it; a program class's method found through its class's member table puts the object
  // into the slot itself. The caller's reference to the object stays where it is for the whole
  // call (nothing the call runs can take it away), keeping it alive. False, with nothing done, in
  // every other case: the object is then pushed and call does the call.
  bool (*call_held)(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs, Variant* result);
  // The method symbol called without arguments and then the property VALUE read, where the object
  // is the iterator FOR EACH makes over an array and the method its MoveNext: 1 with the next
  // element copied into the empty out, 0 past the last element (the iterator moved as MoveNext
  // moves it). -1, with nothing done, for any other object or method: the two then run as
  // compiled.
  int (*next_array_element)(Object* obj, VmStack* stack, symbol_id_type method, Variant* out);
  // For a call that the interpreter loop runs inline, where call_held would run a program class's
  // method: the object put into its slot (empty, above the nargs arguments) with its count
  // raised, the member scope method->scope opened and the method context set as for the call
  // (method active), and the method's program returned. Null, with nothing done, in every other
  // case (the fast paths off among them).
  const Program* (*enter_inline_method)(Object* obj, VmStack* stack, symbol_id_type symbol, size_t nargs,
                                        inline_method_st* method);
  // The end of such a call, once its frame has ended: method->scope closed. With this_slot
  // (a call that returned), the slot's reference to the object, where the method left it, is
  // dropped and the slot emptied as call_held does; without, the slot is left to its releases.
  void (*leave_inline_method)(VmStack* stack, inline_method_st* method, Variant* this_slot) noexcept;
};
extern object_member_hooks_st object_member_hooks;

}  // namespace qzbase
