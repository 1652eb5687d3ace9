// loops.cpp - DO WHILE, FOR, FOR EACH and SCAN, their end statements, EXIT and LOOP.
#include "compiler/loops.h"

#include <qzbase.h>

#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "vm/library.h"
#include "compiler/declarations.h"
#include "compiler/expression_parts.h"
#include "compiler/native_commands.h"
#include "compiler/try_with.h"
#include "vm/symtable.h"
#include "vm/vm_op.h"

namespace qzbase {

namespace {

// Loop kinds a statement looks for, as a mask of 1 << loop_kind.
constexpr uint32_t kMaskDoWhile = 1u << LOOP_DO_WHILE;
// ENDFOR uses this mask, so it ends either a FOR or a FOR EACH; DO WHILE and SCAN each have their
// own end statement.
constexpr uint32_t kMaskFor = (1u << LOOP_FOR) | (1u << LOOP_FOR_EACH);
constexpr uint32_t kMaskScan = 1u << LOOP_SCAN;
// EXIT and LOOP use this mask: they act on the innermost open loop, whatever its kind.
constexpr uint32_t kMaskAny = kMaskDoWhile | kMaskFor | kMaskScan;

// Labels are created on the shared compiler and placed later with place_label; jumps refer to them
// by key, so a jump can be emitted before its target is placed.
AddressLabelRecord* new_label(CodePath& path, const char* name) {
  return path.compiler->create_addresslabel(String(name));
}

// The innermost scope, from path outward, whose open loop is one of the mask's kinds.
CodePath* find_loop(CodePath& path, uint32_t mask) {
  // Walks outward through parent scopes and returns the first match, so an inner loop of a
  // matching kind shadows outer ones. Example: ENDDO in a FOR body nested in a DO WHILE passes
  // over the FOR scope and finds the DO WHILE scope.
  for (CodePath* p = &path; p != nullptr; p = p->parent) {
    // Scopes with LOOP_NONE are skipped, including a loop scope that close_loop has already
    // closed; the kind must also have its bit set in the mask.
    if (p->loop_kind != LOOP_NONE && (mask & (1u << p->loop_kind)) != 0) return p;
  }
  return nullptr;
}

const library_func_def_st& builtin_function(CodePath& path, const char* name) {
  // A built-in function that is missing, or that has no native function, is a broken invariant and
  // asserts rather than recording a message.
  const library_func_def_st* def = builtin_library_of(path)->find_function(std::string_view(name));
  if (def == nullptr || def->function == nullptr) throw_assert_failed();
  return *def;
}

const Variable* variable_operand(const Operand* operand) {
  // Loop variables and FOR EACH KEY/VALUE targets must be plain variables; the parser is relied on
  // for this, so anything else asserts.
  if (operand == nullptr || operand->kind != OPERAND_VARIABLE) throw_assert_failed();
  return static_cast<const Variable*>(operand);
}

// A body scope with the loop context of kind.
void open_loop(CodePath& body, uint32_t kind, AddressLabelRecord* head, AddressLabelRecord* body_label,
               AddressLabelRecord* exit) {
  // body_label is null for FOR and SCAN, since nothing in this file jumps to their body.
  body.loop_kind = kind;
  body.loop_head_label = head;
  body.loop_body_label = body_label;
  body.loop_exit_label = exit;
}

// Closes the loop when asked to and loop is the current scope: the exit label follows the
// end-of-iteration code.
int close_loop(CompiledCodeCollection* code, CodePath& current, CodePath* loop, bool close) {
  // Only the end statement written in the loop's own scope closes it. Resetting loop_kind to
  // LOOP_NONE is how the statement compiler learns, after compile_statement_list returns, that the
  // end statement was found. The result is -1 when closed and 0 otherwise.
  if (!close || loop != &current) return 0;
  loop->loop_kind = LOOP_NONE;
  code->place_label(loop->loop_exit_label);
  return -1;
}

// Joins "keyword" and the macro parts with concat and hands the text and references to the
// temporaries to the initializer, which compiles the statement's clauses at run time.
void compile_macro_init(const document_location_st& location, const char* keyword, std::span<MacroItem* const> items,
                        const char* initializer, std::span<const Variable* const> temps, CompiledCodeCollection* code,
                        CodePath& path) {
  // Both lookups happen before any code is emitted, so an assert cannot leave a half-built
  // sequence.
  const library_func_def_st& concat = builtin_function(path, "concat");
  const library_func_def_st& init = builtin_function(path, initializer);
  code->push_back(location, new VmOpEspAlloc());
  code->push_back(location, new VmOpEspAlloc());
  code->push_back(location, new VmOpReadConstString(String(keyword)));
  compile_eval_macro(location, items, code, path);
  // concat receives the keyword plus one value per macro item. Example: DO WHILE with one macro
  // item gives concat 2 arguments.
  code->push_back(location, new VmOpCallSpecDo(concat.function, items.size() + 1));
  // The temporaries are passed by reference so the initializer can store the objects it compiles
  // into them.
  for (const Variable* temp : temps) {
    compiler_type_info_st type{0, false, -1};
    compile_operand_ref(temp, false, false, code, path, &type);
  }
  // The concatenated text left by concat is the initializer's first argument, hence temps.size() +
  // 1. Example: SCAN passes two temps, so init gets 3 arguments.
  code->push_back(location, new VmOpCallSpecDo(init.function, temps.size() + 1));
  code->push_back(location, new VmOpEspFree());
}

// The value of a run-time compiled condition held in a temporary: its "evaluate" method.
void compile_evaluate_temp(const document_location_st& location, symbol_id_type temp, CompiledCodeCollection* code,
                           CodePath& path) {
  // The temporary holds what the macro initializer built; calling its "evaluate" method with no
  // arguments yields the condition value on every test.
  code->push_back(location, new VmOpEspAlloc());
  compile_read_temp(location, temp, code, path);
  code->push_back(location, new VmOpObjectCall(path.symbolize("evaluate"), 0));
}

int end_of_iteration(const document_location_st& location, CompiledCodeCollection* code, CodePath& current,
                     CodePath* loop, bool close) {
  // Dispatches to the per-kind end-of-iteration code, which also closes the loop when close is
  // set.
  switch (loop->loop_kind) {
    case LOOP_DO_WHILE:
      return compile_dowhile_loop(location, code, current, loop, close);
    case LOOP_FOR:
      return compile_for_loop(location, code, current, loop, close);
    case LOOP_FOR_EACH:
      return compile_for_each_loop(location, code, current, loop, close);
    case LOOP_SCAN:
      return compile_scan_loop(location, code, current, loop, close);
    default:
      return 0;  // closed already (a malformed block whose messages are recorded)
  }
}

// LOOP, and an end statement: the next iteration of loop. A jump out of a TRY block runs its
// FINALLY first; the end-of-iteration code then follows in the TRY statement's scope.
int next_iteration(const document_location_st& location, CompiledCodeCollection* code, CodePath& current,
                   CodePath* loop, bool close) {
  // When a TRY lies between the statement and the loop, the jump goes through route_exit, so its
  // FINALLY runs first. The routed code passes close=false because it is compiled in the TRY
  // statement's scope, not the loop's, so it can never close the loop.
  if (TryBlock* block = try_block_between(current, loop)) {
    route_exit(block, location, code, [location, loop](CompiledCodeCollection* c, CodePath& p) {
      next_iteration(location, c, p, loop, false);
    });
    return 0;
  }
  return end_of_iteration(location, code, current, loop, close);
}

void leave_loop(const document_location_st& location, CompiledCodeCollection* code, CodePath& current, CodePath* loop) {
  // EXIT gets the same FINALLY routing as LOOP, then jumps to the exit label.
  if (TryBlock* block = try_block_between(current, loop)) {
    route_exit(block, location, code,
               [location, loop](CompiledCodeCollection* c, CodePath& p) { leave_loop(location, c, p, loop); });
    return;
  }
  code->push_back(location, new VmOpJump(loop->loop_exit_label->key()));
}

int compile_end_statement(statement_list::iterator& it, CompiledCodeCollection* code, CodePath& path, uint32_t mask) {
  // The statement is consumed even when no loop matches, so compilation goes on after the
  // kErrNesting message.
  const Statement* statement = *it++;
  CodePath* loop = find_loop(path, mask);
  if (loop == nullptr) {
    path.compiler->add_message(kErrNesting, statement->location);
    return 0;
  }
  return next_iteration(statement->location, code, path, loop, true);
}

}  // namespace

// A temporary is read through a local slot only when the compile uses slots and the symbol has a
// slot mapped; otherwise it is read by name, e.g. in command-style compiles.
void compile_read_temp(const document_location_st& location, symbol_id_type symbol, CompiledCodeCollection* code,
                       CodePath& path) {
  QZ_TRACE;
  Compiler* compiler = path.compiler;
  auto found = compiler->symbol_map.find(symbol);
  if ((compiler->compile_kind & COMPILE_KIND_SLOTS) != 0 && found != compiler->symbol_map.end()) {
    code->push_back(location, new VmOpReadLocalMemvarByOffset(found->second));
  } else {
    code->push_back(location, new VmOpReadMemvarByName(symbol));
  }
}

// Mirrors compile_read_temp, so a temporary is written and read through the same kind of access.
void compile_write_temp(const document_location_st& location, symbol_id_type symbol, CompiledCodeCollection* code,
                        CodePath& path) {
  QZ_TRACE;
  Compiler* compiler = path.compiler;
  auto found = compiler->symbol_map.find(symbol);
  if ((compiler->compile_kind & COMPILE_KIND_SLOTS) != 0 && found != compiler->symbol_map.end()) {
    code->push_back(location, new VmOpWriteMemvarByOffset(found->second));
  } else {
    code->push_back(location, new VmOpWriteMemvarByName(symbol));
  }
}

// ---- DO WHILE --------------------------------------------------------------------------------

int compile_stmt_dowhile(const statement_list::const_iterator& end, statement_list::iterator& it,
                         CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  // The DO WHILE statement is consumed here; compile_statement_list then takes the body statements
  // up to the matching ENDDO.
  const auto* statement = static_cast<const Cmd_DoWhile*>(*it++);
  const document_location_st& location = statement->location;
  CodePath body(path);
  open_loop(body, LOOP_DO_WHILE, new_label(path, "do while condition"), new_label(path, "do while body"),
            new_label(path, "enddo"));

  symbol_id_type macro_temp = 0;
  std::optional<StatementTemp> temp;
  // In the macro form the condition text is compiled at run time once, before the head label, and
  // the loop then only calls evaluate on each test.
  if (!statement->macro_items.empty()) {
    temp.emplace(body, location, "dowhile", code);
    macro_temp = body.symbolize(temp->get()->name);
    const Variable* temps[] = {temp->get()};
    compile_macro_init(location, "DO WHILE", statement->macro_items.items(), "__init_do_while_from_macro", temps, code,
                       body);
  }

  // Both the first test and each ENDDO or LOOP jump land here, so the condition is tested again
  // before every iteration.
  code->place_label(body.loop_head_label);
  if (macro_temp != 0) {
    compile_evaluate_temp(location, macro_temp, code, body);
  } else {
    // Without macro items the parser must have supplied a condition.
    if (statement->condition == nullptr) throw_assert_failed();
    compiler_type_info_st type{0, false, -1};
    compiletime_compact_constexpr(statement->condition, code, body, &type);
  }
  // A false or null condition leaves the loop, so a null condition ends it like false.
  code->push_back(location, new VmOpCondFalseOrNullJump(body.loop_exit_label->key()));
  code->place_label(body.loop_body_label);
  compile_statement_list(end, it, code, body);
  // The loop is still open, so ENDDO was never met. The exit label is placed anyway so that the
  // jumps already emitted to it have a target, and a nesting message is recorded.
  if (body.loop_kind != LOOP_NONE) {
    code->place_label(body.loop_exit_label);
    path.compiler->add_message(kErrNesting, location);
  }
  return 0;
}

int compile_dowhile_loop(const document_location_st&, CompiledCodeCollection* code, CodePath& current, CodePath* loop,
                         bool close) {
  QZ_TRACE;
  if (loop == nullptr || loop->loop_kind != LOOP_DO_WHILE) throw_assert_failed();
  // Jumps back to the condition; the exit label follows only when the loop closes here.
  code->push_jump(new VmOpJump(loop->loop_head_label->key()));
  return close_loop(code, current, loop, close);
}

// ---- FOR -------------------------------------------------------------------------------------

int compile_stmt_for(const statement_list::const_iterator& end, statement_list::iterator& it,
                     CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto* statement = static_cast<const Cmd_For*>(*it++);
  const document_location_st& location = statement->location;
  const Variable* variable = variable_operand(statement->variable);
  // FROM, TO and STEP must all be present; the parser is relied on for any default step.
  if (statement->from == nullptr || statement->to == nullptr || statement->step == nullptr) throw_assert_failed();
  CodePath body(path);
  open_loop(body, LOOP_FOR, new_label(path, "for condition"), nullptr, new_label(path, "endfor"));
  // Saved so that compile_for_loop, called from ENDFOR or LOOP, can find the loop variable again.
  body.for_statement = statement;

  // The start value is assigned once, before the limit and step are evaluated.
  compile_assign(variable, statement->from, code, body);

  compiler_type_info_st type{0, false, -1};
  // TO and STEP are each evaluated once into their own temporary, so the body changing the
  // expressions' inputs does not change the limit or the step.
  StatementTemp limit(body, statement->to->location, "forto", code);
  const symbol_id_type limit_symbol = body.symbolize(limit->name);
  compiletime_compact_constexpr(statement->to, code, body, &type);
  compile_assign_to_variable(limit_symbol, statement->to->location, code, body);

  StatementTemp step(body, statement->step->location, "forstep", code);
  body.for_step_symbol = body.symbolize(step->name);
  type = compiler_type_info_st{0, false, -1};
  compiletime_compact_constexpr(statement->step, code, body, &type);
  compile_assign_to_variable(body.for_step_symbol, statement->step->location, code, body);

  // Step, limit and variable are pushed in that order on every test, then VmOpForCondFalseJump
  // decides whether to leave.
  code->place_label(body.loop_head_label);
  type = compiler_type_info_st{0, false, -1};
  compile_read_variable(statement->step->location, body.for_step_symbol, step->name, true, false, code, body, &type);
  type = compiler_type_info_st{0, false, -1};
  compile_read_variable(statement->to->location, limit_symbol, limit->name, true, false, code, body, &type);
  // The memory variable the increment writes, never a field of the same name: with a table that
  // has one the test would read the field and the loop would not end.
  type = compiler_type_info_st{0, false, -1};
  compile_read_variable(variable->location, body.symbolize(variable->name), variable->name, true, false, code, body,
                        &type);
  code->push_back(location, new VmOpForCondFalseJump(body.loop_exit_label->key()));

  compile_statement_list(end, it, code, body);
  if (body.loop_kind != LOOP_NONE) {
    code->place_label(body.loop_exit_label);
    path.compiler->add_message(kErrNesting, location);
  }
  return 0;
}

int compile_for_loop(const document_location_st& location, CompiledCodeCollection* code, CodePath& current,
                     CodePath* loop, bool close) {
  QZ_TRACE;
  // Called only for a FOR scope that compile_stmt_for set up; anything else is a broken invariant.
  if (loop == nullptr || loop->loop_kind != LOOP_FOR || loop->for_statement == nullptr) throw_assert_failed();
  const auto* statement = static_cast<const Cmd_For*>(loop->for_statement);
  const Variable* variable = variable_operand(statement->variable);
  compiler_type_info_st type{0, false, -1};
  // The increment adds the step stored when the loop began, not a fresh evaluation of the STEP
  // expression.
  compile_read_variable(variable->location, loop->for_step_symbol, String(), true, false, code, current, &type);
  const symbol_id_type symbol = current.symbolize(variable->name);
  offset_type offset = 0;
  bool declared = false;
  // The local-slot form is used only when the variable is known in scope and declared; otherwise
  // the add-and-write goes by symbol.
  if (current.variable_get(symbol, &offset, &declared) && declared) {
    code->push_back(location, new VmOpReadAddWriteLocal(offset));
  } else {
    code->push_back(location, new VmOpReadAddWrite(symbol));
  }
  // Returns to the test at the head, which checks the updated variable against the stored limit.
  code->push_back(location, new VmOpJump(loop->loop_head_label->key()));
  return close_loop(code, current, loop, close);
}

// ---- FOR EACH --------------------------------------------------------------------------------

int compile_stmt_for_each(const statement_list::const_iterator& end, statement_list::iterator& it,
                          CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto* statement = static_cast<const BasicCommand*>(*it++);
  const document_location_st& location = statement->location;
  if (statement->options == nullptr) throw_assert_failed();
  const Option* in = statement->options->find(KEYWORD_IN);
  // IN with a value is required; KEY and VALUE are optional and each is assigned only when given.
  if (in == nullptr || in->value == nullptr) throw_assert_failed();
  const Option* key = statement->options->find(KEYWORD_KEY);
  const Option* value = statement->options->find(KEYWORD_VALUE);
  CodePath body(path);
  open_loop(body, LOOP_FOR_EACH, new_label(path, "for each next"), new_label(path, "for each body"),
            new_label(path, "endfor"));

  StatementTemp temp(body, in->location, "for_each", code);
  const symbol_id_type enumerator = body.symbolize(temp->name);
  Operand* const arguments[] = {in->value};
  compiler_type_info_st type{0, false, -1};
  // QZOBJECT picks a different built-in to get the enumerator; both take the IN value as their
  // only argument.
  compile_call_builtin_function(
      in->location, arguments,
      statement->options->find(KEYWORD_QZOBJECT) != nullptr ? "get_qzobject_enumerator" : "get_enumerator", code, body,
      &type);
  // The enumerator is always written and read by name, whatever COMPILE_KIND_SLOTS says.
  code->push_back(in->location, new VmOpWriteMemvarByName(enumerator));

  code->place_label(body.loop_head_label);
  code->push_back(in->location, new VmOpEspAlloc());
  code->push_back(in->location, new VmOpReadMemvarByName(enumerator));
  // movenext is called before every iteration, including the first, so an empty collection jumps
  // to the exit without running the body.
  code->push_back(in->location, new VmOpObjectCall(body.symbolize("movenext"), 0));
  code->push_back(location, new VmOpCondFalseOrNullJump(body.loop_exit_label->key()));
  struct {
    const Option* option;
    symbol_id_type property;
  } const parts[] = {{key, symbol_KEY}, {value, symbol_VALUE}};
  // After each successful move the enumerator's KEY and VALUE properties are copied into the named
  // variables, in that order, before the body runs.
  for (const auto& part : parts) {
    if (part.option == nullptr) continue;
    const Variable* target = variable_operand(part.option->value);
    code->push_back(in->location, new VmOpEspAlloc());
    code->push_back(in->location, new VmOpReadMemvarByName(enumerator));
    code->push_back(in->location, new VmOpObjectReadProperty(part.property, 0));
    code->push_back(part.option->location, new VmOpWriteMemvarByName(body.symbolize(target->name)));
  }
  code->place_label(body.loop_body_label);
  compile_statement_list(end, it, code, body);
  if (body.loop_kind != LOOP_NONE) {
    code->place_label(body.loop_exit_label);
    path.compiler->add_message(kErrNesting, location);
  }
  return 0;
}

int compile_for_each_loop(const document_location_st&, CompiledCodeCollection* code, CodePath& current, CodePath* loop,
                          bool close) {
  QZ_TRACE;
  if (loop == nullptr || loop->loop_kind != LOOP_FOR_EACH) throw_assert_failed();
  code->push_jump(new VmOpJump(loop->loop_head_label->key()));
  return close_loop(code, current, loop, close);
}

// ---- SCAN ------------------------------------------------------------------------------------

int compile_stmt_scan(const statement_list::const_iterator& end, statement_list::iterator& it,
                      CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto* statement = static_cast<const BasicCommand*>(*it++);
  const document_location_st& location = statement->location;
  CodePath body(path);
  // A second label marks the end of the body, where a record that fails the FOR clause goes.
  open_loop(body, LOOP_SCAN, new_label(path, "scan condition"), nullptr, new_label(path, "endscan"));
  body.scan_skip_label = new_label(path, "scan end of body");

  compiler_type_info_st type{0, false, -1};
  StatementTemp area(body, location, "scan", code);
  body.scan_area_symbol = body.symbolize(area->name);
  // Saves the work area selected when SCAN begins; each iteration reselects it, so the body may
  // select other areas.
  compile_call_builtin_function(location, kNoArguments, "select", code, body, &type);
  compile_write_temp(location, body.scan_area_symbol, code, body);

  const bool macro = !statement->macro_items.empty();
  symbol_id_type for_temp = 0, while_temp = 0;
  const Option* for_option = nullptr;
  const Option* while_option = nullptr;
  std::optional<StatementTemp> scan_for, scan_while;
  // In the macro form both the FOR and the WHILE temporary are created and always evaluated, even
  // if the text has no such clause.
  if (macro) {
    scan_for.emplace(body, location, "scanfor", code);
    scan_while.emplace(body, location, "scanwhile", code);
    for_temp = body.symbolize(scan_for->get()->name);
    while_temp = body.symbolize(scan_while->get()->name);
    const Variable* temps[] = {scan_for->get(), scan_while->get()};
    compile_macro_init(location, "SCAN", statement->macro_items.items(), "__init_scan_from_macro", temps, code, body);
  } else {
    if (statement->options == nullptr) throw_assert_failed();
    for_option = statement->options->find(KEYWORD_FOR);
    while_option = statement->options->find(KEYWORD_WHILE);
    // With REST or a WHILE clause the scan starts at the current record; otherwise it starts with
    // GO TOP in the saved area.
    if (statement->options->find(KEYWORD_REST) == nullptr && while_option == nullptr) {
      // From the top of the work area selected when the SCAN began: GO TOP IN that area.
      const call_argument_st go_top[] = {call_argument_st::integer_at(location, 0),
                                         call_argument_st::memvar_at(location, area->name)};
      compile_builtin_command(location, STMT_GO_TOP, go_top, code, body);
    }
  }

  code->place_label(body.loop_head_label);
  const library_command_def_st& select = builtin_command_of(STMT_SELECT, body);
  // The saved area is selected again before the EOF test, so eof() checks the scanned area and not
  // one the body selected.
  compile_read_temp(location, body.scan_area_symbol, code, body);
  code->push_back(location, new VmOpCallSpecVoid(select.function, 1));
  type = compiler_type_info_st{0, false, -1};
  compile_call_builtin_function(location, kNoArguments, "eof", code, body, &type);
  // At end of file the loop ends before any clause is evaluated.
  code->push_back(location, new VmOpCondTrueJump(body.loop_exit_label->key()));

  // FOR before WHILE: a record that fails FOR is skipped without its WHILE being evaluated.
  struct {
    symbol_id_type temp;
    const Option* option;
    AddressLabelRecord* target;
  } const clauses[] = {{for_temp, for_option, body.scan_skip_label}, {while_temp, while_option, body.loop_exit_label}};
  for (const auto& clause : clauses) {
    if (macro) {
      compile_evaluate_temp(location, clause.temp, code, body);
    } else if (clause.option != nullptr && clause.option->value != nullptr) {
      type = compiler_type_info_st{0, false, -1};
      compiletime_compact_constexpr(clause.option->value, code, body, &type);
    } else {
      // A clause that is absent, or has no value, emits no test.
      continue;
    }
    code->push_back(location, new VmOpCondFalseOrNullJump(clause.target->key()));
  }

  compile_statement_list(end, it, code, body);
  if (body.loop_kind != LOOP_NONE) {
    // Missing ENDSCAN: both labels are placed so that the FOR and WHILE jumps have targets.
    code->place_label(body.scan_skip_label);
    code->place_label(body.loop_exit_label);
    path.compiler->add_message(kErrNesting, location);
  }
  return 0;
}

int compile_scan_loop(const document_location_st& location, CompiledCodeCollection* code, CodePath& current,
                      CodePath* loop, bool close) {
  QZ_TRACE;
  if (loop == nullptr || loop->loop_kind != LOOP_SCAN) throw_assert_failed();
  const library_command_def_st& select = builtin_command_of(STMT_SELECT, current);
  // Reselects the scanned area before SKIP, so SKIP moves that area's record even if the body
  // selected another.
  compile_read_temp(location, loop->scan_area_symbol, code, current);
  code->push_back(location, new VmOpCallSpecVoid(select.function, 1));
  // The skip label is placed only where the loop closes, after the reselect; the FOR-failure jump
  // needs no reselect because the head already did it. A LOOP from a nested scope emits this code
  // without the label.
  if (close && loop == &current) code->place_label(loop->scan_skip_label);
  // SKIP: no record count, no area.
  const call_argument_st skip[] = {call_argument_st::null_at(location), call_argument_st::null_at(location)};
  compile_builtin_command(location, STMT_SKIP, skip, code, current);
  code->push_jump(new VmOpJump(loop->loop_head_label->key()));
  return close_loop(code, current, loop, close);
}

// ---- end statements, EXIT, LOOP --------------------------------------------------------------

int compile_stmt_enddo(const statement_list::const_iterator&, statement_list::iterator& it,
                       CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  return compile_end_statement(it, code, path, kMaskDoWhile);
}

int compile_stmt_endfor(const statement_list::const_iterator&, statement_list::iterator& it,
                        CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  // A FOR EACH is also ended by ENDFOR, through kMaskFor.
  return compile_end_statement(it, code, path, kMaskFor);
}

int compile_stmt_endscan(const statement_list::const_iterator&, statement_list::iterator& it,
                         CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  return compile_end_statement(it, code, path, kMaskScan);
}

int compile_stmt_exit(const statement_list::const_iterator&, statement_list::iterator& it, CompiledCodeCollection* code,
                      CodePath& path) {
  QZ_TRACE;
  const Statement* statement = *it++;
  // EXIT leaves only the innermost loop of any kind, running any FINALLY blocks in between.
  CodePath* loop = find_loop(path, kMaskAny);
  if (loop == nullptr) {
    path.compiler->add_message(kErrNesting, statement->location);
    return 0;
  }
  leave_loop(statement->location, code, path, loop);
  return 0;
}

int compile_stmt_loop(const statement_list::const_iterator&, statement_list::iterator& it, CompiledCodeCollection* code,
                      CodePath& path) {
  QZ_TRACE;
  const Statement* statement = *it++;
  CodePath* loop = find_loop(path, kMaskAny);
  if (loop == nullptr) {
    path.compiler->add_message(kErrNesting, statement->location);
    return 0;
  }
  // LOOP continues the innermost loop but passes close=false, so the loop stays open until its own
  // end statement.
  return next_iteration(statement->location, code, path, loop, false);
}

}  // namespace qzbase
