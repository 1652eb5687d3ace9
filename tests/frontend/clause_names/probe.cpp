// Compiled by clause_names_test.cmake once per PROBE: 0 must compile, every other value must not.
#include "frontend/command_clauses.h"

namespace qzbase {

#if PROBE == 0
// Clauses, flags and the flag group of real commands compile where the grammar has them.
static_assert(CommandClauses<STMT_USE>::at("engine") == 5);
static_assert(CommandClauses<STMT_USE>::flags() == 1);
static_assert(CommandClauses<STMT_SEEK>::flag("after") == 32);
static_assert(CommandClauses<STMT_DO>::at("with") == 4 && CommandClauses<STMT_DO>::fixed_count() == 3);
static_assert(CommandClauses<STMT_SET_ORDER_TO>::flags() == 3);
#elif PROBE == 1
size_t probe() { return CommandClauses<STMT_USE>::at("inn"); }  // a misspelt clause
#elif PROBE == 2
size_t probe() { return CommandClauses<STMT_USE>::at("again"); }  // a flag read as a clause
#elif PROBE == 3
int64_t probe() { return CommandClauses<STMT_USE>::flag("in"); }  // a clause read as a flag
#elif PROBE == 4
int64_t probe() { return CommandClauses<STMT_USE>::flag("cdx"); }  // another command's flag
#elif PROBE == 5
size_t probe() { return CommandClauses<STMT_CD>::flags(); }  // a command without a flag group
#elif PROBE == 6
size_t probe() { return CommandClauses<STMT_IF>::fixed_count(); }  // a statement that is no command
#endif

}  // namespace qzbase
