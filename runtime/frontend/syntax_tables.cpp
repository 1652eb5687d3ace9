// syntax_tables.cpp - the statement-kind table, the command table, column and external types.
#include "frontend/syntax_tables.h"

#include <qzbase.h>

#include <unordered_map>

namespace qzbase {

// One row per entry of statement_list.h, in list order; each of the three macros yields {kind,
// node class, source form}, and command entries all get the node class "BasicCommand".
const statement_kind_row_st statement_kind_table[kStatementKindCount] = {
#define QZ_STATEMENT(kind, code, node_class, source_form, ...) {STMT_##kind, node_class, source_form},
#define QZ_UNCOMPILED(kind, code, node_class, source_form) {STMT_##kind, node_class, source_form},
#define QZ_COMMAND(kind, code, source_form, ...) {STMT_##kind, "BasicCommand", source_form},
#include "frontend/statement_list.h"
#undef QZ_STATEMENT
#undef QZ_UNCOMPILED
#undef QZ_COMMAND
};

// Only QZ_COMMAND entries yield rows; the other two macros expand to nothing, matching how
// kCommandTableSize counts.
const basic_command_st command_table[kCommandTableSize] = {
#define QZ_STATEMENT(...)
#define QZ_UNCOMPILED(...)
#define QZ_COMMAND(kind, code, source_form, compiler, name, grammar, ...) {STMT_##kind, name, grammar},
#include "frontend/statement_list.h"
#undef QZ_STATEMENT
#undef QZ_UNCOMPILED
#undef QZ_COMMAND
};

const basic_command_st* find_command(uint32_t kind) {
  QZ_TRACE;
  // Built once (thread-safe initialisation of a function-local static), read-only afterwards.
  static const std::unordered_map<uint32_t, const basic_command_st*> map = [] {
    std::unordered_map<uint32_t, const basic_command_st*> m;
    for (const basic_command_st& row : command_table) {
      // A kind listed twice fails the assertion on the first call, so each kind maps to exactly
      // one row.
      if (!m.emplace(row.kind, &row).second) throw_assert_failed();
    }
    return m;
  }();
  auto it = map.find(kind);
  // Kinds with no command row, such as plain statements, give null.
  return it == map.end() ? nullptr : it->second;
}

// Rows in code order 1 to 14, so the row for code c sits at index c - 1.
const column_type_row_st column_type_table[kColumnTypeCount] = {
    {COLUMN_BLOB, "W", "BLOB"},           {COLUMN_CHAR, "C", "CHAR"},       {COLUMN_INTEGER, "I", "INTEGER"},
    {COLUMN_CURRENCY, "Y", "CURRENCY"},   {COLUMN_DATE, "D", "DATE"},       {COLUMN_DATETIME, "T", "DATETIME"},
    {COLUMN_DOUBLE, "B", "DOUBLE"},       {COLUMN_GENERAL, "G", "GENERAL"}, {COLUMN_LOGICAL, "L", "LOGICAL"},
    {COLUMN_MEMO, "M", "MEMO"},           {COLUMN_NUMERIC, "N", "NUMERIC"}, {COLUMN_FLOAT, "F", "FLOAT"},
    {COLUMN_VARBINARY, "Q", "VARBINARY"}, {COLUMN_VARCHAR, "V", "VARCHAR"},
};

const char* const column_flag_option_names[4] = {"NOCPTRANS", "AUTOINC", "NULL", "NOT"};
const char* const column_valued_option_names[2] = {"NEXTVALUE", "STEP"};

// Rows in code order 0 to 8, so the index equals the code.
const external_type_row_st external_type_table[kExternalTypeCount] = {
    {EXTERNAL_NONE, "none (no return type written)"},
    {EXTERNAL_SHORT, "SHORT"},
    {EXTERNAL_INTEGER, "INTEGER or LONG"},
    {EXTERNAL_LONG_LONG, "LONG LONG"},
    {EXTERNAL_SINGLE, "SINGLE"},
    {EXTERNAL_DOUBLE, "DOUBLE"},
    {EXTERNAL_STRING, "STRING"},
    {EXTERNAL_BINARY, "BINARY"},
    {EXTERNAL_OBJECT, "OBJECT"},
};

}  // namespace qzbase
