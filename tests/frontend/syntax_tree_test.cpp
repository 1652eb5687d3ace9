// Tests of the syntax tree: every node class built and destroyed with null
// children (the sanitizer build checks that nothing leaks or is freed twice), the list forms, the
// constructors' defaults and the option list's repetition rule.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <vector>

#include "frontend/operands.h"
#include "frontend/statements.h"

namespace qzbase {
namespace {

// Every field of the location is derived from n, so two calls with different n give locations that
// differ byte for byte, which lets the diagnostic test tell loc(7) from loc(1) with same_location.
document_location_st loc(uint32_t n) { return document_location_st{n, n, 1, n + 1, n + 1, n + 1, 1, n + 2}; }

// Works on a copy so the caller's String keeps its charset, and returns the raw bytes as
// std::string so the tests can compare against plain literals.
std::string utf8(const String& s) {
  String copy = s;
  // ASCII text is already valid UTF-8, so only other charsets are converted before the bytes are
  // read out.
  if (copy.get_charset() != Charset::utf8 && copy.get_charset() != Charset::ascii) {
    copy.convert(Charset::utf8, CON_NONE, 0);
  }
  return std::string(copy.read(), copy.size());
}

// Compares the two locations as raw bytes, so every field must match; the tests use it to see
// which node or option a location was taken from.
bool same_location(const document_location_st& a, const document_location_st& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Builds a heap node with no owner yet; it must be handed to a list or parent node that deletes
// it, or the sanitizer build reports it as a leak.
Variable* var(const char* name) { return new Variable(loc(0), String(name), 0); }
// Builds a heap Const<long> at loc(0) that, like var, must be handed to an owner before the test
// ends.
Const<long>* num(long v) { return new Const<long>(loc(0), v); }

// An owned list taken over from the pointers (null entries stay null).
template <class T>
owned_list<T> owned(std::initializer_list<T*> items) {
  // Each raw pointer is wrapped in a unique_ptr as it is pushed, so the returned list deletes
  // every entry it was given.
  owned_list<T> list;
  for (T* item : items) list.push_back(std::unique_ptr<T>(item));
  return list;
}

// A heap list of children taken over from the pointers.
template <class T>
child_list<T>* children(std::initializer_list<T*> items) {
  // The caller hands the returned list to a node constructor, and the leak-checked tests rely on
  // that node's destructor freeing the list and its entries.
  auto* list = new child_list<T>();
  for (T* item : items) list->emplace_back(item);
  return list;
}

// --- Operands --------------------------------------------------------------------------------------

TEST(SyntaxTree, EmptyOperandListForms) {
  // An empty owned list and the location-only constructor must give the same empty node; kind is
  // checked here as a fixed number.
  auto* from_list = new OperandList(loc(1), owned_list<Operand>());
  EXPECT_EQ(from_list->kind, 1u);
  EXPECT_EQ(from_list->count(), 0u);
  EXPECT_TRUE(from_list->items.items().empty());
  delete from_list;

  // The location-only form needs no list argument, yet count and operands_of must behave exactly
  // as for an empty list.
  auto* location_only = new OperandList(loc(1));
  EXPECT_EQ(location_only->count(), 0u);
  EXPECT_TRUE(operands_of(location_only).empty());
  delete location_only;
  // operands_of also takes a null list and returns an empty span, so callers can iterate an absent
  // argument list without a null test.
  EXPECT_TRUE(operands_of(nullptr).empty());
}

TEST(SyntaxTree, OperandListTakesItemsInOrder) {
  // The null in the middle is kept as an entry, so count is 3 and not 2, and positions match the
  // source order.
  auto* list = new OperandList(loc(2), owned<Operand>({num(1), nullptr, num(3)}));
  ASSERT_EQ(list->count(), 3u);
  // The span views the list's stored pointers in place and in order, null entries included.
  const std::span<Operand* const> items = operands_of(list);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(static_cast<Const<long>*>(items[0])->value, 1);
  EXPECT_EQ(items[1], nullptr);
  EXPECT_EQ(static_cast<Const<long>*>(items[2])->value, 3);
  delete list;
}

// The list owns its entries: moving hands them on once, release takes one out, reset replaces one.
TEST(SyntaxTree, OwnedListOwnership) {
  // Two fresh constants go into the list, which now owns both.
  owned_list<Operand> first = owned<Operand>({num(1), num(2)});
  // Move construction hands both entries to second and leaves first empty, so neither constant can
  // be deleted twice.
  owned_list<Operand> second(std::move(first));
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(second.size(), 2u);
  // release hands the first entry out as a unique_ptr and leaves a null slot, so the list size
  // stays 2.
  std::unique_ptr<Operand> taken = second.release(0);
  EXPECT_EQ(second[0], nullptr);
  EXPECT_EQ(static_cast<Const<long>*>(taken.get())->value, 1);
  // Putting the released entry back restores ownership; dropping taken instead would delete the 1
  // when taken went out of scope.
  second.reset(0, std::move(taken));
  second.reset(1, std::make_unique<Const<long>>(loc(0), 7));  // the 2 is deleted
  EXPECT_EQ(static_cast<Const<long>*>(second[1])->value, 7);
  // Move assignment empties second; the two constants now belong to first alone.
  first = std::move(second);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(first.size(), 2u);
  first = owned<Operand>({num(9)});  // the two held before are deleted
  EXPECT_EQ(first.size(), 1u);
}

// Its assertion is the sanitizer build: a destructor that follows a null child crashes there, and
// one that misses a child it owns leaks, which fails the test.
TEST(SyntaxTree, EveryOperandClassWithNullChildren) {
  // One instance of each operand class, built with every child pointer null and every list empty
  // or absent, so each destructor is run on its emptiest form.
  std::vector<Operand*> nodes = {
      new Operand(loc(0), OPERAND_CONSTANT),
      new OperandList(loc(0)),
      new OperandList(loc(0), owned_list<Operand>()),
      new Name(loc(0), String("n")),
      new Variable(loc(0), String("v"), 1),
      new VariableWithIndex(loc(0), nullptr, nullptr),
      new Path(loc(0), nullptr, 0),
      new Path(loc(0), new child_list<PathItem>(), 1),
      new Reference(loc(0), nullptr),
      new Unary_Func(loc(0), UNARY_NOT, nullptr),
      new Unary_Func_Not(loc(0), nullptr),
      new Unary_Func_Neg(loc(0), nullptr),
      new Unary_Func_Precedence(loc(0), nullptr),
      new BinaryOperator(loc(0), BINARY_ADD, nullptr, nullptr),
      new Binary_Func_Bool(loc(0), BINARY_EQ, nullptr, nullptr),
      new Binary_Func_Add(loc(0), nullptr, nullptr),
      new Binary_Func_Sub(loc(0), nullptr, nullptr),
      new Binary_Func_Mul(loc(0), nullptr, nullptr),
      new Binary_Func_Div(loc(0), nullptr, nullptr),
      new Binary_Func_Mod(loc(0), nullptr, nullptr),
      new Binary_Func_Pow(loc(0), nullptr, nullptr),
      new Binary_Func_Eq(loc(0), nullptr, nullptr),
      new Binary_Func_Lt(loc(0), nullptr, nullptr),
      new Binary_Func_LtEq(loc(0), nullptr, nullptr),
      new Binary_Func_Gt(loc(0), nullptr, nullptr),
      new Binary_Func_GtEq(loc(0), nullptr, nullptr),
      new Binary_Func_LtGt(loc(0), nullptr, nullptr),
      new Binary_Func_EqEq(loc(0), nullptr, nullptr),
      new Binary_Func_And(loc(0), nullptr, nullptr),
      new Binary_Func_Or(loc(0), nullptr, nullptr),
      new Binary_Func_In_Str(loc(0), nullptr, nullptr),
      new Call(loc(0), String("f"), nullptr),
      new SkalarType(loc(0), CONST_NULL),
      new Const<bool>(loc(0), true),
      new Const_Null(loc(0)),
      new Const<long>(loc(0), 5),
      new Const<numeric_type_st>(loc(0), numeric_type_st{}),
      new Const<money_type_st>(loc(0), money_type_st{}),
      new Const<date_st>(loc(0), date_st{}),
      new Const<datetime_st>(loc(0), datetime_st{}),
      new Const_String(loc(0), String("text")),
  };
  // Each node is deleted through an Operand pointer, so each class's own destructor must run from
  // the base; a null child followed or an owned child missed shows up in the sanitizer build.
  for (Operand* node : nodes) delete node;

  // Path items get the same null-children treatment; the function, index and name-index items are
  // given null argument lists.
  std::vector<PathItem*> items = {
      new NamePathItem(loc(0), String("a")),
      new NameIndexPathItem(loc(0), String("b"), nullptr),
      new FunctionPathItem(loc(0), String("c"), nullptr),
      new IndexPathItem(loc(0), nullptr),
      new WithPathItem(loc(0)),
  };
  // Items are deleted through the PathItem base pointer, as a Path's destructor would reach them.
  for (PathItem* item : items) delete item;

  // A named operand with a null operand must also be destroyed without touching its child.
  delete new named_operand_st(String("Custom"), nullptr);
}

// The compiler dispatches on a node's code (kind, const_type, op), never on its C++ class, and the
// diagnostics name nodes through the tables of operands.cpp. So every class must carry the code of
// the row that names it, and every row must name a class that exists: a class with the code of
// another row would be compiled as that other node. The numbers themselves are nowhere stored.
template <class Row>
std::optional<uint32_t> code_of(std::span<const Row> table, const std::string& node_class, uint32_t Row::*code) {
  // Linear search by class name; the pointer-to-member picks which code field of the row to
  // return, so one helper serves all five table types, and std::nullopt means no row names the
  // class.
  for (const Row& row : table) {
    if (node_class == row.node_class) return row.*code;
  }
  return std::nullopt;
}

TEST(SyntaxTree, OperandKindsAndCodes) {
  // Each table is a C array with a separate size constant, wrapped here in a span so code_of can
  // iterate it.
  const std::span<const operand_kind_row_st> kinds(operand_kind_table, operand_kind_table_size);
  const std::span<const const_type_row_st> consts(const_type_table, const_type_table_size);
  const std::span<const operator_row_st> unary(unary_operator_table, unary_operator_table_size);
  const std::span<const operator_row_st> binary(binary_operator_table, binary_operator_table_size);
  const std::span<const path_item_kind_row_st> items(path_item_kind_table, path_item_kind_table_size);

  // Each node class, the table row it answers to, and the codes it carries.
  struct node_case {
    std::string kind_class;  // its row of the kinds
    std::string code_class;  // its row of the constants or operators ("" for none)
    std::unique_ptr<Operand> node;
  };
  // Each case owns its node through a unique_ptr, so an ASSERT that ends the test early still
  // frees every node built so far.
  std::vector<node_case> cases;
  // Wrapping the raw node at once means nothing leaks even if the push itself throws.
  auto add = [&](const char* kind_class, const char* code_class, Operand* node) {
    cases.push_back({kind_class, code_class, std::unique_ptr<Operand>(node)});
  };
  // Node classes without a constant or operator row carry only a kind, so their second column is
  // empty and only the kind is checked.
  add("OperandList", "", new OperandList(loc(0)));
  add("Name", "", new Name(loc(0), String("a")));
  add("SkalarType", "Const<bool>", new Const<bool>(loc(0), true));
  add("SkalarType", "Const_Null", new Const_Null(loc(0)));
  add("SkalarType", "Const<long>", new Const<long>(loc(0), 1));
  add("SkalarType", "Const<numeric_type_st>", new Const<numeric_type_st>(loc(0), numeric_type_st{}));
  add("SkalarType", "Const<money_type_st>", new Const<money_type_st>(loc(0), money_type_st{}));
  add("SkalarType", "Const<date_st>", new Const<date_st>(loc(0), date_st{}));
  add("SkalarType", "Const<datetime_st>", new Const<datetime_st>(loc(0), datetime_st{}));
  add("SkalarType", "Const_String", new Const_String(loc(0), String("x")));
  add("Variable", "", new Variable(loc(0), String("a"), 0));
  add("VariableWithIndex", "", new VariableWithIndex(loc(0), nullptr, nullptr));
  add("Path", "", new Path(loc(0), nullptr, 0));
  add("Reference", "", new Reference(loc(0), nullptr));
  add("Unary_Func", "Unary_Func_Not", new Unary_Func_Not(loc(0), nullptr));
  add("Unary_Func", "Unary_Func_Neg", new Unary_Func_Neg(loc(0), nullptr));
  add("Unary_Func", "Unary_Func_Precedence", new Unary_Func_Precedence(loc(0), nullptr));
  add("BinaryOperator", "Binary_Func_Add", new Binary_Func_Add(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_Sub", new Binary_Func_Sub(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_Mul", new Binary_Func_Mul(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_Div", new Binary_Func_Div(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_Mod", new Binary_Func_Mod(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_Pow", new Binary_Func_Pow(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_Eq", new Binary_Func_Eq(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_Lt", new Binary_Func_Lt(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_LtEq", new Binary_Func_LtEq(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_Gt", new Binary_Func_Gt(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_GtEq", new Binary_Func_GtEq(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_LtGt", new Binary_Func_LtGt(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_EqEq", new Binary_Func_EqEq(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_And", new Binary_Func_And(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_Or", new Binary_Func_Or(loc(0), nullptr, nullptr));
  add("BinaryOperator", "Binary_Func_In_Str", new Binary_Func_In_Str(loc(0), nullptr, nullptr));
  add("Call", "", new Call(loc(0), String("f"), nullptr));

  // The two sets record which rows were met, so the counts after the loop can show that every row
  // has a class.
  std::set<std::string> kind_rows_met, code_rows_met;
  for (const node_case& c : cases) {
    // Names the failing case by its most specific class in any failure message from the iteration.
    SCOPED_TRACE(c.code_class.empty() ? c.kind_class : c.code_class);
    // A class missing from the kinds table stops the test here, since the later comparison would
    // read an empty optional.
    const auto kind = code_of(kinds, c.kind_class, &operand_kind_row_st::kind);
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(c.node->kind, *kind);
    kind_rows_met.insert(c.kind_class);
    // Cases with no code row have nothing more to check and are not counted against the code
    // tables.
    if (c.code_class.empty()) continue;
    code_rows_met.insert(c.code_class);
    // Constants are checked first, then unary operators; any other node with a code row must be a
    // binary operator.
    if (auto* constant = dynamic_cast<SkalarType*>(c.node.get())) {
      const auto code = code_of(consts, c.code_class, &const_type_row_st::const_type);
      ASSERT_TRUE(code.has_value());
      EXPECT_EQ(constant->const_type, *code);
    } else if (auto* op = dynamic_cast<Unary_Func*>(c.node.get())) {
      const auto code = code_of(unary, c.code_class, &operator_row_st::op);
      ASSERT_TRUE(code.has_value());
      EXPECT_EQ(op->op, *code);
    } else {
      auto* binary_node = dynamic_cast<BinaryOperator*>(c.node.get());
      // A code-bearing node that is neither a scalar constant nor a unary operator and not a
      // BinaryOperator fails here, before its op is read.
      ASSERT_NE(binary_node, nullptr);
      const auto code = code_of(binary, c.code_class, &operator_row_st::op);
      ASSERT_TRUE(code.has_value());
      EXPECT_EQ(binary_node->op, *code);
      // The comparison and logical operators share the boolean base class their row names.
      const operator_row_st& row = binary[*code];
      // Both sides are booleans, so the check holds in each direction: a node derives from
      // Binary_Func_Bool exactly when its row names that base class, and a plain arithmetic
      // operator must not.
      EXPECT_EQ(dynamic_cast<Binary_Func_Bool*>(binary_node) != nullptr,
                std::string(row.base_class) == "Binary_Func_Bool");
    }
  }
  // Every row is some class's: no row is left without its node.
  EXPECT_EQ(kind_rows_met.size(), kinds.size());
  // Every code class was found in its own table and the set counts it once, so equal sizes mean no
  // constant, unary or binary row is left without a case.
  EXPECT_EQ(code_rows_met.size(), consts.size() + unary.size() + binary.size());
  // A row's code is also its place in its table, where the diagnostics look it up.
  for (size_t i = 0; i < binary.size(); ++i) EXPECT_EQ(binary[i].op, i);
  // Kinds are numbered from 1, so kind k sits at index k minus 1; the OperandList kind of 1 seen
  // earlier sits at index 0.
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i].kind, i + 1);

  // Each path item class is paired with the row name it must answer to; the array owns the items
  // and frees them when the test ends.
  const std::pair<const char*, std::unique_ptr<PathItem>> path_items[] = {
      {"NamePathItem", std::make_unique<NamePathItem>(loc(0), String("a"))},
      {"NameIndexPathItem", std::make_unique<NameIndexPathItem>(loc(0), String("b"), nullptr)},
      {"FunctionPathItem", std::make_unique<FunctionPathItem>(loc(0), String("c"), nullptr)},
      {"IndexPathItem", std::make_unique<IndexPathItem>(loc(0), nullptr)},
      {"WithPathItem", std::make_unique<WithPathItem>(loc(0))},
  };
  // Structured bindings split each pair into the row name and the owned item.
  for (const auto& [name, item] : path_items) {
    const auto kind = code_of(items, name, &path_item_kind_row_st::kind);
    // The name is streamed into the failure message, since path items are not covered by the
    // scoped trace above.
    ASSERT_TRUE(kind.has_value()) << name;
    EXPECT_EQ(item->kind, *kind) << name;
  }
  // Five distinct names each found in the table, and a table of the same size, mean every path
  // item row has its class.
  EXPECT_EQ(std::size(path_items), items.size());
}

// Its assertion is the leak checker of the sanitizer build: a child the root does not release is
// reported as a leak and fails the test.
TEST(SyntaxTree, DeepTreeIsReleasedFromTheRoot) {
  // (a + f(1, @b)) * obj.m(2)[3] with an indexed variable and a WITH path.
  auto* args = new OperandList(loc(0), owned<Operand>({num(1), new Reference(loc(0), var("b"))}));
  // The sum owns var a and the call, and the call owns its argument list, which holds the constant
  // 1 and a reference to var b.
  auto* sum = new Binary_Func_Add(loc(0), var("a"), new Call(loc(0), String("f"), args));
  // The items cover the WITH marker, a plain name, a method call with an argument, an index and a
  // named index, each holding its own operand lists.
  auto* path_items = children<PathItem>(
      {new WithPathItem(loc(0)), new NamePathItem(loc(0), String("obj")),
       new FunctionPathItem(loc(0), String("m"), new OperandList(loc(0), owned<Operand>({num(2)}))),
       new IndexPathItem(loc(0), new OperandList(loc(0), owned<Operand>({num(3)}))),
       new NameIndexPathItem(loc(0), String("arr"), new OperandList(loc(0), owned<Operand>({num(4)})))});
  // The Path takes over the heap list and, through it, every item and their argument lists.
  auto* path = new Path(loc(0), path_items, 0);
  // The precedence node stands for the parentheses around the sum and owns it, so the sum is
  // reached only through it.
  auto* product = new Binary_Func_Mul(loc(0), new Unary_Func_Precedence(loc(0), sum), path);
  // Every node allocated above is reachable from this root, so a single delete must free them all.
  auto* root = new Unary_Func_Not(
      loc(0),
      new Binary_Func_And(loc(0), product,
                          new VariableWithIndex(loc(0), var("x"), new OperandList(loc(0), owned<Operand>({num(5)})))));
  delete root;
}

TEST(SyntaxTree, QualifiedNames) {
  auto* abc = new Path(loc(0),
                       children<PathItem>({new NamePathItem(loc(0), String("a")), new NamePathItem(loc(0), String("b")),
                                           new NamePathItem(loc(0), String("c"))}),
                       0);
  Concat out;
  // Three plain names are joined with dots and the call reports success.
  EXPECT_TRUE(Path::to_qualified_name(abc, &out));
  EXPECT_EQ(utf8(out.to_string(false)), "a.b.c");
  delete abc;

  auto* mixed = new Path(
      loc(0),
      children<PathItem>({new NamePathItem(loc(0), String("a")),
                          new FunctionPathItem(loc(0), String("b"), new OperandList(loc(0), owned<Operand>({num(1)}))),
                          new NamePathItem(loc(0), String("c"))}),
      0);
  Concat partial;
  // The function item stops the walk: the call reports failure and the output keeps only the names
  // before it.
  EXPECT_FALSE(Path::to_qualified_name(mixed, &partial));
  EXPECT_EQ(utf8(partial.to_string(false)), "a");
  delete mixed;

  // A Path built on the stack with null items is destroyed at scope end; the call must handle the
  // missing list and report failure.
  Path empty(loc(0), nullptr, 0);
  Concat none;
  EXPECT_FALSE(Path::to_qualified_name(&empty, &none));
  // An empty item list also reports failure, so success needs at least one name; the same output
  // is reused because nothing is written in either case.
  Path no_items(loc(0), new child_list<PathItem>(), 0);
  EXPECT_FALSE(Path::to_qualified_name(&no_items, &none));
}

// --- Statements -------------------------------------------------------------------------------------

owned_list<MacroItem> macro_list() {
  // A fresh list per call, since each list owns its items and cannot be shared between statements.
  return owned<MacroItem>({new StringMacroItem(String("USE ")), new VariableMacroItem(String("t"))});
}

TEST(SyntaxTree, EveryStatementClassWithNullChildren) {
  // One instance of each statement class with null or empty children, including both forms of the
  // commands that take either an operand or macro pieces.
  std::vector<Statement*> statements = {
      new Statement(loc(0), STMT_SUSPEND),
      new BasicCommand(loc(0), STMT_APPEND),
      new BasicCommand(loc(0), STMT_USE, new option_ptr_list()),
      new BasicCommand(loc(0), STMT_SCAN, owned_list<MacroItem>()),
      new BasicCommand(loc(0), STMT_SCAN, macro_list()),
      new Prep_Pragma(loc(0), String("p"), nullptr),
      new Cmd_Add_Column(loc(0), nullptr, nullptr, nullptr),
      new Cmd_Assign(loc(0), nullptr, nullptr),
      new Cmd_Case(loc(0), nullptr),
      new Cmd_CatchTo(loc(0), nullptr, nullptr),
      new Cmd_Create_Table(loc(0), 0, nullptr, nullptr, nullptr),
      new Cmd_DeclareDll(loc(0), 0, String("f"), nullptr, nullptr),
      new Cmd_Define(loc(0), String("c"), nullptr, 0),
      new Cmd_Drop_Column(loc(0), nullptr, nullptr),
      new Cmd_DoWhile(loc(0), static_cast<Operand*>(nullptr)),
      new Cmd_DoWhile(loc(0), macro_list()),
      new Cmd_If(loc(0), static_cast<Operand*>(nullptr)),
      new Cmd_If(loc(0), macro_list()),
      new Cmd_If(loc(0), owned_list<MacroItem>()),
      new Cmd_Incomplete(loc(0), macro_list(), STMT_INCOMPLETE),
      new Cmd_Incomplete(loc(0), owned_list<MacroItem>(), STMT_INCOMPLETE),
      new Cmd_Echo(loc(0), nullptr, 1),
      new Cmd_External_Array(loc(0), nullptr),
      new Cmd_For(loc(0), nullptr, nullptr, nullptr, nullptr),
      new Cmd_Function(loc(0), String("f"), nullptr, 1, nullptr),
      new Cmd_Import_Library(loc(0), nullptr),
      new Cmd_Private_Pattern(loc(0), String("*"), String()),
      new Cmd_Return(loc(0), nullptr),
      new Cmd_Store(loc(0), nullptr, nullptr),
      new Cmd_Text(loc(0), 1, String("line")),
      new Cmd_With(loc(0), nullptr),
      new Cmd_Public(loc(0), nullptr),
      new Cmd_Private_VarList(loc(0), nullptr),
      new Cmd_Local(loc(0), nullptr),
      new Cmd_Dimension(loc(0), nullptr),
      new Cmd_Parameters(loc(0), nullptr),
      new Cmd_LParameters(loc(0), nullptr),
      new Cmd_Hidden(loc(0), nullptr),
      new Cmd_Protected(loc(0), new definition_list()),
      new Cmd_Loop(loc(0)),
      new Cmd_Exit(loc(0)),
      new Cmd_EndFor(loc(0)),
      new Cmd_Enddefine(loc(0)),
      new Cmd_Endfunc(loc(0)),
      new Cmd_Else(loc(0)),
      new Cmd_Endif(loc(0)),
      new Cmd_DoCase(loc(0)),
      new Cmd_Otherwise(loc(0)),
      new Cmd_EndCase(loc(0)),
      new Cmd_Try(loc(0)),
      new Cmd_Finally(loc(0)),
      new Cmd_Endtry(loc(0)),
      new Invalid_Statement(loc(0), invalid_statement_diagnostic_st{10, loc(0)}),
  };
  for (Statement* s : statements) {
    // Guards the table index on the next line, so a kind past the end fails instead of reading
    // outside statement_kind_table.
    ASSERT_LT(s->kind, kStatementKindCount);
    // Every kind a constructor can produce must have a node class in its table row, checked before
    // the statement is deleted.
    EXPECT_NE(statement_kind_table[s->kind].node_class, nullptr) << s->kind;
    delete s;
  }

  // The three Option forms differ only in whether a value pointer is given, null or absent; each
  // must be destroyed cleanly.
  delete new Option(String("TO"), loc(0));
  delete new Option(String("TO"), loc(0), nullptr);
  delete new Option(String("TO"), nullptr);
  delete new option_ptr_list();
  delete new Definition(nullptr, nullptr, nullptr);
  // The three column_definition_st overloads take none, one or two size operands after the name,
  // each null here.
  delete new column_definition_st(COLUMN_CHAR, nullptr, nullptr);
  delete new column_definition_st(COLUMN_CHAR, nullptr, nullptr, nullptr);
  delete new column_definition_st(COLUMN_CHAR, nullptr, nullptr, nullptr, nullptr);
  delete new StringMacroItem(String("x"));
  delete new VariableMacroItem(String("x"));
}

TEST(SyntaxTree, StatementKindsSetByConstructors) {
  // Pairs each statement built by its own constructor with the kind number that constructor must
  // set.
  struct {
    Statement* s;
    uint32_t kind;
  } cases[] = {
      {new Prep_Pragma(loc(0), String("p"), nullptr), 1},
      {new Cmd_Add_Column(loc(0), nullptr, nullptr, nullptr), 2},
      {new Cmd_Assign(loc(0), nullptr, nullptr), 5},
      {new Cmd_Case(loc(0), nullptr), 9},
      {new Cmd_CatchTo(loc(0), nullptr, nullptr), 10},
      {new Cmd_Create_Table(loc(0), 1, nullptr, nullptr, nullptr), 15},
      {new Cmd_DeclareDll(loc(0), 0, String("f"), nullptr, nullptr), 16},
      {new Cmd_Define(loc(0), String("c"), nullptr, 1), 17},
      {new Cmd_Dimension(loc(0), nullptr), 22},
      {new Cmd_DoCase(loc(0)), 25},
      {new Cmd_Drop_Column(loc(0), nullptr, nullptr), 26},
      {new Cmd_DoWhile(loc(0), static_cast<Operand*>(nullptr)), 28},
      {new Cmd_Echo(loc(0), nullptr, 0), 29},
      {new Cmd_Else(loc(0)), 30},
      {new Cmd_EndCase(loc(0)), 32},
      {new Cmd_Enddefine(loc(0)), 33},
      {new Cmd_EndFor(loc(0)), 35},
      {new Cmd_Endfunc(loc(0)), 36},
      {new Cmd_Endif(loc(0)), 37},
      {new Cmd_Endtry(loc(0)), 40},
      {new Cmd_Exit(loc(0)), 43},
      {new Cmd_External_Array(loc(0), nullptr), 44},
      {new Cmd_Finally(loc(0)), 45},
      {new Cmd_For(loc(0), nullptr, nullptr, nullptr, nullptr), 46},
      {new Cmd_Function(loc(0), String("f"), nullptr, 1, nullptr), 48},
      {new Cmd_Hidden(loc(0), nullptr), 55},
      {new Cmd_If(loc(0), static_cast<Operand*>(nullptr)), 56},
      {new Cmd_Import_Library(loc(0), nullptr), 58},
      {new Cmd_Incomplete(loc(0), owned_list<MacroItem>(), 60), 60},
      {new Cmd_Local(loc(0), nullptr), 61},
      {new Cmd_Loop(loc(0)), 63},
      {new Cmd_LParameters(loc(0), nullptr), 64},
      {new Cmd_Otherwise(loc(0)), 68},
      {new Cmd_Parameters(loc(0), nullptr), 70},
      {new Cmd_Private_VarList(loc(0), nullptr), 71},
      {new Cmd_Private_Pattern(loc(0), String("*"), String()), 72},
      {new Cmd_Protected(loc(0), nullptr), 73},
      {new Cmd_Public(loc(0), nullptr), 74},
      {new Cmd_Return(loc(0), nullptr), 80},
      {new Cmd_Store(loc(0), nullptr, nullptr), 106},
      {new Cmd_Text(loc(0), 0, String()), 109},
      {new Cmd_Try(loc(0)), 111},
      {new Cmd_With(loc(0), nullptr), 115},
      {new Invalid_Statement(loc(0), invalid_statement_diagnostic_st{}), 0},
  };
  // Each statement is checked and deleted in turn, so the array leaves nothing behind.
  for (auto& c : cases) {
    EXPECT_EQ(c.s->kind, c.kind);
    // The class of the statement-kind table row is the class built for the kind.
    delete c.s;
  }
}

TEST(SyntaxTree, BasicCommandForms) {
  // The option list form rejects a null list by assertion, which the test build turns into
  // assert_failed_exception.
  EXPECT_THROW(BasicCommand(loc(0), STMT_USE, static_cast<option_ptr_list*>(nullptr)), assert_failed_exception);

  // The kind-only form allocates an empty option list, so options is never null here, and it has
  // no macro pieces.
  BasicCommand plain(loc(3), STMT_ZAP);
  ASSERT_NE(plain.options, nullptr);
  EXPECT_TRUE(plain.options->empty());
  EXPECT_TRUE(plain.macro_items.empty());
  // 116 is also the zap entry of the command list below.
  EXPECT_EQ(plain.kind, 116u);

  // The macro form leaves options null and keeps the pieces in order; the two forms never fill
  // both.
  BasicCommand macro(loc(3), STMT_SCAN, macro_list());
  EXPECT_EQ(macro.options, nullptr);
  ASSERT_EQ(macro.macro_items.size(), 2u);
  // A macro piece's kind is a character code, 'S' for the text piece and 'V' for the variable
  // piece.
  EXPECT_EQ(macro.macro_items[0]->kind, uint32_t{'S'});
  EXPECT_EQ(macro.macro_items[1]->kind, uint32_t{'V'});
  EXPECT_EQ(utf8(macro.macro_items[1]->text), "t");

  // A macro condition leaves the operand condition null, and an operand condition leaves the macro
  // pieces empty.
  Cmd_If if_macro(loc(0), macro_list());
  EXPECT_EQ(if_macro.condition, nullptr);
  EXPECT_EQ(if_macro.macro_items.size(), 2u);
  Cmd_If if_plain(loc(0), new Const<bool>(loc(0), true));
  EXPECT_TRUE(if_plain.macro_items.empty());
}

// Records only the latest report plus a running count, so the test can see both how many reports
// came and what the last one carried.
struct diagnostics_st {
  int calls = 0;
  int event = -1;
  document_location_st range[2]{};
  document_location_st location{};
};

// Matches the reporter signature that option_ptr_list::push takes; the context pointer is the
// diagnostics_st passed alongside it.
void record_diagnostic(void* context, int event, intptr_t value, const document_location_st& location) {
  auto* d = static_cast<diagnostics_st*>(context);
  ++d->calls;
  d->event = event;
  // The value argument is taken as the address of two consecutive locations, the range of the
  // report, and both are copied out.
  std::memcpy(d->range, reinterpret_cast<const document_location_st*>(value), sizeof d->range);
  d->location = location;
}

TEST(SyntaxTree, RepeatedOptionKeepsTheFirst) {
  diagnostics_st diagnostics;
  option_ptr_list options;
  // The two option names differ only in letter case, so the second is a repetition of the first.
  auto* first = new Option(String("TO"), loc(1), num(1));
  auto* second = new Option(String("to"), loc(7), num(2));
  // push returns the list itself, so calls can be chained; the first option raises no report.
  EXPECT_EQ(options.push(first, record_diagnostic, &diagnostics), &options);
  EXPECT_EQ(diagnostics.calls, 0);
  EXPECT_EQ(options.push(second, record_diagnostic, &diagnostics), &options);  // second is destroyed
  EXPECT_EQ(diagnostics.calls, 1);
  // The single report has event 0, and its range and location all point at the repeated option's
  // loc(7), not at the kept one's loc(1).
  EXPECT_EQ(diagnostics.event, 0);
  EXPECT_TRUE(same_location(diagnostics.range[0], loc(7)));
  EXPECT_TRUE(same_location(diagnostics.range[1], loc(7)));
  EXPECT_TRUE(same_location(diagnostics.location, loc(7)));
  // Only the first option remains, and lookups in any letter case, by String or by C string,
  // return that same pointer.
  EXPECT_EQ(options.size(), 1u);
  EXPECT_EQ(options.find(String("To")), first);
  EXPECT_EQ(options.find("to"), first);
  // The kept option's value is the first one's 1, not the repetition's 2.
  EXPECT_EQ(static_cast<Const<long>*>(options.find("TO")->value)->value, 1);
  EXPECT_EQ(options.find("from"), nullptr);

  // Without a context nothing is reported, and the repetition is still destroyed.
  options.push(new Option(String("tO"), loc(9), num(3)), record_diagnostic, nullptr);
  EXPECT_EQ(diagnostics.calls, 1);
  EXPECT_EQ(options.size(), 1u);

  // The one-option constructor; names in other charsets are found as well.
  option_ptr_list single(new Option(String("ADDITIVE"), loc(0)));
  String utf32_name = String("additive");
  // Converting to UTF-32 changes the bytes of the name, so the lookup must compare characters, not
  // raw bytes, to find it.
  utf32_name.convert(Charset::utf32le, CON_NONE, 0);
  EXPECT_NE(single.find(utf32_name), nullptr);
  // A prefix of the stored word is not a match; the whole word must match.
  EXPECT_EQ(single.find("ADDITIV"), nullptr);
}

// An option is found by its keyword's code as by its word: the whole word, in any letter case, and
// no other keyword. A code no keyword has (the gap at 399) is a broken invariant.
TEST(SyntaxTree, OptionFoundByKeywordCode) {
  option_ptr_list options;
  // A null reporter and context are allowed when no repetition can arise.
  options.push(new Option(String("rest"), loc(0)), nullptr, nullptr);
  options.push(new Option(String("FOR"), loc(0), num(1)), nullptr, nullptr);
  // Lookup by keyword code and by word must return the same option, here for a word stored in
  // lower case.
  EXPECT_EQ(options.find(KEYWORD_REST), options.find("REST"));
  EXPECT_NE(options.find(KEYWORD_REST), nullptr);
  EXPECT_EQ(options.find(KEYWORD_FOR), options.find("for"));
  // Keywords that were never pushed give null, whichever way they are looked up.
  EXPECT_EQ(options.find(KEYWORD_WHILE), nullptr);
  EXPECT_EQ(options.find(KEYWORD_IN), nullptr);
  // A code with no keyword word is rejected by assertion rather than treated as absent.
  EXPECT_THROW(options.find(static_cast<KeywordCode>(399)), assert_failed_exception);
  // keyword_word itself returns null for codes outside the keyword set, including negative ones.
  EXPECT_EQ(keyword_word(399), nullptr);
  EXPECT_EQ(keyword_word(-1), nullptr);
  // The words are UTF-32 strings, so they compare directly with U literals.
  EXPECT_EQ(std::u32string(keyword_word(KEYWORD_ADD)), U"ADD");
  EXPECT_EQ(std::u32string(keyword_word(KEYWORD_ZAP)), U"ZAP");
}

TEST(SyntaxTree, ConstructorDefaults) {
  // FOR i = 1 TO 10 without STEP: a Const<long> 1 at the statement's location.
  Cmd_For loop(loc(4), var("i"), num(1), num(10), nullptr);
  // With no STEP the constructor supplies one, so code reading step never sees null.
  ASSERT_NE(loop.step, nullptr);
  EXPECT_EQ(loop.step->kind, 3u);
  // The supplied step is checked first by kind and then by const_type before it is read as a
  // Const<long>.
  auto* step = static_cast<SkalarType*>(loop.step);
  ASSERT_EQ(step->const_type, 5u);
  EXPECT_EQ(static_cast<Const<long>*>(step)->value, 1);
  // The supplied step takes the statement's location, loc(4), since it has no source text of its
  // own.
  EXPECT_TRUE(same_location(step->location, loc(4)));

  // CREATE TABLE t (a C(10), b N(5,2)).
  auto* columns = children<column_definition_st>(
      {new column_definition_st(COLUMN_CHAR, new Name(loc(20), String("a")), num(10), new option_ptr_list()),
       new column_definition_st(COLUMN_NUMERIC, new Name(loc(30), String("b")), num(5), num(2),
                                new option_ptr_list())});
  // The column count is filled in by the constructor from the column list.
  Cmd_Create_Table table(loc(5), 0, new Name(loc(13), String("t")), new option_ptr_list(), columns);
  EXPECT_EQ(table.cursor, 0u);
  // Two columns give a count of 2, located at the table name's loc(13) rather than the statement's
  // loc(5).
  EXPECT_EQ(table.column_count->value, 2);
  EXPECT_TRUE(same_location(table.column_count->location, loc(13)));
  // Columns keep their source order, so front is a and back is b.
  column_definition_st* a = table.columns->front();
  column_definition_st* b = table.columns->back();
  // type_code is a constant derived from the column type and placed at the column name's location.
  EXPECT_EQ(a->type_code->value, 2);
  EXPECT_EQ(static_cast<Const<long>*>(a->width)->value, 10);
  // Column a gave no decimals, so a scalar placeholder is put in at its name's location loc(20),
  // with the same code as the bare column's missing sizes.
  ASSERT_EQ(a->decimals->kind, 3u);
  EXPECT_EQ(static_cast<SkalarType*>(a->decimals)->const_type, 4u);
  EXPECT_TRUE(same_location(a->decimals->location, loc(20)));
  EXPECT_TRUE(same_location(a->type_code->location, loc(20)));
  EXPECT_EQ(b->type_code->value, 11);
  EXPECT_EQ(static_cast<Const<long>*>(b->width)->value, 5);
  EXPECT_EQ(static_cast<Const<long>*>(b->decimals)->value, 2);

  // With neither width nor decimals given, both are filled with that placeholder, so neither is
  // null.
  column_definition_st bare(COLUMN_DATE, new Name(loc(40), String("d")), new option_ptr_list());
  EXPECT_EQ(static_cast<SkalarType*>(bare.width)->const_type, 4u);
  EXPECT_EQ(static_cast<SkalarType*>(bare.decimals)->const_type, 4u);

  // DECLARE INTEGER f IN lib STRING @s, LONG.
  auto* parameters = new std::list<external_parameter_st>{external_parameter_st{EXTERNAL_STRING, 1, {}},
                                                          external_parameter_st{EXTERNAL_INTEGER, 0, {}}};
  Cmd_DeclareDll declare(loc(0), EXTERNAL_INTEGER, String("f"), new Name(loc(0), String("lib")), parameters);
  EXPECT_EQ(declare.return_type, 2u);
  ASSERT_EQ(declare.parameter_count, 2u);
  // The parameter list is flattened into a packed buffer and compared byte for byte with a fixed
  // 16-byte image, so any change to its layout fails here.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(declare.parameter_types.get());
  const unsigned char expected[16] = {6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);

  // With no parameter list the buffer stays null and the count is 0.
  Cmd_DeclareDll no_parameters(loc(0), 0, String("g"), nullptr, nullptr);
  EXPECT_EQ(no_parameters.parameter_types, nullptr);
  EXPECT_EQ(no_parameters.parameter_count, 0u);

  // ? alone and ?? alone.
  Cmd_Echo echo(loc(0), new OperandList(loc(0)), 1);
  EXPECT_EQ(echo.values->count(), 0u);
  EXPECT_EQ(echo.linefeed, 1u);
  Cmd_Echo echo2(loc(0), new OperandList(loc(0)), 0);
  EXPECT_EQ(echo2.linefeed, 0u);

  // Declarations own their definitions with dimensions and AS clauses.
  auto* defs = children<Definition>(
      {new Definition(new Variable(loc(0), String("a"), 1), new OperandList(loc(0), owned<Operand>({num(3), num(4)})),
                      new named_operand_st(String("Custom"), new Name(loc(0), String("lib")))),
       new Definition(new Variable(loc(0), String("b"), 1), nullptr, nullptr)});
  // The LOCAL statement takes over the whole definition list and frees it when it goes out of
  // scope.
  Cmd_Local local(loc(0), defs);
  EXPECT_EQ(local.definitions->size(), 2u);
  auto* fparams = children<Definition>({new Definition(new Variable(loc(0), String("p"), 1), nullptr, nullptr)});
  // The visibility argument is kept as given, here 2.
  Cmd_Function fn(loc(0), String("f"), fparams, 2, new named_operand_st(String("Integer"), nullptr));
  EXPECT_EQ(fn.visibility, 2u);

  // Records with every child.
  Cmd_Add_Column add(loc(0), new Name(loc(0), String("t")),
                     new column_definition_st(COLUMN_INTEGER, new Name(loc(0), String("c")),
                                              new option_ptr_list(new Option(String("AUTOINC"), loc(0)))),
                     new option_ptr_list());
  Cmd_Store store(loc(0), num(1), new OperandList(loc(0), owned<Operand>({var("a"), var("b")})));
  Cmd_Define define(loc(0), String("c"), new named_operand_st(String("Custom"), num(0)), 1);
  // A CATCH with no TO variable keeps the variable null while still owning its condition.
  Cmd_CatchTo catch_all(loc(0), nullptr, new Const<bool>(loc(0), true));
  EXPECT_EQ(catch_all.variable, nullptr);
}

// --- The tables -------------------------------------------------------------------------------------

// The Command column of the statement-kind table: every kind that names a command.
const std::pair<uint32_t, const char*> statement_commands[] = {
    {3, "append"},
    {4, "assert"},
    {6, "begin_transaction"},
    {7, "browse"},
    {8, "cancel"},
    {11, "cd"},
    {12, "clear"},
    {13, "continue"},
    {14, "copy_to"},
    {18, "delete_all_tags"},
    {19, "delete_file"},
    {20, "delete_tag"},
    {21, "delete_record"},
    {23, "display_structure"},
    {24, "do"},
    {27, "drop_table"},
    {31, "end_transaction"},
    {42, "error"},
    {49, "gather_from"},
    {50, "gather_memvar"},
    {51, "gather_name"},
    {52, "go_bottom"},
    {53, "go_record"},
    {54, "go_top"},
    {59, "index"},
    {62, "locate"},
    {65, "mkdir"},
    {66, "modify_command"},
    {69, "pack"},
    {75, "quit"},
    {76, "recall_record"},
    {77, "reindex"},
    {78, "rename_table"},
    {79, "replace"},
    {81, "rollback"},
    {82, "run"},
    {84, "scatter_memvar"},
    {85, "scatter_name"},
    {86, "scatter_to"},
    {87, "seek"},
    {88, "select"},
    {89, "set"},
    {90, "set_century_to"},
    {91, "set_datasession_to"},
    {92, "set_date_to"},
    {93, "set_fdow_to"},
    {94, "set_filter_to"},
    {95, "set_hours_to"},
    {96, "set_library_to"},
    {97, "set_order_to"},
    {98, "set_path_to"},
    {99, "set_point_to"},
    {100, "set_procedure_to"},
    {101, "set_seconds_to"},
    {102, "set_separator_to"},
    {103, "set_sysformats_to"},
    {104, "set_textmerge_to"},
    {105, "skip"},
    {110, "throw"},
    {112, "unlock"},
    {113, "use"},
    {114, "wait"},
    {116, "zap"},
};

TEST(SyntaxTables, StatementKinds) {
  size_t basic = 0;
  // Walks every kind from 0 to the count, so a table shorter than the count would be read past its
  // end.
  for (uint32_t k = 0; k < kStatementKindCount; ++k) {
    const statement_kind_row_st& row = statement_kind_table[k];
    // A row's kind equals its index, so statement_kind_table[k] is the row for kind k.
    EXPECT_EQ(row.kind, k);
    // Every row has a source form, including the two rows without a node class.
    ASSERT_NE(row.source_form, nullptr);
    // Kinds 57 and 67 are the rows with no node class; every other kind must have one.
    if (k == 57 || k == 67) {
      EXPECT_EQ(row.node_class, nullptr);
      continue;
    }
    ASSERT_NE(row.node_class, nullptr) << k;
    // Counts rows built as BasicCommand; the total is pinned below.
    if (std::string(row.node_class) == "BasicCommand") ++basic;
  }
  // 63 native commands plus ENDDO, ENDSCAN, ENDTEXT, ENDWITH, FOR EACH, SCAN and TEXT.
  EXPECT_EQ(basic, 70u);
  // Together with the row-by-row kind check, this fixes the table at 117 rows, kinds 0 through
  // 116.
  EXPECT_EQ(kStatementKindCount, 117u);
  EXPECT_STREQ(statement_kind_table[107].node_class, "Statement");
  // Indexing by STMT_ZAP works because of the row-kind rule above.
  EXPECT_STREQ(statement_kind_table[STMT_ZAP].source_form, "ZAP");
}

TEST(SyntaxTables, CommandTableIsTheStatementCommandColumn) {
  // The command list above must have exactly one entry per command table row.
  ASSERT_EQ(sizeof(statement_commands) / sizeof(statement_commands[0]), kCommandTableSize);
  std::set<uint32_t> kinds;
  for (const basic_command_st& row : command_table) {
    // insert reports false for a kind already seen, so no two command rows share a kind.
    EXPECT_TRUE(kinds.insert(row.kind).second) << row.name;
    // A command row's kind must be a BasicCommand row of the statement-kind table.
    EXPECT_STREQ(statement_kind_table[row.kind].node_class, "BasicCommand") << row.name;
    ASSERT_NE(row.grammar, nullptr);
  }
  // Each listed kind must be found with its name, so the command table and the list above match
  // both ways.
  for (const auto& [kind, name] : statement_commands) {
    const basic_command_st* row = find_command(kind);
    ASSERT_NE(row, nullptr) << kind;
    EXPECT_STREQ(row->name, name);
  }
  // BasicCommand kinds outside the command table, such as ENDDO and SCAN, give null, as do kinds
  // with no class and kinds past the table.
  EXPECT_EQ(find_command(STMT_ENDDO), nullptr);
  EXPECT_EQ(find_command(STMT_SCAN), nullptr);
  EXPECT_EQ(find_command(57), nullptr);
  EXPECT_EQ(find_command(1000), nullptr);
  // In kind order.
  for (size_t i = 1; i < kCommandTableSize; ++i) EXPECT_LT(command_table[i - 1].kind, command_table[i].kind) << i;
  // A command's grammar is a comma-separated word list in which a parenthesised group is a single
  // entry.
  EXPECT_STREQ(find_command(STMT_SET_ORDER_TO)->grammar, "tag,in,(ascending,descending)");
}

TEST(SyntaxTables, ColumnAndExternalTypes) {
  // One letter per column type, in code order.
  const char* letters = "WCIYDTBGLMNFQV";
  for (size_t i = 0; i < kColumnTypeCount; ++i) {
    // Column codes start at 1, so a code's row sits at index code minus 1, as the VARCHAR lookup
    // uses.
    EXPECT_EQ(column_type_table[i].code, i + 1);
    EXPECT_EQ(column_type_table[i].letter[0], letters[i]);
  }
  EXPECT_STREQ(column_type_table[COLUMN_VARCHAR - 1].word, "VARCHAR");
  // External type codes start at 0, so a code indexes its row directly, as EXTERNAL_OBJECT does.
  for (size_t i = 0; i < kExternalTypeCount; ++i) EXPECT_EQ(external_type_table[i].code, i);
  EXPECT_STREQ(external_type_table[EXTERNAL_OBJECT].words, "OBJECT");
}

}  // namespace
}  // namespace qzbase
