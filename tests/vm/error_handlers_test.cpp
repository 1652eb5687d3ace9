// error_handlers_test.cpp - the handler search, THROW, the runtime-error report and its choices,
// the exception object, and the search's guarantees.
#include "interp_support.h"

#include <deque>
#include <functional>

#include "platform/screen.h"
#include "objects/exception_object.h"
#include "vm/debugger.h"
#include "vm/error_handlers.h"

namespace qzbase::testing_vm {
namespace {

using A = Assembler;

// A screen that records the error stream and answers msgbox from a script (0 when it runs out).
class ScriptScreen : public Screen {
 public:
  // Normal output is dropped; only the error stream is kept, because the report checks compare it
  // as one string.
  void internal_out(const String&) override {}
  // Appends rather than replaces, so err_text holds every line of a report (and of a stack trace)
  // in the order written.
  void internal_err(const String& text) override { err_text += text.u8str(); }
  // Records each call before answering, then hands out the scripted answers front first: with
  // answers {MSGBOX_RETRY}, the first dialog returns MSGBOX_RETRY and every later one returns 0.
  int msgbox(const String& title, const String& text, int buttons, int default_button, int unused) override {
    calls.push_back({title.u8str(), text.u8str(), buttons, default_button, unused});
    if (answers.empty()) return 0;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  // One entry per msgbox call, with the strings converted to UTF-8 so tests compare them with
  // plain literals.
  struct Call {
    std::string title, text;
    int buttons, default_button, unused;
  };
  std::string err_text;
  std::deque<int> answers;
  std::vector<Call> calls;
};

int g_module_token;  // stands for a Module: only its address and name are used here
const Module* test_module() { return reinterpret_cast<const Module*>(&g_module_token); }

class Handlers : public InterpTest {
 public:
  // Members are built in declaration order, so screen (declared above redirect_) already exists
  // when redirect_ is given its address; the saved globals are put back by the destructor.
  Handlers()
      : saved_handler_(vm_exception_handler_double),
        saved_name_(vm_module_name),
        redirect_(&rt.vm()->platform, &screen) {
    // Cleared so errors go through the real handler search rather than a double such as
    // g_catch_all in execute_test.cpp.
    vm_exception_handler_double = nullptr;
    vm_module_name = [](const Module* m) { return m == test_module() ? String("MAIN.PRG") : String("?"); };
  }
  // Restores both globals so later tests see the values they had before this fixture.
  ~Handlers() override {
    vm_exception_handler_double = saved_handler_;
    vm_module_name = saved_name_;
  }
  // A function of the test module (owned here).
  const UserFunction* function(Program* p, bool in_module = true) {
    if (in_module) p->set_owner_module(test_module());
    functions.push_back(std::make_unique<UserFunction>(p));
    return functions.back().get();
  }
  // Marks a top-level program as belonging to the test module, so an unhandled error in it
  // produces the report and the dialog.
  Program* module_program(Program* p) {
    p->set_owner_module(test_module());
    return p;
  }
  // A WHEN condition: the error object's ErrorNo = code.
  Program* errorno_is(int64_t code) {
    A c;
    c.local(sym("X"), 1);
    c.op<VmOpEspAlloc>();
    c.op<VmOpReadLocalMemvarByOffset>(1);
    c.op<VmOpObjectReadProperty>(sym("ERRORNO"), 0);
    c.op<VmOpReadConstInteger>(code);
    c.op<VmOpBinaryEq>();
    c.op<VmOpReturnValue>();
    return c.build("COND");
  }
  // A WHEN condition of a constant.
  static Program* constant(bool v) {
    A c;
    if (v) {
      c.op<VmOpReadConstTrue>();
    } else {
      c.op<VmOpReadConstFalse>();
    }
    c.op<VmOpReturnValue>();
    return c.build("COND");
  }
  // Appends the catch body: drop the temporaries, return e.<property>.
  void return_property(A& a, symbol_id_type e, const char* property) {
    a.op<VmOpUnwindContinue>();
    a.op<VmOpEspAlloc>();
    a.op<VmOpReadMemvarByName>(e);
    a.op<VmOpObjectReadProperty>(sym(property), 0);
    a.op<VmOpReturnValue>();
  }
  // Appends a statement raising error 11, with a temporary below it.
  static void fail_11(A& a) {
    a.op<VmOpReadConstString>(String("temp"));
    a.op<VmOpReadConstInteger>(1);
    a.op<VmOpUnaryNot>();
  }

  ScriptScreen screen;
  std::vector<std::unique_ptr<UserFunction>> functions;

 private:
  exception_handler_type saved_handler_;
  String (*saved_name_)(const Module*);
  ScreenRedirect redirect_;
};

// --- the handler search -------------------------------------------------------------------------

struct SearchCase {
  const char* name;
  // Builds one program with the fixture's help; SearchTable takes ownership of the result.
  std::function<Program*(Handlers&)> build;
  int64_t value;  // the result when error is 0
  int error;      // the error the run raises (0: none)
};

const SearchCase kSearchCases[] = {
    {"same frame: CATCH TO e gets the object",
     [](Handlers& t) {
       symbol_id_type E = t.sym("E");
       A a;
       auto s = a.new_label(), e = a.new_label(), c = a.new_label();
       // Protects the code from label s to label e with a single clause: jump to c, bind the error
       // object to E, and no WHEN condition.
       a.handler(s, e, {{c, E, nullptr}});
       a.bind(s);
       Handlers::fail_11(a);
       a.op<VmOpReturn>();
       // The end of the protected range and the catch body share one position, so the body itself
       // is not protected.
       a.bind(e).bind(c);
       t.return_property(a, E, "ERRORNO");
       return a.build("T");
     },
     11, 0},
    {"outer frame through RuntimeThrow",
     [](Handlers& t) {
       symbol_id_type E = t.sym("E");
       A inner;
       Handlers::fail_11(inner);
       inner.op<VmOpReturn>();
       // Not in the module, so the uncaught path would not print a report either.
       const UserFunction* f = t.function(inner.build("INNER"), false);
       A a;
       auto s = a.new_label(), e = a.new_label(), c = a.new_label();
       a.handler(s, e, {{c, E, nullptr}});
       a.bind(s);
       // OUTER also has its own temporary and call slot on the stack, so the caught error has to
       // unwind both frames.
       a.op<VmOpReadConstString>(String("temp"));
       a.op<VmOpEspAlloc>();
       a.op<VmOpCallSpecUser>(f, 0);
       a.op<VmOpReturn>();
       a.bind(e).bind(c);
       t.return_property(a, E, "ERRORNO");
       return a.build("OUTER");
     },
     11, 0},
    {"WHEN false falls to the next clause",
     [](Handlers& t) {
       A a;
       auto s = a.new_label(), e = a.new_label(), c1 = a.new_label(), c2 = a.new_label(), c3 = a.new_label();
       // Clauses are tried in order: c1's condition is false, c2 wants 12 and the error is 11, and
       // c3 matches, so the result is 3.
       a.handler(s, e, {{c1, 0, Handlers::constant(false)}, {c2, 0, t.errorno_is(12)}, {c3, 0, t.errorno_is(11)}});
       a.bind(s);
       Handlers::fail_11(a);
       a.bind(e).bind(c1);
       a.op<VmOpUnwindContinue>();
       a.op<VmOpReadConstInteger>(1);
       a.op<VmOpReturnValue>();
       a.bind(c2);
       a.op<VmOpUnwindContinue>();
       a.op<VmOpReadConstInteger>(2);
       a.op<VmOpReturnValue>();
       a.bind(c3);
       a.op<VmOpUnwindContinue>();
       a.op<VmOpReadConstInteger>(3);
       a.op<VmOpReturnValue>();
       return a.build("T");
     },
     3, 0},
    {"no clause takes it: the outer frame's does",
     [](Handlers& t) {
       A inner;
       auto s = inner.new_label(), e = inner.new_label(), c = inner.new_label();
       // INNER's only clause wants 12, so error 11 leaves INNER and OUTER's errorno_is(11) clause
       // returns 2.
       inner.handler(s, e, {{c, 0, t.errorno_is(12)}});
       inner.bind(s);
       Handlers::fail_11(inner);
       inner.bind(e).bind(c);
       inner.op<VmOpUnwindContinue>();
       inner.op<VmOpReadConstInteger>(1);
       inner.op<VmOpReturnValue>();
       const UserFunction* f = t.function(inner.build("INNER"), false);
       A a;
       auto s2 = a.new_label(), e2 = a.new_label(), c2 = a.new_label();
       a.handler(s2, e2, {{c2, 0, t.errorno_is(11)}});
       a.bind(s2);
       a.op<VmOpEspAlloc>();
       a.op<VmOpCallSpecUser>(f, 0);
       a.op<VmOpReturnValue>();
       a.bind(e2).bind(c2);
       a.op<VmOpUnwindContinue>();
       a.op<VmOpReadConstInteger>(2);
       a.op<VmOpReturnValue>();
       return a.build("OUTER");
     },
     2, 0},
    {"a handler is inactive after ENDTRY",
     [](Handlers&) {
       A a;
       auto s = a.new_label(), e = a.new_label(), c = a.new_label(), after = a.new_label();
       // Only the two instructions between s and e are protected; the jump skips the catch body,
       // so fail_11 after the label after is outside every range and surfaces as error 11.
       a.handler(s, e, {{c, 0, nullptr}});
       a.bind(s);
       a.op<VmOpReadConstInteger>(1);
       a.op<VmOpEspFree>();
       a.bind(e);
       a.jump<VmOpJump>(after);
       a.bind(c);
       a.op<VmOpUnwindContinue>();
       a.op<VmOpReadConstInteger>(-1);
       a.op<VmOpReturnValue>();
       a.bind(after);
       Handlers::fail_11(a);
       a.op<VmOpReturn>();
       return a.build("T");
     },
     0, 11},
    {"an error in a catch body goes outward",
     [](Handlers& t) {
       symbol_id_type E = t.sym("E");
       A inner;
       auto s = inner.new_label(), e = inner.new_label(), c = inner.new_label();
       inner.handler(s, e, {{c, 0, nullptr}});
       inner.bind(s);
       Handlers::fail_11(inner);
       inner.bind(e).bind(c);
       inner.op<VmOpUnwindContinue>();
       // Once INNER's catch body is running, INNER's own handler no longer applies, so this 12
       // reaches OUTER, whose E reports 12.
       inner.op<VmOpReadMemvarByName>(t.sym("NOSUCHVAR"));  // 12
       inner.op<VmOpReturnValue>();
       const UserFunction* f = t.function(inner.build("INNER"), false);
       A a;
       auto s2 = a.new_label(), e2 = a.new_label(), c2 = a.new_label();
       a.handler(s2, e2, {{c2, E, nullptr}});
       a.bind(s2);
       a.op<VmOpEspAlloc>();
       a.op<VmOpCallSpecUser>(f, 0);
       a.op<VmOpReturnValue>();
       a.bind(e2).bind(c2);
       t.return_property(a, E, "ERRORNO");
       return a.build("OUTER");
     },
     12, 0},
    {"THROW without a handler gives 2059",
     [](Handlers&) {
       A a;
       a.op<VmOpReadConstInteger>(7);
       // The param 1 read is the 7 pushed just before. With no handler the run ends with 2059.
       a.op<VmOpCallSpecVoid>([](VmStack* s, size_t) { vm_throw(s, *Param(s, 1)); }, 1);
       a.op<VmOpReturn>();
       return a.build("T");
     },
     0, 2059},
    {"THROW in the same frame gives the value in UserValue",
     [](Handlers& t) {
       symbol_id_type E = t.sym("E");
       A a;
       auto s = a.new_label(), e = a.new_label(), c = a.new_label();
       a.handler(s, e, {{c, E, nullptr}});
       a.bind(s);
       a.op<VmOpReadConstInteger>(7);
       // Once caught, the thrown value 7 is what USERVALUE returns.
       a.op<VmOpCallSpecVoid>([](VmStack* st, size_t) { vm_throw(st, *Param(st, 1)); }, 1);
       a.op<VmOpReturn>();
       a.bind(e).bind(c);
       t.return_property(a, E, "USERVALUE");
       return a.build("T");
     },
     7, 0},
    {"THROW from a called function reaches the caller's handler",
     [](Handlers& t) {
       symbol_id_type E = t.sym("E");
       A inner;
       inner.op<VmOpReadConstInteger>(8);
       inner.op<VmOpCallSpecVoid>([](VmStack* st, size_t) { vm_throw(st, *Param(st, 1)); }, 1);
       inner.op<VmOpReturn>();
       const UserFunction* f = t.function(inner.build("INNER"), false);
       A a;
       auto s = a.new_label(), e = a.new_label(), c = a.new_label();
       a.handler(s, e, {{c, E, nullptr}});
       a.bind(s);
       a.op<VmOpEspAlloc>();
       a.op<VmOpCallSpecUser>(f, 0);
       a.op<VmOpReturnValue>();
       a.bind(e).bind(c);
       t.return_property(a, E, "USERVALUE");
       return a.build("OUTER");
     },
     8, 0},
    // The condition's own error is searched for from the caller outward, never through the frame
    // being searched.
    {"an error in a WHEN condition is reported as itself",
     [](Handlers& t) {
       A cond;
       cond.op<VmOpReadMemvarByName>(t.sym("NOSUCHVAR"));  // 12
       cond.op<VmOpReturnValue>();
       A inner;
       auto s = inner.new_label(), e = inner.new_label(), c = inner.new_label();
       // Without a handler of its own, this condition's error ends the search.
       inner.handler(s, e, {{c, 0, cond.build("COND")}});
       inner.bind(s);
       Handlers::fail_11(inner);
       inner.bind(e).bind(c);
       inner.op<VmOpUnwindContinue>();
       inner.op<VmOpReadConstInteger>(1);
       inner.op<VmOpReturnValue>();
       const UserFunction* f = t.function(inner.build("INNER"), false);
       // The caller's catch-all does not see it either: the search ended with the error.
       A a;
       auto s2 = a.new_label(), e2 = a.new_label(), c2 = a.new_label();
       // A catch-all that would return 2 if the search went on; the expected error 12 shows that
       // it does not.
       a.handler(s2, e2, {{c2, 0, nullptr}});
       a.bind(s2);
       a.op<VmOpEspAlloc>();
       a.op<VmOpCallSpecUser>(f, 0);
       a.op<VmOpReturnValue>();
       a.bind(e2).bind(c2);
       a.op<VmOpUnwindContinue>();
       a.op<VmOpReadConstInteger>(2);
       a.op<VmOpReturnValue>();
       return a.build("OUTER");
     },
     0, 12},
    {"a WHEN condition that is not logical ends the search with its error",
     [](Handlers&) {
       A cond;
       // The condition returns an integer 1 instead of a logical; the expected result is error 107
       // with no clause taken.
       cond.op<VmOpReadConstInteger>(1);
       cond.op<VmOpReturnValue>();
       A a;
       auto s = a.new_label(), e = a.new_label(), c = a.new_label();
       a.handler(s, e, {{c, 0, cond.build("COND")}});
       a.bind(s);
       Handlers::fail_11(a);
       a.bind(e).bind(c);
       a.op<VmOpUnwindContinue>();
       a.op<VmOpReadConstInteger>(1);
       a.op<VmOpReturnValue>();
       return a.build("T");
     },
     0, 107},
    {"an error in a WHEN condition caught inside the condition",
     [](Handlers& t) {
       A cond;
       auto s = cond.new_label(), e = cond.new_label(), c = cond.new_label();
       // The condition catches its own error 12 and returns .T., so the outer clause is taken and
       // the result is 5.
       cond.handler(s, e, {{c, 0, nullptr}});
       cond.bind(s);
       cond.op<VmOpReadMemvarByName>(t.sym("NOSUCHVAR"));
       cond.op<VmOpReturnValue>();
       cond.bind(e).bind(c);
       cond.op<VmOpUnwindContinue>();
       cond.op<VmOpReadConstTrue>();
       cond.op<VmOpReturnValue>();
       A a;
       auto s2 = a.new_label(), e2 = a.new_label(), c2 = a.new_label();
       a.handler(s2, e2, {{c2, 0, cond.build("COND")}});
       a.bind(s2);
       Handlers::fail_11(a);
       a.bind(e2).bind(c2);
       a.op<VmOpUnwindContinue>();
       a.op<VmOpReadConstInteger>(5);
       a.op<VmOpReturnValue>();
       return a.build("T");
     },
     5, 0},
};

// All cases share one fixture stack, so each one must leave the stack, the memvars and the error
// stream clean for the next.
TEST_F(Handlers, SearchTable) {
  for (const SearchCase& c : kSearchCases) {
    SCOPED_TRACE(c.name);
    Program* p = c.build(*this);
    // Hands the program to the fixture so it lives until the fixture is destroyed.
    programs.emplace_back(p);
    Variant r;
    int error = 0;
    try {
      execute_program(stack.get(), 0, false, p, &r);
    } catch (const RuntimeError& e) {
      error = e.code;
      // The error thrown out of execute_program must match the one recorded on the stack.
      EXPECT_EQ(stack->last_error.code, e.code);
    }
    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(as_int(r), c.value);
    }
    // Released on both paths; after an error r is still empty, but calling release keeps the code
    // uniform.
    r.release(stack.get());
    EXPECT_TRUE(screen.err_text.empty());  // no program here belongs to a module
    expect_clean();
    EXPECT_TRUE(stack->memvars.empty());  // the CATCH TO variables were PRIVATE of the frames
  }
}

// A caught throw always carries its value to its target frame, also when a pending throw left by
// an earlier run names a frame at the same address.
TEST_F(Handlers, AThrowFromACalleeArrivesWithItsValueAfterAnEarlierThrow) {
  // Builds a case by its name from the table; a name that is not there ends in
  // throw_assert_failed.
  auto build = [&](const char* name) {
    for (const SearchCase& c : kSearchCases) {
      if (std::string(c.name) == name) return c.build(*this);
    }
    throw_assert_failed();
  };
  // Two rounds, so the second round's frames can sit at the first round's addresses; a stale
  // pending throw would then match them, and the values 7 and 8 would come out wrong.
  for (int i = 0; i < 2; ++i) {
    Variant same = run(build("THROW in the same frame gives the value in UserValue"));
    EXPECT_EQ(as_int(same), 7);
    Variant outer = run(build("THROW from a called function reaches the caller's handler"));
    EXPECT_EQ(as_int(outer), 8);
  }
  // After the caught throws, the pending throw is fully cleared: no target frame and an empty
  // value.
  EXPECT_EQ(stack->pending_throw.target_frame, nullptr);
  EXPECT_EQ(stack->pending_throw.value.tag, VT_FALSE);
  expect_clean();
}

TEST_F(Handlers, TheExceptionObjectCarriesTheErrorAndTheErrorListHasIt) {
  symbol_id_type E = sym("E");
  // One run per property; each run raises 12 from the missing variable, and the clause returns the
  // property's text.
  for (const char* property : {"MESSAGE", "DETAIL"}) {
    A a;
    auto s = a.new_label(), e = a.new_label(), c = a.new_label();
    a.handler(s, e, {{c, E, nullptr}});
    a.bind(s);
    a.op<VmOpReadMemvarByName>(sym("NOSUCHVAR"));
    a.bind(e).bind(c);
    return_property(a, E, property);
    Variant r = run(a.build("T"));
    // DETAIL carries only the variable name, while MESSAGE carries the full sentence.
    std::string expect = std::string(property) == "DETAIL" ? "NOSUCHVAR" : "Variable 'NOSUCHVAR' is not found.";
    EXPECT_EQ(text(r), expect);
    r.release(stack.get());
  }
  // After both runs the error list holds a single entry, with number 12.
  ASSERT_EQ(stack->errors.size(), 1u);
  EXPECT_EQ(as_int(stack->errors[0].number), 12);
  expect_clean();
}

TEST_F(Handlers, ExceptionPropertiesAreReadOnly) {
  // Builds the exception object directly, without a handler search, to check its property access
  // on its own.
  ObjectPointer obj = CreateObject(stack.get(), String("Exception"), nullptr, 0);
  auto* x = dynamic_cast<Exception_Object*>(obj.get_object());
  ASSERT_NE(x, nullptr);
  // Sets the error number, message and detail in that order; UserValue is left unset and so reads
  // as empty.
  x->set_error(5, String("m"), String("d"));
  Variant r;
  x->virtual_access(stack.get(), sym("errorno"), 0, &r);
  EXPECT_EQ(as_int(r), 5);
  r.release(stack.get());
  x->virtual_access(stack.get(), sym("UserValue"), 0, &r);
  EXPECT_EQ(r.tag, VT_FALSE);
  // Returns the RuntimeError code raised by f, or 0 if f raised nothing.
  auto code = [&](auto f) {
    try {
      f();
    } catch (const RuntimeError& e) {
      return e.code;
    }
    return 0;
  };
  // The assignment reads its value from the stack: the object's slot and the value pushed as the
  // interpreter pushes them.
  Memvar* mark = stack->sp;
  stack->push()->value.set(x);
  stack->push()->value.set_integer(1);
  // Assigning to a property is refused with 1734.
  EXPECT_EQ(code([&] { x->virtual_assign(stack.get(), sym("ERRORNO"), 1); }), 1734);
  stack->release_stack_to(mark);
  // Taking a reference to a property is refused with 9008, and an unknown property name gives
  // 1734.
  EXPECT_EQ(code([&] { x->virtual_access_ref(stack.get(), sym("MESSAGE"), 0, &r); }), 9008);
  EXPECT_EQ(code([&] { x->virtual_access(stack.get(), sym("NOPE"), 0, &r); }), 1734);
}

// An error escaping the handler search releases the frame.
TEST_F(Handlers, AnErrorInAConditionReleasesTheFrame) {
  // A probe object is stored in local X, so the log shows whether the frame's locals were
  // destroyed and freed when the condition's error 12 left the search.
  ProbeLog log;
  ProbeRunnerScope runner;
  // Static because the native-call lambda below captures nothing and can reach the log only
  // through a global.
  static ProbeLog* g_log;
  g_log = &log;
  symbol_id_type X = sym("X");
  A cond;
  cond.op<VmOpReadMemvarByName>(sym("NOSUCHVAR"));
  cond.op<VmOpReturnValue>();
  A a;
  a.local(X, 1);
  auto s = a.new_label(), e = a.new_label(), c = a.new_label();
  a.op<VmOpDefLocalOffset>(1, X);
  a.op<VmOpEspAlloc>();
  a.op<VmOpCallSpecDo>([](VmStack*, size_t, Variant* out) { set_probe(out, g_log, "p"); }, 0);
  a.op<VmOpWriteMemvarByOffset>(1);
  // The handler is registered after X holds the probe, so the frame owns a live object when the
  // search starts.
  a.handler(s, e, {{c, 0, cond.build("COND")}});
  a.bind(s);
  fail_11(a);
  a.bind(e).bind(c);
  a.op<VmOpUnwindContinue>();
  a.op<VmOpReturn>();
  EXPECT_EQ(run_error(a.build("F")), 12);
  EXPECT_EQ(count_events(log, "DESTROY p"), 1u);
  EXPECT_EQ(count_events(log, "free p"), 1u);
  // The search's base pointer must be reset even though the search ended with an error.
  EXPECT_EQ(stack->handler_search_base, nullptr);
  expect_clean();
}

// The error object is copied only into slots of the stack, also when the stack is full.
TEST(HandlersOverflow, CatchAroundStackOverflowStaysInsideTheSlots) {
  TestRuntime rt;
  exception_handler_type saved = vm_exception_handler_double;
  vm_exception_handler_double = nullptr;
  symbol_id_type E = rt.sym("E"), X = rt.sym("X");
  // The condition declares a local, so running it needs one more free slot.
  auto condition = [&] {
    A c;
    c.local(X, 1);
    c.op<VmOpReadConstTrue>();
    c.op<VmOpReturnValue>();
    return c.build("COND");
  };
  for (bool with_condition : {true, false}) {
    SCOPED_TRACE(with_condition ? "CATCH TO e WHEN x..." : "CATCH TO e");
    // A fresh stack for each variant, so the first variant's overflow cannot affect the second.
    VmStack stack(rt.get(), 8, 8);
    A a;
    auto s = a.new_label(), e = a.new_label(), c = a.new_label();
    // The clause differs only in whether it has a WHEN condition.
    a.handler(s, e, {{c, E, with_condition ? condition() : nullptr}});
    a.bind(s);
    for (int i = 0; i < 12; ++i) a.op<VmOpReadConstInteger>(i);  // more than the 8 slots
    a.op<VmOpReturn>();
    a.bind(e).bind(c);
    a.op<VmOpUnwindContinue>();
    // Without the condition, the slots freed by UnwindContinue give room to read E, and ERRORNO
    // returns 9010.
    a.op<VmOpEspAlloc>();
    a.op<VmOpReadMemvarByName>(E);
    a.op<VmOpObjectReadProperty>(rt.sym("ERRORNO"), 0);
    a.op<VmOpReturnValue>();
    std::unique_ptr<Program> p(a.build("T"));
    Variant r;
    int error = 0;
    try {
      execute_program(&stack, 0, false, p.get(), &r);
    } catch (const RuntimeError& err) {
      error = err.code;
    }
    if (with_condition) {
      EXPECT_EQ(error, 9010);  // no room for the condition's slot: the search ends
    } else {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(as_int(r), 9010);
    }
    // Both variants end with the stack empty and every slot cleared to VT_FALSE, so the error
    // object went nowhere but into slots.
    EXPECT_EQ(stack.sp, stack.slots_end());
    for (Memvar* m = stack.slots_begin(); m < stack.slots_end(); ++m) EXPECT_EQ(m->value.tag, VT_FALSE);
  }
  vm_exception_handler_double = saved;
}

// --- the report and the user's choice -----------------------------------------------------------

TEST_F(Handlers, ReportTextIsExactAndNoDialogAnswerPropagates) {
  A a;
  a.line(7);
  fail_11(a);
  a.op<VmOpReturn>();
  // The script has no answers, so msgbox returns 0 and the error propagates.
  EXPECT_EQ(run_error(module_program(a.build("MAIN"))), 11);
  EXPECT_EQ(screen.err_text,
            "(Runtime error) 11 - Function argument value, type or count is invalid.\n"
            " in MAIN.PRG, line 7, column 0, program MAIN\n"
            "\n");
  // The dialog's title and text are empty, and the buttons, default button and last argument are
  // passed as fixed values that are checked exactly.
  ASSERT_EQ(screen.calls.size(), 1u);
  EXPECT_EQ(screen.calls[0].title, "");
  EXPECT_EQ(screen.calls[0].text, "");
  EXPECT_EQ(screen.calls[0].buttons, 0x68);
  EXPECT_EQ(screen.calls[0].default_button, 8);
  EXPECT_EQ(screen.calls[0].unused, 1);
  expect_clean();
}

// An unnamed program outside any module: the error propagates with no report line and no dialog.
TEST_F(Handlers, CommandLineErrorsAreNotReported) {
  A a;
  fail_11(a);
  a.op<VmOpReturn>();
  EXPECT_EQ(run_error(a.build("")), 11);
  EXPECT_TRUE(screen.err_text.empty());
  EXPECT_TRUE(screen.calls.empty());
}

TEST_F(Handlers, CancelPrintsTheStackTraceFromTheFrameCountDown) {
  A inner;
  inner.line(3);
  fail_11(inner);
  inner.op<VmOpReturn>();
  // An empty program name prints as <anonymous>; function() places it in the module by default.
  const UserFunction* f = function(inner.build(""));  // anonymous
  A mid;
  mid.line(5).op<VmOpEspAlloc>();
  mid.op<VmOpCallSpecUser>(f, 0);
  mid.op<VmOpReturnValue>();
  const UserFunction* g = function(mid.build("MID"));
  A a;
  a.line(9).op<VmOpEspAlloc>();
  a.op<VmOpCallSpecUser>(g, 0);
  a.op<VmOpReturnValue>();
  screen.answers = {MSGBOX_CANCEL};
  EXPECT_EQ(run_error(module_program(a.build("MAIN"))), 11);
  EXPECT_EQ(screen.err_text,
            "(Runtime error) 11 - Function argument value, type or count is invalid.\n"
            " in MAIN.PRG, line 3, column 0, program <anonymous>\n"
            "\n"
            "(Stack trace)\n"
            " #003 in MAIN.PRG, line 3, column 0, program <anonymous>\n"
            " #002 in MAIN.PRG, line 5, column 0, program MID\n"
            " #001 in MAIN.PRG, line 9, column 0, program MAIN\n"
            "\n");
  EXPECT_EQ(screen.calls.size(), 1u);  // the outer frames only pass the error on
  expect_clean();
}

// Retry and Ignore resume with the failed statement's temporaries taken off the stack, so the
// frame ends balanced.
int g_flaky_calls = 0;

// Statement 2 pushes 100, then the call fails on its first run. Retry drops that 100 and runs
// statement 2 again from its start; the second call returns 5, so N = 100 + 5 = 105 and the call
// count is 2.
TEST_F(Handlers, RetryRunsTheStatementAgainWithABalancedStack) {
  symbol_id_type N = sym("N");
  A a;
  a.local(N, 1);
  a.statement(1).op<VmOpDefLocalOffset>(1, N);
  a.statement(2).line(2);
  a.op<VmOpReadConstInteger>(100);
  a.op<VmOpEspAlloc>();
  a.op<VmOpCallSpecDo>(
      [](VmStack*, size_t, Variant* out) {
        if (++g_flaky_calls == 1) throw RuntimeError(11);
        out->set_integer(5);
      },
      0);
  a.op<VmOpBinaryAdd>();
  a.op<VmOpWriteMemvarByOffset>(1);
  a.statement(3).op<VmOpReadLocalMemvarByOffset>(1);
  a.op<VmOpReturnValue>();
  // Reset because the global outlives each test.
  g_flaky_calls = 0;
  screen.answers = {MSGBOX_RETRY};
  EXPECT_EQ(as_int(run(module_program(a.build("MAIN")))), 105);
  EXPECT_EQ(g_flaky_calls, 2);
  EXPECT_EQ(screen.calls.size(), 1u);
  expect_clean();
}

// Statement 1 sets N to 1, statement 2 fails before its write, and Ignore moves on to statement 3,
// which returns the untouched 1.
TEST_F(Handlers, IgnoreGoesOnWithTheNextStatementWithABalancedStack) {
  symbol_id_type N = sym("N");
  A a;
  a.local(N, 1);
  a.statement(1).op<VmOpDefLocalOffset>(1, N);
  a.op<VmOpReadConstInteger>(1);
  a.op<VmOpWriteMemvarByOffset>(1);
  a.statement(2);
  fail_11(a);
  a.op<VmOpWriteMemvarByOffset>(1);
  a.statement(3).op<VmOpReadLocalMemvarByOffset>(1);
  a.op<VmOpReturnValue>();
  screen.answers = {MSGBOX_IGNORE};
  EXPECT_EQ(as_int(run(module_program(a.build("MAIN")))), 1);
  expect_clean();
}

// Ignore declares the slots that the rest of the failing statement would have declared (a FOR
// whose limit fails declares its limit and step slots after it), empty, so a later read of them
// (ENDFOR) finds them; slots the statement had declared keep their values.
TEST_F(Handlers, IgnoreDeclaresTheSlotsTheRestOfTheStatementDeclares) {
  symbol_id_type N = sym("N"), L = sym("L");
  A a;
  a.local(N, 1);
  a.local(L, 2);
  a.statement(1).op<VmOpDefLocalOffset>(1, N);
  a.op<VmOpReadConstInteger>(7);
  a.op<VmOpWriteMemvarByOffset>(1);
  fail_11(a);
  a.op<VmOpDefLocalOffset>(2, L);
  a.op<VmOpWriteMemvarByOffset>(2);
  a.statement(2).op<VmOpReadLocalMemvarByOffset>(2);
  a.op<VmOpReadConstFalse>();
  // L == .F. holds only if L was declared empty; otherwise the jump leads to -1.
  a.op<VmOpBinaryEqEq>();
  auto wrong = a.new_label();
  a.jump<VmOpCondFalseOrNullJump>(wrong);
  a.op<VmOpReadLocalMemvarByOffset>(1);
  a.op<VmOpReturnValue>();
  a.bind(wrong).op<VmOpReadConstInteger>(-1);
  a.op<VmOpReturnValue>();
  screen.answers = {MSGBOX_IGNORE};
  // 7 shows that N, declared before the failure, kept its value.
  EXPECT_EQ(as_int(run(module_program(a.build("MAIN")))), 7);
  EXPECT_EQ(screen.calls.size(), 1u);
  expect_clean();
}

// Ignore on the last statement has nothing to go on with: the error propagates.
TEST_F(Handlers, IgnoreOnTheLastStatementPropagates) {
  // The program's only statement fails, so Ignore has no statement to continue with and error 11
  // propagates.
  A a;
  a.statement(1);
  fail_11(a);
  a.op<VmOpReturn>();
  screen.answers = {MSGBOX_IGNORE};
  EXPECT_EQ(run_error(module_program(a.build("MAIN"))), 11);
  expect_clean();
}

TEST_F(Handlers, ADebuggerWithoutAFrontEndLeavesTheErrorToHandlersAndReport) {
  // Attached to the stack, this debugger must record the stack it was given while the error still
  // reaches the report.
  NoProgramDebugger debugger;
  stack->debugger = &debugger;
  A a;
  fail_11(a);
  a.op<VmOpReturn>();
  EXPECT_EQ(run_error(module_program(a.build("MAIN"))), 11);
  EXPECT_FALSE(screen.err_text.empty());
  EXPECT_EQ(debugger.stack, stack.get());
  // Detached before the local debugger goes out of scope, because the fixture's stack outlives it.
  stack->debugger = nullptr;
}

}  // namespace
}  // namespace qzbase::testing_vm
