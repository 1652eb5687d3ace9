// variables_test.cpp - variables, bound fields, paths and references.
#include "expression_support.h"

#include "vm/vm_stack.h"

namespace qzbase::testing_compiler {
namespace {

// Compiles variable names, m. names, object paths, references, WITH-relative names, system
// variables and bound-table fields one expression at a time, and compares the dumped code and
// message codes with the expected text. fresh_unit resets the compiler to a program unit with the
// locals x and arr, which the dumps show in slots @1 and @2. Some tests also set shared state
// before compiling: the compiler's with_stack and libraries, the global compiler_table_hooks and
// rt.stack->bound_table. FieldsOfTheBoundTable puts the last two back at its end so later tests
// see no bound table.
class Variables : public ExpressionTest {
 public:
  // The order of the local calls fixes the slots: x gets @1 and arr gets @2, as the dumps below
  // expect.
  void fresh_unit() {
    compiler.reset(COMPILE_KIND_PROGRAM, true);
    local("x");
    local("arr");
  }
};

TEST_F(Variables, DumpsOfNamesAndPaths) {
  struct Case {
    const char* text;
    const char* dump;
  };
  // A plain local name is still read by name, but m.x reaches its slot and m.y, not a local,
  // becomes a memvar read. In these dumps each object step adds one EspAlloc: a.b.c has two, while
  // a.b[1] and a.f(1) have one each.
  const Case cases[] = {
      {"x", "0: ReadByName X\n1: end\n"},  // a LOCAL named plainly is still resolved at run time
      {"m.x", "0: ReadLocalMemvarByOffset @1\n1: end\n"},
      {"m.y", "0: ReadMemvarByName Y\n1: end\n"},
      {"a.b.c",
       "0: EspAlloc\n1: EspAlloc\n2: ReadFileObjectOrMemvarByName A\n3: ObjectReadProperty B 0\n"
       "4: ObjectReadProperty C 0\n5: end\n"},
      {"a.b[1]",
       "0: EspAlloc\n1: ReadFileObjectOrMemvarByName A\n2: ReadConstInteger 1\n3: ObjectReadProperty B 1\n4: end\n"},
      {"a.f(1)", "0: EspAlloc\n1: ReadFileObjectOrMemvarByName A\n2: ReadConstInteger 1\n3: ObjectCall F 1\n4: end\n"},
  };
  for (const Case& c : cases) {
    // Resetting for each case keeps the code and messages of one case out of the next.
    fresh_unit();
    EXPECT_EQ(compile(c.text), c.dump) << c.text;
    EXPECT_TRUE(compiler.messages.empty()) << c.text;
  }
}

TEST_F(Variables, ArrayElementOfALocalUsesItsSlot) {
  fresh_unit();
  document_location_st l = loc(1);
  owned_list<Operand> items;
  items.push_back(std::make_unique<Variable>(l, String("i"), 0));
  items.push_back(std::make_unique<Variable>(l, String("j"), 0));
  auto* indexes = new OperandList(l, std::move(items));
  // This builds arr(i, j) by hand; the dump reads i and j by name, then indexes slot @2 with 2
  // indexes.
  VariableWithIndex element(l, new Variable(l, String("arr"), 0), indexes);
  compiler_type_info_st t;
  compile_operand(&element, false, true, &code(), compiler, &t);
  EXPECT_EQ(dump(), "0: EspAlloc\n1: ReadByName I\n2: ReadByName J\n3: ReadMemvarIndexLocal @2 2\n4: end\n");
}

TEST_F(Variables, DefaultReadMakesAPlainNameTheVariable) {
  fresh_unit();
  struct Case {
    const char* text;
    bool as_reference;
    const char* dump;
  };
  // In a default read, local x still uses its slot, while an unknown name becomes the Default
  // form. As a reference, even m.x becomes a by-name Default pointer rather than slot @1.
  const Case cases[] = {
      {"x", false, "0: ReadLocalMemvarByOffset @1\n1: end\n"},
      {"newvar", false, "0: ReadMemvarByNameDefault NEWVAR\n1: end\n"},
      {"newvar", true, "0: ReadMemvarPointerByNameDefault NEWVAR\n1: end\n"},
      {"m.x", true, "0: ReadMemvarPointerByNameDefault X\n1: end\n"},
  };
  for (const Case& c : cases) {
    compiler_type_info_st t;
    if (c.as_reference) {
      compile_operand_ref(parse(c.text), true, false, &code(), compiler, &t);
    } else {
      compile_operand(parse(c.text), true, true, &code(), compiler, &t);
    }
    EXPECT_EQ(dump(), c.dump) << c.text;
  }
}

TEST_F(Variables, ReferencesAndTheirMessages) {
  struct Case {
    const char* text;
    const char* dump;
    std::vector<uint32_t> messages;
  };
  const std::vector<Case> cases = {
      {"y", "0: ReadMemvarPointerByName Y\n1: end\n", {}},
      {"a.b", "0: EspAlloc\n1: ReadFileObjectOrMemvarByName A\n2: ObjectReadPropertyPointer B 0\n3: end\n", {}},
      {"a.b[1]", "0: EspAlloc\n1: ReadFileObjectOrMemvarByName A\n2: end\n", {9004}},
      {"1 + 2", "0: end\n", {9004}},
  };
  for (const Case& c : cases) {
    // Messages are cleared for each case so the codes compared are only this case's. Only names
    // and property paths can be referenced; a.b[1] and 1 + 2 record 9004, and a.b[1] leaves the
    // code emitted before it.
    compiler.reset(COMPILE_KIND_PROGRAM, true);
    compiler.messages.clear();
    compiler_type_info_st t;
    compile_operand_ref(parse(c.text), false, false, &code(), compiler, &t);
    EXPECT_EQ(dump(), c.dump) << c.text;
    EXPECT_EQ(message_codes(), c.messages) << c.text;
  }
}

TEST_F(Variables, WithRootNeedsAWithBlock) {
  compiler_type_info_st t;
  // With nothing on with_stack, .x emits no code and records 1940. After one symbol is pushed, .x
  // reads that name and then the property.
  EXPECT_EQ(compile(".x", &t), "0: end\n");
  EXPECT_EQ(message_codes(), std::vector<uint32_t>{1940});
  compiler.messages.clear();
  compiler.with_stack.push_back(compiler.symbolize("__with1"));
  EXPECT_EQ(compile(".x", &t), "0: EspAlloc\n1: ReadMemvarByName __WITH1\n2: ObjectReadProperty X 0\n3: end\n");
  EXPECT_TRUE(compiler.messages.empty());
}

TEST_F(Variables, PathWithNoStepIsABrokenInvariant) {
  document_location_st l = loc(1);
  auto* items = new child_list<PathItem>();
  items->emplace_back(new NamePathItem(l, String("a")));
  Path one(l, items, 0);
  compiler_type_info_st t;
  // A path made of a single name item, with no step after it, makes error_of report -1 instead of
  // a build message.
  EXPECT_EQ(error_of([&] { compile_evaluate_path(&one, true, &code(), compiler, &t); }), -1);
}

void read_tally(VmStack*, size_t, Variant* result) { result->set(integer_type_st{3}); }

TEST_F(Variables, SystemVariablesReadThroughTheirGetter) {
  // The table is closed by a row of all nulls.
  const module_sysvar_st sysvars[] = {{"_TALLY", "", read_tally, "I", "I", nullptr},
                                      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
  module_description_st d{};
  d.sysvars = sysvars;
  Library library(d);
  library.load_definitions(rt.runtime);
  compiler.libraries = {&library};
  compiler_type_info_st t;
  // The plain name compiles to a call of the getter with result type 5, while m._tally skips the
  // getter and reads a memvar.
  EXPECT_EQ(compile("_tally", &t), "0: EspAlloc\n1: CallSpecDo 0\n2: end\n");
  EXPECT_EQ(t.type, 5u);
  EXPECT_EQ(compile("m._tally", &t), "0: ReadMemvarByName _TALLY\n1: end\n");
}

// A fake bound table: NAME C(20) null, MEMO M, PIC G, QTY I.
size_t fake_count(Table_Object*) { return 4; }
// Returns the i-th of the four descriptions, matching the count of 4 from fake_count.
void fake_field(Table_Object*, size_t i, compiler_field_st* out) {
  static const compiler_field_st fields[] = {{String("NAME"), 'C', 20, true},
                                             {String("MEMO"), 'M', 0, false},
                                             {String("PIC"), 'G', 0, false},
                                             {String("QTY"), 'I', 4, false}};
  *out = fields[i];
}

TEST_F(Variables, FieldsOfTheBoundTable) {
  int dummy = 0;
  compiler_table_hooks = {&fake_count, &fake_field};
  // The fake hooks never look at the table pointer, so any non-null address marks a table as
  // bound.
  rt.stack->bound_table = reinterpret_cast<Table_Object*>(&dummy);
  struct Case {
    const char* text;
    const char* dump;
    uint32_t type;
    int64_t width;
  };
  // Each field maps to its own type and width, for example the C(20) NAME gives type 26 and width
  // 20. A name that is not a field falls back to ReadByName with type 16, and m.name always reads
  // the memvar.
  const Case cases[] = {
      {"name", "0: ReadFieldByFieldNum 0\n1: end\n", 26, 20},   {"memo", "0: ReadFieldByFieldNum 1\n1: end\n", 10, -2},
      {"pic", "0: ReadFieldByFieldNum 2\n1: end\n", 0, -1},  // general: unknown, no assertion
      {"qty", "0: ReadFieldByFieldNum 3\n1: end\n", 5, -1},     {"other", "0: ReadByName OTHER\n1: end\n", 16, -1},
      {"m.name", "0: ReadMemvarByName NAME\n1: end\n", 16, -1},
  };
  for (const Case& c : cases) {
    compiler_type_info_st t;
    EXPECT_EQ(compile(c.text, &t), c.dump) << c.text;
    EXPECT_EQ(t.type, c.type) << c.text;
    EXPECT_EQ(t.width, c.width) << c.text;
  }
  // Default read: the variable is the target, never the field.
  compiler_type_info_st t;
  // A default read targets the variable NAME even though a bound field has that name.
  compile_operand(parse("name"), true, true, &code(), compiler, &t);
  EXPECT_EQ(dump(), "0: ReadMemvarByNameDefault NAME\n1: end\n");
  // Restores the global state so later tests compile without a bound table.
  rt.stack->bound_table = nullptr;
  compiler_table_hooks = {};
}

}  // namespace
}  // namespace qzbase::testing_compiler
