// statements.cpp - the syntax tree, part two: statements, options and records.
#include "frontend/statements.h"

namespace qzbase {

namespace {

// The location of an operand that may be null (then an empty range).
document_location_st location_of(const Operand* operand) {
  // A null operand yields a value-initialized document_location_st, so the callers that build
  // placeholder nodes from it still get a location when the name or table operand is missing.
  return operand ? operand->location : document_location_st{};
}

}  // namespace

// Defined out of line and virtual, so deleting any statement through a Statement pointer runs the
// derived class's destructor and frees the children it owns.
Statement::~Statement() = default;

// --- Option and option_ptr_list ---------------------------------------------------------------------

Option::Option(const String& name, const document_location_st& location)
    : name(name), location(location), value(nullptr) {
  QZ_TRACE;
}

Option::Option(const String& name, const document_location_st& location, Operand* value)
    : name(name), location(location), value(value) {
  QZ_TRACE;
}

// Takes its location from value. With a null value this is the empty range from location_of, and
// the option has no value.
Option::Option(const String& name, Operand* value) : name(name), location(location_of(value)), value(value) {
  QZ_TRACE;
}

bool option_name_less::operator()(const String& a, const String& b) const {
  QZ_TRACE;
  // Returns true only when a sorts strictly before b without regard to case. "to" and "TO"
  // therefore compare equal and fall on the same map key, which is why push treats them as a
  // repeat.
  return Collation::unicode_machine_ci->compare(a.read(), a.end(), a.get_charset(), b.read(), b.end(),
                                                b.get_charset()) < 0;
}

option_ptr_list::option_ptr_list(Option* option) {
  QZ_TRACE;
  // No callback or context is passed, so a repeat can never be reported here; a fresh list has no
  // entries anyway.
  push(option, nullptr, nullptr);
}

option_ptr_list* option_ptr_list::push(Option* option, QzparseCallback callback, void* context) {
  QZ_TRACE;
  // Taking ownership first means the option is freed on every path: it is moved into the map when
  // the name is new, and it is destroyed when this guard goes out of scope on a repeat.
  std::unique_ptr<Option> taken(option);
  // The lookup uses the case-insensitive comparator. If "ADDITIVE" is already present, pushing
  // "additive" takes the repeat path below.
  if (options_.find(option->name) == options_.end()) {
    options_.emplace(option->name, std::move(taken));
    return this;
  }
  // A repeated option: the first stays; report the repetition, then discard the new one.
  if (context != nullptr && callback != nullptr) {
    // The diagnostic range is the repeated option's own location, given as both ends; the first
    // option's location is not reported.
    document_location_st range[2] = {option->location, option->location};
    // The range array is passed by address as an intptr_t, so the callback can read it only during
    // this call, before the array goes out of scope.
    callback(context, QZPARSE_EVENT_DIAGNOSTIC, reinterpret_cast<intptr_t>(range), option->location);
  }
  // The list is returned whether or not the option was added, so push calls can be chained.
  return this;
}

Option* option_ptr_list::find(const String& name) const {
  QZ_TRACE;
  auto it = options_.find(name);
  return it == options_.end() ? nullptr : it->second.get();
}

Option* option_ptr_list::find(const char* name) const {
  QZ_TRACE;
  // The bytes are read as ASCII, so this overload fits only plain ASCII names such as the
  // upper-case grammar words.
  return find(String::fromBytes(name, Charset::ascii));
}

Option* option_ptr_list::find(KeywordCode keyword) const {
  QZ_TRACE;
  const char32_t* word = keyword_word(keyword);
  // A keyword code with no word is reported as a failed assertion rather than treated as a missing
  // option.
  if (word == nullptr) throw_assert_failed();
  return find(String(word));
}

// --- Records ------------------------------------------------------------------------------------------

column_definition_st::column_definition_st(uint32_t type_code, Operand* name, Operand* width, Operand* decimals,
                                           option_ptr_list* options) {
  QZ_TRACE;
  // The missing parts are made before the children are taken over (see operands.h).
  const document_location_st at = location_of(name);
  std::unique_ptr<Operand> no_width(width ? nullptr : new Const_Null(at));
  std::unique_ptr<Operand> no_decimals(decimals ? nullptr : new Const_Null(at));
  this->type_code.reset(new Const<long>(at, static_cast<long>(type_code)));
  this->name.reset(name);
  this->width.reset(width ? width : no_width.release());
  this->decimals.reset(decimals ? decimals : no_decimals.release());
  this->options.reset(options);
}

// Delegates with a null decimals, so decimals becomes a Const_Null at the name's location.
column_definition_st::column_definition_st(uint32_t type_code, Operand* name, Operand* width, option_ptr_list* options)
    : column_definition_st(type_code, name, width, nullptr, options) {
  QZ_TRACE;
}

// Delegates with both width and decimals null, so both become Const_Null placeholders.
column_definition_st::column_definition_st(uint32_t type_code, Operand* name, option_ptr_list* options)
    : column_definition_st(type_code, name, nullptr, nullptr, options) {
  QZ_TRACE;
}

// --- BasicCommand -------------------------------------------------------------------------------------

BasicCommand::BasicCommand(const document_location_st& location, StatementTypes kind, option_ptr_list* options)
    : Statement(location, kind), options(options) {
  QZ_TRACE;
  // Checked after construction. The member holds the null it was given, so nothing is owned when
  // the assertion fails.
  if (!this->options) throw_assert_failed();
}

// Gives the ordinary form an empty list, so its options field is never null.
BasicCommand::BasicCommand(const document_location_st& location, StatementTypes kind)
    : Statement(location, kind), options(new option_ptr_list()) {
  QZ_TRACE;
}

// Macro form: only the moved-in items are set, and no option list is created.
BasicCommand::BasicCommand(const document_location_st& location, StatementTypes kind,
                           owned_list<MacroItem>&& items) noexcept
    : Statement(location, kind), macro_items(std::move(items)) {
  QZ_TRACE;
}

// --- The other statement classes -----------------------------------------------------------------------

Prep_Pragma::Prep_Pragma(const document_location_st& location, const String& name, OperandList* arguments)
    : Statement(location, STMT_PRAGMA), name(name), arguments(arguments) {
  QZ_TRACE;
}

Cmd_Add_Column::Cmd_Add_Column(const document_location_st& location, Operand* table, column_definition_st* column,
                               option_ptr_list* options)
    : Statement(location, STMT_ADD_COLUMN), table(table), column(column), options(options) {
  QZ_TRACE;
}

Cmd_Assign::Cmd_Assign(const document_location_st& location, Operand* target, Operand* value)
    : Statement(location, STMT_ASSIGN), target(target), value(value) {
  QZ_TRACE;
}

Cmd_Case::Cmd_Case(const document_location_st& location, Operand* condition)
    : Statement(location, STMT_CASE), condition(condition) {
  QZ_TRACE;
}

Cmd_CatchTo::Cmd_CatchTo(const document_location_st& location, Operand* variable, Operand* when)
    : Statement(location, STMT_CATCH), variable(variable), when(when) {
  QZ_TRACE;
}
// Macro form: variable stays null, and the target name comes from macro_variable.
Cmd_CatchTo::Cmd_CatchTo(const document_location_st& location, Operand* when, const String& macro_variable)
    : Statement(location, STMT_CATCH), variable(nullptr), when(when), macro_variable(macro_variable) {
  QZ_TRACE;
}

// The member is constructed before table, as the header declares column_count first. Its
// initializer reads only the parameters. Example: three columns gives a Const<long> 3; a null
// column list gives 0. It is placed at the table's location, or at the statement's location when
// table is null.
Cmd_Create_Table::Cmd_Create_Table(const document_location_st& location, uint32_t cursor, Operand* table,
                                   option_ptr_list* options, child_list<column_definition_st>* columns)
    : Statement(location, STMT_CREATE_TABLE),
      cursor(cursor),
      // The count sits at the location of table (the statement's when the table operand is missing).
      column_count(
          new Const<long>(table ? table->location : location, static_cast<long>(columns ? columns->size() : 0))),
      table(table),
      options(options),
      columns(columns) {
  QZ_TRACE;
}

// The array is sized from the list, and a null or empty list leaves it null. Example: a list of
// two entries gives a two-entry array, and after the loop parameter_count is 2.
Cmd_DeclareDll::Cmd_DeclareDll(const document_location_st& location, uint32_t return_type, const String& function_name,
                               Operand* library, std::list<external_parameter_st>* parameters)
    : Statement(location, STMT_DECLARE),
      return_type(return_type),
      function_name(function_name),
      parameter_types(parameters && !parameters->empty() ? new external_parameter_st[parameters->size()] : nullptr),
      parameter_count(0),
      library(library) {
  QZ_TRACE;
  if (!parameters) return;
  for (const external_parameter_st& entry : *parameters) parameter_types[parameter_count++] = entry;
  // The constructor owns the list it is given: the entries live on only in the array.
  delete parameters;
}

Cmd_Define::Cmd_Define(const document_location_st& location, const String& name, named_operand_st* parent,
                       uint32_t olepublic)
    : Statement(location, STMT_DEFINE), name(name), parent(parent), olepublic(olepublic) {
  QZ_TRACE;
}

Cmd_Drop_Column::Cmd_Drop_Column(const document_location_st& location, Operand* table, Operand* column)
    : Statement(location, STMT_DROP_COLUMN), table(table), column(column) {
  QZ_TRACE;
}

// Defines both constructors of a condition class. The ordinary form stores the condition, and the
// macro form stores the moved-in items with a null condition.
#define QZ_CONDITION_CLASS_IMPL(NAME, KIND)                                                \
  NAME::NAME(const document_location_st& location, Operand* condition)                     \
      : Statement(location, KIND), condition(condition) {                                  \
    QZ_TRACE;                                                                              \
  }                                                                                        \
  NAME::NAME(const document_location_st& location, owned_list<MacroItem>&& items) noexcept \
      : Statement(location, KIND), macro_items(std::move(items)) {                         \
    QZ_TRACE;                                                                              \
  }

QZ_CONDITION_CLASS_IMPL(Cmd_DoWhile, STMT_DOWHILE)
QZ_CONDITION_CLASS_IMPL(Cmd_If, STMT_IF)

#undef QZ_CONDITION_CLASS_IMPL

Cmd_Incomplete::Cmd_Incomplete(const document_location_st& location, owned_list<MacroItem>&& items,
                               uint32_t kind) noexcept
    : Statement(location, kind), macro_items(std::move(items)) {
  // The kind comes from the caller rather than being fixed, so one class serves for any statement
  // left incomplete.
  QZ_TRACE;
}

Cmd_Echo::Cmd_Echo(const document_location_st& location, OperandList* values, int32_t linefeed)
    : Statement(location, STMT_ECHO), values(values), linefeed(linefeed != 0) {
  // Any nonzero linefeed is stored as 1. Example: 5 gives 1, and 0 gives 0.
  QZ_TRACE;
}

Cmd_External_Array::Cmd_External_Array(const document_location_st& location, OperandList* names)
    : Statement(location, STMT_EXTERNAL_ARRAY), names(names) {
  QZ_TRACE;
}

// The default step is allocated in the first member initializer, before variable, from and to are
// stored. A missing step becomes the constant 1 at the statement's location.
Cmd_For::Cmd_For(const document_location_st& location, Operand* variable, Operand* from, Operand* to, Operand* step)
    : Statement(location, STMT_FOR),
      step(step ? step : new Const<long>(location, 1L)),
      variable(variable),
      from(from),
      to(to) {
  QZ_TRACE;
}

Cmd_Function::Cmd_Function(const document_location_st& location, const String& name, definition_list* parameters,
                           uint32_t visibility, named_operand_st* return_type)
    : Statement(location, STMT_FUNCTION),
      name(name),
      parameters(parameters),
      visibility(visibility),
      return_type(return_type) {
  QZ_TRACE;
}

Cmd_Import_Library::Cmd_Import_Library(const document_location_st& location, Operand* library)
    : Statement(location, STMT_IMPORT), library(library) {
  QZ_TRACE;
}

Cmd_Private_Pattern::Cmd_Private_Pattern(const document_location_st& location, const String& like_pattern,
                                         const String& except_pattern)
    : Statement(location, STMT_PRIVATE_PATTERN), like_pattern(like_pattern), except_pattern(except_pattern) {
  QZ_TRACE;
}

Cmd_Return::Cmd_Return(const document_location_st& location, Operand* value)
    : Statement(location, STMT_RETURN), value(value) {
  QZ_TRACE;
}

// The initializers follow declaration order, with targets first and then value, though the
// parameters come in the opposite order.
Cmd_Store::Cmd_Store(const document_location_st& location, Operand* value, OperandList* targets)
    : Statement(location, STMT_STORE), targets(targets), value(value) {
  QZ_TRACE;
}

// The linefeed is stored unchanged, without the normalization that Cmd_Echo applies.
Cmd_Text::Cmd_Text(const document_location_st& location, uint32_t linefeed, const String& text)
    : Statement(location, STMT_TEXT_LINE), linefeed(linefeed), text(text) {
  QZ_TRACE;
}

Cmd_With::Cmd_With(const document_location_st& location, Operand* object)
    : Statement(location, STMT_WITH), object(object) {
  QZ_TRACE;
}

// Each declaration class gets one constructor that stores its definition list under that class's
// own kind.
#define QZ_DECLARATION_CLASS_IMPL(NAME, KIND)                                    \
  NAME::NAME(const document_location_st& location, definition_list* definitions) \
      : Statement(location, KIND), definitions(definitions) {                    \
    QZ_TRACE;                                                                    \
  }

QZ_DECLARATION_CLASS_IMPL(Cmd_Public, STMT_PUBLIC)
QZ_DECLARATION_CLASS_IMPL(Cmd_Private_VarList, STMT_PRIVATE_VARLIST)
QZ_DECLARATION_CLASS_IMPL(Cmd_Local, STMT_LOCAL)
QZ_DECLARATION_CLASS_IMPL(Cmd_Dimension, STMT_DIMENSION)
QZ_DECLARATION_CLASS_IMPL(Cmd_Parameters, STMT_PARAMETERS)
QZ_DECLARATION_CLASS_IMPL(Cmd_LParameters, STMT_LPARAMETERS)
QZ_DECLARATION_CLASS_IMPL(Cmd_Hidden, STMT_HIDDEN)
QZ_DECLARATION_CLASS_IMPL(Cmd_Protected, STMT_PROTECTED)

#undef QZ_DECLARATION_CLASS_IMPL

}  // namespace qzbase
