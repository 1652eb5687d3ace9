// native_classes.cpp - "Custom" and "Empty".
#include "objects/native_classes.h"

#include <mutex>
#include <shared_mutex>

#include "values/value_text.h"
#include "vm/vm_stack.h"

namespace qzbase {

// The empty texts share the one empty buffer (no allocation and no count for each record).
Custom_Object::state_st::state_st()
    : comment(size_t{0}, Charset::ascii), name(size_t{0}, Charset::ascii), tag(size_t{0}, Charset::ascii) {}

// state is null when no property was ever written, and deleting null does nothing.
Custom_Object::~Custom_Object() {
  QZ_TRACE;
  delete state;
}

// Allocates the record on the first write only. The caller holds property_lock exclusive, so two
// writers cannot both allocate it.
Custom_Object::state_st& Custom_Object::written_state() {
  if (state == nullptr) state = new state_st;
  return *state;
}

namespace {

// A property name as a template argument, so that each unavailable property is its own getter.
template <size_t N>
struct feature_name {
  // A literal class type usable as a template argument. N counts the terminating null, so "Parent"
  // gives N = 7, and the constructor copies it too.
  char text[N];
  // NOLINTNEXTLINE(google-explicit-constructor): implicit on purpose
  constexpr feature_name(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// The owner is the Custom link of the chain, which is not THIS when a program class derives from
// Custom.
Custom_Object* self_of(VmStack* stack) { return static_cast<Custom_Object*>(stack->method_context.owner); }

void custom_class_name(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  // Reads the name of the owner link's class; BaseClass and Class share this getter.
  result->set_string(stack->method_context.owner->cls->get_name());
}

void custom_class_library(VmStack*, size_t, Variant*) {
  QZ_TRACE;
  // ClassLibrary always fails with kErrNotAvailable, naming no property.
  throw RuntimeError(kErrNotAvailable);
}

template <feature_name Name>
void custom_unavailable(VmStack*, size_t, Variant*) {
  QZ_TRACE;
  // Each instantiation carries its own name: custom_unavailable<"Parent"> reports "Parent" with
  // kErrNotAvailable.
  throw RuntimeError(kErrNotAvailable, String(Name.text));
}

template <int32_t Custom_Object::state_st::*Field>
void custom_read_int(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Custom_Object* self = self_of(stack);
  std::shared_lock<PropertyMutex> lock(self->property_lock);
  // An unwritten object reads 0 without allocating a record.
  result->set_integer(self->state != nullptr ? self->state->*Field : 0);
}

template <int32_t Custom_Object::state_st::*Field>
void custom_write_int(VmStack* stack, size_t nargs) {
  QZ_TRACE;
  if (nargs != 1) throw RuntimeError(kErrInvalidArgument);
  // The value is converted from sp[0] before the lock is taken and the record made, so a
  // conversion error writes nothing.
  int32_t value = static_cast<int>(stack->sp[0].value);
  Custom_Object* self = self_of(stack);
  std::unique_lock<PropertyMutex> lock(self->property_lock);
  self->written_state().*Field = value;
}

template <String Custom_Object::state_st::*Field>
void custom_read_text(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Custom_Object* self = self_of(stack);
  // The text is copied under the shared lock and handed to the result only after the lock is
  // dropped.
  String copy(size_t{0}, Charset::ascii);
  {
    std::shared_lock<PropertyMutex> lock(self->property_lock);
    if (self->state != nullptr) copy = self->state->*Field;
  }
  result->set_string(copy);
}

template <String Custom_Object::state_st::*Field>
void custom_write_text(VmStack* stack, size_t nargs) {
  QZ_TRACE;
  if (nargs != 1) throw RuntimeError(kErrInvalidArgument);
  String value;
  // The conversion to text runs outside the lock, before the record is created.
  variant_cast(stack->sp[0].value, &value);
  Custom_Object* self = self_of(stack);
  std::unique_lock<PropertyMutex> lock(self->property_lock);
  self->written_state().*Field = value;
}

void custom_read_name(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Custom_Object* self = self_of(stack);
  String copy;
  {
    std::shared_lock<PropertyMutex> lock(self->property_lock);
    // name_given decides, not whether the text is empty: after Name = "" the property reads an
    // empty name, not the class's.
    copy = self->state != nullptr && self->state->name_given ? self->state->name : self->cls->get_name();
  }
  result->set_string(copy);
}

void custom_write_name(VmStack* stack, size_t nargs) {
  QZ_TRACE;
  if (nargs != 1) throw RuntimeError(kErrInvalidArgument);
  String value;
  variant_cast(stack->sp[0].value, &value);
  Custom_Object* self = self_of(stack);
  std::unique_lock<PropertyMutex> lock(self->property_lock);
  Custom_Object::state_st& state = self->written_state();
  state.name = value;
  // Set together with the text, so that the written value, even an empty one, replaces the class
  // name from then on.
  state.name_given = true;
}

}  // namespace

// clang-format off
const native_member_def_st custom_members[] = {
    {"BaseClass", 1, custom_class_name, nullptr, nullptr},
    {"Class", 1, custom_class_name, nullptr, nullptr},
    {"ClassLibrary", 1, custom_class_library, nullptr, nullptr},
    {"Comment", 1, custom_read_text<&Custom_Object::state_st::comment>, custom_write_text<&Custom_Object::state_st::comment>, nullptr},
    {"ControlCount", 1, custom_unavailable<"ControlCount">, nullptr, nullptr},
    {"Controls", 1, custom_unavailable<"Controls">, nullptr, nullptr},
    {"Height", 1, custom_read_int<&Custom_Object::state_st::height>, custom_write_int<&Custom_Object::state_st::height>, nullptr},
    {"HelpContextID", 1, custom_read_int<&Custom_Object::state_st::help_context_id>,
     custom_write_int<&Custom_Object::state_st::help_context_id>, nullptr},
    {"Left", 1, custom_read_int<&Custom_Object::state_st::left>, custom_write_int<&Custom_Object::state_st::left>, nullptr},
    {"Name", 1, custom_read_name, custom_write_name, nullptr},
    {"Objects", 1, custom_unavailable<"Objects">, nullptr, nullptr},
    {"Parent", 1, custom_unavailable<"Parent">, nullptr, nullptr},
    {"ParentClass", 1, custom_unavailable<"ParentClass">, nullptr, nullptr},
    {"Picture", 1, custom_unavailable<"Picture">, nullptr, nullptr},
    {"Tag", 1, custom_read_text<&Custom_Object::state_st::tag>, custom_write_text<&Custom_Object::state_st::tag>, nullptr},
    {"Top", 1, custom_read_int<&Custom_Object::state_st::top>, custom_write_int<&Custom_Object::state_st::top>, nullptr},
    {"WhatsThisHelpID", 1, custom_read_int<&Custom_Object::state_st::whats_this_help_id>,
     custom_write_int<&Custom_Object::state_st::whats_this_help_id>, nullptr},
    {"Width", 1, custom_read_int<&Custom_Object::state_st::width>, custom_write_int<&Custom_Object::state_st::width>, nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr},
};
// clang-format on

Object* new_custom(VmStack*, Class* cls) {
  QZ_TRACE;
  return new Custom_Object(cls);
}

Object* new_empty(VmStack*, Class* cls) {
  QZ_TRACE;
  // A plain Object: the class's own members and any properties added later are all it has.
  return new Object(cls);
}

}  // namespace qzbase
