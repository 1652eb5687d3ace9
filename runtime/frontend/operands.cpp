// operands.cpp - the syntax tree, part one: operands, constants and path items.
#include "frontend/operands.h"

#include <vector>

namespace qzbase {

// --- The tables ----------------------------------------------------------------------------------

const operand_kind_row_st operand_kind_table[] = {
    {OPERAND_LIST, "OperandList", "an ordered list of operands (arguments, subscripts, value lists)"},
    {OPERAND_NAME, "Name", "a bare name, resolved later by the compiler"},
    {OPERAND_CONSTANT, "SkalarType", "a literal constant"},
    {OPERAND_VARIABLE, "Variable", "a variable reference"},
    {OPERAND_VARIABLE_WITH_INDEX, "VariableWithIndex", "an array element, a[i] or a(i, j)"},
    {OPERAND_PATH, "Path", "a member path such as obj.member.method(...)[i]"},
    {OPERAND_REFERENCE, "Reference", "an operand marked with a leading @: pass by reference"},
    {OPERAND_UNARY, "Unary_Func", "a unary operator"},
    {OPERAND_BINARY, "BinaryOperator", "a binary operator"},
    {OPERAND_CALL, "Call", "a function call name(args)"},
};
// Each count is computed from its array, so a row added to a table changes its size constant with
// it.
const size_t operand_kind_table_size = sizeof(operand_kind_table) / sizeof(operand_kind_table[0]);

const const_type_row_st const_type_table[] = {
    {CONST_BOOL, "Const<bool>", "bool", ".T. / .F."},
    {CONST_NULL, "Const_Null", nullptr, ".NULL."},
    {CONST_LONG, "Const<long>", "int64_t", "integer literals, decimal or hexadecimal"},
    {CONST_NUMERIC, "Const<numeric_type_st>", "numeric_type_st", "numbers written with a decimal point"},
    {CONST_MONEY, "Const<money_type_st>", "money_type_st", "currency literals (a number after $)"},
    {CONST_DATE, "Const<date_st>", "date_st", "date literals"},
    {CONST_DATETIME, "Const<datetime_st>", "datetime_st", "datetime literals"},
    {CONST_STRING, "Const_String", "String", "character literals, 0h... binary literals"},
};
const size_t const_type_table_size = sizeof(const_type_table) / sizeof(const_type_table[0]);

const operator_row_st unary_operator_table[] = {
    {UNARY_NOT, "Unary_Func_Not", "Unary_Func", "NOT, .NOT., !"},
    {UNARY_NEG, "Unary_Func_Neg", "Unary_Func", "-"},
    {UNARY_PRECEDENCE, "Unary_Func_Precedence", "Unary_Func", "( )"},
};
const size_t unary_operator_table_size = sizeof(unary_operator_table) / sizeof(unary_operator_table[0]);

const operator_row_st binary_operator_table[] = {
    {BINARY_ADD, "Binary_Func_Add", "BinaryOperator", "+"},
    {BINARY_SUB, "Binary_Func_Sub", "BinaryOperator", "-"},
    {BINARY_MUL, "Binary_Func_Mul", "BinaryOperator", "*"},
    {BINARY_DIV, "Binary_Func_Div", "BinaryOperator", "/"},
    {BINARY_MOD, "Binary_Func_Mod", "BinaryOperator", "%"},
    {BINARY_POW, "Binary_Func_Pow", "BinaryOperator", "^ or **"},
    {BINARY_EQ, "Binary_Func_Eq", "Binary_Func_Bool", "="},
    {BINARY_LT, "Binary_Func_Lt", "Binary_Func_Bool", "<"},
    {BINARY_LTEQ, "Binary_Func_LtEq", "Binary_Func_Bool", "<="},
    {BINARY_GT, "Binary_Func_Gt", "Binary_Func_Bool", ">"},
    {BINARY_GTEQ, "Binary_Func_GtEq", "Binary_Func_Bool", ">="},
    {BINARY_LTGT, "Binary_Func_LtGt", "Binary_Func_Bool", "<>"},
    {BINARY_EQEQ, "Binary_Func_EqEq", "Binary_Func_Bool", "=="},
    {BINARY_AND, "Binary_Func_And", "Binary_Func_Bool", "AND"},
    {BINARY_OR, "Binary_Func_Or", "Binary_Func_Bool", "OR"},
    {BINARY_IN_STR, "Binary_Func_In_Str", "Binary_Func_Bool", "$"},
};
const size_t binary_operator_table_size = sizeof(binary_operator_table) / sizeof(binary_operator_table[0]);

const path_item_kind_row_st path_item_kind_table[] = {
    {PATH_ITEM_NAME, "NamePathItem", "a member or variable name (also THIS, THISFORM)"},
    {PATH_ITEM_NAME_INDEX, "NameIndexPathItem", "name[i] or name(i) as an array member"},
    {PATH_ITEM_FUNCTION, "FunctionPathItem", "name(args) as a method call"},
    {PATH_ITEM_INDEX, "IndexPathItem", "a bare subscript [i] following another item"},
    {PATH_ITEM_WITH, "WithPathItem", "the implicit object of the enclosing WITH block"},
};
const size_t path_item_kind_table_size = sizeof(path_item_kind_table) / sizeof(path_item_kind_table[0]);

// --- Operand ---------------------------------------------------------------------------------------

Operand::~Operand() = default;

namespace {

// The operands waiting to be deleted by the outermost dispose_operand of the thread; null when
// none runs.
thread_local std::vector<Operand*>* disposal = nullptr;

}  // namespace

void dispose_operand(Operand* operand) noexcept {
  QZ_TRACE;
  // A null operand is accepted and does nothing.
  if (operand == nullptr) return;
  // A disposal is already running further up this thread's stack, so the operand is queued for it
  // instead of being deleted here, which would recurse.
  if (disposal != nullptr) {
    try {
      disposal->push_back(operand);
      return;
    } catch (...) {
      // If the queue cannot grow, deleting at once is the fallback, and that recurses only one
      // level for this operand.
      delete operand;  // no room to wait: deleted at once
      return;
    }
  }
  std::vector<Operand*> pending;
  // This is the outermost call. Nested destructors now queue their children into pending, and the
  // loop deletes them one at a time until no more are queued.
  disposal = &pending;
  delete operand;
  while (!pending.empty()) {
    Operand* next = pending.back();
    pending.pop_back();
    delete next;
  }
  // Reset so that the next top-level disposal on this thread starts its own queue.
  disposal = nullptr;
}

// --- OperandList -------------------------------------------------------------------------------

OperandList::OperandList(const document_location_st& location, owned_list<Operand>&& operands) noexcept
    : Operand(location, OPERAND_LIST), items(std::move(operands)) {
  QZ_TRACE;
}

OperandList::OperandList(const document_location_st& location) : Operand(location, OPERAND_LIST) { QZ_TRACE; }

// --- Names and variables ----------------------------------------------------------------------

Name::Name(const document_location_st& location, const String& name) : Operand(location, OPERAND_NAME), name(name) {
  QZ_TRACE;
}

Variable::Variable(const document_location_st& location, const String& name, uint32_t memvar)
    : Operand(location, OPERAND_VARIABLE), memvar(memvar), name(name) {
  QZ_TRACE;
}

VariableWithIndex::VariableWithIndex(const document_location_st& location, Operand* variable, OperandList* indexes)
    : Operand(location, OPERAND_VARIABLE_WITH_INDEX), variable(variable), indexes(indexes) {
  QZ_TRACE;
}

// --- Path ---------------------------------------------------------------------------------------

Path::Path(const document_location_st& location, child_list<PathItem>* items, int32_t memvar)
    : Operand(location, OPERAND_PATH), memvar(memvar), items(items) {
  QZ_TRACE;
}

bool Path::to_qualified_name(const Path* path, Concat* out) {
  QZ_TRACE;
  // A missing or empty item list is not a qualified name.
  if (!path->items || path->items->empty()) return false;
  bool first = true;
  for (const PathItem* item : *path->items) {
    // A WithPathItem, an indexed name or a call ends the walk. Example: a.b.c appends "a.b.c" and
    // returns true; a.b(1) appends "a" and returns false.
    if (!item || item->kind != PATH_ITEM_NAME) return false;
    // The dot goes before every name except the first.
    if (!first) out->append(String("."));
    out->append(static_cast<const NamePathItem*>(item)->name);
    first = false;
  }
  return true;
}

// --- Reference, operators, call ---------------------------------------------------------------

Reference::Reference(const document_location_st& location, Operand* operand)
    : Operand(location, OPERAND_REFERENCE), operand(operand) {
  QZ_TRACE;
}

Unary_Func::Unary_Func(const document_location_st& location, uint32_t op, Operand* operand)
    : Operand(location, OPERAND_UNARY), op(op), operand(operand) {
  QZ_TRACE;
}
namespace {

// Deletes an operator tree without recursion and without allocating (it runs in destructors): a
// long chain (a + b + c + ..., - - x, nested parentheses) nests as deep as it is long, deeper than
// the native stack allows. An operator on the left of a binary node is rotated above it until the
// left side holds no operator; then the node goes with its leaf and the walk follows its right side.
void delete_operator_tree(Operand* node) noexcept {
  while (node != nullptr) {
    if (node->kind == OPERAND_UNARY) {
      // The operand is detached before the unary node is deleted, so its destructor finds nothing
      // to free and the walk goes on with the operand.
      Operand* next = static_cast<Unary_Func*>(node)->operand.release();
      delete node;
      node = next;
      continue;
    }
    // A leaf, such as a name, constant or call, is deleted through its own destructor; nodes that
    // own other operands route them through dispose_operand.
    if (node->kind != OPERAND_BINARY) {
      delete node;
      return;
    }
    auto* binary = static_cast<BinaryOperator*>(node);
    const Operand* left = binary->left;
    // Example (a + b) + c: B1 = a + b is rotated above B2, giving a + (b + c). B1 is then deleted
    // with a, B2 with b, and c last.
    if (left != nullptr && left->kind == OPERAND_BINARY) {
      auto* top = static_cast<BinaryOperator*>(binary->left.release());
      binary->left.reset(top->right.release());
      // The rotation moves nodes without allocating, and every node stays owned by exactly one
      // parent.
      top->right.reset(binary);
      node = top;
    } else if (left != nullptr && left->kind == OPERAND_UNARY) {
      auto* top = static_cast<Unary_Func*>(binary->left.release());
      binary->left.reset(top->operand.release());
      top->operand.reset(binary);
      node = top;
    } else {
      Operand* next = binary->right.release();
      // The right side was released first, so the destructor only frees the left leaf and does not
      // descend further.
      delete binary;  // with the leaf on its left
      node = next;
    }
  }
}

}  // namespace

Unary_Func::~Unary_Func() {
  QZ_TRACE;
  // The child is detached first so that the walk, not the member's own destructor, frees it.
  delete_operator_tree(operand.release());
}

BinaryOperator::BinaryOperator(const document_location_st& location, uint32_t op, Operand* left, Operand* right)
    : Operand(location, OPERAND_BINARY), op(op), left(left), right(right) {
  QZ_TRACE;
}
BinaryOperator::~BinaryOperator() {
  QZ_TRACE;
  // Each side is walked on its own; a chain on either side is deleted iteratively.
  delete_operator_tree(left.release());
  delete_operator_tree(right.release());
}

Call::Call(const document_location_st& location, const String& name, OperandList* arguments)
    : Operand(location, OPERAND_CALL), name(name), arguments(arguments) {
  QZ_TRACE;
}

Call::~Call() {
  QZ_TRACE;
  // The arguments go through dispose_operand, so calls nested in arguments as deep as the source
  // allows do not recurse natively.
  dispose_operand(arguments.release());
}

Reference::~Reference() {
  QZ_TRACE;
  // This runs through the same queue as any other owned child.
  dispose_operand(operand.release());
}

VariableWithIndex::~VariableWithIndex() {
  QZ_TRACE;
  dispose_operand(variable.release());
  // The variable is queued before the indexes, and the outermost disposal deletes the queue from
  // its back.
  dispose_operand(indexes.release());
}

OperandList::~OperandList() {
  QZ_TRACE;
  // Each entry is detached from the list and queued, so lists nested in lists are freed one at a
  // time; null entries are skipped by dispose_operand.
  for (size_t i = 0; i < items.size(); ++i) dispose_operand(items.release(i).release());
}

// --- Constants -----------------------------------------------------------------------------------

template class Const<bool>;
// Explicit instantiations matching the header's extern template declarations: the code for these
// six constant classes is emitted here.
template class Const<long>;
template class Const<numeric_type_st>;
template class Const<money_type_st>;
template class Const<date_st>;
template class Const<datetime_st>;

// --- Path items ------------------------------------------------------------------------------------

PathItem::~PathItem() = default;

NamePathItem::NamePathItem(const document_location_st& location, const String& name)
    : PathItem(location, PATH_ITEM_NAME), name(name) {
  QZ_TRACE;
}

NameIndexPathItem::NameIndexPathItem(const document_location_st& location, const String& name, OperandList* indexes)
    : PathItem(location, PATH_ITEM_NAME_INDEX), name(name), indexes(indexes) {
  QZ_TRACE;
}

FunctionPathItem::FunctionPathItem(const document_location_st& location, const String& name, OperandList* arguments)
    : PathItem(location, PATH_ITEM_FUNCTION), name(name), arguments(arguments) {
  QZ_TRACE;
}

IndexPathItem::IndexPathItem(const document_location_st& location, OperandList* indexes)
    : PathItem(location, PATH_ITEM_INDEX), indexes(indexes) {
  QZ_TRACE;
}

NameIndexPathItem::~NameIndexPathItem() {
  QZ_TRACE;
  // Indexes may hold whole expressions, so they use the queue like operands do.
  dispose_operand(indexes.release());
}

FunctionPathItem::~FunctionPathItem() {
  QZ_TRACE;
  // A method call's arguments are freed the same way as a Call's.
  dispose_operand(arguments.release());
}

IndexPathItem::~IndexPathItem() {
  QZ_TRACE;
  // The bare subscript's list is freed the same way as the other path items' lists.
  dispose_operand(indexes.release());
}

}  // namespace qzbase
