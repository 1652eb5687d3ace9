// syntax_tables.h - the statement and command tables of the syntax tree.
//
// The statement kinds (StatementTypes), the statement-kind table and the command table (statement
// kind, built-in command name, option grammar), all expanded from frontend/statement_list.h; the
// column type codes and the external type codes of DECLARE, all as constant data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzbase {

// The statement kinds (frontend/statement_list.h). Kinds 57 and 67 are never produced.
enum StatementTypes : uint32_t {
#define QZ_STATEMENT(kind, code, ...) STMT_##kind = code,
#define QZ_UNCOMPILED(kind, code, ...) STMT_##kind = code,
#define QZ_COMMAND(kind, code, ...) STMT_##kind = code,
#include "frontend/statement_list.h"
#undef QZ_STATEMENT
#undef QZ_UNCOMPILED
#undef QZ_COMMAND
};

constexpr size_t kStatementKindCount = 0
#define QZ_STATEMENT(...) +1
#define QZ_UNCOMPILED(...) +1
#define QZ_COMMAND(...) +1
#include "frontend/statement_list.h"
#undef QZ_STATEMENT
#undef QZ_UNCOMPILED
#undef QZ_COMMAND
    ;

// One row of the statement-kind table. node_class is null for the unused kinds 57 and 67. The
// table's command column is the command table below (find_command).
struct statement_kind_row_st {
  uint32_t kind;
  const char* node_class;
  const char* source_form;
};
// Indexed by kind: statement_kind_table[k].kind == k.
extern const statement_kind_row_st statement_kind_table[kStatementKindCount];

// One row of the command table.
struct basic_command_st {
  uint32_t kind;        // StatementTypes
  const char* name;     // the built-in command's name (called as void_stackcall_<name>)
  const char* grammar;  // the option grammar, possibly empty
};

// A command's argument signature (the built-in library's command rows) must take exactly the
// arguments its grammar yields; builtins/command_table.cpp checks every row as it compiles
// (grammar_fits_signature, frontend/command_clauses.h). "gather_name" has the signature "IO", not
// "O": "(memo),name" yields two arguments (the flag mask, then the object).
constexpr size_t kCommandTableSize = 0
#define QZ_STATEMENT(...)
#define QZ_UNCOMPILED(...)
#define QZ_COMMAND(...) +1
#include "frontend/statement_list.h"
#undef QZ_STATEMENT
#undef QZ_UNCOMPILED
#undef QZ_COMMAND
    ;
// In kind order; no terminating row.
extern const basic_command_st command_table[kCommandTableSize];

// The command row of a statement kind, or null (a map built once, thread-safe, read-only after).
const basic_command_st* find_command(uint32_t kind);

// Column type codes of CREATE TABLE, CREATE CURSOR and ADD COLUMN.
enum ColumnType : uint32_t {
  COLUMN_BLOB = 1,        // W, BLOB
  COLUMN_CHAR = 2,        // C, CHAR
  COLUMN_INTEGER = 3,     // I, INTEGER
  COLUMN_CURRENCY = 4,    // Y, CURRENCY
  COLUMN_DATE = 5,        // D, DATE
  COLUMN_DATETIME = 6,    // T, DATETIME
  COLUMN_DOUBLE = 7,      // B, DOUBLE
  COLUMN_GENERAL = 8,     // G, GENERAL
  COLUMN_LOGICAL = 9,     // L, LOGICAL
  COLUMN_MEMO = 10,       // M, MEMO
  COLUMN_NUMERIC = 11,    // N, NUMERIC
  COLUMN_FLOAT = 12,      // F, FLOAT
  COLUMN_VARBINARY = 13,  // Q, VARBINARY
  COLUMN_VARCHAR = 14,    // V, VARCHAR
};

struct column_type_row_st {
  uint32_t code;
  const char* letter;
  const char* word;
};
constexpr size_t kColumnTypeCount = 14;
extern const column_type_row_st column_type_table[kColumnTypeCount];

// Column attribute option names: flags and valued options.
extern const char* const column_flag_option_names[4];    // NOCPTRANS, AUTOINC, NULL, NOT
extern const char* const column_valued_option_names[2];  // NEXTVALUE, STEP

// External type codes of DECLARE (return type and parameter entries).
enum ExternalType : uint32_t {
  EXTERNAL_NONE = 0,
  EXTERNAL_SHORT = 1,
  EXTERNAL_INTEGER = 2,  // INTEGER or LONG
  EXTERNAL_LONG_LONG = 3,
  EXTERNAL_SINGLE = 4,
  EXTERNAL_DOUBLE = 5,
  EXTERNAL_STRING = 6,
  EXTERNAL_BINARY = 7,
  EXTERNAL_OBJECT = 8,
};

struct external_type_row_st {
  uint32_t code;
  const char* words;
};
constexpr size_t kExternalTypeCount = 9;
extern const external_type_row_st external_type_table[kExternalTypeCount];

}  // namespace qzbase
