// native_commands_test.cpp - plain commands as one built-in command call with positional arguments.
#include "statement_support.h"

#include <string>
#include <vector>

#include "compiler/native_commands.h"
#include "frontend/syntax_tables.h"

namespace qzbase::testing_compiler {
namespace {

TEST(CommandSyntaxes, ParsedOnceForEveryRow) {
  for (const basic_command_st& row : command_table) {
    const auto* items = find_command_syntax(row.kind);
    ASSERT_NE(items, nullptr) << row.name;
    EXPECT_EQ(find_command_syntax(row.kind), items);  // the same parsed list every time
    std::list<command_syntax_item_st> fresh;
    parse_command_syntax(row.grammar, &fresh);
    EXPECT_EQ(items->size(), fresh.size()) << row.name;
  }
  EXPECT_EQ(find_command_syntax(STMT_IF), nullptr);
}

class NativeCommands : public StatementTest {};

TEST_F(NativeCommands, Dumps) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      // Mask 0, then four nulls (the command's signature casts three of them).
      {"USE\n",
       "0: ReadConstInteger 0\n1: ReadConstNull\n2: CastToStringImplicitly null\n3: ReadConstNull\n"
       "4: ReadConstNull\n5: CastToStringImplicitly null\n6: ReadConstNull\n7: CastToStringImplicitly null\n"
       "8: CallSpecVoid 5\n9: end\n"},
      // The mask, then every value of the repeatable clause.
      {"SET PATH TO a, b\n",
       "0: ReadConstInteger 0\n1: ReadConstString \"a\"\n2: ReadConstString \"b\"\n3: CallSpecVoid 3\n4: end\n"},
      {"SET PATH TO\n", "0: ReadConstInteger 0\n1: CallSpecVoid 1\n2: end\n"},
      // An empty grammar: no argument.
      {"ZAP\n", "0: CallSpecVoid 0\n1: end\n"},
      // EXACT and AFTER are bits 3 and 5.
      {"SEEK 1 EXACT AFTER\n",
       "0: ReadConstInteger 40\n1: ReadConstInteger 1\n2: ReadConstNull\n3: ReadConstNull\n"
       "4: CastToIntegerImplicitly null\n5: ReadConstNull\n6: CastToBooleanImplicitly null\n7: CallSpecVoid 5\n"
       "8: end\n"},
  };
  for (const Case& c : cases) {
    for (Statement* s : statements) delete s;
    statements.clear();
    EXPECT_EQ(compile_all(c.text), 0) << c.text;
    EXPECT_EQ(consumed(), statements.size());
    EXPECT_EQ(dump(), c.expected) << c.text;
    EXPECT_EQ(called_commands({"use", "set_path_to", "zap", "seek"}).size(), 1u) << c.text;
  }
}

// A command laid out by code generation itself compiles to the very code of the statement written
// out, and calls the entry point of the kind's row: constants, a variable read by value (n, m.n)
// and by reference with default read (SCATTER NAME), the values of a repeatable clause.
TEST_F(NativeCommands, LaidOutCommandMatchesTheWrittenStatement) {
  const document_location_st at{0, 0, 1, 1, 0, 0, 1, 1};  // line 1
  using A = call_argument_st;
  struct Case {
    const char* text;
    StatementTypes kind;
    std::vector<call_argument_st> arguments;
    const char* command;
  } cases[] = {
      {"SKIP\n", STMT_SKIP, {A::null_at(at), A::null_at(at)}, "skip"},
      {"SKIP 3\n", STMT_SKIP, {A::integer_at(at, 3), A::null_at(at)}, "skip"},
      // A plain name may be a field or a system variable; m.n is the memory variable only.
      {"SKIP n\n", STMT_SKIP, {A::variable_at(at, String("n")), A::null_at(at)}, "skip"},
      {"SKIP m.n\n", STMT_SKIP, {A::memvar_at(at, String("n")), A::null_at(at)}, "skip"},
      // The grammar sets the TOP flag (bit 0) of GO TOP.
      {"GO TOP IN m.x\n", STMT_GO_TOP, {A::integer_at(at, 1), A::memvar_at(at, String("x"))}, "go_top"},
      {"SCATTER NAME o\n", STMT_SCATTER_NAME, {A::integer_at(at, 0), A::memvar_at(at, String("o"))}, "scatter_name"},
      {"SET PATH TO a, b\n",
       STMT_SET_PATH_TO,
       {A::integer_at(at, 0), A::string_at(at, String("a")), A::string_at(at, String("b"))},
       "set_path_to"},
      {"SET PATH TO\n", STMT_SET_PATH_TO, {A::integer_at(at, 0)}, "set_path_to"},
      {"ZAP\n", STMT_ZAP, {}, "zap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    restart();
    ASSERT_EQ(compile_all(c.text), 0);
    const std::string written = dump();
    ASSERT_EQ(called_commands({c.command}), std::vector<std::string>{c.command});

    restart();
    compile_builtin_command(at, c.kind, c.arguments, &code(), compiler);
    EXPECT_EQ(dump(), written);
    EXPECT_EQ(called_commands({c.command}), std::vector<std::string>{c.command});
    EXPECT_EQ(&builtin_command_of(c.kind, compiler), builtin_library_of(compiler)->find_command(String(c.command)));
  }
}

// An argument count the row's grammar cannot yield, and a kind without a command row, are broken
// invariants: no call is emitted for them.
TEST_F(NativeCommands, LaidOutCommandRefusesWhatTheGrammarCannotYield) {
  const document_location_st at{0, 0, 1, 1, 0, 0, 1, 1};  // line 1
  using A = call_argument_st;
  const std::vector<call_argument_st> one = {A::null_at(at)};
  const std::vector<call_argument_st> three = {A::null_at(at), A::null_at(at), A::null_at(at)};
  EXPECT_THROW(compile_builtin_command(at, STMT_SKIP, one, &code(), compiler), assert_failed_exception);
  EXPECT_THROW(compile_builtin_command(at, STMT_SKIP, three, &code(), compiler), assert_failed_exception);
  EXPECT_THROW(compile_builtin_command(at, STMT_SET_PATH_TO, {}, &code(), compiler), assert_failed_exception);
  EXPECT_THROW(compile_builtin_command(at, STMT_SCAN, {}, &code(), compiler), assert_failed_exception);
  EXPECT_THROW(builtin_command_of(STMT_SCAN, compiler), assert_failed_exception);
  EXPECT_TRUE(code().empty());
}

}  // namespace
}  // namespace qzbase::testing_compiler
