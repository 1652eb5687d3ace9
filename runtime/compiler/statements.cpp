// statements.cpp - compile_statement_list, the statement dispatch table and the statements that
// open no block.
#include "compiler/statements.h"

#include <qzbase.h>

#include <array>
#include <cstdint>

#include "compiler/conditionals.h"
#include "compiler/declarations.h"
#include "compiler/expression_parts.h"
#include "compiler/loops.h"
#include "compiler/native_commands.h"
#include "compiler/programs.h"
#include "compiler/table_definitions.h"
#include "compiler/text_blocks.h"
#include "compiler/try_with.h"
#include "frontend/syntax_tables.h"
#include "platform/native_stack.h"
#include "vm/vm_op.h"

namespace qzbase {

// One row per QZ_STATEMENT or QZ_COMMAND entry of the statement list, in its order. QZ_UNCOMPILED
// entries expand to nothing, matching the count that kStatementCompilerCount is built from.
constexpr statement_compiler_row_st statement_compilers[kStatementCompilerCount] = {
#define QZ_STATEMENT(kind, code, node_class, source_form, compiler) {STMT_##kind, #compiler, compiler},
#define QZ_UNCOMPILED(...)
#define QZ_COMMAND(kind, code, source_form, compiler, ...) {STMT_##kind, #compiler, compiler},
#include "frontend/statement_list.h"
#undef QZ_STATEMENT
#undef QZ_UNCOMPILED
#undef QZ_COMMAND
};

namespace {

// The row of each statement kind (the kinds run from 0, one per row of the statement list), -1
// where no statement compiler takes the kind.
constexpr auto kRowOfKind = [] {
  // Built at compile time. Every kind starts at -1 and then gets the first row naming it, so a
  // kind listed in rows 3 and 7 would map to row 3.
  std::array<int16_t, kStatementKindCount> rows{};
  for (int16_t& row : rows) row = -1;
  for (size_t i = 0; i < kStatementCompilerCount; ++i) {
    int16_t& row = rows[statement_compilers[i].kind];
    if (row < 0) row = static_cast<int16_t>(i);
  }
  return rows;
}();

}  // namespace

const statement_compiler_row_st* find_statement_compiler(uint64_t kind) {
  QZ_TRACE;
  // A kind outside the index, or one with no row, gives null, and that makes
  // compile_statement_list stop.
  if (kind >= kRowOfKind.size() || kRowOfKind[kind] < 0) return nullptr;
  return &statement_compilers[kRowOfKind[kind]];
}

// Calls the source until at least one statement is appended. A call that appends none but returns
// true is simply repeated, and a false return drops the source for good.
void StatementList::pull() {
  QZ_TRACE;
  size_t before = items.size();
  while (source && items.size() == before) {
    if (!source()) source = nullptr;
  }
}

void StatementList::release(iterator first, const iterator& last) {
  QZ_TRACE;
  if (!release_compiled) return;
  container::iterator pos = first.position();
  const container::iterator stop = last.position();
  // The statement at last is not released. erase hands back the following position, so iterators
  // to later statements stay valid.
  while (pos != stop) {
    delete *pos;
    pos = items.erase(pos);
  }
}

int compile_statement_list(const statement_list::const_iterator& end, statement_list::iterator& it,
                           CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  Compiler* compiler = path.compiler;
  if (compiler->block_depth >= kMaxBlockDepth || native_stack_exhausted()) {
    // Each nested block costs native stack: past the limit (or what the thread's stack has left)
    // the rest of the text is not compiled.
    // An empty list at the limit cuts nothing, so the blocks around it still report their ends.
    if (statement_list::const_iterator(it) == end) return 0;
    compiler->add_message(kErrNestingTooDeep, (*it)->location);
    compiler->nesting_exceeded = true;
    while (statement_list::const_iterator(it) != end) ++it;
    return 0;
  }
  // Raises block_depth for this list and lowers it on every exit, including returns from inside
  // the loop and exceptions.
  struct depth_guard {
    explicit depth_guard(Compiler* c) : c(c) { ++c->block_depth; }
    ~depth_guard() { --c->block_depth; }
    Compiler* c;
  } guard(compiler);
  // The unit's own list: once a statement's code is emitted nothing refers to its syntax tree.
  const bool releases = &path == compiler && compiler->block_depth == 1;
  statement_list::iterator compiled = it;
  int result = 0;
  while (statement_list::const_iterator(it) != end) {
    TraceGuard trace("compile_statement");
    const statement_compiler_row_st* row = find_statement_compiler((*it)->kind);
    // With no row, returns without consuming, which leaves it on the terminator for the calling
    // block compiler.
    if (row == nullptr) return result;
    ++path.compiler->statement_number;
    result = row->compile(end, it, code, path);
    if (releases) {
      // Deletes exactly the statements the compiler just stepped past, [compiled, it). The
      // statement at it is kept.
      it.owner()->release(compiled, it);
      compiled = it;
    }
    if (result != 0) return result;
  }
  return result;
}

int compile_stmt_unexpected(const statement_list::const_iterator&, statement_list::iterator&, CompiledCodeCollection*,
                            CodePath&) {
  QZ_TRACE;
  // Ends the current list without consuming, so the enclosing block compiler sees this statement
  // at it.
  return -1;
}

int compile_stmt_dummy(const statement_list::const_iterator&, statement_list::iterator& it, CompiledCodeCollection*,
                       CodePath&) {
  QZ_TRACE;
  // Consumes the statement and emits nothing.
  ++it;
  return 0;
}

int compile_stmt_invalid_statement(const statement_list::const_iterator&, statement_list::iterator& it,
                                   CompiledCodeCollection*, CodePath&) {
  QZ_TRACE;
  ++it;
  return 0;
}

int compile_stmt_pragma(const statement_list::const_iterator&, statement_list::iterator&, CompiledCodeCollection*,
                        CodePath&) {
  QZ_TRACE;
  throw RuntimeError(kErrSyntax);
}

int compile_stmt_echo(const statement_list::const_iterator&, statement_list::iterator& it, CompiledCodeCollection* code,
                      CodePath& path) {
  QZ_TRACE;
  const auto* echo = static_cast<const Cmd_Echo*>(*it++);
  compile_call_spec_void_core(echo->location, operands_of(echo->values), echo->linefeed ? "echo_linefeed" : "echo",
                              code, path);
  return 0;
}

int compile_stmt_return(const statement_list::const_iterator&, statement_list::iterator& it,
                        CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto* statement = static_cast<const Cmd_Return*>(*it++);
  if (statement->value == nullptr) throw_assert_failed();
  // When compile_return_through_finally has emitted the return itself, nothing else is added.
  if (compile_return_through_finally(statement, code, path)) return 0;
  compiler_type_info_st type{0, false, -1};
  // A reference operand is returned as a pointer. Any other value goes through
  // compiletime_compact_constexpr and is returned by value.
  if (statement->value->kind == OPERAND_REFERENCE) {
    compile_operand_ref(statement->value, false, false, code, path, &type);
    code->push_back(statement->location, new VmOpReturnPointer());
  } else {
    compiletime_compact_constexpr(statement->value, code, path, &type);
    code->push_back(statement->location, new VmOpReturnValue());
  }
  return 0;
}

int compile_stmt_assert(const statement_list::const_iterator&, statement_list::iterator& it,
                        CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto* command = static_cast<const BasicCommand*>(*it);
  // At run time the test_asserts_on result decides: false or null jumps to the label placed after
  // the command, skipping it.
  AddressLabelRecord* skip = path.compiler->create_addresslabel(String("skip_if_target"));
  compiler_type_info_st type{0, false, -1};
  compile_call_builtin_function(command->location, kNoArguments, "test_asserts_on", code, path, &type);
  code->push_back(command->location, new VmOpCondFalseOrNullJump(skip->key()));
  ++it;
  compile_basic_command(command, code, path);
  code->place_label(skip);
  return 0;
}

}  // namespace qzbase
