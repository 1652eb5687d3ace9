// native_classes.h - the simple native classes: "Custom", "Empty" and "File", and the member rows
// and factories the built-in library's class table lists for them.
//
// A native member function finds its object through the stack's method context: the current
// owner is the object of the chain whose class holds the member.
#pragma once

#include <qzbase.h>

#include "objects/object.h"

namespace qzbase {

// "Custom": the common properties of a visual base class, kept as plain values. An object whose
// properties were never written holds none of them (each reads as its start value: 0, an empty
// text, Name the name of the class the factory was called for); the first write makes the record,
// under the property lock held exclusive, and the object keeps it until its end.
class Custom_Object : public Object {
 public:
  explicit Custom_Object(Class* cls) : Object(cls) {}
  ~Custom_Object() override;

  struct state_st {
    String comment;
    int32_t height = 0;
    int32_t help_context_id = 0;
    int32_t left = 0;
    String name;
    bool name_given = false;  // else Name reads the class's name
    String tag;
    int32_t top = 0;
    int32_t whats_this_help_id = 0;
    int32_t width = 0;
    state_st();
  };
  // Under property_lock (shared for reads): null until the first write.
  state_st* state = nullptr;
  // The record, made on the first call; under property_lock held exclusive.
  state_st& written_state();
};

extern const native_member_def_st custom_members[];
Object* new_custom(VmStack* stack, Class* cls);
// "Empty": a plain object without members; properties are added at run time.
Object* new_empty(VmStack* stack, Class* cls);

}  // namespace qzbase
