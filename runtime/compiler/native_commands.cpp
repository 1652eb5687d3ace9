// native_commands.cpp - the plain commands: option grammars parsed once at load time, options laid
// out as the positional arguments of one built-in command call.
#include "compiler/native_commands.h"

#include <qzbase.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/declarations.h"
#include "compiler/expression_parts.h"
#include "vm/vm_op.h"

namespace qzbase {

namespace {

using syntax_map = std::unordered_map<uint32_t, std::list<command_syntax_item_st>>;

// The map is built on the first call: each command-table row's grammar is parsed into the list
// kept under its kind. A function-local static is initialised only once, even when first calls
// race.
const syntax_map& command_syntaxes() {
  static const syntax_map map = [] {
    syntax_map m;
    for (const basic_command_st& row : command_table) parse_command_syntax(row.grammar, &m[row.kind]);
    return m;
  }();
  return map;
}

}  // namespace

// The pointer points into the static map, so it stays valid for the rest of the run. A kind with
// no row gives null.
const std::list<command_syntax_item_st>* find_command_syntax(uint32_t kind) {
  QZ_TRACE;
  const syntax_map& map = command_syntaxes();
  auto found = map.find(kind);
  return found == map.end() ? nullptr : &found->second;
}

int compile_stmt_basic_command(const statement_list::const_iterator&, statement_list::iterator& it,
                               CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  // The iterator is moved past the statement before compiling it, so the caller resumes at the
  // next statement. The result is always 0.
  const auto* command = static_cast<const BasicCommand*>(*it++);
  compile_basic_command(command, code, path);
  return 0;
}

void compile_basic_command(const BasicCommand* command, CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const basic_command_st* row = find_command(command->kind);
  if (row == nullptr) throw_assert_failed();
  compile_native_command_call(command->location, *row, command->options, code, path);
}

void compile_native_command_call(const document_location_st& location, const basic_command_st& row,
                                 const option_ptr_list* options, CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const std::list<command_syntax_item_st>* items = find_command_syntax(row.kind);
  if (items == nullptr) throw_assert_failed();

  // Arguments are pushed strictly in grammar order, so every item lands at its fixed position.
  // used collects each given option that some item consumed, for the completeness check after the
  // loop.
  std::vector<call_argument_st> arguments;
  std::unordered_set<const Option*> used;

  for (const command_syntax_item_st& item : *items) {
    switch (item.kind) {
      case COMMAND_ITEM_FLAGS: {
        // The mask is pushed even when no flag is given, so the argument count never depends on
        // which flags appear. For example, with flags {A: bit 0, C: bit 2}, giving both pushes 1|4
        // = 5, and giving neither (or null options) pushes 0. bit must stay below the width of
        // long.
        long mask = 0;
        if (options != nullptr) {
          for (const auto& [name, bit] : item.flags) {
            const Option* option = options->find(name);
            if (option == nullptr) continue;
            if (option->value != nullptr) throw_assert_failed();
            mask |= 1L << bit;
            used.insert(option);
          }
        }
        arguments.push_back(call_argument_st::integer_at(location, mask));
        break;
      }
      case COMMAND_ITEM_VALUE: {
        // A missing clause and a clause without a value both push null, which keeps the position
        // of every later argument.
        const Option* option = options != nullptr ? options->find(item.name) : nullptr;
        if (option != nullptr && option->value != nullptr) {
          arguments.push_back(call_argument_st::of(option->value));
          used.insert(option);
        } else {
          // A valued clause written without a value counts as absent.
          if (option != nullptr) used.insert(option);
          arguments.push_back(call_argument_st::null_at(location));
        }
        break;
      }
      case COMMAND_ITEM_REPEATABLE: {
        const Option* option = options != nullptr ? options->find(item.name) : nullptr;
        // An absent repeatable clause adds no arguments at all. This is why
        // compile_builtin_command accepts counts above the fixed part only when the grammar has a
        // repeatable item.
        if (option == nullptr) break;
        if (option->value == nullptr || option->value->kind != OPERAND_LIST) throw_assert_failed();
        for (const Operand* value : static_cast<const OperandList*>(option->value)->items) {
          arguments.push_back(call_argument_st::of(value));
        }
        used.insert(option);
        break;
      }
      default:
        throw_assert_failed();
    }
  }
  // Every given option must have been consumed by some item. The set counts an option only once,
  // even if two items find it.
  if (options != nullptr && used.size() != options->size()) throw_assert_failed();

  // The call is made by the row's name. compile_builtin_command instead resolves the library
  // definition first, through builtin_command_of.
  compile_call_spec_void_core(location, arguments, row.name, code, path);
}

const library_command_def_st& builtin_command_of(StatementTypes kind, CodePath& path) {
  QZ_TRACE;
  const basic_command_st* row = find_command(kind);
  if (row == nullptr) throw_assert_failed();
  // A definition without a function pointer is treated the same as a missing one.
  const library_command_def_st* def = builtin_library_of(path)->find_command(String(row->name));
  if (def == nullptr || def->function == nullptr) throw_assert_failed();
  return *def;
}

void compile_builtin_command(const document_location_st& location, StatementTypes kind,
                             std::span<const call_argument_st> arguments, CompiledCodeCollection* code,
                             CodePath& path) {
  QZ_TRACE;
  const std::list<command_syntax_item_st>* items = find_command_syntax(kind);
  if (items == nullptr) throw_assert_failed();
  const size_t fixed = command_syntax_fixed_argument_count(*items);
  const bool repeatable = std::any_of(items->begin(), items->end(), [](const command_syntax_item_st& item) {
    return item.kind == COMMAND_ITEM_REPEATABLE;
  });
  // For example, with 2 fixed arguments and a repeatable item, 2, 3 or more arguments pass.
  // Without a repeatable item, only exactly 2 pass.
  if (arguments.size() < fixed || (!repeatable && arguments.size() != fixed)) throw_assert_failed();
  compile_call_spec_void(location, arguments, builtin_command_of(kind, path), code, path);
}

int compile_stmt_incomplete(const statement_list::const_iterator&, statement_list::iterator& it,
                            CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto* statement = static_cast<const Cmd_Incomplete*>(*it++);
  // concat is looked up before anything is emitted, so a missing function fails without leaving
  // partial code behind.
  const library_func_def_st* concat = builtin_library_of(path)->find_function(std::string_view("concat"));
  if (concat == nullptr) throw_assert_failed();
  code->push_back(statement->location, new VmOpEspAlloc());
  compile_eval_macro(statement->location, statement->macro_items.items(), code, path);
  // The call's count equals the number of macro parts, so compile_eval_macro must leave exactly
  // one value per part. The joined string then becomes VmOpMacro's input.
  code->push_back(statement->location, new VmOpCallSpecDo(concat->function, statement->macro_items.size()));
  code->push_back(statement->location, new VmOpMacro(1));
  return 0;
}

}  // namespace qzbase
