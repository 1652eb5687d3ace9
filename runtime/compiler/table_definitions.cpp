// table_definitions.cpp - CREATE TABLE, ADD COLUMN and DROP COLUMN.
#include "compiler/table_definitions.h"

#include <qzbase.h>

#include <iterator>
#include <vector>

#include "compiler/expression_parts.h"
#include "frontend/operands.h"

namespace qzbase {

namespace {

// Column flag words in bit order, by the option name the grammar gives each: NOT NULL is kept
// under NOT.
constexpr KeywordCode column_flag_options[] = {KEYWORD_NULL, KEYWORD_NOT, KEYWORD_NOCPTRANS, KEYWORD_AUTOINC};

// The argument list of one command call: the statement's operands and the constants laid out
// beside them.
class Arguments {
 public:
  // Every constant added later (integers and nulls) is placed at this one location, the
  // statement's.
  explicit Arguments(const document_location_st& location) : location_(location) {}

  void add(const Operand* operand) { items_.push_back(call_argument_st::of(operand)); }
  void add_integer(long value) { items_.push_back(call_argument_st::integer_at(location_, value)); }
  void add_null() { items_.push_back(call_argument_st::null_at(location_)); }
  // The option's value, or a null constant when the option is absent.
  void add_option_value(const option_ptr_list* options, KeywordCode name) {
    // A null option list, a missing option and an option without a value all give the same null
    // constant, so the argument count never depends on which options were written.
    const Option* option = options != nullptr ? options->find(name) : nullptr;
    if (option != nullptr && option->value != nullptr) {
      add(option->value);
    } else {
      add_null();
    }
  }
  // Adds exactly seven values per column: name, type code, width, decimals, NEXTVALUE, STEP and
  // the flag word. The first four are required; a null among them fails the assertion before
  // anything is added.
  void add_column(const column_definition_st& column) {
    if (column.name == nullptr || column.type_code == nullptr || column.width == nullptr ||
        column.decimals == nullptr) {
      throw_assert_failed();
    }
    add(column.name);
    add(column.type_code);
    add(column.width);
    add(column.decimals);
    add_option_value(column.options, KEYWORD_NEXTVALUE);
    add_option_value(column.options, KEYWORD_STEP);
    // For example, NOT and AUTOINC give bits 1 and 3, so the flag word is 10.
    add_integer(static_cast<long>(parse_column_flags(column.options)));
  }

  // The collected arguments become one void call of the named command, compiled at the statement's
  // location.
  void compile_call(const char* command, CompiledCodeCollection* code, CodePath& path) const {
    compile_call_spec_void_core(location_, items_, command, code, path);
  }

 private:
  document_location_st location_;
  std::vector<call_argument_st> items_;
};

}  // namespace

uint64_t parse_column_flags(const option_ptr_list* options) {
  QZ_TRACE;
  uint64_t mask = 0;
  // With no option list at all, no flags are set and the mask is 0.
  if (options == nullptr) return mask;
  // Bit i is set when the option at position i of column_flag_options is present; NULL with
  // NOCPTRANS gives 1 | 4 = 5.
  for (size_t bit = 0; bit < std::size(column_flag_options); ++bit) {
    if (options->find(column_flag_options[bit]) != nullptr) mask |= uint64_t{1} << bit;
  }
  return mask;
}

int compile_stmt_create_table(const statement_list::const_iterator&, statement_list::iterator& it,
                              CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = *static_cast<const Cmd_Create_Table*>(*it);
  // The statement is consumed before the checks, so the iterator has already moved on when an
  // assertion throws.
  ++it;
  // Only cursor values 0 and 1 pass this check; they are sent as 1 and 2.
  if (statement.cursor > 1 || statement.table == nullptr || statement.column_count == nullptr) {
    throw_assert_failed();
  }
  Arguments arguments(statement.location);
  arguments.add_integer(statement.cursor == 0 ? 1 : 2);
  arguments.add(statement.table);
  arguments.add_option_value(statement.options, KEYWORD_CODEPAGE);
  arguments.add_option_value(statement.options, KEYWORD_ENGINE);
  // The column count goes before the columns. With a null column list only the count is passed,
  // with no seven-value groups after it.
  arguments.add(statement.column_count);
  if (statement.columns != nullptr) {
    for (const column_definition_st* column : *statement.columns) arguments.add_column(*column);
  }
  arguments.compile_call("create_table", code, path);
  return 0;
}

int compile_stmt_add_column(const statement_list::const_iterator&, statement_list::iterator& it,
                            CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = *static_cast<const Cmd_Add_Column*>(*it);
  ++it;
  if (statement.table == nullptr || statement.column == nullptr) throw_assert_failed();
  Arguments arguments(statement.location);
  arguments.add(statement.table);
  // A count of one column, followed by that column's seven values.
  arguments.add_integer(1);
  arguments.add_column(*statement.column);
  arguments.compile_call("add_columns", code, path);
  return 0;
}

int compile_stmt_drop_column(const statement_list::const_iterator&, statement_list::iterator& it,
                             CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = *static_cast<const Cmd_Drop_Column*>(*it);
  ++it;
  if (statement.table == nullptr || statement.column == nullptr) throw_assert_failed();
  Arguments arguments(statement.location);
  arguments.add(statement.table);
  // No other values follow: the table and the column alone make the drop_columns call.
  arguments.add(statement.column);
  arguments.compile_call("drop_columns", code, path);
  return 0;
}

}  // namespace qzbase
