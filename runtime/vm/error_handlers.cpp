// error_handlers.cpp - the handler search, THROW and the runtime-error report.
//
// The route of an error from its raise to a CATCH:
// 1. Raise. Code under the interpreter throws RuntimeError, and THROW (vm_throw) a RuntimeThrow
//    aimed at the frame whose handler takes the value. Where the frame's own loop called it
//    directly, a built-in command hands the interrupt back instead (vm_defer_error and
//    vm_defer_throw, vm/execute.cpp: stack->deferred), and so do the interpreter's operators
//    with their type errors; the loop then leaves at the failing operation.
// 2. The frame. execute_program runs each frame's loop and takes both kinds alike: a thrown
//    interrupt in its catch clauses, a handed-back one from stack->deferred. An error goes to
//    on_error, a THROW to on_throw.
// 3. The search. on_error makes the error the stack's last error and calls vm_handle_exception,
//    which makes the exception object (exception_hooks.for_error) and runs find_handler: frame by
//    frame from the innermost outward, each TRY handler of the frame (INSTALL_ERROR_HANDLER) that
//    protects the frame's position, each CATCH clause in order. A clause's WHEN is code of the
//    TRY's frame, run by re-entering the interpreter with the search's base marked (SearchScope),
//    so an error inside the test ends that test, not the outer search.
// 4. The jump. A clause of the same frame: the object goes into the CATCH TO variable and the loop
//    goes on at the clause. A clause of an outer frame: a RuntimeThrow to that frame becomes the
//    stack's pending throw; each frame in between unwinds (its locals released) and passes it on,
//    thrown or handed back to its caller's loop, until on_throw of the target frame takes it.
// 5. No clause takes it: it is reported where it was raised (report_uncaught_at; an interactive
//    shell asks Cancel, Ignore or Retry), then goes outward through the FINALLY code of the TRY
//    blocks it leaves (find_passing) and out of the outermost frame to the entry point, which
//    records it as the stack's last error for the host.
#include "vm/error_handlers.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "values/errors.h"
#include "values/value_text.h"
#include "vm/debugger.h"
#include "vm/exception_objects.h"
#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/runtime_vm.h"

namespace qzbase {

String (*vm_module_name)(const Module* module) = nullptr;

exception_hooks_st exception_hooks{};

RuntimeErrorRecovery vm_handle_exception(VmStack* stack, how_to_handle_st& how) {
  QZ_TRACE;
  return stack->handle_exception(how);
}

namespace {

// The report's line bounds, in bytes: the head line (number and message), the place line (module
// and program names can be long paths) and each line of the call trace.
constexpr size_t kReportHeadBytes = 1023;
constexpr size_t kReportPlaceBytes = 8191;
constexpr size_t kReportTraceLineBytes = 2047;

// printf into at most limit bytes, cut back to a whole UTF-8 character.
std::string format_line(size_t limit, const char* format, ...) {
  std::vector<char> buffer(limit + 1);
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  if (n < 0) return std::string();
  size_t size = static_cast<size_t>(n) < limit ? static_cast<size_t>(n) : limit;
  if (static_cast<size_t>(n) > limit) {
    // Drop a character the cut split: back to its lead byte, and the lead byte too unless the
    // whole sequence is there.
    size_t lead = size;
    while (lead > 0 && (static_cast<unsigned char>(buffer[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      auto b = static_cast<unsigned char>(buffer[lead - 1]);
      size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (size - (lead - 1) < want) size = lead - 1;
    }
  }
  return std::string(buffer.data(), size);
}

void write_error_line(Screen* screen, const std::string& text) {
  screen->errendl(String(text.data(), text.size(), Charset::utf8));
}

std::string module_name(const Program* program) {
  const Module* m = program->owner_module();
  if (m == nullptr || vm_module_name == nullptr) return std::string();
  return vm_module_name(m).u8str();
}

std::string program_name(const Program* program) {
  return program->name().size() == 0 ? std::string("<anonymous>") : program->name().u8str();
}

// The source line and column of a position in the program; 0 and 0 when it has none.
void program_location(const Program* program, code_position position, uint32_t* line, uint32_t* column) {
  const DebugInfo* debug = program->debug_info();
  document_location_st loc{};
  if (debug != nullptr) debug->location_of(position, &loc);
  *line = loc.begin_line;
  *column = loc.begin_column;
}

// Ignore skips the rest of a statement, but code after it relies on the frame slots the statement
// declares (a FOR keeps its limit and step in such slots, read by ENDFOR): the slots it has not
// declared yet become the empty LOCALs their declaration would have made.
void declare_skipped_locals(VmStack* stack, const Program* program, size_t first, size_t last) {
  for (size_t i = first; i < last; ++i) {
    const VmOp* op = program->code()[i];
    if (op == nullptr || stored_opcode(op) != OP_DEF_LOCAL_OFFSET) continue;
    const auto* o = static_cast<const VmOpDefLocalOffset*>(op);
    if (stack->local_slot(o->offset)->flag == MEMVAR_NONE) stack->declare_local_offset(o->offset, o->symbol);
  }
}

void frame_location(const VmFrame* f, uint32_t* line, uint32_t* column) {
  program_location(f->program, f->position, line, column);
}

void write_report_head(Screen* screen, int code, const String& message, const Program* program, uint32_t line,
                       uint32_t column) {
  write_error_line(screen,
                   format_line(kReportHeadBytes, "%s %d - %s", "(Runtime error)", code, message.u8str().c_str()));
  write_error_line(
      screen, format_line(kReportPlaceBytes, " in %s, line %d, column %d, program %s", module_name(program).c_str(),
                          static_cast<int>(line), static_cast<int>(column), program_name(program).c_str()));
  screen->errendl();
}

// Marks the frame running now as where nested searches (started by errors inside WHEN conditions)
// stop, for the duration of one search.
class SearchScope {
 public:
  explicit SearchScope(VmStack* stack) : stack_(stack), saved_(stack->handler_search_base) {
    stack->handler_search_base = stack->frame;
  }
  ~SearchScope() { stack_->handler_search_base = saved_; }
  SearchScope(const SearchScope&) = delete;
  SearchScope& operator=(const SearchScope&) = delete;

 private:
  VmStack* stack_;
  const VmFrame* saved_;
};

enum class Verdict { taken, declined, no_room, raised };

// Runs a WHEN condition with the error object as its one local when it has one slot.
Verdict run_condition(VmStack* stack, const Program* condition, const Variant* error) {
  Memvar* slot = nullptr;
  if (condition->slot_count() == 1) {
    if (stack->sp == stack->slots_begin()) return Verdict::no_room;  // kErrStackOverflow: no slot below
    slot = stack->sp - 1;
    if (slot->value.tag != VT_FALSE || slot->flag != MEMVAR_NONE) throw_assert_failed();
    error->copy(&slot->value);
    slot->flag = MEMVAR_LOCAL;
  }
  // When the condition's frame was never entered (kErrNestingTooDeep), the copy is still there.
  auto clear_slot = [&] {
    if (slot != nullptr && slot < stack->sp) {
      slot->value.release(nullptr);
      slot->flag = MEMVAR_NONE;
    }
  };
  Variant r;
  bool taken;
  try {
    execute_program(stack, 0, false, condition, &r);
    clear_slot();
    taken = variant_to_bool(r);
  } catch (RuntimeError& e) {
    clear_slot();
    // The error ends the search as itself: it is not offered to handlers again.
    if (!e.handled) {
      stack->last_error = e;
      stack->last_error.handled = true;
      e.handled = true;
    }
    throw;
  } catch (...) {
    clear_slot();
    throw;
  }
  r.release(stack);
  return taken ? Verdict::taken : Verdict::declined;
}

// The registers frame f runs with: its own when it is the running frame, else those its callee
// saved on entry.
struct frame_registers_st {
  Memvar* arg_top;
  uint64_t nargs;
  memvar_map* frame_memvars;
};

frame_registers_st registers_of(const VmStack* stack, const VmFrame* f) {
  if (f == stack->frame) return {stack->frame_arg_top, stack->frame_nargs, stack->frame_memvars};
  for (const VmFrame* c = stack->frame; c != nullptr; c = c->previous) {
    if (c->previous == f) return {c->caller_arg_top, c->caller_nargs, c->caller_frame_memvars};
  }
  throw_assert_failed();
}

// Binds the error object to the CATCH TO variable for the length of a WHEN test and puts back
// what the variable held: the variable is written only when its clause takes the error.
class TestBinding {
 public:
  TestBinding(VmStack* stack, symbol_id_type symbol, const Variant* error) : stack_(stack), symbol_(symbol) {
    if (symbol == 0) return;
    if (stack->get_memvar(symbol, &variable_)) {
      saved_ = std::move(variable_->value);
      error->copy(&variable_->value);
      return;
    }
    // No variable of that name yet: a binding of the test's own.
    own_.flag = MEMVAR_PRIVATE;
    error->copy(&own_.value);
    stack->memvars.emplace(symbol, &own_);
    stack->bindings_changed();
    variable_ = &own_;
  }
  ~TestBinding() {
    if (variable_ == nullptr) return;
    if (variable_ == &own_) {
      auto it = stack_->memvars.find(symbol_);
      if (it != stack_->memvars.end() && it->second == &own_) stack_->memvars.erase(it);
      stack_->bindings_changed();
      own_.value.release(nullptr);
      return;
    }
    Variant held = std::move(variable_->value);
    variable_->value = std::move(saved_);
    held.release(nullptr);
  }
  TestBinding(const TestBinding&) = delete;
  TestBinding& operator=(const TestBinding&) = delete;

 private:
  VmStack* stack_;
  symbol_id_type symbol_;
  Memvar* variable_ = nullptr;
  Variant saved_;
  Memvar own_;
};

// Marks the test frame as the one running for its length.
class RunningTest {
 public:
  RunningTest(VmStack* stack, const VmFrame* test) : stack_(stack), saved_(stack->running_test) {
    stack->running_test = test;
  }
  ~RunningTest() { stack_->running_test = saved_; }
  RunningTest(const RunningTest&) = delete;
  RunningTest& operator=(const RunningTest&) = delete;

 private:
  VmStack* stack_;
  const VmFrame* saved_;
};

// Runs a clause's WHEN test, code of frame f's program, with f's variables: a frame of its own
// on top of the stack that reads f's slots and frame variables. An error the test raises ends
// the search; its exception object goes to *raised, the position of the failing operation (in f's
// program) to *raised_at.
Verdict run_test(VmStack* stack, const VmFrame* f, const catch_clause_st& clause, const Variant* error, Variant* raised,
                 code_position* raised_at) {
  const frame_registers_st r = registers_of(stack, f);
  VmFrame test{};
  test.depth = stack->frame->depth + 1;
  test.previous = stack->frame;
  test.position = clause.test_position();
  test.saved_position = nullptr;
  test.program = f->program;
  test.handlers = nullptr;
  test.caller_arg_top = stack->frame_arg_top;
  test.caller_local_base = stack->frame_local_base;
  test.caller_sp = stack->sp;
  test.caller_undo_top = stack->undo_top;
  test.caller_nargs = stack->frame_nargs;
  test.stack = stack;
  test.caller_frame_memvars = stack->frame_memvars;
  Variant result;
  std::optional<RunningTest> test_scope;
  code_position position = test.position;
  auto as_raised = [&](int code, const String& message, const String& detail) {
    raised->release(stack);
    exception_hooks.for_error(stack, code, message, detail, raised);
  };
  try {
    if (test.depth > max_frame_depth) throw RuntimeError(kErrNestingTooDeep);
    test_scope.emplace(stack, &test);
    stack->frame = &test;
    stack->frame_arg_top = r.arg_top;
    stack->frame_local_base = stack->sp;
    stack->frame_nargs = r.nargs;
    stack->frame_memvars = r.frame_memvars;
    {
      TestBinding binding(stack, clause.bound, error);
      vm_execute_opcode(stack, position, &result);
    }
    stack->leave_frame(&test);
  } catch (const RuntimeError& e) {
    if (stack->frame == &test) {
      stack->release_stack_to(test.caller_sp);
      stack->leave_frame(&test);
    }
    result.release(stack);
    as_raised(e.code, e.message, e.detail);
    *raised_at = position;
    return Verdict::raised;
  } catch (const RuntimeThrow& t) {
    if (stack->frame == &test) {
      stack->release_stack_to(test.caller_sp);
      stack->leave_frame(&test);
    }
    result.release(stack);
    raised->release(stack);
    t.value.copy(raised);
    *raised_at = nullptr;  // raised by a THROW, which names its own place
    return Verdict::raised;
  } catch (...) {
    if (stack->frame == &test) {
      try {
        stack->release_stack_to(test.caller_sp);
      } catch (...) {
      }
      stack->leave_frame(&test);
    }
    throw;
  }
  const bool taken = variant_to_bool(result);
  result.release(stack);
  return taken ? Verdict::taken : Verdict::declined;
}

struct route_st {
  const VmFrame* frame = nullptr;
  intptr_t target = 0;
  symbol_id_type symbol = 0;
};

// The innermost TRY, from the running frame outward to the search's end, whose FINALLY
// statements an error leaving the running code passes through.
bool find_passing(const VmStack* stack, route_st* route) {
  for (const VmFrame* f = stack->frame; f != nullptr && f != stack->handler_search_base; f = f->previous) {
    for (const handler_record_st* h = f->handlers; h != nullptr; h = h->next) {
      if (h->handler->passing == 0 || !h->handler->protects(f->position)) continue;
      *route = route_st{f, static_cast<intptr_t>(h->handler->passing), h->handler->error_variable};
      return true;
    }
  }
  return false;
}

// The report of an error no handler takes, and the user's answer: RECOVERY_CONTINUE (Retry,
// Ignore, or a debugger that took the error) or RECOVERY_PROPAGATE. The report names the running
// frame's position, or `reported` in its place when given (an operation of the same program).
RuntimeErrorRecovery report_uncaught_at(VmStack* stack, int answer, code_position reported) {
  const RuntimeError& last_error = stack->last_error;
  if (answer >= 0) {
    stack->release_stack_to(stack->frame_local_base);
    return RECOVERY_CONTINUE;
  }
  VmFrame* frame = stack->frame;
  const Program* program = frame->program;
  // Command lines, scripts and expressions: the runtime entry reports.
  if (program->owner_module() == nullptr) return RECOVERY_PROPAGATE;
  Screen* screen = runtime_screen(stack);
  if (screen == nullptr) return RECOVERY_PROPAGATE;

  uint32_t line, column;
  program_location(program, reported != nullptr ? reported : frame->position, &line, &column);
  write_report_head(screen, last_error.code, last_error.message, program, line, column);

  int choice = screen->msgbox(String(), String(), MSGBOX_CANCEL | MSGBOX_RETRY | MSGBOX_IGNORE, MSGBOX_CANCEL, 1);
  // The operations of the failing statement, which stand in a row.
  size_t first = 0, last = 0;
  program->statements().run_of(static_cast<size_t>(frame->position - program->code()), &first, &last);
  switch (choice) {
    case MSGBOX_RETRY: {
      // Back to the first operation of the failing statement.
      code_position p = program->code() + first;
      stack->release_stack_to(stack->frame_local_base);
      frame->position = p;
      return RECOVERY_CONTINUE;
    }
    case MSGBOX_IGNORE: {
      code_position p = program->code() + last;
      // Nothing follows the failing statement: there is no statement to go on with.
      if (*p == nullptr) return RECOVERY_PROPAGATE;
      stack->release_stack_to(stack->frame_local_base);
      declare_skipped_locals(stack, program, first, last);
      frame->position = p;
      return RECOVERY_CONTINUE;
    }
    case MSGBOX_CANCEL: {
      screen->errendl(String("(Stack trace)"));
      unsigned long number = 0;
      for (const VmFrame* f = frame; f != nullptr; f = f->previous) ++number;
      for (const VmFrame* f = frame; f != nullptr; f = f->previous, --number) {
        uint32_t l = line, c = column;
        if (f != frame) frame_location(f, &l, &c);
        write_error_line(screen,
                         format_line(kReportTraceLineBytes, " #%03lu in %s, line %u, column %u, program %s", number,
                                     module_name(f->program).c_str(), l, c, program_name(f->program).c_str()));
      }
      screen->errendl();
      return RECOVERY_PROPAGATE;
    }
    default:
      return RECOVERY_PROPAGATE;  // no dialog: the runtime entry reports
  }
}

}  // namespace

bool VmStack::find_handler(Variant* error, const VmFrame** frame_out, intptr_t* target_out,
                           symbol_id_type* symbol_out) {
  QZ_TRACE;
  // A search started by an error inside a WHEN condition ends at the frame the outer search began
  // in: the frames from there outward are the ones being searched.
  const VmFrame* stop = handler_search_base;
  SearchScope scope(this);
  // A FINALLY met on the way to the clause that takes the error runs first; the error is raised
  // again after it and searched for once more.
  route_st passing;
  bool passes = false;
  route_st taken;
  for (const VmFrame* f = frame; f != nullptr && f != stop; f = f->previous) {
    for (const handler_record_st* h = f->handlers; h != nullptr; h = h->next) {
      const VmOpInstallErrorHandler* handler = h->handler;
      if (!handler->protects(f->position)) continue;
      for (const catch_clause_st& clause : handler->clauses) {
        if (clause.condition != nullptr) {
          Verdict v = run_condition(this, clause.condition, error);
          if (v == Verdict::no_room) return false;
          if (v == Verdict::declined) continue;
        } else if (clause.test != 0) {
          Variant raised;
          code_position raised_at = nullptr;
          Verdict v = run_test(this, f, clause, error, &raised, &raised_at);
          if (v == Verdict::declined) continue;
          if (v == Verdict::raised) {
            // The test's error goes on instead, from the TRY's code after its protected block.
            if (handler->test_failed == 0) throw_assert_failed();
            taken = route_st{f, static_cast<intptr_t>(handler->test_failed), handler->error_variable};
            if (!passes) {
              error->release(this);
              *error = std::move(raised);
              // Raised again there, it is reported where the test failed.
              test_error.release(this);
              test_error_program = nullptr;
              test_error_position = nullptr;
              if (raised_at != nullptr) {
                error->copy(&test_error);
                test_error_program = f->program;
                test_error_position = raised_at;
              }
            }
            raised.release(this);
            goto found;
          }
        }
        taken = route_st{f, static_cast<intptr_t>(clause.target), clause.variable};
        goto found;
      }
      if (handler->passing != 0 && !passes) {
        passing = route_st{f, static_cast<intptr_t>(handler->passing), handler->error_variable};
        passes = true;
      }
    }
  }
  return false;
found:
  const route_st& route = passes ? passing : taken;
  *frame_out = route.frame;
  *target_out = route.target;
  *symbol_out = route.symbol;
  return true;
}

RuntimeErrorRecovery VmStack::handle_exception(how_to_handle_st& h) {
  QZ_TRACE;
  if (frame == nullptr) throw_assert_failed();
  const bool in_condition = handler_search_base != nullptr;
  // Raised again after FINALLY statements: reported already, it only goes on outward.
  const bool passing_on = raising_uncaught;
  raising_uncaught = false;
  // Raised again after a CATCH test that failed: reported where the test failed.
  const code_position reported = std::exchange(report_position, nullptr);

  error(last_error.code, last_error.message, last_error.detail);

  int answer = -1;
  if (debugger != nullptr && !in_condition && !passing_on) {
    answer = debugger->on_exception(this, last_error.code, last_error.message);
  }

  if (exception_hooks.for_error == nullptr) throw_assert_failed();
  h.value.release(this);
  exception_hooks.for_error(this, last_error.code, last_error.message, last_error.detail, &h.value);

  if (!passing_on && find_handler(&h.value, &h.frame, &h.target, &h.symbol)) return RECOVERY_HANDLER;
  // Nothing takes the error. It is reported where it was raised, and goes on from there unless
  // the user goes on with the program.
  // An error inside a WHEN condition ends the search that ran it: no report, no question.
  if (!passing_on && !in_condition) {
    RuntimeErrorRecovery recovery = report_uncaught_at(this, answer, reported);
    if (recovery == RECOVERY_CONTINUE) return recovery;
  }
  // On its way out it runs the FINALLY statements of the TRY blocks it leaves.
  route_st route;
  if (find_passing(this, &route)) {
    uncaught_exception.release(this);
    h.value.copy(&uncaught_exception);
    h.frame = route.frame;
    h.target = route.target;
    h.symbol = route.symbol;
    return RECOVERY_HANDLER;
  }
  uncaught_exception.release(this);
  return RECOVERY_PROPAGATE;
}

void vm_report_unentered(VmStack* stack, const Program* program, const RuntimeError& error) {
  QZ_TRACE;
  if (stack->frame != nullptr || program->owner_module() == nullptr) return;
  Screen* screen = runtime_screen(stack);
  if (screen == nullptr) return;
  uint32_t line, column;
  program_location(program, program->code(), &line, &column);
  write_report_head(screen, error.code, error.message, program, line, column);
  // Neither Retry nor Ignore has a statement to go back to or on with: the trace of Cancel.
  screen->errendl(String("(Stack trace)"));
  write_error_line(screen, format_line(kReportTraceLineBytes, " #%03lu in %s, line %u, column %u, program %s", 1UL,
                                       module_name(program).c_str(), line, column, program_name(program).c_str()));
  screen->errendl();
}

void vm_throw(VmStack* stack, const Variant& value) {
  QZ_TRACE;
  if (exception_hooks.for_value == nullptr) throw_assert_failed();
  Variant thrown;
  exception_hooks.for_value(stack, value, &thrown);
  const VmFrame* target_frame = nullptr;
  intptr_t target = 0;
  symbol_id_type symbol = 0;
  if (!stack->find_handler(&thrown, &target_frame, &target, &symbol)) {
    if (stack->running_test != nullptr) {
      // Inside a TRY's test: the value leaves the test, and the search that ran it goes on with
      // it (no frame is its target).
      RuntimeThrow t(thrown, nullptr, 0, 0);
      thrown.release(stack);
      if (vm_defer_throw(stack, t)) return;
      throw t;
    }
    RuntimeError e(kErrUnhandledException);
    if (vm_defer_error(stack, e)) return;
    throw e;
  }
  RuntimeThrow t(thrown, const_cast<VmFrame*>(target_frame), symbol, static_cast<size_t>(target));
  thrown.release(stack);
  if (vm_defer_throw(stack, t)) return;
  throw t;
}

// The stack's last error, for hosts.
int GetLastError(VmStack* stack) {
  QZ_TRACE;
  return stack->last_error.code;
}

int GetLastErrorMessage(VmStack* stack, char* buffer, size_t size) {
  QZ_TRACE;
  const RuntimeError& e = stack->last_error;
  if (e.code == 0) {
    if (size != 0 && buffer != nullptr) buffer[0] = 0;
    return 0;
  }
  // The text the program saw (a table error names its field there, beyond the format's one
  // detail); an error made without one is told from its number and detail.
  if (e.message.size() != 0) {
    copy_error_text(e.message, buffer, size);
    return 0;
  }
  if (e.detail.size() != 0) return TranslateErrorEx(e.code, e.detail, buffer, size);
  return TranslateError(e.code, buffer, size);
}

}  // namespace qzbase
