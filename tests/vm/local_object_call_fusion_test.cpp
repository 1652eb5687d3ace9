// local_object_call_fusion_test.cpp - o.Method(args) on a LOCAL fuses only where nothing between
// the read of the LOCAL and the call can run program code (which could rebind the LOCAL), the
// arguments fill exactly the call's count and no jump leads into the statement; FOR EACH's step
// fuses only where it is whole. o.Value = expression fuses likewise, where the expression's
// operations run no program code but reads of properties.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "builtins/text_functions.h"
#include "interp_support.h"
#include "vm/interpreter.h"
#include "vm/symtable.h"

namespace qzbase::testing_vm {
namespace {

using A = Assembler;

constexpr symbol_id_type kObject = 900;  // the LOCAL's symbol
constexpr symbol_id_type kMethod = 901;

// A built-in that is not one of the plain text functions.
void other_function(VmStack*, size_t, Variant* result) { result->set_integer(1L); }

struct Shape {
  const char* what;
  bool by_name;  // the object read by name (else by slot)
  std::function<void(A&)> arguments;
  uint64_t count;  // the call's argument count
  bool fuses;
};

// ESP_ALLOC, the LOCAL's read, the arguments and OBJECT_CALL at positions 0, 1, ..., call.
std::vector<unsigned> fused_opcodes(const Shape& s, size_t* call) {
  A a;
  a.local(kObject, 1);
  a.op<VmOpEspAlloc>();
  if (s.by_name) {
    a.op<VmOpReadFileObjectOrMemvarByName>(kObject);
  } else {
    a.op<VmOpReadLocalMemvarByOffset>(1);
  }
  s.arguments(a);
  *call = a.size();
  a.op<VmOpObjectCall>(kMethod, s.count);
  a.op<VmOpEspFree>();
  a.op<VmOpReadConstNull>();
  a.op<VmOpReturnValue>();
  std::unique_ptr<Program> p(a.build("FUSION"));
  fuse_operations(p.get());
  std::vector<unsigned> out;
  for (const VmOp* const* c = p->code(); *c != nullptr; ++c) out.push_back((*c)->opcode);
  EXPECT_EQ(stored_opcode(p->code()[0]), OP_ESP_ALLOC);
  EXPECT_EQ(stored_opcode(p->code()[*call]), OP_OBJECT_CALL);
  return out;
}

TEST(LocalObjectCallFusion, OnlyStatementsThatRunNoProgramCodeFuse) {
  ASSERT_NE(vm_function_runs_no_code, nullptr);
  const Shape shapes[] = {
      {"no arguments", false, [](A&) {}, 0, true},
      {"by name", true, [](A&) {}, 0, true},
      {"constant and text function", false,
       [](A& a) {
         a.op<VmOpReadConstString>(String("key"));
         a.op<VmOpEspAlloc>();
         a.op<VmOpReadLocalMemvarByOffset>(2);
         a.op<VmOpCallSpecDo>(&bi_transform, 1);
         a.op<VmOpBinaryAdd>();
       },
       1, true},
      {"two values", true,
       [](A& a) {
         a.op<VmOpReadLocalMemvarByOffset>(2);
         a.op<VmOpReadConstInteger>(5);
         a.op<VmOpUnaryNeg>();
       },
       2, true},
      {"another built-in", false,
       [](A& a) {
         a.op<VmOpEspAlloc>();
         a.op<VmOpCallSpecDo>(&other_function, 0);
       },
       1, false},
      {"a macro", false, [](A& a) { a.op<VmOpMacro>(0); }, 1, false},
      {"a reference", false, [](A& a) { a.op<VmOpReadLocalMemvarPointerByOffset>(1); }, 1, false},
      {"a nested call", false,
       [](A& a) {
         a.op<VmOpEspAlloc>();
         a.op<VmOpReadLocalMemvarByOffset>(1);
         a.op<VmOpObjectCall>(kMethod, 0);
       },
       1, false},
      {"fewer values than the count", false, [](A& a) { a.op<VmOpReadConstInteger>(1); }, 2, false},
      {"more values than the count", false,
       [](A& a) {
         a.op<VmOpReadConstInteger>(1);
         a.op<VmOpReadConstInteger>(2);
       },
       1, false},
      {"an operator reaching the object", false, [](A& a) { a.op<VmOpBinaryAdd>(); }, 0, false},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    size_t call = 0;
    std::vector<unsigned> ops = fused_opcodes(s, &call);
    EXPECT_EQ(ops[0], s.fuses ? unsigned{OP_FUSED_CALL_ALLOC_LOCAL} : unsigned{OP_ESP_ALLOC});
    EXPECT_EQ(ops[call], s.fuses ? unsigned{OP_FUSED_OBJECT_CALL_LOCAL} : unsigned{OP_OBJECT_CALL});
  }
}

// A jump into the statement (here to the argument's push) keeps it as compiled.
TEST(LocalObjectCallFusion, AStatementAJumpLeadsIntoStaysAsCompiled) {
  A a;
  a.local(kObject, 1);
  A::Label inside = a.new_label();
  a.op<VmOpReadConstFalse>();
  a.jump<VmOpCondFalseOrNullJump>(inside);
  a.op<VmOpEspAlloc>();
  a.op<VmOpReadLocalMemvarByOffset>(1);
  a.bind(inside);
  a.op<VmOpReadConstInteger>(1);
  a.op<VmOpObjectCall>(kMethod, 1);
  a.op<VmOpReturn>();
  std::unique_ptr<Program> p(a.build("JUMP"));
  fuse_operations(p.get());
  EXPECT_EQ(p->code()[2]->opcode, OP_ESP_ALLOC);
  EXPECT_EQ(p->code()[5]->opcode, OP_OBJECT_CALL);
}

// FOR EACH's step (the enumerator's MoveNext, the jump out, its Value into the loop variable)
// fuses where it is whole: the enumerator a local slot, MoveNext without arguments, VALUE without
// index values, and no jump into it.
TEST(ForEachStepFusion, OnlyTheWholeStepFuses) {
  constexpr symbol_id_type kLoopVariable = 902;
  struct StepCase {
    const char* what;
    bool slotted;         // the enumerator has a local slot
    uint64_t call_count;  // MoveNext's argument count
    symbol_id_type property;
    bool jump_inside;  // a jump leads to the second read of the enumerator
    bool fuses;
  } const cases[] = {
      {"the step", true, 0, symbol_VALUE, false, true},
      {"an enumerator without a slot", false, 0, symbol_VALUE, false, false},
      {"a call with an argument", true, 1, symbol_VALUE, false, false},
      {"KEY before VALUE", true, 0, symbol_KEY, false, false},
      {"a jump into the step", true, 0, symbol_VALUE, true, false},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    A a;
    if (c.slotted) a.local(kObject, 1);
    A::Label head = a.new_label();
    A::Label done = a.new_label();
    A::Label inside = a.new_label();
    a.bind(head);
    a.op<VmOpEspAlloc>();
    a.op<VmOpReadMemvarByName>(kObject);
    for (uint64_t k = 0; k < c.call_count; ++k) a.op<VmOpReadConstInteger>(1);
    a.op<VmOpObjectCall>(kMethod, c.call_count);
    a.jump<VmOpCondFalseOrNullJump>(done);
    a.op<VmOpEspAlloc>();
    a.bind(inside);
    a.op<VmOpReadMemvarByName>(kObject);
    a.op<VmOpObjectReadProperty>(c.property, 0);
    a.op<VmOpWriteMemvarByName>(kLoopVariable);
    if (c.jump_inside) {
      a.op<VmOpReadConstFalse>();
      a.jump<VmOpCondFalseOrNullJump>(inside);
    }
    a.jump<VmOpJump>(head);
    a.bind(done);
    a.op<VmOpReturn>();
    std::unique_ptr<Program> p(a.build("FOREACH"));
    fuse_operations(p.get());
    EXPECT_EQ(p->code()[0]->opcode, c.fuses ? unsigned{OP_FUSED_FOR_EACH_STEP} : unsigned{OP_ESP_ALLOC});
    EXPECT_EQ(stored_opcode(p->code()[0]), OP_ESP_ALLOC);
  }
}

// The LOCAL's read, the value's operations and OBJECT_WRITE_PROPERTY at positions 0, 1, ..., write.
struct WriteShape {
  const char* what;
  bool by_name;
  std::function<void(A&)> value;
  uint64_t count;  // the write's count: the value and index values
  bool fuses;
};

std::vector<unsigned> fused_write_opcodes(const WriteShape& s, size_t* write) {
  A a;
  a.local(kObject, 1);
  if (s.by_name) {
    a.op<VmOpReadFileObjectOrMemvarByName>(kObject);
  } else {
    a.op<VmOpReadLocalMemvarByOffset>(1);
  }
  s.value(a);
  *write = a.size();
  a.op<VmOpObjectWriteProperty>(kMethod, s.count);
  a.op<VmOpReturn>();
  std::unique_ptr<Program> p(a.build("WRITE"));
  fuse_operations(p.get());
  std::vector<unsigned> out;
  for (const VmOp* const* c = p->code(); *c != nullptr; ++c) out.push_back((*c)->opcode);
  EXPECT_EQ(stored_opcode(p->code()[0]),
            s.by_name ? unsigned{OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME} : unsigned{OP_READ_LOCAL_MEMVAR_BY_OFFSET});
  EXPECT_EQ(stored_opcode(p->code()[*write]), OP_OBJECT_WRITE_PROPERTY);
  return out;
}

// o.Value + o.Step read through the LOCAL (the reads fuse themselves first).
void two_property_reads(A& a) {
  for (symbol_id_type property : {kMethod, kMethod + 1}) {
    a.op<VmOpEspAlloc>();
    a.op<VmOpReadLocalMemvarByOffset>(1);
    a.op<VmOpObjectReadProperty>(property, 0);
  }
  a.op<VmOpBinaryAdd>();
}

TEST(LocalObjectWriteFusion, OnlyValuesThatRunNoProgramCodeButPropertyReadsFuse) {
  ASSERT_NE(vm_function_runs_no_code, nullptr);
  const WriteShape shapes[] = {
      {"two property reads added", false, two_property_reads, 1, true},
      {"by name", true, two_property_reads, 1, true},
      {"a text function of a constant", false,
       [](A& a) {
         a.op<VmOpEspAlloc>();
         a.op<VmOpReadConstInteger>(7);
         a.op<VmOpCallSpecDo>(&bi_transform, 1);
       },
       1, true},
      {"another built-in", false,
       [](A& a) {
         a.op<VmOpEspAlloc>();
         a.op<VmOpCallSpecDo>(&other_function, 0);
       },
       1, false},
      {"a method call", false,
       [](A& a) {
         a.op<VmOpEspAlloc>();
         a.op<VmOpReadLocalMemvarByOffset>(1);
         a.op<VmOpObjectCall>(kMethod, 0);
       },
       1, false},
      {"an indexed property read", false,
       [](A& a) {
         a.op<VmOpEspAlloc>();
         a.op<VmOpReadLocalMemvarByOffset>(1);
         a.op<VmOpReadConstInteger>(1);
         a.op<VmOpObjectReadProperty>(kMethod, 1);
       },
       1, false},
      {"a macro", false, [](A& a) { a.op<VmOpMacro>(0); }, 1, false},
      {"a reference", false, [](A& a) { a.op<VmOpReadLocalMemvarPointerByOffset>(1); }, 1, false},
      {"an element write (index values)", false,
       [](A& a) {
         a.op<VmOpReadConstInteger>(1);
         a.op<VmOpReadConstInteger>(2);
       },
       2, false},
      {"no value", false, [](A&) {}, 1, false},
      {"an operator reaching the object", false,
       [](A& a) {
         a.op<VmOpReadConstInteger>(1);
         a.op<VmOpBinaryAdd>();
         a.op<VmOpReadConstInteger>(1);
       },
       1, false},
  };
  for (const WriteShape& s : shapes) {
    SCOPED_TRACE(s.what);
    size_t write = 0;
    std::vector<unsigned> ops = fused_write_opcodes(s, &write);
    if (s.fuses) {
      EXPECT_EQ(ops[0], unsigned{OP_FUSED_WRITE_ALLOC_LOCAL});
      EXPECT_EQ(ops[write], unsigned{OP_FUSED_OBJECT_WRITE_LOCAL});
    } else {
      EXPECT_NE(ops[0], unsigned{OP_FUSED_WRITE_ALLOC_LOCAL});
      EXPECT_EQ(ops[write], unsigned{OP_OBJECT_WRITE_PROPERTY});
    }
  }
}

// A jump into the statement (here to the value's push) keeps it as compiled.
TEST(LocalObjectWriteFusion, AStatementAJumpLeadsIntoStaysAsCompiled) {
  A a;
  a.local(kObject, 1);
  A::Label inside = a.new_label();
  a.op<VmOpReadConstFalse>();
  a.jump<VmOpCondFalseOrNullJump>(inside);
  a.op<VmOpReadLocalMemvarByOffset>(1);
  a.op<VmOpReadConstInteger>(1);
  a.bind(inside);
  a.op<VmOpReadConstInteger>(2);
  a.op<VmOpBinaryAdd>();
  a.op<VmOpObjectWriteProperty>(kMethod, 1);
  a.op<VmOpReturn>();
  std::unique_ptr<Program> p(a.build("JUMP"));
  fuse_operations(p.get());
  EXPECT_EQ(p->code()[2]->opcode, OP_READ_LOCAL_MEMVAR_BY_OFFSET);
  EXPECT_EQ(p->code()[6]->opcode, OP_OBJECT_WRITE_PROPERTY);
}

}  // namespace
}  // namespace qzbase::testing_vm
