// declarations_test.cpp - declarations, assignment, STORE and the assignment back end.
#include "statement_support.h"

#include <string>

#include "compiler/declarations.h"
#include "frontend/parser.h"

namespace qzbase::testing_compiler {
namespace {

// Uses the shared statement fixture unchanged.
class Declarations : public StatementTest {};

// A fused read-add-write appears only when the target is the left operand of +. So "x = 1 + x" and
// "x - 1" stay separate operations, while "x = x + 1" and "y = y + 2" fuse. Array writes push the
// value before the indices. Property writes read the object first. STORE puts the value in a
// slotted temporary and hands it to each target in turn. PRIVATE ALL passes "^$" as its second
// pattern when there is no EXCEPT.
TEST_F(Declarations, Dumps) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"x = 1\n", "0: ReadConstInteger 1\n1: WriteMemvarByName X\n2: end\n"},
      {"LOCAL x\nx = x + 1\n", "0: DefLocalOffset @1 X\n1: ReadConstInteger 1\n2: ReadAddWriteLocal @1\n3: end\n"},
      {"LOCAL x\nx = 1 + x\nx = x - 1\n",
       "0: DefLocalOffset @1 X\n1: ReadConstInteger 1\n2: ReadByName X\n3: BinaryAdd\n"
       "4: WriteMemvarByOffset @1\n5: ReadByName X\n6: ReadConstInteger 1\n"
       "7: BinarySub\n8: WriteMemvarByOffset @1\n9: end\n"},
      {"y = y + 2\n", "0: ReadConstInteger 2\n1: ReadAddWrite Y\n2: end\n"},
      {"a(2, 3) = 5\n",
       "0: ReadConstInteger 5\n1: ReadConstInteger 2\n2: ReadConstInteger 3\n"
       "3: WriteArrayByName A 2\n4: end\n"},
      {"o.p[1] = 5\n",
       "0: ReadFileObjectOrMemvarByName O\n1: ReadConstInteger 5\n"
       "2: ReadConstInteger 1\n3: ObjectWriteProperty P 2\n4: end\n"},
      {"o[1] = 5\n", "0: ReadConstInteger 5\n1: ReadConstInteger 1\n2: WriteArrayByName O 1\n3: end\n"},
      {"o.p = 5\n",
       "0: ReadFileObjectOrMemvarByName O\n1: ReadConstInteger 5\n"
       "2: ObjectWriteProperty P 1\n3: end\n"},
      {"f()\n", "0: EspAlloc\n1: UnresolvedCall f 0\n2: EspFree\n3: end\n"},
      {"PUBLIC p\nPRIVATE q\n", "0: DefPublicOffset @1 P\n1: DefPrivateSymbol Q\n2: end\n"},
      {"DIMENSION a(5), b(2, 3, 4)\n",
       "0: EspAlloc\n1: ReadConstInteger 5\n2: ReadConstNull\n"
       "3: CastToIntegerImplicitly null\n4: ReadMemvarByNameDefault A\n5: CallSpecDo 3\n"
       "6: WriteMemvarByName A\n7: EspAlloc\n8: ReadConstInteger 2\n"
       "9: ReadConstInteger 3\n10: ReadMemvarByNameDefault B\n11: CallSpecDo 3\n"
       "12: WriteMemvarByName B\n13: end\n"},
      {"LOCAL c(2)\n",
       "0: DefLocalOffset @1 C\n1: EspAlloc\n2: ReadConstInteger 2\n3: ReadConstNull\n"
       "4: CastToIntegerImplicitly null\n5: ReadLocalMemvarByOffset @1\n"
       "6: CallSpecDo 3\n7: WriteMemvarByOffset @1\n8: end\n"},
      {"STORE 0 TO a, b\n",
       "0: DefLocalOffset @1 .LOCAL~STORE~0\n1: ReadConstInteger 0\n"
       "2: WriteMemvarByOffset @1\n3: EspAlloc\n4: ReadMemvarByNameDefault A\n"
       "5: ReadLocalMemvarByOffset @1\n6: CallSpecDo 2\n7: WriteMemvarByName A\n"
       "8: EspAlloc\n9: ReadMemvarByNameDefault B\n10: ReadLocalMemvarByOffset @1\n"
       "11: CallSpecDo 2\n12: WriteMemvarByName B\n13: end\n"},
      {"PRIVATE ALL LIKE a*b?\n",
       "0: ReadConstString \"^a.*b.$\"\n1: ReadConstString \"^$\"\n2: CallSpecVoid 2\n"
       "3: end\n"},
      {"PRIVATE ALL EXCEPT t?\n",
       "0: ReadConstString \"^.*$\"\n1: ReadConstString \"^t.$\"\n2: CallSpecVoid 2\n"
       "3: end\n"},
      {"PRIVATE ALL\n",
       "0: ReadConstString \"^.*$\"\n1: ReadConstString \"^$\"\n2: CallSpecVoid 2\n"
       "3: end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case starts a fresh unit, so slots and the temporary counter begin again at 1 and 0.
    for (Statement* s : statements) delete s;
    statements.clear();
    compiler.reset(COMPILE_KIND_PROGRAM, true);
    int result = 1;
    // A broken invariant inside compile_all becomes -1 here, so the ASSERT stops the test at that
    // case.
    int error = error_of([&] { result = compile_all(c.text); });
    ASSERT_EQ(error, 0);
    EXPECT_EQ(result, 0);
    // Every statement of the text must have been taken by the list.
    EXPECT_EQ(consumed(), statements.size());
    EXPECT_TRUE(message_codes().empty());
    EXPECT_EQ(dump(), c.expected);
  }
}

// A property write through a method call in the target is refused at once.
// Storing to a method call is a build message at the call, with its file, line and column.
TEST_F(Declarations, MethodCallTargetIsASyntaxError) {
  // Compilation goes on without raising; the bad target only records message 10.
  EXPECT_EQ(error_of([&] { compile_all("o.p(1) = 5\n"); }), 0);
  EXPECT_EQ(message_codes(), std::vector<uint32_t>({10}));
  ASSERT_FALSE(compiler.messages.empty());
  EXPECT_EQ(compiler.messages.front().location.begin_line, 1u);
  // Column 3 of "o.p(1) = 5" is the position this message records.
  EXPECT_EQ(compiler.messages.front().location.begin_column, 3u);
}

TEST_F(Declarations, OneExpressionProgram) {
  Operand* operand = nullptr;
  {
    String text("1 + 2 * x");
    token_list_type list;
    tokenize(text.read(), text.end(), text.get_charset(), &list);
    // The scope ends the lifetime of text and the token list; the parsed operand outlives them.
    operand = parse_expression_tokens(list.cbegin(), list.cend());
  }
  ASSERT_NE(operand, nullptr);
  std::unique_ptr<Operand> owned(operand);
  compile_operand(operand, compiler);
  // Operands come in postfix order, multiplication before addition, and the value is returned with
  // ReturnValue.
  EXPECT_EQ(dump(),
            "0: ReadConstInteger 1\n1: ReadConstInteger 2\n2: ReadByName X\n3: BinaryMul\n4: BinaryAdd\n"
            "5: ReturnValue\n6: end\n");
  // The collection must be empty and no statement dispatched.
  compiler.statement_number = 1;
  // A second compile_operand, with code already in the collection and a statement number set,
  // breaks an invariant.
  EXPECT_EQ(error_of([&] { compile_operand(operand, compiler); }), -1);
}

TEST_F(Declarations, IncompleteStatementRunsItsMacroText) {
  EXPECT_EQ(compile_all("&cmd\n"), 0);
  // The macro variable is read with a default and cast to a string; the result of CallSpecDo is
  // then run by Macro.
  EXPECT_EQ(dump(),
            "0: EspAlloc\n1: ReadMemvarByNameDefault CMD\n2: CastToStringImplicitly\n3: CallSpecDo 1\n"
            "4: Macro 1\n5: end\n");
}

// DECLARE passes the name, the library, the parameter count and the 8-byte entries unchanged.
TEST_F(Declarations, DeclarePassesTheParameterEntries) {
  EXPECT_EQ(compile_all("DECLARE INTEGER MessageBox IN user32 INTEGER, STRING @\n"), 0);
  const auto* statement = static_cast<const Cmd_DeclareDll*>(statements.front());
  ASSERT_EQ(statement->parameter_count, 2u);
  // Two parameters of 8 bytes each give 16 bytes of entries.
  std::string entries(reinterpret_cast<const char*>(statement->parameter_types.get()), 16);
  std::string text = dump();
  // Checks that the dump begins with the name, the library and the parameter count, followed by
  // instruction 3.
  EXPECT_EQ(
      text.rfind("0: ReadConstString \"MessageBox\"\n1: ReadConstString \"user32\"\n2: ReadConstInteger 2\n3: ", 0), 0u)
      << text;
  // The "@" after STRING marks the second parameter as passed by reference.
  EXPECT_EQ(statement->parameter_types[1].by_reference, 1u);
  EXPECT_EQ(called_commands({"declare"}), (std::vector<std::string>{"declare"}));
  // Instruction 3 carries the entries as a binary string constant, byte for byte.
  const auto* constant = static_cast<const VmOpReadConstString*>(program->code()[3]);
  ASSERT_EQ(constant->opcode, OP_READ_CONST_STRING);
  EXPECT_EQ(constant->value.get_charset(), Charset::binary);
  EXPECT_EQ(std::string(constant->value.read(), constant->value.size()), entries);
}

TEST(PrivatePattern, RegularExpressions) {
  struct Case {
    const char* pattern;
    const char* regex;
  } cases[] = {{"a*b?", "^a.*b.$"}, {"", "^$"}, {"*", "^.*$"}, {"x.y", "^x.y$"}};
  // Trace: "*" becomes ".*" and "?" becomes ".", other characters such as "." are kept, and the
  // result is anchored with "^" and "$", so the empty pattern gives "^$". The regex always comes
  // back as UTF-16LE.
  for (const Case& c : cases) {
    String regex;
    EXPECT_TRUE(compile_private_rx_pattern(String(c.pattern), regex));
    EXPECT_EQ(regex.get_charset(), Charset::utf16le);
    EXPECT_EQ(regex.u8str(), c.regex);
  }
}

}  // namespace
}  // namespace qzbase::testing_compiler
