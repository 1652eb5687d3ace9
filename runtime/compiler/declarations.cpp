// declarations.cpp - declarations, assignment, STORE, DECLARE and the assignment back end.
#include "compiler/declarations.h"

#include <qzbase.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "vm/library.h"
#include "compiler/expression_parts.h"
#include "vm/vm_op.h"

namespace qzbase {

namespace {

// The name's slot when it is a local of the unit (a frame slot that this scope or an enclosing
// one declared).
bool local_variable(CodePath& path, symbol_id_type symbol, offset_type* offset) {
  // A slot alone is not enough: the name must also be declared in the scope map, otherwise it is
  // read and written by name.
  bool declared = false;
  return path.variable_get(symbol, offset, &declared) && declared;
}

// Case-insensitive, so in "N = n + 1" the right side names the target.
bool same_name(const String& a, const String& b) {
  return Collation::unicode_machine_ci->compare(a.read(), a.end(), a.get_charset(), b.read(), b.end(),
                                                b.get_charset()) == 0;
}

const Variable* as_variable(const Operand* operand) {
  if (operand == nullptr || operand->kind != OPERAND_VARIABLE) throw_assert_failed();
  return static_cast<const Variable*>(operand);
}

void compile_folded(const Operand* operand, CompiledCodeCollection* code, CodePath& path) {
  compiler_type_info_st type{0, false, -1};
  compiletime_compact_constexpr(operand, code, path, &type);
}

// The writer of the system variable a name without "m." stands for, or null.
const library_command_def_st* sysvar_writer(const Variable* target, CodePath& path) {
  // A name written with "m." is always a memory variable, never a system variable.
  if (target->memvar) return nullptr;
  return builtin_library_of(path)->find_sysvar_writer(target->name);
}

void compile_assign_to_named_variable(const Variable* target, const Operand* value, CompiledCodeCollection* code,
                                      CodePath& path) {
  symbol_id_type symbol = path.symbolize(target->name);
  // A system variable is set by a call to its writer, with the value as the one argument; nothing
  // is written to a variable.
  if (const library_command_def_st* writer = sysvar_writer(target, path)) {
    Operand* const arguments[] = {const_cast<Operand*>(value)};
    compile_call_spec_void(target->location, arguments, builtin_library_of(path), *writer, code, path);
    return;
  }
  if (value->kind == OPERAND_BINARY) {
    const auto* binary = static_cast<const BinaryOperator*>(value);
    // "x = x + e" compiles to e alone followed by one read-add-write of x: for "n = n + 1" with n
    // local at offset 2, this is the constant 1 then VmOpReadAddWriteLocal(2); the left operand is
    // not read separately.
    if (binary->op == 0 && binary->left != nullptr && binary->left->kind == OPERAND_VARIABLE &&
        same_name(static_cast<const Variable*>(binary->left)->name, target->name)) {
      compile_folded(binary->right, code, path);
      offset_type offset = 0;
      if (local_variable(path, symbol, &offset)) {
        code->push_back(target->location, new VmOpReadAddWriteLocal(offset));
      } else {
        code->push_back(target->location, new VmOpReadAddWrite(symbol));
      }
      return;
    }
  }
  compile_folded(value, code, path);
  compile_assign(target, size_t{0}, code, path);
}

void compile_assign_to_array_element(const VariableWithIndex* target, const Operand* value,
                                     CompiledCodeCollection* code, CodePath& path) {
  // The value goes first, then the indexes, then the write: "a[2,3] = v" pushes v, 2 and 3, then
  // writes with an index count of two.
  compile_folded(value, code, path);
  compile_operand_list(target->indexes, code, path);
  compile_assign(target->variable, operands_of(target->indexes).size(), code, path);
}

// The object of the path, then the value that emit_value pushes, then the write into the path's
// last step.
template <class EmitValue>
void compile_store_to_object_property(const Path* target, EmitValue emit_value, CompiledCodeCollection* code,
                                      CodePath& path) {
  if (target->items == nullptr || target->items->empty()) throw_assert_failed();
  compiler_type_info_st type{0, false, -1};
  // Leaves the object that the path's last step belongs to, so the value and the write can follow
  // it.
  compile_evaluate_path(target, true, code, path, &type);
  emit_value();
  const PathItem* last = target->items->back();
  switch (last->kind) {
    case PATH_ITEM_NAME: {
      const auto* item = static_cast<const NamePathItem*>(last);
      // The count of 1 is the value alone.
      code->push_back(item->location, new VmOpObjectWriteProperty(path.symbolize(item->name), 1));
      break;
    }
    case PATH_ITEM_NAME_INDEX: {
      const auto* item = static_cast<const NameIndexPathItem*>(last);
      compile_operand_list(item->indexes, code, path);
      // The count is the indexes plus the value: "o.m[2,3] = v" pushes the object, v, 2 and 3,
      // then VmOpObjectWriteProperty(m, 3).
      code->push_back(item->location,
                      new VmOpObjectWriteProperty(path.symbolize(item->name), operands_of(item->indexes).size() + 1));
      break;
    }
    case PATH_ITEM_INDEX: {
      const auto* item = static_cast<const IndexPathItem*>(last);
      compile_operand_list(item->indexes, code, path);
      // The same count rule for an index applied straight to the object.
      code->push_back(item->location, new VmOpObjectWriteProperty(6, operands_of(item->indexes).size() + 1));
      break;
    }
    default:
      // A method call is no place to store to (o.Item(k) = v): a syntax error at the call, reported
      // with its location like any other.
      path.compiler->add_message(kErrSyntax, last->location);
      break;
  }
}

void compile_assign_to_object_property(const Path* target, const Operand* value, CompiledCodeCollection* code,
                                       CodePath& path) {
  compile_store_to_object_property(
      target, [&] { compile_folded(value, code, path); }, code, path);
}

template <class T>
const T& statement_at(statement_list::iterator& it) {
  return *static_cast<const T*>(*it);
}

// Walks the variables of a PUBLIC, PRIVATE or LOCAL list: each gets its frame slot where the unit
// has slots, then declare(definition, variable, symbol, offset, has_slot) emits its declaration.
template <class F>
void declare_each(const definition_list* definitions, CodePath& path, F declare) {
  // A null list declares nothing.
  if (definitions == nullptr) return;
  for (const Definition* definition : *definitions) {
    const Variable* variable = as_variable(definition->variable);
    symbol_id_type symbol = path.symbolize(variable->name);
    offset_type offset = 0;
    // A slot is defined for every listed name whenever the unit has slots, PRIVATE names included,
    // though the PRIVATE callback does not use it.
    bool has_slot = path.compiler->compile_time_define_memvar(symbol, &offset);
    declare(definition, variable, symbol, offset, has_slot);
  }
}

}  // namespace

// The three forms of target each put their value on the stack and write it; any other kind of
// target is an assertion failure.
void compile_assign(const Operand* target, const Operand* value, CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  if (target == nullptr || value == nullptr) throw_assert_failed();
  switch (target->kind) {
    case OPERAND_VARIABLE:
      compile_assign_to_named_variable(static_cast<const Variable*>(target), value, code, path);
      return;
    case OPERAND_VARIABLE_WITH_INDEX:
      compile_assign_to_array_element(static_cast<const VariableWithIndex*>(target), value, code, path);
      return;
    case OPERAND_PATH:
      compile_assign_to_object_property(static_cast<const Path*>(target), value, code, path);
      return;
    default:
      throw_assert_failed();
  }
}

// The value, and the indexes when index_count is not zero, must already be on the stack; a
// declared local is written by frame offset, anything else by name.
void compile_assign(const Operand* variable, size_t index_count, CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const Variable* target = as_variable(variable);
  symbol_id_type symbol = path.symbolize(target->name);
  offset_type offset = 0;
  bool local = local_variable(path, symbol, &offset);
  if (index_count == 0) {
    if (local) {
      code->push_back(target->location, new VmOpWriteMemvarByOffset(offset));
    } else {
      code->push_back(target->location, new VmOpWriteMemvarByName(symbol));
    }
  } else if (local) {
    code->push_back(target->location, new VmOpWriteArrayByOffset(offset, index_count));
  } else {
    code->push_back(target->location, new VmOpWriteArrayByName(symbol, index_count));
  }
}

// The same write for a caller that already has the symbol, with no indexes.
void compile_assign_to_variable(const symbol_id_type& symbol, const document_location_st& location,
                                CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  offset_type offset = 0;
  if (local_variable(path, symbol, &offset)) {
    code->push_back(location, new VmOpWriteMemvarByOffset(offset));
  } else {
    code->push_back(location, new VmOpWriteMemvarByName(symbol));
  }
}

void compile_dimension(const document_location_st& location, const Operand* variable,
                       std::span<Operand* const> dimensions, CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  if (dimensions.empty()) throw_assert_failed();
  // "dimension" gets the first size, the second size or null, and the variable: "DIMENSION a[3]"
  // gives dimension(3, null, a), "a[3,4]" gives dimension(3, 4, a).
  const call_argument_st arguments[] = {
      call_argument_st::of(dimensions[0]),
      dimensions.size() > 1 ? call_argument_st::of(dimensions[1]) : call_argument_st::null_at(location),
      call_argument_st::of(variable)};
  auto emit_call = [&] {
    compiler_type_info_st type{0, false, -1};
    compile_call_builtin_function(location, arguments, "dimension", code, path, &type);
  };
  if (variable->kind == OPERAND_VARIABLE) {
    emit_call();
    // The call's result is then written into the variable.
    compile_assign(variable, size_t{0}, code, path);
  } else if (variable->kind == OPERAND_PATH) {
    // A member array of an object: the object, the array above it, then the property write.
    compile_store_to_object_property(static_cast<const Path*>(variable), emit_call, code, path);
  } else {
    throw_assert_failed();
  }
}

bool compile_private_rx_pattern(const String& pattern, String& regex) {
  QZ_TRACE;
  std::string utf8 = pattern.u8str();
  std::string out = "^";
  // "*" becomes ".*" and "?" becomes "."; every other byte is copied unchanged, between "^" and
  // "$": "A*" gives "^A.*$". It always returns true.
  for (char c : utf8) {
    if (c == '*') {
      out += ".*";
    } else if (c == '?') {
      out += '.';
    } else {
      out += c;
    }
  }
  out += '$';
  regex = String::fromBytes(out.data(), out.size(), Charset::utf8);
  // The regex is handed on as UTF-16LE.
  regex.convert(Charset::utf16le, CON_NONE, 0);
  return true;
}

void compile_eval_macro(const document_location_st& location, std::span<MacroItem* const> items,
                        CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  // Exactly one string is pushed per item, which is the count the callers pass on: a text piece as
  // a constant, a variable read by name and converted to a string.
  for (const MacroItem* item : items) {
    if (item == nullptr) throw_assert_failed();
    if (item->kind == MACRO_ITEM_STRING) {
      code->push_back(location, new VmOpReadConstString(item->text));
    } else if (item->kind == MACRO_ITEM_VARIABLE) {
      compiler_type_info_st type{0, false, -1};
      compile_read_variable_by_name(location, item->text, false, true, code, path, &type);
      code->push_back(location, new VmOpCastToStringImplicitly(0));
    } else {
      throw_assert_failed();
    }
  }
}

void compile_operand(const Operand* operand, CodePath& path) {
  QZ_TRACE;
  Compiler* compiler = path.compiler;
  // Only for a unit that is one expression: nothing may have been compiled into the collection
  // before it.
  if (compiler->collection.size() != 0 || compiler->statement_number != 0) throw_assert_failed();
  // The expression's type is kept in path.type, and its value is returned by the VmOpReturnValue
  // after it.
  compiletime_compact_constexpr(operand, &compiler->collection, path, &path.type);
  compiler->collection.push_back(operand->location, new VmOpReturnValue());
}

int compile_stmt_assign(const statement_list::const_iterator&, statement_list::iterator& it,
                        CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = statement_at<Cmd_Assign>(it);
  ++it;
  // No target: an expression statement, evaluated for its effects, its value dropped.
  if (statement.target == nullptr) {
    compile_folded(statement.value, code, path);
    code->push_back(statement.location, new VmOpEspFree());
  } else {
    compile_assign(statement.target, statement.value, code, path);
  }
  return 0;
}

int compile_stmt_public(const statement_list::const_iterator&, statement_list::iterator& it,
                        CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = statement_at<Cmd_Public>(it);
  ++it;
  // PUBLIC does not enter path.variables, so later reads and writes of the name go by name, not by
  // slot.
  declare_each(statement.definitions, path,
               [&](const Definition* definition, const Variable* variable, symbol_id_type symbol, offset_type offset,
                   bool has_slot) {
                 // A unit without frame slots gives no slot: offset 0 declares the name alone.
                 code->push_back(variable->location, new VmOpDefPublicOffset(has_slot ? offset : 0, symbol));
                 // PUBLIC a[3] declares an array, as LOCAL does.
                 if (definition->dimensions != nullptr) {
                   compile_dimension(variable->location, variable, operands_of(definition->dimensions), code, path);
                 }
               });
  return 0;
}

int compile_stmt_private(const statement_list::const_iterator&, statement_list::iterator& it,
                         CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = statement_at<Cmd_Private_VarList>(it);
  ++it;
  declare_each(statement.definitions, path,
               [&](const Definition*, const Variable* variable, symbol_id_type symbol, offset_type, bool) {
                 // Only the symbol is declared; the slot that declare_each defined is not used.
                 code->push_back(variable->location, new VmOpDefPrivateSymbol(symbol));
               });
  return 0;
}

int compile_stmt_private_pattern(const statement_list::const_iterator&, statement_list::iterator& it,
                                 CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = statement_at<Cmd_Private_Pattern>(it);
  ++it;
  String like;
  String except;
  // Both the LIKE and the EXCEPT pattern are turned into anchored regexes before the "private"
  // call.
  compile_private_rx_pattern(statement.like_pattern, like);
  compile_private_rx_pattern(statement.except_pattern, except);
  const call_argument_st arguments[] = {call_argument_st::string_at(statement.location, like),
                                        call_argument_st::string_at(statement.location, except)};
  compile_call_spec_void_core(statement.location, arguments, "private", code, path);
  return 0;
}

int compile_stmt_local(const statement_list::const_iterator&, statement_list::iterator& it,
                       CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = statement_at<Cmd_Local>(it);
  ++it;
  declare_each(statement.definitions, path,
               [&](const Definition* definition, const Variable* variable, symbol_id_type symbol, offset_type offset,
                   bool has_slot) {
                 if (has_slot) {
                   code->push_back(variable->location, new VmOpDefLocalOffset(offset, symbol));
                   // Entering the name in this scope's map is what makes local_variable, and so
                   // the by-offset reads and writes, apply to it here and in child scopes.
                   path.variables.emplace(symbol, 1u);
                 } else {
                   code->push_back(variable->location, new VmOpDefLocal(symbol));
                 }
                 if (definition->dimensions != nullptr) {
                   compile_dimension(variable->location, variable, operands_of(definition->dimensions), code, path);
                 }
               });
  return 0;
}

int compile_stmt_dimension(const statement_list::const_iterator&, statement_list::iterator& it,
                           CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = statement_at<Cmd_Dimension>(it);
  ++it;
  if (statement.definitions == nullptr) return 0;
  for (const Definition* definition : *statement.definitions) {
    // Every DIMENSION entry must carry sizes.
    if (definition->dimensions == nullptr) throw_assert_failed();
    compile_dimension(definition->variable->location, definition->variable, operands_of(definition->dimensions), code,
                      path);
  }
  return 0;
}

int compile_stmt_store(const statement_list::const_iterator&, statement_list::iterator& it,
                       CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = statement_at<Cmd_Store>(it);
  ++it;
  // The value is computed once into a temporary, and each target is then given it through the
  // built-in "store".
  StatementTemp temporary(path, statement.location, "store", code);
  std::optional<StatementTemp> property_value;
  compile_assign(temporary.get(), statement.value, code, path);
  for (Operand* target : operands_of(statement.targets)) {
    Operand* const arguments[] = {target, temporary.get()};
    compiler_type_info_st type{0, false, -1};
    const size_t messages_before = path.compiler->messages.size();
    // The target and the temporary are the arguments; the result the call leaves is what the
    // branches below write into the target.
    compile_call_builtin_function(target->location, arguments, "store", code, path, &type);
    if (target->kind == OPERAND_PATH) {
      // A target that did not compile has said why once; compiling it again for the write would
      // only say it again, and the build fails either way.
      if (path.compiler->messages.size() != messages_before) continue;
      // A property: its object is evaluated again for the write, after the value is set aside.
      if (!property_value) property_value.emplace(path, statement.location, "storeprop", code);
      // The result is set aside first, because compile_assign evaluates the property's object
      // again before the value.
      compile_assign_to_variable(path.symbolize(property_value->get()->name), target->location, code, path);
      compile_assign(target, property_value->get(), code, path);
      continue;
    }
    const Operand* variable =
        target->kind == OPERAND_VARIABLE_WITH_INDEX ? static_cast<const VariableWithIndex*>(target)->variable : target;
    if (target->kind == OPERAND_VARIABLE_WITH_INDEX) {
      const auto* element = static_cast<const VariableWithIndex*>(target);
      // The indexes are pushed after the value, in the order compile_assign expects.
      compile_operand_list(element->indexes, code, path);
      compile_assign(variable, operands_of(element->indexes).size(), code, path);
    } else if (const library_command_def_st* writer = sysvar_writer(as_variable(target), path)) {
      // A system variable is assigned through its writer, as by "=": the value on the stack is
      // the writer's one argument.
      code->push_back(target->location, new VmOpCallSpecVoid(writer->function, 1));
    } else {
      compile_assign(variable, size_t{0}, code, path);
    }
  }
  return 0;
}

int compile_stmt_declare(const statement_list::const_iterator&, statement_list::iterator& it,
                         CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = statement_at<Cmd_DeclareDll>(it);
  ++it;
  const document_location_st& at = statement.location;
  const char* bytes = reinterpret_cast<const char*>(statement.parameter_types.get());
  // The parameter descriptions are passed as a binary string of parameter_count times
  // sizeof(external_parameter_st) bytes.
  const String types = String::fromBytes(bytes == nullptr ? "" : bytes,
                                         statement.parameter_count * sizeof(external_parameter_st), Charset::binary);
  // The arguments of "declare": the function name, the library or null, the parameter count and
  // the descriptions.
  const call_argument_st arguments[] = {
      call_argument_st::string_at(at, statement.function_name),
      statement.library != nullptr ? call_argument_st::of(statement.library) : call_argument_st::null_at(at),
      call_argument_st::integer_at(at, static_cast<long>(statement.parameter_count)),
      call_argument_st::string_at(at, types)};
  compile_call_spec_void_core(at, arguments, "declare", code, path);
  return 0;
}

}  // namespace qzbase
