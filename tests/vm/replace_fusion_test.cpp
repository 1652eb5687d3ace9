// replace_fusion_test.cpp - REPLACE of a constant field name as one fused operation: which call
// sequences fuse, what the short way receives, and the command's own run where the short way
// declines.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "interp_support.h"
#include "vm/interpreter.h"

namespace qzbase::testing_vm {
namespace {

using A = Assembler;

// What the stand-ins for the command and its short way saw.
struct Seen {
  std::vector<std::string> command;   // the name argument of each run of the command
  std::vector<std::string> shortway;  // the name handed to the short way
  std::vector<int64_t> values;        // the value argument, by either
  bool accept = true;                 // the short way's answer
};
Seen* seen = nullptr;

void replace_command(VmStack* stack, size_t nargs) {
  ASSERT_EQ(nargs, 3u);
  Memvar* args = stack->native_arg_top;
  seen->command.push_back(text(args[-1].value));
  seen->values.push_back(args[-2].value.tag == VT_INTEGER ? args[-2].value.integer.value : -1);
}

bool replace_short(VmStack* stack, const VmOp*, const String& name) {
  EXPECT_EQ(stack->native_nargs, 3u);
  Memvar* args = stack->native_arg_top;
  EXPECT_EQ(args[-1].value.tag, VT_FALSE);  // the name's slot is left empty
  EXPECT_EQ(args[-3].value.tag, VT_NULL);   // no IN clause
  if (!seen->accept) return false;
  seen->shortway.push_back(name.u8str());
  seen->values.push_back(args[-2].value.tag == VT_INTEGER ? args[-2].value.integer.value : -1);
  return true;
}

class ReplaceFusion : public InterpTest {
 public:
  ReplaceFusion() : saved_(vm_replace_hooks) {
    vm_replace_hooks.command = &replace_command;
    vm_replace_hooks.constant_field = &replace_short;
    seen = &seen_;
  }
  ~ReplaceFusion() override {
    vm_replace_hooks = saved_;
    seen = nullptr;
  }

  // The program made by body, followed by a null return, fused.
  template <class F>
  Program* fused(F&& body) {
    A a;
    body(a);
    a.op<VmOpReadConstNull>();
    a.op<VmOpReturnValue>();
    Program* p = a.build("REPLACE");
    fuse_operations(p);
    return p;
  }
  static std::vector<unsigned> opcodes(const Program* p) {
    std::vector<unsigned> out;
    for (const VmOp* const* c = p->code(); *c != nullptr; ++c) out.push_back((*c)->opcode);
    return out;
  }

  Seen seen_;
  vm_replace_hooks_st saved_;
};

// REPLACE F WITH 2 * 3: the name's push and the call fuse, the short way stores, the command
// does not run.
TEST_F(ReplaceFusion, AConstantNameTakesTheShortWay) {
  Program* p = fused([](A& a) {
    a.op<VmOpReadConstString>(String("F"));
    a.op<VmOpReadConstInteger>(2);
    a.op<VmOpReadConstInteger>(3);
    a.op<VmOpBinaryMul>();
    a.op<VmOpReadConstNull>();
    a.op<VmOpCallSpecVoid>(&replace_command, 3);
  });
  std::vector<unsigned> ops = opcodes(p);
  EXPECT_EQ(ops[0], OP_FUSED_REPLACE_NAME);
  EXPECT_EQ(ops[5], OP_FUSED_REPLACE_CALL);
  EXPECT_EQ(stored_opcode(p->code()[0]), OP_READ_CONST_STRING);
  EXPECT_EQ(stored_opcode(p->code()[5]), OP_CALL_SPEC_VOID);
  run(p).release(stack.get());
  Variant again;  // a second run of the program the fixture owns now
  execute_program(stack.get(), 0, false, p, &again);
  again.release(stack.get());
  EXPECT_EQ(seen_.shortway, (std::vector<std::string>{"F", "F"}));
  EXPECT_TRUE(seen_.command.empty());
  EXPECT_EQ(seen_.values, (std::vector<int64_t>{6, 6}));
  expect_clean();
}

// The REPLACE statements of a program take neighbouring entries of the stack's REPLACE cache as
// they are fused: the statements of a loop never evict each other, wherever their operations lie.
TEST_F(ReplaceFusion, StatementsFusedInARowTakeDistinctCacheEntries) {
  Program* p = fused([](A& a) {
    for (size_t k = 0; k < replace_cache_size; ++k) {
      a.op<VmOpReadConstString>(String("F"));
      a.op<VmOpReadConstInteger>(static_cast<int64_t>(k));
      a.op<VmOpReadConstNull>();
      a.op<VmOpCallSpecVoid>(&replace_command, 3);
    }
  });
  std::set<size_t> entries;
  for (const VmOp* const* c = p->code(); *c != nullptr; ++c) {
    if ((*c)->opcode == OP_FUSED_REPLACE_CALL) entries.insert((*c)->cache_slot & (replace_cache_size - 1));
  }
  EXPECT_EQ(entries.size(), replace_cache_size);
  run(p).release(stack.get());
  EXPECT_EQ(seen_.shortway.size(), replace_cache_size);
  expect_clean();
}

// Where the short way declines, the command runs with the name in its slot.
TEST_F(ReplaceFusion, ADeclinedStatementRunsTheCommandWithTheName) {
  seen_.accept = false;
  Program* p = fused([](A& a) {
    a.op<VmOpReadConstString>(String("G"));
    a.op<VmOpReadConstInteger>(7);
    a.op<VmOpReadConstNull>();
    a.op<VmOpCallSpecVoid>(&replace_command, 3);
  });
  ASSERT_EQ(opcodes(p)[3], OP_FUSED_REPLACE_CALL);
  run(p).release(stack.get());
  EXPECT_TRUE(seen_.shortway.empty());
  EXPECT_EQ(seen_.command, (std::vector<std::string>{"G"}));
  EXPECT_EQ(seen_.values, (std::vector<int64_t>{7}));
  expect_clean();
}

// Sequences that must stay as compiled: each runs the command with its own name argument.
TEST_F(ReplaceFusion, SequencesThatDoNotFuse) {
  struct Case {
    const char* what;
    std::function<void(A&)> body;
    const char* name;
  };
  const Case cases[] = {
      {"the name is an expression on the constant",
       [](A& a) {
         a.op<VmOpReadConstString>(String("F"));
         a.op<VmOpReadConstString>(String("2"));
         a.op<VmOpBinaryAdd>();
         a.op<VmOpReadConstInteger>(1);
         a.op<VmOpReadConstNull>();
         a.op<VmOpCallSpecVoid>(&replace_command, 3);
       },
       "F2"},
      {"an IN clause",
       [](A& a) {
         a.op<VmOpReadConstString>(String("F"));
         a.op<VmOpReadConstInteger>(1);
         a.op<VmOpReadConstString>(String("area"));
         a.op<VmOpCallSpecVoid>(&replace_command, 3);
       },
       "F"},
      {"a jump into the value",
       [](A& a) {
         auto inside = a.new_label();
         a.op<VmOpReadConstTrue>();
         a.op<VmOpReadConstString>(String("F"));
         a.op<VmOpReadConstInteger>(1);
         a.bind(inside);
         a.op<VmOpReadConstNull>();
         a.op<VmOpCallSpecVoid>(&replace_command, 3);
         a.jump<VmOpCondTrueJump>(inside);  // never taken: the operand is popped first
       },
       "F"},
      {"another command",
       [](A& a) {
         a.op<VmOpReadConstString>(String("F"));
         a.op<VmOpReadConstInteger>(1);
         a.op<VmOpReadConstNull>();
         a.op<VmOpCallSpecVoid>(
             +[](VmStack* stack, size_t n) { replace_command(stack, n); }, 3);
       },
       "F"},
  };
  for (const Case& c : cases) {
    seen_ = Seen{};
    Program* p = fused(c.body);
    for (unsigned opcode : opcodes(p)) {
      EXPECT_NE(opcode, OP_FUSED_REPLACE_NAME) << c.what;
      EXPECT_NE(opcode, OP_FUSED_REPLACE_CALL) << c.what;
    }
    if (std::string(c.what) == "a jump into the value") {
      programs.emplace_back(p);  // assembled for its shape only
      continue;
    }
    run(p).release(stack.get());
    EXPECT_EQ(seen_.command, (std::vector<std::string>{c.name})) << c.what;
    EXPECT_TRUE(seen_.shortway.empty()) << c.what;
  }
  expect_clean();
}

}  // namespace
}  // namespace qzbase::testing_vm
