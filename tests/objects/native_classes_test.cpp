// The simple native classes: Custom, Empty, Exception, File, Session and Operand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/exception_object.h"
#include "objects_support.h"
#include "tables/data_session.h"
#include "vm/execute.h"
#include "vm/program.h"

namespace qzbase {
namespace {

using namespace testing_objects;

// The read's result is released here, so the caller gets only the text that show produced.
std::string read_text(RuntimeFixture& f, Object* obj, const char* name) {
  Variant r = read(f.stack, obj, f.sym(name));
  std::string s = show(r);
  r.release(f.stack);
  return s;
}

// Counts the enumeration callbacks; an Empty object gives 0.
size_t member_count(Object* obj) {
  size_t n = 0;
  obj->virtual_enum_properties(
      [](void* ctx, Object*, symbol_id_type, const ClassMember&) {
        ++*static_cast<size_t*>(ctx);
        return 0;
      },
      &n);
  return n;
}

TEST(Custom, EveryMemberRowReadAndWritten) {
  RuntimeFixture f;
  ObjectPointer p = CreateObject(f.stack, String("Custom"), nullptr, 0);
  Object* obj = p.get();
  // One row covers both paths. Each expectation is either the value read or "code:detail" for an
  // error, as built by outcome.
  struct Row {
    const char* name;
    const char* initial;  // the value read first, or the error "code:detail"
    Variant written;      // assigned next (empty: no assignment tried)
    const char* after;    // then read back, or the error of the assignment
  };
  std::vector<Row> rows;
  auto add = [&](const char* name, const char* initial, Variant written, const char* after) {
    rows.push_back({name, initial, std::move(written), after});
  };
  add("BaseClass", "Custom", text("x"), "1734:BASECLASS");
  add("Class", "Custom", text("x"), "1734:CLASS");
  // ClassLibrary fails its read with 1001 and an empty detail, unlike the other 1001 rows, which
  // carry the name.
  add("ClassLibrary", "1001:", text("x"), "1734:CLASSLIBRARY");
  add("Comment", "", text("note"), "note");
  // A read error keeps the name as spelled ("ControlCount"), while an assignment error reports it
  // in upper case.
  add("ControlCount", "1001:ControlCount", integer(1), "1734:CONTROLCOUNT");
  add("Controls", "1001:Controls", integer(1), "1734:CONTROLS");
  add("Height", "0", integer(12), "12");
  add("HelpContextID", "0", integer(7), "7");
  add("Left", "0", integer(-3), "-3");
  add("Name", "Custom", text("renamed"), "renamed");
  add("Objects", "1001:Objects", integer(1), "1734:OBJECTS");
  add("Parent", "1001:Parent", integer(1), "1734:PARENT");
  add("ParentClass", "1001:ParentClass", integer(1), "1734:PARENTCLASS");
  add("Picture", "1001:Picture", integer(1), "1734:PICTURE");
  add("Tag", "", text("t"), "t");
  add("Top", "0", integer(4), "4");
  add("WhatsThisHelpID", "0", integer(8), "8");
  add("Width", "0", integer(9), "9");
  // Runs fn and returns either its string or "code:detail" from the RuntimeError it raised.
  auto outcome = [&](auto fn) -> std::string {
    std::string value;
    auto e = error_of([&] { value = fn(); });
    return e.first != 0 ? std::to_string(e.first) + ":" + e.second : value;
  };
  for (Row& row : rows) {
    EXPECT_EQ(outcome([&] { return read_text(f, obj, row.name); }), row.initial) << row.name;
    std::string after = outcome([&] {
      assign(f.stack, obj, f.sym(row.name), row.written);
      return read_text(f, obj, row.name);
    });
    EXPECT_EQ(after, row.after) << row.name;
    // Each row's assigned value is released once that row is done.
    row.written.release(f.stack);
  }
  // Guards against a row being lost from the table.
  EXPECT_EQ(rows.size(), 18u);

  // Conversions of assigned values.
  Variant numeric;
  numeric.set(numeric_type_st{12.7, 1});
  // 12.7 assigned to Height reads back as "12", so the fraction is truncated, not rounded to 13.
  assign(f.stack, obj, f.sym("Height"), numeric);
  EXPECT_EQ(read_text(f, obj, "Height"), "12");
  // Text into a numeric member raises 107; an integer into Tag raises 11.
  EXPECT_EQ(error_of([&] { assign(f.stack, obj, f.sym("Height"), text("abc")); }).first, 107);
  EXPECT_EQ(error_of([&] { assign(f.stack, obj, f.sym("Tag"), integer(5)); }).first, 11);
  // The failed assignments left Height at its previous value.
  EXPECT_EQ(read_text(f, obj, "Height"), "12");
  p.release(f.stack);
}

TEST(NativeClasses, EmptyFileSessionAndException) {
  RuntimeFixture f;
  ObjectPointer empty = CreateObject(f.stack, String("empty"), nullptr, 0);
  EXPECT_EQ(member_count(empty.get()), 0u);
  Variant v = integer(4);
  empty->addproperty(f.stack, String("added"), &v);
  // Read with the name in upper case, which still finds "added".
  EXPECT_EQ(read_text(f, empty.get(), "ADDED"), "4");
  empty.release(f.stack);

  // Creating a File object raises 9005 with the class name as the detail.
  EXPECT_EQ(error_of([&] { ObjectPointer p = CreateObject(f.stack, String("File"), nullptr, 0); }),
            std::make_pair(9005, std::string("File")));

  ObjectPointer session = CreateObject(f.stack, String("Session"), nullptr, 0);
  int32_t id = static_cast<DataSession_Object*>(session.get())->session_id;
  EXPECT_GT(id, 1);
  EXPECT_EQ(read_text(f, session.get(), "DataSessionId"), std::to_string(id));
  session.release(f.stack);

  ObjectPointer e = CreateObject(f.stack, String("Exception"), nullptr, 0);
  auto* x = static_cast<Exception_Object*>(e.get());
  // A fresh Exception reads ErrorNo 0, an empty Message and a UserValue of .F.
  EXPECT_EQ(read_text(f, x, "ErrorNo"), "0");
  EXPECT_EQ(read_text(f, x, "Message"), "");
  EXPECT_EQ(read_text(f, x, "UserValue"), ".F.");
  x->set_error(12, String("msg"), String("det"));
  x->set_user_value(text("thrown"));
  // The member names match in any case.
  EXPECT_EQ(read_text(f, x, "errorno"), "12");
  EXPECT_EQ(read_text(f, x, "MESSAGE"), "msg");
  EXPECT_EQ(read_text(f, x, "Detail"), "det");
  EXPECT_EQ(read_text(f, x, "UserValue"), "thrown");
  for (const char* name : {"ErrorNo", "Message", "Detail", "UserValue"}) {
    // All four members are read-only and refuse assignment with 1734.
    EXPECT_EQ(error_of([&] { assign(f.stack, x, f.sym(name), integer(1)); }).first, 1734) << name;
  }
  e.release(f.stack);
}

TEST(Operand, CompilesOnAssignmentAndEvaluatesOnTheCallersFrame) {
  RuntimeFixture f;
  ObjectPointer p = CreateObject(f.stack, String("Operand"), nullptr, 0);
  Object* obj = p.get();
  symbol_id_type expression = f.sym("Expression"), evaluate = f.sym("evaluate");
  auto eval = [&]() {
    Variant r;
    obj->virtual_call(f.stack, evaluate, 0, &r);
    std::string s = show(r);
    r.release(f.stack);
    return s;
  };
  // Nothing compiled yet.
  EXPECT_EQ(error_of(eval).first, 11);
  // The expression is empty, and evaluate raises 11 until something has compiled.
  EXPECT_EQ(read_text(f, obj, "Expression"), "");
  // Assigning the text compiles it; evaluate then runs the compiled program.
  assign(f.stack, obj, expression, text("1+2"));
  EXPECT_EQ(eval(), "3");
  EXPECT_EQ(read_text(f, obj, "expression"), "1+2");

  // A variable of the caller, seen as it is at each evaluation.
  symbol_id_type counter = f.sym("counter");
  Memvar* m = nullptr;
  // Creates the caller's variable "counter", which the expression reads when it is evaluated.
  f.stack->alloc_undefined_memvar(counter, &m);
  m->value.set(integer_type_st{5});
  assign(f.stack, obj, expression, text("counter * 2"));
  EXPECT_EQ(eval(), "10");
  f.stack->alloc_undefined_memvar(counter, &m);
  m->value.release(f.stack);
  // Changed after compiling. The result 42 shows the value is read at each evaluation, not when
  // the text is compiled.
  m->value.set(integer_type_st{21});
  EXPECT_EQ(eval(), "42");

  // A text that does not compile is kept; the old program is gone.
  EXPECT_NE(error_of([&] { assign(f.stack, obj, expression, text("1 +* 2")); }).first, 0);
  // The bad text is still stored, while evaluate raises 11 because no program is left.
  EXPECT_EQ(read_text(f, obj, "Expression"), "1 +* 2");
  EXPECT_EQ(error_of(eval).first, 11);
  // Only character data is an expression.
  EXPECT_EQ(error_of([&] { assign(f.stack, obj, expression, integer(3)); }).first, 11);
  p.release(f.stack);
}

}  // namespace
}  // namespace qzbase
