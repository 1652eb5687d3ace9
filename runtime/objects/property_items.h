// property_items.h - element reads and writes of a property value that other threads reach
// under the owner's property lock (a program class's property, an added property).
//
// An array's element is read under the shared lock and written in place under the exclusive
// lock: no reader copies the whole array, and writes of different elements by different threads
// all stay. What a write replaces is released after the lock, so no DESTROY code runs under it.
// Any other value (an object's "[]" member runs code) is copied under the lock and indexed
// outside it. `locate()` finds the value and is called under the lock.
#pragma once

#include <qzbase.h>

#include <mutex>
#include <shared_mutex>

#include "objects/object.h"
#include "vm/calls.h"
#include "vm/execute.h"

namespace qzbase {

template <class Locate>
void read_property_item(VmStack* stack, Object* owner, size_t nargs, Locate locate, Variant* result) {
  QZ_TRACE;
  ScopedValue item(stack);
  ScopedValue container(stack);
  bool read = false;
  {
    std::shared_lock<PropertyMutex> lock(owner->property_lock);
    Variant* stored = locate();
    if (stored->tag == VT_ARRAY) {
      read_array_item(stack, nargs, stored, &item.value);
      read = true;
    } else {
      stored->copy(&container.value);
    }
  }
  if (read) {
    result->release(stack);
    *result = static_cast<Variant&&>(item.value);
    return;
  }
  read_array_item(stack, nargs, &container.value, result);
}

template <class Locate>
void write_property_item(VmStack* stack, Object* owner, size_t nargs, Locate locate) {
  QZ_TRACE;
  ScopedValue replaced(stack);  // released after the lock
  ScopedValue dropped(stack);
  ScopedValue target(stack);
  {
    std::unique_lock<PropertyMutex> lock(owner->property_lock);
    Variant* stored = locate();
    if (stored->tag == VT_ARRAY) {
      write_array_item_deferred(stack, nargs, stored, &replaced.value, &dropped.value);
      return;
    }
    stored->copy(&target.value);
  }
  write_array_item(stack, nargs, &target.value);
}

}  // namespace qzbase
