// calls.cpp - function calls: intrinsics compiled inline, library functions bound while
// compiling (arguments checked and cast against the signature), and calls left to the linker.
#include <span>
#include <vector>

#include "compiler/expression_parts.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

using intrinsic_compiler = void (*)(const document_location_st& location, std::span<Operand* const> arguments,
                                    CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st* type);

// Looks the name up in the builtin library of the compiler's stack. A name the library does not
// hold ends in throw_assert_failed, so callers pass only names the builtin library defines; the
// reference points at the library's own definition.
const library_func_def_st& builtin_function(CodePath& path, const char* name) {
  const library_func_def_st* def = builtin_library_of(path)->find_function(std::string_view(name));
  if (def == nullptr) throw_assert_failed();
  return *def;
}

// Compiles iif as a branch rather than a call, so only one of the two value operands is evaluated
// at run time. Any count other than three still leaves one value, a null, for the enclosing
// expression, and records kErrInvalidArgument.
void intrinsic_iif(const document_location_st& location, std::span<Operand* const> arguments,
                   CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st*) {
  if (arguments.size() != 3) {
    collection->push_back(location, new VmOpReadConstNull());
    path.compiler->add_message(kErrInvalidArgument, location);
    return;
  }
  // otherwise is the target when the condition is false or null; end is where the then-value jumps
  // over the else-value, so both paths meet with exactly one value pushed.
  AddressLabelRecord* end = path.compiler->create_addresslabel(String("iif end label"));
  AddressLabelRecord* otherwise = path.compiler->create_addresslabel(String("iif else branch label"));
  // The three operands write into one local type record; the caller's type record is not touched
  // here.
  compiler_type_info_st shared;
  compile_operand(arguments[0], false, true, collection, path, &shared);
  // Tests the condition just compiled: when it is false or null, control skips the then-value and
  // its jump and lands on the else-value.
  collection->push_back(arguments[0]->location, new VmOpCondFalseOrNullJump(otherwise->key()));
  compile_operand(arguments[1], false, true, collection, path, &shared);
  collection->push_back(arguments[1]->location, new VmOpJump(end->key()));
  collection->place_label(otherwise);
  compile_operand(arguments[2], false, true, collection, path, &shared);
  collection->place_label(end);
}

// NEWOBJECT (string_args 3) and CREATEOBJECT (1): the class name cast to a string that is not
// null, the further naming arguments to strings that may be null, the rest as they are.
void object_creation(const document_location_st& location, std::span<Operand* const> arguments,
                     CompiledCodeCollection* collection, CodePath& path, uint64_t string_args, const char* name) {
  // With no class name at all, a null stands in for the result so the expression still yields one
  // value.
  if (arguments.empty()) {
    // The class name is missing: nothing to create.
    collection->push_back(location, new VmOpReadConstNull());
    path.compiler->add_message(kErrInvalidArgument, location);
    return;
  }
  // This slot, reserved before any argument, is where VmOpCallSpecDo leaves the created object;
  // the arguments follow it.
  collection->push_back(location, new VmOpEspAlloc());
  for (uint64_t i = 0; i < arguments.size(); ++i) {
    compiler_type_info_st fresh;
    compile_operand(arguments[i], false, true, collection, path, &fresh);
    // Only the first string_args arguments get a cast. For NEWOBJECT with four arguments: argument
    // 0 gets cast mode 0, arguments 1 and 2 get mode 1, and argument 3 is passed as it is. For
    // CREATEOBJECT only argument 0 is cast.
    if (i < string_args) collection->push_back(location, new VmOpCastToStringImplicitly(i == 0 ? 0 : 1));
  }
  collection->push_back(location, new VmOpCallSpecDo(builtin_function(path, name).function, arguments.size()));
}

void intrinsic_newobject(const document_location_st& location, std::span<Operand* const> arguments,
                         CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st*) {
  object_creation(location, arguments, collection, path, 3, "newobject");
}

void intrinsic_createobject(const document_location_st& location, std::span<Operand* const> arguments,
                            CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st*) {
  object_creation(location, arguments, collection, path, 1, "createobject");
}

// Reserves two slots but counts only the second among the call's values: with two arguments the
// call is told it takes 3 values. Arguments go through compile_pass_parameters, so reference
// operands stay references.
void intrinsic_dodefault(const document_location_st& location, std::span<Operand* const> arguments,
                         CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st*) {
  collection->push_back(location, new VmOpEspAlloc());
  collection->push_back(location, new VmOpEspAlloc());
  compile_pass_parameters(arguments, collection, path);
  collection->push_back(location,
                        new VmOpCallSpecDo(builtin_function(path, "dodefault").function, arguments.size() + 1));
}

// One row per intrinsic: the symbol id of the called name and the compiler that emits its code
// inline.
struct intrinsic_row_st {
  symbol_id_type symbol;
  intrinsic_compiler compiler;
};
constexpr intrinsic_row_st intrinsic_compilers[] = {
    {53, &intrinsic_iif},
    {90, &intrinsic_newobject},
    {91, &intrinsic_dodefault},
    {92, &intrinsic_createobject},
};

// Linear scan of the table; nullptr means the name is not an intrinsic, and compile_call then goes
// on to the library lookup.
intrinsic_compiler find_intrinsic(symbol_id_type symbol) {
  for (const intrinsic_row_st& r : intrinsic_compilers) {
    if (r.symbol == symbol) return r.compiler;
  }
  return nullptr;
}

// The value of a single constant load.
void value_of_constant_load(const CompiledCodeCollection& scratch, Variant* value) {
  const VmOp* op = scratch.empty() ? nullptr : scratch.op_at(0);
  if (op == nullptr) throw_assert_failed();
  switch (op->opcode) {
    case OP_READ_CONST_TRUE:
      value->set_true();
      break;
    case OP_READ_CONST_FALSE:
      value->set_false();
      break;
    case OP_READ_CONST_NULL:
      value->set_null();
      break;
    case OP_READ_CONST_INTEGER:
      value->set(integer_type_st{static_cast<const VmOpReadConstInteger*>(op)->value});
      break;
    case OP_READ_CONST_NUMERIC:
      value->set(static_cast<const VmOpReadConstNumeric*>(op)->value);
      break;
    case OP_READ_CONST_MONEY:
      value->set(static_cast<const VmOpReadConstMoney*>(op)->value);
      break;
    case OP_READ_CONST_DATE:
      value->set(static_cast<const VmOpReadConstDate*>(op)->value);
      break;
    case OP_READ_CONST_DATETIME:
      value->set(static_cast<const VmOpReadConstDatetime*>(op)->value);
      break;
    case OP_READ_CONST_STRING:
      value->set_string(static_cast<const VmOpReadConstString*>(op)->value);
      break;
    default:
      throw_assert_failed();
  }
}

// These overloads let the compile_call_pass_parameters template report an error at the argument's
// location whether it is an Operand node or a call_argument_st.
const document_location_st& location_of(const Operand* argument) { return argument->location; }
const document_location_st& location_of(const call_argument_st& argument) { return argument.location; }

// One argument as the signature entry takes it: a reference or a value.
void compile_argument(const Operand* argument, const function_signature_entry_st& entry, bool untyped,
                      CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st* type) {
  // A by-reference entry compiles the argument as a reference, honouring whether the entry allows
  // an rvalue; a by-value entry compiles it as a value, typed unless the entry takes any type.
  if (entry.by_reference) {
    compile_operand_ref(argument, entry.default_read, entry.rvalue_allowed, collection, path, type);
  } else {
    compile_operand(argument, entry.default_read, !untyped, collection, path, type);
  }
}

// The same for an argument without a node: the code and type the node of its value would give.
void compile_argument(const call_argument_st& argument, const function_signature_entry_st& entry, bool untyped,
                      CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st* type) {
  // Each literal kind pushes one constant load and marks the type constant, so
  // compile_call_pass_parameters can read its value straight from that single op. For the string
  // "abc" the width becomes 3.
  const document_location_st& location = argument.location;
  switch (argument.kind) {
    case call_argument_st::Kind::operand:
      compile_argument(argument.operand, entry, untyped, collection, path, type);
      return;
    case call_argument_st::Kind::null_value:
      collection->push_back(location, new VmOpReadConstNull());
      type->type = TYPE_NULL | TYPE_NULLABLE;
      type->constant = true;
      return;
    case call_argument_st::Kind::integer:
      collection->push_back(location, new VmOpReadConstInteger(argument.integer));
      type->type = TYPE_INTEGER;
      type->constant = true;
      return;
    case call_argument_st::Kind::string:
      collection->push_back(location, new VmOpReadConstString(argument.text));
      type->type = TYPE_STRING;
      type->width = static_cast<int64_t>(argument.text.length());
      type->constant = true;
      return;
    // A variable is symbolized first; it is not marked constant, so its load is spliced as it is.
    case call_argument_st::Kind::variable: {
      const symbol_id_type symbol = path.symbolize(argument.text);
      if (entry.by_reference) {
        compile_read_variable_ref(location, symbol, entry.default_read, collection, path);
      } else {
        compile_read_variable(location, symbol, argument.text, argument.memvar_only, entry.default_read, collection,
                              path, type);
      }
      return;
    }
  }
  // Reached only for a kind value outside the enumerators handled above.
  throw_assert_failed();
}

// Checked arguments against a signature; values[i] receives the compile-time value of a
// constant argument. False (message kErrInvalidArgument recorded) when the count does not fit: the code then
// passes fewer values than the call takes, so it must never run, not even to fold a constant.
template <class Argument>
bool compile_call_pass_parameters(const document_location_st& location, const function_signature_st& signature,
                                  std::span<const Argument> arguments, CompiledCodeCollection* collection,
                                  CodePath& path, compiler_type_info_st* types, Variant* values) {
  // The iterator hands out one signature entry per argument. With two entries and three arguments,
  // the third argument finds no entry and the message points at it; with three entries and two
  // arguments, the check after the loop fails and the message points at the call.
  function_signature_iter_st iter;
  function_signature_iter_init(&iter, &signature);
  for (uint64_t i = 0; i < arguments.size(); ++i) {
    const Argument& argument = arguments[i];
    function_signature_entry_st entry;
    if (!function_signature_iter_next(&iter, &entry)) {
      path.compiler->add_message(kErrInvalidArgument, location_of(argument));
      return false;
    }
    // Each argument is compiled into its own scratch collection, so its code can be inspected
    // before it joins the call's code.
    CompiledCodeCollection scratch(collection->compiler);
    // The nullable bit is masked off first, so a nullable any-type entry also counts as untyped.
    const bool untyped = (entry.type & ~kSignatureNullable) == SIGNATURE_ANY;
    compile_argument(argument, entry, untyped, &scratch, path, &types[i]);
    // One constant load: its value is read off the op and the op itself is kept. A longer constant
    // sequence is handed to compiletime_eval_constexpr with its value slot. Anything else is
    // spliced unchanged.
    if (types[i].constant && scratch.size() == 1) {
      value_of_constant_load(scratch, &values[i]);
      collection->splice_back(scratch);
    } else if (types[i].constant && scratch.size() > 1) {
      compiletime_eval_constexpr(location, &scratch, collection, path, &types[i], path.compiler->stack, &values[i]);
    } else {
      collection->splice_back(scratch);
    }
    // The cast to the entry's type follows the argument's code on every one of the three paths.
    compile_implicit_cast(entry, types[i], location_of(argument), collection);
  }
  if (!function_signature_iter_done(&iter)) {
    path.compiler->add_message(kErrInvalidArgument, location);
    return false;
  }
  return true;
}

// Releases the compile-time values of the arguments on every path.
struct released_values_st {
  std::vector<Variant>& values;
  VmStack* stack;
  ~released_values_st() {
    for (Variant& v : values) v.release(stack);
  }
};

// The function's first result entry gives the type; a definition without result entries gives
// TYPE_ANY.
uint32_t result_type_of(const library_func_def_st& definition) {
  return definition.result.entries.empty() ? TYPE_ANY : definition.result.entries.front().type;
}

// A command leaves no result, so no slot is reserved; the call op is told the full argument count.
template <class Argument>
void call_spec_void(const document_location_st& location, std::span<const Argument> arguments,
                    const library_command_def_st& definition, CompiledCodeCollection* collection, CodePath& path) {
  const uint64_t count = arguments.size();
  std::vector<compiler_type_info_st> types(count);
  std::vector<Variant> values(count);
  released_values_st release{values, path.compiler->stack};
  compile_call_pass_parameters(location, definition.signature, arguments, collection, path, types.data(),
                               values.data());
  collection->push_back(location, new VmOpCallSpecVoid(definition.function, count));
}

// The result slot is reserved before the arguments, so VmOpCallSpecDo finds it beneath them.
template <class Argument>
void call_spec_do(const document_location_st& location, std::span<const Argument> arguments, Library* library,
                  const library_func_def_st& definition, CompiledCodeCollection* collection, CodePath& path,
                  compiler_type_info_st* type) {
  const uint64_t count = arguments.size();
  std::vector<compiler_type_info_st> types(count);
  std::vector<Variant> values(count);
  released_values_st release{values, path.compiler->stack};
  collection->push_back(location, new VmOpEspAlloc());
  const bool fits = compile_call_pass_parameters(location, definition.signature, arguments, collection, path,
                                                 types.data(), values.data());
  collection->push_back(location, new VmOpCallSpecDo(definition.function, count));
  // Width -1 is kept unless a width deducer sets another.
  type->width = -1;
  type->type = result_type_of(definition);
  // The deducer runs only when the count fits the signature, since otherwise values for the
  // missing arguments were never filled. It gets the count and the arguments' types and
  // compile-time values, and may refine the result type.
  if (width_deducer_type deducer = fits ? library->find_width_deducer(definition.name) : nullptr) {
    deducer(count, types.data(), values.data(), type);
  }
}

// The same lookup as builtin_function, for commands: an unknown name ends in throw_assert_failed.
const library_command_def_st& builtin_command(CodePath& path, const char* name) {
  const library_command_def_st* def = builtin_library_of(path)->find_command(String(name));
  if (def == nullptr) throw_assert_failed();
  return *def;
}

// name(i) or name(i, j) where name is a LOCAL of the unit: an element read, as name[i] is (arrays
// are read both ways). Only plain value indexes qualify; anything else stays a call.
bool compile_local_element_read(const document_location_st& location, const String& name,
                                std::span<Operand* const> arguments, CompiledCodeCollection* collection,
                                CodePath& path) {
  // x(1) and x(1, 2) qualify; x() and x(1, 2, 3) stay calls, as does any call with a null or
  // reference argument.
  if (arguments.size() < 1 || arguments.size() > 2) return false;
  for (uint64_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == nullptr || arguments[i]->kind == OPERAND_REFERENCE) return false;
  }
  offset_type offset = 0;
  bool declared = false;
  // All checks come before any code is pushed, so returning false leaves the collection as it was
  // and compile_call can still emit an unresolved call.
  if (!path.variable_get(path.symbolize(name), &offset, &declared) || !declared) return false;
  collection->push_back(location, new VmOpEspAlloc());
  for (uint64_t i = 0; i < arguments.size(); ++i) {
    compiler_type_info_st fresh;
    compile_operand(arguments[i], false, true, collection, path, &fresh);
  }
  // Reads the local at offset, using the arguments.size() index values compiled above.
  collection->push_back(location, new VmOpReadMemvarIndexLocal(offset, arguments.size()));
  return true;
}

}  // namespace

// The builtin library comes from the compiler's stack; a stack without one ends in
// throw_assert_failed.
Library* builtin_library_of(CodePath& path) {
  QZ_TRACE;
  Library* library = runtime_builtin_library(path.compiler->stack);
  if (library == nullptr) throw_assert_failed();
  return library;
}

// Without a signature to go by, a reference operand is compiled as a reference with no default
// read and no rvalue allowed; any other operand goes through compiletime_compact_constexpr.
void compile_pass_parameter(const Operand* operand, CompiledCodeCollection* collection, CodePath& path,
                            compiler_type_info_st* type) {
  QZ_TRACE;
  if (operand->kind == OPERAND_REFERENCE) {
    compile_operand_ref(operand, false, false, collection, path, type);
  } else {
    compiletime_compact_constexpr(operand, collection, path, type);
  }
}

// Each argument gets its own fresh type record, which is discarded afterwards.
void compile_pass_parameters(std::span<Operand* const> arguments, CompiledCodeCollection* collection, CodePath& path) {
  QZ_TRACE;
  for (uint64_t i = 0; i < arguments.size(); ++i) {
    compiler_type_info_st fresh;
    compile_pass_parameter(arguments[i], collection, path, &fresh);
  }
}

// Entry point for calls whose arguments are operand nodes; the template does the work.
void compile_call_spec_do(const document_location_st& location, std::span<Operand* const> arguments, Library* library,
                          const library_func_def_st& definition, CompiledCodeCollection* collection, CodePath& path,
                          compiler_type_info_st* type) {
  QZ_TRACE;
  call_spec_do(location, arguments, library, definition, collection, path, type);
}

void compile_call_spec_void(const document_location_st& location, std::span<Operand* const> arguments, Library*,
                            const library_command_def_st& definition, CompiledCodeCollection* collection,
                            CodePath& path) {
  QZ_TRACE;
  call_spec_void(location, arguments, definition, collection, path);
}

// The call_argument_st form, for arguments built without an operand node.
void compile_call_spec_void(const document_location_st& location, std::span<const call_argument_st> arguments,
                            const library_command_def_st& definition, CompiledCodeCollection* collection,
                            CodePath& path) {
  QZ_TRACE;
  call_spec_void(location, arguments, definition, collection, path);
}

// Looks the function up by name in the builtin library and compiles it as any other library
// function call.
void compile_call_builtin_function(const document_location_st& location, std::span<Operand* const> arguments,
                                   const char* name, CompiledCodeCollection* collection, CodePath& path,
                                   compiler_type_info_st* type) {
  QZ_TRACE;
  Library* library = builtin_library_of(path);
  compile_call_spec_do(location, arguments, library, builtin_function(path, name), collection, path, type);
}

void compile_call_builtin_function(const document_location_st& location, std::span<const call_argument_st> arguments,
                                   const char* name, CompiledCodeCollection* collection, CodePath& path,
                                   compiler_type_info_st* type) {
  QZ_TRACE;
  call_spec_do(location, arguments, builtin_library_of(path), builtin_function(path, name), collection, path, type);
}

// Compiles a builtin command, found by name, as a call that leaves no result.
void compile_call_spec_void_core(const document_location_st& location, std::span<Operand* const> arguments,
                                 const char* name, CompiledCodeCollection* collection, CodePath& path) {
  QZ_TRACE;
  call_spec_void(location, arguments, builtin_command(path, name), collection, path);
}

void compile_call_spec_void_core(const document_location_st& location, std::span<const call_argument_st> arguments,
                                 const char* name, CompiledCodeCollection* collection, CodePath& path) {
  QZ_TRACE;
  call_spec_void(location, arguments, builtin_command(path, name), collection, path);
}

// Tries in order: an intrinsic, a library function, an element read of a declared local, and
// finally a call left unresolved. This order means an intrinsic name wins over a library function
// of the same name, and a library function wins over a local array.
void compile_call(const document_location_st& location, const String& name, std::span<Operand* const> arguments,
                  CompiledCodeCollection* collection, CodePath& path, compiler_type_info_st* type) {
  QZ_TRACE;
  if (intrinsic_compiler intrinsic = find_intrinsic(path.symbolize(name))) {
    intrinsic(location, arguments, collection, path, type);
    return;
  }
  library_function_result_st found;
  if (path.compiler->find_library_function(name, &found)) {
    compile_call_spec_do(location, arguments, found.library, *found.definition, collection, path, type);
    return;
  }
  if (compile_local_element_read(location, name, arguments, collection, path)) return;
  // The result of an unresolved call is unknown at compile time, so nullable is added to whatever
  // bits the type already holds.
  type->type |= TYPE_NULLABLE;
  collection->push_back(location, new VmOpEspAlloc());
  compile_pass_parameters(arguments, collection, path);
  // The call is emitted by name with its argument count, after the result slot and the arguments,
  // and is left for the linker to resolve.
  collection->push_back(location, new VmOpUnresolvedCall(name, arguments.size()));
}

// Both boolean flags are ignored. The operand is taken as a Call node, and its name and arguments
// go to compile_call.
void compile_operand_call(const Operand* operand, bool, bool, CompiledCodeCollection* collection, CodePath& path,
                          compiler_type_info_st* type) {
  QZ_TRACE;
  const auto* c = static_cast<const Call*>(operand);
  compile_call(operand->location, c->name, operands_of(c->arguments), collection, path, type);
}

}  // namespace qzbase
