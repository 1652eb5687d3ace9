// object_functions.cpp - the class lookup of the language and the object built-ins.
#include "builtins/object_functions.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "base/fast_paths.h"
#include "builtins/arguments.h"
#include "builtins/library.h"
#include "compiler/build_input.h"
#include "frontend/operands.h"
#include "objects/map.h"
#include "objects/object.h"
#include "objects/user_class.h"
#include "values/object_ptr.h"
#include "values/value_text.h"
#include "vm/calls.h"
#include "vm/execute.h"
#include "vm/interpreter.h"
#include "vm/module.h"
#include "vm/program.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

// The predefined symbol of the member FOR EACH asks an object for its iterator.
constexpr symbol_id_type symbol_GET_ENUMERATOR = 94;

String text_argument(VmStack* stack, size_t n) {
  String text;
  variant_cast(*Param(stack, n), &text);
  return text;
}

Object* object_argument(VmStack* stack, size_t n) { return static_cast<Object*>(*Param(stack, n)); }

symbol_id_type symbol_of(VmStack* stack, const String& name) {
  if (stack->symtable == nullptr) throw_assert_failed();
  return stack->symtable->symbolize(name);
}

// The members of an object's whole chain, each symbol once (the first met wins).
struct chain_member_st {
  symbol_id_type symbol;
  String name;
  uint32_t kind;
  uint32_t visibility;
};

int collect_member(void* context, Object*, symbol_id_type symbol, const ClassMember& member) {
  auto* out = static_cast<std::pair<std::unordered_set<symbol_id_type>, std::vector<chain_member_st>>*>(context);
  if (out->first.insert(symbol).second) {
    out->second.push_back(chain_member_st{symbol, member.name, member.kind, member.visibility});
  }
  return 0;
}

std::vector<chain_member_st> chain_members(Object* obj) {
  std::pair<std::unordered_set<symbol_id_type>, std::vector<chain_member_st>> found;
  obj->virtual_enum_properties(collect_member, &found);
  return std::move(found.second);
}

}  // namespace

namespace {

Class* find_class(VmStack* stack, const Module* module, symbol_id_type symbol) {
  if (module != nullptr) {
    auto it = module->classes.find(symbol);
    if (it != module->classes.end()) return it->second->as_class();
  }
  Library* lib = runtime_builtin_library(stack);
  return lib != nullptr ? lib->find_class(symbol) : nullptr;
}

}  // namespace

namespace {

// The module whose classes a name finds from the running frame; null without one.
const Module* running_module(VmStack* stack) {
  return stack->frame != nullptr && stack->frame->program != nullptr ? stack->frame->program->owner_module() : nullptr;
}

bool cached_name_matches(const class_name_cache_st& e, const char* bytes, size_t size, const Charset* charset,
                         uint64_t serial) {
  if (e.charset != charset || e.module != serial || e.size != size) return false;
  // Class names are short: compared in place rather than by a call.
  for (size_t i = 0; i < size; ++i) {
    if (e.bytes[i] != bytes[i]) return false;
  }
  return true;
}

void cache_name(class_name_cache_st* e, const char* bytes, size_t size, const Charset* charset, uint64_t serial,
                Class* cls) {
  e->charset = charset;
  e->module = serial;
  e->cls = cls;
  e->size = static_cast<uint8_t>(size);
  std::memcpy(e->bytes, bytes, size);
}

}  // namespace

Class* getclass(VmStack* stack, const String& name) {
  QZ_TRACE;
  if (stack->symtable == nullptr) return nullptr;
  const Module* module = running_module(stack);
  const size_t size = name.size();
  if (!fast_paths_on() || size > class_name_cache_st::max_bytes) {
    return find_class(stack, module, stack->symtable->symbolize(name));
  }
  // A class named again and again (CREATEOBJECT in a loop) is found through the stack's cache.
  const char* bytes = name.read();
  const Charset* charset = name.get_charset();
  const uint64_t serial = module != nullptr ? module->serial : 0;
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  class_name_cache_st& e = stack->class_name_cache[(hash ^ serial) & (class_name_cache_size - 1)];
  if (cached_name_matches(e, bytes, size, charset, serial)) return e.cls;
  Class* cls = find_class(stack, module, text_symbol(stack, name));
  if (cls != nullptr) cache_name(&e, bytes, size, charset, serial, cls);
  return cls;
}

namespace {

// CREATEOBJECT of a constant class name, called by the interpreter's fused operation with the
// built-in's arguments (the name's slot empty): the class found once per call site through the
// stack's cache, whose entry holds what the class name cache would hold for the name, and the
// object made as the built-in makes it. False, nothing done, where no class has the name (the
// built-in then raises).
bool create_named(VmStack* stack, const VmOp* site, const String& name, size_t nargs, Variant* result) {
  QZ_TRACE;
  if (!fast_paths_on() || stack->symtable == nullptr) return false;
  const size_t size = name.size();
  Class* cls = nullptr;
  if (size <= class_name_cache_st::max_bytes) {
    const Module* module = running_module(stack);
    const uint64_t serial = module != nullptr ? module->serial : 0;
    create_cache_st& c = stack->create_cache[site->cache_slot & (create_cache_size - 1)];
    if (c.op == site && cached_name_matches(c.found, name.read(), size, name.get_charset(), serial)) {
      cls = c.found.cls;
    } else {
      cls = getclass(stack, name);
      if (cls == nullptr) return false;
      c.op = site;
      cache_name(&c.found, name.read(), size, name.get_charset(), serial, cls);
    }
  } else {
    cls = getclass(stack, name);
    if (cls == nullptr) return false;
  }
  createobject_internal(stack, cls, &stack->sp[nargs - 1].value, static_cast<int>(nargs - 1), result);
  return true;
}

}  // namespace

void install_create_hooks() {
  QZ_TRACE;
  vm_create_hooks.function = &bi_createobject;
  vm_create_hooks.create_named = &create_named;
}

// CREATEOBJECT(class [, init arguments ...]): the arguments after the class name go to INIT.
void bi_createobject(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc == 0) throw RuntimeError(kErrInvalidArgument);
  Variant* name_argument = Param(stack, 1);
  if (name_argument->tag == VT_NULL) {
    result->set_null();
    return;
  }
  // A text argument is read where it is (the class is found before INIT's slot takes the object).
  String converted;
  if (name_argument->tag != VT_STRING) variant_cast(*name_argument, &converted);
  const String& name = name_argument->tag == VT_STRING ? name_argument->string : converted;
  Class* cls = getclass(stack, name);
  if (cls == nullptr) throw RuntimeError(kErrClassNotFound, name);
  createobject_internal(stack, cls, name_argument, static_cast<int>(argc - 1), result);
}

// NEWOBJECT(class [, module [, inApp [, init arguments ...]]]): with a module, the class is looked
// for in that module only.
void bi_newobject(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc == 0) throw RuntimeError(kErrInvalidArgument);
  Variant* name_argument = Param(stack, 1);
  if (name_argument->tag == VT_NULL) {
    result->set_null();
    return;
  }
  String name = text_argument(stack, 1);
  Class* cls = nullptr;
  if (argc >= 2 && Param(stack, 2)->tag != VT_NULL) {
    // The module is loaded and searched before inApp is looked at: its errors come first.
    String file = text_argument(stack, 2);
    if (runtime_vm(stack) == nullptr) throw_assert_failed();
    const Module* module = nullptr;
    runtime_loader(stack).load_module(file, stack, &module);
    if (module != nullptr) {
      auto it = module->classes.find(symbol_of(stack, name));
      if (it != module->classes.end()) cls = it->second->as_class();
    }
    if (cls == nullptr) throw RuntimeError(kErrClassNotFound, name);
  } else {
    cls = getclass(stack, name);
  }
  if (argc >= 3) {
    const Variant* in_app = Param(stack, 3);
    if (in_app->tag != VT_NULL && !(in_app->tag == VT_STRING && in_app->string.size() == 0)) {
      throw RuntimeError(kErrNotAvailable, String("inApp"));
    }
  }
  if (cls == nullptr) throw RuntimeError(kErrClassNotFound, name);
  // INIT takes the arguments after the third; the slot below them receives the object.
  size_t init_args = argc > 3 ? argc - 3 : 0;
  Variant* slot = Param(stack, argc - init_args);
  createobject_internal(stack, cls, slot, static_cast<int>(init_args), result);
}

// ADDPROPERTY(object, name [, value]): the name reads as an operand, so "arr(3)" adds an array.
void bi_addproperty(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  Object* obj = object_argument(stack, 1);
  String text = text_argument(stack, 2);
  token_list_type tokens;
  tokenize(text.read(), text.end(), text.get_charset(), &tokens);
  token_list_type::const_iterator end = tokens.cend();
  while (end != tokens.cbegin() && ((end - 1)->kind == TOKEN_BLANK || (end - 1)->kind == TOKEN_LINE_END)) --end;
  token_list_type::const_iterator it = tokens.cbegin();
  while (it != end && it->kind == TOKEN_BLANK) ++it;
  if (it == end) throw RuntimeError(kErrInvalidArgument);  // no name at all
  BuildInput input(stack);
  std::unique_ptr<Operand> operand(input.parse_operand(it, end, false));
  ScopedValue value(stack);
  if (argc == 3) Param(stack, 3)->copy(&value.value);
  obj->addproperty(stack, operand.get(), argc == 3 ? &value.value : nullptr);
  result->set_true();
}

// REMOVEPROPERTY(object, name): only a property added at run time.
void bi_removeproperty(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  object_argument(stack, 1)->removeproperty(stack, text_argument(stack, 2));
  result->set_true();
}

// GETPEM(object, name): the member's value, read as the program would read it.
void bi_getpem(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Object* obj = object_argument(stack, 1);
  symbol_id_type symbol = symbol_of(stack, text_argument(stack, 2));
  ScopedValue value(stack);
  {
    PushedScope pushed(stack);
    Param(stack, 1)->copy(&stack->push()->value);
    obj->virtual_access(stack, symbol, 0, &value.value);
  }
  result->set_variant(&value.value);
}

// PEMSTATUS(object, name, attribute): 1 and 5 whether the member exists, 2 whether it is
// PROTECTED, 3 its kind.
void bi_pemstatus(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Object* obj = object_argument(stack, 1);
  symbol_id_type symbol = symbol_of(stack, text_argument(stack, 2));
  int64_t attribute = static_cast<long>(*Param(stack, 3));
  if (attribute != 1 && attribute != 2 && attribute != 3 && attribute != 5) throw RuntimeError(kErrNotAvailable);
  const chain_member_st* found = nullptr;
  std::vector<chain_member_st> members = chain_members(obj);
  for (const chain_member_st& m : members) {
    if (m.symbol == symbol) {
      found = &m;
      break;
    }
  }
  switch (attribute) {
    case 2:
      result->set_bool(found != nullptr && found->visibility == VISIBLE_PROTECTED);
      return;
    case 3:
      if (found == nullptr) throw RuntimeError(kErrInvalidArgument);
      switch (found->kind) {
        case MEMBER_PROPERTY:
          result->set_string(String("Property"));
          return;
        case MEMBER_METHOD:
          result->set_string(String("Method"));
          return;
        case MEMBER_EVENT:
          result->set_string(String("Event"));
          return;
        default:
          throw_assert_failed();
      }
    default:
      result->set_bool(found != nullptr);
      return;
  }
}

// AMEMBERS(array by reference, object [, flag]): the names in code-point order, each once; flag 1
// adds each member's kind in a second column.
void bi_amembers(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  Object* obj = object_argument(stack, 2);
  int64_t flag = argc >= 3 && Param(stack, 3)->tag != VT_NULL ? static_cast<long>(*Param(stack, 3)) : 0;
  if (flag != 0 && flag != 1) throw RuntimeError(kErrInvalidArgument);
  std::vector<chain_member_st> members = chain_members(obj);
  if (flag == 0) {
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const chain_member_st& m) { return m.kind != MEMBER_PROPERTY; }),
                  members.end());
  }
  std::stable_sort(members.begin(), members.end(), [](const chain_member_st& a, const chain_member_st& b) {
    return Collation::unicode_machine->compare(a.name.read(), a.name.end(), a.name.get_charset(), b.name.read(),
                                               b.name.end(), b.name.get_charset()) < 0;
  });
  // Names compare by their text: the same name spelt twice (two symbols cannot share one) is one.
  size_t n = members.size();
  if (n == 0) {
    result->set_integer(0);
    return;
  }
  Variant* target = Param(stack, 1);
  Array* array = target->dimension(stack, n, flag == 1 ? 2 : 0);
  for (size_t i = 0; i < n; ++i) {
    const chain_member_st& m = members[i];
    if (flag == 0) {
      Variant* item = array->write(stack, i + 1);
      item->release(stack);
      item->set_string(m.name);
      continue;
    }
    Variant* item = array->write(stack, i + 1, 1);
    item->release(stack);
    item->set_string(m.name);
    item = array->write(stack, i + 1, 2);
    item->release(stack);
    switch (m.kind) {
      case MEMBER_PROPERTY:
        item->set_string(String("PROPERTY"));
        break;
      case MEMBER_METHOD:
        item->set_string(String("METHOD"));
        break;
      case MEMBER_EVENT:
        item->set_string(String("EVENT"));
        break;
      default:
        item->set_null();
        break;
    }
  }
  result->set_integer(static_cast<int>(n));
}

// DODEFAULT([arguments]): the compiler passes one slot more, first, which receives THIS.
void bi_dodefault(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  const method_context_st& context = stack->method_context;
  if (argc == 0 || context.owner == nullptr || context.owner->chained == nullptr) return;
  Variant* self_slot = Param(stack, 1);
  self_slot->release(stack);
  if (context.object != nullptr && context.object->control != nullptr) self_slot->set(context.object);
  call_parent_member(stack, argc - 1, result);
}

// GET_ENUMERATOR(value): an object's own iterator, or an iterator over an array's elements.
void bi_get_enumerator(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Variant* value = Param(stack, 1);
  if (value->tag == VT_OBJECT) {
    Object* obj = static_cast<Object*>(*value);
    ScopedValue iterator(stack);
    {
      PushedScope pushed(stack);
      value->copy(&stack->push()->value);
      obj->virtual_call(stack, symbol_GET_ENUMERATOR, 0, &iterator.value);
    }
    result->set_variant(&iterator.value);
    return;
  }
  if (value->tag == VT_ARRAY) {
    // The native class itself: a program's class of that name is not an array iterator.
    Library* lib = runtime_builtin_library(stack);
    Class* cls = lib != nullptr ? lib->find_class(symbol_of(stack, String("ArrayIterator"))) : nullptr;
    if (cls == nullptr) throw_assert_failed();
    Object* made = nullptr;
    cls->create_instance(stack, &made);
    ObjectPointer iterator;
    try {
      iterator.attach(made);
    } catch (...) {
      delete made;
      throw;
    }
    auto* it = dynamic_cast<Array_Iterator_Object*>(made);
    if (it == nullptr) throw_assert_failed();
    value->copy(&it->array);  // shares the element block
    result->set(iterator);
    return;
  }
  throw RuntimeError(kErrInvalidArgument);
}

void bi_get_qzobject_enumerator(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  bi_get_enumerator(stack, argc, result);
}

// INCREMENTREF(object) and DECREMENTREF(object): the strong count before the change, less the two
// references the call itself holds. An object that has ended counts as 0 and keeps its count: its
// holders alone let it go.
void bi_incrementref(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Variant* value = Param(stack, 1);
  if (value->tag != VT_OBJECT || value->object.control == nullptr) throw RuntimeError(kErrInvalidArgument);
  uint64_t before = 0;
  if (control_is_live(value->object.control)) before = object_ptr_base::increment_strong(value->object.control);
  result->set_integer(static_cast<long>(strong_holders(before)) - 2);
}

void bi_decrementref(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Variant* value = Param(stack, 1);
  if (value->tag != VT_OBJECT || value->object.control == nullptr) throw RuntimeError(kErrInvalidArgument);
  uint64_t before = 0;
  if (control_is_live(value->object.control)) {
    object_ptr_st handle{value->object.control, value->object.object};
    before = object_ptr_base::release_strong(&handle, stack);
  }
  result->set_integer(static_cast<long>(before) - 2);
}

}  // namespace qzbase
