// fusion_test.cpp - the fused operations common statements get once linked: which operations of
// a script fuse, that a second fusion changes nothing, and that the script prints what it would
// unfused.
#include "../compiler/block_run_support.h"

#include <string>
#include <utility>
#include <vector>

#include "vm/interpreter.h"

namespace qzbase::testing_compiler {
namespace {

const char* const kNames[] = {
#define QZ_OP_NAME(name) #name,
    QZ_VM_OP_NAMES(QZ_OP_NAME)
#undef QZ_OP_NAME
};

class Fusion : public BlockRun {
 public:
  // The fused operations in code order, by name without FUSED_.
  static std::string fused(const Program* program) {
    std::string out;
    for (size_t k = 0; k < program->code_length(); ++k) {
      unsigned opcode = program->code()[k]->opcode;
      if (opcode < kVmOpCount) continue;
      out += (out.empty() ? "" : " ") + std::string(kNames[opcode] + 6);
    }
    return out;
  }
  static std::vector<std::pair<unsigned, uint32_t>> operations(const Program* program) {
    std::vector<std::pair<unsigned, uint32_t>> out;
    for (size_t k = 0; k < program->code_length(); ++k) {
      out.emplace_back(program->code()[k]->opcode, program->code()[k]->aux);
    }
    return out;
  }
  static std::string locals(const char* prefix, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += "LOCAL " + std::string(prefix) + std::to_string(k) + "\n";
    return text;
  }
};

TEST_F(Fusion, CommonStatementsFuseAndPrintTheSame) {
  struct Case {
    std::string text;
    const char* fused;
    const char* printed;  // null: built, not run
  } cases[] = {
      // The loop's test and step on the three slots; s = s + i on two LOCALs read by name, the
      // loop's whole body, runs the loop; the limit and the printed s read from their slots.
      {"LOCAL i, n, s\nn = 3\ns = 0\nFOR i = 1 TO n\n  s = s + i\nENDFOR\n?? s\n",
       "READ_LOCAL_BY_NAME FOR_TEST FOR_ADD_LOOP FOR_STEP READ_LOCAL_BY_NAME", "6"},
      // The loop in one operation leaves it where the counter passes an end of the integer range:
      // the step that turns it numeric runs as its operations one by one, and as that double is
      // the counter the sum started from, the step leaves the loop.
      {"LOCAL i, a, b, one, s\na = -9223372036854775806\nb = -9223372036854775807 - 1\none = 1\ns = 0\n"
       "FOR i = a TO b STEP -1\n  s = s + one\nENDFOR\n?? s\n",
       "READ_LOCAL_BY_NAME READ_LOCAL_BY_NAME FOR_TEST FOR_ADD_LOOP FOR_STEP READ_LOCAL_BY_NAME", "3"},
      {"LOCAL i, a, b, one, s\na = 9223372036854775805\nb = 2 ^ 63\none = 1\ns = 0\n"
       "FOR i = a TO b\n  s = s + one\nENDFOR\n?? s\n",
       "READ_LOCAL_BY_NAME READ_LOCAL_BY_NAME FOR_TEST FOR_ADD_LOOP FOR_STEP READ_LOCAL_BY_NAME", "3"},
      // Beside another statement the sum is an operation of its own.
      {"LOCAL i, n, s\nn = 3\ns = 0\nFOR i = 1 TO n\n  s = s + i\n  ?? i\nENDFOR\n?? s\n",
       "READ_LOCAL_BY_NAME FOR_TEST ADD_LOCAL_BY_NAME READ_LOCAL_BY_NAME FOR_STEP READ_LOCAL_BY_NAME", "1236"},
      // The LOCAL compared with the constant and the jump; the constant's and the comparison's own
      // fused too, for a jump into them.
      {"LOCAL n\nn = 1\nIF n < 2\n  ?? \"y\"\nENDIF\n", "LOCAL_CONST_CMP_JUMP CONST_CMP_JUMP CMP_JUMP", "y"},
      // n = n + 1 into the slot; n - 1 pushed at once, the constant's own fused for a jump into it.
      {"LOCAL n\nn = 5\nn = n + 1\n?? n - 1\n", "CONST_ADD_LOCAL LOCAL_CONST_ARITH CONST_ADD_SUB", "5"},
      // (a + b) * a % 7 on two LOCALs: the sum pushed, then the LOCAL and the constant into it; the
      // sum's second name read and its addition (for texts) fused too, for the way one by one.
      {"LOCAL a, b\na = 5\nb = 3\n?? (a + b) * a % 7\n",
       "LOCAL_ARITH ARITH_LOCAL ADD_PAST_LOCAL ARITH_LOCAL CONST_MUL_MOD", "5"},
      // a[i] = v with v a LOCAL: the value's read stores, the index's read is the element write;
      // then s = s + a[i] into the LOCAL, the index's read kept fused for a jump into it. The
      // array's declaration leaves an optional clause out.
      {"LOCAL a[3], i, v, s\nv = 5\nFOR i = 1 TO 3\n  a[i] = v\nENDFOR\n"
       "s = 0\nFOR i = 1 TO 3\n  s = s + a[i]\nENDFOR\n?? s\n",
       "NULL_CAST FOR_TEST WRITE_LOCAL_ITEM_LOCAL_INDEX WRITE_ITEM_LOCAL_INDEX FOR_STEP "
       "FOR_TEST READ_ITEM_LOCAL_INDEX READ_LOCAL_BY_NAME FOR_STEP READ_LOCAL_BY_NAME",
       "15"},
      // a[i] = an expression: i * 2 pushed at once, then the element write; constant indexes fuse
      // nothing.
      {"LOCAL a[2], i\nFOR i = 1 TO 2\n  a[i] = i * 2\nENDFOR\n?? a[1] + a[2]\n",
       "NULL_CAST FOR_TEST LOCAL_CONST_ARITH CONST_MUL_MOD WRITE_ITEM_LOCAL_INDEX FOR_STEP", "6"},
      // An array found by name, the index a LOCAL: the value's read is not part of the write; the
      // element operations themselves find the name through the cache (a jump into them, or a
      // constant index).
      {"PRIVATE p\nDIMENSION p[2]\nLOCAL i\nFOR i = 1 TO 2\n  p[i] = i\nENDFOR\n?? p[2]\n",
       "NULL_CAST FOR_TEST READ_LOCAL_BY_NAME WRITE_ITEM_NAMED_LOCAL_INDEX WRITE_ARRAY_NAMED FOR_STEP "
       "READ_ARRAY_ITEM_NAMED",
       "2"},
      // Two LOCAL indexes: the element operation from the first index's read (from the result's
      // slot for a read), the index reads and the element operations kept fused for a jump into
      // them; constant indexes: the element operation alone.
      {"PRIVATE p\nDIMENSION p[2, 3]\nLOCAL i, j\ni = 2\nj = 3\np[i, j] = 7\n?? p[i, j] + p[2, 3]\n",
       "WRITE_ITEM2_NAMED_LOCALS READ_LOCAL_BY_NAME WRITE_ARRAY_NAMED READ_ITEM2_NAMED_LOCALS READ_LOCAL_BY_NAME "
       "READ_LOCAL_BY_NAME READ_ARRAY_ITEM_NAMED READ_ARRAY_ITEM_NAMED",
       "14"},
      // a[i, j] = i * j + k, then s = s + a[i, j] into the LOCAL without a push.
      {"PRIVATE p\nDIMENSION p[2, 2]\nLOCAL i, j, k, s\nk = 1\ns = 0\nFOR i = 1 TO 2\n  FOR j = 1 TO 2\n"
       "    p[i, j] = i * j + k\n  ENDFOR\nENDFOR\nFOR i = 1 TO 2\n  FOR j = 1 TO 2\n    s = s + p[i, j]\n"
       "  ENDFOR\nENDFOR\n?? s\n",
       "FOR_TEST FOR_TEST LOCAL_ARITH ARITH_LOCAL ARITH_LOCAL WRITE_ITEM2_NAMED_LOCALS READ_LOCAL_BY_NAME "
       "WRITE_ARRAY_NAMED FOR_STEP FOR_STEP FOR_TEST FOR_TEST READ_ITEM2_NAMED_LOCALS READ_LOCAL_BY_NAME "
       "READ_LOCAL_BY_NAME READ_ARRAY_ITEM_NAMED FOR_STEP FOR_STEP READ_LOCAL_BY_NAME",
       "13"},
      // k = i % 3 stored without a push; the CASEs on k; IIF's constant added into s across the
      // jump, the other one by the constant's own addition.
      {"LOCAL i, k, s\ns = 0\nFOR i = 1 TO 5\n  k = i % 3\n  DO CASE\n  CASE k = 0\n    s = s + 1\n"
       "  CASE k = 1\n    s = s + 2\n  OTHERWISE\n    s = s + IIF(i > 4, 5, 6)\n  ENDCASE\nENDFOR\n?? s\n",
       "FOR_TEST LOCAL_CONST_ARITH CONST_MUL_MOD LOCAL_CONST_CMP_JUMP CONST_CMP_JUMP CMP_JUMP CONST_ADD_LOCAL "
       "LOCAL_CONST_CMP_JUMP CONST_CMP_JUMP CMP_JUMP CONST_ADD_LOCAL LOCAL_CONST_CMP_JUMP CONST_CMP_JUMP CMP_JUMP "
       "CONST_JUMP_ADD_LOCAL CONST_ADD_LOCAL FOR_STEP READ_LOCAL_BY_NAME",
       "16"},
      // !cond and its jump.
      {"LOCAL b\nb = .F.\nIF !b\n  ?? \"n\"\nENDIF\n", "READ_LOCAL_BY_NAME NOT_JUMP", "n"},
      // o.Value written and read, o a LOCAL.
      {"LOCAL o\no = .NULL.\nIF .F.\n  o.Value = 1\n  ?? o.Value\nENDIF\n",
       "WRITE_PROPERTY_LOCAL_BY_NAME READ_PROPERTY_LOCAL", nullptr},
      // Built-ins that only read their arguments, called with constants and LOCALs: the call with
      // its pushes; an argument computed, or a built-in that takes its argument over (a trim),
      // leaves the call as it is.
      {"LOCAL c, s, n\nc = \"a;b;\"\ns = STRTRAN(c, \";\", \", \")\nn = 2\n?? s, LEN(s), SUBSTR(s, n, 1), "
       "LEN(TRIM(c)), AT(\"b\", c + s), STR(n, 3), ALLTRIM(c)\n",
       "CALL_BORROWED READ_LOCAL_BY_NAME READ_LOCAL_BY_NAME CALL_BORROWED READ_LOCAL_BY_NAME CALL_BORROWED "
       "READ_LOCAL_BY_NAME READ_LOCAL_BY_NAME READ_LOCAL_BY_NAME LOCAL_ARITH ARITH_LOCAL "
       "ADD_PAST_LOCAL CALL_BORROWED READ_LOCAL_BY_NAME READ_LOCAL_BY_NAME",
       "a, b,  6 , 4 3   2 a;b;"},
      // CREATEOBJECT of a constant class name: the name's push and cast with the call; a name in
      // a variable, and arguments with a jump between the name and the call, leave it as it is.
      {"LOCAL o, i\nFOR i = 1 TO 2\n  o = CREATEOBJECT(\"Collection\")\n  o.Add(i)\nENDFOR\n?? o.Count\n",
       "FOR_TEST CREATE_NAME CREATE_CALL CALL_ALLOC_LOCAL READ_LOCAL_BY_NAME OBJECT_CALL_LOCAL FOR_STEP "
       "READ_PROPERTY_LOCAL",
       "1"},
      {"LOCAL o, c\nc = \"Empty\"\nIF .F.\n  o = CREATEOBJECT(c)\n  o = CREATEOBJECT(\"Empty\", IIF(c = \"E\", 1, 2))\n"
       "ENDIF\n",
       "READ_LOCAL_BY_NAME READ_LOCAL_BY_NAME CMP_JUMP", nullptr},
      // The index past the 10-bit slots of the element operations: the name reads fuse alone.
      {locals("f", 1100) + "LOCAL a[2], i\nFOR i = 1 TO 2\n  a[i] = i\nENDFOR\n?? a[2]\n",
       "NULL_CAST FOR_TEST READ_LOCAL_BY_NAME READ_LOCAL_BY_NAME FOR_STEP", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    auto program = build(c.text);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(fused(program.get()), c.fused);
    auto once = operations(program.get());
    fuse_operations(program.get());
    EXPECT_EQ(operations(program.get()), once);
    if (c.printed == nullptr) continue;
    VmStack stack(rt.runtime, 8192, 64);  // room for the frame of 1100 LOCALs
    rt.screen.out.clear();
    Variant result;
    int error = error_of([&] { execute_program(&stack, 0, false, program.get(), &result); });
    EXPECT_EQ(error, 0);
    EXPECT_EQ(rt.screen.out, c.printed);
    result.release(&stack);
  }
}

}  // namespace
}  // namespace qzbase::testing_compiler
