// command_table.cpp - the built-in command table, in registration order.
//
// The plain commands come from the statement list (frontend/statement_list.h), where each one's
// signature stands beside the option grammar that decides its argument list; a signature that does
// not take what its grammar yields stops the build here.
#include "builtins/entry_points.h"
#include "builtins/file_paths.h"
#include "builtins/run_commands.h"
#include "builtins/set_functions.h"
#include "builtins/set_path.h"
#include "builtins/system_functions.h"
#include "builtins/tables.h"
#include "vm/library.h"
#include "builtins/text_functions.h"
#include "builtins/text_merge.h"
#include "builtins/unavailable.h"
#include "builtins/workarea.h"
#include "frontend/command_clauses.h"

namespace qzbase {

// Each plain command's signature takes exactly the arguments its option grammar yields.
#define QZ_STATEMENT(...)
#define QZ_UNCOMPILED(...)
#define QZ_COMMAND(kind, code, source_form, compiler, name, grammar, signature, entry) \
  static_assert(grammar_fits_signature(grammar, signature),                            \
                "the signature of " name " does not take the arguments its grammar yields");
#include "frontend/statement_list.h"
#undef QZ_STATEMENT
#undef QZ_UNCOMPILED
#undef QZ_COMMAND

// clang-format off
constexpr module_command_st builtin_commands[] = {
    // The plain commands of the statement list.
#define QZ_STATEMENT(...)
#define QZ_UNCOMPILED(...)
#define QZ_COMMAND(kind, code, source_form, compiler, name, grammar, signature, entry) {name, signature, entry},
#include "frontend/statement_list.h"
#undef QZ_STATEMENT
#undef QZ_UNCOMPILED
#undef QZ_COMMAND
    // The commands the compiler calls for statements of their own.
    {"add_columns", "CI|.?+", void_stackcall_add_columns},
    {"create_table", "ICI?C?I|.?+", void_stackcall_create_table},
    {"declare", "CCIC", void_stackcall_declare},
    {"drop_columns", "CC+", void_stackcall_drop_columns},
    {"echo", "|.?+", cmd_echo},
    {"echo_linefeed", "|.?+", cmd_echo_linefeed},
    {"private", "CC", cmd_private},
    {"textmerge", "|.?+", cmd_textmerge},
    {nullptr, nullptr, nullptr},
};
// clang-format on

const size_t builtin_command_count = sizeof(builtin_commands) / sizeof(builtin_commands[0]) - 1;

namespace {
constexpr auto kCommandOrder = row_order(builtin_commands);
static_assert(row_names_distinct(builtin_commands, kCommandOrder), "a name of the table is given twice");
}  // namespace
const uint32_t* const builtin_command_order = kCommandOrder.data();

}  // namespace qzbase
