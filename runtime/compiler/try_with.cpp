// try_with.cpp - TRY ... CATCH ... FINALLY ... ENDTRY and WITH ... ENDWITH.
//
// Code of a TRY (labels in capitals):
//   defs of the temporaries "tryerror" (the exception object the handler search hands over) and
//        "trynext" (what follows the FINALLY body)
//   B:   install handler [B, E): per CATCH its test Wk (with a WHEN) and its start Ck; an error no
//        clause takes passes through RAISE (only with FINALLY); an error of a test goes on at TF
//        protected statements
//   E:   jump NORMAL
//   per CATCH:
//   Wk:  [WHEN test; return its value] (out of the flow: the handler search runs it, with the
//        error object in the TO variable for the length of the test)
//   Ck:  unwind; install handler [Ck, CE): errors pass through RAISE (only with FINALLY);
//        [TO variable = error] body; jump NORMAL
//   TF:  (with a WHEN) unwind; install handler [TF, CE) as above; raise "tryerror" again
//   CE:
//   RAISE: (only with FINALLY) unwind; next = 1, jump FIN
//   Lk:  per routed jump: with FINALLY: next = k + 2, jump FIN; without: the jump itself
//   NORMAL: with FINALLY: next = 0
//   FIN: FINALLY statements; per value of next: raise "tryerror" again / the routed jump k
//   AFTER:
// The search picks the clause before anything runs, so an error that no clause takes is reported
// (and Ignore and Retry act) at the statement that raised it; on its way out it passes through
// RAISE and the FINALLY statements, and is raised again after them without a second report.
// A RETURN inside keeps its value in the return temporary of its innermost TRY (TryBlock), read
// once the FINALLY bodies it passes have run.
// The CATCH tests are code of this unit run with the TRY frame's variables, so WHEN sees them,
// calls the unit's libraries and is linked with the unit, and its build messages are the unit's.
#include "compiler/try_with.h"

#include <qzbase.h>

#include <memory>

#include "compiler/declarations.h"
#include "compiler/expression_parts.h"
#include "compiler/loops.h"
#include "vm/exception_objects.h"
#include "vm/symtable.h"
#include "vm/execute.h"
#include "vm/vm_op.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

bool at_kind(const statement_list::const_iterator& end, const statement_list::iterator& it, uint32_t kind) {
  return statement_list::const_iterator(it) != end && (*it)->kind == kind;
}

// A WHEN the grammar filled in for a CATCH without one: always taken, nothing to test.
bool always_true(const Operand* condition) {
  if (condition == nullptr) return true;
  if (condition->kind != OPERAND_CONSTANT) return false;
  const auto* constant = static_cast<const SkalarType*>(condition);
  return constant->const_type == CONST_BOOL && static_cast<const Const<bool>*>(condition)->value;
}

void set_next(const document_location_st& location, symbol_id_type next, int64_t value, CompiledCodeCollection* code,
              CodePath& path) {
  code->push_back(location, new VmOpReadConstInteger(value));
  compile_write_temp(location, next, code, path);
}

void raise_again(const document_location_st& location, symbol_id_type error, CompiledCodeCollection* code,
                 CodePath& path) {
  compile_read_temp(location, error, code, path);
  code->push_back(location, new VmOpUnresolvedCall(String(kRaiseAgainCall), 1));
}

// RETURN of the value kept in temp, through the FINALLY bodies of the TRY blocks it leaves.
void return_temp(const document_location_st& location, symbol_id_type temp, CompiledCodeCollection* code,
                 CodePath& path) {
  if (TryBlock* block = try_block_between(path, nullptr)) {
    route_exit(block, location, code,
               [location, temp](CompiledCodeCollection* c, CodePath& p) { return_temp(location, temp, c, p); });
    return;
  }
  compile_read_temp(location, temp, code, path);
  code->push_back(location, new VmOpReturnValue());
}

// RETURN @reference: the reference is taken when the unit returns, after the FINALLY bodies.
void return_reference(const Cmd_Return* statement, CompiledCodeCollection* code, CodePath& path) {
  if (TryBlock* block = try_block_between(path, nullptr)) {
    route_exit(block, statement->location, code,
               [statement](CompiledCodeCollection* c, CodePath& p) { return_reference(statement, c, p); });
    return;
  }
  compiler_type_info_st type{0, false, -1};
  compile_operand_ref(statement->value, false, false, code, path, &type);
  code->push_back(statement->location, new VmOpReturnPointer());
}

// The temporary of the RETURN whose innermost TRY is block. The block's first RETURN takes a slot
// given back inside the enclosing TRY (or, at the unit's top, anywhere before), else a new one;
// every RETURN declares it again, as it may run first. Without slots each RETURN has its own.
symbol_id_type take_return_temp(TryBlock* block, const document_location_st& location, CompiledCodeCollection* code,
                                CodePath& path) {
  Compiler* compiler = path.compiler;
  if ((compiler->compile_kind & COMPILE_KIND_SLOTS) == 0) {
    std::unique_ptr<Variable> temp(path.compile_create_temp_memvar(location, "return", code));
    return path.symbolize(temp->name);
  }
  if (block->return_temp.size() == 0) {
    std::vector<String>& free =
        block->outer != nullptr ? block->outer->free_return_temps : compiler->free_temps["return"];
    if (free.empty()) {
      std::unique_ptr<Variable> temp(path.compile_create_temp_memvar(location, "return", code));
      const symbol_id_type symbol = path.symbolize(temp->name);
      // It belongs to the TRY, not to the scope of this RETURN.
      path.variables.erase(symbol);
      block->return_temp = temp->name;
      return symbol;
    }
    block->return_temp = free.back();
    free.pop_back();
  }
  const symbol_id_type symbol = path.symbolize(block->return_temp);
  offset_type offset = 0;
  if (!compiler->compile_time_define_memvar(symbol, &offset)) throw_assert_failed();
  code->push_back(location, new VmOpDefLocalOffset(offset, symbol));
  return symbol;
}

// The TRY's code is complete: its return temporary and those it was given back go to the
// enclosing TRY, or at the unit's top to any later TRY.
void give_back_return_temps(TryBlock& block, Compiler* compiler) {
  if ((compiler->compile_kind & COMPILE_KIND_SLOTS) == 0) return;
  std::vector<String>& free = block.outer != nullptr ? block.outer->free_return_temps : compiler->free_temps["return"];
  free.insert(free.end(), block.free_return_temps.begin(), block.free_return_temps.end());
  block.free_return_temps.clear();
  if (block.return_temp.size() != 0) free.push_back(block.return_temp);
  block.return_temp = String();
}

}  // namespace

TryBlock* try_block_between(CodePath& from, const CodePath* target) {
  QZ_TRACE;
  for (CodePath* p = &from; p != nullptr && p != target; p = p->parent) {
    if (p->try_block != nullptr) return p->try_block;
  }
  return nullptr;
}

void route_exit(TryBlock* block, const document_location_st& location, CompiledCodeCollection* code,
                exit_emitter reissue) {
  QZ_TRACE;
  if (block == nullptr) throw_assert_failed();
  AddressLabelRecord* label = code->compiler->create_addresslabel(String("leave try"));
  block->exits.push_back(TryBlock::pending_exit_st{label, location, std::move(reissue)});
  code->push_back(location, new VmOpJump(label->key()));
}

bool compile_return_through_finally(const Cmd_Return* statement, CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  if (try_block_between(path, nullptr) == nullptr) return false;
  if (statement->value->kind == OPERAND_REFERENCE) {
    return_reference(statement, code, path);
    return true;
  }
  // The value is computed before the FINALLY bodies run.
  const symbol_id_type symbol = take_return_temp(try_block_between(path, nullptr), statement->location, code, path);
  compiler_type_info_st type{0, false, -1};
  compiletime_compact_constexpr(statement->value, code, path, &type);
  compile_write_temp(statement->location, symbol, code, path);
  return_temp(statement->location, symbol, code, path);
  return true;
}

void try_raise_again(VmStack* stack, size_t nargs) {
  QZ_TRACE;
  if (nargs != 1) throw_assert_failed();
  Variant* value = Param(stack, 1);
  if (exception_hooks.content == nullptr) throw_assert_failed();
  RuntimeError error;
  const ExceptionContent content = exception_hooks.content(*value, &error);
  if (content == EXCEPTION_NONE) throw_assert_failed();
  if (content == EXCEPTION_ERROR) {
    // An error no clause took, on its way out after FINALLY statements: reported already.
    const Variant& uncaught = stack->uncaught_exception;
    if (value->tag == VT_OBJECT && uncaught.tag == VT_OBJECT && value->object.object == uncaught.object.object) {
      stack->uncaught_exception.release(stack);
      stack->raising_uncaught = true;
    }
    // The error of a CATCH test, raised from after the clauses: reported where the test failed.
    const Variant& failed_test = stack->test_error;
    if (value->tag == VT_OBJECT && failed_test.tag == VT_OBJECT && value->object.object == failed_test.object.object) {
      if (stack->frame != nullptr && stack->frame->program == stack->test_error_program) {
        stack->report_position = stack->test_error_position;
      }
      stack->test_error.release(stack);
      stack->test_error_program = nullptr;
      stack->test_error_position = nullptr;
    }
    throw error;
  }
  // A THROWn value: the same exception object goes on to the next handler that takes it.
  Variant thrown;
  value->copy(&thrown);
  const VmFrame* frame = nullptr;
  intptr_t target = 0;
  symbol_id_type symbol = 0;
  bool found = false;
  try {
    found = stack->find_handler(&thrown, &frame, &target, &symbol);
  } catch (...) {
    thrown.release(stack);
    throw;
  }
  if (!found) {
    thrown.release(stack);
    throw RuntimeError(kErrUnhandledException);
  }
  RuntimeThrow t(thrown, const_cast<VmFrame*>(frame), symbol, static_cast<size_t>(target));
  thrown.release(stack);
  throw t;
}

// ---- TRY -------------------------------------------------------------------------------------

namespace {

// What the parts of one TRY's code share.
struct try_code_st {
  const document_location_st& location;  // of the TRY statement
  CompiledCodeCollection* code;
  CodePath& path;
  VmOpInstallErrorHandler* handler;  // of the protected statements
  TryBlock& block;
  symbol_id_type error;  // the temporary "tryerror"
  symbol_id_type next;   // the temporary "trynext"
  AddressLabelRecord* normal;
  std::vector<VmOpInstallErrorHandler*> body_handlers;  // of the CATCH code
  AddressLabelRecord* label(const char* name) const { return path.compiler->create_addresslabel(String(name)); }
};

// Where a CATCH body (or a test's error, raised again) starts: the failing statement's values go,
// and errors from there on pass through the FINALLY statements when there are any.
void enter_catch_code(try_code_st& t, AddressLabelRecord* at, AddressLabelRecord* catch_end,
                      const document_location_st& at_location) {
  t.code->place_label(at);
  t.code->push_back(at_location, new VmOpUnwindContinue());
  auto* body_handler = new VmOpInstallErrorHandler(at->key(), catch_end->key(), {});
  body_handler->error_variable = t.error;
  t.code->push_back(at_location, body_handler);
  t.body_handlers.push_back(body_handler);
}

// One CATCH clause: its test, when it has a WHEN, out of the flow of the code (the first test
// also makes test_failed, where the error of a failing test goes on); then its start, the error
// object's way to the TO variable, its statements and the jump to ENDTRY.
void compile_catch_clause(const statement_list::const_iterator& end, statement_list::iterator& it, try_code_st& t,
                          AddressLabelRecord* catch_end, AddressLabelRecord*& test_failed, const Variable* error_temp) {
  const auto* clause = static_cast<const Cmd_CatchTo*>(*it++);
  CompiledCodeCollection* code = t.code;
  AddressLabelRecord* body_label = t.label("catch to");
  catch_clause_st entry{body_label->key(), t.error, nullptr};
  CodePath scope(t.path);
  scope.try_block = &t.block;
  if (!always_true(clause->when)) {
    // Follows a jump: run only by the handler search, which binds the error object to the
    // CATCH TO variable while it runs.
    AddressLabelRecord* test = t.label("catch test");
    code->place_label(test);
    compiler_type_info_st type{0, false, -1};
    compiletime_compact_constexpr(clause->when, code, scope, &type);
    code->push_back(clause->location, new VmOpReturnValue());
    entry.test = test->key();
    if (clause->variable != nullptr && clause->variable->kind == OPERAND_VARIABLE) {
      entry.bound = t.path.symbolize(static_cast<const Variable*>(clause->variable)->name);
    }
    if (test_failed == nullptr) test_failed = t.label("catch test failed");
  }
  t.handler->clauses.push_back(entry);
  enter_catch_code(t, body_label, catch_end, clause->location);
  if (clause->variable != nullptr) {
    if (clause->variable->kind != OPERAND_VARIABLE) throw_assert_failed();
    const auto* variable = static_cast<const Variable*>(clause->variable);
    compile_read_temp(clause->variable->location, t.error, code, scope);
    compile_assign_to_variable(t.path.symbolize(variable->name), variable->location, code, scope);
  } else if (clause->macro_variable.size() != 0) {
    // The name is known only when the clause runs: a built-in assigns by that name.
    const call_argument_st arguments[] = {call_argument_st::variable_at(clause->location, clause->macro_variable),
                                          call_argument_st::of(error_temp)};
    compiler_type_info_st type{0, false, -1};
    compile_call_builtin_function(clause->location, arguments, "__catch_to_macro", code, scope, &type);
    code->push_back(clause->location, new VmOpEspFree());
  }
  compile_statement_list(end, it, code, scope);
  code->push_jump(new VmOpJump(t.normal->key()));
}

// The CATCH clauses. Each WHEN becomes a test out of the flow of the code (the handler search
// runs it before the error goes anywhere, so an error no clause takes is reported where it was
// raised); a clause the search picks starts at its "catch to" label.
void compile_catch_clauses(const statement_list::const_iterator& end, statement_list::iterator& it, try_code_st& t,
                           const Variable* error_temp) {
  if (!at_kind(end, it, STMT_CATCH)) return;
  const document_location_st& first = (*it)->location;
  AddressLabelRecord* catch_end = t.label("catch end");
  AddressLabelRecord* test_failed = nullptr;
  while (at_kind(end, it, STMT_CATCH)) compile_catch_clause(end, it, t, catch_end, test_failed, error_temp);
  if (test_failed != nullptr) {
    // A test that fails ends the search: its own error goes on from here.
    enter_catch_code(t, test_failed, catch_end, first);
    raise_again(first, t.error, t.code, t.path);
    t.handler->test_failed = test_failed->key();
  }
  t.code->place_label(catch_end);
}

// The ways into the FINALLY statements (an error no clause takes, and each jump out of the TRY,
// numbered in "trynext"), or without FINALLY the jumps out themselves.
void route_exits(try_code_st& t, const std::vector<TryBlock::pending_exit_st>& exits,
                 AddressLabelRecord* finally_label) {
  CompiledCodeCollection* code = t.code;
  if (finally_label != nullptr) {
    // An error the TRY's clauses do not take, from its protected block or its CATCH code, runs
    // the FINALLY statements before it goes on.
    AddressLabelRecord* raise = t.label("uncaught");
    t.handler->passing = raise->key();
    for (VmOpInstallErrorHandler* body_handler : t.body_handlers) body_handler->passing = raise->key();
    code->place_label(raise);
    code->push_back(t.location, new VmOpUnwindContinue());
    set_next(t.location, t.next, 1, code, t.path);
    code->push_jump(new VmOpJump(finally_label->key()));
  }
  for (size_t k = 0; k < exits.size(); ++k) {
    code->place_label(exits[k].label);
    if (finally_label != nullptr) {
      set_next(exits[k].location, t.next, static_cast<int64_t>(k) + 2, code, t.path);
      code->push_jump(new VmOpJump(finally_label->key()));
    } else {
      exits[k].reissue(code, t.path);
    }
  }
}

// The FINALLY statements, then where "trynext" says: on after the TRY, the error raised again, or
// the jump out that came through. The result is compile_statement_list's; closed_enclosing_loop
// tells that an end statement of the enclosing loop inside them closed that loop.
int compile_finally(const statement_list::const_iterator& end, statement_list::iterator& it, try_code_st& t,
                    const std::vector<TryBlock::pending_exit_st>& exits, AddressLabelRecord* finally_label,
                    AddressLabelRecord* after, bool* closed_enclosing_loop) {
  CompiledCodeCollection* code = t.code;
  CodePath& path = t.path;
  const document_location_st& finally_location = (*it)->location;
  set_next(finally_location, t.next, 0, code, path);
  code->place_label(finally_label);
  ++it;  // FINALLY
  const uint32_t loop_kind = path.loop_kind;
  const int result = compile_statement_list(end, it, code, path);
  *closed_enclosing_loop = loop_kind != LOOP_NONE && path.loop_kind == LOOP_NONE;
  AddressLabelRecord* raise_after = t.label("raise after finally");
  std::vector<AddressLabelRecord*> targets;
  auto test_next = [&](int64_t value, AddressLabelRecord* target) {
    compile_read_temp(finally_location, t.next, code, path);
    code->push_back(finally_location, new VmOpReadConstInteger(value));
    code->push_back(finally_location, new VmOpBinaryEq());
    code->push_back(finally_location, new VmOpCondTrueJump(target->key()));
  };
  test_next(1, raise_after);
  for (size_t k = 0; k < exits.size(); ++k) {
    targets.push_back(t.label("after finally leave"));
    test_next(static_cast<int64_t>(k) + 2, targets.back());
  }
  code->push_jump(new VmOpJump(after->key()));
  code->place_label(raise_after);
  raise_again(finally_location, t.error, code, path);
  for (size_t k = 0; k < exits.size(); ++k) {
    code->place_label(targets[k]);
    exits[k].reissue(code, path);
  }
  return result;
}

}  // namespace

int compile_stmt_try(const statement_list::const_iterator& end, statement_list::iterator& it,
                     CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const Statement* statement = *it++;
  const document_location_st& location = statement->location;
  Compiler* compiler = path.compiler;
  auto label = [&](const char* name) { return compiler->create_addresslabel(String(name)); };
  AddressLabelRecord* begin = label("try_code_begin");
  AddressLabelRecord* protected_end = label("try_code_end");
  AddressLabelRecord* normal = label("endtry");
  AddressLabelRecord* after = label("after finally");

  StatementTemp error_temp(path, location, "tryerror", code);
  StatementTemp next_temp(path, location, "trynext", code);
  const symbol_id_type error = path.symbolize(error_temp->name);
  const symbol_id_type next = path.symbolize(next_temp->name);

  // The protected statements, under the handler that takes their errors.
  code->place_label(begin);
  auto* handler = new VmOpInstallErrorHandler(begin->key(), protected_end->key(), {});
  code->push_back(location, handler);
  TryBlock block;
  block.outer = try_block_between(path, nullptr);
  {
    CodePath body(path);
    body.try_block = &block;
    compile_statement_list(end, it, code, body);
  }
  code->place_label(protected_end);
  code->push_jump(new VmOpJump(normal->key()));

  try_code_st t{location, code, path, handler, block, error, next, normal, {}};
  compile_catch_clauses(end, it, t, error_temp.get());
  handler->error_variable = error;

  const bool has_finally = at_kind(end, it, STMT_FINALLY);
  AddressLabelRecord* finally_label = has_finally ? label("finally") : nullptr;
  const std::vector<TryBlock::pending_exit_st> exits = std::move(block.exits);
  block.exits.clear();
  route_exits(t, exits, finally_label);
  code->place_label(normal);

  int result = 0;
  bool closed_enclosing_loop = false;
  if (has_finally) result = compile_finally(end, it, t, exits, finally_label, after, &closed_enclosing_loop);
  code->place_label(after);
  give_back_return_temps(block, compiler);

  if (!closed_enclosing_loop && at_kind(end, it, STMT_ENDTRY)) {
    ++it;
    return 0;
  }
  // The list ended (or another block's terminator or end statement came) before ENDTRY.
  compiler->add_message(kErrNesting, location);
  return closed_enclosing_loop ? result : 0;
}

// ---- WITH ------------------------------------------------------------------------------------

int compile_stmt_with(const statement_list::const_iterator&, statement_list::iterator& it, CompiledCodeCollection* code,
                      CodePath& path) {
  QZ_TRACE;
  const auto* statement = static_cast<const Cmd_With*>(*it++);
  if (statement->object == nullptr) throw_assert_failed();
  std::unique_ptr<Variable> temp(path.compile_take_temp_memvar(statement->location, "with", code));
  // The object is computed before the new WITH is open, so a leading "." in its own expression
  // refers to the enclosing WITH's object rather than to this one's empty temporary.
  compile_assign(temp.get(), statement->object, code, path);
  path.with_stack.push_back(path.symbolize(temp->name));
  path.with_locations.push_back(statement->location);
  return 0;
}

int compile_stmt_endwith(const statement_list::const_iterator&, statement_list::iterator& it,
                         CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const Statement* statement = *it++;
  if (path.with_stack.empty()) {
    path.compiler->add_message(kErrOutsideWith, statement->location);
    return 0;
  }
  const symbol_id_type symbol = path.with_stack.back();
  path.with_stack.pop_back();
  path.with_locations.pop_back();
  // The temporary lets go of the object, and its slot may serve the next WITH.
  code->push_back(statement->location, new VmOpReadConstFalse());
  compile_assign_to_variable(symbol, statement->location, code, path);
  path.release_temp("with", path.compiler->symtable()->resolve(symbol));
  return 0;
}

}  // namespace qzbase
