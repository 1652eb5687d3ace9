// compiler_state_test.cpp - frame slots, scopes, temporaries, reset, messages and library lookup.
#include "compiler_support.h"

#include "builtins/library.h"
#include "frontend/operands.h"

namespace qzbase::testing_compiler {
namespace {

class State : public CompilerTest {
 public:
  // Creates a temporary through the given path and returns its name in UTF-8; the unique_ptr frees
  // the Variable once the name is taken, and every temporary must come back with memvar set to 1.
  std::string temp(const char* tag, CodePath& path) {
    std::unique_ptr<Variable> v(path.compile_create_temp_memvar(loc(1), tag, &code()));
    EXPECT_EQ(v->memvar, 1u);
    return v->name.u8str();
  }
};

// Trace: "A" takes slot 1 and "B" slot 2. "a" is the same name as "A", so it gets slot 1 again and
// adds no third entry to symbol_map.
TEST_F(State, SlotsRunFromOneInOrderOfFirstDefinition) {
  offset_type a = 0, b = 0, again = 0;
  ASSERT_TRUE(compiler.compile_time_define_memvar(rt.sym("A"), &a));
  ASSERT_TRUE(compiler.compile_time_define_memvar(rt.sym("B"), &b));
  ASSERT_TRUE(compiler.compile_time_define_memvar(rt.sym("a"), &again));  // names ignore case
  EXPECT_EQ(std::vector<offset_type>({a, b, again}), std::vector<offset_type>({1, 2, 1}));
  EXPECT_EQ(compiler.symbol_map.size(), 2u);
}

TEST_F(State, WithoutSlotsNothingIsDefinedAndNestedTemporariesStayDistinct) {
  // A command unit has no frame slots, so no definition can succeed in it.
  compiler.reset(COMPILE_KIND_COMMAND, true);
  offset_type off = 99;
  // A refused definition leaves the output offset as it was, 99 here.
  EXPECT_FALSE(compiler.compile_time_define_memvar(rt.sym("A"), &off));
  EXPECT_EQ(off, 99u);
  bool declared = false;
  EXPECT_FALSE(compiler.variable_get(rt.sym("A"), &off, &declared));
  // FOR i ... FOR j ... inside one command line: the inner limit must not overwrite the outer.
  CodePath outer(compiler.root());
  // Without slots a temporary is named from its tag and a counter. The counter rises across nested
  // paths of one unit (0, then 1), so the inner loop's limit gets its own name.
  std::string outer_limit = temp("forto", outer);
  CodePath inner(outer);
  std::string inner_limit = temp("forto", inner);
  EXPECT_NE(outer_limit, inner_limit);
  EXPECT_EQ(outer_limit, ".local~forto~0");
  EXPECT_EQ(inner_limit, ".local~forto~1");
  EXPECT_TRUE(compiler.symbol_map.empty());
  // Each temporary is declared by symbol with DefLocal rather than by offset, because symbol_map
  // stays empty.
  EXPECT_EQ(assemble(), "0: DefLocal $" + std::to_string(rt.sym(".local~forto~0")) + "\n1: DefLocal $" +
                            std::to_string(rt.sym(".local~forto~1")) + "\n2: end\n");
  // The numbering starts again with the next unit.
  compiler.reset(COMPILE_KIND_COMMAND, false);
  // A reset starts the counter at 0 again.
  EXPECT_EQ(temp("with", compiler.root()), ".local~with~0");
  // Drops the DefLocal left by the last temp call, which this test never assembles.
  code().clear();
}

TEST_F(State, WithSlotsATemporaryIsNamedAfterTheSlotsBeforeIt) {
  offset_type off;
  for (const char* p : {"P1", "P2", "P3"}) compiler.compile_time_define_memvar(rt.sym(p), &off);
  // With slots the counter is the number of slots already defined (3), and the temporary takes the
  // next slot, 4.
  EXPECT_EQ(temp("with", compiler.root()), ".local~with~3");
  EXPECT_EQ(compiler.symbol_map.at(rt.sym(".local~with~3")), 4u);
  // Long tags are cut to the 31 characters of the name buffer.
  EXPECT_EQ(temp("a_very_long_tag_for_testing_cuts", compiler.root()).size(), 31u);
  assemble();
  // The first temporary is declared by its slot offset, not by name.
  EXPECT_EQ(dump_program(program.get()).substr(0, 20), "0: DefLocalOffset @4");
  // Five slots were defined: P1 to P3 and two temporaries.
  EXPECT_EQ(program->slot_count(), 5u);
}

TEST_F(State, AChildScopeSeesItsParentsVariablesButNotTheOtherWayRound) {
  symbol_id_type a = rt.sym("A"), b = rt.sym("B");
  offset_type off;
  compiler.compile_time_define_memvar(a, &off);
  // Marks A as declared in the root scope; it is defined and declared in the same scope.
  compiler.variables.emplace(a, 1u);
  CodePath child(compiler.root());
  EXPECT_EQ(child.compiler, &compiler);
  EXPECT_EQ(child.parent, &compiler.root());
  compiler.compile_time_define_memvar(b, &off);
  // B is defined in the shared symbol_map but declared only in the child scope.
  child.variables.emplace(b, 1u);
  struct Case {
    CodePath* path;
    symbol_id_type symbol;
    bool found;
    bool declared;
  };
  // Lookup walks from a path up to its parents. The root still finds B through symbol_map but does
  // not report it as declared, because that declaration lives only in the child. C is defined
  // nowhere, so it is not found.
  for (const Case& c : {Case{&child, a, true, true}, Case{&child, b, true, true}, Case{&compiler, a, true, true},
                        Case{&compiler, b, true, false}, Case{&child, rt.sym("C"), false, false}}) {
    bool declared = false;
    offset_type o = 0;
    EXPECT_EQ(c.path->variable_get(c.symbol, &o, &declared), c.found);
    EXPECT_EQ(declared, c.declared);
  }
}

TEST_F(State, ResetStartsTheNextUnitAfresh) {
  offset_type off;
  compiler.compile_time_define_memvar(rt.sym("A"), &off);
  compiler.statement_number = 5;
  compiler.parameter_count = 2;
  compiler.parameter_memory_class = 0;
  compiler.imports.push_back(String("m.prg"));
  compiler.module_file_name = new String("x.prg");
  compiler.add_message(10, loc(3));
  label();
  code().push_back(loc(1), new VmOpReturn());
  // A reset while the collection holds unassembled code breaks an invariant.
  EXPECT_EQ(error_of([&] { compiler.reset(COMPILE_KIND_PROGRAM, false); }), -1);  // not assembled yet
  assemble();
  compiler.reset(COMPILE_KIND_METHOD, false);
  EXPECT_EQ(compiler.compile_kind, 15u);
  EXPECT_TRUE(compiler.labels.empty());
  EXPECT_EQ(compiler.statement_number, 0u);
  EXPECT_EQ(compiler.parameter_count, 0u);
  // A reset puts parameter_memory_class back to 2 and drops the 0 set above.
  EXPECT_EQ(compiler.parameter_memory_class, 2u);
  EXPECT_EQ(compiler.type.width, 0);
  // A reset with false keeps imports; only a reset with true clears imports and module_file_name.
  EXPECT_EQ(compiler.imports.size(), 1u);
  EXPECT_EQ(compiler.messages.size(), 1u);  // messages survive every reset
  compiler.compile_time_define_memvar(rt.sym("B"), &off);
  // The reset emptied symbol_map, so B takes slot 1.
  EXPECT_EQ(off, 1u);
  compiler.reset(COMPILE_KIND_PROGRAM, true);
  EXPECT_TRUE(compiler.imports.empty());
  EXPECT_EQ(compiler.module_file_name, nullptr);
  EXPECT_EQ(compiler.messages.front().code, 10u);
  // loc(3) gave the message's location2 its line.
  EXPECT_EQ(compiler.messages.front().location2.begin_line, 3u);
}

// Two empty functions, told apart only by their addresses.
void fn_one(VmStack*, size_t, Variant*) {}
void fn_two(VmStack*, size_t, Variant*) {}

TEST_F(State, TheFirstLibraryAcceptingANameWins) {
  // Each table ends with an all-null row.
  const module_function_st first_rows[] = {{"alpha", "", fn_one, "I", 3}, {nullptr, nullptr, nullptr, nullptr, 0}};
  const module_function_st second_rows[] = {
      {"alpha", "", fn_two, "I", 0}, {"beta", "", fn_two, "I", 0}, {nullptr, nullptr, nullptr, nullptr, 0}};
  module_description_st d1{}, d2{};
  d1.functions = first_rows;
  d2.functions = second_rows;
  Library first(d1), second(d2);
  first.load_definitions(rt.runtime);
  second.load_definitions(rt.runtime);
  // The order of this list decides which library is asked first.
  compiler.libraries = {&first, &second};
  library_function_result_st r;
  // "ALPH" is accepted as a short form of alpha. Both libraries have alpha, and the first one in
  // the list wins.
  ASSERT_TRUE(compiler.find_library_function(String("ALPH"), &r));  // an abbreviation
  EXPECT_EQ(r.library, &first);
  EXPECT_EQ(r.definition->function, fn_one);
  // beta exists only in the second library, so the lookup falls through to it.
  ASSERT_TRUE(compiler.find_library_function(String("beta"), &r));
  EXPECT_EQ(r.library, &second);
  EXPECT_FALSE(compiler.find_library_function(String("gamma"), &r));
}

}  // namespace
}  // namespace qzbase::testing_compiler
