// conditionals.cpp - IF ... ELSE ... ENDIF and DO CASE ... ENDCASE.
#include "compiler/conditionals.h"

#include <qzbase.h>

#include <memory>
#include <string_view>

#include "vm/library.h"
#include "compiler/declarations.h"
#include "compiler/expression_parts.h"
#include "frontend/operands.h"
#include "vm/vm_op.h"

namespace qzbase {

namespace {

// True only while it is not at the end of the list and the statement there has the given kind; the
// iterator is converted so it can be compared with the const end.
bool at(const statement_list::const_iterator& end, const statement_list::iterator& it, uint32_t kind) {
  return statement_list::const_iterator(it) != end && (*it)->kind == kind;
}

bool at_end(const statement_list::const_iterator& end, const statement_list::iterator& it) {
  return statement_list::const_iterator(it) == end;
}

// Folds what is constant and leaves the condition's value on the stack; the type it infers is not
// used by the caller.
void compile_condition(const Operand* condition, CompiledCodeCollection* code, CodePath& path) {
  compiler_type_info_st type{0, false, -1};
  compiletime_compact_constexpr(condition, code, path, &type);
}

// The condition of IF &macro: the text "IF" joined with the macro parts is handed to
// "__init_if_from_macro", which leaves in a temporary an object whose "evaluate" method computes
// the condition; the method's value is left on the stack.
void compile_macro_condition(const Cmd_If& statement, CompiledCodeCollection* code, CodePath& path) {
  const document_location_st& location = statement.location;
  Library* library = builtin_library_of(path);
  const library_func_def_st* concat = library->find_function(std::string_view("concat"));
  const library_func_def_st* init = library->find_function(std::string_view("__init_if_from_macro"));
  if (concat == nullptr || init == nullptr) throw_assert_failed();

  // Taken for this condition alone: it is given back when this function returns, after the last
  // read of it below.
  StatementTemp temporary(path, location, "if", code);
  // One VmOpEspAlloc comes before each of the two calls that follow; the value left by
  // "__init_if_from_macro" is not needed and is dropped by the VmOpEspFree after it.
  code->push_back(location, new VmOpEspAlloc());
  code->push_back(location, new VmOpEspAlloc());
  code->push_back(location, new VmOpReadConstString(String("IF")));
  compile_eval_macro(location, statement.macro_items.items(), code, path);
  // The argument count is the "IF" text plus one per macro item: a macro of two items gives concat
  // three arguments.
  code->push_back(location, new VmOpCallSpecDo(concat->function, statement.macro_items.size() + 1));
  compiler_type_info_st type{0, false, -1};
  // A reference to the temporary, not its value, is the second argument, so the init call can
  // leave the object in it.
  compile_operand_ref(temporary.get(), false, false, code, path, &type);
  code->push_back(location, new VmOpCallSpecDo(init->function, 2));
  code->push_back(location, new VmOpEspFree());

  // The object read back from the temporary is the receiver of "evaluate", whose value is then
  // what the conditional jump of the caller tests.
  code->push_back(location, new VmOpEspAlloc());
  compile_condition(temporary.get(), code, path);
  code->push_back(location, new VmOpObjectCall(path.compiler->root().symbolize("evaluate"), 0));
}

// Compiles one branch on a child scope of path.
void compile_branch(const statement_list::const_iterator& end, statement_list::iterator& it,
                    CompiledCodeCollection* code, CodePath& path, bool if_branch) {
  // The branch's declarations stay in the child scope; it ends when the child is destroyed on
  // return.
  CodePath branch(path);
  branch.if_branch = if_branch;
  compile_statement_list(end, it, code, branch);
}

}  // namespace

int compile_stmt_if(const statement_list::const_iterator& end, statement_list::iterator& it,
                    CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto& statement = *static_cast<const Cmd_If*>(*it);
  // The IF is consumed first, so the branch starts at the statement after it.
  ++it;
  Compiler* compiler = path.compiler;
  AddressLabelRecord* skip_if = compiler->create_addresslabel(String("skip_if_target"));

  if (!statement.macro_items.empty()) {
    compile_macro_condition(statement, code, path);
  } else {
    compile_condition(statement.condition, code, path);
  }
  // A false or null condition jumps over the IF branch.
  code->push_back(statement.location, new VmOpCondFalseOrNullJump(skip_if->key()));

  // compile_branch returns with it at the statement that ended the branch (ELSE or ENDIF, handed
  // back with -1) or at the end of the list.
  compile_branch(end, it, code, path, true);
  if (at_end(end, it)) {
    // The label is still placed so the jump emitted above has a target.
    code->place_label(skip_if);
    compiler->add_message(kErrIfElseEndifMissing, statement.location);
    return 0;
  }
  if (at(end, it, STMT_ELSE)) {
    ++it;
    AddressLabelRecord* skip_else = compiler->create_addresslabel(String("skip_else_target"));
    // The end of the IF branch jumps over the ELSE branch; skip_if is placed after that jump, so a
    // false condition lands at the ELSE code.
    code->push_jump(new VmOpJump(skip_else->key()));
    code->place_label(skip_if);
    // The ELSE branch sees the variables of the IF's scope, not those of the IF branch.
    compile_branch(end, it, code, path, true);
    code->place_label(skip_else);
  } else {
    code->place_label(skip_if);
  }
  if (at(end, it, STMT_ENDIF)) {
    ++it;
  } else {
    // Not consumed: whatever stands here is left to the enclosing list.
    compiler->add_message(kErrIfElseEndifMissing, statement.location);
  }
  return 0;
}

namespace {

int close_of_if_branch(statement_list::iterator& it, CodePath& path) {
  // A branch of this scope ends here: -1 hands the statement, unconsumed, back to compile_stmt_if.
  if (path.if_branch) return -1;
  path.compiler->add_message(kErrIfElseEndifMissing, (*it)->location);
  ++it;
  return 0;
}

}  // namespace

int compile_stmt_else(const statement_list::const_iterator&, statement_list::iterator& it, CompiledCodeCollection*,
                      CodePath& path) {
  QZ_TRACE;
  return close_of_if_branch(it, path);
}

int compile_stmt_endif(const statement_list::const_iterator&, statement_list::iterator& it, CompiledCodeCollection*,
                       CodePath& path) {
  QZ_TRACE;
  return close_of_if_branch(it, path);
}

int compile_stmt_docase(const statement_list::const_iterator& end, statement_list::iterator& it,
                        CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const Statement& statement = **it;
  ++it;
  Compiler* compiler = path.compiler;
  AddressLabelRecord* endcase = compiler->create_addresslabel(String("label endcase"));

  // For each CASE: its test, a jump to the next test when false or null, its body, then a jump to
  // the end. With two CASEs and OTHERWISE, a false first test reaches the second test, and a false
  // second test reaches the OTHERWISE code.
  while (at(end, it, STMT_CASE)) {
    const auto& branch = *static_cast<const Cmd_Case*>(*it);
    ++it;
    compile_condition(branch.condition, code, path);
    AddressLabelRecord* next = compiler->create_addresslabel(String("label next case"));
    code->push_back(statement.location, new VmOpCondFalseOrNullJump(next->key()));
    // if_branch false, so an ELSE or ENDIF inside a CASE body does not end it.
    compile_branch(end, it, code, path, false);
    code->push_jump(new VmOpJump(endcase->key()));
    code->place_label(next);
  }
  if (at(end, it, STMT_OTHERWISE)) {
    ++it;
    compile_branch(end, it, code, path, false);
  }
  // Placed before ENDCASE is checked, so every jump to it has a target even when the block is
  // malformed.
  code->place_label(endcase);
  if (at(end, it, STMT_ENDCASE)) {
    ++it;
    return 0;
  }
  // The list ended, or a statement stands where CASE, OTHERWISE or ENDCASE belongs: it is left
  // to the enclosing list.
  compiler->add_message(kErrSyntax, statement.location);
  return 0;
}

}  // namespace qzbase
