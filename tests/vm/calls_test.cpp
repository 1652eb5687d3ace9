// calls_test.cpp - native, user and dynamic calls, object members and array elements.
#include "interp_support.h"

#include <map>

namespace qzbase::testing_vm {
namespace {

using A = Assembler;

class Calls : public InterpTest {};

// Folds the integer parameters into decimal digits, first parameter most significant, so the order
// of arguments shows in the result: with arguments 1, 2, 3 the loop gives ((0 * 10 + 1) * 10 + 2)
// * 10 + 3 = 123. Param is indexed from 1; with n = 0 the result is 0.
void add_args(VmStack* stack, size_t n, Variant* result) {
  int64_t s = 0;
  for (size_t k = 1; k <= n; ++k) s = s * 10 + Param(stack, k)->integer.value;
  result->set(integer_type_st{s});
}

TEST_F(Calls, NativeCallsKeepTheStackPointer) {
  A a;
  // A call that yields a value gets its result slot before the arguments are pushed; the command
  // in program c below, which gets no result, is built without one.
  a.op<VmOpEspAlloc>();
  a.op<VmOpReadConstInteger>(1);
  a.op<VmOpReadConstInteger>(2);
  a.op<VmOpReadConstInteger>(3);
  a.op<VmOpCallSpecDo>(add_args, 3);
  a.op<VmOpReturnValue>();
  EXPECT_EQ(as_int(run(a.build("N"))), 123);
  // A native that moves the stack pointer trips the assertion.
  A b;
  b.op<VmOpEspAlloc>();
  // The lambda pushes one slot more than it was given, so the stack pointer differs after the call
  // and the VM's assertion throws.
  b.op<VmOpCallSpecDo>([](VmStack* s, size_t, Variant*) { s->push(); }, 0);
  b.op<VmOpReturnValue>();
  EXPECT_THROW(run(b.build("BAD")), assert_failed_exception);
  // The throw leaves the extra slot and the frame's slots on the stack; releasing down to
  // slots_end empties it so the next program and expect_clean start from a level stack.
  stack->release_stack_to(stack->slots_end());
  // A command gets no result and leaves the stack where it was before its arguments.
  static int64_t seen = 0;
  A c;
  c.op<VmOpReadConstInteger>(7);
  // Records -1 if the argument count is not exactly 1, so a wrong count cannot pass as 7.
  c.op<VmOpCallSpecVoid>([](VmStack* s, size_t n) { seen = n == 1 ? Param(s, 1)->integer.value : -1; }, 1);
  c.op<VmOpReturn>();
  // A plain VmOpReturn with no value gives VT_TRUE to the runner.
  EXPECT_EQ(run(c.build("C")).tag, VT_TRUE);
  EXPECT_EQ(seen, 7);
  expect_clean();
}

// The native-call argument top is restored on the error path as on the normal one.
TEST_F(Calls, ArgumentTopRestoredAfterANestedThrow) {
  A inner;
  inner.op<VmOpReadConstInteger>(1);
  inner.op<VmOpCallSpecVoid>([](VmStack*, size_t) { throw RuntimeError(5); }, 1);
  inner.op<VmOpReturn>();
  // The native lambda cannot capture, so the inner program is reached through this static; owner
  // keeps it alive for the run and frees it when the test ends.
  static Program* g_inner;
  std::unique_ptr<Program> owner(inner.build("INNER"));
  g_inner = owner.get();
  A a;
  a.op<VmOpEspAlloc>();
  a.op<VmOpReadConstInteger>(42);
  // The native runs INNER on the same stack; INNER's command throws RuntimeError(5), which the
  // native swallows before reading its own argument.
  a.op<VmOpCallSpecDo>(
      [](VmStack* s, size_t, Variant* out) {
        try {
          Variant r;
          execute_program(s, 0, false, g_inner, &r);
        } catch (const RuntimeError&) {
        }
        // Param(s, 1) must still find 42 here, which holds only if the nested native call put the
        // argument top back while the error unwound through it.
        out->set(integer_type_st{Param(s, 1)->integer.value});  // still our own argument
      },
      1);
  a.op<VmOpReturnValue>();
  EXPECT_EQ(as_int(run(a.build("OUTER"))), 42);
  // Once the outermost native has returned, no native argument top is left set.
  EXPECT_EQ(stack->native_arg_top, nullptr);
  expect_clean();
}

// Answers the runtime's lookups from two maps, natives by their UTF-8 name and procedures by
// symbol; a miss gives false or nullptr.
struct FakeResolver : CallResolver {
  bool find_library_function(VmStack*, const String& name, library_function_st* out) override {
    // The lookup is exact, and the natives are registered as PLUG and TWO while the programs call
    // plug and two, so the names reach the resolver in upper case.
    auto it = natives.find(name.u8str());
    if (it == natives.end()) return false;
    *out = it->second;
    return true;
  }
  const Function* find_procedure(VmStack*, symbol_id_type symbol) override {
    auto it = procedures.find(symbol);
    return it == procedures.end() ? nullptr : it->second;
  }
  std::map<std::string, library_function_st> natives;
  std::map<symbol_id_type, const Function*> procedures;
};

TEST_F(Calls, DynamicCalls) {
  FakeResolver resolver;
  function_signature_st sig_i, sig_ii;
  parse_function_signature("I", &sig_i);
  parse_function_signature("II", &sig_ii);
  // Returns the first argument times 10 plus the argument count: the numeric 3.9 arrives as the
  // integer 3 with n = 1, giving 31.
  resolver.natives["PLUG"] = {[](VmStack* s, size_t n, Variant* out) {
                                EXPECT_EQ(Param(s, 1)->tag, VT_INTEGER);  // converted before the call
                                out->set(integer_type_st{Param(s, 1)->integer.value * 10 + int64_t(n)});
                              },
                              &sig_i};
  resolver.natives["TWO"] = {add_args, &sig_ii};
  A proc;
  proc.op<VmOpReadConstInteger>(77);
  proc.op<VmOpReturnValue>();
  // The resolver maps PROC's symbol to this function, so a dynamic call of proc with no arguments
  // runs it and returns 77.
  UserFunction fn(proc.build("PROC"));
  resolver.procedures[sym("PROC")] = &fn;
  RuntimeVmState* vm = find_runtime_vm(rt.get());
  // The resolver lives on this test's stack, so it is taken off the runtime's VM state again
  // before the test ends.
  vm->call_resolver = &resolver;
  // Builds a program that reserves the result slot, pushes each argument as a numeric constant and
  // calls name dynamically with that many arguments.
  auto call = [&](const char* name, std::vector<double> args) {
    A a;
    a.op<VmOpEspAlloc>();
    for (double x : args) a.op<VmOpReadConstNumeric>(numeric_type_st{x, 1});
    a.op<VmOpCallSpecDynamic>(sym(name), args.size());
    a.op<VmOpReturnValue>();
    return a.build("D");
  };
  EXPECT_EQ(as_int(run(call("plug", {3.9}))), 31);
  // PLUG with two arguments and TWO with one both fail, with codes 94 and 11.
  EXPECT_EQ(run_error(call("plug", {1, 2})), 94);
  EXPECT_EQ(run_error(call("two", {1})), 11);
  EXPECT_EQ(as_int(run(call("proc", {}))), 77);
  try {
    run(call("nowhere", {}));
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    // An unresolved name fails with code 1 and the upper-cased name as the detail.
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.detail.u8str(), "NOWHERE");
  }
  vm->call_resolver = nullptr;
  expect_clean();
}

// A fake object: "[]" reads give the sum of the indexes, writes are recorded; member VALUE
// returns 5 by value, REF returns a reference to its field.
struct FakeObject : Object {
  FakeObject() : Object(probe_class()) {}
  // Ignores the member symbol and the argument count: with by_ref set it hands out a reference to
  // field, tied to this object, otherwise the integer 5.
  void virtual_call(VmStack* stack, symbol_id_type, size_t, Variant* result) override {
    if (by_ref) {
      field.ref(stack, result, this);
    } else {
      result->set(integer_type_st{5});
    }
  }
  void virtual_access(VmStack* stack, symbol_id_type symbol, size_t n, Variant* result) override {
    EXPECT_EQ(symbol, symbol_INDEXER);
    int64_t s = 0;
    // sp[0] holds the last index pushed, so o[1, 2] folds as 2 * 10 + 1 = 21.
    for (size_t k = 0; k < n; ++k) s = s * 10 + stack->sp[k].value.integer.value;
    result->set(integer_type_st{s});
  }
  void virtual_access_ref(VmStack*, symbol_id_type, size_t, Variant* result) override {
    // Always a plain integer, never a reference, which is what makes the pointer read of M fail
    // with 9014.
    result->set(integer_type_st{1});
  }
  void virtual_assign(VmStack* stack, symbol_id_type symbol, size_t n) override {
    EXPECT_EQ(symbol, symbol_INDEXER);
    // n counts the value as well as the indexes, so o[3] = 8 gives n = 2 with the value 8 in
    // sp[1].
    assigned = n;
    value = stack->sp[n - 1].value.integer.value;  // the value is the oldest
  }
  bool by_ref = false;
  Variant field;
  size_t assigned = 0;
  int64_t value = 0;
};

TEST_F(Calls, ArrayElementsWithOneAndTwoIndexes) {
  symbol_id_type ARR = sym("ARR"), B = sym("B");
  A a;
  // ARR and B are locals at offsets 1 and 2.
  a.local(ARR, 1).local(B, 2);
  a.op<VmOpDefLocalOffset>(1, ARR);
  a.op<VmOpDefLocalOffset>(2, B);
  a.op<VmOpEspAlloc>();
  // The native dimensions its result slot as a 2 by 3 array, which is then stored into ARR.
  a.op<VmOpCallSpecDo>([](VmStack* s, size_t, Variant* out) { out->dimension(s, 2, 3); }, 0);
  a.op<VmOpWriteMemvarByOffset>(1);
  // arr(2, 3) = 23, arr(1) = 11
  a.op<VmOpReadConstInteger>(23);
  a.op<VmOpReadConstInteger>(2);
  a.op<VmOpReadConstInteger>(3);
  // The value is pushed first, then the indexes; the second operand is the index count.
  a.op<VmOpWriteArrayByOffset>(1, 2);
  a.op<VmOpReadConstInteger>(11);
  a.op<VmOpReadConstInteger>(1);
  // One index on the 2 by 3 array: arr(1) is the same element as arr(1, 1), as the two-index read
  // below shows.
  a.op<VmOpWriteArrayByOffset>(1, 1);
  // b = arr (shared block); b(1) = 99 copies on write
  a.op<VmOpReadLocalMemvarByOffset>(1);
  a.op<VmOpWriteMemvarByOffset>(2);
  a.op<VmOpReadConstInteger>(99);
  a.op<VmOpReadConstInteger>(1);
  a.op<VmOpWriteArrayByOffset>(2, 1);
  // arr(6) * 10000 + arr(1) * 100 + b(1)
  a.op<VmOpEspAlloc>();
  a.op<VmOpReadConstInteger>(6);
  // A single index runs through the elements row by row, so arr(6) is arr(2, 3) = 23.
  a.op<VmOpReadMemvarIndexLocal>(1, 1);
  a.op<VmOpReadConstInteger>(10000);
  a.op<VmOpBinaryMul>();
  a.op<VmOpEspAlloc>();
  a.op<VmOpReadConstInteger>(1);
  a.op<VmOpReadConstInteger>(1);
  a.op<VmOpReadMemvarIndexLocal>(1, 2);
  a.op<VmOpReadConstInteger>(100);
  a.op<VmOpBinaryMul>();
  a.op<VmOpBinaryAdd>();
  a.op<VmOpEspAlloc>();
  // The index may be numeric as well as integer; b(1) is 99 while arr(1) stays 11, giving 23 *
  // 10000 + 11 * 100 + 99 = 231199.
  a.op<VmOpReadConstNumeric>(numeric_type_st{1.0, 1});
  a.op<VmOpReadMemvarIndexLocal>(2, 1);
  a.op<VmOpBinaryAdd>();
  a.op<VmOpReturnValue>();
  EXPECT_EQ(as_int(run(a.build("ARR"))), 231199);
  expect_clean();
}

TEST_F(Calls, ArrayErrorsAndNamedArrays) {
  symbol_id_type X = sym("X"), Q = sym("Q");
  // X holds a plain integer, so indexing it fails with 232; Q is not defined at all and fails with
  // 12.
  assign_int(stack.get(), X, 1);
  auto read = [&](symbol_id_type s, int n) {
    A a;
    a.op<VmOpEspAlloc>();
    for (int k = 0; k < n; ++k) a.op<VmOpReadConstInteger>(1);
    a.op<VmOpReadArrayItemByName>(s, n);
    a.op<VmOpReturnValue>();
    return a.build("R");
  };
  EXPECT_EQ(run_error(read(X, 1)), 232);
  EXPECT_EQ(run_error(read(Q, 1)), 12);
  Memvar* m;
  ASSERT_TRUE(stack->get_memvar(X, &m));
  m->value.release(stack.get());
  // X becomes a one-dimensional array of 3 elements, so three indexes fail with 11 and a new
  // element reads as VT_FALSE.
  m->value.dimension(stack.get(), 3, 0);
  EXPECT_EQ(run_error(read(X, 3)), 11);
  EXPECT_EQ(run(read(X, 1)).tag, VT_FALSE);
  A w;
  w.op<VmOpReadConstInteger>(5);
  w.op<VmOpReadConstInteger>(1);
  w.op<VmOpReadConstInteger>(1);
  w.op<VmOpReadConstInteger>(1);
  w.op<VmOpWriteArrayByName>(X, 3);
  w.op<VmOpReturn>();
  EXPECT_EQ(run_error(w.build("W")), 11);
}

TEST_F(Calls, ObjectIndexerAndMembers) {
  symbol_id_type O = sym("O"), M = sym("M");
  // obj is kept so the test can read what the object recorded and switch by_ref.
  auto* obj = new FakeObject();
  Variant ov;
  ov.set_new_object(obj);
  assign(stack.get(), O, ov);
  // o[1, 2] reads "[]" with the indexes in order.
  A r;
  r.op<VmOpEspAlloc>();
  r.op<VmOpReadConstInteger>(1);
  r.op<VmOpReadConstInteger>(2);
  r.op<VmOpReadArrayItemByName>(O, 2);
  r.op<VmOpReturnValue>();
  EXPECT_EQ(as_int(run(r.build("R"))), 21);  // slot 0 is the last index: 2 * 10 + 1
  // o[3] = 8 assigns through "[]" with the value and the index.
  A w;
  w.op<VmOpReadConstInteger>(8);
  w.op<VmOpReadConstInteger>(3);
  w.op<VmOpWriteArrayByName>(O, 1);
  w.op<VmOpReturn>();
  run(w.build("W"));
  EXPECT_EQ(obj->assigned, 2u);
  EXPECT_EQ(obj->value, 8);
  // o.m() by value; 47 on a plain result: 9004 before the arguments are popped.
  A c;
  c.op<VmOpEspAlloc>();
  c.op<VmOpReadMemvarByName>(O);
  c.op<VmOpReadConstInteger>(4);
  c.op<VmOpObjectCall>(M, 1);
  c.op<VmOpReturnValue>();
  EXPECT_EQ(as_int(run(c.build("C"))), 5);
  A p;
  p.op<VmOpEspAlloc>();
  p.op<VmOpReadMemvarByName>(O);
  p.op<VmOpReadConstInteger>(4);
  // The pointer form of the call needs a reference, and with by_ref off the object gives the plain
  // 5, so the call fails with 9004.
  p.op<VmOpObjectCallPointer>(M, 1);
  p.op<VmOpReturnPointer>();
  Program* pp = p.build("P");
  programs.emplace_back(pp);
  VmFrame frame;
  // The frame is entered by hand so the stack can be examined after the throw, before anything
  // unwinds it.
  stack->enter_frame(&frame, pp, 0, false);
  Memvar* base = stack->sp;
  Variant res;
  try {
    vm_execute_opcode(stack.get(), frame.position, &res);
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, 9004);
  }
  // The stack grows downward: the result slot, the object and the argument are still pushed below
  // base.
  EXPECT_EQ(stack->sp, base - 3);  // result slot, object and argument still there
  stack->end_frame(&frame);
  obj->by_ref = true;
  Variant ok;
  // With by_ref on, the same program returns a reference to field, which is released before the
  // test goes on.
  execute_program(stack.get(), 0, false, pp, &ok);
  EXPECT_EQ(ok.tag, VT_REFERENCE);
  ok.release(stack.get());
  // 69 without a reference: 9014; a non-object in an element access: 232.
  A q;
  q.op<VmOpEspAlloc>();
  q.op<VmOpReadMemvarByName>(O);
  q.op<VmOpObjectReadPropertyPointer>(M, 0);
  q.op<VmOpReturnPointer>();
  EXPECT_EQ(run_error(q.build("Q")), 9014);
  // After the failed run the stack is back at its end and no frame is left.
  EXPECT_EQ(stack->sp, stack->slots_end());
  EXPECT_EQ(stack->frame, nullptr);
}

}  // namespace
}  // namespace qzbase::testing_vm
